/*
 * Times Action::try_from on four fixed texts, each registered below as a named capture of one
 * loop. The input and the result both pass through DoNotOptimize, so the parse can be neither
 * dropped nor hoisted out of the loop.
 */
#include <benchmark/benchmark.h>

#include <string_view>

#include "game/action.hpp"

namespace {

void parse_action(benchmark::State& state, std::string_view text) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(text);
    auto action = tablesim::Action::try_from(text);
    benchmark::DoNotOptimize(action);
  }
}

// Long s, ideographic and no-break spaces around a raise, then a tail of ignored tokens.
constexpr std::string_view kLongUnicodeText =
    "\u3000\u3000  rai\u017Fe\u00A0\u00A0+000000000000000001234567890\u2003"
    "\u00E9t\u00E9 \u4E2D\u6587 \U0001F600\U0001F600 et cetera, and so on \u00DF\u00DF\u00DF";

BENCHMARK_CAPTURE(parse_action, call, std::string_view("CALL"));
// Lower case misses parse_canonical's exact "CALL"/"FOLD"/"RAISE n" match and so times the general
// token reader.
BENCHMARK_CAPTURE(parse_action, fold_lower_case, std::string_view("fold"));
BENCHMARK_CAPTURE(parse_action, raise, std::string_view("RAISE 25"));
BENCHMARK_CAPTURE(parse_action, long_unicode, kLongUnicodeText);

}  // namespace
