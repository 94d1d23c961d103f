"""One agent loop per engine, all playing the same workload.

Every loop plays `hands` fresh hands (each seat starts every hand with STACK chips, blinds 1 and
2) and returns the number of decisions the agent made. At every decision the agent reads what it
needs to decide (its hole cards, the table cards, the pot and the amount to call), rolls the
seeded policy and acts:

    roll < FOLD_P           fold when facing a bet, else check
    roll < RAISE_P          the engine's smallest legal raise, else call/check when none is legal
    otherwise               call or check

Dealing, blinds and showdown are automatic in every engine except OpenSpiel, whose chance nodes
(one per dealt card) the loop resolves itself with a seeded uniform pick; those are not counted
as actions.

With `audit` set to a list, every loop also appends one record per hand: the number of decisions
it counted, the number the engine itself recorded (None where the engine keeps no record), and
whether the chips add up after the hand. The audit is not part of the timed runs.

Each `load_*` function imports its engine and returns the loop; an import that fails raises, and
the runner reports the error.
"""

from __future__ import annotations

import random
import sys
import types
from typing import Callable

STACK = 200
SMALL_BLIND = 1
BIG_BLIND = 2
FOLD_P = 0.15
RAISE_P = 0.30

Loop = Callable[[int, int, int, "list | None"], int]


def audit_record(actions: int, recorded: int | None, chips_ok: bool | None) -> dict:
    """chips_ok None: the loop cannot see every seat's chips, so nothing is checked."""
    return {"actions": actions, "recorded": recorded, "chips_ok": chips_ok}


# --- tablesim -----------------------------------------------------------------------------------


def tablesim_api_loop(new_player, new_game, audit_hand) -> Loop:
    """The agent loop over tablesim's API. The floor runs this very code against its stand-in,
    so the two differ only in what stands behind the calls.

    new_player(player_id, balance) -> a seat description; new_game(players, minimum_bet, seed,
    hand) -> a game; audit_hand(game, last_environment, actions, seats) -> an audit record."""
    minimum_bet = SMALL_BLIND  # the first seat posts 2 x minimum_bet, the last seat minimum_bet
    raise_text = f"RAISE {minimum_bet}"  # a raise must lift the bet level by >= minimum_bet

    def play(seats: int, hands: int, seed: int, audit: list | None = None) -> int:
        roll = random.Random(seed).random
        players = [new_player(f"seat-{i}", STACK) for i in range(seats)]
        actions = 0
        for hand in range(hands):
            game = new_game(players, minimum_bet, seed * 1_000_003 + hand, hand)
            get_environment = game.get_environment
            advance = game.advance
            is_finished = game.is_finished
            start = actions
            env = None
            while not is_finished():
                env = get_environment()
                me = env.current_player
                me.hand
                env.table_cards
                env.pot
                expected_bet = env.expected_bet
                committed = me.committed_balance
                remaining = me.remaining_balance
                r = roll()
                if r < FOLD_P:
                    advance("FOLD" if expected_bet > committed else "CALL")
                elif r < RAISE_P and expected_bet + minimum_bet - committed <= remaining:
                    advance(raise_text)
                else:
                    advance("CALL")
                actions += 1
            if audit is not None:
                audit.append(audit_hand(game, env, actions - start, seats))
        return actions

    return play


def load_tablesim() -> Loop:
    from tablesim import PyPokerGame, PyPokerPlayerInfo

    def new_game(players, minimum_bet, seed, hand):
        return PyPokerGame(players, minimum_bet, seed)

    def audit_hand(game, env, actions, seats):
        recorded = sum(len(rnd) for rnd in env.game_history) + 1 if env else 0
        dealt, folded = game.get_players()
        chips = sum(p.remaining_balance for p in dealt) + sum(p.balance for p in folded)
        return audit_record(actions, recorded, chips == seats * STACK)

    return tablesim_api_loop(PyPokerPlayerInfo, new_game, audit_hand)


# --- the floor: a pure-Python stand-in with no game logic ---------------------------------------


class _FloorPlayer:
    __slots__ = ("player_id", "remaining_balance", "committed_balance", "hand")

    def __init__(self) -> None:
        self.player_id = "seat-0"
        self.remaining_balance = 198
        self.committed_balance = 0
        self.hand = ["AS", "KD"]


