#pragma once

// One archive entry read piece by piece, with the checks of zip::ReadEntry
// (local header, inflated data against the recorded CRC-32 and sizes, data
// descriptor): memory stays within the caller's scratch buffers whatever the
// entry records or holds. The data never grows past the recorded size: a
// stream that would give more stops there and is reported.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "formats/deflate/inflate_stream.hpp"
#include "formats/zip/zip_reader.hpp"

namespace zip {

// One thread's buffers for StreamEntry (about 2 * PIECE_NBYTES once used).
struct EntryScratch {
  deflate_codec::InflateStream inflater;
  std::string in, out;
};

// Bytes of compressed data read, and at most of inflated data handed out, at
// a time.
inline constexpr size_t ENTRY_PIECE_NBYTES = size_t(1) << 16;

// Receives the next piece of an entry's data; an error stops the reading and
// is returned by StreamEntry as it is.
using PieceFn = std::function<Error(std::string_view piece)>;

// Reads entry e of an archive through readAt (offsets in the archive) and
// hands its inflated data to onPiece in order, in pieces of at most
// ENTRY_PIECE_NBYTES; then checks the CRC-32, the sizes and the descriptor.
// An error from the entry itself begins with what is wrong ("data: ...",
// "local header ...") as zip::ReadEntry says it.
Error StreamEntry(const Entry& e, const ReadAtFn& readAt, EntryScratch& s, const PieceFn& onPiece);

}  // namespace zip
