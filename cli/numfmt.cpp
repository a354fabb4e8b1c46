#include "cli/numfmt.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace {

// Decimal exponents of the first significant digit written in plain form:
// from PLAIN_MIN_EXPONENT up to, not including, PLAIN_END_EXPONENT.
constexpr int PLAIN_MIN_EXPONENT = -4;
constexpr int PLAIN_END_EXPONENT = 6;
constexpr double NS_PER_SECOND = 1e9;
// Room for the shortest scientific form of any double ("-d.dddddddddddddddde-308"
// is 24 characters).
constexpr size_t SCIENTIFIC_BYTES = 64;

}  // namespace

std::string FormatNumber(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  if (value == 0) return std::signbit(value) ? "-0" : "0";
  // Shortest round-trip digits in scientific form: "d[.ddd]e[+-]XX".
  char buf[SCIENTIFIC_BYTES];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  std::string sign;
  if (sci[0] == '-') {
    sign = "-";
    sci.erase(0, 1);
  }
  size_t epos = sci.find('e');
  std::string mantissa = sci.substr(0, epos);
  int exp = std::atoi(sci.c_str() + epos + 1);
  std::string digits;
  for (char c : mantissa) {
    if (c != '.') digits.push_back(c);
  }
  if (exp < PLAIN_MIN_EXPONENT || exp >= PLAIN_END_EXPONENT) {
    std::string out = sign + digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += exp < 0 ? "e-" : "e+";
    int a = std::abs(exp);
    if (a < 10) out += "0";
    out += std::to_string(a);
    return out;
  }
  std::string out = sign;
  if (exp < 0) {
    out += "0." + std::string(static_cast<size_t>(-exp - 1), '0') + digits;
  } else if (static_cast<size_t>(exp) + 1 >= digits.size()) {
    out += digits + std::string(static_cast<size_t>(exp) + 1 - digits.size(), '0');
  } else {
    out += digits.substr(0, static_cast<size_t>(exp) + 1) + "." + digits.substr(static_cast<size_t>(exp) + 1);
  }
  return out;
}

std::string FormatElapsed(int64_t start_ns, int64_t end_ns) {
  return FormatNumber(static_cast<double>(end_ns - start_ns) / NS_PER_SECOND);
}
