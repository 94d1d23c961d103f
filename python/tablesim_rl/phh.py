"""Hand records in the Poker Hand History format (PHH: one TOML table per hand).

- `to_phh(record)` writes a record as PHH text. A standard hand (rules "nlhe") is plain PHH with
  variant "NT", which any PHH reader replays to the same finishing stacks: seat i is player
  p{i+1} (small blind first, the button last), antes are posted with `ante_trimming_status =
  true`, `min_bet` is the big blind, every seat still in at the showdown shows with a
  "pN sm" line, and the board is dealt street by street. A tablesim hand uses the same fields
  with `_rules = "tablesim"`, so that readers know the payouts follow tablesim's rules:
  `blinds_or_straddles` holds each seat's forced bet (twice the minimum bet for p1, the minimum
  bet for the last seat), `min_bet` is the minimum bet, and "pN cbr X" raises tablesim's bet
  level (a running total over the whole hand) to X, that is "RAISE n" with n = X minus the level
  before.
- `from_phh(text)` reads one hand back, plays it in its rule set (a standard hand in
  `tablesim_nlhe`, from the file's cards; a tablesim hand in `tablesim` from its seed) and
  returns the `HandRecord`; anything the file states that the play contradicts (cards, seats to
  act, finishing stacks) is a ValueError naming it.
- `write_records(records, directory)` and `read_records(directory)` store a stream of records
  as files in PHH's multi-hand form (`[1]`, `[2]`, ... tables), a bounded number per file, and
  read them back lazily in order.

Both rule sets also write `players` (seat identifiers), `finishing_stacks` and, when the cards
came from one, the seed as `_seed` (an integer, or a decimal string above 2**63 - 1, since TOML
integers are signed 64-bit). Writing needs `tomli-w` (`pip install "tablesim[rl]"`).
"""

from __future__ import annotations

import os
import re
import tomllib
from collections.abc import Iterable, Iterator, Mapping, Sequence
from pathlib import Path
from typing import Any

from .records import (
    _MAX_U64,
    HandRecord,
    ReplayError,
    _apply_nlhe,
    _phh_names,
    _play_tablesim,
    _replay_nlhe,
    _replay_tablesim,
    _u64,
)

__all__ = ["to_phh", "from_phh", "write_records", "read_records"]

_MAX_TOML_INT = (1 << 63) - 1
_STREETS = (3, 1, 1)
_PHH_RANKS = {"X": "T"}
_TABLESIM_VALUES = {"T": "X"}
_SUFFIXES = (".phh", ".phhs")


# ---- cards ------------------------------------------------------------------------------------


def card_to_phh(card: str) -> str:
    """tablesim's "SA" (suit, value) as PHH's "As" (rank, lower-case suit); "CX" is "Tc"."""
    return _PHH_RANKS.get(card[1], card[1]) + card[0].lower()


def cards_from_phh(text: str, what: str) -> list[str]:
    """PHH card texts run together ("AsKh") as tablesim texts (["SA", "HK"])."""
    if len(text) % 2:
        raise ValueError(f"{what}: {text!r} is not a run of two-character cards")
    cards = []
    for i in range(0, len(text), 2):
        rank, suit = text[i], text[i + 1]
        if rank == "?" or suit == "?":
            raise ValueError(f"{what}: unknown cards ({text!r}) cannot be replayed")
        value = _TABLESIM_VALUES.get(rank, rank)
        if value not in "23456789XJQKA" or suit not in "hdcs":
            raise ValueError(f"{what}: {text[i:i + 2]!r} is not a card")
        cards.append(suit.upper() + value)
    return cards


def _cards(cards: Iterable[str]) -> str:
    return "".join(card_to_phh(c) for c in cards)


# ---- writing ----------------------------------------------------------------------------------


def to_phh(record: HandRecord) -> str:
    """The PHH text of `record` (a single hand). The record is played again first, so that the
    file states when each street was dealt; a record that does not replay raises ReplayError."""
    return _dumps(_phh_table(record))


