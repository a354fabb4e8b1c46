#include "zip_reader.hpp"

#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

struct Cursor {
  const std::string& s;
  size_t at;
  bool ok = true;

  uint64_t get(int n) {
    if (at + size_t(n) > s.size()) {
      ok = false;
      return 0;
    }
    uint64_t v = 0;
    for (int k = 0; k < n; ++k) v |= uint64_t(static_cast<unsigned char>(s[at + size_t(k)])) << (8 * k);
    at += size_t(n);
    return v;
  }
  std::string bytes(size_t n) {
    if (at + n > s.size()) {
      ok = false;
      return {};
    }
    std::string out = s.substr(at, n);
    at += n;
    return out;
  }
};

bool fail(std::string& why, const std::string& what) {
  why = what;
  return false;
}

// Inflates raw Deflate data starting at file[at]; sets used to the bytes the
// stream took.
bool inflateAt(const std::string& file, size_t at, std::string& out, size_t& used) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(file.data() + at));
  z.avail_in = static_cast<uInt>(file.size() - at);
  char buf[16384];
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
    if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
  }
  used = file.size() - at - z.avail_in;
  inflateEnd(&z);
  return rc == Z_STREAM_END;
}

}  // namespace

bool ReadZip(const std::string& file, std::vector<ReadEntry>& entries, std::string& why) {
  entries.clear();
  if (file.size() < 22) return fail(why, "shorter than an end record");
  const size_t endAt = file.size() - 22;
  Cursor end{file, endAt};
  if (end.get(4) != 0x06054b50) return fail(why, "no end record at the end");
  uint64_t disk = end.get(2), cdDisk = end.get(2), here = end.get(2), count = end.get(2);
  uint64_t cdSize = end.get(4), cdOffset = end.get(4), commentLen = end.get(2);
  if (disk != 0 || cdDisk != 0 || here != count || commentLen != 0) return fail(why, "end record fields");
  size_t cdEnd = endAt;
  // ZIP64: a locator right before the end record points at the ZIP64 end record.
  if (endAt >= 20 && Cursor{file, endAt - 20}.get(4) == 0x07064b50) {
    Cursor loc{file, endAt - 16};
    uint64_t locDisk = loc.get(4), z64At = loc.get(8), disks = loc.get(4);
    if (locDisk != 0 || disks != 1 || z64At + 56 != endAt - 20) return fail(why, "ZIP64 locator");
    Cursor z{file, size_t(z64At)};
    if (z.get(4) != 0x06064b50 || z.get(8) != 44) return fail(why, "ZIP64 end record head");
    z.get(2);  // version made by
    if (z.get(2) != 45 || z.get(4) != 0 || z.get(4) != 0) return fail(why, "ZIP64 end record fields");
    uint64_t n1 = z.get(8), n2 = z.get(8);
    if (n1 != n2) return fail(why, "ZIP64 entry counts");
    if (count != 0xFFFF && count != n1) return fail(why, "entry counts disagree");
    count = n1;
    cdSize = z.get(8);
    cdOffset = z.get(8);
    cdEnd = size_t(z64At);
  } else if (count == 0xFFFF || cdSize == 0xFFFFFFFF || cdOffset == 0xFFFFFFFF) {
    return fail(why, "saturated end record without ZIP64 records");
  }
  if (cdOffset + cdSize != cdEnd) return fail(why, "central directory does not end where the end records start");

  Cursor cd{file, size_t(cdOffset)};
  size_t nextLocal = 0;  // entries follow each other with nothing between
  for (uint64_t i = 0; i < count; ++i) {
    if (cd.get(4) != 0x02014b50) return fail(why, "central header signature");
    uint64_t madeBy = cd.get(2), needed = cd.get(2), flags = cd.get(2), method = cd.get(2);
    uint64_t time = cd.get(2), date = cd.get(2), crc = cd.get(4), csize = cd.get(4), usize = cd.get(4);
    uint64_t nameLen = cd.get(2), extraLen = cd.get(2), commentLen2 = cd.get(2), diskStart = cd.get(2);
    cd.get(2);  // internal attributes
    cd.get(4);  // external attributes
    uint64_t localAt = cd.get(4);
    ReadEntry e;
    e.name = cd.bytes(size_t(nameLen));
    e.flags = uint16_t(flags);
    if (!cd.ok) return fail(why, "central directory cut short");
    if (madeBy != 20 || method != 8 || time != 0 || date != 0 || commentLen2 != 0 || diskStart != 0)
      return fail(why, "central header fields of entry " + std::to_string(i));
    if (extraLen != 0) {
      if (extraLen != 28 || cd.get(2) != 1 || cd.get(2) != 24) return fail(why, "ZIP64 extra field");
      usize = cd.get(8);
      csize = cd.get(8);
      localAt = cd.get(8);
    }
    const bool zip64Sizes = usize >= 0xFFFFFFFF || csize >= 0xFFFFFFFF;
    if (needed != (zip64Sizes ? 45 : 20)) return fail(why, "version needed");
    if (localAt != nextLocal) return fail(why, "local header not where the previous entry ended");

    Cursor local{file, size_t(localAt)};
    if (local.get(4) != 0x04034b50) return fail(why, "local header signature");
    uint64_t lNeeded = local.get(2), lFlags = local.get(2), lMethod = local.get(2), lTime = local.get(2),
             lDate = local.get(2), lCrc = local.get(4), lC = local.get(4), lU = local.get(4),
             lNameLen = local.get(2), lExtra = local.get(2);
    std::string lName = local.bytes(size_t(lNameLen));
    if (!local.ok || lNeeded != 20 || lFlags != flags || lMethod != 8 || lTime != 0 || lDate != 0 || lCrc != 0 ||
        lC != 0 || lU != 0 || lExtra != 0 || lName != e.name)
      return fail(why, "local header of entry " + std::to_string(i));
    size_t used = 0;
    if (!inflateAt(file, local.at, e.data, used)) return fail(why, "entry data does not inflate");
    if (used != csize) return fail(why, "compressed size");
    Cursor desc{file, local.at + used};
    const int sizeBytes = zip64Sizes ? 8 : 4;
    if (desc.get(4) != 0x08074b50 || desc.get(4) != crc || desc.get(sizeBytes) != csize ||
        desc.get(sizeBytes) != usize || !desc.ok)
      return fail(why, "data descriptor of entry " + std::to_string(i));
    if (e.data.size() != usize) return fail(why, "uncompressed size");
    if (crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size())) != crc)
      return fail(why, "CRC-32");
    nextLocal = desc.at;
    entries.push_back(std::move(e));
  }
  if (cd.at != cdEnd) return fail(why, "central directory size");
  if (nextLocal != cdOffset) return fail(why, "gap before the central directory");
  return true;
}

bool ReadWholeFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

std::string ScratchPath(const std::string& stem) {
  return (std::filesystem::temp_directory_path() / (stem + "-" + std::to_string(getpid()))).string();
}
