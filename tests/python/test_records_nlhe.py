"""Records of standard no-limit hold'em hands: replayed exactly, written as PHH that PokerKit's
own reader replays to the same finishing stacks, and PHH files written by PokerKit read back and
replayed in tablesim_nlhe.

Set TABLESIM_PHH_HANDS (for example 10000) for a long run; it prints its figures.
"""

import dataclasses
import os
import random
import time
import warnings

import pytest

tablesim_nlhe = pytest.importorskip("tablesim_nlhe")
pokerkit = pytest.importorskip("pokerkit")
pytest.importorskip("tomli_w")

from nlhe_hands import random_hand  # noqa: E402
from tablesim_rl.records import ReplayError, from_phh, replay, to_phh  # noqa: E402

# One operation per PHH line: PokerKit's reader repairs a file it cannot apply by inserting
# checks, folds, unknown cards or face-down showdowns, which shows as extra operations.
LINE_OPERATIONS = (
    pokerkit.HoleDealing, pokerkit.BoardDealing, pokerkit.Folding, pokerkit.CheckingOrCalling,
    pokerkit.CompletionBettingOrRaisingTo, pokerkit.HoleCardsShowingOrMucking,
)


def pokerkit_finishing_stacks(text: str) -> list[int]:
    """Replays a PHH text with PokerKit's own reader; refuses any repaired line."""
    history = pokerkit.HandHistory.loads(text)
    state = None
    for state in history:
        pass
    lines = [op for op in state.operations if isinstance(op, LINE_OPERATIONS)]
    assert len(lines) == len(history.actions), "PokerKit had to repair the file"
    assert not state.status, "PokerKit did not finish the hand"
    return list(state.stacks)


def check_hands(count: int, seed: int) -> int:
    rng = random.Random(seed)
    side_pots = 0
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # PokerKit warns when its burn card is a dealt card
        for _ in range(count):
            record = random_hand(rng)
            replay(record)
            text = to_phh(record)
            assert pokerkit_finishing_stacks(text) == list(record.finishing_stacks), text
            assert from_phh(text) == record
            all_in = [s for s, end in enumerate(record.finishing_stacks) if end == 0]
            side_pots += len(set(record.starting_stacks[s] for s in all_in)) > 1
    return side_pots


def test_written_hands_replay_in_pokerkit_and_read_back():
    assert check_hands(300, 1) > 10


@pytest.mark.skipif(not os.environ.get("TABLESIM_PHH_HANDS"),
                    reason="long run: set TABLESIM_PHH_HANDS")
def test_many_written_hands_replay_in_pokerkit():
    hands = int(os.environ["TABLESIM_PHH_HANDS"])
    start = time.perf_counter()
    side_pots = check_hands(hands, 2)
    print(f"\n{hands} hands written, replayed in PokerKit and read back: 0 mismatches,"
          f" {side_pots} with all-in seats of different stacks, {time.perf_counter() - start:.1f} s")


def pokerkit_written_phh(rng: random.Random) -> tuple[str, list[int]]:
    """A hand played in PokerKit with PokerKit's own dealing, and the PHH text PokerKit writes
    for it, with the finishing stacks PokerKit got."""
    seats = rng.randint(2, 6)
    big = rng.choice([2, 10])
    ante = rng.choice([0, 1])
    stacks = tuple(rng.choice([big // 2, 5 * big, 40 * big, 300 * big]) for _ in range(seats))
    automations = (
        pokerkit.Automation.ANTE_POSTING, pokerkit.Automation.BET_COLLECTION,
        pokerkit.Automation.BLIND_OR_STRADDLE_POSTING, pokerkit.Automation.CARD_BURNING,
        pokerkit.Automation.HOLE_DEALING, pokerkit.Automation.BOARD_DEALING,
        pokerkit.Automation.HOLE_CARDS_SHOWING_OR_MUCKING, pokerkit.Automation.HAND_KILLING,
        pokerkit.Automation.CHIPS_PUSHING, pokerkit.Automation.CHIPS_PULLING,
    )
    game = pokerkit.NoLimitTexasHoldem(automations, True, ante, (big // 2, big), big)
    state = game(stacks, seats)
    while state.status:
        roll = rng.random()
        if state.can_complete_bet_or_raise_to() and roll < 0.4:
            low = state.min_completion_betting_or_raising_to_amount
            high = state.max_completion_betting_or_raising_to_amount
            state.complete_bet_or_raise_to(rng.choice([low, high]))
        elif state.checking_or_calling_amount and roll < 0.55:
            state.fold()
        else:
            state.check_or_call()
    # PokerKit leaves the trimming status out of the file unless told (PHH's default is off).
    text = pokerkit.HandHistory.from_game_state(game, state, ante_trimming_status=True).dumps()
    return text, list(state.stacks)


def test_pokerkit_written_files_replay_in_tablesim_nlhe():
    rng = random.Random(5)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        for _ in range(100):
            text, finishing = pokerkit_written_phh(rng)
            record = from_phh(text)
            assert list(record.finishing_stacks) == finishing, text
            assert record.seed is None
            replay(record)


@pytest.mark.parametrize("change, message", [
    (lambda r: dict(actions=r.actions[:-1]), "not finished"),
    (lambda r: dict(actions=r.actions + ((0, "cc", None),)), "ended before"),
    (lambda r: dict(finishing_stacks=(r.finishing_stacks[0] + 1,) + r.finishing_stacks[1:]),
     "finished with"),
    (lambda r: dict(seed=r.seed + 1), "came out|the record has|refused|ended|not finished"),
])
def test_replay_of_a_changed_standard_record_fails(change, message):
    record = random_hand(random.Random(3))
    with pytest.raises(ReplayError, match=message):
        replay(dataclasses.replace(record, **change(record)))
