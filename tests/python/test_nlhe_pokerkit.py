"""tablesim_nlhe against PokerKit, hand by hand.

Random hands of 2 to 9 seats, stacks spread over four orders of magnitude (all-ins and side pots
are common), blinds and antes varied, and random decisions. At every decision the seat to act,
the legal options, the stacks and the bets must agree; after every hand the final stacks must
agree. Set TABLESIM_NLHE_DIFF_HANDS (for example 100000) for a long run; it prints its figures
(TABLESIM_NLHE_DIFF_SEED picks the run's seed, so that a long run can be split into shards).
"""

from __future__ import annotations

import os
import random
import time
import warnings

import pytest

pokerkit = pytest.importorskip("pokerkit")
tablesim_nlhe = pytest.importorskip("tablesim_nlhe")

AUTOMATIONS = (
    pokerkit.Automation.ANTE_POSTING,
    pokerkit.Automation.BET_COLLECTION,
    pokerkit.Automation.BLIND_OR_STRADDLE_POSTING,
    pokerkit.Automation.CARD_BURNING,
    pokerkit.Automation.HOLE_CARDS_SHOWING_OR_MUCKING,
    pokerkit.Automation.HAND_KILLING,
    pokerkit.Automation.CHIPS_PUSHING,
    pokerkit.Automation.CHIPS_PULLING,
)


def pk_card(text: str) -> str:
    """tablesim's "SA" / "DX" as PokerKit's "As" / "Td"."""
    return text[1].replace("X", "T") + text[0].lower()


