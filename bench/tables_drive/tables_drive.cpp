// Steps a batch of tables with random legal actions, for instruction counts under callgrind and
// for checking that a change leaves every output as it was.
//
//   tables_drive [steps=400] [threads=1] [seats=6] [minimum_bet=1] [--raw] [--fold-when-free]
//                [--checksum]
//
// 256 tables, 200 chips a seat, seed 1; actions drawn uniformly from each mask with a fixed
// xorshift. Prints the actions, the hands finished and, with --checksum, a weighted sum of every
// output row after every step and of every seat's observation of every seventh table (bit for
// bit the same when the outputs are). Instructions per action: run it under
// `valgrind --tool=callgrind` and divide the inclusive count of Tables::step by the actions.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "tables/tables.hpp"

using namespace tablesim::tables;

int main(int argc, char** argv) {
  std::vector<const char*> numbers;
  bool raw = false, fold_when_free = false, checksum = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--raw") == 0) {
      raw = true;
    } else if (std::strcmp(argv[i], "--fold-when-free") == 0) {
      fold_when_free = true;
    } else if (std::strcmp(argv[i], "--checksum") == 0) {
      checksum = true;
    } else {
      numbers.push_back(argv[i]);
    }
  }
  const auto number = [&](std::size_t i, long fallback) {
    return i < numbers.size() ? std::strtol(numbers[i], nullptr, 10) : fallback;
  };
  const std::size_t num_tables = 256;
  const long steps = number(0, 400);
  TablesConfig config;
  config.num_tables = num_tables;
  config.threads = static_cast<std::size_t>(number(1, 1));
  config.seats = static_cast<std::size_t>(number(2, 6));
  config.minimum_bet = static_cast<std::uint64_t>(number(3, 1));
  config.stacks.assign(config.seats, 200);
  config.seed = 1;
  config.raw_units = raw;
  config.fold_when_free = fold_when_free;
  if (const auto error = check_config(config)) {
    std::fprintf(stderr, "%s\n", error->c_str());
    return 2;
  }

  const ObservationLayout layout(config.seats);
  const ActionSet action_set(config.raise_fractions, config.fold_when_free);
  const std::size_t actions_per_table = action_set.num_actions();
  std::vector<float> observations(num_tables * layout.size());
  std::unique_ptr<bool[]> masks(new bool[num_tables * actions_per_table]);
  std::vector<std::int32_t> actors(num_tables);
  std::vector<std::int64_t> rewards(num_tables * config.seats);
  std::unique_ptr<bool[]> dones(new bool[num_tables]);
  Tables tables(config, Outputs{observations.data(), masks.get(), actors.data(), rewards.data(),
                                dones.get()});
  tables.reset(std::nullopt);

  std::vector<std::int64_t> chosen(num_tables);
  std::vector<float> seen(layout.size());
  std::uint64_t x = 88172645463325252ull;
  std::uint64_t hands = 0;
  double sum = 0;
  for (long step = 0; step < steps; ++step) {
    for (std::size_t t = 0; t < num_tables; ++t) {
      std::size_t legal[32];
      std::size_t count = 0;
      for (std::size_t a = 0; a < actions_per_table; ++a) {
        if (masks[t * actions_per_table + a]) legal[count++] = a;
      }
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      chosen[t] = static_cast<std::int64_t>(legal[x % count]);
    }
    tables.step(chosen);
    for (std::size_t t = 0; t < num_tables; ++t) hands += dones[t];
    if (!checksum) continue;
    for (std::size_t i = 0; i < observations.size(); ++i) {
      sum += observations[i] * static_cast<double>(i % 97 + 1);
    }
    for (std::size_t i = 0; i < num_tables * actions_per_table; ++i) {
      sum += masks[i] * static_cast<double>(i % 7 + 1);
    }
    for (std::int32_t actor : actors) sum += actor;
    for (std::int64_t reward : rewards) sum += static_cast<double>(reward) * 3.0;
    for (std::size_t t = 0; t < num_tables; t += 7) {
      for (std::size_t seat = 0; seat < config.seats; ++seat) {
        if (!tables.observe(t, seat, seen.data())) continue;
        for (std::size_t i = 0; i < seen.size(); ++i) sum += seen[i] * static_cast<double>(i % 89 + 2);
      }
    }
  }
  std::printf("actions %ld hands %llu", steps * static_cast<long>(num_tables),
              static_cast<unsigned long long>(hands));
  if (checksum) std::printf(" checksum %.6f", sum);
  std::printf("\n");
  return 0;
}
