"""Games driven through the Python API by arbitrary calls, as a training loop's agents may make
them: well-formed actions and garbage, odd argument types, reads interleaved with the steps, and
new hands dealt from the balances the last one ended with.

Two games built from the same inputs get the same calls; reads go to the first one only. After
every step both must show the same state, the state must agree with a step-by-step account of
the chips, seats, turn order and history kept here and with the whole-hand model of
hand_model.py (fed every text the games parse), and every refused call must fail with its
documented error and leave the game as it was."""

import dataclasses

from hypothesis import HealthCheck, settings
from hypothesis import strategies as st
from hypothesis.stateful import (
    RuleBasedStateMachine,
    initialize,
    invariant,
    precondition,
    rule,
)

import table_helpers as snap
from action_model import WHITE_SPACE, model_parse, model_text
from hand_model import ModelGame
from tablesim import PyPokerGame, PyPokerPlayerInfo

MAX_CHIPS = 2**64 - 1
ROUND_CARDS = {1: 0, 2: 3, 3: 4, 4: 5}  # history lists -> table cards
SUITS, VALUES = "CDHS", "23456789XJQKA"
PARSE_ERROR = (ValueError, ("Failed to parse action",))
FINISHED_ERROR = (ValueError, ("Cannot get environment of finished game!",))
ADVANCE = "PyPokerGame.advance()"


class Shout(str):
    """A str subclass: accepted like the str it is."""


def _outcome(call):
    """(None, result) or (exception class, exception args): comparable across two games."""
    try:
        return None, call()
    except Exception as error:  # noqa: BLE001 - compared by the caller
        return type(error), error.args


# ---- strategies --------------------------------------------------------------------------------

def _odd_case(word: str):
    return st.lists(st.booleans(), min_size=len(word), max_size=len(word)).map(
        lambda upper: "".join(c.upper() if u else c.lower() for c, u in zip(word, upper))
    )


_space = st.sampled_from([" ", " ", " ", "\t", "  ", "\u00a0", "\u3000", "\n", "\u2029"])
_pad = st.one_of(st.just(""), st.just(""), _space)


@st.composite
def _valid_text(draw, amounts):
    """A text that parses: CALL, FOLD or RAISE n, in any case, with free white space."""
    keyword = draw(st.sampled_from(["CALL"] * 6 + ["FOLD"] + ["RAISE"] * 3))
    text = draw(_odd_case(keyword))
    if keyword == "RAISE":
        amount = draw(amounts)
        digits = draw(st.sampled_from(["", "", "", "+", "0", "+00"])) + str(amount)
        text += draw(_space) + digits + draw(st.sampled_from(["", "", " 10", " FOLD"]))
    return draw(_pad) + text + draw(_pad)


_broken_text = st.one_of(
    st.sampled_from([
        "", " ", "RAISE", "RAISE -5", "RAISE 1_000", "RAISE 0x10", "RAISE +", "RAISES 5",
        "RAISE5", "CALL 10", "FOLD NOW", "RAISE\u200b5", f"RAISE {MAX_CHIPS + 1}", "CHECK",
        "\u180e", "call\u001ffold",
    ]),
    st.text(max_size=12),
    st.text(alphabet=st.sampled_from("RAISECLFOD+0159 \t" + "".join(WHITE_SPACE)), max_size=12),
)



def _type_error(value):
    name = type(value).__qualname__
    message = f"argument 'action': '{name}' object cannot be converted to 'PyString'"
    return st.sampled_from([((TypeError, (message,)), (value,), {}),
                            ((TypeError, (message,)), (), {"action": value})])


_other_type = st.one_of(
    st.none(), st.integers(), st.binary(max_size=6), st.floats(allow_nan=False),
    st.lists(st.just("CALL"), max_size=2), st.tuples(st.just("CALL")),
    st.just(bytearray(b"FOLD")),
).flatmap(_type_error)
_badly_bound = st.sampled_from([
    ((), {}, f"{ADVANCE} missing 1 required positional argument: 'action'"),
    (("CALL", "CALL"), {}, f"{ADVANCE} takes 1 positional arguments but 2 were given"),
    ((), {"act": "CALL"}, f"{ADVANCE} got an unexpected keyword argument 'act'"),
    (("CALL",), {"action": "CALL"}, f"{ADVANCE} got multiple values for argument 'action'"),
]).map(lambda call: ((TypeError, (call[2],)), call[0], call[1]))
_unencodable = st.sampled_from(["CALL\ud800", "\udfff", "RAISE \udc805"]).map(
    lambda text: ((UnicodeEncodeError, None), (text,), {}))


