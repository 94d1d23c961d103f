#include "game/action.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace tablesim {

namespace {

struct UpperAscii {
  char32_t code_point;
  std::string_view upper;
};

#include "game/unicode_upper_table.inc"

// What one character contributes to the upper-cased text. A character is a separator, or
// upper-cases to ASCII letters, digits and '+', or is anything else, which no token that parses
// can contain: the keywords are ASCII letters and an amount is '+' and ASCII digits.
struct CharClass {
  bool separator = false;
  std::string_view upper;  // empty for a character that no token that parses can contain
};

constexpr CharClass kSeparator{true, {}};
constexpr CharClass kUnparsable{};

constexpr std::array<CharClass, 128> kAsciiClasses = [] {
  std::array<CharClass, 128> classes{};
  for (char32_t c : kWhiteSpace) {
    if (c < 128) classes[c] = kSeparator;
  }
  for (const UpperAscii& entry : kUpperAscii) {
    if (entry.code_point < 128) classes[entry.code_point] = {false, entry.upper};
  }
  return classes;
}();

CharClass classify_non_ascii(char32_t c) noexcept {
  if (std::ranges::binary_search(kWhiteSpace, c)) return kSeparator;
  const auto* entry = std::ranges::lower_bound(kUpperAscii, c, {}, &UpperAscii::code_point);
  if (entry != std::end(kUpperAscii) && entry->code_point == c) return {false, entry->upper};
  return kUnparsable;
}

constexpr char32_t kInvalidUtf8 = 0xFFFFFFFF;

constexpr bool is_continuation(unsigned char byte) noexcept { return (byte & 0xC0) == 0x80; }

// Decodes the multi-byte sequence starting at `at` (whose first byte is not ASCII) and moves
// `at` past it. Returns kInvalidUtf8 for anything but a well-formed sequence: overlong forms,
// surrogates, values above U+10FFFF, stray continuation bytes and sequences cut short by `end`.
char32_t decode_multi_byte(const unsigned char*& at, const unsigned char* end) noexcept {
  const unsigned char lead = *at;
  std::size_t length;
  char32_t value;
  // The bounds of the second byte exclude overlong forms, surrogates and values past U+10FFFF.
  unsigned char second_min = 0x80;
  unsigned char second_max = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    if (lead == 0xE0) second_min = 0xA0;
    if (lead == 0xED) second_max = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    if (lead == 0xF0) second_min = 0x90;
    if (lead == 0xF4) second_max = 0x8F;
  } else {
    return kInvalidUtf8;
  }
  if (static_cast<std::size_t>(end - at) < length) return kInvalidUtf8;
  if (at[1] < second_min || at[1] > second_max) return kInvalidUtf8;
  for (std::size_t i = 1; i < length; ++i) {
    if (!is_continuation(at[i])) return kInvalidUtf8;
    value = (value << 6) | (at[i] & 0x3F);
  }
  at += length;
  return value;
}

bool is_valid_utf8(const unsigned char* at, const unsigned char* end) noexcept {
  constexpr std::uint64_t kHighBits = 0x8080808080808080;
  while (at != end) {
    std::uint64_t block;
    if (end - at >= 8 && (std::memcpy(&block, at, 8), (block & kHighBits) == 0)) {
      at += 8;
    } else if (*at < 0x80) {
      ++at;
    } else if (decode_multi_byte(at, end) == kInvalidUtf8) {
      return false;
    }
  }
  return true;
}

// Reads the first two tokens of the upper-cased text one ASCII character at a time, so that
// nothing is copied: the first token into a buffer as long as the longest keyword, the second
// straight into the amount. Every step reports whether the text can still parse.
class TokenReader {
 public:
  bool in_token() const noexcept { return in_token_; }
  bool has_read_two_tokens() const noexcept { return tokens_read_ == 2; }

  bool begin_token() noexcept {
    in_token_ = true;
    // Only a raise takes a second token.
    return tokens_read_ == 0 || keyword_ == Keyword::Raise;
  }

