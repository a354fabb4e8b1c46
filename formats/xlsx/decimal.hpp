#pragma once

// Decimal formatting of unsigned integers straight into a byte buffer.

#include <cstdint>
#include <cstring>

namespace xlsx {

// Most digits of a uint64_t (18,446,744,073,709,551,615).
inline constexpr int MAX_DECIMAL_DIGITS = 20;

// Writes v in decimal, without leading zeros, at out; returns the end. out
// must have room for MAX_DECIMAL_DIGITS bytes.
inline char* WriteDecimal(char* out, uint64_t v) {
  // "00" "01" ... "99": two digits per division.
  static constexpr char PAIRS[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  char tmp[MAX_DECIMAL_DIGITS];
  char* t = tmp + MAX_DECIMAL_DIGITS;
  while (v >= 100) {
    unsigned pair = static_cast<unsigned>(v % 100) * 2;
    v /= 100;
    t -= 2;
    t[0] = PAIRS[pair];
    t[1] = PAIRS[pair + 1];
  }
  if (v >= 10) {
    unsigned pair = static_cast<unsigned>(v) * 2;
    t -= 2;
    t[0] = PAIRS[pair];
    t[1] = PAIRS[pair + 1];
  } else {
    *--t = static_cast<char>('0' + v);
  }
  size_t n = static_cast<size_t>(tmp + MAX_DECIMAL_DIGITS - t);
  std::memcpy(out, t, n);
  return out + n;
}

}  // namespace xlsx
