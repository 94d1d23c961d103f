"""A plain reference model of the action text parser, independent of tablesim.

model_parse(text) returns ("CALL",), ("FOLD",), ("RAISE", amount) or None when the text does not
parse. It upper-cases with str.upper() (the locale-independent full case mapping) and splits at
the White_Space characters only; str.split() would also split at U+001C..U+001F.
"""

from __future__ import annotations

import re

WHITE_SPACE = (
    [chr(c) for c in range(0x0009, 0x000D + 1)]
    + ["\u0020", "\u0085", "\u00a0", "\u1680"]
    + [chr(c) for c in range(0x2000, 0x200A + 1)]
    + ["\u2028", "\u2029", "\u202f", "\u205f", "\u3000"]
)

_SEPARATORS = re.compile("[" + re.escape("".join(WHITE_SPACE)) + "]+")
_AMOUNT = re.compile(r"\+?[0-9]+")
MAX_AMOUNT = 2**64 - 1


def model_parse(text: str) -> tuple | None:
    tokens = [token for token in _SEPARATORS.split(text.upper()) if token]
    if not tokens:
        return None
    if len(tokens) == 1:
        return {"CALL": ("CALL",), "FOLD": ("FOLD",)}.get(tokens[0])
    keyword, amount = tokens[0], tokens[1]
    if keyword != "RAISE" or not _AMOUNT.fullmatch(amount):
        return None
    value = int(amount)
    return ("RAISE", value) if value <= MAX_AMOUNT else None


def model_text(parsed: tuple | None) -> str | None:
    """The action's text form, or None for a text that does not parse."""
    if parsed is None:
        return None
    return " ".join(str(part) for part in parsed)
