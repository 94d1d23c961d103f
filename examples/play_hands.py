"""Plays many hands of Texas hold'em between random agents.

Each seat's balance carries over from one hand to the next, read from get_players() of the
finished hand. A seat that goes broke buys in again with --buy-in chips (the rebuys are counted
and reported), so the table keeps its seats for all --hands hands. The dealer button moves one
seat per hand: the seat list is rotated, so the first seat (which posts twice the minimum bet)
changes every hand.

    python examples/play_hands.py --hands 1000 --seed 7
    python examples/play_hands.py --hands 3 --seed 7 --verbose
"""

from __future__ import annotations

import argparse
import random
import time

from tablesim import PyPokerEnvironment, PyPokerGame, PyPokerPlayerInfo

ROUND_NAMES = ("preflop", "flop", "turn", "river")


def choose_action(env: PyPokerEnvironment, rng: random.Random) -> str:
    """A random agent: mostly calls, sometimes folds, sometimes raises what it can afford."""
    me = env.current_player
    to_call = env.expected_bet - me.committed_balance
    affordable_raise = me.remaining_balance - to_call
    roll = rng.random()
    if roll < 0.10 and to_call > 0:
        return "FOLD"
    if roll < 0.75 or affordable_raise < max(env.minimum_bet, 1):
        return "CALL"
    if roll < 0.76:
        return f"RAISE {affordable_raise}"  # all in
    smallest = max(env.minimum_bet, 1)
    return f"RAISE {rng.randint(smallest, max(smallest, affordable_raise // 4))}"


def play_hand(
    table: list[PyPokerPlayerInfo], minimum_bet: int, seed: int, rng: random.Random, verbose: bool
) -> tuple[dict[str, int], int]:
    """Plays one hand; returns every seat's balance afterwards and the number of actions."""
    game = PyPokerGame(table, minimum_bet, seed)
    hole_cards: dict[str, list[str]] = {}
    rounds: list[list[str]] = []
    board: list[str] = []
    actions = 0
    while not game.is_finished():
        env = game.get_environment()
        hole_cards.setdefault(env.current_player.player_id, env.current_player.hand)
        board = env.table_cards
        rounds = [[f"{h.player_id} {h.action}" for h in rnd] for rnd in env.game_history]
        text = choose_action(env, rng)
        actor = env.current_player.player_id
        game.advance(text)
        actions += 1
        last_text = (actor, text)
    in_hand, folded = game.get_players()
    balances = {p.player_id: p.remaining_balance for p in in_hand}
    balances.update({p.player_id: p.balance for p in folded})
    if verbose:
        # The last action ended the hand; it is not in any environment read before it.
        actor, text = last_text
        if text.startswith("RAISE") and actor in {p.player_id for p in folded}:
            text = "FOLD (refused raise)"
        rounds[-1].append(f"{actor} {text}")
        for player in in_hand:
            hole_cards[player.player_id] = player.hand
        print_hand(table, hole_cards, board, rounds, balances, in_hand)
    return balances, actions


def print_hand(table, hole_cards, board, rounds, balances, in_hand) -> None:
    for seat in table:
        cards = " ".join(hole_cards.get(seat.player_id, ["??", "??"]))
        print(f"  {seat.player_id:<8} {seat.balance:>6} chips  [{cards}]")
    for name, actions in zip(ROUND_NAMES, rounds):
        shown = {"flop": board[:3], "turn": board[:4], "river": board[:5]}.get(name, [])
        print(f"  {name:<7} {' '.join(shown):<15} {', '.join(actions) or '-'}")
    if len(in_hand) == 1:
        print(f"  {in_hand[0].player_id} wins, every other seat folded")
    else:
        print(f"  showdown between {', '.join(p.player_id for p in in_hand)}")
    for seat in table:
        change = balances[seat.player_id] - seat.balance
        print(f"  {seat.player_id:<8} {change:>+7} -> {balances[seat.player_id]}")


MAX_CHIPS = 2**64 - 1


def integer(low: int, high: int):
    """An argparse type: a decimal integer from `low` to `high`, refused with a clear message."""

    def parse(text: str) -> int:
        try:
            value = int(text, 10)
        except ValueError:
            raise argparse.ArgumentTypeError(f"{text!r} is not a whole number") from None
        if not low <= value <= high:
            raise argparse.ArgumentTypeError(f"{value} is not between {low} and {high}")
        return value

    return parse


def parse_arguments(argv: list[str] | None = None) -> argparse.Namespace:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument(
        "--hands", type=integer(0, 10**12), default=1000, help="hands to play (default 1000)"
    )
    parser.add_argument(
        "--seed", type=integer(0, MAX_CHIPS), default=0,
        help="seed of the deals and the agents, 0 to 2**64 - 1 (default 0)",
    )
    parser.add_argument(
        "--seats", type=integer(2, 23), default=6, help="seats at the table, 2 to 23 (default 6)"
    )
    parser.add_argument(
        "--buy-in", type=integer(1, MAX_CHIPS), default=1000,
        help="chips of a seat that sits down or buys in again (default 1000)",
    )
    parser.add_argument(
        "--minimum-bet", type=integer(0, MAX_CHIPS // 2), default=10,
        help="the minimum bet; the first seat posts twice as much (default 10)",
    )
    parser.add_argument("--verbose", action="store_true", help="print every hand")
    args = parser.parse_args(argv)
    # Chips only move between seats, and each rebuy (at most one per seat and hand) brings a
    # buy-in: the chips on the table must always fit the module's 64-bit amounts.
    if args.seats * (args.hands + 1) * args.buy_in > MAX_CHIPS:
        parser.error(
            f"--buy-in {args.buy_in} is too large for {args.seats} seats and {args.hands} hands: "
            f"with rebuys the table could hold more than 2**64 - 1 chips"
        )
    return args


def main(argv: list[str] | None = None) -> None:
    args = parse_arguments(argv)

    rng = random.Random(args.seed)
    table = [PyPokerPlayerInfo(f"seat-{i}", args.buy_in) for i in range(args.seats)]
    rebuys = {p.player_id: 0 for p in table}
    hands = actions = 0
    started = time.perf_counter()
    while hands < args.hands:
        if args.verbose:
            print(f"hand {hands + 1}")
        deal_seed = (args.seed * 1_000_003 + hands) % 2**64
        balances, hand_actions = play_hand(table, args.minimum_bet, deal_seed, rng, args.verbose)
        hands += 1
        actions += hand_actions
        # Keep the seating order, move the button by one, and buy broke seats in again.
        table = table[1:] + table[:1]
        for i, seat in enumerate(table):
            balance = balances[seat.player_id]
            if balance == 0:
                rebuys[seat.player_id] += 1
                balance = args.buy_in
                if args.verbose:
                    print(f"  {seat.player_id} buys in again")
            table[i] = PyPokerPlayerInfo(seat.player_id, balance)
    elapsed = time.perf_counter() - started

    print(f"{hands} hands, {actions} actions in {elapsed:.2f} s")
    print(f"{'seat':<8} {'chips':>8} {'rebuys':>7} {'net':>9}")
    for seat in sorted(table, key=lambda p: p.player_id):
        net = seat.balance - (1 + rebuys[seat.player_id]) * args.buy_in
        print(f"{seat.player_id:<8} {seat.balance:>8} {rebuys[seat.player_id]:>7} {net:>+9}")
    print("(a split pot rounds each share down; the odd chips leave the game)")


if __name__ == "__main__":
    main()
