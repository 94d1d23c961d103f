"""tablesim_nlhe's Python surface: dealing, errors, refused actions, partial boards, payoffs.

The rules themselves are checked hand by hand against PokerKit in test_nlhe_pokerkit.py."""

from __future__ import annotations

import gc
import os
import pathlib
import random
import shutil
import subprocess
import sys

import pytest

from tablesim_nlhe import Hand, Legal

MAX = 2**64 - 1


def snapshot(hand: Hand) -> tuple:
    return (hand.actor, hand.stacks, hand.bets, hand.pot, hand.board, hand.actions,
            hand.is_finished())


def play_out(hand: Hand) -> None:
    while not hand.is_finished():
        hand.check_or_call()


def test_seeded_deal_is_deterministic_and_replays_from_its_cards():
    a = Hand([100, 200, 300], (1, 2), 7, ante=1)
    b = Hand([100, 200, 300], (1, 2), 7, ante=1)
    assert a.hole_cards == b.hole_cards
    play_out(a)
    cards = {c for pair in a.hole_cards for c in pair} | set(a.board)
    assert len(cards) == 3 * 2 + 5
    replay = Hand.from_cards([100, 200, 300], (1, 2), a.hole_cards, a.board, ante=1)
    play_out(replay)
    assert (replay.actions, replay.stacks, replay.payoffs) == (a.actions, a.stacks, a.payoffs)
    assert Hand([100, 200, 300], (1, 2), 8).hole_cards != a.hole_cards


def test_a_hand_through_its_streets():
    hand = Hand([100, 100, 100], (1, 2), 3)
    assert (hand.actor, hand.bets, hand.pot, hand.board) == (2, [1, 2, 0], 0, ())
    assert hand.legal() == Legal((True, False, 2, 4, 100))
    hand.raise_to(6)
    hand.check_or_call()
    hand.fold()
    assert (hand.actor, hand.bets, hand.pot, len(hand.board)) == (0, [0, 0, 0], 14, 3)
    assert hand.legal() == (False, True, 0, 2, 94)
    play_out(hand)
    assert hand.actions[:3] == [(2, "cbr", 6), (0, "cc", None), (1, "f", None)]
    assert hand.actor is None and hand.pot == 0 and len(hand.board) == 5
    assert sum(hand.payoffs) == 0 and hand.payoffs[1] == -2
    assert [s - p for s, p in zip(hand.stacks, hand.payoffs)] == [100, 100, 100]
    assert hand.folded == [False, True, False]


def test_heads_up_button_posts_small_blind_and_acts_first_preflop_only():
    hand = Hand([50, 50], (1, 2), 1)
    assert (hand.bets, hand.actor) == ([2, 1], 1)
    hand.check_or_call()
    assert hand.actor == 0  # the big blind's option
    hand.check_or_call()
    assert (len(hand.board), hand.actor) == (3, 0)


def test_incomplete_all_in_raise_does_not_reopen_the_betting():
    # Seat 2 raises to 10, seat 3 goes all-in to 15 (5 more, short of the raise of 8).
    hand = Hand([1000, 1000, 1000, 15], (1, 2), 1)
    hand.raise_to(10)
    hand.raise_to(15)
    assert hand.legal().min_raise_to == 23  # the raise size stays 8 for seats that had not acted
    hand.check_or_call()
    hand.check_or_call()
    legal = hand.legal()
    assert (hand.actor, legal.call_amount, legal.min_raise_to, legal.max_raise_to) == (2, 5, None, None)


def test_side_pots_kickers_and_odd_chips():
    # Seat 0 is all-in for 5 with the best hand; seats 1 and 2 tie on the board and share the
    # side pot; a kicker would have decided if the board did not play.
    hand = Hand.from_cards(
        [5, 100, 100], (1, 2),
        [("SA", "HA"), ("C2", "D3"), ("H2", "S3")],
        ["CK", "DQ", "HJ", "SX", "C9"],
    )
    hand.check_or_call()      # seat 2 calls 2
    hand.raise_to(5)          # seat 0 all-in
    hand.raise_to(12)         # seat 1
    hand.check_or_call()      # seat 2
    play_out(hand)
    assert hand.stacks == [15, 95, 95]  # main pot 15 to the ace-high straight; side pot 14 split
    odd = Hand.from_cards([10, 10, 10], (1, 2), [("C2", "D3"), ("SA", "SK"), ("HA", "HK")],
                          ["DQ", "CJ", "S7", "H4", "D4"])
    odd.check_or_call()
    odd.fold()
    play_out(odd)
    assert odd.stacks == [9, 11, 10]  # the pot of 5 splits 3/2: the odd chip to the lower seat


