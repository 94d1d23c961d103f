/*
 * Tests a Playlist that moves items among a queue, a played list and a removed list. next hands
 * the front item to a decide callback that may edit it, then keeps it as played or drops it as
 * removed, and returns that verdict. requeue puts the played items back behind the ones still
 * queued, and into_lists returns the survivors and the removed. Scripted runs compare all three
 * containers after repeated wraps. Further tests cover empty queues, a throwing callback and
 * copies.
 */
#include "game/playlist.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "game/messages.hpp"
#include "rules/internal_error.hpp"

namespace tablesim {
namespace {

using Names = std::vector<std::string>;

struct Contents {
  Names queue, played, removed;
  friend bool operator==(const Contents&, const Contents&) = default;
  friend void PrintTo(const Contents& c, std::ostream* out) {
    for (const Names* names : {&c.queue, &c.played, &c.removed}) {
      *out << "[";
      for (const std::string& name : *names) *out << name << " ";
      *out << "]";
    }
  }
};

// Reads each container front first through its size and index accessors, so the comparison sees
// the exact order.
Contents contents(const Playlist<std::string>& playlist) {
  Contents c;
  for (std::size_t i = 0; i < playlist.queue_size(); ++i) c.queue.push_back(playlist.queue_at(i));
  for (std::size_t i = 0; i < playlist.played_size(); ++i) {
    c.played.push_back(playlist.played_at(i));
  }
  for (std::size_t i = 0; i < playlist.removed_size(); ++i) {
    c.removed.push_back(playlist.removed_at(i));
  }
  return c;
}

// Decide callbacks: returning true keeps the item as played, returning false removes it.
const auto kKeep = [](std::string&) { return true; };
const auto kRemove = [](std::string&) { return false; };

// Each script is a sequence of steps: 'k' next-keep, 'r' next-remove, 'q' requeue. Long scripts
// wrap the ring several times, which is where an index error would show.
struct Script {
  const char* steps;
  Contents expected;
  friend void PrintTo(const Script& s, std::ostream* out) { *out << '"' << s.steps << '"'; }
};

class PlaylistScript : public testing::TestWithParam<Script> {};

TEST_P(PlaylistScript, ContainersFollowTheTurns) {
  Playlist<std::string> playlist(Names{"A", "B", "C"});
  for (const char* step = GetParam().steps; *step; ++step) {
    switch (*step) {
      case 'k':
        EXPECT_TRUE(playlist.next(kKeep));
        break;
      case 'r':
        EXPECT_FALSE(playlist.next(kRemove));
        break;
      case 'q':
        playlist.requeue();
        break;
    }
  }
  EXPECT_EQ(contents(playlist), GetParam().expected);
  // Whatever the script, each of the three items is either in play or removed.
  EXPECT_EQ(playlist.in_play_size() + playlist.removed_size(), 3u);
}

// For example, "rkq" removes A, leaving B C. Keeping B leaves C queued and B played, and requeue
// gives C then B.
INSTANTIATE_TEST_SUITE_P(
    Turns, PlaylistScript,
    testing::Values(Script{"", {{"A", "B", "C"}, {}, {}}}, Script{"kkk", {{}, {"A", "B", "C"}, {}}},
                    Script{"kkkq", {{"A", "B", "C"}, {}, {}}}, Script{"kr", {{"C"}, {"A"}, {"B"}}},
                    // An accepted raise by B: the seat still waiting first, the raiser last.
                    Script{"kkq", {{"C", "A", "B"}, {}, {}}},
                    Script{"kkqkkkqkkq", {{"B", "C", "A"}, {}, {}}},
                    Script{"kkqkkkqkrq", {{"B", "C"}, {}, {"A"}}},
                    Script{"kkqkkkqkrqkkqkkq", {{"B", "C"}, {}, {"A"}}},
                    Script{"rkq", {{"C", "B"}, {}, {"A"}}}));

TEST(Playlist, IntoListsGivesQueueThenPlayedAndTheRemoved) {
  Playlist<std::string> fresh(Names{"A", "B", "C"});
  EXPECT_EQ(std::move(fresh).into_lists(), std::make_pair(Names{"A", "B", "C"}, Names{}));

  Playlist<std::string> played(Names{"A", "B", "C"});
  played.next(kKeep);
  played.next(kRemove);
  // Keeping A and removing B leaves C queued and A played, so the first list is C then A.
  EXPECT_EQ(std::move(played).into_lists(), std::make_pair(Names{"C", "A"}, Names{"B"}));
}

TEST(Playlist, NextOnAnEmptyQueueIsAnInternalError) {
  // After a single keep, the queue is empty, so the next call below must throw.
  Playlist<std::string> single(Names{"A"});
  EXPECT_TRUE(single.next(kKeep));
  EXPECT_EQ(single.played_size(), 1u);

  Playlist<std::string> empty(Names{});
  for (Playlist<std::string>* playlist : {&single, &empty}) {
    try {
      playlist->next(kKeep);
      FAIL() << "expected an internal error";
    } catch (const InternalError& error) {
      // Both the exhausted playlist and one built empty report kNoNextItem.
      EXPECT_STREQ(error.what(), kNoNextItem);
    }
  }
}

TEST(Playlist, DecideChangesTheItemAndAThrowingDecideMovesNothing) {
  Playlist<std::string> playlist(Names{"A", "B"});
  // The callback edits the item in place, so the played list holds "A!".
  playlist.next([](std::string& item) {
    item += "!";
    return true;
  });
  // A throwing callback leaves B at the front of the queue, with nothing played or removed in its
  // place.
  EXPECT_THROW(playlist.next([](std::string&) -> bool { throw std::runtime_error("no"); }),
               std::runtime_error);
  EXPECT_EQ(contents(playlist), (Contents{{"B"}, {"A!"}, {}}));
}

TEST(Playlist, CopiesAreIndependent) {
  Playlist<std::string> original(Names{"A", "B", "C"});
  original.next(kKeep);
  Playlist<std::string> copy = original;
  // Removing from the copy leaves B queued in the original.
  copy.next(kRemove);
  EXPECT_EQ(contents(original), (Contents{{"B", "C"}, {"A"}, {}}));
  EXPECT_EQ(contents(copy), (Contents{{"C"}, {"A"}, {"B"}}));
}

}  // namespace
}  // namespace tablesim
