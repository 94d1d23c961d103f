#include "tables/observation.hpp"

#include <cstring>

#include "tables/actions.hpp"

namespace tablesim::tables {

void encode_observation(const TableState& state, std::size_t seat, const ObservationLayout& layout,
                        double chip_scale, float* out) noexcept {
  using L = ObservationLayout;
  // Every chip figure of a table is at most INT64_MAX (the stacks are capped so that rewards fit),
  // and the signed conversion is the cheap one.
  const auto chips = [chip_scale](std::uint64_t amount) noexcept {
    return static_cast<float>(static_cast<double>(static_cast<std::int64_t>(amount)) * chip_scale);
  };
  std::memset(out, 0, layout.size() * sizeof(float));
  const std::size_t n = state.seat_count;
  const SeatState& observer = state.seats[seat];
  out[L::kHole + observer.hole[0].index()] = 1.0f;
  out[L::kHole + observer.hole[1].index()] = 1.0f;
  for (std::size_t i = 0; i < state.board_size; ++i) out[L::kBoard + state.board[i].index()] = 1.0f;
  out[L::kStreet + static_cast<std::size_t>(state.street)] = 1.0f;
  out[L::kPosition] = static_cast<float>(seat);
  out[L::kSeatCount] = static_cast<float>(n);
  out[L::kToAct] = state.actor == seat ? 1.0f : 0.0f;

  // The observer first, then the following seats in seat order, wrapping round.
  float* slot = out + L::kSeats;
  const auto write_seat = [&](const SeatState& s) noexcept {
    slot[0] = chips(s.stack);
    slot[1] = chips(s.committed);
    slot[2] = s.folded ? 1.0f : 0.0f;
    slot[3] = !s.folded && s.stack == 0 ? 1.0f : 0.0f;
    slot += L::kSeatFeatures;
  };
  for (std::size_t s = seat; s < n; ++s) write_seat(state.seats[s]);
  for (std::size_t s = 0; s < seat; ++s) write_seat(state.seats[s]);

  const LegalActions legal = legal_actions(state, seat);
  out[layout.pot()] = chips(state.pot);
  out[layout.to_call()] = chips(legal.to_call);
  if (legal.can_raise) {
    out[layout.can_raise()] = 1.0f;
    out[layout.min_raise()] = chips(legal.min_raise);
    out[layout.max_raise()] = chips(legal.max_raise);
  }

  // Per street reached, fixed-width columns: the acting seat relative to the observer + 1, the
  // move, the raise amount; the log's unused entries are 0 and stay 0.
  float* column = out + layout.history();
  const auto observer_place = static_cast<std::int32_t>(seat);
  const auto seat_count = static_cast<std::int32_t>(n);
  for (std::size_t r = 0; r <= static_cast<std::size_t>(state.street); ++r) {
    const RoundLog& log = state.history[r];
    const auto& actors = log.seat_column();
    const auto& moves = log.move_column();
    const auto& amounts = log.amount_column();
    // The columns hold integers and doubles, which float stores cannot alias: the loop runs
    // vectorised, straight into the row.
    for (std::size_t i = 0; i < kHistoryWidth; ++i) {
      // Branch-free: seats before the observer wrap round; an unused entry (0) stays 0.
      const std::int32_t place = actors[i] - observer_place;
      const std::int32_t wrapped = place + (seat_count & ((place - 1) >> 31));
      column[i] = static_cast<float>(wrapped & -static_cast<std::int32_t>(actors[i] != 0));
      column[kHistoryWidth + i] = static_cast<float>(moves[i]);
      column[2 * kHistoryWidth + i] = static_cast<float>(amounts[i] * chip_scale);
    }
    column += L::kActionFeatures * kHistoryWidth;
  }
}

}  // namespace tablesim::tables