def test_kicker_decides():
    hand = Hand.from_cards([10, 10], (1, 2), [("SA", "HK"), ("DA", "HQ")],
                           ["CA", "D9", "H7", "S4", "C2"])
    play_out(hand)
    assert hand.payoffs == [2, -2]


@pytest.mark.parametrize(
    ("act", "message"),
    [
        (lambda h: h.fold(), "fold(): not legal for seat 0; it may check, or raise to 4..100"),
        (lambda h: h.raise_to(3), "raise_to(3): not legal for seat 0; it may check, or raise to 4..100"),
        (lambda h: h.raise_to(101), "raise_to(101): not legal"),
    ],
)
def test_refused_action_names_the_legal_range_and_changes_nothing(act, message):
    hand = Hand([100, 100], (1, 2), 1)
    hand.check_or_call()
    before = snapshot(hand)
    with pytest.raises(ValueError, match=message.replace("(", r"\(").replace(")", r"\)")):
        act(hand)
    assert snapshot(hand) == before


def test_no_raise_when_nobody_can_answer_and_no_action_once_finished():
    hand = Hand([100, 10], (1, 2), 1)
    hand.raise_to(10)  # seat 1 all-in
    assert hand.legal() == (True, False, 8, None, None)
    with pytest.raises(ValueError, match=r"fold, call 8 \(no raise possible\)"):
        hand.raise_to(20)
    hand.fold()
    assert hand.is_finished() and hand.payoffs == [-2, 2]
    for act in (Hand.fold, Hand.check_or_call, Hand.legal, lambda h: h.raise_to(5)):
        with pytest.raises(ValueError, match="the hand is finished"):
            act(hand)


def test_partial_board_refuses_the_action_that_needs_a_missing_card():
    hand = Hand.from_cards([100, 100], (1, 2), [("SA", "SK"), ("HA", "HK")], ["C2", "C3", "C4"])
    hand.check_or_call()
    hand.check_or_call()
    assert hand.board == ("C2", "C3", "C4")
    hand.check_or_call()
    before = snapshot(hand)
    with pytest.raises(ValueError, match=r"needs board cards that were not given \(3 given\)"):
        hand.check_or_call()
    assert snapshot(hand) == before
    hand.raise_to(10)
    hand.fold()  # a hand that ends before the missing card needs nothing more
    assert hand.payoffs == [-2, 2]
    allin = Hand.from_cards([100, 100], (1, 2), [("SA", "SK"), ("HA", "HK")], [])
    allin.raise_to(100)
    with pytest.raises(ValueError, match="0 given"):
        allin.check_or_call()  # the run-out needs all five
    assert allin.actor == 0
    # Every seat all-in from the blinds: the run-out needs the whole board at once.
    with pytest.raises(ValueError, match="needs board cards that were not given .2 given."):
        Hand.from_cards([1, 2], (1, 2), [("SA", "SK"), ("HA", "HK")], ["C2", "C3"])


def test_chips_at_the_top_of_the_range_are_exact():
    hand = Hand([2**63, 2**63 - 1], (2**62, 2**63 - 1), 5)
    hand.check_or_call()
    play_out(hand)
    assert sum(hand.stacks) == MAX
    assert sorted(hand.payoffs) in ([-(2**63 - 1), 2**63 - 1], [0, 0])


@pytest.mark.parametrize(
    ("args", "error", "message"),
    [
        (([100], (1, 2), 1), ValueError, "2 to 23 seats, got 1"),
        (([100] * 24, (1, 2), 1), ValueError, "2 to 23 seats, got 24"),
        (([100, 0], (1, 2), 1), ValueError, "stack of seat 1 is 0"),
        (([100, -1], (1, 2), 1), ValueError, r"stacks\[1\] must be in 0..18446744073709551615"),
        (([MAX, 1], (1, 2), 1), ValueError, "more than 18446744073709551615 chips"),
        (([100, 100], (1, 0), 1), ValueError, "big blind is 0"),
        (([100, 100], (3, 2), 1), ValueError, "small blind 3 is above big blind 2"),
        (([100, 100], (1, 2, 3), 1), ValueError, r"blinds must be a pair \(small, big\)"),
        (([100, 100], 2, 1), TypeError, "blinds must be a sequence"),
        (([100, 1.5], (1, 2), 1), TypeError, r"stacks\[1\] must be an int"),
        (([100, 100], (1, 2), 2**64), ValueError, "seed must be in"),
        (([100, 100], (1, 2), 1, -1), ValueError, "ante must be in"),
    ],
)
def test_bad_setups_are_refused_with_the_bad_value(args, error, message):
    with pytest.raises(error, match=message):
        Hand(*args)


