"""Random standard no-limit hold'em hands, shared by the record tests and the PHH benchmark."""

import random

import tablesim_nlhe

from tablesim_rl.records import HandRecord


def random_hand(rng: random.Random) -> HandRecord:
    """A random hand played to the end: 2 to 9 seats, stacks over four orders of magnitude (so
    all-ins and side pots are common), varied blinds and antes, random decisions."""
    seats = rng.randint(2, 9)
    big = rng.choice([1, 2, 10, 100])
    blinds = (rng.choice([0, big // 2, big]), big)
    ante = rng.choice([0, 0, 1, big])
    stacks = [max(1, int(big * 10 ** rng.uniform(-0.5, 3.0))) for _ in range(seats)]
    seed = rng.getrandbits(64)
    hand = tablesim_nlhe.Hand(stacks, blinds, seed, ante=ante)
    while not hand.is_finished():
        legal = hand.legal()
        roll = rng.random()
        if legal.can_fold and roll < 0.15:
            hand.fold()
        elif legal.min_raise_to is not None and roll < 0.5:
            low, high = legal.min_raise_to, legal.max_raise_to
            hand.raise_to(rng.choice([low, high, rng.randint(low, high)]))
        else:
            hand.check_or_call()
    return HandRecord.from_nlhe(hand, blinds, seed=seed, ante=ante)
