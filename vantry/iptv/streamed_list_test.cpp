/*
 * Checks that JSONModelsSink, fed one body in chunks of every size, builds exactly the models that
 * baseworks::models builds from the whole parsed tree, and that it raises the error kind the
 * stream documents for each bad body. The bodies mix objects, non-objects, nested arrays, entries
 * that fail to construct and keys close to the listed ones, so the listed-key filter and the
 * dropping of failed constructions are both exercised. The random bodies come from a generator
 * with a fixed seed, so a failing body comes back on every run.
 */
#include "vantry/iptv/catalogue_models.hpp"
#include "vantry/iptv/streamed_list.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace vantry {
namespace {

// Writes the body into a fresh sink in slices of `chunk` bytes; substr clamps the last slice, so
// 10 bytes at chunk 3 go as 3, 3, 3 and 1.
template <class T = IPTVAPIBasicVideo>
std::vector<T> streamed(std::string_view body, std::size_t chunk) {
  JSONModelsSink<T> sink;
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
  // Three of the seven elements are not objects and are skipped; of the four objects only two
  // construct, so any other count means the tree reader changed, and the streamed reads below must
  // match it.
  ASSERT_EQ(expected.size(), 2u);
  EXPECT_EQ(expected[0].name, "A long name éè / with escapes \"quoted\" and more text to cross chunk borders");
  // Chunk 1 splits every token, key and escape sequence across writes; 100000 is larger than the
  // body, so the whole of it arrives in one write.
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
  // Each body is tried byte by byte and in one write, so the error kind must not depend on where
  // the body is cut. The first four bodies are valid JSON that is not an array; the rest are not
  // valid JSON: empty, unterminated, a trailing comma, a second value, trailing text.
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
  // Whitespace around an empty array is accepted and yields no models, whether split or whole.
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

// The list readers build each element from its listed keys alone; lists of every shape must read as
// the whole tree reads them: members in any order, repeated keys, values of every kind (nested
// ones included), keys near the listed ones, elements that are not objects, any chunking.
std::string randomListBody(std::mt19937& random, int count) {
  // The keys that some model's dictionary constructor may read; extra members drawn from here
  // collide with the usual ones and give repeated keys.
  static const char* listed[] = {"stream_id",  "name",           "category_id",  "container_extension", "tmdb",
                                 "tmdb_id",    "tmdbId",         "tmdbID",       "stream_icon",         "year",
                                 "added",      "epg_channel_id", "tv_archive_duration", "series_id", "last_modified",
                                 "category_name"};
  // Keys that differ from a listed one by case, spacing or a letter, an empty key, and keys
  // unrelated to any model; the filter must drop them all exactly as the whole-tree reading
  // ignores them.
  static const char* others[] = {"num", "stream_type", "rating", "category_ids", "plot", "Name", "name ", "nam",
                                 "names", "stream_id\u0000", "na\u006de", "", "custom_sid", "tmdb_ids"};
  // Values of every JSON kind: numbers written as strings, an integer too large for most fields,
  // dates in two forms, and nested containers that themselves hold listed keys, so a filter that
  // matched keys below the top level would change the result.
  static const char* values[] = {
      "1", "0", "-5", "603", "18446744073709551615", "1999.0", "2.5", "true", "false", "null", "\"603\"",
      "\" 42 \"", "\"+7\"", "\"\"", "\"abc\"", "\"mkv\"", "\"mp4\"", "\"ts\"", "\"webm\"",
      "\"https:\\/\\/image.tmdb.org\\/t\\/p\\/w600\\/1234_x.jpg\"", "\"http://a b/c\"", "\"//host/x\"",
      "\"http://logo.example/ch%20one.png?x=1\"", "\"2023-01-02 03:04:05\"", "\"1700000000\"",
      "\"UK: BBC One \\u00e9 \\\"HD\\\"\"", "{\"a\":[1,{\"name\":\"x\"}],\"tmdb\":5}", "[1,\"2\",{\"tmdb\":5}]",
      "{}", "[]"};
  std::string out = "[";
  for (int i = 0; i < count; ++i) {
    if (i) out += ",";
    // About one element in ten is not an object: the number 7 or an array holding a complete
    // video, which must be skipped, not built.
    if (random() % 10 == 0) {
      out += random() % 2 ? "7" : "[{\"stream_id\":1,\"name\":\"n\",\"container_extension\":\"mp4\",\"added\":1}]";
      continue;
    }
    std::vector<std::string> members;
    // The usual members, most of them readable, so that most elements build.
    auto usual = [&](const char* key, std::string value) {
      // Each usual member is left out one time in eight, so some elements lack a member a model
      // needs and fail to construct on both paths alike.
      if (random() % 8) members.push_back("\"" + std::string(key) + "\":" + value);
    };
    usual("stream_id", "\"" + std::to_string(random() % 1000) + "\"");
    usual("series_id", std::to_string(random() % 1000));
    usual("name", "\"Film " + std::to_string(random() % 50) + "\"");
    usual("category_id", "\"" + std::to_string(random() % 9) + "\"");
    usual("category_name", "\"Category\"");
    usual("container_extension", random() % 2 ? "\"mkv\"" : "\"mp4\"");
    usual("added", "\"1600000000\"");
    usual("last_modified", random() % 2 ? "\"1600000000\"" : "\"2021-03-04 05:06:07\"");
    // Zero to five extra members; two in three use a listed key, so repeated keys are common and
    // the streamed dictionary must resolve them as the whole tree does.
    for (int extra = static_cast<int>(random() % 6); extra > 0; --extra) {
      const char* key = random() % 3 ? listed[random() % std::size(listed)] : others[random() % std::size(others)];
      members.push_back("\"" + std::string(key) + "\":" + values[random() % std::size(values)]);
    }
    // Shuffling puts every member, repeated ones included, in any order, so no model may depend on
    // the order of keys.
    std::shuffle(members.begin(), members.end(), random);
    out += "{";
    for (std::size_t m = 0; m < members.size(); ++m) out += (m ? "," : "") + members[m];
    out += "}";
  }
  return out + "]";
}

template <class T, class Same>
void expectStreamedAsTree(const std::string& body, Same same) {
  // The whole-tree read is the reference; the EXPECT_GT keeps a body in which nothing builds from
  // passing the comparison vacuously.
  auto expected = baseworks::models<T>(baseworks::parse(body).as_array());
  EXPECT_GT(expected.size(), 0u);
  for (std::size_t chunk : {1u, 7u, 4096u}) {
    auto got = streamed<T>(body, chunk);
    ASSERT_EQ(got.size(), expected.size()) << chunk;
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(same(got[i], expected[i])) << "chunk " << chunk << ", model " << i;
  }
}

TEST(StreamedListTest, ListedKeysReadAsTheWholeTree) {
  // A fixed seed makes the twenty bodies the same on every run.
  std::mt19937 random(20240611);
  for (int round = 0; round < 20; ++round) {
    const std::string body = randomListBody(random, 60);
    auto equal = [](const auto& a, const auto& b) { return a == b; };
    // Each model type reads its own subset of the listed keys from the same body, so each filter
    // is checked against the same mix.
    expectStreamedAsTree<IPTVAPIBasicVideo>(body, equal);
    expectStreamedAsTree<IPTVAPIBasicSeries>(body, equal);
    expectStreamedAsTree<IPTVAPIMediaCategory>(body, equal);
    // A live stream's equality is its id's; every field is compared here.
    expectStreamedAsTree<IPTVAPIBasicLiveStream>(body, [](const IPTVAPIBasicLiveStream& a, const IPTVAPIBasicLiveStream& b) {
      return a.info().originalName() == b.info().originalName() && a.added() == b.added() &&
             a.categoryId() == b.categoryId() && a.streamId() == b.streamId() && a.streamIcon() == b.streamIcon() &&
             a.streamEPGChannel() == b.streamEPGChannel() &&
             a.catchupHoursDurationAvailability() == b.catchupHoursDurationAvailability();
    });
  }
}

}  // namespace
}  // namespace vantry
