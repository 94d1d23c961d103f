/*
 * Tests the betting round that GameState::new_with_players deals: forced bets, refused tables, how
 * update_state moves chips, turn order and history, how a hand ends and pays out, and the
 * read-only views. Each test builds a round with new_game, drives it with update_state, and reads
 * it through helpers that turn the running round's seat lists, histories and cards into comparable
 * names and Chips. as_running and as_finished pick the round's shape, so a helper that needs
 * running seats throws on a finished hand. Engine failures are read as InternalError messages
 * through internal_error_of, and several tests compare the round to an earlier copy to show that a
 * failed or read-only call changed nothing.
 */
#include "game/game_state.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "game/messages.hpp"
#include "rules/internal_error.hpp"

namespace tablesim {
namespace {

// The two shapes of a hand; a test that reads the wrong one fails with this exception.
const RunningRound& as_running(const BettingRound& round) {
  if (round.running() == nullptr) throw std::logic_error("the hand is finished");
  return *round.running();
}
const FinishedHand& as_finished(const BettingRound& round) {
  if (round.finished() == nullptr) throw std::logic_error("the hand is still running");
  return *round.finished();
}

using Names = std::vector<std::string>;
// The largest balance, used for the overflow cases.
constexpr std::uint64_t kMax = UINT64_MAX;

BettingRound new_game(std::vector<std::uint64_t> balances, std::uint64_t minimum_bet,
                      std::uint64_t seed = 1) {
  std::vector<Player> players;
  for (std::size_t i = 0; i < balances.size(); ++i) {
    // Seats are named A, B, C and so on by list position, so a name in a test also tells the
    // seat's place.
    players.push_back(Player{std::string(1, static_cast<char>('A' + i)), balances[i]});
  }
  // The default seed 1 is used wherever the dealt cards do not matter.
  return GameState::new_with_players(DealRng::from_seed(seed), std::move(players), minimum_bet);
}

Action parse(const char* text) { return Action::try_from(text).value(); }

// remaining, committed and share weight of one seat.
struct Chips {
  std::uint64_t remaining, committed, weight;
  // The defaulted == compares all three fields, and operator<< lets gtest print a mismatch.
  friend bool operator==(const Chips&, const Chips&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Chips& c) {
    return out << "{" << c.remaining << ", " << c.committed << ", " << c.weight << "}";
  }
};

std::map<std::string, Chips> chips_by_seat(const BettingRound& round) {
  std::map<std::string, Chips> chips;
  const auto add = [&](const DealtPlayer& seat) {
    // Keyed by player_id, so seats with the same name would overwrite each other; every test that
    // reads chips names its seats uniquely.
    chips[seat.player_id] = {seat.remaining_balance, seat.committed_balance, seat.share_weight};
  };
  // In-play and removed seats are both read, so folded seats still appear with their chips; a
  // finished round throws through as_running.
  const Playlist<DealtPlayer>& playlist = as_running(round).playlist();
  for (std::size_t i = 0; i < playlist.in_play_size(); ++i) add(playlist.in_play(i));
  for (std::size_t i = 0; i < playlist.removed_size(); ++i) add(playlist.removed_at(i));
  return chips;
}

Names queue_names(const BettingRound& round) {
  Names names;
  for (std::size_t i = 0; i < as_running(round).playlist().queue_size(); ++i) {
    names.push_back(as_running(round).playlist().queue_at(i).player_id);
  }
  return names;
}

Names played_names(const BettingRound& round) {
  Names names;
  for (std::size_t i = 0; i < as_running(round).playlist().played_size(); ++i) {
    names.push_back(as_running(round).playlist().played_at(i).player_id);
  }
  return names;
}

// Each round's history as "id:ACTION" texts, from the round's own lists or from a snapshot.
template <class Rounds>
std::vector<Names> history_texts(const Rounds& rounds) {
  std::vector<Names> texts;
  // Rounds only needs size() and an operator[] giving a range of ActionHistory, which both
  // histories() and an environment's game_history provide.
  for (std::size_t i = 0; i < rounds.size(); ++i) {
    Names entries;
    for (const ActionHistory& entry : rounds[i]) {
      entries.push_back(entry.player_id + ":" + entry.action.to_string());
    }
    texts.push_back(entries);
  }
  return texts;
}

Names card_texts(std::span<const Card> cards) {
  Names texts;
  for (Card card : cards) texts.push_back(to_string(card));
  return texts;
}

std::vector<DealtPlayerVisible> visible_seats(const SeatStates& seats) {
  std::vector<DealtPlayerVisible> visible;
  // Copies each entry into a plain vector so whole seat lists compare with ==.
  for (std::size_t i = 0; i < seats.size(); ++i) visible.push_back(seats[i]);
  return visible;
}

template <class F>
std::string internal_error_of(F&& f) {
  try {
    f();
  } catch (const InternalError& error) {
    return error.what();
  }
  // Returned when f throws nothing; exceptions of other types pass through uncaught.
  return "no internal error";
}

TEST(NewWithPlayers, PostsForcedBetsAndPassesOverSeatZero) {
  struct Case {
    std::vector<std::uint64_t> balances;
    std::uint64_t minimum_bet;
    std::vector<Chips> chips;  // seat order
    std::uint64_t pot, expected_bet;
  };
  // Seat 0 posts twice the minimum bet, the last seat posts the minimum and seat 1 of three posts
  // nothing; in the first case A puts in 20 and C 10, so the pot is 30 and the bet level 20. A
  // seat short of its forced bet posts what it has.
  const Case cases[] = {
      {{100, 100, 100}, 10, {{80, 20, 20}, {100, 0, 0}, {90, 10, 10}}, 30, 20},
      {{100, 100}, 10, {{80, 20, 20}, {90, 10, 10}}, 30, 20},
      // A short seat 0 posts what it has; the bet level is still twice the minimum bet.
      {{15, 100, 100}, 10, {{0, 15, 15}, {100, 0, 0}, {90, 10, 10}}, 25, 20},
      {{100, 100, 0}, 10, {{80, 20, 20}, {100, 0, 0}, {0, 0, 0}}, 20, 20},
      {{100, 100, 100}, 0, {{100, 0, 0}, {100, 0, 0}, {100, 0, 0}}, 0, 0},
      {{kMax - 7, 7}, kMax / 2, {{0, kMax - 7, kMax - 7}, {0, 7, 7}}, kMax, kMax - 1},
  };
  for (const Case& c : cases) {
    const BettingRound round = new_game(c.balances, c.minimum_bet);
    SCOPED_TRACE(testing::Message()
                 << c.balances.size() << " seats, minimum bet " << c.minimum_bet);
    EXPECT_EQ(round.variant(), BettingRound::Variant::Preflop);
    const auto chips = chips_by_seat(round);
    for (std::size_t i = 0; i < c.chips.size(); ++i) {
      EXPECT_EQ(chips.at(std::string(1, static_cast<char>('A' + i))), c.chips[i]) << "seat " << i;
    }
    // In the last case A is asked for 2 x (kMax / 2) = kMax - 1 but has kMax - 7, and B has only 7
    // of kMax / 2, so the pot is exactly kMax - 7 + 7 = kMax while the bet level stays kMax - 1.
    EXPECT_EQ(round.pot(), c.pot);
    EXPECT_EQ(round.expected_bet(), c.expected_bet);
    EXPECT_EQ(as_running(round).minimum_bet(), c.minimum_bet);
    // B acts first preflop, and seat 0, A, is already in the played list.
    EXPECT_EQ(as_running(round).playlist().queue_at(0).player_id, "B");
    EXPECT_EQ(played_names(round), Names{"A"});
    EXPECT_TRUE(round.table_cards().empty());
    // A new hand starts with one empty history list for preflop.
    EXPECT_EQ(history_texts(round.histories()), std::vector<Names>{{}});
  }
}

TEST(NewWithPlayers, DealsSeatsInListOrderFromTheSeed) {
  const BettingRound round = new_game({100, 100}, 10, 0);
  // Seed 0 deals SJ, CQ, S2, CK in that order, so A gets the first two cards and B the next two.
  EXPECT_EQ(card_texts(as_running(round).playlist().played_at(0).hand), (Names{"SJ", "CQ"}));
  EXPECT_EQ(card_texts(as_running(round).playlist().queue_at(0).hand), (Names{"S2", "CK"}));
  // The same balances, minimum bet and seed give equal rounds.
  EXPECT_EQ(round, new_game({100, 100}, 10, 0));
}

// check_table names the first fault of a table; new_with_players refuses the same tables with
// the same message and deals the others.
TEST(NewWithPlayers, RefusesTheTablesCheckTableFaults) {
  const std::vector<std::uint64_t> seats_23(23, 100);
  const std::vector<std::uint64_t> seats_24(24, 100);
  const std::vector<std::uint64_t> huge_24(24, kMax);
  struct Case {
    std::vector<std::uint64_t> balances;
    std::uint64_t minimum_bet;
    std::optional<TableFault> fault;
  };
  // 23 seats need 23 x 2 + 5 = 51 cards, within one deck, while 24 need 53. Balances of kMax and 1
  // sum past kMax, kMax - 1 and 1 do not; kMax / 2 is the largest minimum bet these cases accept.
  const Case cases[] = {
      {seats_23, 1, std::nullopt},
      {seats_24, 1, TableFault::TooManySeats},
      {huge_24, kMax, TableFault::TooManySeats},  // the seat count is checked first
      {{kMax, 1}, 1, TableFault::BalancesOverflow},
      {{kMax, 1}, kMax, TableFault::BalancesOverflow},  // then the balances
      {{kMax - 1, 1}, kMax / 2, std::nullopt},
      {{1, 1}, kMax / 2 + 1, TableFault::MinimumBetOverflow},
      {{}, kMax, TableFault::MinimumBetOverflow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.balances.size() << " seats, minimum bet "
                                    << c.minimum_bet);
    std::vector<Player> players;
    for (std::uint64_t balance : c.balances) players.push_back(Player{"p", balance});
    // check_table returns the first fault or nothing, and new_game throws the describe() text of
    // that fault with the seat count.
    EXPECT_EQ(check_table(players, c.minimum_bet), c.fault);
    if (c.fault) {
      EXPECT_EQ(internal_error_of([&] { new_game(c.balances, c.minimum_bet); }),
                describe(*c.fault, c.balances.size()));
    } else {
      EXPECT_NO_THROW(new_game(c.balances, c.minimum_bet));
    }
  }
  EXPECT_EQ(describe(TableFault::TooManySeats, 24),
            "A hand can be dealt to at most 23 players (two cards each and five table cards from "
            "one deck), got 24");
  EXPECT_EQ(describe(TableFault::BalancesOverflow, 2), kBalancesOverflow);
  EXPECT_EQ(describe(TableFault::MinimumBetOverflow, 2), kMinimumBetOverflow);
  // An empty table with minimum bet 10 is refused with kNoNextItem rather than a describe()
  // message.
  EXPECT_EQ(internal_error_of([] { new_game({}, 10); }), kNoNextItem);
}

// The largest table still has a card for every round.
TEST(NewWithPlayers, TheLargestTablePlaysToTheRiver) {
  // Calling to the end must reach five table cards without running out of deck, and the finished
  // hand keeps all kMaxDealtSeats seats.
  BettingRound round = new_game(std::vector<std::uint64_t>(kMaxDealtSeats, 100), 1);
  while (!round.is_finished()) round.update_state(Action::call());
  EXPECT_EQ(round.table_cards().size(), 5u);
  EXPECT_EQ(as_finished(round).seat_count(), kMaxDealtSeats);
}

TEST(NewWithPlayers, ASinglePlayerGameHasNobodyToAct) {
  BettingRound round = new_game({100}, 10);
  EXPECT_EQ(chips_by_seat(round).at("A"), (Chips{80, 20, 20}));
  const BettingRound before = round;
  // With one seat nobody is queued, so update_state and get_environment throw and the round stays
  // equal to the copy taken before.
  EXPECT_EQ(internal_error_of([&] { round.update_state(Action::call()); }), kNoNextItem);
  EXPECT_EQ(internal_error_of([&] { round.get_environment(); }), kNoPlayer);
  EXPECT_EQ(round, before);
  EXPECT_EQ(round.get_players().size(), 1u);
}

// Three seats with 100 chips and minimum bet 10, step by step.
TEST(UpdateState, WorkedThreeSeatHand) {
  struct Step {
    const char* action;
    Chips a, b, c;
    std::uint64_t pot, expected_bet;
    Names queue, played;
  };
  // Tracing the raise: C had 10 committed and RAISE 10 lifts the bet level from 20 to 30, so C
  // pays 20, keeps 70, and the pot grows from 50 to 70; the queue refills with A, B and C, raiser
  // last, and played empties.
  const Step steps[] = {
      {"CALL", {80, 20, 20}, {80, 20, 30}, {90, 10, 10}, 50, 20, {"C"}, {"A", "B"}},
      {"RAISE 10", {80, 20, 20}, {80, 20, 30}, {70, 30, 70}, 70, 30, {"A", "B", "C"}, {}},
      {"CALL", {70, 30, 70}, {80, 20, 30}, {70, 30, 70}, 80, 30, {"B", "C"}, {"A"}},
      {"CALL", {70, 30, 70}, {70, 30, 80}, {70, 30, 70}, 90, 30, {"C"}, {"A", "B"}},
      // C is level: the check moves nothing and the flop is dealt.
      {"CALL", {70, 30, 70}, {70, 30, 80}, {70, 30, 70}, 90, 30, {"A", "B", "C"}, {}},
  };
  BettingRound round = new_game({100, 100, 100}, 10);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.action);
    round.update_state(parse(step.action));
    const auto chips = chips_by_seat(round);
    EXPECT_EQ(chips.at("A"), step.a);
    EXPECT_EQ(chips.at("B"), step.b);
    EXPECT_EQ(chips.at("C"), step.c);
    EXPECT_EQ(round.pot(), step.pot);
    EXPECT_EQ(round.expected_bet(), step.expected_bet);
    EXPECT_EQ(queue_names(round), step.queue);
    EXPECT_EQ(played_names(round), step.played);
  }
  EXPECT_EQ(round.variant(), BettingRound::Variant::Flop);
  EXPECT_EQ(round.table_cards().size(), 3u);
  EXPECT_EQ(history_texts(round.histories()),
            (std::vector<Names>{{"B:CALL", "C:RAISE 10", "A:CALL", "B:CALL", "C:CALL"}, {}}));

