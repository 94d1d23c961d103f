// A decision of the seat to act, and the parser of its text form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tablesim {

// One decision of the seat to act. A plain value: a tag and a 64-bit amount that only Raise uses.
class Action {
 public:
  enum class Kind : std::uint8_t { Raise = 0, Call = 1, Fold = 2 };

  static constexpr Action raise(std::uint64_t amount) noexcept { return {Kind::Raise, amount}; }
  static constexpr Action call() noexcept { return {Kind::Call, 0}; }
  static constexpr Action fold() noexcept { return {Kind::Fold, 0}; }

  // Parses an action text: upper-cased with the Unicode default full case mapping, split at
  // White_Space characters; "CALL", "FOLD", or "RAISE" followed by an amount (an optional '+'
  // and ASCII digits that fit in 64 bits). Tokens after the second are ignored.
  // Returns nothing when the text does not parse (including text that is not valid UTF-8).
  static std::optional<Action> try_from(std::string_view utf8_text) noexcept;

  constexpr Kind kind() const noexcept { return kind_; }
  // The raise amount; 0 for Call and Fold.
  constexpr std::uint64_t amount() const noexcept { return amount_; }

  // "CALL", "FOLD", or "RAISE " and the amount in decimal. Parses back to the same action.
  std::string to_string() const;

  friend constexpr bool operator==(const Action&, const Action&) noexcept = default;

 private:
  constexpr Action(Kind kind, std::uint64_t amount) noexcept : kind_(kind), amount_(amount) {}

  Kind kind_;
  std::uint64_t amount_;
};

}  // namespace tablesim
