/*
 * Writes the verification report as JSON text laid out by hand: braces, member names and commas of
 * the outer object are literals, while nlohmann::ordered_json serializes the nested objects and
 * the free texts, keeping members in the order they are set. Open writes the head, Add takes one
 * problem at a time and Finish writes the rest, in that order of calls. Text collects in buffer_
 * and leaves it in flush. An error met by Add is kept in error_ and comes back only from Finish.
 */
#include "verifier/report.hpp"

#include <nlohmann/json.hpp>

#include "build_info.hpp"
#include "platform/console.hpp"

namespace {

using Json = nlohmann::ordered_json;

// Bytes held before they are written to the file: a few problems' lines.
constexpr size_t WRITE_CHUNK_NBYTES = size_t{64} << 10;

// One value on one line; the replacing handler writes U+FFFD for bytes that
// are not valid UTF-8 and never throws.
std::string compact(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

Json optionsJson(const VerifyOptions& o) {
  Json j = Json::object();
  j["taskId"] = o.taskId;
  j["input"] = o.inputFile;
  j["prefix"] = o.prefix;
  j["qrAmount"] = o.qrAmount;
  j["count"] = o.fileCount;
  j["threadCount"] = o.threadCount;
  j["outputsOnly"] = o.outputsOnly;
  return j;
}

// Fields that hold nothing give no member: row, line and count use 0 for none, while code is
// written whenever it is set, even if empty.
Json problemJson(const Problem& p) {
  Json j = Json::object();
  j["kind"] = std::string(ProblemKindName(p.kind));
  if (p.row > 0) j["row"] = p.row;
  if (p.code) j["code"] = *p.code;
  if (!p.file.empty()) j["file"] = p.file;
  if (!p.archive.empty()) j["entry"] = Json{{"archive", p.archive}, {"name", p.entry}};
  if (!p.sourceFile.empty() || p.sourceLine > 0) {
    Json s = Json::object();
    if (!p.sourceFile.empty()) s["file"] = p.sourceFile;
    if (p.sourceLine > 0) s["line"] = p.sourceLine;
    j["source"] = std::move(s);
  }
  if (p.count > 0) j["count"] = p.count;
  j["message"] = "[error] : " + p.message;
  return j;
}

const char* verdictName(Verdict v) {
  switch (v) {
    case Verdict::Passed: return "passed";
    case Verdict::Failed: return "failed";
    case Verdict::NotChecked: return "not checked";
  }
  // Only a value outside the enum gets here; it reads as a failure, not as a pass.
  return "failed";
}

Json countsJson(const ReportCounts& c) {
  Json j = Json::object();
  j["workbooks"] = c.workbooks;
  j["rows"] = c.rows;
  j["workbooksUnreadable"] = c.workbooksUnreadable;
  j["imagesReadBack"] = c.imagesReadBack;
  j["rowsReadBack"] = c.rowsReadBack;
  j["imagesNotChecked"] = c.imagesNotChecked;
  j["codesWithoutImage"] = c.codesWithoutImage;
  j["archiveEntries"] = c.archiveEntries;
  j["problems"] = c.problems;
  return j;
}

}  // namespace

ReportWriter::~ReportWriter() {
  // Nothing is open for standard output or once Finish has closed the file. Otherwise the file is
  // closed before it is removed, because Windows may refuse to remove an open one.
  if (!file_.IsOpen()) return;
  (void)Close(file_, temp_);
  (void)RemoveAll(temp_);
}

Error ReportWriter::Open(const std::string& target, const VerifyOptions& options) {
  target_ = target;
  toStdout_ = target == "-";
  if (!toStdout_) {
    temp_ = target + ".tmp";
    if (Error e = CreateForWrite(temp_, file_)) return e;
  }
  write("{\n  \"program\": \"qrbatch-verify\",\n  \"version\": " + compact(build_info::VERSION) + ",\n  \"commit\": " +
        compact(build_info::COMMIT) + ",\n  \"options\": " + compact(optionsJson(options)) + ",\n");
  // The bracket's line is held back as a problem's line is, so a report without problems gets
  // "problems": [] on one line.
  pending_ = "  \"problems\": [";
  // Flushing the head at once lets a failed first write show here and not after the whole
  // verification.
  return flush();
}

void ReportWriter::Add(const Problem& p) {
  // With problems A and B, the first Add writes the bracket with "\n" and holds A, the second
  // writes A with ",\n" and holds B, and Finish ends B without a comma.
  write(std::move(pending_) + (problemsWritten_ ? ",\n" : "\n"));
  pending_ = "    " + compact(problemJson(p));
  problemsWritten_ = true;
  // After a failure no further write is tried here, so error_ stays the first one.
  if (buffer_.size() >= WRITE_CHUNK_NBYTES && !error_) error_ = flush();
}

Error ReportWriter::Finish(const ReportEnd& end) {
  std::string tail = std::move(pending_) + (problemsWritten_ ? "\n  ],\n" : "],\n");
  pending_.clear();
  tail += "  \"verdict\": \"" + std::string(verdictName(end.verdict)) + "\",\n";
  if (end.verdict == Verdict::NotChecked)
    tail += "  \"why\": " + compact(Json{{"kind", end.whyKind}, {"message", end.whyMessage}}) + ",\n";
  tail += "  \"counts\": " + compact(countsJson(end.counts)) + ",\n";
  tail += std::string("  \"sourceCompared\": ") + (end.sourceCompared ? "true" : "false") + ",\n";
  tail += std::string("  \"runRecordCompared\": ") + (end.runRecordCompared ? "true" : "false") + ",\n";
  tail += "  \"exitStatus\": " + std::to_string(end.exitStatus) + "\n}\n";
  write(std::move(tail));
  Error e = error_ ? error_ : flush();
  if (toStdout_) return e;
  // Closed even after an error, and its own failure counts, since a late write error may show only
  // on closing. The rename comes last and only without an error, so target_ never receives a
  // partial report.
  const Error closed = Close(file_, temp_);
  if (!e) e = closed;
  if (!e) e = RenameReplacing(temp_, target_);
  if (e) (void)RemoveAll(temp_);
  return e;
}

void ReportWriter::write(std::string text) {
  if (buffer_.empty())
    buffer_ = std::move(text);
  else
    buffer_ += text;
}

// The buffer holds whole lines (the line still open is pending_): standard
// output takes them through PrintLine, which adds the last "\n".
Error ReportWriter::flush() {
  if (buffer_.empty()) return {};
  Error e;
  if (toStdout_) {
    if (buffer_.back() == '\n') buffer_.pop_back();
    PrintLine(buffer_);
  } else {
    e = WriteAll(file_, buffer_.data(), buffer_.size(), temp_);
  }
  buffer_.clear();
  return e;
}
