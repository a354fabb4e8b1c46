// The ZIP writer on arbitrary names and contents: the archive is written to a
// scratch file and read back by the project's strict reader
// (formats/zip/zip_reader, which checks every record and CRC-32),
// which must find every entry in order with its name and bytes unchanged and
// the UTF-8 flag on exactly the names that are well-formed UTF-8 and not
// plain ASCII (judged by the project's one UTF-8 decoder, text/utf8).
//
// Input: one byte of settings (Deflate level; whole entries or entries
// streamed through RawDeflate in pieces), then pieces (see FuzzInput) in
// pairs: name, content.

#include <string>
#include <vector>

#include "formats/deflate/deflate.hpp"
#include "formats/zip/zip_reader.hpp"
#include "formats/zip/zip_writer.hpp"
#include "fuzz_check.hpp"
#include "text/utf8.hpp"

namespace {

constexpr size_t MAX_ENTRIES = 200;

struct Entry {
  std::string name;
  std::string data;
};

// Streams one entry: compressed in pieces of step bytes, handed to the writer
// as it comes.
Error streamEntry(zip::Writer& w, const Entry& e, int level, size_t step) {
  if (Error err = zip::BeginEntry(w, e.name)) return err;
  deflate_codec::RawDeflate deflater(level);
  std::string out;
  uint64_t compressed = 0;
  size_t at = 0;
  do {
    size_t n = std::min(step, e.data.size() - at);
    out.clear();
    FUZZ_CHECK(deflater.Feed(e.data.data() + at, n, at + n == e.data.size(), out), "deflate");
    if (Error err = zip::WriteCompressed(w, out.data(), out.size())) return err;
    compressed += out.size();
    at += n;
  } while (at < e.data.size());
  return zip::EndEntry(w, deflate_codec::Crc32(0, e.data.data(), e.data.size()), e.data.size(), compressed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in{data, size};
  const uint8_t settings = in.Byte();
  const int level = 1 + settings % 9;
  const bool streamed = (settings & 0x80) != 0;
  const size_t step = 1 + (settings >> 4 & 7) * 37;
  std::vector<Entry> entries;
  while (!in.Empty() && entries.size() < MAX_ENTRIES) {
    Entry e;
    e.name = std::string(in.Piece());
    e.data = std::string(in.Piece());
    entries.push_back(std::move(e));
  }

  static const std::string path = ScratchPath("qrbatch-fuzz-zip");
  zip::Writer w;
  FUZZ_CHECK(!zip::Create(w, path), "cannot create %s", path.c_str());
  for (const Entry& e : entries) {
    Error err =
        streamed ? streamEntry(w, e, level, step) : zip::AddEntry(w, e.name, e.data.data(), e.data.size(), level);
    FUZZ_CHECK(!err, "entry: %s", err.Text().c_str());
  }
  Error err = zip::Finish(w);
  FUZZ_CHECK(!err, "finish: %s", err.Text().c_str());

  std::string file;
  FUZZ_CHECK(ReadWholeFile(path, file), "cannot read the archive back");
  std::vector<zip::Member> got;
  const Error readErr = zip::ReadArchive(file, got);
  FUZZ_CHECK(!readErr, "archive of %zu entries: %s", entries.size(), readErr.Text().c_str());
  FUZZ_CHECK(got.size() == entries.size(), "%zu entries read, %zu written", got.size(), entries.size());
  for (size_t i = 0; i < got.size(); ++i) {
    const std::string& name = entries[i].name;
    bool ascii = true;
    bool utf8 = true;
    for (size_t at = 0; at < name.size();) {
      const auto* p = reinterpret_cast<const unsigned char*>(name.data()) + at;
      ascii = ascii && *p < 0x80;
      uint32_t cp = 0;
      const size_t len = Utf8SequenceLength(p, name.size() - at, &cp);
      if (len == 0) {
        utf8 = false;
        break;
      }
      at += len;
    }
    const bool flagged = utf8 && !ascii;
    FUZZ_CHECK(got[i].name == entries[i].name, "name of entry %zu", i);
    FUZZ_CHECK(got[i].data == entries[i].data, "bytes of entry %zu", i);
    FUZZ_CHECK(got[i].flags == (flagged ? 0x0808 : 0x0008), "flags %#x of entry %zu", got[i].flags, i);
  }
  return 0;
}