  bool append(char c) noexcept {
    if (tokens_read_ == 0) {
      if (word_length_ == word_.size()) return false;
      word_[word_length_++] = c;
      return true;
    }
    if (c >= '0' && c <= '9') {
      const auto digit = static_cast<std::uint64_t>(c - '0');
      if (amount_ > (kMaxAmount - digit) / 10) return false;
      amount_ = amount_ * 10 + digit;
      has_digits_ = true;
      return true;
    }
    if (c == '+' && !has_sign_ && !has_digits_) {
      has_sign_ = true;
      return true;
    }
    return false;
  }

  bool end_token() noexcept {
    in_token_ = false;
    if (tokens_read_++ == 0) {
      const std::string_view word(word_.data(), word_length_);
      if (word == "RAISE") {
        keyword_ = Keyword::Raise;
      } else if (word == "CALL") {
        keyword_ = Keyword::Call;
      } else if (word == "FOLD") {
        keyword_ = Keyword::Fold;
      } else {
        return false;
      }
      return true;
    }
    return has_digits_;
  }

  // The action once every token has ended.
  std::optional<Action> action() const noexcept {
    if (tokens_read_ == 2) return Action::raise(amount_);
    if (tokens_read_ == 1 && keyword_ == Keyword::Call) return Action::call();
    if (tokens_read_ == 1 && keyword_ == Keyword::Fold) return Action::fold();
    return std::nullopt;
  }

 private:
  enum class Keyword : std::uint8_t { None, Raise, Call, Fold };
  static constexpr std::uint64_t kMaxAmount = std::numeric_limits<std::uint64_t>::max();

  bool in_token_ = false;
  int tokens_read_ = 0;
  std::array<char, 5> word_ = {};  // "RAISE" is the longest keyword
  std::size_t word_length_ = 0;
  Keyword keyword_ = Keyword::None;
  std::uint64_t amount_ = 0;
  bool has_sign_ = false;
  bool has_digits_ = false;
};

}  // namespace

namespace {

// The texts agents send most often, in their canonical forms, recognised without the general
// machinery. Empty for any other text, which the general parser then decides on; for the texts
// recognised here it gives the same action.
std::optional<Action> parse_canonical(std::string_view text) noexcept {
  if (text == "CALL") return Action::call();
  if (text == "FOLD") return Action::fold();
  constexpr std::string_view kRaise = "RAISE ";
  // Nineteen digits always fit in 64 bits; longer amounts take the general path.
  constexpr std::size_t kMaxDigits = 19;
  if (text.size() <= kRaise.size() || text.size() > kRaise.size() + kMaxDigits ||
      !text.starts_with(kRaise)) {
    return std::nullopt;
  }
  std::uint64_t amount = 0;
  for (const char c : text.substr(kRaise.size())) {
    if (c < '0' || c > '9') return std::nullopt;
    amount = amount * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return Action::raise(amount);
}

}  // namespace

std::optional<Action> Action::try_from(std::string_view utf8_text) noexcept {
  if (const std::optional<Action> action = parse_canonical(utf8_text)) return action;
  const auto* at = reinterpret_cast<const unsigned char*>(utf8_text.data());
  const auto* const end = at + utf8_text.size();
  TokenReader reader;
  while (at != end && !reader.has_read_two_tokens()) {
    CharClass char_class;
    if (*at < 0x80) {
      char_class = kAsciiClasses[*at++];
    } else {
      const char32_t c = decode_multi_byte(at, end);
      if (c == kInvalidUtf8) return std::nullopt;
      char_class = classify_non_ascii(c);
    }
    if (char_class.separator) {
      if (reader.in_token() && !reader.end_token()) return std::nullopt;
      continue;
    }
    if (char_class.upper.empty()) return std::nullopt;
    if (!reader.in_token() && !reader.begin_token()) return std::nullopt;
    for (char c : char_class.upper) {
      if (!reader.append(c)) return std::nullopt;
    }
  }
  // Later tokens are not read, but the text as a whole must still be UTF-8.
  if (!is_valid_utf8(at, end)) return std::nullopt;
  if (reader.in_token() && !reader.end_token()) return std::nullopt;
  return reader.action();
}

std::string Action::to_string() const {
  switch (kind_) {
    case Kind::Call:
      return "CALL";
    case Kind::Fold:
      return "FOLD";
    case Kind::Raise:
      break;
  }
  return "RAISE " + std::to_string(amount_);
}

}  // namespace tablesim
