"""Records of finished hands of either rule set, and their exact replay.

A `HandRecord` holds what is needed to play a hand again and what came out of it: the seats and
their starting balances, the forced bets, the seed (when the cards came from one), the dealt
cards, the actions in order and the finishing balances. It is made from a finished
`tablesim.PyPokerGame` plus what the caller passed to it (`HandRecord.from_game`), from a finished
`tablesim_nlhe.Hand` (`HandRecord.from_nlhe`), and from the plain dicts that
`tablesim_rl.Tables.take_records()` returns (`HandRecord.from_dict`).

`replay(record)` plays the record again in its own rule set and raises `ReplayError`, naming the
first difference, unless every card, action and balance comes out the same.

Cards are tablesim's two-character texts, suit then value: "SA" is the ace of spades, "CX" the
ten of clubs. Chips and seeds are unsigned 64-bit integers.
"""

from __future__ import annotations

import dataclasses
from collections.abc import Iterable, Mapping, Sequence
from typing import Any

__all__ = [
    "HandRecord",
    "ReplayError",
    "replay",
    "to_phh",
    "from_phh",
    "write_records",
    "read_records",
]

RULES = ("tablesim", "nlhe")
"""The rule sets a record can belong to: tablesim's own game, and standard no-limit hold'em."""

_MAX_U64 = (1 << 64) - 1
_SUITS = "HDCS"
_VALUES = "23456789XJQKA"
_CARDS = frozenset(s + v for s in _SUITS for v in _VALUES)
_NLHE_KINDS = ("f", "cc", "cbr")


class ReplayError(ValueError):
    """A record did not come out the same when played again (or cannot be played at all)."""


def _u64(value: Any, what: str) -> int:
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError(f"{what} must be an int, not {type(value).__name__} ({value!r})")
    if not 0 <= value <= _MAX_U64:
        raise ValueError(f"{what} must be between 0 and {_MAX_U64}, got {value}")
    return int(value)


def _card(text: Any, what: str) -> str:
    if not isinstance(text, str) or text not in _CARDS:
        raise ValueError(
            f"{what} must be a card text such as 'SA' or 'CX' (suit from HDCS, then the value),"
            f" got {text!r}"
        )
    return text