def _phh_table(record: HandRecord) -> dict[str, Any]:
    if not isinstance(record, HandRecord):
        raise TypeError(f"to_phh takes a HandRecord, not {type(record).__name__}")
    seats = record.seats
    actions = [f"d dh p{s + 1} {_cards(pair)}" for s, pair in enumerate(record.hole_cards)]
    table: dict[str, Any] = {"variant": "NT"}
    if record.rules == "tablesim":
        table["_rules"] = "tablesim"
        table["antes"] = [0] * seats
        bet = record.minimum_bet or 0
        forced = [0] * seats
        forced[-1] = bet
        forced[0] = 2 * bet
        table["blinds_or_straddles"] = forced
        table["min_bet"] = bet
        actions += _tablesim_actions(record)
    else:
        small, big = record.blinds or (0, 0)
        table["ante_trimming_status"] = True
        table["antes"] = [record.ante] * seats
        table["blinds_or_straddles"] = [small, big] + [0] * (seats - 2)
        table["min_bet"] = big
        actions += _nlhe_actions(record)
    table["starting_stacks"] = list(record.starting_stacks)
    table["actions"] = actions
    table["players"] = list(record.players)
    table["finishing_stacks"] = list(record.finishing_stacks)
    if record.table is not None:
        table["table"] = record.table
    if record.hand is not None:
        table["hand"] = record.hand
    if record.seed is not None:
        table["_seed"] = record.seed if record.seed <= _MAX_TOML_INT else str(record.seed)
    for key, value in table.items():
        for item in value if isinstance(value, list) else [value]:
            if isinstance(item, int) and not isinstance(item, bool) and item > _MAX_TOML_INT:
                raise ValueError(f"{key} holds {item}, beyond the largest TOML integer"
                                 f" ({_MAX_TOML_INT}); such a hand cannot be written as PHH")
    return table


def _tablesim_actions(record: HandRecord) -> list[str]:
    trace = _replay_tablesim(record)
    bet = record.minimum_bet or 0
    level = 2 * bet
    lines: list[str] = []
    dealt = 0
    for seat, before, text in zip(trace.actors, trace.board_before, record.actions):
        if before > dealt:
            lines.append(f"d db {_cards(record.board[dealt:before])}")
            dealt = before
        player = f"p{seat + 1}"
        if text == "CALL":
            lines.append(f"{player} cc")
        elif text == "FOLD":
            lines.append(f"{player} f")
        else:
            level += int(text.split()[1])
            lines.append(f"{player} cbr {level}")
    if len(trace.shown_order) > 1:
        lines += [f"p{s + 1} sm {_cards(record.hole_cards[s])}" for s in sorted(trace.shown_order)]
    return lines


def _nlhe_actions(record: HandRecord) -> list[str]:
    boards = _replay_nlhe(record)
    lines: list[str] = []
    dealt = 0
    folded: set[int] = set()
    last = len(record.actions) - 1
    for i, ((seat, kind, amount), board) in enumerate(zip(record.actions, boards)):
        player = f"p{seat + 1}"
        lines.append(f"{player} cbr {amount}" if kind == "cbr" else f"{player} {kind}")
        if kind == "f":
            folded.add(seat)
        if i < last and board > dealt:
            lines += _deal(record.board, dealt, board)
            dealt = board
    # Once betting is over, every seat still in shows, then the rest of the board comes
    # (betting can end early when all but one seat are all-in).
    contenders = [s for s in range(record.seats) if s not in folded]
    if len(contenders) > 1:
        lines += [f"p{s + 1} sm {_cards(record.hole_cards[s])}" for s in contenders]
    lines += _deal(record.board, dealt, len(record.board))
    return lines


def _deal(board: Sequence[str], start: int, end: int) -> list[str]:
    """"d db" lines for the streets from `start` cards dealt to `end`, one line per street."""
    lines = []
    position = 0
    for size in _STREETS:
        if start <= position and position + size <= end:
            lines.append(f"d db {_cards(board[position:position + size])}")
        position += size
    return lines


def _dumps(table: Mapping[str, Any]) -> str:
    try:
        import tomli_w
    except ImportError:
        raise ImportError("writing PHH needs tomli-w: pip install 'tablesim[rl]'") from None
    return tomli_w.dumps(table)


# ---- reading ----------------------------------------------------------------------------------


def from_phh(text: str) -> HandRecord:
    """The record of the single PHH hand in `text`, played in its rule set (see the module
    documentation). Raises ValueError naming what the file gets wrong or what it uses that this
    reader cannot replay (unknown cards, straddles, other variants)."""
    if not isinstance(text, str):
        raise TypeError(f"from_phh takes the PHH text as a str, not {type(text).__name__}")
    try:
        table = tomllib.loads(text)
    except tomllib.TOMLDecodeError as error:
        raise ValueError(f"not valid TOML: {error}") from None
    return _from_table(table)


