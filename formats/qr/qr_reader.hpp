#pragma once

// QR Code reader for a module grid whose geometry is known (as read from an
// image we wrote): the encoder's work undone step by step, as a scanner does
// it, but stricter. A scanner corrects what it can; this reader refuses
// every symbol that is not exactly right, so that a symbol it reads is one
// that every scanner reads the same way.
//
// Steps (ISO/IEC 18004): the size gives the version; every function pattern
// module must show its fixed value; both format information copies must be
// the same valid BCH(15,5) word (no correction); from version 7 both
// version information copies must be the same valid BCH(18,6) word naming
// the version; the data mask the format names is removed; the codewords are
// read in placement order, the remainder bits must be 0; the codewords are
// de-interleaved into the error-correction blocks, whose Reed-Solomon
// syndromes must all be zero; then the data codewords are parsed as
// segments (numeric, alphanumeric, byte), followed by the terminator, 0 bits
// to the byte boundary and the pad codewords 0xEC, 0x11 in turn.
//
// Not supported (refused with a reason): error-correction levels other than
// L, ECI, Kanji, structured append and FNC1 segments. Safe to call from many
// threads at once: it shares only constant tables.

#include <cstdint>
#include <string>

#include "platform/error.hpp"

namespace qr {

struct ReadInfo {
  int version = 0;
  int mask = 0;
  int segments = 0;
};

// Reads the symbol in modules[row * size + col] (nonzero = dark). On success
// text holds the decoded bytes exactly; otherwise the error says what is
// wrong (for example "format information: the two copies differ").
Error ReadSymbol(const uint8_t* modules, int size, std::string& text, ReadInfo* info = nullptr);

}  // namespace qr
