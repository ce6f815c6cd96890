/*
 * Checks the title recogniser against a table of episode and non-episode titles, and checks that a
 * cache starts empty, records the first result and returns it on the next call.
 */
#include "tidemark/namewise.hpp"

#include <gtest/gtest.h>

namespace tidemark {
namespace {

// Each non-episode title defeats a different guard. In "BOSS01E02" a letter precedes the s, in
// "1920x1080" digits surround the x, and "Episode 5" and "Season 2" each give only half of the
// pair.
TEST(NamewiseTest, RecognisesSeasonAndEpisode) {
  struct Case {
    std::string title;
    std::optional<int> season, episode;
  } cases[] = {
      {"Show - S01E02 - Name", 1, 2},
      {"show.s1e2", 1, 2},
      {"Show 1x02", 1, 2},
      {"Season 1 Episode 2", 1, 2},
      {"The Show season 3, episode 14 - Finale", 3, 14},
      {"Show S02 E10", 2, 10},
      {"Show.S10E100.1080p", 10, 100},
      {"Dark S3E8 (2020)", 3, 8},
      // not episodes
      {"Movie 1920x1080", std::nullopt, std::nullopt},
      {"Episode 5", std::nullopt, std::nullopt},
      {"BOSS01E02", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"Season 2", std::nullopt, std::nullopt},
  };
  // No cache is passed, so every case is computed afresh; the title goes into each failure
  // message.
  for (const auto& c : cases) {
    auto m = Namewise::videoMetadataForName(c.title);
    EXPECT_EQ(m.isEpisode(), c.season.has_value()) << c.title;
    EXPECT_EQ(m.seasonNumber, c.season) << c.title;
    EXPECT_EQ(m.episodeNumber, c.episode) << c.title;
  }
}

TEST(NamewiseTest, CacheRemembersResults) {
  NamewiseCache cache;
  EXPECT_FALSE(cache.metadata("Show S01E02"));
  auto first = Namewise::videoMetadataForName("Show S01E02", &cache);
  // ASSERT ends the test here, so the next line never dereferences an empty optional.
  ASSERT_TRUE(cache.metadata("Show S01E02"));
  EXPECT_EQ(*cache.metadata("Show S01E02"), first);
  // This second call is answered from the stored entry rather than recomputed.
  EXPECT_EQ(Namewise::videoMetadataForName("Show S01E02", &cache), first);
}

}  // namespace
}  // namespace tidemark