def _from_table(table: Mapping[str, Any]) -> HandRecord:
    variant = table.get("variant")
    if variant != "NT":
        raise ValueError(f"only no-limit Texas hold'em (variant 'NT') can be read, got"
                         f" {variant!r}")
    rules = table.get("_rules", "nlhe")
    if rules not in ("tablesim", "nlhe"):
        raise ValueError(f"_rules must be 'tablesim' or 'nlhe', got {rules!r}")
    stacks = _int_list(table, "starting_stacks")
    seats = len(stacks)
    if seats < 2:
        raise ValueError(f"starting_stacks must hold at least 2 seats, got {seats}")
    seed = table.get("_seed", table.get("seed"))
    if isinstance(seed, str) and seed.isascii() and seed.isdigit():
        seed = int(seed)
    if seed is not None:
        seed = _u64(seed, "_seed")
    players = table.get("players")
    names = _phh_names(seats) if players is None else players
    hand = _parse_actions(table.get("actions"), seats)
    common = dict(players=names, seed=seed, table=table.get("table"),
                  hand=table.get("hand"))
    for key in ("table", "hand"):
        if not isinstance(common[key], (int, type(None))) or isinstance(common[key], bool):
            common[key] = None  # a name rather than a number: not a Tables position
    blinds = _int_list(table, "blinds_or_straddles", seats)
    antes = table.get("antes", 0)
    antes = [antes] * seats if isinstance(antes, int) else _int_list(table, "antes", seats)
    min_bet = table.get("min_bet")
    if rules == "tablesim":
        record = _tablesim_from(table, stacks, blinds, antes, min_bet, hand, common)
    else:
        record = _nlhe_from(table, stacks, blinds, antes, min_bet, hand, common)
    finishing = table.get("finishing_stacks")
    if finishing is not None and list(finishing) != list(record.finishing_stacks):
        raise ValueError(f"finishing_stacks says {list(finishing)}, but the hand finishes with"
                         f" {list(record.finishing_stacks)}")
    return record


class _ParsedActions:
    def __init__(self, seats: int) -> None:
        self.hole: list[list[str] | None] = [None] * seats
        self.board: list[str] = []
        self.moves: list[tuple[int, str, int, int]] = []  # seat, kind, amount, board dealt
        self.shown: list[tuple[int, list[str]]] = []


def _parse_actions(actions: Any, seats: int) -> _ParsedActions:
    if not isinstance(actions, list):
        raise ValueError(f"actions must be a list of texts, got {actions!r}")
    parsed = _ParsedActions(seats)
    for i, line in enumerate(actions):
        if not isinstance(line, str):
            raise ValueError(f"actions[{i}] must be a text, got {line!r}")
        words = line.split("#", 1)[0].split()
        what = f"actions[{i}] ({line!r})"
        if not words:
            continue
        if words[0] == "d":
            if len(words) == 4 and words[1] == "dh":
                seat = _player(words[2], seats, what)
                cards = cards_from_phh(words[3], what)
                if len(cards) != 2 or parsed.hole[seat] is not None:
                    raise ValueError(f"{what}: each seat is dealt two hole cards once")
                parsed.hole[seat] = cards
            elif len(words) == 3 and words[1] == "db":
                parsed.board += cards_from_phh(words[2], what)
                if len(parsed.board) > 5:
                    raise ValueError(f"{what}: more than five board cards")
            else:
                raise ValueError(f"{what}: not a dealing action of no-limit hold'em")
            continue
        seat = _player(words[0], seats, what)
        kind = words[1] if len(words) > 1 else ""
        if kind in ("f", "cc") and len(words) == 2:
            parsed.moves.append((seat, kind, 0, len(parsed.board)))
        elif kind == "cbr" and len(words) == 3 and words[2].isascii() and words[2].isdigit():
            parsed.moves.append((seat, kind, int(words[2]), len(parsed.board)))
        elif kind == "sm" and len(words) in (2, 3):
            if len(words) == 3 and words[2] != "-":
                parsed.shown.append((seat, cards_from_phh(words[2], what)))
        else:
            raise ValueError(f"{what}: not an action of no-limit hold'em (f, cc, cbr n, sm)")
    missing = [f"p{s + 1}" for s, cards in enumerate(parsed.hole) if cards is None]
    if missing:
        raise ValueError(f"no hole cards dealt to {', '.join(missing)}")
    return parsed


def _player(word: str, seats: int, what: str) -> int:
    if word[:1] != "p" or not word[1:].isascii() or not word[1:].isdigit():
        raise ValueError(f"{what}: {word!r} is not a player (p1 .. p{seats})")
    seat = int(word[1:]) - 1
    if not 0 <= seat < seats:
        raise ValueError(f"{what}: {word!r} is not a player (p1 .. p{seats})")
    return seat


