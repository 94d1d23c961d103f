"""Whole hands played side by side by tablesim and by the reference model in hand_model.py: the
same seats, minimum bet, seed and action texts, and every observable equal after every step
(environment, seats, finished or not, and the error of every refused call or read).

TABLESIM_MODEL_HANDS=100000 plays more seeded hands (CI plays a few hundred) and prints what
they covered: showdowns, split pots, chips lost to a split's remainder."""

import os
import random
from collections import Counter

import pytest

import table_helpers as snap
from hand_model import MAX_CHIPS, MAX_MINIMUM_BET, ModelGame, outcome
from tablesim import PyPokerGame, PyPokerPlayerInfo

HANDS = int(os.environ.get("TABLESIM_MODEL_HANDS", "300"))
STEP_LIMIT = 200  # raises can go on for a while; calls end every hand long before this


def _pair(seats, minimum_bet, seed):
    """The game and the model for one table, or the error both refuse it with."""
    players = [PyPokerPlayerInfo(player_id, balance) for player_id, balance in seats]
    game = outcome(lambda: PyPokerGame(players, minimum_bet, seed))
    model = outcome(lambda: ModelGame(seats, minimum_bet, seed))
    if not isinstance(model, ModelGame):
        assert game == model
        return None, None
    assert isinstance(game, PyPokerGame), game
    return game, model


def _step(game, model, text) -> None:
    assert outcome(lambda: game.advance(text)) == outcome(lambda: model.advance(text)), text
    assert snap.observed(game) == model.observed(), text


# ---- the seeded tables and actions -------------------------------------------------------------

