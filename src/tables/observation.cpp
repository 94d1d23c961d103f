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

  float* entry = out + layout.history();
  const std::size_t streets = static_cast<std::size_t>(state.street) + 1;
  for (std::size_t r = 0; r < streets; ++r, entry += kHistoryWidth * L::kActionFeatures) {
    const RoundLog& log = state.history[r];
    float* e = entry;
    for (std::size_t i = 0; i < log.kept(); ++i, e += L::kActionFeatures) {
      const LoggedAction& action = log.kept_at(i);
      const std::size_t relative = action.seat >= seat ? action.seat - seat : action.seat + n - seat;
      e[0] = static_cast<float>(relative + 1);
      e[1] = static_cast<float>(static_cast<int>(action.move));
      if (action.move == Move::Raise) e[2] = chips(action.amount);
    }
  }
}

}  // namespace tablesim::tables