  // Three calls finish the flop; the pot stays 90 and a new empty history list starts the turn.
  for (int i = 0; i < 3; ++i) round.update_state(Action::call());
  EXPECT_EQ(round.variant(), BettingRound::Variant::Turn);
  EXPECT_EQ(round.pot(), 90u);
  EXPECT_EQ(queue_names(round), (Names{"A", "B", "C"}));
  EXPECT_EQ(history_texts(round.histories()).back(), Names{});
  EXPECT_EQ(history_texts(round.histories())[1], (Names{"A:CALL", "B:CALL", "C:CALL"}));
}

TEST(UpdateState, TwoSeatsCallingReachTheRiverOnTheSeedZeroCards) {
  BettingRound round = new_game({100, 100}, 10, 0);
  round.update_state(Action::call());  // seat 1 completes; seat 0 does not act preflop
  EXPECT_EQ(round.variant(), BettingRound::Variant::Flop);
  EXPECT_EQ(queue_names(round), (Names{"A", "B"}));
  while (!round.is_finished()) round.update_state(Action::call());
  EXPECT_EQ(card_texts(round.table_cards()), (Names{"D3", "SQ", "SX", "CA", "S5"}));
  EXPECT_EQ(history_texts(round.histories()),
            (std::vector<Names>{
                {"B:CALL"}, {"A:CALL", "B:CALL"}, {"A:CALL", "B:CALL"}, {"A:CALL", "B:CALL"}}));
  // Seat 0's pair of queens (CQ with the board's SQ) beats seat 1's ace high.
  const FinishedHand& hand = as_finished(round);
  ASSERT_EQ(hand.players().size(), 2u);
  // Finished seats keep their id and hand with committed chips and share weight back at 0; A ends
  // with 80 + 40 = 120.
  EXPECT_EQ(hand.players()[0], (DealtPlayer{"A", 120, 0, 0, hand.players()[0].hand}));
  EXPECT_EQ(hand.players()[1], (DealtPlayer{"B", 80, 0, 0, hand.players()[1].hand}));
  // payout(i) belongs to players()[i], and player_position(i) maps that entry back to its seat;
  // the whole pot of 40 goes to A.
  EXPECT_EQ(hand.payout(0), 40u);
  EXPECT_EQ(hand.payout(1), 0u);
  EXPECT_EQ(hand.player_position(0), 0u);
  EXPECT_EQ(hand.player_position(1), 1u);
  EXPECT_EQ(hand.seat_count(), 2u);
  // pot() still reads the pot after the hand ends.
  EXPECT_EQ(round.pot(), 40u);
}