@dataclasses.dataclass(frozen=True, slots=True)
class HandRecord:
    """One finished hand of either rule set; every field is immutable.

    - `rules`: "tablesim" (tablesim's own game) or "nlhe" (standard no-limit hold'em).
    - `players`: seat identifiers in seat order.
    - `starting_stacks`, `finishing_stacks`: balances per seat, in seat order.
    - `hole_cards`: two card texts per seat, in the order dealt.
    - `board`: the community cards dealt before the hand ended (0, 3, 4 or 5).
    - `actions`: for "tablesim", the action texts as the game applied them ("CALL", "FOLD",
      "RAISE n" with n lifting the bet level); for "nlhe", `(seat, kind, amount)` tuples as
      `tablesim_nlhe.Hand.actions` gives them (kind "f", "cc" or "cbr"; amount the raise-to
      total for "cbr", else None).
    - `seed`: the 64-bit seed the cards were dealt from, or None for an nlhe hand dealt from
      explicit cards (a tablesim hand always has one).
    - `minimum_bet`: tablesim's minimum bet (None for nlhe).
    - `blinds`, `ante`: the small and big blind and the ante per seat (nlhe; None and 0 for
      tablesim).
    - `table`, `hand`: where a `Tables` batch played it (None otherwise).
    """

    rules: str
    players: tuple[str, ...]
    starting_stacks: tuple[int, ...]
    hole_cards: tuple[tuple[str, str], ...]
    board: tuple[str, ...]
    actions: tuple[Any, ...]
    finishing_stacks: tuple[int, ...]
    seed: int | None = None
    minimum_bet: int | None = None
    blinds: tuple[int, int] | None = None
    ante: int = 0
    table: int | None = None
    hand: int | None = None

    def __post_init__(self) -> None:
        def put(name: str, value: Any) -> None:
            object.__setattr__(self, name, value)

        if self.rules not in RULES:
            raise ValueError(f"rules must be one of {RULES}, got {self.rules!r}")
        stacks = tuple(
            _u64(v, f"starting_stacks[{i}]") for i, v in enumerate(_seq(self.starting_stacks,
                                                                         "starting_stacks"))
        )
        seats = len(stacks)
        if seats < 2:
            raise ValueError(f"a hand needs at least 2 seats, got {seats}")
        put("starting_stacks", stacks)
        put("finishing_stacks", _per_seat(self.finishing_stacks, "finishing_stacks", seats, _u64))
        players = _per_seat(self.players, "players", seats, _identifier)
        put("players", players)

        hole = _seq(self.hole_cards, "hole_cards")
        if len(hole) != seats:
            raise ValueError(f"hole_cards must hold {seats} pairs (one per seat), got {len(hole)}")
        pairs = []
        for i, pair in enumerate(hole):
            pair = _seq(pair, f"hole_cards[{i}]")
            if len(pair) != 2:
                raise ValueError(f"hole_cards[{i}] must hold 2 cards, got {list(pair)!r}")
            pairs.append((_card(pair[0], f"hole_cards[{i}][0]"),
                          _card(pair[1], f"hole_cards[{i}][1]")))
        put("hole_cards", tuple(pairs))
        board = tuple(_card(c, f"board[{i}]") for i, c in enumerate(_seq(self.board, "board")))
        if len(board) not in (0, 3, 4, 5):
            raise ValueError(f"board must hold 0, 3, 4 or 5 cards, got {list(board)!r}")
        put("board", board)
        dealt = [c for pair in pairs for c in pair] + list(board)
        if len(set(dealt)) != len(dealt):
            twice = sorted({c for c in dealt if dealt.count(c) > 1})
            raise ValueError(f"a card is dealt twice: {', '.join(twice)}")

        if self.seed is not None:
            put("seed", _u64(self.seed, "seed"))
        for name in ("table", "hand"):
            value = getattr(self, name)
            if value is not None:
                put(name, _u64(value, name))

        if self.rules == "tablesim":
            if self.seed is None:
                raise ValueError("a tablesim record needs the seed its cards were dealt from")
            if self.minimum_bet is None:
                raise ValueError("a tablesim record needs its minimum_bet")
            put("minimum_bet", _u64(self.minimum_bet, "minimum_bet"))
            if self.blinds is not None or self.ante:
                raise ValueError("blinds and ante belong to nlhe records; tablesim has minimum_bet")
            put("actions", tuple(_tablesim_action(a, i)
                                 for i, a in enumerate(_seq(self.actions, "actions"))))
        else:
            if self.minimum_bet is not None:
                raise ValueError("minimum_bet belongs to tablesim records; nlhe has blinds")
            if self.blinds is None:
                raise ValueError("an nlhe record needs its blinds (small, big)")
            blinds = _seq(self.blinds, "blinds")
            if len(blinds) != 2:
                raise ValueError(f"blinds must be (small, big), got {list(blinds)!r}")
            put("blinds", (_u64(blinds[0], "blinds[0]"), _u64(blinds[1], "blinds[1]")))
            put("ante", _u64(self.ante, "ante"))
            put("actions", tuple(_nlhe_action(a, i, seats)
                                 for i, a in enumerate(_seq(self.actions, "actions"))))

    @property
    def seats(self) -> int:
        """The number of seats."""
        return len(self.starting_stacks)

    # ---- construction from the modules ------------------------------------------------------

    @classmethod
    def from_game(cls, game: Any, players: Iterable[Any], minimum_bet: int, seed: int,
                  actions: Iterable[str]) -> HandRecord:
        """The record of a finished `tablesim.PyPokerGame` built from `players`, `minimum_bet`
        and `seed`, to which the caller applied the texts `actions` in order.

        `players` holds `tablesim.PyPokerPlayerInfo` objects or `(player_id, balance)` pairs.
        Texts sent after the hand ended were ignored by the game and are not part of the record;
        a raise the game applied as a fold is recorded as "FOLD". Raises ValueError when the game
        is not finished, when a text does not parse, or when the game's outcome is not the one
        these arguments give (the wrong seed, players or texts).
        """
        seat_list = [_player_pair(p, i) for i, p in enumerate(players)]
        minimum_bet, seed = _u64(minimum_bet, "minimum_bet"), _u64(seed, "seed")
        texts = list(actions)
        for i, text in enumerate(texts):
            if not isinstance(text, str):
                raise TypeError(f"actions[{i}] must be a str, not {type(text).__name__}")
        if not game.is_finished():
            raise ValueError("the game is not finished; a record is made of a finished hand")
        stacks = [balance for _, balance in seat_list]
        trace = _play_tablesim(stacks, minimum_bet, seed, texts)
        if not trace.finished:
            raise ValueError(
                f"the {len(texts)} actions given do not finish a hand with these players and seed,"
                " but the game is finished: they are not the texts it was played with"
            )
        shown, folded = game.get_players()
        ids = [pid for pid, _ in seat_list]
        hole_cards = trace.dealt()
        expected_shown = [(ids[s], trace.finishing_stacks[s], hole_cards[s])
                          for s in trace.shown_order]
        expected_folded = [(ids[s], trace.finishing_stacks[s]) for s in trace.folded_order]
        got_shown = [(p.player_id, p.remaining_balance, tuple(p.hand)) for p in shown]
        got_folded = [(p.player_id, p.balance) for p in folded]
        if got_shown != expected_shown or got_folded != expected_folded:
            raise ValueError(
                "the game's outcome differs from the hand these players, minimum bet, seed and"
                " actions give: they are not what the game was built and played with"
            )
        return cls(
            rules="tablesim",
            players=tuple(ids),
            starting_stacks=tuple(stacks),
            hole_cards=tuple(hole_cards),
            board=tuple(trace.board),
            actions=tuple(trace.applied),
            finishing_stacks=tuple(trace.finishing_stacks),
            seed=seed,
            minimum_bet=minimum_bet,
        )

    @classmethod
    def from_nlhe(cls, hand: Any, blinds: Sequence[int], seed: int | None = None, ante: int = 0,
                  players: Sequence[str] | None = None) -> HandRecord:
        """The record of a finished `tablesim_nlhe.Hand` made with `blinds`, `ante` and `seed`
        (None for a hand dealt with `Hand.from_cards`).

        `players` names the seats (default "p1" .. "pn", as in PHH). Raises ValueError when the
        hand is not finished.
        """
        if not hand.is_finished():
            raise ValueError("the hand is not finished; a record is made of a finished hand")
        stacks = tuple(hand.starting_stacks)
        return cls(
            rules="nlhe",
            players=tuple(players) if players is not None else _phh_names(len(stacks)),
            starting_stacks=stacks,
            hole_cards=tuple(tuple(pair) for pair in hand.hole_cards),
            board=tuple(hand.board),
            actions=tuple(tuple(a) for a in hand.actions),
            finishing_stacks=tuple(hand.stacks),
            seed=seed,
            blinds=tuple(blinds),  # type: ignore[arg-type]
            ante=ante,
        )

    @classmethod
    def from_dict(cls, data: Mapping[str, Any]) -> HandRecord:
        """A record from a plain dict: one of `Tables.take_records()` or one of `to_dict()`.

        Unknown keys are refused (ValueError naming them), so that nothing is silently dropped.
        """
        if not isinstance(data, Mapping):
            raise TypeError(f"a record dict must be a mapping, not {type(data).__name__}")
        known = {"rules", "table", "hand", "seed", "players", "minimum_bet", "blinds", "ante",
                 "hole_cards", "board", "actions", "final_balances", "finishing_stacks"}
        unknown = sorted(set(data) - known, key=str)
        if unknown:
            raise ValueError(f"unknown record keys: {', '.join(map(repr, unknown))}")
        for key in ("rules", "players", "hole_cards", "board", "actions"):
            if key not in data:
                raise ValueError(f"the record dict has no {key!r}")
        if ("final_balances" in data) == ("finishing_stacks" in data):
            raise ValueError("the record dict needs exactly one of 'final_balances' and"
                             " 'finishing_stacks'")
        pairs = [_player_pair(p, i) for i, p in enumerate(_seq(data["players"], "players"))]
        return cls(
            rules=data["rules"],
            players=tuple(pid for pid, _ in pairs),
            starting_stacks=tuple(balance for _, balance in pairs),
            hole_cards=data["hole_cards"],
            board=data["board"],
            actions=data["actions"],
            finishing_stacks=data.get("final_balances", data.get("finishing_stacks")),
            seed=data.get("seed"),
            minimum_bet=data.get("minimum_bet"),
            blinds=data.get("blinds"),
            ante=data.get("ante", 0),
            table=data.get("table"),
            hand=data.get("hand"),
        )

    def to_dict(self) -> dict[str, Any]:
        """A plain dict (lists, ints and texts) that `from_dict` turns back into this record;
        tablesim records have the layout of `Tables.take_records()`."""
        data: dict[str, Any] = {"rules": self.rules}
        if self.table is not None:
            data["table"] = self.table
        if self.hand is not None:
            data["hand"] = self.hand
        data["seed"] = self.seed
        data["players"] = list(zip(self.players, self.starting_stacks))
        if self.rules == "tablesim":
            data["minimum_bet"] = self.minimum_bet
        else:
            data["blinds"] = list(self.blinds or ())
            data["ante"] = self.ante
        data["hole_cards"] = [list(pair) for pair in self.hole_cards]
        data["board"] = list(self.board)
        data["actions"] = [a if isinstance(a, str) else list(a) for a in self.actions]
        data["final_balances"] = list(self.finishing_stacks)
        return data


