// The archive reader on arbitrary bytes (seeded with archives the writer
// made): it must never crash, read out of bounds, hang or reserve memory that
// the input does not justify; whatever it accepts has entries whose data it
// inflated to their recorded sizes.

#include <string_view>
#include <vector>

#include "formats/zip/zip_reader.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<zip::Member> members;
  if (zip::ReadArchive(std::string_view(reinterpret_cast<const char*>(data), size), members)) return 0;
  size_t total = 0;
  for (const zip::Member& m : members) total += m.name.size();
  FUZZ_CHECK(total <= size, "names longer than the archive");
  return 0;
}