TEST(UpdateState, AFoldLeavingOneSeatEndsTheHand) {
  BettingRound round = new_game({100, 100}, 10);
  round.update_state(Action::fold());
  ASSERT_TRUE(round.is_finished());
  ASSERT_EQ(as_finished(round).players().size(), 1u);
  const DealtPlayer& winner = as_finished(round).players()[0];
  EXPECT_EQ(winner.player_id, "A");
  // A collects the pot of 30 and ends with 80 + 30 = 110.
  EXPECT_EQ(winner.remaining_balance, 110u);
  EXPECT_EQ(winner.committed_balance, 0u);
  // A folded seat is listed as a Player with the balance it had not committed, 90 for B.
  EXPECT_EQ(as_finished(round).folded_players(), (std::vector<Player>{{"B", 90}}));
  EXPECT_TRUE(round.table_cards().empty());
  EXPECT_EQ(history_texts(round.histories()), (std::vector<Names>{{"B:FOLD"}}));
  EXPECT_EQ(round.pot(), 30u);
  EXPECT_EQ(round.expected_bet(), 20u);
}

TEST(UpdateState, AFoldMidRoundEndsTheHandEvenIfTheLastSeatIsNotLevel) {
  BettingRound round = new_game({100, 100, 100}, 10);
  round.update_state(parse("RAISE 50"));  // B
  round.update_state(Action::fold());     // C
  round.update_state(Action::fold());     // A
  ASSERT_TRUE(round.is_finished());
  EXPECT_EQ(as_finished(round).players()[0].player_id, "B");
  // B raised 50 onto a bet level of 20 and paid all 70 from nothing committed; the pot 70 + 10 +
  // 20 = 100 comes back to it.
  EXPECT_EQ(as_finished(round).players()[0].remaining_balance, 100u - 70 + 100);
  // Folded seats are listed in the order they folded, each with its remaining balance.
  EXPECT_EQ(as_finished(round).folded_players(), (std::vector<Player>{{"C", 90}, {"A", 80}}));
}