class _FloorEnvironment:
    __slots__ = ("current_player", "table_cards", "pot", "expected_bet", "minimum_bet")

    def __init__(self) -> None:
        self.current_player = _FloorPlayer()
        self.table_cards = ["2C", "7H", "TD"]
        self.pot = 3
        self.expected_bet = 2
        self.minimum_bet = 1


class _FloorPlayerInfo:
    __slots__ = ("player_id", "balance")

    def __init__(self, player_id: str, balance: int) -> None:
        self.player_id = player_id
        self.balance = balance


def make_floor(hand_lengths: dict[int, list[int]]) -> Loop:
    """The tablesim loop against methods that return prebuilt objects. Each hand lasts as many
    decisions as a hand tablesim played in the audit (cycled), so both loops make the same calls."""
    environment = _FloorEnvironment()

    class FloorGame:
        __slots__ = ("_steps", "_length")

        def __init__(self, players, minimum_bet, seed, _length=1) -> None:
            self._steps = 0
            self._length = _length

        def get_environment(self):
            return environment

        def advance(self, action):
            self._steps += 1

        def is_finished(self):
            return self._steps >= self._length

    def new_game(players, minimum_bet, seed, hand):
        lengths = hand_lengths[len(players)]
        return FloorGame(players, minimum_bet, seed, lengths[hand % len(lengths)])

    def audit_hand(game, env, actions, seats):
        return audit_record(actions, game._length, True)

    return tablesim_api_loop(_FloorPlayerInfo, new_game, audit_hand)


# --- PokerKit -----------------------------------------------------------------------------------


def load_pokerkit() -> Loop:
    from pokerkit import (
        Automation,
        CheckingOrCalling,
        CompletionBettingOrRaisingTo,
        Folding,
        NoLimitTexasHoldem,
    )

    # Everything but the players' decisions is automatic: blinds, dealing, burning, showdown,
    # pushing and pulling chips.
    automations = tuple(Automation)
    decisions = (Folding, CheckingOrCalling, CompletionBettingOrRaisingTo)

    def play(seats: int, hands: int, seed: int, audit: list | None = None) -> int:
        roll = random.Random(seed).random
        random.seed(seed)  # PokerKit shuffles its deck with the random module
        create_state = NoLimitTexasHoldem.create_state
        blinds = (SMALL_BLIND, BIG_BLIND)
        actions = 0
        for _ in range(hands):
            state = create_state(automations, True, 0, blinds, BIG_BLIND, STACK, seats)
            start = actions
            while state.status:
                actor = state.actor_index
                state.hole_cards[actor]
                state.board_cards
                state.total_pot_amount
                to_call = state.checking_or_calling_amount
                r = roll()
                if r < FOLD_P:
                    if to_call:
                        state.fold()
                    else:
                        state.check_or_call()
                elif r < RAISE_P:
                    # The smallest legal raise-to amount (an all-in when the stack is short), or
                    # None when no raise is legal.
                    amount = state.min_completion_betting_or_raising_to_amount
                    if amount is not None:
                        state.complete_bet_or_raise_to(amount)
                    else:
                        state.check_or_call()
                else:
                    state.check_or_call()
                actions += 1
            if audit is not None:
                recorded = sum(isinstance(op, decisions) for op in state.operations)
                audit.append(
                    audit_record(actions - start, recorded, sum(state.stacks) == seats * STACK)
                )
        return actions

    return play


# --- tablesim_nlhe (standard rules; measured against PokerKit by nlhe.py) ---------------------