def random_setup(rng: random.Random) -> tuple[list[int], tuple[int, int], int]:
    seats = rng.randint(2, 9)
    big = rng.choice([1, 2, 2, 10, 25, 100])
    small = rng.choice([0, big // 2, big // 2, big])
    ante = rng.choice([0, 0, 0, 1, big // 4, big])
    stacks = [max(1, int(big * 10 ** rng.uniform(-0.5, 3.0))) for _ in range(seats)]
    return stacks, (small, big), ante


def legal_of(state) -> tuple:
    can_check = state.can_check_or_call() and state.checking_or_calling_amount == 0
    raising = state.can_complete_bet_or_raise_to()
    return (
        state.can_fold(),
        can_check,
        state.checking_or_calling_amount if state.can_check_or_call() else None,
        state.min_completion_betting_or_raising_to_amount if raising else None,
        state.max_completion_betting_or_raising_to_amount if raising else None,
    )


def deal_pending_board(state, board: tuple, dealt: list) -> None:
    """Deals PokerKit the board cards it asks for, from our board."""
    while state.status and state.actor_index is None and state.can_deal_board():
        count = 3 if dealt[0] == 0 else 1
        state.deal_board("".join(pk_card(c) for c in board[dealt[0] : dealt[0] + count]))
        dealt[0] += count


def play_one(rng: random.Random, seed: int) -> int:
    """Plays one random hand in both engines; returns the number of decisions compared."""
    stacks, blinds, ante = random_setup(rng)
    hand = tablesim_nlhe.Hand(stacks, blinds, seed, ante=ante)
    state = pokerkit.NoLimitTexasHoldem.create_state(
        AUTOMATIONS, True, ante, blinds, blinds[1], tuple(stacks), len(stacks)
    )
    for pair in hand.hole_cards:
        state.deal_hole(pk_card(pair[0]) + pk_card(pair[1]))
    # Our board is known from the seed in full; reveal it to PokerKit street by street.
    board = seeded_board(stacks, blinds, seed, ante)
    dealt = [0]
    decisions = 0
    context = lambda: f"seed {seed}, stacks {stacks}, blinds {blinds}, ante {ante}, {hand.actions}"
    while True:
        deal_pending_board(state, board, dealt)
        assert hand.actor == state.actor_index, context()
        if hand.actor is None:
            break
        legal = hand.legal()
        assert tuple(legal) == legal_of(state), context()
        assert hand.stacks == list(state.stacks), context()
        assert hand.bets == list(state.bets), context()
        decisions += 1
        roll = rng.random()
        if legal.can_fold and roll < 0.15:
            hand.fold()
            state.fold()
        elif legal.min_raise_to is not None and roll < 0.5:
            low, high = legal.min_raise_to, legal.max_raise_to
            amount = rng.choice([low, high, rng.randint(low, high)])
            hand.raise_to(amount)
            state.complete_bet_or_raise_to(amount)
        else:
            hand.check_or_call()
            state.check_or_call()
    assert hand.is_finished() and not state.status, context()
    assert hand.stacks == list(state.stacks), context()
    assert sum(hand.stacks) == sum(stacks), context()
    return decisions


def seeded_board(stacks, blinds, seed, ante) -> tuple:
    """The five board cards of the seed: played to the river by checking and calling."""
    probe = tablesim_nlhe.Hand([10**6] * len(stacks), (0, 1), seed)
    while not probe.is_finished():
        probe.check_or_call()
    return probe.board


def run(hands: int, seed: int, progress: int = 0) -> tuple[int, float]:
    """Plays `hands` hands; with `progress`, prints the running figures every so many hands."""
    rng = random.Random(seed)
    decisions = 0
    start = time.perf_counter()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # PokerKit warns when its burn card is one of ours
        for i in range(hands):
            decisions += play_one(rng, seed * 1_000_003 + i)
            if progress and (i + 1) % progress == 0:
                print(f"seed {seed}: {i + 1} hands, {decisions} decisions, 0 mismatches, "
                      f"{time.perf_counter() - start:.0f} s", flush=True)
    return decisions, time.perf_counter() - start


def test_random_hands_match_pokerkit():
    decisions, _ = run(300, 1)
    assert decisions > 1000


@pytest.mark.skipif(
    not os.environ.get("TABLESIM_NLHE_DIFF_HANDS"), reason="long run: set TABLESIM_NLHE_DIFF_HANDS"
)
def test_many_random_hands_match_pokerkit():
    hands = int(os.environ["TABLESIM_NLHE_DIFF_HANDS"])
    seed = int(os.environ.get("TABLESIM_NLHE_DIFF_SEED", "2"))  # shards of a long run differ
    decisions, seconds = run(hands, seed, progress=500)
    print(f"\nseed {seed}: {hands} hands, {decisions} decisions compared, 0 mismatches, "
          f"{seconds:.1f} s")


@pytest.mark.parametrize("stacks", [[1000, 1000, 1000, 14, 1000, 19, 23],
                                    [1000, 1000, 1000, 14, 1000, 19, 27],
                                    [1000, 1000, 1000, 14, 1000, 18, 19]])
def test_several_all_ins_for_less_after_a_full_raise(stacks):
    # Seat 2 raises to 10 (a full raise of 8); seats 3, 5 and 6 go all-in for less, seat 4 calls
    # the first, the blinds fold: may seat 2 raise again? (Found by the long run: the all-ins to
    # 14 and 19 together complete a full raise and reopen the betting, the one to 23 closes it.)
    hand = tablesim_nlhe.Hand(stacks, (1, 2), 1)
    state = pokerkit.NoLimitTexasHoldem.create_state(
        AUTOMATIONS, True, 0, (1, 2), 2, tuple(stacks), len(stacks)
    )
    for pair in hand.hole_cards:
        state.deal_hole(pk_card(pair[0]) + pk_card(pair[1]))
    for amount in (10, 14, None, stacks[5], stacks[6], "f", "f"):
        if amount is None:
            hand.check_or_call()
            state.check_or_call()
        elif amount == "f":
            hand.fold()
            state.fold()
        else:
            hand.raise_to(amount)
            state.complete_bet_or_raise_to(amount)
    assert hand.actor == state.actor_index == 2
    assert tuple(hand.legal()) == legal_of(state)
