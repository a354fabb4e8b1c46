#include "formats/qr/read_layout.hpp"

#include "formats/qr/qr.hpp"
#include "formats/qr/tables.hpp"

#include <array>
#include <cassert>
#include <cstdlib>

namespace qr {
namespace {

// What a module of the symbol is, judged from its position only.
enum class Role : uint8_t { Data, Fixed, Format, Version };

struct Roles {
  int size;
  std::vector<Role> role;
  std::vector<uint8_t> dark;  // for Fixed modules
  Roles(int s) : size(s), role(static_cast<size_t>(s * s), Role::Data), dark(static_cast<size_t>(s * s), 0) {}
  void Fix(int r, int c, bool d) {
    role[static_cast<size_t>(r * size + c)] = Role::Fixed;
    dark[static_cast<size_t>(r * size + c)] = d ? 1 : 0;
  }
  void Mark(int r, int c, Role what) { role[static_cast<size_t>(r * size + c)] = what; }
};

// The three finder corners, each a 7 x 7 finder with its one-module light
// separator towards the symbol: 8 x 8 modules. Dark at ring distances 0, 1
// and 3 from the centre, light at 2 and at the separator.
void finders(Roles& m) {
  const int s = m.size;
  const int corners[3][2] = {{0, 0}, {0, s - 7}, {s - 7, 0}};
  for (const auto& corner : corners) {
    for (int r = -1; r <= 7; ++r) {
      for (int c = -1; c <= 7; ++c) {
        const int row = corner[0] + r;
        const int col = corner[1] + c;
        if (row < 0 || row >= s || col < 0 || col >= s) continue;
        const int ring = std::max(std::abs(r - 3), std::abs(c - 3));
        m.Fix(row, col, ring != 2 && ring != 4);
      }
    }
  }
}

void layoutRoles(Roles& m, int version) {
  const int s = m.size;
  // Timing patterns: row 6 and column 6, dark on even positions.
  for (int i = 0; i < s; ++i) {
    m.Fix(6, i, i % 2 == 0);
    m.Fix(i, 6, i % 2 == 0);
  }
  // Alignment patterns on every pair of centres but the three finder corners.
  const int n = AlignmentCount(version);
  const uint8_t* centres = VERSION_ROWS[version].alignment;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      if ((i == 0 && j == 0) || (i == 0 && j == n - 1) || (i == n - 1 && j == 0)) continue;
      for (int r = -2; r <= 2; ++r)
        for (int c = -2; c <= 2; ++c) m.Fix(centres[i] + r, centres[j] + c, std::max(std::abs(r), std::abs(c)) != 1);
    }
  }
  finders(m);
  ModulePos first[15], second[15];
  FormatPositions(s, first, second);
  for (int b = 0; b < 15; ++b) {
    m.Mark(first[b].row, first[b].col, Role::Format);
    m.Mark(second[b].row, second[b].col, Role::Format);
  }
  m.Fix(s - 8, 8, true);  // the dark module beside the lower format copy
  if (version >= 7) {
    ModulePos a[18], b[18];
    VersionPositions(s, a, b);
    for (int i = 0; i < 18; ++i) {
      m.Mark(a[i].row, a[i].col, Role::Version);
      m.Mark(b[i].row, b[i].col, Role::Version);
    }
  }
}

ReadLayout buildLayout(int version) {
  ReadLayout out;
  out.version = version;
  out.size = 4 * version + 17;
  const int s = out.size;
  Roles m(s);
  layoutRoles(m, version);
  for (int i = 0; i < s * s; ++i) {
    if (m.role[static_cast<size_t>(i)] != Role::Fixed) continue;
    out.fixedIndex.push_back(static_cast<uint16_t>(i));
    out.fixedDark.push_back(m.dark[static_cast<size_t>(i)]);
  }
  // Reading order: column pairs from the right edge leftwards, the pair left
  // of the vertical timing column shifted by one; upwards in the first pair,
  // then turning at each edge; the right module of a pair before the left.
  bool upward = true;
  for (int right = s - 1; right > 0; right -= 2) {
    if (right == 6) right = 5;
    for (int step = 0; step < s; ++step) {
      const int row = upward ? s - 1 - step : step;
      for (int col = right; col >= right - 1; --col) {
        if (m.role[static_cast<size_t>(row * s + col)] != Role::Data) continue;
        out.bitRow.push_back(static_cast<uint8_t>(row));
        out.bitCol.push_back(static_cast<uint8_t>(col));
      }
    }
    upward = !upward;
  }
  out.codeword_bits = 8 * VERSION_ROWS[version].totalCodewords;
  assert(out.bitRow.size() == static_cast<size_t>(out.codeword_bits) + VERSION_ROWS[version].remainder_bits);
  return out;
}

struct AllLayouts {
  std::array<ReadLayout, MAX_VERSION + 1> layouts;  // index 0 unused
  AllLayouts() {
    for (int v = 1; v <= MAX_VERSION; ++v) layouts[v] = buildLayout(v);
  }
};

}  // namespace

const ReadLayout& ReadLayoutFor(int version) {
  assert(version >= 1 && version <= MAX_VERSION);
  static const AllLayouts all;
  return all.layouts[version];
}

void FormatPositions(int s, ModulePos (&first)[15], ModulePos (&second)[15]) {
  // First copy: bits 0-5 down column 8 from the top, bit 6 below the timing
  // row, bits 7 and 8 at the corner, bits 9-14 leftwards along row 8.
  for (int b = 0; b <= 5; ++b) first[b] = {b, 8};
  first[6] = {7, 8};
  first[7] = {8, 8};
  first[8] = {8, 7};
  for (int b = 9; b < 15; ++b) first[b] = {8, 14 - b};
  // Second copy: bits 0-7 leftwards along row 8 from the right edge, bits
  // 8-14 down column 8 to the bottom edge.
  for (int b = 0; b < 8; ++b) second[b] = {8, s - 1 - b};
  for (int b = 8; b < 15; ++b) second[b] = {s - 15 + b, 8};
}

void VersionPositions(int s, ModulePos (&upperRight)[18], ModulePos (&lowerLeft)[18]) {
  // A 6 x 3 block left of the top-right finder (bit i at row i / 3, column
  // s - 11 + i % 3) and its transpose above the bottom-left finder.
  for (int i = 0; i < 18; ++i) {
    upperRight[i] = {i / 3, s - 11 + i % 3};
    lowerLeft[i] = {s - 11 + i % 3, i / 3};
  }
}

bool MaskInverts(int mask, int r, int c) {
  switch (mask) {
    case 0: return (r + c) % 2 == 0;
    case 1: return r % 2 == 0;
    case 2: return c % 3 == 0;
    case 3: return (r + c) % 3 == 0;
    case 4: return (r / 2 + c / 3) % 2 == 0;
    case 5: return (r * c) % 2 + (r * c) % 3 == 0;
    case 6: return ((r * c) % 2 + (r * c) % 3) % 2 == 0;
    default: return ((r + c) % 2 + (r * c) % 3) % 2 == 0;
  }
}

}  // namespace qr