TEST(UpdateState, AFoldByTheLastQueuedSeatEndsTheRound) {
  BettingRound round = new_game({100, 100, 100}, 10);
  round.update_state(Action::call());  // B
  round.update_state(Action::fold());  // C
  // C was the last queued seat and A counts as played, so C's fold closes preflop and the flop
  // queue starts with A.
  EXPECT_EQ(round.variant(), BettingRound::Variant::Flop);
  EXPECT_EQ(queue_names(round), (Names{"A", "B"}));
}

// A caller driving the hand reads seats by their place in the seat list and in turn order, and
// finds each one again in the finished hand with what it was paid.
TEST(UpdateState, SeatsKeepTheirPlacesFromTheDealToThePayout) {
  BettingRound round = new_game({100, 100, 100}, 10);
  round.update_state(Action::call());  // B
  round.update_state(Action::fold());  // C
  const RunningRound& flop = as_running(round);
  ASSERT_EQ(flop.seat_count(), 3u);
  // seat(i) reads by position in the seat list, so folded C is still seat 2 with its 10 chips
  // committed.
  EXPECT_EQ(flop.seat(2), as_running(round).playlist().removed_at(0));
  EXPECT_EQ(flop.seat(2).committed_balance, 10u);
  EXPECT_EQ((std::vector<bool>{flop.folded(0), flop.folded(1), flop.folded(2)}),
            (std::vector<bool>{false, false, true}));
  ASSERT_TRUE(flop.has_seat_to_act());
  EXPECT_EQ(flop.seat_to_act_position(), 0u);
  EXPECT_EQ(flop.seat_to_act().player_id, "A");
  ASSERT_EQ(flop.in_play_count(), 2u);
  // in_play_position maps an index among the in-play seats to the seat position, here B's 1.
  EXPECT_EQ(flop.in_play_position(1), 1u);
  EXPECT_EQ(flop.in_play(1).player_id, "B");
  // The snapshot holds the preflop list and the flop's new one.
  EXPECT_EQ(flop.history_snapshot().size(), 2u);

  round.update_state(Action::fold());  // A
  const FinishedHand& hand = as_finished(round);
  EXPECT_EQ(hand.seat_count(), 3u);
  ASSERT_EQ(hand.players().size(), 1u);
  // The winner B sits at position 1 and is paid the pot of 20 + 20 + 10 = 50.
  EXPECT_EQ(hand.player_position(0), 1u);
  EXPECT_EQ(hand.payout(0), 50u);
  EXPECT_EQ(hand.players()[0].remaining_balance, 80u + 50);
  EXPECT_EQ(hand.folded_players(), (std::vector<Player>{{"C", 90}, {"A", 80}}));
  // folded_position follows fold order: C at position 2 folded first, then A at 0.
  EXPECT_EQ(hand.folded_position(0), 2u);
  EXPECT_EQ(hand.folded_position(1), 0u);
}

