// The lines written straight from the models must be byte for byte what the tool printed when it
// serialized a document tree per line: the encoded forms for films, series and categories, and the
// trees of iptv_json_trees.hpp for live channels, channel names and programmes.
#include "cli/iptv_json.hpp"
#include "cli/iptv_json_trees.hpp"

#include <boost/json.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace cli {
namespace {

using vantry::IPTVAPIVideoExtension;

using testing::treeChannelNameLine;
using testing::treeLiveLine;
using testing::treeProgrammeLine;

// ---- awkward values ----------------------------------------------------------------------------

const std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();
// Extremes of both signs; the minimum's magnitude has no int64 counterpart, so it tests integer
// writing where negation would overflow.
const std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();

// Texts with every kind of escape, '/' and DEL (never escaped), UTF-8 of two to four bytes, texts
// longer than the blocks the escaper skips at once, and the empty text.
const std::vector<std::string> awkwardTexts = {
    "",
    "The Matrix (1999) [MULTI-SUB]",
    "say \"hi\" \\ C:\\dir\\",
    std::string("nul\0in the middle", 17),
    "\b\f\n\r\t\x01\x1f\x7f",
    "https://image.tmdb.org/t/p/w600_and_h900_bestv2/abc.jpg?x=1&y=<2>",
    "Am\xC3\xA9lie \xE2\x80\x99 \xE6\x96\xB0\xE9\x97\xBB \xF0\x9F\x93\xBA \xE2\xAD\x90",
    "a long text that runs past sixteen bytes and then has a quote \" near its end\x0b",
    std::string(40, '\x1e') + "end",
    "\xFF\xFE not UTF-8 at all \xC3",
};

// Every third index is absent and the rest cycle through the awkward texts: 0 and 1 give texts, 2
// gives nullopt, and 12 gives awkwardTexts[2].
std::optional<std::string> textAt(std::size_t i) {
  return i % 3 == 2 ? std::nullopt : std::optional<std::string>(awkwardTexts[i % awkwardTexts.size()]);
}

// The expected line is boost::json's serialization of the model's own encoded form, so any drift
// in key order, omission or escaping fails here.
TEST(IPTVJSON, FilmsSeriesAndCategoriesAreTheirEncodedForms) {
  // Covers every optional absent, an ordinary film, both int64 extremes in each integer field,
  // negative years and ids, and escapes in name and poster.
  const std::vector<vantry::IPTVAPIBasicVideo> films = {
      {0, "", std::nullopt, IPTVAPIVideoExtension::mkv, std::nullopt, std::nullopt, std::nullopt, 0},
      {100000, "The Matrix (1999)", 29, IPTVAPIVideoExtension::mp4, 603, "https://image.tmdb.org/t/p/x.jpg", 1999,
       1638613536},
      {int64Min, awkwardTexts[2], int64Max, IPTVAPIVideoExtension::avi, -1, awkwardTexts[4], -2024, int64Max},
      {int64Max, awkwardTexts[6], -7, IPTVAPIVideoExtension::ts, int64Min, awkwardTexts[9], 0, int64Min},
      {42, awkwardTexts[3], std::nullopt, IPTVAPIVideoExtension::vod, 5, std::nullopt, 1950, -1},
  };
  for (const auto& film : films) {
    std::string line;
    appendJSON(line, film);
    EXPECT_EQ(line, boost::json::serialize(boost::json::value_from(film)));
  }
  // Each awkward text is tried as the name, while textAt makes the poster present or absent, so
  // both the omitted and the escaped poster paths are met.
  for (std::size_t i = 0; i < awkwardTexts.size(); ++i) {
    const vantry::IPTVAPIBasicVideo film(static_cast<std::int64_t>(i), awkwardTexts[i], std::nullopt,
                                         IPTVAPIVideoExtension::mp4, std::nullopt, textAt(i), std::nullopt, 1);
    std::string line;
    appendJSON(line, film);
    EXPECT_EQ(line, boost::json::serialize(boost::json::value_from(film))) << "text " << i;
  }

  // One series with both optionals absent, one ordinary, and one with every integer at an extreme.
  const std::vector<vantry::IPTVAPIBasicSeries> series = {
      {1, std::nullopt, 0, std::nullopt}, {int64Max, 1399, 1700000000, 12}, {int64Min, -5, int64Min, int64Max}};
  for (const auto& s : series) {
    std::string line;
    appendJSON(line, s);
    EXPECT_EQ(line, boost::json::serialize(boost::json::value_from(s)));
  }

  for (std::size_t i = 0; i < awkwardTexts.size(); ++i) {
    // Odd indexes use ids just above int64Min (1 gives int64Min + 1) and even ones small
    // positives, each paired with an awkward name.
    const vantry::IPTVAPIMediaCategory category(i % 2 ? int64Min + static_cast<std::int64_t>(i) : static_cast<std::int64_t>(i),
                                               awkwardTexts[i]);
    std::string line;
    appendJSON(line, category);
    EXPECT_EQ(line, boost::json::serialize(boost::json::value_from(category))) << "text " << i;
  }
}

// Names with a quality, tokens, both or neither, among the awkward texts.
const std::vector<std::string> channelNames = [] {
  // Names with country prefixes, quality and codec words, brackets, padding and a newline, so the
  // parser's clean name, quality and tokens differ from the raw text.
  std::vector<std::string> names = {"UK: BBC One FHD",          "DE: Sky Sport Bundesliga 1 HEVC 5.1",
                                    "DE: Eurosport_1_H265 (Backup)", "4K: Nature \xF0\x9F\x8C\x8D UHD",
                                    "|UK| ITV 1 [Multi-Audio] 720p", "  Wednesday Movies SD \n",
                                    "\"Quoted\" \\ 1080p H265 Dolby 5.1", "##### UK ENTERTAINMENT #####"};
  // The awkward texts are appended as names too, giving 18 channels.
  names.insert(names.end(), awkwardTexts.begin(), awkwardTexts.end());
  return names;
}();

TEST(IPTVJSON, LiveAndChannelNameLinesAreWhatTheTreesSerializedTo) {
  for (std::size_t i = 0; i < channelNames.size(); ++i) {
    const std::int64_t n = static_cast<std::int64_t>(i);
    // The integer arguments switch to extremes at periods 2, 3 and 4, so their combinations vary
    // across the 18 names; textAt(i) and textAt(i + 1) are absent at different indexes, so each
    // optional text is null in some lines while the other is present.
    const vantry::IPTVAPIBasicLiveStream stream(channelNames[i], i % 2 ? int64Min : n * 1000, i % 3 ? -n : int64Max,
                                                500000 + n, textAt(i), textAt(i + 1), i % 4 ? n : int64Min);
    std::string line;
    appendLiveLine(line, stream);
    EXPECT_EQ(line, boost::json::serialize(treeLiveLine(stream))) << channelNames[i];

    // The same name is parsed on its own to check the channel-name line against its tree.
    const vantry::ChannelInformation info(channelNames[i]);
    // The buffer is reused, so it must be emptied or the second line would follow the first.
    line.clear();
    appendChannelNameLine(line, info);
    EXPECT_EQ(line, boost::json::serialize(treeChannelNameLine(info))) << channelNames[i];
  }
  // Not every name above is plain: the table must hold qualities and tokens for the test to mean much.
  std::string line;
  // A name with a known quality and codec is checked for the expected fields, so the loop's
  // comparisons cover parsed values and not only empty ones.
  appendChannelNameLine(line, vantry::ChannelInformation("DE: Sky Sport Bundesliga 1 HEVC FHD"));
  EXPECT_NE(line.find(R"("quality":"FHD")"), std::string::npos) << line;
  EXPECT_NE(line.find(R"("tokens":["HEVC"])"), std::string::npos) << line;
}

TEST(IPTVJSON, ProgrammeLinesAreWhatTheTreesSerializedTo) {
  // Whole, fractional and negative seconds, large values up to and past the int64 range, negative
  // zero, a tiny fraction, NaN and both infinities.
  const double seconds[] = {0,    1706745600, -86400, 1706745600.5, 0.25,  -1.5,   8.9e15, 9e15,
                            1e20, -0.0,       1e-7,   std::nan(""), std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity()};
  for (std::size_t i = 0; i < std::size(seconds); ++i) {
    const auto at = [](double s) { return vantry::Date(std::chrono::duration<double>(s)); };
    // Each stop is the next entry's start value, wrapping so the last pairs with the first;
    // channel and title use awkward texts three apart, and the description is absent whenever (i +
    // 4) % 3 is 2.
    const vantry::IPTVLiveStreamChannelEPGProgramme programme(
        awkwardTexts[i % awkwardTexts.size()], awkwardTexts[(i + 3) % awkwardTexts.size()], textAt(i + 4), at(seconds[i]),
        at(seconds[(i + 1) % std::size(seconds)]));
    std::string line;
    appendProgrammeLine(line, programme);
    // The failure message names the start in seconds, so a mismatch points to the value that
    // caused it.
    EXPECT_EQ(line, boost::json::serialize(treeProgrammeLine(programme))) << seconds[i];
  }
}

}  // namespace
}  // namespace cli