def _int_list(table: Mapping[str, Any], key: str, length: int | None = None) -> list[int]:
    value = table.get(key)
    if not isinstance(value, list) or not all(
            isinstance(v, int) and not isinstance(v, bool) and 0 <= v <= _MAX_U64 for v in value):
        raise ValueError(f"{key} must be a list of non-negative integers, got {value!r}")
    if length is not None and len(value) != length:
        raise ValueError(f"{key} must hold {length} entries (one per seat), got {len(value)}")
    return list(value)


def _check_shown(hand: _ParsedActions, hole_cards: Sequence[Sequence[str]]) -> None:
    for seat, cards in hand.shown:
        if list(cards) != list(hole_cards[seat]):
            raise ValueError(f"p{seat + 1} shows {cards}, but holds {list(hole_cards[seat])}")


def _tablesim_from(table: Mapping[str, Any], stacks: list[int], blinds: list[int],
                   antes: list[int], min_bet: Any, hand: _ParsedActions,
                   common: dict[str, Any]) -> HandRecord:
    if common["seed"] is None:
        raise ValueError("a tablesim hand needs its _seed: the engine deals from it")
    bet = _u64(min_bet, "min_bet")
    forced = [0] * len(stacks)
    forced[-1] = bet
    forced[0] = 2 * bet
    if blinds != forced or any(antes):
        raise ValueError(f"a tablesim hand with min_bet {bet} has blinds_or_straddles {forced}"
                         f" and no antes, got {blinds} and {antes}")
    level = 2 * bet
    texts = []
    for i, (seat, kind, amount, _) in enumerate(hand.moves):
        if kind == "cbr":
            if amount < level:
                raise ValueError(f"move {i}: cbr {amount} is below the bet level {level}")
            texts.append(f"RAISE {amount - level}")
            level = amount
        else:
            texts.append("CALL" if kind == "cc" else "FOLD")
    try:
        trace = _play_tablesim(stacks, bet, common["seed"], texts)
    except ReplayError as error:
        raise ValueError(f"the actions do not play out under tablesim's rules: {error}") from None
    if trace.unplayed:
        raise ValueError(f"the hand is over before move {len(trace.applied)}")
    for i, ((seat, kind, amount, board), actor, before, applied, text) in enumerate(
            zip(hand.moves, trace.actors, trace.board_before, trace.applied, texts)):
        if seat != actor:
            raise ValueError(f"move {i} is by p{seat + 1}, but p{actor + 1} is to act")
        if applied != text:
            raise ValueError(f"move {i} ({text}) is applied by the game as {applied}")
        if board != before:
            raise ValueError(f"move {i} comes with {board} board cards dealt, the game has"
                             f" {before}")
    if not trace.finished:
        raise ValueError("the hand is not finished after its actions")
    hole = [list(pair) for pair in trace.dealt()]
    if hand.hole != hole or hand.board != trace.board:
        raise ValueError(f"the cards differ from the deal of seed {common['seed']}: the file has"
                         f" {hand.hole} and board {hand.board}, the seed deals {hole} and board"
                         f" {trace.board}")
    _check_shown(hand, hole)
    return HandRecord(rules="tablesim", starting_stacks=tuple(stacks),
                      hole_cards=tuple((a, b) for a, b in hole), board=tuple(trace.board),
                      actions=tuple(trace.applied),
                      finishing_stacks=tuple(trace.finishing_stacks), minimum_bet=bet, **common)


def _nlhe_from(table: Mapping[str, Any], stacks: list[int], blinds: list[int],
               antes: list[int], min_bet: Any, hand: _ParsedActions,
               common: dict[str, Any]) -> HandRecord:
    import tablesim_nlhe

    if any(blinds[2:]):
        raise ValueError(f"straddles are not supported: blinds_or_straddles {blinds}")
    small, big = blinds[0], blinds[1]
    if min_bet != big:
        raise ValueError(f"min_bet must equal the big blind ({big}), got {min_bet!r}")
    if len(set(antes)) != 1:
        raise ValueError(f"only the same ante for every seat is supported, got {antes}")
    ante = antes[0]
    if ante and table.get("ante_trimming_status") is not True:
        raise ValueError("a hand with antes must set ante_trimming_status = true (antes count"
                         " as ordinary contributions)")
    try:
        if common["seed"] is not None:
            game = tablesim_nlhe.Hand(stacks, [small, big], common["seed"], ante=ante)
        else:
            game = tablesim_nlhe.Hand.from_cards(stacks, [small, big],
                                                 [cards or [] for cards in hand.hole],
                                                 hand.board, ante=ante)
    except ValueError as error:
        raise ValueError(f"tablesim_nlhe refuses the hand: {error}") from None
    for i, (seat, kind, amount, board) in enumerate(hand.moves):
        if game.is_finished():
            raise ValueError(f"the hand is over before move {i} (p{seat + 1} {kind})")
        if len(game.board) != board:
            raise ValueError(f"move {i} comes with {board} board cards dealt, the hand has"
                             f" {len(game.board)}")
        if game.actor != seat:
            raise ValueError(f"move {i} is by p{seat + 1}, but p{(game.actor or 0) + 1} is to"
                             " act")
        _apply_nlhe(game, kind, amount, i)
    if not game.is_finished():
        raise ValueError("the hand is not finished after its actions")
    hole = [list(pair) for pair in game.hole_cards]
    if hand.hole != hole or list(game.board) != hand.board:
        raise ValueError(f"the cards differ from the hand's: the file has {hand.hole} and board"
                         f" {hand.board}, the hand dealt {hole} and board {list(game.board)}")
    _check_shown(hand, hole)
    return HandRecord.from_nlhe(game, (small, big), seed=common["seed"], ante=ante,
                                players=common["players"])