def load_tablesim_nlhe() -> Loop:
    """The same agent over tablesim_nlhe: the seat's cards, the board, the pot and legal() at
    every decision; fold when facing a bet (else check), the smallest raise-to (else call)."""
    from tablesim_nlhe import Hand

    def play(seats: int, hands: int, seed: int, audit: list | None = None) -> int:
        roll = random.Random(seed).random
        stacks = [STACK] * seats
        blinds = (SMALL_BLIND, BIG_BLIND)
        actions = 0
        for hand_index in range(hands):
            hand = Hand(stacks, blinds, seed * 1_000_003 + hand_index)
            start = actions
            while (actor := hand.actor) is not None:
                hand.hole_cards[actor]
                hand.board
                hand.pot
                legal = hand.legal()
                r = roll()
                if r < FOLD_P:
                    if legal.can_fold:
                        hand.fold()
                    else:
                        hand.check_or_call()
                elif r < RAISE_P:
                    amount = legal.min_raise_to
                    if amount is not None:
                        hand.raise_to(amount)
                    else:
                        hand.check_or_call()
                else:
                    hand.check_or_call()
                actions += 1
            if audit is not None:
                audit.append(audit_record(actions - start, len(hand.actions),
                                          sum(hand.stacks) == seats * STACK))
        return actions

    return play


# --- RLCard ---------------------------------------------------------------------------------------


def _rlcard_choice(r: float, to_call: int, legal, Action):
    if r < FOLD_P:
        return Action.FOLD if to_call > 0 and Action.FOLD in legal else Action.CHECK_CALL
    if r < RAISE_P:
        # No minimum raise in RLCard's action set: its smallest raise (half the pot, else the
        # pot); never all-in.
        if Action.RAISE_HALF_POT in legal:
            return Action.RAISE_HALF_POT
        if Action.RAISE_POT in legal:
            return Action.RAISE_POT
    return Action.CHECK_CALL


def load_rlcard_game() -> Loop:
    import numpy as np
    from rlcard.games.nolimitholdem.game import NolimitholdemGame
    from rlcard.games.nolimitholdem.round import Action

    def play(seats: int, hands: int, seed: int, audit: list | None = None) -> int:
        roll = random.Random(seed).random
        # step-back history only in the audit, where it counts the engine's own record
        game = NolimitholdemGame(allow_step_back=audit is not None, num_players=seats)
        game.configure({"game_num_players": seats, "chips_for_each": STACK, "dealer_id": None})
        game.np_random = np.random.RandomState(seed)
        init_game = game.init_game
        step = game.step
        is_over = game.is_over
        fold, check_call = Action.FOLD, Action.CHECK_CALL
        half_pot, pot = Action.RAISE_HALF_POT, Action.RAISE_POT
        actions = 0
        for _ in range(hands):
            state, _player = init_game()
            start = actions
            while not is_over():
                state["hand"]
                state["public_cards"]
                state["pot"]
                to_call = max(state["all_chips"]) - state["my_chips"]
                legal = state["legal_actions"]
                r = roll()
                if r < FOLD_P:
                    action = fold if to_call > 0 else check_call
                elif r < RAISE_P:
                    action = half_pot if half_pot in legal else pot if pot in legal else check_call
                else:
                    action = check_call
                state, _player = step(action)
                actions += 1
            if audit is not None:
                payoffs = game.get_payoffs()
                audit.append(
                    audit_record(actions - start, len(game.history), abs(sum(payoffs)) < 1e-9)
                )
        return actions

    return play


def load_rlcard_env() -> Loop:
    import rlcard
    from rlcard.games.nolimitholdem.round import Action

    fold_id, call_id = Action.FOLD.value, Action.CHECK_CALL.value
    half_pot_id, pot_id = Action.RAISE_HALF_POT.value, Action.RAISE_POT.value

    def play(seats: int, hands: int, seed: int, audit: list | None = None) -> int:
        roll = random.Random(seed).random
        env = rlcard.make(
            "no-limit-holdem",
            config={"seed": seed, "game_num_players": seats, "chips_for_each": STACK},
        )
        reset = env.reset
        step = env.step
        is_over = env.is_over
        actions = 0
        for _ in range(hands):
            state, _player = reset()
            start = actions
            while not is_over():
                state["obs"]  # the encoded observation an agent learns from
                raw = state["raw_obs"]
                raw["hand"]
                raw["public_cards"]
                raw["pot"]
                to_call = max(raw["all_chips"]) - raw["my_chips"]
                legal = state["legal_actions"]  # action ids
                r = roll()
                if r < FOLD_P:
                    action = fold_id if to_call > 0 else call_id
                elif r < RAISE_P:
                    action = (
                        half_pot_id if half_pot_id in legal else pot_id if pot_id in legal else call_id
                    )
                else:
                    action = call_id
                state, _player = step(action)
                actions += 1
            if audit is not None:
                payoffs = env.get_payoffs()
                audit.append(
                    audit_record(
                        actions - start, len(env.action_recorder), abs(sum(payoffs)) < 1e-9
                    )
                )
        return actions

    return play