def _amounts(env: dict) -> st.SearchStrategy:
    """Raise amounts around what matters to the seat to act: the minimum bet, all-in, one chip
    too many, the largest amounts, 0."""
    _, remaining, committed, _ = env["current_player"]
    level, minimum = env["expected_bet"], env["minimum_bet"]
    all_in = remaining + committed - level  # may be negative when the seat is short
    near = [minimum - 1, minimum, minimum + 1, 2 * minimum, all_in - 1, all_in, all_in + 1]
    near += [0, 1, MAX_CHIPS - level, MAX_CHIPS - level + 1, MAX_CHIPS]
    near = [n for n in near if 0 <= n <= MAX_CHIPS]
    affordable = st.integers(minimum, max(minimum, min(all_in, 3 * minimum + 10)))
    return st.one_of(affordable, affordable, affordable, st.sampled_from(near),
                     st.integers(0, MAX_CHIPS))


_seat_count = st.one_of(st.integers(2, 4), st.integers(2, 9), st.integers(2, 23))
_minimum_bet = st.one_of(st.integers(0, 20), st.integers(1, 20), st.integers(0, 100),
                         st.integers(0, MAX_CHIPS // 2))
_seed = st.integers(0, MAX_CHIPS)


# ---- the account kept by the test --------------------------------------------------------------

@dataclasses.dataclass
class Hand:
    """What the test knows of the hand being played, independently of the games."""

    start: dict  # player_id -> balance when dealt
    folded: list = dataclasses.field(default_factory=list)  # (player_id, remaining, committed)
    cards: dict = dataclasses.field(default_factory=dict)  # player_id -> hole cards seen
    actions: int = 0  # parsed texts sent while the hand ran


def _applied(env: dict, parsed: tuple):
    """The step the engine must make for `parsed` from `env`: (recorded text, kept, the actor's
    remaining and committed afterwards, pot afterwards, bet level afterwards)."""
    _, remaining, committed, _ = env["current_player"]
    pot, level = env["pot"], env["expected_bet"]
    if parsed[0] == "CALL":
        paid = min(level - committed, remaining)
        return "CALL", True, remaining - paid, committed + paid, pot + paid, level
    if parsed[0] == "RAISE":
        new_level = level + parsed[1]
        need = new_level - committed
        if parsed[1] >= env["minimum_bet"] and need <= remaining:
            return model_text(parsed), True, remaining - need, new_level, pot + need, new_level
    return "FOLD", False, remaining, committed, pot, level  # a fold, or a raise refused as one


def _seats(env: dict) -> list:
    """(player_id, remaining, committed) of every seat in the hand, in acting order."""
    return [tuple(env["current_player"][:3])] + env["player_states"]


def _cards_ok(cards) -> bool:
    return all(len(c) == 2 and c[0] in SUITS and c[1] in VALUES for c in cards)


class TwoGames(RuleBasedStateMachine):
    def _deal(self, balances: list, minimum_bet: int, seed: int, names: list) -> None:
        players = [PyPokerPlayerInfo(name, balance) for name, balance in zip(names, balances)]
        self.games = [PyPokerGame(players, minimum_bet, seed),
                      PyPokerGame(tuple(players), minimum_bet=minimum_bet, seed=seed)]
        self.model = ModelGame(list(zip(names, balances)), minimum_bet, seed)
        self.hand = Hand(start=dict(zip(names, balances)))
        self.kept = []  # (object returned earlier, its snapshot when returned)
        self.hands_dealt += 1

    @initialize(
        count=_seat_count, minimum_bet=_minimum_bet, seed=_seed, data=st.data(),
        names=st.lists(st.text(max_size=4), min_size=23, max_size=23),
    )
    def first_hand(self, count, minimum_bet, seed, data, names):
        per_seat = MAX_CHIPS // count
        balance = st.one_of(st.integers(0, 300), st.integers(50, 300), st.integers(0, 5),
                            st.integers(0, per_seat))
        balances = data.draw(st.lists(balance, min_size=count, max_size=count))
        self.hands_dealt = 0
        # Unique ids, so that the account can follow each seat.
        self._deal(balances, minimum_bet, seed, [f"{n}#{i}" for i, n in enumerate(names[:count])])

    # ---- steps ---------------------------------------------------------------------------------

    def _state(self) -> dict:
        return snap.state(self.games[0])

    def _send(self, *args, **kwargs):
        """The same call on both games: the same outcome."""
        outcomes = [_outcome(lambda g=g: g.advance(*args, **kwargs)) for g in self.games]
        assert outcomes[0] == outcomes[1]
        return outcomes[0]

    def _refused(self, expected_error, *args, **kwargs) -> None:
        before = self._state()
        error, detail = self._send(*args, **kwargs)
        assert error is expected_error[0], (args, kwargs, error, detail)
        if expected_error[1] is not None:
            assert detail == expected_error[1]
        assert self._state() == before

    def _act(self, text: str) -> None:
        """Sends a str that may or may not parse and checks the step against the account."""
        parsed = model_parse(text)
        if parsed is None:
            self._refused(PARSE_ERROR, text)
            return
        before = self._state()
        assert self._send(text) == (None, None)
        self.model.advance(text)
        after = self._state()
        if before["finished"]:
            assert after == before  # ignored and not recorded
            return
        self.hand.actions += 1
        self._check_step(before["environment"], parsed, after)

    def _check_step(self, env: dict, parsed: tuple, after: dict) -> None:
        recorded, kept, remaining, committed, pot, level = _applied(env, parsed)
        actor = env["current_player"][0]
        order = [seat[0] for seat in _seats(env)]
        order = order[1:] + [actor] if kept else order[1:]
        if not kept:
            self.hand.folded.append((actor, remaining, committed))
        if after["finished"]:
            # Ended by folds with one seat left, or at the showdown after the river round.
            assert len(order) == 1 or len(env["game_history"]) == 4, (len(order), env)
            self._check_finished(after["players"], env, actor, remaining, pot, order)
            return
        assert len(order) >= 2
        new = after["environment"]
        seats = {seat[0]: seat[1:] for seat in _seats(env)}
        if kept:
            seats[actor] = (remaining, committed)
        assert [s[0] for s in _seats(new)] == order
        assert {s[0]: s[1:] for s in _seats(new)} == {s: seats[s] for s in order}
        assert (new["pot"], new["expected_bet"]) == (pot, level)
        assert new["minimum_bet"] == env["minimum_bet"]
        flat = [entry for rnd in env["game_history"] for entry in rnd]
        assert [entry for rnd in new["game_history"] for entry in rnd] == flat + [(actor, recorded)]
        rounds = len(new["game_history"])
        assert rounds in (len(env["game_history"]), len(env["game_history"]) + 1)
        if rounds > len(env["game_history"]):
            assert new["game_history"][-1] == []
        assert new["table_cards"][: len(env["table_cards"])] == env["table_cards"]

    def _check_finished(self, players, env, actor, remaining, pot, order) -> None:
        in_hand, folded = players
        seats = {seat[0]: seat[1] for seat in _seats(env)}
        seats[actor] = remaining
        assert [p[0] for p in in_hand] == order
        assert folded == [(pid, left) for pid, left, _ in self.hand.folded]
        paid = 0
        for pid, final, committed, cards in in_hand:
            assert committed == 0 and final >= seats[pid]
            assert self.hand.cards.setdefault(pid, cards) == cards
            paid += final - seats[pid]
        # The pot is paid out; what a split leaves over goes to nobody, less than a chip a winner.
        remainder = pot - paid
        assert 0 <= remainder < len(in_hand)
        if len(in_hand) == 1:
            assert remainder == 0
        final_total = sum(p[1] for p in in_hand) + sum(p[1] for p in folded)
        assert final_total == sum(self.hand.start.values()) - remainder

    @rule(data=st.data())
    def well_formed_action(self, data):
        state = self._state()
        amounts = st.integers(0, MAX_CHIPS) if state["finished"] else _amounts(
            state["environment"])
        self._act(data.draw(_valid_text(amounts)))

    @rule(text=st.sampled_from(["CALL"] * 6 + ["FOLD", "RAISE 1", "RAISE 10"]))
    def plain_action(self, text):
        self._act(text)

    @rule(text=_broken_text)
    def arbitrary_text(self, text):
        self._act(text)

    @rule(text=st.sampled_from(["CALL", "fold", "RAISE 5"]), how=st.sampled_from(["sub", "key"]))
    def text_passed_otherwise(self, text, how):
        # A str subclass or a keyword argument behaves like the plain str.
        before = self._state()
        parsed = model_parse(text)
        if how == "sub":
            assert self._send(Shout(text)) == (None, None)
        else:
            assert self._send(action=text) == (None, None)
        self.model.advance(text)
        after = self._state()
        if before["finished"]:
            assert after == before
        else:
            self.hand.actions += 1
            self._check_step(before["environment"], parsed, after)

    @rule(call=st.one_of(_other_type, _badly_bound, _unencodable))
    def refused_call(self, call):
        error, args, kwargs = call
        self._refused(error, *args, **kwargs)

    # ---- reads (first game only) ---------------------------------------------------------------

    @rule(what=st.sampled_from(["environment", "players"]))
    def read(self, what):
        game = self.games[0]
        if what == "players":
            in_hand, settled = game.get_players()
            self.kept += [(item, snap.dealt(item)) for item in in_hand]
            self.kept += [(item, snap.info(item)) for item in settled]
        elif game.is_finished():
            assert _outcome(game.get_environment) == FINISHED_ERROR
        else:
            env = game.get_environment()
            self.kept.append((env, snap.environment(env)))

    @precondition(lambda self: self.kept)
    @rule(data=st.data())
    def reread_old_object(self, data):
        # An object returned earlier keeps what it showed when it was made.
        obj, seen = data.draw(st.sampled_from(self.kept))
        if isinstance(seen, dict):
            assert snap.environment(obj) == seen
        elif len(seen) == 4:
            assert snap.dealt(obj) == seen
        else:
            assert snap.info(obj) == seen

    # ---- the next hand -------------------------------------------------------------------------

    @precondition(lambda self: self.games[0].is_finished())
    @rule(seed=_seed, minimum_bet=_minimum_bet, newcomer=st.none() | st.integers(0, 200))
    def next_hand(self, seed, minimum_bet, newcomer):
        in_hand, folded = self.games[0].get_players()
        seats = [(p.player_id, p.remaining_balance) for p in in_hand]
        seats += [(p.player_id, p.balance) for p in folded]
        total = sum(balance for _, balance in seats)
        if newcomer is not None and len(seats) < 23 and total + newcomer <= MAX_CHIPS:
            seats.append((f"newcomer {self.hands_dealt}#", newcomer))
        if len(seats) < 2:
            return
        self._deal([b for _, b in seats], minimum_bet, seed, [n for n, _ in seats])

    # ---- after every step ----------------------------------------------------------------------

    @invariant()
    def same_state_and_consistent_views(self):
        state = self._state()
        assert snap.state(self.games[1]) == state
        assert snap.observed(self.games[0]) == self.model.observed()
        hand = self.hand
        if state["finished"]:
            assert self.games[0].is_finished() is True
            return
        assert state["players"][0] == []
        env = state["environment"]
        seats = _seats(env)
        ids = [s[0] for s in seats]
        folded_ids = [f[0] for f in hand.folded]
        # The seats in the hand are the dealt ones that did not fold, each listed once.
        assert len(set(ids)) == len(ids) and set(ids) | set(folded_ids) == set(hand.start)
        assert not set(ids) & set(folded_ids) and len(ids) >= 2
        assert sorted(state["players"][1]) == sorted((s[0], s[1]) for s in seats)
        # Chips: each seat's remaining and committed add up to what it was dealt with; the pot
        # holds every committed chip, the folded seats' included.
        for pid, remaining, committed in seats:
            assert remaining + committed == hand.start[pid]
            assert committed <= env["expected_bet"]
        assert env["pot"] == sum(s[2] for s in seats) + sum(f[2] for f in hand.folded)
        # One history list per round so far, one entry per parsed text sent.
        rounds = env["game_history"]
        assert 1 <= len(rounds) <= 4 and len(env["table_cards"]) == ROUND_CARDS[len(rounds)]
        assert sum(len(r) for r in rounds) == hand.actions
        # Cards: well-formed, a seat's hole cards never change, no card twice.
        pid, _, _, cards = env["current_player"]
        assert len(cards) == 2 and hand.cards.setdefault(pid, cards) == cards
        seen = env["table_cards"] + [c for hole in hand.cards.values() for c in hole]
        assert _cards_ok(seen) and len(set(seen)) == len(seen)


TwoGames.TestCase.settings = settings(
    max_examples=300,
    stateful_step_count=60,
    deadline=None,
    suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large],
)
test_two_games = TwoGames.TestCase
