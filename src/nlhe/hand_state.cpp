#include "nlhe/hand_state.hpp"

#include <algorithm>
#include <limits>

#include "rules/deck.hpp"
#include "rules/internal_error.hpp"
#include "rules/standard_rank.hpp"

namespace tablesim::nlhe {
namespace {

constexpr std::uint64_t kMaxChips = std::numeric_limits<std::uint64_t>::max();

// Splits the chips contributed by every seat into pots, one per contribution level of the
// seats marked `in`, each shared by the best ranks among the seats in that reached its level;
// adds the shares to `payout`. The odd chips all go to the lowest winning seat. Chips above
// the highest level of the seats in stay unpaid (the caller checks the total).
template <class Seats>
void split_pots_of(const Seats& seats, int count, const std::array<StandardRank, kMaxSeats>& rank,
                   const std::array<bool, kMaxSeats>& in,
                   std::array<std::uint64_t, kMaxSeats>& payout) {
  std::uint64_t floor = 0;
  for (;;) {
    std::uint64_t level = kMaxChips;
    bool any = false;
    for (int seat = 0; seat < count; ++seat) {
      if (in[seat] && seats[seat].contributed > floor) {
        level = std::min(level, seats[seat].contributed);
        any = true;
      }
    }
    if (!any) return;
    std::uint64_t amount = 0;
    StandardRank best = 0;
    std::uint64_t winners = 0;
    for (int seat = 0; seat < count; ++seat) {
      const std::uint64_t contributed = seats[seat].contributed;
      if (contributed > floor) amount += std::min(contributed, level) - floor;
      if (in[seat] && contributed >= level) {
        if (rank[seat] > best) {
          best = rank[seat];
          winners = 1;
        } else if (rank[seat] == best) {
          ++winners;
        }
      }
    }
    const std::uint64_t share = amount / winners;
    std::uint64_t odd = amount % winners;
    for (int seat = 0; seat < count; ++seat) {
      if (!in[seat] || seats[seat].contributed < level || rank[seat] != best) continue;
      payout[seat] += share + odd;
      odd = 0;
    }
    floor = level;
  }
}

}  // namespace

std::optional<std::string> check_setup(std::span<const std::uint64_t> stacks, Blinds blinds) {
  if (stacks.size() < kMinSeats || stacks.size() > kMaxSeats) {
    return "a hand needs 2 to 23 seats, got " + std::to_string(stacks.size());
  }
  std::uint64_t total = 0;
  for (std::size_t seat = 0; seat < stacks.size(); ++seat) {
    if (stacks[seat] == 0) return "stack of seat " + std::to_string(seat) + " is 0; must be >= 1";
    if (stacks[seat] > kMaxChips - total) {
      return "the stacks total more than 18446744073709551615 chips";
    }
    total += stacks[seat];
  }
  if (blinds.big == 0) return "big blind is 0; must be >= 1";
  if (blinds.small > blinds.big) {
    return "small blind " + std::to_string(blinds.small) + " is above big blind " +
           std::to_string(blinds.big);
  }
  return std::nullopt;
}

std::optional<std::string> check_cards(const Cards& cards, int seats) {
  if (cards.board_count < 0 || cards.board_count > kBoardSize) {
    return "a board has at most 5 cards, got " + std::to_string(cards.board_count);
  }
  std::uint64_t seen = 0;
  auto add = [&seen](Card card) {
    const std::uint64_t bit = std::uint64_t{1} << card.index();
    const bool fresh = (seen & bit) == 0;
    seen |= bit;
    return fresh;
  };
  for (int seat = 0; seat < seats; ++seat) {
    for (Card card : cards.hole[seat]) {
      if (!add(card)) return "card " + to_string(card) + " is given twice";
    }
  }
  for (int i = 0; i < cards.board_count; ++i) {
    if (!add(cards.board[i])) return "card " + to_string(cards.board[i]) + " is given twice";
  }
  return std::nullopt;
}

Cards deal_from_seed(int seats, std::uint64_t seed) noexcept {
  Deck deck(DealRng::from_seed(seed));
  Cards cards;
  // At most 23 * 2 + 5 = 51 cards: the deck never runs out.
  for (int seat = 0; seat < seats; ++seat) cards.hole[seat] = {deck.draw(), deck.draw()};
  for (Card& card : cards.board) card = deck.draw();
  cards.board_count = kBoardSize;
  return cards;
}

HandState::HandState(std::span<const std::uint64_t> stacks, Blinds blinds, std::uint64_t ante,
                     const Cards& cards)
    : cards_(cards), big_blind_(blinds.big) {
  if (auto refusal = check_setup(stacks, blinds)) throw InternalError(*refusal);
  seats_ = static_cast<int>(stacks.size());
  if (auto refusal = check_cards(cards, seats_)) throw InternalError(*refusal);
  actions_.reserve(4 * static_cast<std::size_t>(seats_));
  for (int seat = 0; seat < seats_; ++seat) {
    Seat& s = seat_[seat];
    s.starting = s.stack = stacks[seat];
    const std::uint64_t paid = std::min(ante, s.stack);
    s.stack -= paid;
    s.contributed += paid;
    pot_ += paid;
  }
  const int small_seat = seats_ == 2 ? 1 : 0;
  const int big_seat = seats_ == 2 ? 0 : 1;
  for (auto [seat, blind] : {std::pair{small_seat, blinds.small}, std::pair{big_seat, blinds.big}}) {
    Seat& s = seat_[seat];
    const std::uint64_t paid = std::min(blind, s.stack);
    s.stack -= paid;
    s.bet = paid;
    s.contributed += paid;
    max_bet_ = std::max(max_bet_, paid);
  }
  full_level_ = reopen_level_ = reopened_from_ = max_bet_;
  // The first seat to act follows the last seat holding the largest blind (the big blind, unless
  // antes and short stacks cut the blinds down).
  int last_largest = 0;
  for (int seat = 0; seat < seats_; ++seat) {
    if (seat_[seat].bet == max_bet_) last_largest = seat;
  }
  begin_betting((last_largest + 1) % seats_);
}

bool HandState::needs_to_act(int seat) const noexcept {
  const Seat& s = seat_[seat];
  return !s.folded && s.stack > 0 && (!s.acted || s.bet < max_bet_);
}

bool HandState::can_raise(int seat) const noexcept {
  const Seat& s = seat_[seat];
  if (s.stack + s.bet <= max_bet_) return false;  // everything it has only calls
  // A seat that has acted may raise again after a full raise made since; or, while the latest
  // raise is one that completed a full raise together with the all-ins for less before it, if
  // it acted no later than the level those all-ins started from.
  if (s.acted && s.acted_level >= full_level_ &&
      !(latest_reopens_ && s.acted_level <= reopened_from_)) {
    return false;
  }
  // Someone else must be able to put in more than the current bet.
  for (int other = 0; other < seats_; ++other) {
    const Seat& o = seat_[other];
    if (other != seat && !o.folded && o.stack > 0 && o.stack > max_bet_ - o.bet) return true;
  }
  return false;
}

int HandState::live_count() const noexcept {
  int count = 0;
  for (int seat = 0; seat < seats_; ++seat) count += seat_[seat].folded ? 0 : 1;
  return count;
}

Legal HandState::legal() const {
  if (actor_ < 0) throw InternalError("The hand is finished: no seat is to act");
  const Seat& s = seat_[actor_];
  Legal legal;
  legal.can_check = s.bet >= max_bet_;
  legal.can_fold = !legal.can_check;
  legal.call_amount = legal.can_check ? 0 : std::min(max_bet_ - s.bet, s.stack);
  if (can_raise(actor_)) {
    const std::uint64_t all_in = s.stack + s.bet;
    // A raise adds at least the last full raise and at least the big blind. Compared against
    // the all-in first, so that max_bet_ + step never overflows.
    const std::uint64_t step = std::max(last_raise_, big_blind_);
    const std::uint64_t room = all_in - max_bet_;
    legal.min_raise_to = room <= step ? all_in : max_bet_ + step;
    legal.max_raise_to = all_in;
  }
  return legal;
}

std::optional<Refusal> HandState::act(ActionKind kind, std::uint64_t amount) {
  if (actor_ < 0) return Refusal::Finished;
  const Legal options = legal();
  switch (kind) {
    case ActionKind::Fold:
      if (!options.can_fold) return Refusal::NothingToFold;
      break;
    case ActionKind::CheckOrCall:
      break;
    case ActionKind::BetOrRaise:
      if (!options.min_raise_to) return Refusal::RaiseNotAllowed;
      if (amount < *options.min_raise_to || amount > *options.max_raise_to) {
        return Refusal::RaiseOutOfRange;
      }
      break;
  }
  if (cards_.board_count == kBoardSize) {
    apply(kind, amount);
    return std::nullopt;
  }
  // Some board cards are unknown: try the action on a copy, keep it only if no card is missing.
  HandState next = *this;
  next.apply(kind, amount);
  if (next.missing_cards_) return Refusal::MissingBoardCards;
  *this = std::move(next);
  return std::nullopt;
}

void HandState::apply(ActionKind kind, std::uint64_t amount) {
  Seat& s = seat_[actor_];
  switch (kind) {
    case ActionKind::Fold:
      s.folded = true;
      amount = 0;
      break;
    case ActionKind::CheckOrCall: {
      const std::uint64_t paid = s.bet >= max_bet_ ? 0 : std::min(max_bet_ - s.bet, s.stack);
      s.stack -= paid;
      s.bet += paid;
      s.contributed += paid;
      amount = 0;
      break;
    }
    case ActionKind::BetOrRaise: {
      const std::uint64_t paid = amount - s.bet;
      if (amount - max_bet_ >= last_raise_) {
        last_raise_ = amount - max_bet_;
        full_level_ = amount;
        reopened_from_ = reopen_level_;
        reopen_level_ = amount;
        latest_reopens_ = true;
      } else if (amount - reopen_level_ >= last_raise_) {
        reopened_from_ = reopen_level_;
        reopen_level_ = amount;
        latest_reopens_ = true;
      } else {
        latest_reopens_ = false;
      }
      max_bet_ = amount;
      s.stack -= paid;
      s.bet = amount;
      s.contributed += paid;
      break;
    }
  }
  s.acted = true;
  s.acted_level = max_bet_;
  actions_.push_back({static_cast<std::uint8_t>(actor_), kind, amount});
  advance(actor_);
}

void HandState::advance(int from) {
  if (live_count() == 1) {
    collect_bets();
    finish();
    return;
  }
  if (find_actor((from + 1) % seats_)) return;
  if (end_round()) begin_betting(0);
}

void HandState::begin_betting(int start) {
  do {
    // Unless two seats can put in more than a call, the round is only for the seats facing a
    // bet: the others count as having acted.
    int can_bet = 0;
    for (int seat = 0; seat < seats_; ++seat) {
      const Seat& s = seat_[seat];
      if (!s.folded && s.stack > max_bet_ - s.bet) ++can_bet;
    }
    if (can_bet < 2) {
      for (int seat = 0; seat < seats_; ++seat) {
        if (seat_[seat].bet >= max_bet_) seat_[seat].acted = true;
      }
    }
    if (find_actor(start)) return;
    start = 0;
  } while (end_round());
}

bool HandState::find_actor(int start) noexcept {
  for (int step = 0; step < seats_; ++step) {
    const int seat = (start + step) % seats_;
    if (needs_to_act(seat)) {
      actor_ = seat;
      return true;
    }
  }
  return false;
}

bool HandState::end_round() {
  collect_bets();
  if (street_ == Street::River) {
    finish();
    return false;
  }
  deal_street();
  return !missing_cards_;
}

void HandState::collect_bets() noexcept {
  // The uncalled part of the largest bet goes back to its owner.
  int top = -1;
  std::uint64_t second = 0;
  for (int seat = 0; seat < seats_; ++seat) {
    const std::uint64_t bet = seat_[seat].bet;
    if (top < 0 || bet > seat_[top].bet) {
      if (top >= 0) second = std::max(second, seat_[top].bet);
      top = seat;
    } else {
      second = std::max(second, bet);
    }
  }
  if (top >= 0 && seat_[top].bet > second) {
    const std::uint64_t uncalled = seat_[top].bet - second;
    seat_[top].bet -= uncalled;
    seat_[top].stack += uncalled;
    seat_[top].contributed -= uncalled;
  }
  for (int seat = 0; seat < seats_; ++seat) {
    pot_ += seat_[seat].bet;
    seat_[seat].bet = 0;
    seat_[seat].acted = false;
    seat_[seat].acted_level = 0;
  }
  max_bet_ = 0;
  last_raise_ = 0;
  full_level_ = reopen_level_ = reopened_from_ = 0;
  latest_reopens_ = false;
}

void HandState::deal_street() {
  const int target = street_ == Street::Preflop ? 3 : board_dealt_ + 1;
  if (target > cards_.board_count) {
    missing_cards_ = true;
    actor_ = -1;
    return;
  }
  board_dealt_ = target;
  street_ = static_cast<Street>(static_cast<int>(street_) + 1);
}

void HandState::split_pots(const std::array<StandardRank, kMaxSeats>& rank,
                           const std::array<bool, kMaxSeats>& in,
                           std::array<std::uint64_t, kMaxSeats>& payout) const {
  split_pots_of(seat_, seats_, rank, in, payout);
}

void HandState::finish() {
  actor_ = -1;
  street_ = Street::Finished;
  std::array<std::uint64_t, kMaxSeats> payout{};
  if (live_count() == 1) {
    for (int seat = 0; seat < seats_; ++seat) {
      if (!seat_[seat].folded) payout[seat] = pot_;
    }
  } else {
    std::array<StandardRank, kMaxSeats> rank{};
    std::array<Card, 7> seven{};
    std::copy(cards_.board.begin(), cards_.board.end(), seven.begin() + 2);
    for (int seat = 0; seat < seats_; ++seat) {
      if (seat_[seat].folded) continue;
      seven[0] = cards_.hole[seat][0];
      seven[1] = cards_.hole[seat][1];
      rank[seat] = standard_rank(seven);
    }
    // Seats that win no part of any pot leave the showdown as if they had folded; the pots are
    // then one per contribution level of the seats left, so that pots won by the same seats
    // are shared as one (the odd chips of the whole go to the lowest winning seat).
    std::array<bool, kMaxSeats> in{};
    for (int seat = 0; seat < seats_; ++seat) in[seat] = !seat_[seat].folded;
    split_pots(rank, in, payout);
    std::array<bool, kMaxSeats> won{};
    for (int seat = 0; seat < seats_; ++seat) won[seat] = payout[seat] > 0;
    payout = {};
    split_pots(rank, won, payout);
    std::uint64_t paid_out = 0;
    for (int seat = 0; seat < seats_; ++seat) paid_out += payout[seat];
    // Chips of folded seats above every live contribution cannot exist once uncalled bets are
    // returned; keep the books exact regardless.
    if (paid_out != pot_) throw InternalError("The pots do not add up to the chips in the middle");
  }
  for (int seat = 0; seat < seats_; ++seat) seat_[seat].stack += payout[seat];
  pot_ = 0;
}

}  // namespace tablesim::nlhe
