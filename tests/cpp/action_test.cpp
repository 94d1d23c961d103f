#include "game/action.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace tablesim {

void PrintTo(const Action& action, std::ostream* out) { *out << action.to_string(); }

namespace {

using namespace std::string_view_literals;

constexpr std::uint64_t kMaxAmount = UINT64_MAX;

struct ParseCase {
  std::string_view text;
  std::optional<Action> expected;
};

void PrintTo(const ParseCase& parse_case, std::ostream* out) {
  *out << '"';
  for (unsigned char c : parse_case.text) {
    if (c >= 0x20 && c < 0x7F) {
      *out << c;
    } else {
      constexpr char kHex[] = "0123456789ABCDEF";
      *out << "\\x" << kHex[c >> 4] << kHex[c & 0xF];
    }
  }
  *out << '"';
}

class ActionParse : public testing::TestWithParam<ParseCase> {};

TEST_P(ActionParse, GivesExpectedAction) {
  EXPECT_EQ(Action::try_from(GetParam().text), GetParam().expected);
}

const ParseCase kParseCases[] = {
    // Keywords are compared after upper-casing, and white space of any kind and amount separates.
    {"CALL", Action::call()},
    {"call", Action::call()},
    {"FoLd", Action::fold()},
    {"RAISE 25", Action::raise(25)},
    {"raise\t\t25", Action::raise(25)},
    {"  \r\n RAISE   25 \n\t", Action::raise(25)},
    {"\v\fcall\x20", Action::call()},
    {"RAISE\u00A05", Action::raise(5)},
    {"RAISE\u30005", Action::raise(5)},
    {"\u2028RAISE\u205F5\u0085", Action::raise(5)},
    // Not separators: zero-width space, Mongolian vowel separator, information separators.
    {"RAISE\u200B5", std::nullopt},
    {"RAISE\u180E5", std::nullopt},
    {"RAISE\x1C"
     "5",
     std::nullopt},
    {"CALL\x1F", std::nullopt},
    // Full upper-casing: one character may become one or several ASCII letters.
    {"rai\u017Fe 5", Action::raise(5)},
    {"RA\u0131SE 5", Action::raise(5)},
    {"RAI\u00DF 5", std::nullopt},  // "RAISS"
    {"\uFB00OLD", std::nullopt},    // "FFOLD"
    {"RAISE\u00DF", std::nullopt},  // "RAISESS"
    // Amounts: an optional '+', ASCII digits only, within 64 bits.
    {"RAISE +7", Action::raise(7)},
    {"RAISE 007", Action::raise(7)},
    {"RAISE 0", Action::raise(0)},
    {"RAISE +0", Action::raise(0)},
    {"RAISE 18446744073709551615", Action::raise(kMaxAmount)},
    {"RAISE 000018446744073709551615", Action::raise(kMaxAmount)},
    {"RAISE 18446744073709551616", std::nullopt},
    {"RAISE 18446744073709551620", std::nullopt},
    {"RAISE 99999999999999999999", std::nullopt},
    {"RAISE -7", std::nullopt},
    {"RAISE 1_000", std::nullopt},
    {"RAISE 0x10", std::nullopt},
    {"RAISE +", std::nullopt},
    {"RAISE ++7", std::nullopt},
    {"RAISE 7+", std::nullopt},
    {"RAISE \uFF17", std::nullopt},  // fullwidth digit seven
    {"RAISE \u0667", std::nullopt},  // Arabic-Indic digit seven
    // Only the first two tokens are read; later ones may hold anything.
    {"RAISE 10 20", Action::raise(10)},
    {"RAISE 10 FOLD", Action::raise(10)},
    {"RAISE 10 \u00E9\u4E2D\U0001F600 -x", Action::raise(10)},
    {"RAISE 10 \0"sv, Action::raise(10)},
    // Token count and keyword mismatches.
    {"CALL 10", std::nullopt},
    {"FOLD NOW", std::nullopt},
    {"RAISE", std::nullopt},
    {"", std::nullopt},
    {" \t\u3000\n", std::nullopt},
    {"RAISES 5", std::nullopt},
    {"RAISE5", std::nullopt},
    {"CALLS", std::nullopt},
    {"CAL", std::nullopt},
    {"5 RAISE", std::nullopt},
    // NUL is an ordinary character, not white space or a terminator.
    {"CALL\0"sv, std::nullopt},
    {"\0CALL"sv, std::nullopt},
    {"RAISE 5\0"sv, std::nullopt},
    // Text that is not UTF-8 fails wherever the bad bytes are, even among ignored tokens.
    {"CALL\xFF", std::nullopt},
    {"RAISE 5 \x80", std::nullopt},
    {"RAISE 5 \xC3", std::nullopt},      // cut short at the end of the text
    {"RAISE 5 \xE3\x80", std::nullopt},  // cut short at the end of the text
    {"RAISE\xC2 5", std::nullopt},       // cut short by a space
    {"RAISE\xC0\xA0"
     "5",
     std::nullopt},  // overlong space
    {"RAISE\xE0\x80\xA0"
     "5",
     std::nullopt},                              // overlong space
    {"RAISE 5 \xED\xA0\x80", std::nullopt},      // surrogate
    {"RAISE 5 \xF4\x90\x80\x80", std::nullopt},  // above U+10FFFF
    {"RAISE 5 \xF8\x88\x80\x80\x80", std::nullopt},
    {"RAISE 5 \xF4\x8F\xBF\xBF", Action::raise(5)},  // U+10FFFF itself is fine
};

INSTANTIATE_TEST_SUITE_P(Texts, ActionParse, testing::ValuesIn(kParseCases));

TEST(ActionText, WritesKeywordAndDecimalAmount) {
  EXPECT_EQ(Action::call().to_string(), "CALL");
  EXPECT_EQ(Action::fold().to_string(), "FOLD");
  EXPECT_EQ(Action::raise(0).to_string(), "RAISE 0");
  EXPECT_EQ(Action::raise(kMaxAmount).to_string(), "RAISE 18446744073709551615");
}

TEST(ActionText, ParsesBackToSameAction) {
  for (const Action action :
       {Action::call(), Action::fold(), Action::raise(0), Action::raise(1), Action::raise(10),
        Action::raise(1'000'000), Action::raise(kMaxAmount / 10), Action::raise(kMaxAmount - 1),
        Action::raise(kMaxAmount)}) {
    EXPECT_EQ(Action::try_from(action.to_string()), action) << action.to_string();
  }
}

}  // namespace
}  // namespace tablesim
