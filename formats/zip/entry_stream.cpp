/*
 * Inflates one archive entry through fixed-size buffers and hands the data on as it appears. The
 * local header is checked first, then a loop alternates between refilling the input, inflating a
 * step and passing the output to onPiece; the totals, the CRC-32 and the descriptor are checked
 * last. The receiver therefore gets pieces before the entry is known to be whole, and must not
 * rely on them until StreamEntry returns without an error.
 */
#include "formats/zip/entry_stream.hpp"

#include <algorithm>

#include "formats/deflate/deflate.hpp"

namespace zip {

Error StreamEntry(const Entry& e, const ReadAtFn& readAt, EntryScratch& s, const PieceFn& onPiece) {
  const uint64_t headerNbytes = LocalHeaderNbytes(e);
  if (Error err = readAt(e.offset, static_cast<size_t>(headerNbytes), s.in)) return err;
  if (Error err = CheckLocalHeader(e, reinterpret_cast<const uint8_t*>(s.in.data()), s.in.size())) return err;
  s.inflater.Reset();
  s.out.resize(ENTRY_PIECE_NBYTES);
  const uint64_t dataAt = e.offset + headerNbytes;
  uint64_t read = 0;      // compressed bytes read into s.in so far
  uint64_t consumed = 0;  // of them, taken by the stream
  uint64_t produced = 0;  // inflated bytes handed out
  size_t inAt = 0;        // next byte of s.in for the stream
  s.in.clear();
  uint32_t crc = 0;
  std::string why;
  for (;;) {
    // Refilled only once the stream has taken all of s.in, because readAt replaces its contents.
    if (inAt == s.in.size() && read < e.compressedSize) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(e.compressedSize - read, ENTRY_PIECE_NBYTES));
      if (Error err = readAt(dataAt + read, n, s.in)) return err;
      read += n;
      inAt = 0;
    }
    // Room for one byte past the recorded size: a stream that fills it
    // holds more than the record says.
    const uint64_t left = e.uncompressedSize - produced;
    // With 10 bytes left the room is 11; with exactly ENTRY_PIECE_NBYTES left it is one full
    // piece, and the next round offers 1 byte.
    const size_t room = left >= ENTRY_PIECE_NBYTES ? ENTRY_PIECE_NBYTES : static_cast<size_t>(left) + 1;
    size_t took = 0, gave = 0;
    const auto status = s.inflater.Step(s.in.data() + inAt, s.in.size() - inAt, took, s.out.data(), room, gave, why);
    inAt += took;
    consumed += took;
    if (status == deflate_codec::InflateStream::Status::Damaged) return Error("data: " + why);
    // Comes before onPiece, so the surplus byte is never handed out.
    if (produced + gave > e.uncompressedSize) return Error("data: more data than the recorded size");
    produced += gave;
    if (gave > 0) {
      crc = deflate_codec::Crc32(crc, s.out.data(), gave);
      if (Error err = onPiece(std::string_view(s.out.data(), gave))) return err;
    }
    if (status == deflate_codec::InflateStream::Status::End) break;
    // With no input left and no progress made, another round would repeat this one forever.
    if (took == 0 && gave == 0 && inAt == s.in.size() && read == e.compressedSize)
      return Error("data: the stream is damaged or cut short");
  }
  if (consumed != e.compressedSize) return Error("data: the Deflate stream ends before the compressed size");
  if (produced != e.uncompressedSize) return Error("data: fewer bytes than the recorded size");
  if (crc != e.crc) return Error("data: CRC-32 does not match");
  if (Error err = readAt(dataAt + e.compressedSize, static_cast<size_t>(DescriptorNbytes(e)), s.in)) return err;
  return CheckDescriptor(e, reinterpret_cast<const uint8_t*>(s.in.data()), s.in.size());
}

}  // namespace zip
