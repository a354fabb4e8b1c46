#pragma once

// Many texts held compactly: their bytes back to back in one buffer and the
// end offset of each, 8 bytes per text beside its bytes (a std::string per
// text takes 32 bytes and, past 15 bytes, a heap block of its own).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TextList {
 public:
  void push_back(std::string_view text) {
    bytes_.append(text);
    ends_.push_back(bytes_.size());
  }
  void reserve(size_t texts) { ends_.reserve(texts); }
  void clear() {
    bytes_ = std::string();
    ends_ = std::vector<uint64_t>();
  }
  // Gives back the room reserved beyond the texts (a list that is complete).
  void shrink_to_fit() {
    bytes_.shrink_to_fit();
    ends_.shrink_to_fit();
  }
  size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  // Text i (i < size()); valid until the next push_back or clear.
  std::string_view operator[](size_t i) const {
    const size_t begin = i == 0 ? 0 : static_cast<size_t>(ends_[i - 1]);
    return std::string_view(bytes_.data() + begin, static_cast<size_t>(ends_[i]) - begin);
  }

  // Texts in order, for range-for.
  class Iterator {
   public:
    Iterator(const TextList& list, size_t i) : list_(&list), i_(i) {}
    std::string_view operator*() const { return (*list_)[i_]; }
    Iterator& operator++() {
      ++i_;
      return *this;
    }
    bool operator!=(const Iterator& o) const { return i_ != o.i_; }

   private:
    const TextList* list_;
    size_t i_;
  };
  Iterator begin() const { return Iterator(*this, 0); }
  Iterator end() const { return Iterator(*this, size()); }

 private:
  std::string bytes_;
  std::vector<uint64_t> ends_;
};
