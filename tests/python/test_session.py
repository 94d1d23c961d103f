"""tablesim_rl.Session: hands with carried stacks, checked hand by hand against the engine."""

import os

import pytest

np = pytest.importorskip("numpy")

from tablesim import PyPokerGame, PyPokerPlayerInfo  # noqa: E402

from tablesim_rl import Session  # noqa: E402
from tablesim_rl import hand_seed  # noqa: E402


def play_and_record(session, rng, calls=0.0):
    """Random legal actions (a "CALL" with probability `calls`) until the session ends; returns
    [(result, action texts)]."""
    played, texts = [], []
    while not session.finished:
        mask = session.action_mask
        action = 1 if rng.random() < calls else int(rng.choice(np.flatnonzero(mask)))
        texts.append(session.action_text(action))
        result = session.step(action)
        if result is not None:
            played.append((result, texts))
            texts = []
    return played


def engine_changes(result, texts, minimum_bet):
    players = [PyPokerPlayerInfo(str(i), result.starting_stacks[seat])
               for i, seat in enumerate(result.seats)]
    game = PyPokerGame(players, minimum_bet, result.seed)
    for text in texts:
        assert not game.is_finished()
        game.advance(text)
    assert game.is_finished()
    shown, folded = game.get_players()
    final = {p.player_id: p.remaining_balance for p in shown}
    final.update({p.player_id: p.balance for p in folded})
    changes = [0] * len(result.starting_stacks)
    for i, seat in enumerate(result.seats):
        changes[seat] = final[str(i)] - result.starting_stacks[seat]
    return changes


@pytest.mark.parametrize("stacks, minimum_bet, seed", [
    ([40, 40, 40, 40, 40, 40], 1, 1),
    ([30, 0, 25, 60], 2, 2),  # seat 1 never plays
    ([7, 200], 3, 3),  # a seat short of its forced bet
])
def test_session_plays_to_one_seat_exactly_as_the_engine_would(stacks, minimum_bet, seed):
    players = [("same", chips) for chips in stacks]  # identifiers repeat: seats are by index
    session = Session(players, minimum_bet, seed)
    total = sum(stacks)
    carried = list(stacks)
    played = play_and_record(session, np.random.default_rng(seed))
    assert session.finished and len(session.seats_left) == 1
    assert session.hands_played == len(played)
    n, previous_first = len(stacks), None
    for hand, (result, texts) in enumerate(played):
        assert result.hand == hand and result.seed == hand_seed(seed, 0, hand)
        assert list(result.starting_stacks) == carried
        # Dealt: the seats with chips, in table order from the first seat, which moves one
        # place round the table every hand, skipping seats that have left.
        first = result.seats[0]
        assert result.seats == tuple(sorted((s for s in range(n) if carried[s] > 0),
                                            key=lambda s: (s - first) % n))
        if previous_first is not None:
            assert first == next(s % n for s in range(previous_first + 1, previous_first + n + 1)
                                 if carried[s % n] > 0)
        previous_first = first
        changes = engine_changes(result, texts, minimum_bet)
        assert list(result.chip_changes) == changes
        assert result.lost_to_remainder == -sum(changes)
        carried = [c + d for c, d in zip(carried, changes)]
        assert set(result.left) == {s for s in result.seats if carried[s] == 0}
    assert session.stacks == carried
    assert sum(session.stacks) + session.chips_lost == total
    assert session.chip_changes == [c - s for c, s in zip(carried, stacks)]


def test_chips_lost_to_split_remainders_are_reported():
    lost_hands = 0
    for seed in range(20):
        session = Session([("p", 100)] * 6, 1, seed, max_hands=40)
        # Mostly calls: many showdowns, so many tied pots.
        played = play_and_record(session, np.random.default_rng(seed), calls=0.9)
        lost_hands += sum(result.lost_to_remainder > 0 for result, _ in played)
        assert sum(session.stacks) + session.chips_lost == 600
        assert session.chips_lost == sum(result.lost_to_remainder for result, _ in played)
    assert lost_hands > 0


def test_session_limits_and_errors():
    session = Session([("a", 10), ("b", 10)], 1, 0, max_hands=3)
    played = play_and_record(session, np.random.default_rng(0))
    assert len(played) <= 3 and session.finished
    with pytest.raises(RuntimeError, match="session is finished"):
        session.step(1)
    assert Session([("a", 10), ("b", 0)]).finished  # fewer than two seats with chips

    running = Session([("a", 10), ("b", 10), ("c", 10)], 1, 0)
    masked = int(np.flatnonzero(~running.action_mask)[0]) if not running.action_mask.all() else 99
    with pytest.raises(ValueError, match="not legal for seat"):
        running.step(masked)
    for players, error, message in [
        ([("a", 10)], ValueError, "2 to 23 players"),
        ([("a", 10), "b"], TypeError, r"players\[1\]"),
        ([("a", 10), ("b", -1)], ValueError, r"players\[1\]: the balance"),
        ([("a", 10), (2, 10)], TypeError, "identifier must be a str"),
    ]:
        with pytest.raises(error, match=message):
            Session(players)
    info = Session([PyPokerPlayerInfo("x", 5), PyPokerPlayerInfo("x", 5)])
    assert info.identifiers == ["x", "x"] and info.stacks == [5, 5]


@pytest.mark.skipif(not os.environ.get("TABLESIM_RL_LONG_HANDS"),
                    reason="long run: set TABLESIM_RL_LONG_HANDS (for example 100000)")
def test_long_run_of_sessions_replays_hand_by_hand():
    hands = int(os.environ["TABLESIM_RL_LONG_HANDS"])
    played, lost, seed = 0, 0, 0
    while played < hands:
        seats = 2 + seed % 8
        stacks = [20 + 13 * ((seed + i) % 7) for i in range(seats)]
        session = Session([("same", chips) for chips in stacks], 1 + seed % 3, seed)
        for result, texts in play_and_record(session, np.random.default_rng(seed), calls=0.9):
            assert list(result.chip_changes) == engine_changes(result, texts, 1 + seed % 3)
            lost += result.lost_to_remainder
            played += 1
        assert sum(session.stacks) + session.chips_lost == sum(stacks)
        seed += 1
    print(f"{played} hands in {seed} sessions replayed; {lost} chips lost to remainders")
