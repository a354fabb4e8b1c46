#include "verifier/name_index.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TextList textList(const std::vector<std::string>& names) {
  TextList l;
  for (const std::string& n : names) l.push_back(n);
  return l;
}

// Both slot widths: 4-byte slots (the list below the limit) and 8-byte ones
// (the limit lowered to the list's size, and to 0).
std::vector<size_t> limitsFor(size_t names) { return {NameIndex::SMALL_SLOT_NAMES, names, 0}; }

}  // namespace

// Small lists at the edges: none, the empty name, a repeated name (found at
// its first position, the later one never), names that are prefixes of one
// another or differ in their last byte, and names that are not there.
TEST(NameIndex, FindsFirstPositionOrNothing) {
  const std::vector<std::string> names = {
      "qr/1/a.png", "", "qr/1/a.pn", "qr/1/a.png", "qr/1/b.png", "qr/10/a.png", std::string("qr/1/\0a.png", 11)};
  const std::vector<std::pair<std::string, int64_t>> finds = {{"qr/1/a.png", 0},   {"", 1},
                                                              {"qr/1/a.pn", 2},    {"qr/1/b.png", 4},
                                                              {"qr/10/a.png", 5},  {std::string("qr/1/\0a.png", 11), 6},
                                                              {"qr/1/a.pngx", -1}, {"qr/1/c.png", -1},
                                                              {"qr/1/a.png ", -1}, {"qr/1/", -1}};
  const TextList list = textList(names);
  for (size_t limit : limitsFor(names.size())) {
    const NameIndex index(list, limit);
    for (const auto& [name, at] : finds) EXPECT_EQ(index.Find(name), at) << limit << " \"" << name << "\"";
  }
  const TextList none;
  for (size_t limit : limitsFor(0)) {
    const NameIndex index(none, limit);
    EXPECT_EQ(index.Find(""), -1) << limit;
    EXPECT_EQ(index.Find("qr/1/a.png"), -1) << limit;
  }
}

// Many names (the table grown past its first size, chains of colliding
// slots): every name is found at its position, every near miss is not.
TEST(NameIndex, ManyNamesEachAtItsPosition) {
  TextList list;
  constexpr size_t N = 70'000;
  for (size_t i = 0; i < N; ++i)
    list.push_back("qr/" + std::to_string(i / 10'000 + 1) + "/" + std::to_string(i * 7919 % 1'000'003) + ".png");
  for (size_t limit : limitsFor(N)) {
    const NameIndex index(list, limit);
    size_t wrong = 0;
    for (size_t i = 0; i < N; ++i) {
      if (index.Find(list[i]) != static_cast<int64_t>(i)) ++wrong;
      if (index.Find(std::string(list[i]) + "x") != -1) ++wrong;
      if (index.Find(list[i].substr(0, list[i].size() - 1)) != -1) ++wrong;
    }
    EXPECT_EQ(wrong, 0u) << limit;
  }
}