# ---- streams of records -----------------------------------------------------------------------


def write_records(records: Iterable[HandRecord], directory: str | os.PathLike[str], *,
                  prefix: str = "records", hands_per_file: int = 1000) -> int:
    """Writes `records` into `directory` (created if missing) as PHH multi-hand files
    `{prefix}-00000.phhs`, `{prefix}-00001.phhs`, ..., each holding up to `hands_per_file`
    hands; returns the number of hands written. Records are consumed lazily, so a stream of any
    length needs memory for one file only. An existing file is never overwritten
    (FileExistsError): give each writer its own prefix. Each file appears complete or not at
    all (written under a temporary name, then renamed)."""
    if isinstance(hands_per_file, bool) or not isinstance(hands_per_file, int) or \
            hands_per_file < 1:
        raise ValueError(f"hands_per_file must be a positive int, got {hands_per_file!r}")
    if not isinstance(prefix, str) or not prefix or any(c in prefix for c in "/\\\0"):
        raise ValueError(f"prefix must be a non-empty file name part, got {prefix!r}")
    folder = Path(directory)
    folder.mkdir(parents=True, exist_ok=True)
    written = 0
    batch: list[HandRecord] = []
    number = 0

    def flush() -> None:
        nonlocal number
        target = folder / f"{prefix}-{number:05d}.phhs"
        if target.exists():
            raise FileExistsError(f"{target} exists; records are never overwritten")
        text = "\n".join(f"[{i + 1}]\n{to_phh(r)}" for i, r in enumerate(batch))
        partial = target.with_name(f".{target.name}.partial")
        partial.write_text(text, encoding="utf-8")
        os.replace(partial, target)
        number += 1
        batch.clear()

    for record in records:
        if not isinstance(record, HandRecord):
            raise TypeError(f"write_records takes HandRecord objects, got"
                            f" {type(record).__name__} after {written} records")
        batch.append(record)
        written += 1
        if len(batch) == hands_per_file:
            flush()
    if batch:
        flush()
    return written


def _in_number_order(path: Path) -> list[Any]:
    """Names compared with their numbers as numbers: "x-100000" comes after "x-99999"."""
    return [(0, int(part), "") if part.isdigit() else (1, 0, part)
            for part in re.split(r"(\d+)", path.name)]


def read_records(path: str | os.PathLike[str]) -> Iterator[HandRecord]:
    """Yields the records of a directory written by `write_records` (every `.phh` and `.phhs`
    file, in name order with numbers compared as numbers, hands in file order), or of a single such file, one file in memory at a
    time. A file that is not valid PHH raises ValueError naming it and the hand."""
    source = Path(path)
    if source.is_dir():
        files = sorted((p for p in source.iterdir()
                        if p.suffix in _SUFFIXES and not p.name.startswith(".")),
                       key=_in_number_order)
    elif source.exists():
        files = [source]
    else:
        raise FileNotFoundError(f"no such file or directory: {source}")
    for file in files:
        try:
            table = tomllib.loads(file.read_text(encoding="utf-8"))
        except tomllib.TOMLDecodeError as error:
            raise ValueError(f"{file}: not valid TOML: {error}") from None
        hands = [("", table)] if "variant" in table else list(table.items())
        for name, hand in hands:
            if not isinstance(hand, dict):
                raise ValueError(f"{file}: {name!r} is not a hand table")
            try:
                yield _from_table(hand)
            except ValueError as error:
                where = f"{file} [{name}]" if name else str(file)
                raise ValueError(f"{where}: {error}") from None
