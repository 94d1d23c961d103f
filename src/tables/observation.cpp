#include "tables/observation.hpp"

#include <algorithm>

#include "tables/actions.hpp"

namespace tablesim::tables {

void encode_observation(const TableState& state, std::size_t seat, const ObservationLayout& layout,
                        double chip_scale, float* out) noexcept {
  using L = ObservationLayout;
  const auto chips = [chip_scale](std::uint64_t amount) noexcept {
    return static_cast<float>(static_cast<double>(amount) * chip_scale);
  };
  std::fill(out, out + layout.size(), 0.0f);

  const std::size_t n = state.seat_count;
  const SeatState& observer = state.seats[seat];
  for (Card card : observer.hole) out[L::kHole + card.index()] = 1.0f;
  for (std::size_t i = 0; i < state.board_size; ++i) out[L::kBoard + state.board[i].index()] = 1.0f;
  out[L::kStreet + static_cast<std::size_t>(state.street)] = 1.0f;
  out[L::kPosition] = static_cast<float>(seat);
  out[L::kSeatCount] = static_cast<float>(n);
  out[L::kToAct] = state.actor == seat ? 1.0f : 0.0f;

  float* slot = out + L::kSeats;
  for (std::size_t k = 0, s = seat; k < n; ++k, slot += L::kSeatFeatures) {
    const SeatState& other = state.seats[s];
    slot[0] = chips(other.stack);
    slot[1] = chips(other.committed);
    slot[2] = other.folded ? 1.0f : 0.0f;
    slot[3] = !other.folded && other.stack == 0 ? 1.0f : 0.0f;
    s = s + 1 == n ? 0 : s + 1;
  }

  const LegalActions legal = legal_actions(state, seat);
  out[layout.pot()] = chips(state.pot);
  out[layout.to_call()] = chips(legal.to_call);
  if (legal.can_raise) {
    out[layout.can_raise()] = 1.0f;
    out[layout.min_raise()] = chips(legal.min_raise);
    out[layout.max_raise()] = chips(legal.max_raise);
  }

  float* entry = out + layout.history();
  for (const RoundLog& log : state.history) {
    for (std::size_t i = 0; i < log.kept(); ++i) {
      const LoggedAction& action = log.kept_at(i);
      const std::size_t relative = (action.seat + n - seat) % n;
      entry[i * L::kActionFeatures + 0] = static_cast<float>(relative + 1);
      entry[i * L::kActionFeatures + 1] = static_cast<float>(static_cast<int>(action.move));
      entry[i * L::kActionFeatures + 2] = chips(action.amount);
    }
    entry += kHistoryWidth * L::kActionFeatures;
  }
}

}  // namespace tablesim::tables