@pytest.mark.parametrize(
    ("holes", "board", "message"),
    [
        ([("SA", "SK")], [], "hole_cards has 1 pairs for 2 seats"),
        ([("SA", "SK"), ("SA", "HK")], [], "card SA is given twice"),
        ([("SA", "SK"), ("HA", "HK")], ["HK"], "card HK is given twice"),
        ([("SA", "SK"), ("HA", "H1")], [], r"hole_cards\[1\]: 'H1' is not a card"),
        ([("SA", "SK"), ("HA", "HK", "H2")], [], r"hole_cards\[1\] must hold 2 cards, got 3"),
        ([("SA", "SK"), ("HA", "HK")], ["C2", "C3", "C4", "C5", "C6", "C7"], "at most 5 cards, got 6"),
        ([("SA", "SK"), ("HA", "As")], [], "'As' is not a card"),
    ],
)
def test_bad_cards_are_refused(holes, board, message):
    with pytest.raises(ValueError, match=message):
        Hand.from_cards([100, 100], (1, 2), holes, board)


def test_stubs_match_the_module(tmp_path):
    """The type stubs describe the module as it is at run time."""
    pytest.importorskip("mypy")
    stub = pathlib.Path(__file__).resolve().parents[2] / "stubs/tablesim_nlhe-stubs/__init__.pyi"
    package = tmp_path / "stubs" / "tablesim_nlhe"
    package.mkdir(parents=True)
    shutil.copy(stub, package / "__init__.pyi")
    env = dict(os.environ, MYPYPATH=str(tmp_path / "stubs"))
    result = subprocess.run(
        [sys.executable, "-m", "mypy.stubtest", "tablesim_nlhe"],
        capture_output=True, text=True, env=env, cwd=tmp_path, timeout=300, check=False,
    )
    assert result.returncode == 0, result.stdout + result.stderr


@pytest.mark.skipif(
    not os.path.exists("/proc/self/statm") or bool(os.environ.get("TABLESIM_SANITIZED")),
    reason="needs /proc; under a sanitizer, its allocator decides resident memory",
)
def test_many_hands_do_not_leak():
    """Resident memory stays flat over many hands that read everything and hit every error,
    and no object keeps a reference to a class."""

    def resident() -> int:
        with open("/proc/self/statm") as statm:
            return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")

    def play(rng: random.Random) -> None:
        seats = rng.randint(2, 9)
        hand = Hand([rng.randint(1, 400) for _ in range(seats)], (1, 2), rng.getrandbits(64),
                    ante=rng.choice([0, 1]))
        while not hand.is_finished():
            hand.stacks, hand.bets, hand.folded, hand.pot, hand.board, hand.hole_cards
            hand.actions, hand.payoffs, hand.starting_stacks
            legal = hand.legal()
            for bad in (lambda: hand.raise_to(2**64), lambda: hand.raise_to(-1)):
                with pytest.raises(ValueError):
                    bad()
            if legal.can_check:
                with pytest.raises(ValueError):
                    hand.fold()
            roll = rng.random()
            if roll < 0.2 and legal.can_fold:
                hand.fold()
            elif roll < 0.5 and legal.min_raise_to is not None:
                hand.raise_to(rng.randint(legal.min_raise_to, legal.max_raise_to))
            else:
                hand.check_or_call()
        hand.actions, hand.payoffs, hand.board
        for bad in ([[1, 2], (1, 2, 3), 1], [[0, 5], (1, 2), 1], [[5, 5], "ab", 1]):
            with pytest.raises((TypeError, ValueError)):
                Hand(*bad)
        with pytest.raises(ValueError):
            Hand.from_cards([5, 5], (1, 2), [("SA", "SA"), ("HA", "HK")], [])

    rng = random.Random(3)
    classes = [Hand, Legal]
    gc.collect()
    references = [sys.getrefcount(cls) for cls in classes]
    for _ in range(500):
        play(rng)
    gc.collect()
    warm = resident()
    for _ in range(4_000):
        play(rng)
    gc.collect()
    assert resident() - warm < 4 * 1024 * 1024
    assert [sys.getrefcount(cls) for cls in classes] == references