def replay(record: HandRecord) -> None:
    """Play `record` again in its rule set and check that everything comes out the same: the
    dealt cards (from the seed, or the record's own cards for an nlhe hand without one), every
    action as applied, the hand ending exactly after the last action, and every finishing
    balance. Raises `ReplayError` naming the first difference; returns None when all agree."""
    if not isinstance(record, HandRecord):
        raise TypeError(f"replay takes a HandRecord, not {type(record).__name__}")
    if record.rules == "tablesim":
        _replay_tablesim(record)
    else:
        _replay_nlhe(record)


# ---- tablesim ---------------------------------------------------------------------------------


@dataclasses.dataclass
class _TablesimTrace:
    """What one play of a tablesim hand showed: seat indices are positions in the seat list."""

    hole_cards: list[list[str] | None]
    board: list[str]
    applied: list[str]
    actors: list[int]
    board_before: list[int]
    finished: bool = False
    unplayed: int = 0  # texts left over when the hand ended
    finishing_stacks: list[int] = dataclasses.field(default_factory=list)
    shown_order: list[int] = dataclasses.field(default_factory=list)
    folded_order: list[int] = dataclasses.field(default_factory=list)

    def dealt(self) -> list[tuple[str, str]]:
        """Every seat's hole cards; all are known once the hand is finished (a seat that
        folded has acted, and the others are shown)."""
        pairs = []
        for seat, cards in enumerate(self.hole_cards):
            if cards is None:
                raise ReplayError(f"the hole cards of seat {seat} were never shown")
            pairs.append((cards[0], cards[1]))
        return pairs


