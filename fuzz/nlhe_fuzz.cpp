// libFuzzer target for standard no-limit hold'em hands. The input describes a table, its cards
// and a sequence of decisions; after every step the invariants are checked: every chip is
// accounted for, the options are consistent, a refused action changes nothing, and the hand
// finishes. Anything unexpected aborts.
//
// Input layout (bytes read front to back; a missing byte reads as 0):
//   seat count  1 byte, modulo 25 (0, 1 and 24 exercise the refusals)
//   scale       1 byte: chip magnitudes (small, mixed, or near 2^64 - 1)
//   per seat    8 bytes: the stack, reduced by the scale
//   blinds      8 + 8 bytes, ante 8 bytes, reduced by the scale
//   cards       1 byte: even deals from the next 8 bytes as a seed; odd takes explicit cards
//               (1 byte each, modulo 52) for every seat and then (byte modulo 6) board cards
//   decisions   1 byte each choosing fold, check/call or a raise-to (then 8 bytes for it)
// When the decisions run out before the hand ends, every seat checks or calls until it does.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "nlhe/hand_state.hpp"
#include "../tests/support/nlhe_chips.hpp"

namespace tablesim::nlhe {
namespace {

using test_support::Chips;
using test_support::chips_in_play;

constexpr std::uint64_t kMax = UINT64_MAX;
constexpr int kMaxSteps = 2000;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "nlhe_fuzz: %s\n", what);
  std::abort();
}

void check(bool ok, const char* what) {
  if (!ok) fail(what);
}

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint64_t u64() {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value = value << 8 | byte();
    return value;
  }
  bool empty() const { return at_ >= size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

std::uint64_t scaled(std::uint64_t raw, std::uint8_t scale) {
  switch (scale % 4) {
    case 0: return raw % 50;
    case 1: return raw % 5000;
    case 2: return raw;
    default: return kMax - raw % 1000;
  }
}

struct Snapshot {
  std::vector<std::uint64_t> chips;
  std::optional<int> actor;
  std::size_t actions;
  std::size_t board;
  bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(const HandState& hand) {
  Snapshot s{{hand.pot()}, hand.actor(), hand.actions().size(), hand.board().size()};
  for (int seat = 0; seat < hand.seat_count(); ++seat) {
    s.chips.push_back(hand.stack(seat));
    s.chips.push_back(hand.bet(seat));
  }
  return s;
}

void run(Reader& in) {
  const int seats = in.byte() % 25;
  const std::uint8_t scale = in.byte();
  std::vector<std::uint64_t> stacks;
  for (int seat = 0; seat < seats; ++seat) stacks.push_back(scaled(in.u64(), scale));
  Blinds blinds{scaled(in.u64(), scale), scaled(in.u64(), scale)};
  const std::uint64_t ante = scaled(in.u64(), scale);
  if (check_setup(stacks, blinds)) return;  // refused up front, as the module does

  Cards cards;
  if (in.byte() % 2 == 0) {
    cards = deal_from_seed(seats, in.u64());
  } else {
    for (int seat = 0; seat < seats; ++seat) {
      cards.hole[seat] = {Card::from_index(in.byte() % kCardCount),
                          Card::from_index(in.byte() % kCardCount)};
    }
    cards.board_count = in.byte() % 6;
    for (int i = 0; i < cards.board_count; ++i) cards.board[i] = Card::from_index(in.byte() % kCardCount);
    if (check_cards(cards, seats)) return;
  }

  HandState hand(stacks, blinds, ante, cards);
  if (hand.missing_board_cards()) {
    check(hand.board_known() < kBoardSize && !hand.actor(), "stalled for no reason");
    return;  // refused by the module
  }
  Chips total = 0;
  for (std::uint64_t stack : stacks) total += stack;
  for (int step = 0; !hand.is_finished(); ++step) {
    check(step < kMaxSteps, "the hand does not finish");
    check(chips_in_play(hand) == total, "chips are not conserved");
    const Legal legal = hand.legal();
    const int actor = *hand.actor();
    check(legal.can_fold != legal.can_check, "fold and check are not exclusive");
    check(legal.call_amount <= hand.stack(actor), "the call exceeds the stack");
    if (legal.min_raise_to) {
      check(*legal.min_raise_to <= *legal.max_raise_to, "empty raise range");
      check(*legal.max_raise_to == hand.stack(actor) + hand.bet(actor), "max is not all-in");
    }
    const Snapshot before = snapshot(hand);
    std::optional<Refusal> refusal;
    const std::uint8_t choice = in.empty() ? 1 : in.byte() % 3;
    if (choice == 0) {
      refusal = hand.act(ActionKind::Fold);
      check(legal.can_fold ? !refusal || *refusal == Refusal::MissingBoardCards
                           : refusal == Refusal::NothingToFold,
            "fold refused or accepted wrongly");
    } else if (choice == 1) {
      refusal = hand.act(ActionKind::CheckOrCall);
    } else {
      const std::uint64_t raw = in.u64();
      std::uint64_t amount = raw;
      if (legal.min_raise_to && raw % 2 == 0) {
        const std::uint64_t span = *legal.max_raise_to - *legal.min_raise_to;
        amount = *legal.min_raise_to + (span == kMax ? raw : raw % (span + 1));
      }
      refusal = hand.act(ActionKind::BetOrRaise, amount);
      const bool legal_amount = legal.min_raise_to && amount >= *legal.min_raise_to &&
                                amount <= *legal.max_raise_to;
      check(!refusal || !legal_amount || *refusal == Refusal::MissingBoardCards,
            "a legal raise was refused");
      check(refusal || legal_amount, "an illegal raise was accepted");
    }
    if (refusal) {
      check(snapshot(hand) == before, "a refused action changed the hand");
      if (*refusal == Refusal::MissingBoardCards) return;  // the replay ends here
    }
  }
  check(chips_in_play(hand) == total, "chips are not conserved at the end");
  check(hand.pot() == 0, "chips left in the middle");
  check(hand.act(ActionKind::CheckOrCall) == Refusal::Finished, "acted after the end");
}

}  // namespace
}  // namespace tablesim::nlhe

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tablesim::nlhe::Reader in(data, size);
  tablesim::nlhe::run(in);
  return 0;
}
