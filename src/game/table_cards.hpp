// The community cards of a hand, held inline.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "rules/card.hpp"

namespace tablesim {

// At most five cards, in the order dealt; copying one allocates nothing.
class TableCards {
 public:
  static constexpr std::size_t kCapacity = 5;

  TableCards() = default;

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  const Card* begin() const noexcept { return cards_.data(); }
  const Card* end() const noexcept { return cards_.data() + size_; }
  const Card& operator[](std::size_t i) const noexcept { return cards_[i]; }
  operator std::span<const Card>() const noexcept { return {cards_.data(), size_}; }

  // Requires size() < kCapacity.
  void push_back(Card card) noexcept { cards_[size_++] = card; }

  friend bool operator==(const TableCards& a, const TableCards& b) noexcept {
    return std::ranges::equal(a, b);
  }

 private:
  std::array<Card, kCapacity> cards_{};
  std::uint8_t size_ = 0;
};

}  // namespace tablesim