def _play_tablesim(stacks: Sequence[int], minimum_bet: int, seed: int,
                   texts: Sequence[str]) -> _TablesimTrace:
    """Plays `texts` in a fresh game until they run out or the hand ends. The seats are named by
    their position, so that the seat of every view is known whatever identifiers the caller
    used (the engine never reads them)."""
    import tablesim

    if len(stacks) < 2:
        raise ValueError(f"a hand needs at least 2 seats, got {len(stacks)}")
    game = tablesim.PyPokerGame(
        [tablesim.PyPokerPlayerInfo(str(i), balance) for i, balance in enumerate(stacks)],
        minimum_bet, seed)
    trace = _TablesimTrace(hole_cards=[None] * len(stacks), board=[], applied=[], actors=[],
                           board_before=[])
    history_length = 0
    for i, text in enumerate(texts):
        if game.is_finished():
            break
        env = game.get_environment()
        seat = int(env.current_player.player_id)
        trace.hole_cards[seat] = list(env.current_player.hand)
        trace.board = list(env.table_cards)
        trace.actors.append(seat)
        trace.board_before.append(len(env.table_cards))
        try:
            game.advance(text)
        except ValueError:
            raise ValueError(f"action {i} ({text!r}) does not parse as an action") from None
        if game.is_finished():
            # The game shows no history once finished; the last action is read off the outcome
            # below (only a call or a fold can end a hand: a raise leaves others to act).
            applied = ""
        else:
            history = [entry for rnd in game.get_environment().game_history for entry in rnd]
            if len(history) != history_length + 1:
                raise ReplayError(f"action {i} ({text!r}) was not recorded once by the game")
            applied = history[-1].action
            history_length += 1
        trace.applied.append(applied)
    trace.unplayed = len(texts) - len(trace.applied)
    if game.is_finished():
        trace.finished = True
        shown, folded = game.get_players()
        final = [0] * len(stacks)
        for p in shown:
            seat = int(p.player_id)
            final[seat] = p.remaining_balance
            trace.hole_cards[seat] = list(p.hand)
            trace.shown_order.append(seat)
        for info in folded:
            seat = int(info.player_id)
            final[seat] = info.balance
            trace.folded_order.append(seat)
        trace.finishing_stacks = final
        if trace.applied:
            trace.applied[-1] = "FOLD" if trace.actors[-1] in trace.folded_order else "CALL"
    else:
        env = game.get_environment()
        trace.board = list(env.table_cards)
    return trace


