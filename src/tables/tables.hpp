#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "game/action.hpp"
#include "rules/card.hpp"
#include "tables/actions.hpp"
#include "tables/observation.hpp"
#include "tables/table_state.hpp"
#include "tables/tablesim_hand.hpp"
#include "tables/worker_pool.hpp"

namespace tablesim::tables {

struct TablesConfig {
  std::size_t num_tables = 1;
  std::size_t seats = 2;
  std::vector<std::uint64_t> stacks;  // one per seat
  std::uint64_t minimum_bet = 1;
  std::uint64_t seed = 0;
  std::size_t threads = 1;
  std::vector<double> raise_fractions{0.5, 1.0, 2.0};
  bool fold_when_free = false;
  bool raw_units = false;
  bool record = false;
};

// What is wrong with `config`, naming the bad value; nothing when it is usable. The stacks of a
// table must add up to at most INT64_MAX, so that every reward fits in an int64.
std::optional<std::string> check_config(const TablesConfig& config);

// Caller-owned arrays, C-contiguous, written in place: observations[num_tables][obs_size],
// masks[num_tables][num_actions], actors[num_tables], rewards[num_tables][seats],
// dones[num_tables].
struct Outputs {
  float* observations = nullptr;
  bool* masks = nullptr;
  std::int32_t* actors = nullptr;
  std::int64_t* rewards = nullptr;
  bool* dones = nullptr;
};

// A finished hand, as the engine played it. Seats in hand order; player identifiers are
// "p" followed by the table seat.
struct HandRecord {
  std::size_t table = 0;
  std::uint64_t hand = 0;
  std::uint64_t seed = 0;
  std::uint64_t minimum_bet = 0;
  std::vector<std::uint8_t> table_seats;
  std::vector<std::uint64_t> balances;
  std::vector<std::array<Card, 2>> hole_cards;
  std::vector<Card> board;
  std::vector<std::string> actions;
  std::vector<std::uint64_t> final_balances;

  friend bool operator==(const HandRecord&, const HandRecord&) = default;
};

// The first unusable entry of an action array.
struct BadAction {
  enum class Reason : std::uint8_t { OutOfRange, Masked };
  std::size_t table;
  std::int64_t value;
  Reason reason;
};

// The seed of hand `hand` of table `table`: mix(mix(mix(seed) ^ table) ^ hand), where
// mix(x) is the SplitMix64 step (x + 0x9E3779B97F4A7C15, then its finaliser), all modulo 2^64.
std::uint64_t hand_seed(std::uint64_t seed, std::uint64_t table, std::uint64_t hand) noexcept;

// num_tables independent tables of tablesim's game, each always holding a running hand. A hand
// that ends is recorded (when asked), its rewards written, and the table dealt its next hand
// with the configured stacks. Results do not depend on the number of threads.
class Tables {
 public:
  // Each thread owns an equal share of the tables, the same at every step, so that a table's data
  // stays in the caches of one core. It steps its share in runs of kChunk consecutive tables, then
  // takes runs left in the other threads' shares: enough tables to make taking a run cheap, few
  // enough that a thread the scheduler delays holds up little.
  static constexpr std::size_t kChunk = 32;

  // Requires check_config(config) to have passed and `outputs` sized for it. Deals nothing.
  // Throws std::bad_alloc, std::system_error.
  Tables(TablesConfig config, Outputs outputs);
  ~Tables();

  const TablesConfig& config() const noexcept { return config_; }
  const ObservationLayout& layout() const noexcept { return layout_; }
  const ActionSet& action_set() const noexcept { return action_set_; }

  // Deals hand 0 of every table (with `seed` as the new base seed, when given) and writes every
  // output row; dones and rewards read false and 0.
  void reset(std::optional<std::uint64_t> seed);

  // The first entry of `actions` (one per table) that step() would refuse: neither -1 nor a
  // legal action of the table's seat to act.
  std::optional<BadAction> check_actions(std::span<const std::int64_t> actions) const noexcept;

  // Applies actions[t] for the seat to act at every table t whose entry is not -1, writing the
  // outputs. Requires check_actions(actions) to have found nothing. Safe to call without the
  // interpreter lock; throws InternalError from the engine, std::bad_alloc (tables then may be
  // partly stepped).
  void step(std::span<const std::int64_t> actions);

  // Writes the observation of table seat `seat` into out[0 .. obs_size). False (nothing
  // written) when that seat has no place in the current hand.
  bool observe(std::size_t table, std::size_t seat, float* out) const noexcept;

  LegalActions legal(std::size_t table) const noexcept;
  // The action that discrete `index` stands for at `table` now; nothing when it is masked.
  std::optional<Action> action(std::size_t table, std::size_t index) const noexcept;

  // Deals a new hand at `table` with the given balances (2 .. seats entries), hand seat i
  // sitting at table seat table_seats[i] (distinct, < seats), dropping the running hand, and
  // writes the table's rows (dones false, rewards 0). The caller checks the arguments: at most
  // INT64_MAX chips in all.
  void start_hand(std::size_t table, std::span<const std::uint64_t> stacks, std::uint64_t seed,
                  std::span<const std::uint8_t> table_seats);

  // Every hand finished since the last call, by table then hand.
  std::vector<HandRecord> take_records();

 private:
  struct Table;
  struct Share;

  void deal(Table& table, std::size_t index, std::span<const std::uint64_t> stacks,
            std::uint64_t seed, std::span<const std::uint8_t> table_seats);
  void step_table(std::size_t index, std::int64_t action);
  void finish_hand(Table& table, std::size_t index);
  void publish(Table& table, std::size_t index) noexcept;
  // Writes 0 to the table's rewards row.
  void clear_rewards(Table& table, std::size_t index) noexcept;

  TablesConfig config_;
  Outputs outputs_;
  ObservationLayout layout_;
  ActionSet action_set_;
  double chip_scale_;
  std::array<std::uint8_t, kMaxSeats> full_table_{};  // hand seat i at table seat i
  // The legal set depends only on whether there is something to call and whether a raise is
  // possible: its four masks, made once.
  struct MaskRow {
    std::uint32_t legal_set = 0;
    std::array<bool, ActionSet::kMaxFractions + 3> mask{};
  };
  static std::size_t mask_key(const LegalActions& legal) noexcept {
    return (legal.free ? 0u : 1u) | (legal.can_raise ? 2u : 0u);
  }
  std::array<MaskRow, 4> mask_rows_{};
  std::unique_ptr<Table[]> tables_;
  // The legal set of each table's seat to act, beside each other rather than in the tables, so
  // that checking a step's actions reads a few cache lines.
  std::unique_ptr<std::uint32_t[]> legal_sets_;
  WorkerPool pool_;
  std::unique_ptr<Share[]> shares_;  // one per part of the pool
};

}  // namespace tablesim::tables
