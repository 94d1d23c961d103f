#include "tables/observation.hpp"

#include <array>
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

  // The history region is zero from the fill above; only kept actions are written. Each hand seat's
  // place relative to the observer, + 1, is worked out once.
  std::array<float, kMaxSeats> relative;
  for (std::size_t s = 0; s < n; ++s) {
    relative[s] = static_cast<float>((s >= seat ? s - seat : s + n - seat) + 1);
  }
  float* column = out + layout.history();
  for (std::size_t r = 0; r <= static_cast<std::size_t>(state.street); ++r) {
    const RoundLog& log = state.history[r];
    for (std::size_t i = 0; i < log.kept(); ++i) {
      column[i] = relative[log.seat(i)];
      column[kHistoryWidth + i] = static_cast<float>(static_cast<int>(log.move(i)));
      if (log.move(i) == Move::Raise) {
        column[2 * kHistoryWidth + i] = static_cast<float>(log.amount(i) * chip_scale);
      }
    }
    column += 3 * kHistoryWidth;
  }
}

}  // namespace tablesim::tables