def _replay_tablesim(record: HandRecord) -> _TablesimTrace:
    trace = _play_tablesim(record.starting_stacks, record.minimum_bet or 0, record.seed or 0,
                           record.actions)
    for i, (want, got) in enumerate(zip(record.actions, trace.applied)):
        if want != got:
            raise ReplayError(f"action {i}: the record has {want!r}, the game applied {got!r}")
    if trace.unplayed:
        i = len(trace.applied)
        raise ReplayError(f"the hand ended before action {i} ({record.actions[i]!r})")
    if not trace.finished:
        raise ReplayError(f"the hand is not finished after the record's {len(record.actions)}"
                          " actions")
    for seat, (pair, dealt) in enumerate(zip(record.hole_cards, trace.dealt())):
        if dealt != pair:
            raise ReplayError(f"seat {seat} ({record.players[seat]!r}) was dealt {list(dealt)},"
                              f" the record has {list(pair)}")
    if tuple(trace.board) != record.board:
        raise ReplayError(f"the board came out {trace.board}, the record has {list(record.board)}")
    _compare_stacks(record, trace.finishing_stacks)
    return trace


# ---- standard no-limit hold'em ----------------------------------------------------------------


def _replay_nlhe(record: HandRecord) -> list[int]:
    """Returns the number of board cards dealt after each action."""
    hand = _nlhe_hand(record)
    boards = []
    for i, (seat, kind, amount) in enumerate(record.actions):
        if hand.is_finished():
            raise ReplayError(f"the hand ended before action {i} {(seat, kind, amount)}")
        if hand.actor != seat:
            raise ReplayError(f"action {i}: the record has seat {seat} acting, the hand asks"
                              f" seat {hand.actor}")
        _apply_nlhe(hand, kind, amount, i)
        boards.append(len(hand.board))
    if not hand.is_finished():
        raise ReplayError(f"the hand is not finished after the record's {len(record.actions)}"
                          " actions")
    got_actions = tuple(tuple(a) for a in hand.actions)
    if got_actions != record.actions:
        raise ReplayError(f"the hand applied the actions {list(got_actions)}, the record has"
                          f" {list(record.actions)}")
    got_hole = tuple(tuple(pair) for pair in hand.hole_cards)
    if got_hole != record.hole_cards:
        raise ReplayError(f"the hole cards came out {got_hole}, the record has"
                          f" {record.hole_cards}")
    if tuple(hand.board) != record.board:
        raise ReplayError(f"the board came out {list(hand.board)}, the record has"
                          f" {list(record.board)}")
    _compare_stacks(record, list(hand.stacks))
    return boards


def _nlhe_hand(record: HandRecord) -> Any:
    """A fresh hand for `record`: dealt from its seed, or from its own cards without one."""
    import tablesim_nlhe

    if record.seed is not None:
        return tablesim_nlhe.Hand(list(record.starting_stacks), list(record.blinds or ()),
                                  record.seed, ante=record.ante)
    return tablesim_nlhe.Hand.from_cards(
        list(record.starting_stacks), list(record.blinds or ()),
        [list(pair) for pair in record.hole_cards], list(record.board), ante=record.ante)


