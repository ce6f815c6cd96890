#include "vantry/iptv/epg_index.hpp"

#include <gtest/gtest.h>

namespace vantry {
namespace {

using Programme = IPTVLiveStreamChannelEPGProgramme;

Date at(double minutes) { return dateWithTimeIntervalSince1970(1704067200 + minutes * 60); }

Programme show(const char* title, const char* channel, double start, double stop) {
  return Programme(title, channel, std::nullopt, at(start), at(stop));
}

std::string titleOf(const Programme* p) { return p ? p->title : "-"; }

TEST(IPTVGuideIndex, AnswersNowAndNextPerChannel) {
  // Out of order, two channels interleaved, a gap, and an overlap as merged guides have them.
  IPTVGuideIndex index(IPTVLiveStreamsEPG({
      show("News", "a", 0, 30),
      show("Film", "a", 60, 180),
      show("Weather", "a", 30, 40),
      show("Morning", "b", 0, 120),
      show("Marathon", "a", 200, 600),  // runs under the next two
      show("Quiz", "a", 240, 270),
      show("Late", "a", 300, 330),
      show("Insert", "b", 60, 70),  // inside Morning
  }));
  struct Case {
    const char* channel;
    double minute;
    const char* now;
    const char* next;
  };
  const Case cases[] = {
      {"a", -10, "-", "News"},
      {"a", 0, "News", "Weather"},      // a start is on
      {"a", 29.99, "News", "Weather"},
      {"a", 30, "Weather", "Film"},     // a stop is over
      {"a", 45, "-", "Film"},           // the gap
      {"a", 190, "-", "Marathon"},
      {"a", 250, "Quiz", "Late"},       // the latest-starting programme that is on
      {"a", 280, "Marathon", "Late"},   // back to the long one after the short one ends
      {"a", 310, "Late", "-"},
      {"a", 600, "-", "-"},
      {"b", 65, "Insert", "-"},
      {"b", 75, "Morning", "-"},
      {"unknown", 10, "-", "-"},
  };
  for (const auto& c : cases) {
    auto answer = index.nowAndNext(c.channel, at(c.minute));
    EXPECT_EQ(titleOf(answer.now), c.now) << c.channel << " at " << c.minute;
    EXPECT_EQ(titleOf(answer.next), c.next) << c.channel << " at " << c.minute;
  }
  std::vector<std::string> order;
  for (const auto* p : index.programmes("a")) order.push_back(p->title);
  EXPECT_EQ(order, (std::vector<std::string>{"News", "Weather", "Film", "Marathon", "Quiz", "Late"}));
  EXPECT_TRUE(index.hasChannel("b"));
  EXPECT_FALSE(index.hasChannel("c"));
}

TEST(IPTVGuideIndex, GuideChannelsOfALiveListAreItsNonEmptyGuideIdentifiers) {
  std::vector<IPTVAPIBasicLiveStream> streams{
      IPTVAPIBasicLiveStream("A", 0, 1, 1, std::nullopt, "bbc1.uk", 0),
      IPTVAPIBasicLiveStream("B", 0, 1, 2, std::nullopt, "", 0),
      IPTVAPIBasicLiveStream("C", 0, 1, 3, std::nullopt, std::nullopt, 0),
      IPTVAPIBasicLiveStream("D", 0, 1, 4, std::nullopt, "bbc1.uk", 0),
      IPTVAPIBasicLiveStream("E", 0, 1, 5, std::nullopt, "tf1.fr", 0),
  };
  EXPECT_EQ(guideChannels(streams), (IPTVGuideChannelSet{"bbc1.uk", "tf1.fr"}));
}

}  // namespace
}  // namespace vantry