// A rejected raise is recorded as a fold and changes no chips.
TEST(UpdateState, RejectedRaisesFold) {
  struct Case {
    std::vector<std::uint64_t> balances;
    std::uint64_t minimum_bet;
    const char* action;
  };
  const Case cases[] = {
      {{100, 100, 100}, 10, "RAISE 9"},                     // below the minimum bet
      {{100, 100, 100}, 10, "RAISE 81"},                    // needs 101 of B's 100
      {{100, 0, 100}, 10, "RAISE 10"},                      // B has nothing left
      {{100, 100, 100}, 10, "RAISE 18446744073709551600"},  // the bet level would wrap
      {{100, 100, 100}, 10, "RAISE 18446744073709551615"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    BettingRound round = new_game(c.balances, c.minimum_bet);
    const auto chips = chips_by_seat(round);
    round.update_state(parse(c.action));
    EXPECT_EQ(chips_by_seat(round), chips);
    EXPECT_EQ(round.pot(), 30u);
    // Each case leaves the forced bets alone: pot 30, bet level 20, B among the removed seats and
    // C next to act.
    EXPECT_EQ(round.expected_bet(), 20u);
    EXPECT_EQ(queue_names(round), Names{"C"});
    EXPECT_EQ(as_running(round).playlist().removed_at(0).player_id, "B");
    EXPECT_EQ(history_texts(round.histories()), std::vector<Names>{{"B:FOLD"}});
  }
}

TEST(UpdateState, BoundaryRaisesAreAccepted) {
  // Exactly the minimum bet, and exactly all of the seat's chips.
  for (const char* action : {"RAISE 10", "RAISE 80"}) {
    BettingRound round = new_game({100, 100, 100}, 10);
    round.update_state(parse(action));
    EXPECT_EQ(history_texts(round.histories())[0], Names{std::string("B:") + action});
    // Both raises are accepted and reopen the round with B queued last; RAISE 80 takes B's 20 + 80
    // = 100, all its chips.
    EXPECT_EQ(queue_names(round), (Names{"C", "A", "B"}));
  }
  // RAISE 0 with minimum bet 0 tops the seat up to the bet level and reopens the round.
  BettingRound round = new_game({100, 100, 100}, 0);
  round.update_state(Action::call());
  round.update_state(Action::raise(0));
  EXPECT_EQ(round.expected_bet(), 0u);
  EXPECT_EQ(queue_names(round), (Names{"A", "B", "C"}));
  EXPECT_EQ(round.variant(), BettingRound::Variant::Preflop);
}

TEST(UpdateState, ASeatWithNoChipsCallsForNothingButSetsItsWeight) {
  BettingRound round = new_game({100, 0, 100}, 10);
  round.update_state(Action::call());
  // B had nothing to pay, so committed stays 0 and the pot stays 30, yet its share weight becomes
  // 30.
  EXPECT_EQ(chips_by_seat(round).at("B"), (Chips{0, 0, 30}));
  EXPECT_EQ(round.pot(), 30u);
}

TEST(UpdateState, TheRaiserActsAgainAfterEveryoneElseAndMayRaiseAgain) {
  BettingRound round = new_game({1000, 1000, 1000}, 10);
  round.update_state(parse("RAISE 10"));  // B
  round.update_state(Action::call());     // C
  round.update_state(Action::call());     // A
  // After C and A call, B is queued again after the others and may raise once more.
  EXPECT_EQ(queue_names(round), Names{"B"});
  round.update_state(parse("RAISE 20"));  // B again
  // 30 + 20 = 50: the raise is added on top of the current bet level.
  EXPECT_EQ(round.expected_bet(), 50u);
  EXPECT_EQ(queue_names(round), (Names{"C", "A", "B"}));
  for (int i = 0; i < 3; ++i) round.update_state(Action::call());
  // The flop's order is the order of play since the last raise, the raiser last.
  EXPECT_EQ(round.variant(), BettingRound::Variant::Flop);
  EXPECT_EQ(queue_names(round), (Names{"C", "A", "B"}));
}

TEST(UpdateState, AFinishedHandTakesNoMoreActions) {
  BettingRound finished = new_game({100, 100}, 10);
  finished.update_state(Action::fold());
  const BettingRound before = finished;
  // A finished hand throws on both calls and stays equal to the copy taken before.
  EXPECT_EQ(internal_error_of([&] { finished.update_state(Action::call()); }), kAlreadyFinished);
  EXPECT_EQ(internal_error_of([&] { finished.get_environment(); }), kFinishedHasNoSeatToAct);
  EXPECT_EQ(finished, before);
}

TEST(Views, EnvironmentOfTheSeatToAct) {
  BettingRound round = new_game({100, 100, 100}, 10);
  Environment environment = round.get_environment();
  // The environment's current player is the front of the queue.
  EXPECT_EQ(environment.current_player, as_running(round).playlist().queue_at(0));
  EXPECT_EQ(environment.current_player.player_id, "B");
  // player_states lists the other in-play seats in turn order after the current one, as id,
  // remaining and committed chips.
  EXPECT_EQ(visible_seats(environment.player_states),
            (std::vector<DealtPlayerVisible>{{"C", 90, 10}, {"A", 80, 20}}));
  EXPECT_TRUE(environment.table_cards.empty());
  EXPECT_EQ(history_texts(environment.game_history), std::vector<Names>{{}});
  EXPECT_EQ(environment.pot, 30u);
  EXPECT_EQ(environment.minimum_bet, 10u);
  EXPECT_EQ(environment.expected_bet, 20u);
  Names players;
  for (const DealtPlayer& seat : round.get_players()) players.push_back(seat.player_id);
  // get_players lists the in-play seats starting from the seat to act.
  EXPECT_EQ(players, (Names{"B", "C", "A"}));

  round.update_state(Action::call());
  round.update_state(parse("RAISE 10"));
  environment = round.get_environment();
  EXPECT_EQ(environment.current_player.player_id, "A");
  EXPECT_EQ(visible_seats(environment.player_states),
            (std::vector<DealtPlayerVisible>{{"B", 80, 20}, {"C", 70, 30}}));
  EXPECT_EQ(history_texts(environment.game_history),
            (std::vector<Names>{{"B:CALL", "C:RAISE 10"}}));
  EXPECT_EQ(environment.expected_bet, 30u);

  round.update_state(Action::fold());  // A
  environment = round.get_environment();
  // After A folds only C is listed beside B; a folded seat leaves both views.
  EXPECT_EQ(visible_seats(environment.player_states),
            (std::vector<DealtPlayerVisible>{{"C", 70, 30}}));
  EXPECT_EQ(round.get_players().size(), 2u);
  round.update_state(Action::call());  // B
  round.update_state(Action::call());  // C: the flop
  environment = round.get_environment();
  EXPECT_EQ(environment.table_cards.size(), 3u);
  EXPECT_EQ(history_texts(environment.game_history).size(), 2u);
  // The flop adds a second, still empty, history list.
  EXPECT_TRUE(environment.game_history[1].empty());
}

TEST(Views, SnapshotsAndCopiesStayAsTheyWere) {
  BettingRound round = new_game({100, 100, 100}, 10);
  round.update_state(Action::call());
  const Environment before = round.get_environment();
  const BettingRound copy = round;
  round.update_state(parse("RAISE 10"));
  for (int i = 0; i < 3; ++i) round.update_state(Action::call());  // then the flop
  // An environment and a copy taken earlier keep the history of that moment while the round goes
  // on.
  EXPECT_EQ(history_texts(before.game_history), std::vector<Names>{{"B:CALL"}});
  EXPECT_EQ(history_texts(copy.histories()), std::vector<Names>{{"B:CALL"}});
  EXPECT_EQ(history_texts(round.get_environment().game_history),
            (std::vector<Names>{{"B:CALL", "C:RAISE 10", "A:CALL", "B:CALL", "C:CALL"}, {}}));

  // An environment outlives its game.
  Environment orphan;
  {
    BettingRound game = new_game({100, 100}, 10);
    game.update_state(Action::call());
    orphan = game.get_environment();
  }
  // The environment keeps its history after its game is destroyed: B's call ended the two-seat
  // preflop and opened an empty flop list.
  EXPECT_EQ(history_texts(orphan.game_history), (std::vector<Names>{{"B:CALL"}, {}}));
}

// Tables with more seats than the view holds inline list every other seat just the same.
TEST(Views, PlayerStatesOfLargeTables) {
  // Seat counts on both sides of the inline capacity of SeatStates, up to 23 seats.
  for (std::size_t seats : {SeatStates::kInlineSeats, SeatStates::kInlineSeats + 1,
                            SeatStates::kInlineSeats + 2, std::size_t{23}}) {
    BettingRound round = new_game(std::vector<std::uint64_t>(seats, 100), 1);
    round.update_state(Action::fold());  // B
    const Environment environment = round.get_environment();
    std::vector<DealtPlayerVisible> expected;
    // in_play(0) is the seat to act, C after B's fold, so the expected list starts at index 1.
    for (std::size_t i = 1; i < as_running(round).playlist().in_play_size(); ++i) {
      expected.push_back(as_running(round).playlist().in_play(i).make_visible());
    }
    EXPECT_EQ(visible_seats(environment.player_states), expected) << seats << " seats";
    // Every seat but folded B and acting C is listed, with D first.
    EXPECT_EQ(environment.player_states.size(), seats - 2);
    EXPECT_EQ(environment.player_states[0].player_id, "D");
  }
}

TEST(Views, ReadingChangesNothing) {
  BettingRound viewed = new_game({100, 100, 100}, 10, 7);
  BettingRound unviewed = viewed;
  for (int i = 0; i < 6; ++i) {
    // Repeated reads give equal results, and a round that was read stays equal to one that was not
    // after the same calls.
    EXPECT_EQ(viewed.get_environment(), viewed.get_environment());
    EXPECT_EQ(viewed.get_players(), viewed.get_players());
    viewed.update_state(Action::call());
    unviewed.update_state(Action::call());
    EXPECT_EQ(viewed, unviewed);
  }
}

}  // namespace
}  // namespace tablesim