def _apply_nlhe(hand: Any, kind: str, amount: int, index: int) -> None:
    try:
        if kind == "f":
            hand.fold()
        elif kind == "cc":
            hand.check_or_call()
        else:
            hand.raise_to(amount)
    except ValueError as error:
        raise ReplayError(f"action {index} ({kind} {amount}) is refused: {error}") from None


# ---- shared helpers ---------------------------------------------------------------------------


def _compare_stacks(record: HandRecord, got: Sequence[int]) -> None:
    for seat, (want, have) in enumerate(zip(record.finishing_stacks, got)):
        if want != have:
            raise ReplayError(f"seat {seat} ({record.players[seat]!r}) finished with {have},"
                              f" the record has {want}")


def _seq(value: Any, what: str) -> Sequence[Any]:
    if isinstance(value, (str, bytes)) or not isinstance(value, Iterable):
        raise TypeError(f"{what} must be a sequence, not {type(value).__name__} ({value!r})")
    return tuple(value)


def _per_seat(value: Any, what: str, seats: int, convert: Any) -> tuple[Any, ...]:
    items = _seq(value, what)
    if len(items) != seats:
        raise ValueError(f"{what} must hold {seats} entries (one per seat), got {len(items)}")
    return tuple(convert(v, f"{what}[{i}]") for i, v in enumerate(items))


def _identifier(value: Any, what: str) -> str:
    if not isinstance(value, str):
        raise TypeError(f"{what} must be a str, not {type(value).__name__} ({value!r})")
    return value


def _player_pair(player: Any, index: int) -> tuple[str, int]:
    """(player_id, balance) from a `PyPokerPlayerInfo` or a pair."""
    if hasattr(player, "player_id") and hasattr(player, "balance"):
        return player.player_id, player.balance
    pair = _seq(player, f"players[{index}]")
    if len(pair) != 2:
        raise ValueError(f"players[{index}] must be (player_id, balance), got {list(pair)!r}")
    return (_identifier(pair[0], f"players[{index}][0]"),
            _u64(pair[1], f"players[{index}][1]"))


def _tablesim_action(action: Any, index: int) -> str:
    """Canonical texts only: a record holds the actions as the game applied them."""
    if isinstance(action, str):
        if action in ("CALL", "FOLD"):
            return action
        word, _, amount = action.partition(" ")
        if word == "RAISE" and amount.isascii() and amount.isdigit() and (
                amount == "0" or not amount.startswith("0")) and int(amount) <= _MAX_U64:
            return action
    raise ValueError(f"actions[{index}] must be 'CALL', 'FOLD' or 'RAISE n' as the game writes"
                     f" them, got {action!r}")


def _nlhe_action(action: Any, index: int, seats: int) -> tuple[int, str, int | None]:
    items = _seq(action, f"actions[{index}]")
    if len(items) != 3:
        raise ValueError(f"actions[{index}] must be (seat, kind, amount), got {list(items)!r}")
    seat, kind, amount = items
    seat = _u64(seat, f"actions[{index}] seat")
    if seat >= seats:
        raise ValueError(f"actions[{index}] names seat {seat}, but the hand has {seats} seats")
    if kind not in _NLHE_KINDS:
        raise ValueError(f"actions[{index}] kind must be one of {_NLHE_KINDS}, got {kind!r}")
    if kind != "cbr":
        if amount not in (None, 0):
            raise ValueError(f"actions[{index}] ({kind}) takes no amount, got {amount!r}")
        return (seat, kind, None)
    return (seat, kind, _u64(amount, f"actions[{index}] amount"))


def _phh_names(seats: int) -> tuple[str, ...]:
    return tuple(f"p{i + 1}" for i in range(seats))


def __getattr__(name: str) -> Any:
    # The PHH functions live in .phh, which imports this module; export them lazily.
    if name in ("to_phh", "from_phh", "write_records", "read_records"):
        from . import phh

        return getattr(phh, name)
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
