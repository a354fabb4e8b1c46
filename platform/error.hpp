#pragma once

#include <string>
#include <utility>

// An error value: empty text means "no error". Every real error carries a
// non-empty text that says what failed (for platform errors: the operation,
// the path and the system's reason, as in "open /a/b.txt: No such file or
// directory").
struct [[nodiscard]] Error {
  std::string text;

  Error() = default;
  explicit Error(std::string t) : text(std::move(t)) {}

  explicit operator bool() const { return !text.empty(); }
  const std::string& Text() const { return text; }
};

// Builds the text of a failed platform call: "{op} {path}: {reason}".
inline Error PathError(const std::string& op, const std::string& path, const std::string& reason) {
  return Error(op + " " + path + ": " + reason);
}
