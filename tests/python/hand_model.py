"""A plain reference model of a whole hand, independent of tablesim.

It deals from the seed itself (PCG32 seed expansion, ChaCha12 keystream, rejection sampling),
evaluates hands by trying every five-card selection, and keeps the seats in the same three lines
as the game: waiting to act (`queue`), acted in this pass (`played`) and folded (`removed`).
Everything is written for clarity, not speed, and shares no code with the module.

`ModelGame(seats, minimum_bet, seed)` takes (player_id, balance) pairs; `advance(text)`,
`is_finished()` and `observed()` mirror what a caller of `tablesim.PyPokerGame` can do and see.
`observed()` has the shape of `table_helpers.observed(game)`: every observable of the game, with
a refused read given as (exception name, args).

The module's own decisions, where the rules leave a choice, are followed here as it documents
them: at most 23 seats, balances adding up to at most 2**64 - 1, a minimum bet of at most
2**63 - 1; Ace, Two, Three, Four, Five is a straight whose top card is its Five; winners whose
weights add up to 0 split the pot evenly, rounded down; shares are exact (no 64-bit wrap).
"""

from __future__ import annotations

import itertools
from collections import Counter
from dataclasses import dataclass, field

from action_model import model_parse, model_text

MAX_CHIPS = 2**64 - 1
MAX_SEATS = 23
MAX_MINIMUM_BET = 2**63 - 1
SUIT_LETTERS = "HDCS"  # suit codes 0 to 3: Hearts, Diamonds, Clubs, Spades
VALUE_TEXTS = "23456789XJQKA"  # value codes 2 to 14

NO_NEXT_ITEM = "There should always be a next item"
NO_PLAYER = "There must always be at least one player"
PARSE_FAILED = "Failed to parse action"
FINISHED = "Cannot get environment of finished game!"

# Hand categories, weakest first.
HIGH_CARD, ONE_PAIR, TWO_PAIR, THREE_OF_A_KIND, STRAIGHT = 1, 2, 3, 4, 5
FLUSH, FULL_HOUSE, FOUR_OF_A_KIND, STRAIGHT_FLUSH = 6, 7, 8, 9

_M32 = 0xFFFFFFFF
_M64 = 2**64 - 1


class PanicException(Exception):
    """The model's stand-in for the module's internal-error exception (same name, same args)."""


# ---- cards and the seeded deck -----------------------------------------------------------------

# A card is (value code, suit code): tuples order by value first, then suit, like the cards.
def card_text(card: tuple[int, int]) -> str:
    value, suit = card
    return SUIT_LETTERS[suit] + VALUE_TEXTS[value - 2]


def _rotate_left(x: int, n: int) -> int:
    return ((x << n) | (x >> (32 - n))) & _M32


def _chacha12_block(key: list[int], counter: int) -> list[int]:
    start = [0x61707865, 0x3320646E, 0x79622D32, 0x6B206574, *key,
             counter & _M32, counter >> 32, 0, 0]
    w = list(start)

    def quarter(a, b, c, d):
        w[a] = (w[a] + w[b]) & _M32
        w[d] = _rotate_left(w[d] ^ w[a], 16)
        w[c] = (w[c] + w[d]) & _M32
        w[b] = _rotate_left(w[b] ^ w[c], 12)
        w[a] = (w[a] + w[b]) & _M32
        w[d] = _rotate_left(w[d] ^ w[a], 8)
        w[c] = (w[c] + w[d]) & _M32
        w[b] = _rotate_left(w[b] ^ w[c], 7)

    for _ in range(6):  # 12 rounds: a column round and a diagonal round, six times
        quarter(0, 4, 8, 12), quarter(1, 5, 9, 13), quarter(2, 6, 10, 14), quarter(3, 7, 11, 15)
        quarter(0, 5, 10, 15), quarter(1, 6, 11, 12), quarter(2, 7, 8, 13), quarter(3, 4, 9, 14)
    return [(a + b) & _M32 for a, b in zip(w, start)]


def key_words(seed: int) -> list[int]:
    """The eight ChaCha key words that PCG32 (XSH-RR) expands the seed into."""
    state, words = seed, []
    for _ in range(8):
        state = (state * 6364136223846793005 + 11634580027462260723) & _M64
        xorshifted = (((state >> 18) ^ state) >> 27) & _M32
        rot = state >> 59
        words.append(((xorshifted >> rot) | (xorshifted << (32 - rot))) & _M32)
    return words


