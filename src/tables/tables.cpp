/*
 * Runs a batch of independent tables, each holding a hand engine, its TableState and the mapping
 * between hand seats and table seats. After every deal and every applied action, publish caches
 * the actor's legal actions and writes its mask, table seat and observation into the caller's
 * buffers at the table's row. step applies one choice per table across the pool's threads; a
 * finished hand writes its rewards and done flag, may be recorded, and the next hand is dealt at
 * once. step expects each non-negative choice to be legal, which check_actions tests against the
 * cached legal sets.
 */
#include "tables/tables.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace tablesim::tables {
namespace {

// Scrambles 64 bits with an add and two xor-shift and multiply rounds; every step is invertible
// (both multipliers are odd), so distinct inputs give distinct outputs.
std::uint64_t mix(std::uint64_t x) noexcept {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Table stacks sum to at most this, so any reward, a final stack minus a starting one, fits in
// int64.
constexpr std::uint64_t kMaxTotalChips = std::numeric_limits<std::int64_t>::max();

}  // namespace

// Each input is folded in after a mix of what came before, so a hand's seed depends only on (seed,
// table, hand) and not on which thread deals it.
std::uint64_t hand_seed(std::uint64_t seed, std::uint64_t table, std::uint64_t hand) noexcept {
  return mix(mix(mix(seed) ^ table) ^ hand);
}

// Returns the message of the first failed check, or nothing when the config is usable.
std::optional<std::string> check_config(const TablesConfig& config) {
  if (config.num_tables == 0) return "num_tables must be at least 1, got 0";
  if (config.seats < 2 || config.seats > kMaxSeats) {
    return "seats must be from 2 to " + std::to_string(kMaxSeats) + ", got " +
           std::to_string(config.seats);
  }
  if (config.stacks.size() != config.seats) {
    return "stack must be one int or " + std::to_string(config.seats) +
           " ints (one per seat), got " + std::to_string(config.stacks.size());
  }
  std::uint64_t total = 0;
  for (std::uint64_t stack : config.stacks) {
    // Compared against the room left so the running total itself never overflows.
    if (stack > kMaxTotalChips - total) {
      return "the stacks of a table add up to more than 9223372036854775807 chips, so a "
             "reward could overflow int64";
    }
    total += stack;
  }
  if (config.minimum_bet > kMaxTotalChips) {
    return "minimum_bet must be at most 9223372036854775807, got " +
           std::to_string(config.minimum_bet);
  }
  if (config.threads == 0) return "threads must be at least 1, got 0";
  if (config.raise_fractions.size() > ActionSet::kMaxFractions) {
    return "raise_fractions holds at most " + std::to_string(ActionSet::kMaxFractions) +
           " fractions, got " + std::to_string(config.raise_fractions.size());
  }
  for (double fraction : config.raise_fractions) {
    if (!std::isfinite(fraction) || fraction <= 0.0) {
      return "raise_fractions must be finite and greater than 0, got " + std::to_string(fraction);
    }
  }
  return std::nullopt;
}

// Share p of the tables is [n * p / parts, n * (p + 1) / parts); `next` is its first table not
// yet taken in the current step.
struct alignas(64) Tables::Share {
  // Any thread may claim tables from this counter with fetch_add; the 64-byte alignment keeps the
  // shares' counters apart in memory.
  std::atomic<std::size_t> next{0};
  std::size_t end = 0;
};

struct Tables::Table {
  TablesimHand hand;
  TableState state;
  std::uint64_t hand_number = 0;
  std::uint64_t seed = 0;
  std::array<std::uint64_t, kMaxSeats> balances{};   // at the deal, by hand seat
  std::array<std::uint8_t, kMaxSeats> table_seat{};  // by hand seat
  std::array<std::uint8_t, kMaxSeats> hand_seat{};   // by table seat; kNoSeat when not dealt in
  LegalActions legal;
  bool rewards_written = false;  // the table's rewards row holds the rewards of a finished hand
  std::vector<HandRecord> records;
};

// The pool never has more parts than tables, so each slice n * p / parts .. n * (p + 1) / parts
// holds at least one table; a minimum_bet of 0 leaves chip_scale at 1 instead of dividing by zero.
Tables::Tables(TablesConfig config, Outputs outputs)
    : config_(std::move(config)),
      outputs_(outputs),
      layout_(config_.seats),
      action_set_(config_.raise_fractions, config_.fold_when_free),
      chip_scale_(config_.raw_units || config_.minimum_bet == 0
                      ? 1.0
                      : 1.0 / static_cast<double>(config_.minimum_bet)),
      tables_(new Table[config_.num_tables]),
      legal_sets_(new std::uint32_t[config_.num_tables]()),
      pool_(std::min(config_.threads, config_.num_tables)),
      shares_(new Share[pool_.parts()]) {
  for (std::size_t i = 0; i < kMaxSeats; ++i) full_table_[i] = static_cast<std::uint8_t>(i);
  for (std::size_t t = 0; t < config_.num_tables; ++t) {
    tables_[t].hand.keep_actions(config_.record);
  }
  // The legal set depends only on free and can_raise, so each combination gets a ready row: key
  // bit 0 set means something to call, bit 1 that a raise is possible.
  for (std::size_t key = 0; key < mask_rows_.size(); ++key) {
    LegalActions legal;
    legal.free = (key & 1) == 0;
    legal.can_raise = (key & 2) != 0;
    MaskRow& row = mask_rows_[key];
    row.legal_set = action_set_.legal_set(legal);
    for (std::size_t i = 0; i < action_set_.num_actions(); ++i) {
      row.mask[i] = (row.legal_set >> i) & 1;
    }
  }
}

Tables::~Tables() = default;

void Tables::deal(Table& table, std::size_t index, std::span<const std::uint64_t> stacks,
                  std::uint64_t seed, std::span<const std::uint8_t> table_seats) {
  const std::size_t count = stacks.size();
  // Cleared first so table seats left out of this hand read as kNoSeat, which makes observe return
  // false for them.
  table.hand_seat.fill(kNoSeat);
  for (std::size_t i = 0; i < count; ++i) {
    table.table_seat[i] = table_seats[i];
    table.hand_seat[table_seats[i]] = static_cast<std::uint8_t>(i);
    table.balances[i] = stacks[i];
  }
  table.seed = seed;
  table.hand.deal(stacks, config_.minimum_bet, seed, table.state);
  publish(table, index);
}

void Tables::publish(Table& t, std::size_t index) noexcept {
  const TableState& state = t.state;
  // Cached because step_table and action() map the next choice through these same legal actions,
  // and legal_sets_ lets check_actions test it.
  t.legal = legal_actions(state, state.actor);
  const MaskRow& row = mask_rows_[mask_key(t.legal)];
  legal_sets_[index] = row.legal_set;
  const std::size_t actions = action_set_.num_actions();
  std::memcpy(outputs_.masks + index * actions, row.mask.data(), actions);
  outputs_.actors[index] = t.table_seat[state.actor];
  encode_observation(state, state.actor, layout_, chip_scale_,
                     outputs_.observations + index * layout_.size());
}

void Tables::reset(std::optional<std::uint64_t> seed) {
  // A given seed replaces the configured one for this and every later hand.
  if (seed) config_.seed = *seed;
  auto job = [this](std::size_t part) {
    const std::size_t parts = pool_.parts();
    const std::size_t n = config_.num_tables;
    for (std::size_t t = n * part / parts; t < n * (part + 1) / parts; ++t) {
      Table& table = tables_[t];
      table.hand_number = 0;
      deal(table, t, config_.stacks, hand_seed(config_.seed, t, 0),
           std::span<const std::uint8_t>(full_table_.data(), config_.seats));
      outputs_.dones[t] = false;
      clear_rewards(table, t);
    }
  };
  pool_.run(job);
}

std::optional<BadAction> Tables::check_actions(
    std::span<const std::int64_t> actions) const noexcept {
  for (std::size_t t = 0; t < actions.size(); ++t) {
    const std::int64_t a = actions[t];
    if (a == -1) continue;
    // Negatives are ruled out first, so the unsigned cast is exact; -1 was skipped above as no
    // action this step.
    if (a < -1 || static_cast<std::uint64_t>(a) >= action_set_.num_actions()) {
      return BadAction{t, a, BadAction::Reason::OutOfRange};
    }
    if (!((legal_sets_[t] >> a) & 1)) return BadAction{t, a, BadAction::Reason::Masked};
  }
  return std::nullopt;
}

void Tables::step(std::span<const std::int64_t> actions) {
  const std::size_t n = config_.num_tables;
  if (pool_.parts() == 1) {
    for (std::size_t t = 0; t < n; ++t) step_table(t, actions[t]);
    return;
  }
  // Tables are independent: which thread steps a table changes nothing in its results.
  const std::size_t parts = pool_.parts();
  // Each share starts as the slice reset() uses; with 10 tables and 3 parts the shares are [0, 3),
  // [3, 6) and [6, 10).
  for (std::size_t p = 0; p < parts; ++p) {
    shares_[p].next.store(n * p / parts, std::memory_order_relaxed);
    shares_[p].end = n * (p + 1) / parts;
  }
  auto job = [this, actions, parts](std::size_t part) {
    // A thread drains its own share first, then helps the others in turn; fetch_add hands each
    // chunk of kChunk tables to one thread only.
    for (std::size_t k = 0; k < parts; ++k) {
      Share& share = shares_[(part + k) % parts];
      for (;;) {
        const std::size_t begin = share.next.fetch_add(kChunk, std::memory_order_relaxed);
        // begin can run past end once the share is exhausted, since every attempt adds kChunk.
        if (begin >= share.end) break;
        const std::size_t end = std::min(share.end, begin + kChunk);
        for (std::size_t t = begin; t < end; ++t) step_table(t, actions[t]);
      }
    }
  };
  pool_.run(job);
}

void Tables::clear_rewards(Table& table, std::size_t index) noexcept {
  std::fill_n(outputs_.rewards + index * config_.seats, config_.seats, 0);
  table.rewards_written = false;
}

void Tables::step_table(std::size_t index, std::int64_t choice) {
  Table& table = tables_[index];
  // Only a row that holds rewards needs clearing: the others are still 0.
  if (table.rewards_written) clear_rewards(table, index);
  // A done flag lasts only for the step in which its hand finished.
  outputs_.dones[index] = false;
  if (choice < 0) return;
  const std::optional<Action> action =
      action_set_.action(table.legal, table.state.pot, static_cast<std::size_t>(choice));
  table.hand.apply(*action, table.state);
  if (table.state.finished) {
    std::int64_t* rewards = outputs_.rewards + index * config_.seats;
    for (std::size_t i = 0; i < table.state.seat_count; ++i) {
      // The reward is the final stack minus the stack at the deal, written at the table seat: a
      // seat dealt 100 that ends with 160 gets 60.
      rewards[table.table_seat[i]] = static_cast<std::int64_t>(table.state.seats[i].stack) -
                                     static_cast<std::int64_t>(table.balances[i]);
    }
    outputs_.dones[index] = true;
    table.rewards_written = true;
    // The next hand is dealt at once, so the outputs already show its first actor while the
    // finished hand's rewards stay in the row until the table's next step.
    finish_hand(table, index);
    return;
  }
  publish(table, index);
}

void Tables::finish_hand(Table& table, std::size_t index) {
  // Recorded actions come from the engine, which keeps them only when config_.record was passed to
  // keep_actions.
  if (config_.record) {
    const TableState& state = table.state;
    const std::size_t count = state.seat_count;
    HandRecord record;
    record.table = index;
    record.hand = table.hand_number;
    record.seed = table.seed;
    record.minimum_bet = config_.minimum_bet;
    record.table_seats.assign(table.table_seat.begin(), table.table_seat.begin() + count);
    record.balances.assign(table.balances.begin(), table.balances.begin() + count);
    for (std::size_t i = 0; i < count; ++i) {
      record.hole_cards.push_back(state.seats[i].hole);
      record.final_balances.push_back(state.seats[i].stack);
    }
    record.board.assign(state.board.begin(), state.board.begin() + state.board_size);
    table.hand.action_texts(record.actions);
    table.records.push_back(std::move(record));
  }
  ++table.hand_number;
  // Every new hand starts from the configured stacks, not the final balances, with a seed from the
  // next hand number.
  deal(table, index, config_.stacks, hand_seed(config_.seed, index, table.hand_number),
       std::span<const std::uint8_t>(full_table_.data(), config_.seats));
}

bool Tables::observe(std::size_t table, std::size_t seat, float* out) const noexcept {
  const Table& t = tables_[table];
  const std::uint8_t hand_seat = t.hand_seat[seat];
  if (hand_seat == kNoSeat) return false;
  encode_observation(t.state, hand_seat, layout_, chip_scale_, out);
  return true;
}

LegalActions Tables::legal(std::size_t table) const noexcept { return tables_[table].legal; }

std::optional<Action> Tables::action(std::size_t table, std::size_t index) const noexcept {
  const Table& t = tables_[table];
  return action_set_.action(t.legal, t.state.pot, index);
}

void Tables::start_hand(std::size_t table, std::span<const std::uint64_t> stacks,
                        std::uint64_t seed, std::span<const std::uint8_t> table_seats) {
  Table& t = tables_[table];
  ++t.hand_number;
  deal(t, table, stacks, seed, table_seats);
  outputs_.dones[table] = false;
  clear_rewards(t, table);
}

std::vector<HandRecord> Tables::take_records() {
  // Counts first so the result is allocated once, then moves the records out and empties each
  // table's list.
  std::size_t count = 0;
  for (std::size_t t = 0; t < config_.num_tables; ++t) count += tables_[t].records.size();
  std::vector<HandRecord> records;
  records.reserve(count);
  for (std::size_t t = 0; t < config_.num_tables; ++t) {
    for (HandRecord& record : tables_[t].records) records.push_back(std::move(record));
    tables_[t].records.clear();
  }
  return records;
}

}  // namespace tablesim::tables
