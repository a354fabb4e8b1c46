#pragma once

#include <string>
#include <string_view>

#include "platform/paths.hpp"

// Whether a code line can name its image file ("<line>.png") directly inside
// its image subfolder. Everywhere: no "/", "\" or NUL byte. Windows style also
// refuses < > : " | ? *, control characters and the reserved device names
// (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, in any case, with or without an
// extension). Returns an empty text when the name is fine, else the reason.
std::string ImageNameProblem(std::string_view line, PathStyle style = NATIVE_PATH_STYLE);