class Deck:
    def __init__(self, seed: int):
        self._key = key_words(seed)
        self._counter = 0
        self._words: list[int] = []
        self.drawn: set[tuple[int, int]] = set()

    def next_u32(self) -> int:
        if not self._words:
            for block in range(4):
                self._words += _chacha12_block(self._key, (self._counter + block) & _M64)
            self._counter = (self._counter + 4) & _M64
        return self._words.pop(0)

    def sample_range(self, low: int, high: int) -> int:
        span = high - low
        zone = ((span << (32 - span.bit_length())) & _M32) - 1
        while True:
            product = self.next_u32() * span
            if product & _M32 <= zone:
                return low + (product >> 32)

    def draw(self) -> tuple[int, int]:
        while True:
            suit = self.sample_range(0, 4)
            value = self.sample_range(2, 15)
            if (value, suit) not in self.drawn:
                self.drawn.add((value, suit))
                return value, suit


# ---- hand evaluation ---------------------------------------------------------------------------

def evaluate(cards: list[tuple[int, int]]) -> tuple:
    """The hand of exactly these cards (one to five) as a tuple that orders like hands do:
    category first, then the category's values, then the top card."""
    cards = sorted(cards)
    top = cards[-1]
    values = [value for value, _ in cards]
    consecutive = all(b == a + 1 for a, b in zip(values, values[1:]))
    wheel = values == [2, 3, 4, 5, 14]  # topped by its Five
    one_suit = len({suit for _, suit in cards}) == 1
    if len(cards) == 5:
        straight_top = cards[3] if wheel else top
        if one_suit and (consecutive or wheel):
            return STRAIGHT_FLUSH, straight_top
        if one_suit:
            return FLUSH, top
        if consecutive or wheel:
            return STRAIGHT, straight_top
    by_count = sorted(Counter(values).items(), key=lambda vc: (vc[1], vc[0]))
    (value, count), second = by_count[-1], (by_count[-2] if len(by_count) > 1 else (0, 0))
    if count >= 4:
        return FOUR_OF_A_KIND, value, top
    if count == 3:
        return (FULL_HOUSE, value, second[0]) if second[1] == 2 else (THREE_OF_A_KIND, value, top)
    if count == 2:
        return (TWO_PAIR, value, second[0], top) if second[1] == 2 else (ONE_PAIR, value, top)
    return HIGH_CARD, top


def best_hand(hole: list, table: list) -> tuple:
    cards = list(table) + list(hole)
    return max(evaluate(list(pick)) for pick in itertools.combinations(cards, min(5, len(cards))))


def winners(table: list, seats: list[Seat]) -> list[int]:
    """Positions of the seats holding the best hand (all of them when tied)."""
    hands = [best_hand(seat.hand, table) for seat in seats]
    return [i for i, hand in enumerate(hands) if hand == max(hands)]


def shares(pot: int, seats: list[Seat], best: list[int]) -> list[int]:
    """What each seat wins: the whole pot to a single best hand, a split by weight among tied
    best hands (evenly when their weights add up to 0), rounded down; the remainder to nobody."""
    weights = sum(seats[i].weight for i in best)
    won = [0] * len(seats)
    for i in best:
        won[i] = pot * seats[i].weight // weights if weights else pot // len(best)
    return won


# ---- the hand ----------------------------------------------------------------------------------

@dataclass
class Seat:
    player_id: str
    remaining: int
    committed: int
    weight: int
    hand: list  # two cards, in the order drawn

    def visible(self) -> tuple:
        return self.player_id, self.remaining, self.committed

    def dealt(self) -> tuple:
        return *self.visible(), [card_text(card) for card in self.hand]