# --- OpenSpiel universal_poker --------------------------------------------------------------------


def load_open_spiel() -> Loop:
    import pyspiel

    games = {}

    def game_for(seats: int):
        if seats not in games:
            if seats == 2:
                blind, first = "2 1", "2 1 1 1"  # the small blind acts first pre-flop
            else:
                blind = " ".join(["1", "2"] + ["0"] * (seats - 2))
                first = "3 1 1 1"
            games[seats] = pyspiel.load_game(
                "universal_poker",
                {
                    "betting": "nolimit",
                    "bettingAbstraction": "fullgame",  # actions: 0 fold, 1 call, n raise to n
                    "numPlayers": seats,
                    "numRounds": 4,
                    "blind": blind,
                    "firstPlayer": first,
                    "numSuits": 4,
                    "numRanks": 13,
                    "numHoleCards": 2,
                    "numBoardCards": "0 3 1 1",
                    "stack": " ".join([str(STACK)] * seats),
                },
            )
        return games[seats]

    def play(seats: int, hands: int, seed: int, audit: list | None = None) -> int:
        roll = random.Random(seed).random
        deal = random.Random(seed + 1).random
        new_initial_state = game_for(seats).new_initial_state
        actions = 0
        for _ in range(hands):
            state = new_initial_state()
            start = actions
            while not state.is_terminal():
                if state.is_chance_node():  # one dealt card: automatic, not an action
                    cards = state.legal_actions()
                    state.apply_action(cards[int(deal() * len(cards))])
                    continue
                player = state.current_player()
                # the cheapest read carrying the hole cards, the board, the pot and the bets
                state.observation_string(player)
                legal = state.legal_actions()
                r = roll()
                if r < FOLD_P:
                    # fold is legal only when facing a bet; otherwise check
                    state.apply_action(0 if legal[0] == 0 else 1)
                elif r < RAISE_P:
                    i = 2 if legal[0] == 0 else 1
                    state.apply_action(legal[i] if len(legal) > i else 1)
                else:
                    state.apply_action(1)
                actions += 1
            if audit is not None:
                recorded = sum(1 for item in state.full_history() if item.player >= 0)
                audit.append(
                    audit_record(actions - start, recorded, abs(sum(state.returns())) < 1e-9)
                )
        return actions

    return play


# --- clubs ------------------------------------------------------------------------------------------


CLUBS_IMPORT_NOTE: list[str] = []


def _import_clubs():
    try:
        import clubs
    except ModuleNotFoundError as error:
        if error.name != "imp":
            raise
        # clubs 0.1.4 imports the module `imp` (removed in Python 3.12) only to probe for its
        # optional web viewer's dependencies. Report that, then measure it with a stand-in whose
        # find_module says "not installed".
        CLUBS_IMPORT_NOTE.append(f"{type(error).__name__}: {error}")
        for name in [n for n in sys.modules if n == "clubs" or n.startswith("clubs.")]:
            del sys.modules[name]
        stand_in = types.ModuleType("imp")

        def find_module(name, path=None):
            raise ImportError(name)

        stand_in.find_module = find_module
        sys.modules["imp"] = stand_in
        import clubs
    return clubs


