#include "vantry/iptv/catalogue_models.hpp"
#include "vantry/iptv/streamed_list.hpp"

#include <gtest/gtest.h>

namespace vantry {
namespace {

std::vector<IPTVAPIBasicVideo> streamed(std::string_view body, std::size_t chunk) {
  JSONModelsSink<IPTVAPIBasicVideo> sink;
  for (std::size_t at = 0; at < body.size(); at += chunk) sink.write(body.substr(at, chunk));
  sink.finish();
  return sink.takeResult();
}

// Long texts and keys so that strings and keys arrive in parts across chunk borders.
const std::string body = R"( [
  {"stream_id":"1","name":"A long name \u00e9\u00e8 \/ with escapes \"quoted\" and more text to cross chunk borders",
   "container_extension":"mkv","added":"1600000000","tmdb":603,"nested":{"a":[1,2.5,{"b":null}],"c":true},
   "a_key_that_is_rather_long_to_be_split_across_parts":"x"},
  5, "text", [{"stream_id":9,"name":"inside an array element","container_extension":"mp4","added":1}],
  {"stream_id":2,"name":"broken","container_extension":"webm","added":1},
  {"stream_id":18446744073709551615,"name":"too big an id","container_extension":"mp4","added":1},
  {"stream_id":3,"name":"last","container_extension":"ts","added":-1,"year":1999.0}
] )";

TEST(StreamedListTest, EveryChunkingGivesWhatTheWholeTreeGives) {
  auto expected = baseworks::models<IPTVAPIBasicVideo>(baseworks::parse(body).as_array());
  ASSERT_EQ(expected.size(), 2u);
  EXPECT_EQ(expected[0].name, "A long name éè / with escapes \"quoted\" and more text to cross chunk borders");
  for (std::size_t chunk : {1u, 2u, 3u, 7u, 64u, 100000u}) EXPECT_EQ(streamed(body, chunk), expected) << chunk;
}

TEST(StreamedListTest, ShapeAndSyntaxErrors) {
  struct Case {
    std::string body;
    bool shape;  // ObjectConstructionError rather than ResponseDecodingError
  } cases[] = {
      {R"({"user_info":{"auth":0}})", true},
      {R"("text")", true},
      {"12", true},
      {"null", true},
      {"", false},
      {"[{\"a\":1}", false},
      {"[1,]", false},
      {"[] []", false},
      {"[]x", false},
  };
  for (const auto& c : cases) {
    for (std::size_t chunk : {1u, 1000u}) {
      try {
        streamed(c.body, chunk);
        ADD_FAILURE() << "accepted: " << c.body;
      } catch (const netlace::ObjectConstructionError&) {
        EXPECT_TRUE(c.shape) << c.body;
      } catch (const netlace::ResponseDecodingError&) {
        EXPECT_FALSE(c.shape) << c.body;
      }
    }
  }
  EXPECT_TRUE(streamed("[]\n", 1).empty());
  EXPECT_TRUE(streamed(" [ ] ", 1000).empty());
}

// PHP panels send Latin-1 bytes in names: each bad sequence reads as U+FFFD, nothing else is lost,
// and a UTF-8 character cut between two pieces is joined, whatever the chunking.
TEST(StreamedListTest, InvalidUTF8IsReplacedAndTheWholeListRead) {
  const std::string live =
      "[{\"stream_id\":1,\"category_id\":1,\"name\":\"TF1 HD\"},"
      "{\"stream_id\":2,\"category_id\":1,\"name\":\"France 2 \xE9t\xE9\",\"epg_channel_id\":\"fr2.fr\"},"
      "{\"stream_id\":3,\"category_id\":1,\"name\":\"Arte \xC3\xA9\xE2\x82\xAC\",\"k\xE9y\":\"v\xE9\"}]";
  for (std::size_t chunk : {1u, 2u, 7u, 100000u}) {
    JSONModelsSink<IPTVAPIBasicLiveStream> sink;
    for (std::size_t at = 0; at < live.size(); at += chunk) sink.write(std::string_view(live).substr(at, chunk));
    sink.finish();
    auto streams = sink.takeResult();
    ASSERT_EQ(streams.size(), 3u) << chunk;
    EXPECT_EQ(streams[1].info().originalName(), "France 2 \xEF\xBF\xBDt\xEF\xBF\xBD") << chunk;
    EXPECT_EQ(streams[2].info().originalName(), "Arte \xC3\xA9\xE2\x82\xAC") << chunk;
  }
}

}  // namespace
}  // namespace vantry
