"""examples/play_hands.py: refuses bad arguments with a message naming them, and plays."""

import importlib.util
from pathlib import Path

import pytest

EXAMPLE = Path(__file__).resolve().parents[2] / "examples" / "play_hands.py"


@pytest.fixture(scope="module")
def play_hands():
    spec = importlib.util.spec_from_file_location("play_hands", EXAMPLE)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


@pytest.mark.parametrize(
    "argv, message",
    [
        (["--hands", "-1"], "argument --hands: -1 is not between 0 and"),
        (["--seed", "-5"], "argument --seed: -5 is not between 0 and 18446744073709551615"),
        (["--seed", str(2**64)], "argument --seed: 18446744073709551616 is not between"),
        (["--seed", "7.5"], "argument --seed: '7.5' is not a whole number"),
        (["--seats", "1"], "argument --seats: 1 is not between 2 and 23"),
        (["--seats", "24"], "argument --seats: 24 is not between 2 and 23"),
        (["--buy-in", "0"], "argument --buy-in: 0 is not between 1 and"),
        (["--minimum-bet", str(2**63)], "argument --minimum-bet: 9223372036854775808 is not"),
        (["--buy-in", str(2**62)], "--buy-in 4611686018427387904 is too large for 6 seats"),
    ],
)
def test_bad_arguments_are_refused(play_hands, capsys, argv, message):
    with pytest.raises(SystemExit) as exit_:
        play_hands.parse_arguments(argv)
    assert exit_.value.code == 2
    assert message in capsys.readouterr().err


def test_plays_and_prints_the_hands(play_hands, capsys):
    play_hands.main(["--hands", "3", "--seed", str(2**64 - 1), "--seats", "3", "--verbose"])
    out = capsys.readouterr().out
    assert out.count("\nhand ") == 2 and out.startswith("hand 1\n")
    assert "3 hands, " in out