def load_clubs() -> Loop:
    clubs = _import_clubs()
    configs = {
        6: clubs.configs.NO_LIMIT_HOLDEM_SIX_PLAYER,
        2: clubs.configs.NO_LIMIT_HOLDEM_TWO_PLAYER,
    }

    def play(seats: int, hands: int, seed: int, audit: list | None = None) -> int:
        roll = random.Random(seed).random
        random.seed(seed)  # clubs shuffles its deck with the random module
        config = dict(configs[seats], start_stack=STACK)
        assert config["num_players"] == seats and config["blinds"][:2] in ([1, 2], (1, 2))
        dealer = clubs.poker.Dealer(**config)
        reset = dealer.reset
        step = dealer.step
        actions = 0
        for _ in range(hands):
            obs = reset(reset_stacks=True)
            start = actions
            done = (False,)
            try:
                while not all(done):
                    obs["hole_cards"]  # the hole cards of the seat to act
                    obs["community_cards"]
                    obs["pot"]
                    to_call = obs["call"]
                    r = roll()
                    if r < FOLD_P:
                        bet = 0  # a fold when facing a bet, else a check
                    elif r < RAISE_P and obs["min_raise"] <= obs["max_raise"]:
                        bet = obs["min_raise"]  # chips to put in for the smallest raise
                    else:
                        bet = to_call
                    actions += 1
                    obs, payouts, done = step(bet)
            except IndexError:
                # clubs 0.1.4 raises IndexError in its payout of some showdowns (after the last
                # decision). The hand is over for the agent; the audit reports how often.
                if audit is not None:
                    audit.append(dict(audit_record(actions - start, None, False), crashed=True))
                continue
            if audit is not None:
                audit.append(
                    audit_record(actions - start, None, sum(obs["stacks"]) == seats * STACK)
                )
        return actions

    return play


# --- texasholdem ------------------------------------------------------------------------------------


def load_texasholdem() -> Loop:
    from texasholdem import ActionType, TexasHoldEm

    FOLD, CHECK, CALL, RAISE = ActionType.FOLD, ActionType.CHECK, ActionType.CALL, ActionType.RAISE

    def play(seats: int, hands: int, seed: int, audit: list | None = None) -> int:
        roll = random.Random(seed).random
        random.seed(seed)  # texasholdem shuffles its deck with the random module
        actions = 0
        for _ in range(hands):
            # a new table per hand: every seat starts the hand with STACK chips
            game = TexasHoldEm(
                buyin=STACK, big_blind=BIG_BLIND, small_blind=SMALL_BLIND, max_players=seats
            )
            game.start_hand()
            start = actions
            while game.is_hand_running():
                player = game.current_player
                game.hands[player]
                game.board
                sum(pot.get_total_amount() for pot in game.pots)
                to_call = game.chips_to_call(player)
                r = roll()
                if r < FOLD_P:
                    game.take_action(FOLD if to_call else CHECK)
                elif r < RAISE_P and game.players[player].chips > to_call + game.min_raise():
                    total = game.player_bet_amount(player) + to_call + game.min_raise()
                    game.take_action(RAISE, total=total)
                else:
                    game.take_action(CALL if to_call else CHECK)
                actions += 1
            if audit is not None:
                history = game.hand_history
                recorded = 0
                for name in ("preflop", "flop", "turn", "river"):
                    street = getattr(history, name, None)
                    if street is not None:
                        recorded += len(street.actions)
                chips = sum(p.chips for p in game.players)
                audit.append(audit_record(actions - start, recorded, chips == seats * STACK))
        return actions

    return play


# --- environments: PettingZoo's AEC loop and Gymnasium's step loop ---------------------------------
#
# The same policy drives every environment, reading what it needs from the observation and the
# action mask: a fold when facing a bet, the smallest pot-fraction raise (tablesim_rl's 0.5 x pot
# raise index 2, clamped up to the smallest legal raise; PettingZoo's and RLCard's half-pot raise,
# else pot raise), otherwise check/call. Every seat's decision counts as an action.


def _mask_choice(r: float, mask) -> int:
    """The workload's policy on a discrete action mask laid out as fold, check/call, raises..."""
    if r < FOLD_P:
        return 0 if mask[0] else 1
    if r < RAISE_P:
        if mask[2]:
            return 2
        if len(mask) > 4 and mask[3]:  # PettingZoo/RLCard: pot raise when half pot is not legal
            return 3
    return 1