@dataclass
class ModelGame:
    seats: list  # (player_id, balance) pairs, in seat order
    minimum_bet: int
    seed: int
    queue: list = field(default_factory=list)
    played: list = field(default_factory=list)
    removed: list = field(default_factory=list)
    table: list = field(default_factory=list)
    history: list = field(default_factory=lambda: [[]])
    result: tuple | None = None  # (seats still in, folded seats) once finished
    split: tuple | None = None  # (number of winners, their weights' sum, chips paid) once finished

    def __post_init__(self):
        balances = [balance for _, balance in self.seats]
        if len(self.seats) > MAX_SEATS:
            raise ValueError(
                f"A hand can be dealt to at most {MAX_SEATS} players (two cards each and five"
                f" table cards from one deck), got more than {MAX_SEATS}")
        if sum(balances) > MAX_CHIPS:
            raise ValueError(f"The players' balances add up to more than {MAX_CHIPS} chips")
        if self.minimum_bet > MAX_MINIMUM_BET:
            raise ValueError(f"minimum_bet must be at most {MAX_MINIMUM_BET}: the first seat's"
                             " forced bet is twice the minimum bet")
        self.deck = Deck(self.seed)
        last = len(self.seats) - 1
        for index, (player_id, balance) in enumerate(self.seats):
            factor = 2 if index == 0 else 1 if index == last else 0
            hand = [self.deck.draw(), self.deck.draw()]
            posted = min(self.minimum_bet * factor, balance)
            self.queue.append(Seat(player_id, balance - posted, posted, posted, hand))
        self.pot = sum(seat.committed for seat in self.queue)
        self.expected_bet = 2 * self.minimum_bet
        if not self.queue:
            raise PanicException(NO_NEXT_ITEM)
        self.played.append(self.queue.pop(0))  # the first seat has posted and is passed over

    def is_finished(self) -> bool:
        return self.result is not None

    def advance(self, text: str) -> None:
        action = model_parse(text)
        if action is None:
            raise ValueError(PARSE_FAILED)
        if self.result is not None:
            return
        if not self.queue:
            raise PanicException(NO_NEXT_ITEM)
        seat = self.queue.pop(0)
        self._apply(seat, action)
        if len(self.queue) + len(self.played) == 1:
            self._finish()
        elif not self.queue:
            self.queue, self.played = self.played, []
            if len(self.history) == 4:
                self._finish()
            else:
                self.table += [self.deck.draw() for _ in range(3 if len(self.history) == 1 else 1)]
                self.history.append([])

    def _apply(self, seat: Seat, action: tuple) -> None:
        level = self.expected_bet
        if action[0] == "CALL":
            paid = min(level - seat.committed, seat.remaining)
            if seat.committed != level:
                seat.weight = self.pot
            seat.remaining -= paid
            seat.committed += paid
            self.pot += paid
            self._record(seat, "CALL", keep=True)
            return
        if action[0] == "RAISE":
            raised = level + action[1]
            need = raised - seat.committed
            if seat.remaining >= need and action[1] >= self.minimum_bet:
                self.expected_bet = raised
                seat.remaining -= need
                seat.committed = raised
                self.pot += need
                seat.weight = self.pot
                self._record(seat, model_text(action), keep=True)
                self.queue, self.played = self.queue + self.played, []
                return
        self._record(seat, "FOLD", keep=False)  # a fold, or a raise refused as one

    def _record(self, seat: Seat, text: str, keep: bool) -> None:
        self.history[-1].append((seat.player_id, text))
        (self.played if keep else self.removed).append(seat)

    def _finish(self) -> None:
        in_hand = self.queue + self.played
        best = winners(self.table, in_hand) if in_hand else []
        won = shares(self.pot, in_hand, best)
        self.split = (len(best), sum(in_hand[i].weight for i in best), sum(won))
        for seat, chips in zip(in_hand, won):
            seat.remaining += chips
            seat.committed = seat.weight = 0
        self.result = ([seat.dealt() for seat in in_hand],
                       [(seat.player_id, seat.remaining) for seat in self.removed])

    # ---- what a caller sees --------------------------------------------------------------------

    def environment(self) -> dict:
        if self.result is not None:
            raise ValueError(FINISHED)
        if not self.queue:
            raise PanicException(NO_PLAYER)
        return {
            "table_cards": [card_text(card) for card in self.table],
            "current_player": self.queue[0].dealt(),
            "player_states": [seat.visible() for seat in self.queue[1:] + self.played],
            "game_history": [list(entries) for entries in self.history],
            "pot": self.pot,
            "minimum_bet": self.minimum_bet,
            "expected_bet": self.expected_bet,
        }

    def players(self) -> tuple[list, list]:
        if self.result is not None:
            return self.result
        return [], [(seat.player_id, seat.remaining) for seat in self.queue + self.played]

    def observed(self) -> dict:
        return {"finished": self.is_finished(), "environment": outcome(self.environment),
                "players": self.players()}


def outcome(call):
    """call()'s result, or (exception class name, args) when it raises."""
    try:
        return call()
    except (KeyboardInterrupt, SystemExit):
        raise
    except BaseException as error:  # noqa: BLE001 - the internal-error class included
        return type(error).__name__, error.args
