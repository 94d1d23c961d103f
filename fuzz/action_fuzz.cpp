// libFuzzer target for action text parsing. Any bytes go to Action::try_from: text that is not
// valid UTF-8 must be refused, and an action that parses must print to a text that parses back
// to the same action, whatever surrounds it in separators or trailing tokens.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "game/action.hpp"

namespace tablesim {
namespace {

[[noreturn]] void fail(const char* what, std::string_view input) {
  std::fprintf(stderr, "action_fuzz: %s (input of %zu bytes)\n", what, input.size());
  std::abort();
}

// A strict UTF-8 check written independently of the parser's: no overlong forms, no surrogates,
// nothing above U+10FFFF, no truncated sequences.
bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length;
    std::uint32_t code_point;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      code_point = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      code_point = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      code_point = lead & 0x07;
    } else {
      return false;
    }
    if (text.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto byte = static_cast<unsigned char>(text[i + k]);
      if ((byte & 0xC0) != 0x80) return false;
      code_point = (code_point << 6) | (byte & 0x3F);
    }
    constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code_point < kSmallest[length] || code_point > 0x10FFFF ||
        (code_point >= 0xD800 && code_point <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

void check_same(std::string_view text, const Action& expected, const char* what,
                std::string_view input) {
  const std::optional<Action> again = Action::try_from(text);
  if (!again || *again != expected) fail(what, input);
}

}  // namespace
}  // namespace tablesim

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tablesim::Action;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::optional<Action> action = Action::try_from(input);
  if (!tablesim::is_valid_utf8(input)) {
    if (action) tablesim::fail("text that is not UTF-8 parsed", input);
    return 0;
  }
  if (!action) return 0;

  const std::string text = action->to_string();
  tablesim::check_same(text, *action, "to_string() does not parse back to the action", input);
  // Separators around the text, lower case and a '+' sign change nothing.
  tablesim::check_same(" \t" + text + "\n", *action, "surrounding separators changed the action",
                       input);
  std::string lower = text;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  tablesim::check_same(lower, *action, "the lower-case text parses differently", input);
  if (action->kind() == Action::Kind::Raise) {
    const std::string signed_text = "RAISE +" + std::to_string(action->amount());
    tablesim::check_same(signed_text, *action, "a '+' sign changed the amount", input);
    // Tokens after the amount are ignored, whatever they are.
    tablesim::check_same(std::string(input) + " x", *action, "a third token changed the action",
                         input);
  }
  return 0;
}
