"""advance() must accept exactly the action texts the reference parser accepts, and record the
action that parser reads, for every code point placed inside otherwise valid texts."""

import sys

import pytest

from action_model import model_parse, model_text
from conftest import seats
from tablesim import PyPokerGame

SURROGATES = range(0xD800, 0xE000)
# "{}" is where the code point goes. Each template is valid with a space (or nothing) in place.
TEMPLATES = ["RAISE{}5", "{}fold", "ca{}l", "rai{}e 7", "RAISE +{}9", "RAISE 5 {}"]


def _new_game() -> PyPokerGame:
    # The first action of three seats with room for raises never ends the hand.
    return PyPokerGame(seats(1000, 1000, 1000), 5, 0)


def _last_recorded(game: PyPokerGame) -> str:
    return game.get_environment().game_history[-1][-1].action


@pytest.mark.parametrize("template", TEMPLATES)
def test_every_code_point_parses_like_the_model(template):
    prefix, suffix = template.split("{}")
    game = _new_game()
    mismatches = []
    accepted = 0
    for code_point in range(sys.maxunicode + 1):
        if code_point in SURROGATES:
            continue
        text = prefix + chr(code_point) + suffix
        expected = model_text(model_parse(text))
        try:
            game.advance(text)
        except ValueError:
            if expected is not None:
                mismatches.append((hex(code_point), "refused", expected))
            continue
        # Accepted: the game moved on, so the next text gets a fresh one.
        accepted += 1
        recorded = _last_recorded(game)
        if recorded != expected:
            mismatches.append((hex(code_point), recorded, expected))
        game = _new_game()
    assert mismatches == []
    assert accepted > 0


@pytest.mark.parametrize("template", TEMPLATES)
def test_surrogates_cannot_be_encoded(template):
    game = _new_game()
    prefix, suffix = template.split("{}")
    for code_point in (SURROGATES[0], SURROGATES[-1]):
        with pytest.raises(UnicodeEncodeError):
            game.advance(prefix + chr(code_point) + suffix)
    assert game.get_environment().game_history == [[]]