def aec_loop(make_env) -> Loop:
    """The usual PettingZoo AEC loop, one hand per episode."""

    def play(seats: int, hands: int, seed: int, audit: list | None = None) -> int:
        roll = random.Random(seed).random
        env = make_env(seats)
        env.reset(seed=seed)
        actions = 0
        for _ in range(hands):
            start = actions
            total, lost = 0.0, 0
            for agent in env.agent_iter():
                observation, reward, termination, truncation, info = env.last()
                if termination or truncation:
                    action = None
                    # every agent's final reward; tablesim_rl reports the chips of a split pot
                    # paid to no one (the same figure in every agent's info)
                    total += reward
                    lost = info.get("chips_lost_to_remainder", 0)
                else:
                    observation["observation"]
                    action = _mask_choice(roll(), observation["action_mask"])
                    actions += 1
                env.step(action)
            if audit is not None:
                audit.append(audit_record(actions - start, None, abs(total + lost) < 1e-9))
            env.reset()
        return actions

    return play


def load_tablesim_rl_aec() -> Loop:
    import tablesim_rl

    return aec_loop(lambda seats: tablesim_rl.env(num_players=seats, stack=STACK, minimum_bet=1))


def load_pettingzoo() -> Loop:
    from pettingzoo.classic import texas_holdem_no_limit_v6

    return aec_loop(lambda seats: texas_holdem_no_limit_v6.env(num_players=seats))


class _NoOpAEC:
    """An AEC environment that does nothing: one prebuilt observation (numpy arrays, as an
    environment returns), a hand of a fixed number of decisions. The AEC loop against it is what the loop alone costs (the floor under any AEC
    environment)."""

    def __init__(self, seats: int) -> None:
        self.possible_agents = [f"player_{i}" for i in range(seats)]
        self.length = 27 if seats > 2 else 7  # about tablesim_rl's decisions per hand
        import numpy as np

        self.observation = {"observation": np.zeros(236, dtype=np.float32),
                            "action_mask": np.ones(6, dtype=np.int8)}
        self.reset()

    def reset(self, seed=None, options=None) -> None:
        self.agents = self.possible_agents[:]
        self.agent_selection = self.agents[0]
        self.decisions = 0
        self.over = False
        self.info: dict = {}

    def agent_iter(self):
        while self.agents:
            yield self.agent_selection

    def last(self):
        return self.observation, 0.0, self.over, False, self.info

    def step(self, action) -> None:
        if self.over:
            self.agents.pop(0)
            if self.agents:
                self.agent_selection = self.agents[0]
            return
        self.decisions += 1
        self.over = self.decisions >= self.length


def load_noop_aec() -> Loop:
    return aec_loop(_NoOpAEC)


def load_tablesim_rl_gym() -> Loop:
    """HoldemEnv's step loop: the learner acts through step(), the other seats through an
    opponent policy running the same rule; both kinds of decision count."""
    import numpy as np

    import tablesim_rl

    def play(seats: int, hands: int, seed: int, audit: list | None = None) -> int:
        roll = random.Random(seed).random
        counted = [0]
        out = np.zeros(1, dtype=np.int64)

        def opponent(observations, masks, rng):
            counted[0] += 1
            out[0] = _mask_choice(roll(), masks[0])
            return out

        env = tablesim_rl.HoldemEnv(seats=seats, stack=STACK, minimum_bet=1, opponents=opponent)
        observation, info = env.reset(seed=seed)
        actions = 0
        for _ in range(hands):
            start = actions + counted[0]
            while True:
                actions += 1
                observation, reward, terminated, truncated, info = env.step(
                    _mask_choice(roll(), info["action_mask"]))
                if terminated or truncated:
                    break
            if audit is not None:
                # only the learner's reward is visible here: chips are not checked (None)
                audit.append(audit_record(actions + counted[0] - start, None, None))
            observation, info = env.reset()
        return actions + counted[0]

    return play


# label, pip distribution, loader
PEERS = [
    ("PokerKit", "pokerkit", load_pokerkit),
    ("RLCard game", "rlcard", load_rlcard_game),
    ("RLCard env", "rlcard", load_rlcard_env),
    ("OpenSpiel", "open_spiel", load_open_spiel),
    ("clubs", "clubs", load_clubs),
    ("texasholdem", "texasholdem", load_texasholdem),
    ("tablesim_rl env() (AEC)", "tablesim", load_tablesim_rl_aec),
    ("tablesim_rl HoldemEnv", "tablesim", load_tablesim_rl_gym),
    ("PettingZoo NL v6 (AEC)", "pettingzoo", load_pettingzoo),
    ("floor (no-op AEC env)", "tablesim", load_noop_aec),
]
