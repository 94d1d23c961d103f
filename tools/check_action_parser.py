#!/usr/bin/env python3
"""Checks the C++ action parser against the reference model on every Unicode scalar value.

Each scalar value is placed in a few templates around otherwise valid action texts. A small
driver, compiled here from src/game/action.cpp, parses every resulting text and prints the
action's text form (or "-" when it does not parse); the expectation comes from
tests/python/action_model.py, which knows nothing of the C++ tables.

Usage:
    .venv/bin/python tools/check_action_parser.py [--cxx c++]
"""

from __future__ import annotations

import argparse
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "python"))

from action_model import model_parse, model_text  # noqa: E402

PLACEHOLDER = "<c>"
TEMPLATES = [
    "<c>ALL",
    "CAL<c>",
    "fold<c>",
    "<c>",
    "rai<c>e 5",
    "RAISE<c>5",
    "RAISE <c>5",
    "RAISE <c>",
    "RAISE 5<c>",
    "<c>RAISE 5",
    "RAISE 5 <c>",
]

DRIVER = r"""
#include <cstdio>
#include <string>
#include <string_view>

#include "game/action.hpp"

namespace {

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

// For every scalar value, then every template argument: one line with the parsed action's text,
// or "-" when the text does not parse.
int main(int argc, char** argv) {
  constexpr std::string_view kPlaceholder = "<c>";
  std::string text;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    for (int i = 1; i < argc; ++i) {
      const std::string_view pattern = argv[i];
      const auto at = pattern.find(kPlaceholder);
      text.assign(pattern.substr(0, at));
      append_utf8(text, c);
      text.append(pattern.substr(at + kPlaceholder.size()));
      const auto action = tablesim::Action::try_from(text);
      const std::string line = action ? action->to_string() : "-";
      std::fputs(line.c_str(), stdout);
      std::fputc('\n', stdout);
    }
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
"""


def build_driver(cxx: str, directory: Path) -> Path:
    source = directory / "action_driver.cpp"
    source.write_text(DRIVER, encoding="utf-8")
    binary = directory / "action_driver"
    subprocess.run(
        [cxx, "-std=c++20", "-O2", "-Wall", "-Wextra", "-Wpedantic", "-Werror",
         f"-I{ROOT / 'src'}", str(source), str(ROOT / "src" / "game" / "action.cpp"),
         "-o", str(binary)],
        check=True,
    )
    return binary


def scalar_values():
    return (c for c in range(0x110000) if not 0xD800 <= c <= 0xDFFF)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cxx", default="c++", help="C++20 compiler (default: c++)")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as directory:
        driver = build_driver(args.cxx, Path(directory))
        process = subprocess.Popen([str(driver), *TEMPLATES], stdout=subprocess.PIPE)
        assert process.stdout is not None
        lines = iter(process.stdout)
        cases = mismatches = 0
        for c in scalar_values():
            character = chr(c)
            for template in TEMPLATES:
                line = next(lines, b"").rstrip(b"\n").decode("ascii")
                got = None if line == "-" else line
                expected = model_text(model_parse(template.replace(PLACEHOLDER, character)))
                cases += 1
                if got != expected:
                    mismatches += 1
                    if mismatches <= 20:
                        print(f"U+{c:04X} in {template!r}: parser {got!r}, model {expected!r}")
        leftover = process.stdout.read()
        if process.wait() != 0 or leftover:
            print("driver failed or printed extra output", file=sys.stderr)
            return 1

    print(f"{cases} cases, {mismatches} mismatches")
    return 0 if mismatches == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