def _table(rng: random.Random):
    count = rng.choice([2, 2, 2, 3, 3, 4, 5, 6, 9, rng.randint(2, 23)])
    kind = rng.random()
    if kind < 0.7:
        balances = [rng.choice([rng.randint(0, 400), rng.randint(100, 300), rng.randint(0, 8)])
                    for _ in range(count)]
        minimum_bet = rng.choice([0, 1, 2, 5, 10, rng.randint(0, 40)])
    elif kind < 0.9:  # everyone short of the forced bets, or exactly at them
        minimum_bet = rng.randint(1, 50)
        balances = [rng.choice([0, minimum_bet, 2 * minimum_bet, rng.randint(0, 3 * minimum_bet)])
                    for _ in range(count)]
    else:  # chips near the 64-bit limits
        balances = [rng.randint(0, MAX_CHIPS // count) for _ in range(count)]
        minimum_bet = rng.choice([rng.randint(0, MAX_MINIMUM_BET), rng.randint(0, 2**40)])
    names = [rng.choice(["", "p", "p", "é", f"seat {i}"]) for i in range(count)]  # may repeat
    return list(zip(names, balances)), minimum_bet, rng.getrandbits(64)


def _spell(rng: random.Random, text: str) -> str:
    """The same action as the module accepts it written otherwise, now and then."""
    if rng.random() < 0.8:
        return text
    words = text.split()
    words = [w.lower() if rng.random() < 0.5 else w for w in words]
    if len(words) == 2:
        words[1] = rng.choice(["", "+", "00"]) + words[1]
        words.append(rng.choice(["", "10", "FOLD"]))
    return rng.choice(["", " ", "\t"]) + rng.choice([" ", "  ", "\u3000"]).join(words) + " "


def _habits(rng: random.Random) -> tuple[float, float, float]:
    """How often the seats of one hand fold, raise, and raise what the rules refuse."""
    return rng.choice([0.0, 0.0, 0.03, 0.1]), rng.choice([0.05, 0.15, 0.3]), rng.random() / 3


def _action(rng: random.Random, model: ModelGame, habits: tuple) -> str:
    fold, raise_, refused = habits
    roll = rng.random()
    if roll < 0.02:
        return rng.choice(["", "RAISE", "check", "RAISE -1", f"RAISE {MAX_CHIPS + 1}", "CALL 1"])
    if model.is_finished() or not model.queue or roll > fold + raise_:
        return _spell(rng, "CALL")
    if roll < fold:
        return _spell(rng, "FOLD")
    seat, level, minimum = model.queue[0], model.expected_bet, model.minimum_bet
    all_in = seat.remaining + seat.committed - level  # the raise that takes every chip
    if rng.random() < refused:  # below the minimum, or beyond the chips, or past 2**64 - 1
        amount = rng.choice([minimum - 1, all_in + 1, MAX_CHIPS - level + 1, MAX_CHIPS])
    else:  # acceptable when the seat has the chips
        amount = rng.choice([minimum, minimum, 2 * minimum, all_in,
                             rng.randint(minimum, max(minimum, all_in))])
    return _spell(rng, f"RAISE {min(max(amount, 0), MAX_CHIPS)}")


def _play(rng: random.Random, stats: Counter) -> None:
    game, model = _pair(*_table(rng))
    if game is None:
        stats["refused tables"] += 1
        return
    assert snap.observed(game) == model.observed()
    habits = _habits(rng)
    for _ in range(STEP_LIMIT):
        _step(game, model, _action(rng, model, habits))
        stats["steps"] += 1
        if model.is_finished():
            break
    else:
        stats["unfinished hands"] += 1
        return
    _step(game, model, "CALL")  # ignored once finished
    winners, _, paid = model.split
    stats["hands"] += 1
    stats["showdowns" if len(model.history) == 4 and len(model.removed) < len(model.seats) - 1
          else "ended by folds"] += 1
    if winners > 1:
        stats["split pots"] += 1
        stats["chips lost to a remainder"] += model.pot - paid


def test_seeded_hands_match_the_model():
    rng = random.Random(20261212)
    stats = Counter()
    for _ in range(HANDS):
        _play(rng, stats)
    if HANDS > 300:
        print(dict(stats))
    # The sample reaches what makes the payout intricate, or it checks less than it claims.
    assert stats["showdowns"] and stats["split pots"] and stats["chips lost to a remainder"]


SEATS_100 = [(f"seat {i}", 100) for i in range(23)]
MIXED = ["CALL", "RAISE 10", "raise 0", "RAISE", "FOLD"] + ["CALL"] * 90
CALLS = ["CALL"] * 100


@pytest.mark.parametrize(
    "seats, minimum_bet, seed, texts",
    [
        ([], 10, 7, MIXED),  # creation breaks an invariant
        ([("A", 100)], 10, 7, MIXED),  # every step breaks one, and leaves the game as it was
        ([("A", 100)] * 24, 10, 7, MIXED),
        ([("A", 2**63), ("B", 2**63)], 10, 7, MIXED),
        ([("A", 1), ("B", 1)], 2**63, 7, MIXED),
        ([("A", 15), ("B", 0), ("C", 3)], 10, 7, MIXED),  # no forced bet is paid in full
        ([("A", 0), ("B", 0)], 0, 7, MIXED),  # nothing posted: the winners' weights add up to 0
        ([("A", 1000)] * 23, 10, 7, MIXED),
        # Called down to a showdown that an ace-low straight, topped by its Five, decides.
        (SEATS_100[:2], 1, 1264, CALLS),
        (SEATS_100[:9], 1, 88, CALLS),
        (SEATS_100, 1, 32, CALLS),
    ],
)
def test_edge_tables_match_the_model(seats, minimum_bet, seed, texts):
    game, model = _pair(seats, minimum_bet, seed)
    if game is None:
        return
    assert snap.observed(game) == model.observed()
    for text in texts:
        _step(game, model, text)


def test_worked_example_of_the_rules_document():
    game = PyPokerGame([PyPokerPlayerInfo(name, 100) for name in "ABC"], 5, 13)
    for text in ["CALL", "RAISE 7"] + ["CALL"] * 12:
        game.advance(text)
    in_hand, folded = snap.players(game)
    assert in_hand == [("A", 106, 0, ["C5", "DX"]), ("B", 110, 0, ["CX", "CQ"]),
                       ("C", 83, 0, ["D9", "S9"])]
    assert folded == []
