#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// Console output: every line ends in a single "\n" byte and is written under
// one process-wide lock (repeating the write where a pipe takes only part of
// it), so lines of concurrent threads never mix, whatever their length.

// Prepares the standard streams: Windows builds switch standard output and
// error to binary mode and, when either stream is an interactive console, set
// the console's output code page to UTF-8 and let a console on standard error
// take VT sequences, until RestoreConsole() (or Ctrl+C) puts both back; pipes
// and files get the bytes unchanged. Nothing to do elsewhere.
void InitConsole();
void RestoreConsole();

// The program's arguments as UTF-8 (Windows builds read them as UTF-16).
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Writes the operands joined by single spaces, then "\n", to standard output.
void PrintLine(std::string_view line);
void PrintLine(std::initializer_list<std::string_view> operands);

// Writes bytes to standard error unchanged, in one write.
void WriteStderr(std::string_view bytes);

// Diagnostics, for tests and for people looking into a run: a line on
// standard error that only an environment variable turns on (set, not empty
// and not "0"). Standard output, the files and the exit status never depend
// on one. PrintDiagnosticLine writes line and "\n", keeping the status line
// below it.
bool DiagnosticRequested(const char* variable);
void PrintDiagnosticLine(std::string_view line);

// Whether standard error is an interactive terminal that can show the status
// line (Windows: a console that takes VT sequences, known after InitConsole).
bool StderrIsTerminal();

// A live status line on standard error (for people watching a terminal):
// SetStatusLine draws or replaces it; lines printed to standard output while
// it shows first clear it and then draw it again below, so the two never mix
// on one screen line. ClearStatusLine removes it. Standard output's bytes are
// never changed by it.
void SetStatusLine(std::string_view text);
void ClearStatusLine();
