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

  // Column by column, in fixed-width loops over local arrays, so that they vectorise.
  float* column = out + layout.history();
  const float place = static_cast<float>(seat);
  const float seats = static_cast<float>(n);
  const std::size_t streets = static_cast<std::size_t>(state.street) + 1;
  for (std::size_t r = 0; r < streets; ++r, column += 3 * kHistoryWidth) {
    const RoundLog& log = state.history[r];
    std::array<float, kHistoryWidth> relative;
    std::array<float, kHistoryWidth> amount;
    for (std::size_t i = 0; i < kHistoryWidth; ++i) {
      const float actor = log.seats()[i];  // hand seat + 1, or 0 for no action
      const float shifted = actor - place;
      relative[i] = actor == 0.0f ? 0.0f : (shifted <= 0.0f ? shifted + seats : shifted);
      amount[i] = static_cast<float>(log.amounts()[i] * chip_scale);
    }
    std::memcpy(column, relative.data(), sizeof relative);
    std::memcpy(column + kHistoryWidth, log.moves().data(), sizeof(float) * kHistoryWidth);
    std::memcpy(column + 2 * kHistoryWidth, amount.data(), sizeof amount);
  }
}

}  // namespace tablesim::tables
