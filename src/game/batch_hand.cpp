#include "game/batch_hand.hpp"

#include "game/game_state.hpp"
#include "game/messages.hpp"
#include "game/pot.hpp"
#include "rules/internal_error.hpp"

namespace tablesim {

void BatchHand::deal(DealRng rng, std::span<const std::uint64_t> balances,
                     std::uint64_t minimum_bet) {
  variant_ = RoundVariant::Finished;
  playlist_.refill(0, [](std::size_t) noexcept { return Seat{}; });
  if (const std::optional<TableFault> fault = check_table(balances, minimum_bet)) {
    throw InternalError(describe(*fault));
  }
  if (balances.empty()) throw InternalError(kNoNextItem);

  deck_ = Deck(rng);
  const std::size_t count = balances.size();
  pot_ = 0;
  playlist_.refill(count, [&](std::size_t i) noexcept {
    Seat seat;
    // At most kMaxDealtSeats seats draw two cards each: the deck cannot run out.
    seat.hand = {deck_.draw(), deck_.draw()};
    post_forced_bet(seat, balances[i], forced_bet(i, count, minimum_bet));
    pot_ += seat.committed_balance;
    return seat;
  });
  // Seat 0 has posted the larger forced bet and is passed over: seat 1 acts first.
  playlist_.next([](Seat&) noexcept { return true; });
  expected_bet_ = 2 * minimum_bet;
  minimum_bet_ = minimum_bet;
  table_cards_ = TableCards();
  variant_ = RoundVariant::Preflop;
}

Action BatchHand::act(Action action) {
  if (is_finished()) throw InternalError(kAlreadyFinished);
  if (playlist_.queue_size() == 0) throw InternalError(kNoNextItem);
  const Seat& actor = playlist_.queue_at(0);
  const ActionOutcome outcome = resolve_action(
      action, expected_bet_, minimum_bet_, actor.committed_balance, actor.remaining_balance,
      playlist_.in_play_size(), playlist_.queue_size(), variant_);
  playlist_.next([&](Seat& seat) noexcept {
    pay_action(outcome, seat, pot_, expected_bet_);
    return outcome.keep;
  });
  // Everybody who has acted since must act again, the raiser last.
  if (outcome.raised) playlist_.requeue();

  if (outcome.hand_ends) {
    finish();
  } else if (outcome.round_ends) {
    // The next round's turn order is the order in which the seats acted in this one. At most
    // kMaxDealtSeats seats leave five cards for the table.
    playlist_.requeue();
    deal_next_round_cards(variant_, table_cards_, deck_);
  }
  return outcome.applied;
}

void BatchHand::finish() noexcept {
  const std::size_t count = playlist_.in_play_size();
  std::array<std::array<Card, 2>, kMaxDealtSeats> holes;
  std::array<std::uint64_t, kMaxDealtSeats> weights;
  std::array<std::uint64_t, kMaxDealtSeats> shares;
  for (std::size_t i = 0; i < count; ++i) {
    holes[i] = playlist_.in_play(i).hand;
    weights[i] = playlist_.in_play(i).share_weight;
  }
  pot_shares(pot_, table_cards_, {holes.data(), count}, {weights.data(), count},
             {shares.data(), count});
  for (std::size_t i = 0; i < count; ++i) {
    Seat& seat = playlist_.in_play(i);
    seat.remaining_balance += shares[i];
    seat.committed_balance = 0;
    seat.share_weight = 0;
  }
  variant_ = RoundVariant::Finished;
}

}  // namespace tablesim
