/*
 * Tests for the catalogue requests and models, checking request URLs, retry and cache settings,
 * and rate-limiter sharing. They also check how provider dictionaries become live streams, films,
 * series, categories and details, which broken entries are dropped, and that encoded forms decode
 * back to equal values. Bodies are parsed either into a dictionary for a model's own constructor
 * or through a request's constructResponse, so list tests see the same entry filtering the
 * request's response type applies. The breakingBad body is shared by the series-detail test and
 * the encoding round trip.
 */
#include "vantry/iptv/account_info.hpp"
#include "vantry/iptv/catalogue_requests.hpp"

#include "baseworks/text.hpp"

#include <gtest/gtest.h>

namespace vantry {
namespace {

using baseworks::JSONDictionary;

// Every body passed here is a JSON object; the result feeds the models' dictionary constructors
// directly.
JSONDictionary object(std::string_view text) { return baseworks::parse(text).as_object(); }

// Decodes through the request type's constructResponse rather than a model constructor, so list
// bodies go through the streamed-array reader and its dropping of broken entries.
template <class R>
auto construct(std::string_view body) {
  return R::constructResponse(baseworks::parse(body));
}

// A host with a port, so the prefix check below also covers the port being kept in the URL.
std::shared_ptr<const IPTVAccount> account() {
  return std::make_shared<IPTVAccountCredentials>("http://tv.example:8080", "user", "pass");
}

// Each case pairs a request with a query fragment, its retry-on-timeout flag and its cache
// lifetime in seconds: film and series lists cache 1800, categories 86400, and the live list and
// detail requests none. Only categories and details retry on timeout.
TEST(IPTVCatalogueRequestsTest, ActionsQueriesAndSettings) {
  auto acc = account();
  using Type = IPTVAccountVideoCategoriesRequest::CategoriesType;
  struct Case {
    netlace::PreparedRequest prepared;
    std::string query;
    bool retryOnTimeout;
    std::optional<double> cache;
  } cases[] = {
      {IPTVAccountBasicLiveStreamsRequest(acc).url(), "action=get_live_streams", false, std::nullopt},
      {IPTVAccountBasicVideosRequest(acc).url(), "action=get_vod_streams", false, 1800},
      {IPTVAccountBasicSeriesRequest(acc).url(), "action=get_series", false, 1800},
      {IPTVAccountVideoCategoriesRequest(Type::videos, acc).url(), "action=get_vod_categories", true, 86400},
      {IPTVAccountVideoCategoriesRequest(Type::series, acc).url(), "action=get_series_categories", true, 86400},
      {IPTVAccountVideoCategoriesRequest(Type::live, acc).url(), "action=get_live_categories", true, 86400},
      {IPTVAccountVideoDetailsRequest(42, acc).url(), "action=get_vod_info&password=pass&username=user&vod_id=42", true,
       std::nullopt},
      {IPTVAccountSeriesDetailsRequest(7, acc).url(), "action=get_series_info&password=pass&series_id=7&username=user",
       true, std::nullopt},
  };
  for (const auto& c : cases) {
    // rfind with position 0 is a prefix test: the URL must start with the account base followed by
    // "player_api.php?".
    EXPECT_EQ(c.prepared.url.rfind("http://tv.example:8080/player_api.php?", 0), 0u) << c.prepared.url;
    // The detail cases expect the query keys in alphabetical order (action, password, series_id,
    // username), while urlParameters below keeps the credentials before the request's own
    // parameters.
    EXPECT_NE(c.prepared.url.find(c.query), std::string::npos) << c.prepared.url;
    EXPECT_NE(c.prepared.url.find("username=user"), std::string::npos);
    EXPECT_EQ(c.prepared.retryOnTimeoutFailure, c.retryOnTimeout) << c.query;
    EXPECT_EQ(c.prepared.cacheLifetime, c.cache) << c.query;
    // Every catalogue request gets three retries and no timeout limit from the shared base.
    EXPECT_EQ(c.prepared.retryLimit, 3);
    EXPECT_FALSE(c.prepared.timeoutLimit);
  }
  EXPECT_EQ(IPTVAccountVideoDetailsRequest(42, acc).urlParameters(),
            (netlace::Parameters{{"username", "user"}, {"password", "pass"}, {"action", "get_vod_info"}, {"vod_id", "42"}}));
  // The reverse lookup only knows the three category actions; another request's action yields
  // nullopt.
  EXPECT_EQ(IPTVAccountVideoCategoriesRequest::categoriesType("get_live_categories"), Type::live);
  EXPECT_EQ(IPTVAccountVideoCategoriesRequest::categoriesType("get_live_streams"), std::nullopt);
}

// Requests for the same login on the same host share one limiter, even across catalogue and
// account-info requests; the same login on another host gets its own.
TEST(IPTVCatalogueRequestsTest, CatalogueAndAccountRequestsShareTheAccountLimiter) {
  auto acc = std::make_shared<IPTVAccountCredentials>("http://shared.example", "u", "p");
  auto live = IPTVAccountBasicLiveStreamsRequest(acc).rateLimiterType().limiter();
  EXPECT_EQ(live, IPTVAccountBasicVideosRequest(acc).rateLimiterType().limiter());
  EXPECT_EQ(live, IPTVAccountInfoRequest(acc).rateLimiterType().limiter());
  auto sameLoginOtherHost = std::make_shared<IPTVAccountCredentials>("http://other.example", "u", "p");
  EXPECT_NE(live, IPTVAccountBasicVideosRequest(sameLoginOtherHost).rateLimiterType().limiter());
}

// A dictionary where a list is expected, or a list where a detail object is expected, fails with
// ObjectConstructionError. An empty list is a valid, empty result.
TEST(IPTVCatalogueRequestsTest, ListBodiesOfTheWrongShapeFail) {
  EXPECT_THROW(construct<IPTVAccountBasicVideosRequest>(R"({"user_info":{"auth":0}})"), netlace::ObjectConstructionError);
  EXPECT_THROW(construct<IPTVAccountVideoDetailsRequest>(R"([])"), netlace::ObjectConstructionError);
  EXPECT_TRUE(construct<IPTVAccountBasicSeriesRequest>("[]").empty());
}

TEST(IPTVLiveStreamTest, ReadsProviderEntriesAndDropsBrokenOnes) {
  // Six elements, three kept: the entry without category_id, the one without a name and the
  // non-object are dropped, while the unparseable icon only loses its icon.
  auto streams = construct<IPTVAccountBasicLiveStreamsRequest>(R"([
    {"num":1,"name":"  UK: BBC One FHD \n","stream_id":"101","category_id":"5","added":"1700000000",
     "stream_icon":"http:\/\/img.example\/bbc.png","epg_channel_id":"bbc1.uk","tv_archive_duration":"7"},
    {"name":"No category","stream_id":102},
    {"name":"Bare","stream_id":103,"category_id":6,"stream_icon":"","epg_channel_id":null},
    {"name":"Bad icon","stream_id":104,"category_id":6,"stream_icon":"http://a b.png"},
    {"stream_id":105,"category_id":6},
    "not an object"
  ])");
  ASSERT_EQ(streams.size(), 3u);
  const auto& bbc = streams[0];
  // The original name is trimmed of spaces and the newline; the display name also loses the "UK: "
  // prefix and the "FHD" tag, which becomes the quality.
  EXPECT_EQ(bbc.info().originalName(), "UK: BBC One FHD");
  EXPECT_EQ(bbc.name(), "BBC One");
  EXPECT_EQ(bbc.info().quality(), Quality::fhd);
  // Numeric texts such as "101" and "1700000000" are read as integers.
  EXPECT_EQ(bbc.streamId(), 101);
  EXPECT_EQ(bbc.categoryId(), 5);
  EXPECT_EQ(bbc.added(), 1700000000);
  // The JSON escape "\/" arrives as a plain slash.
  EXPECT_EQ(bbc.streamIcon(), "http://img.example/bbc.png");
  EXPECT_EQ(bbc.streamEPGChannel(), "bbc1.uk");
  EXPECT_EQ(bbc.catchupHoursDurationAvailability(), 7);
  const auto& bare = streams[1];
  // Missing added and tv_archive_duration default to 0; an empty icon text and a null EPG id both
  // become absent.
  EXPECT_EQ(bare.added(), 0);
  EXPECT_EQ(bare.catchupHoursDurationAvailability(), 0);
  EXPECT_FALSE(bare.streamIcon());
  EXPECT_FALSE(bare.streamEPGChannel());
  EXPECT_FALSE(streams[2].streamIcon());

  // Equality and hashing use only the stream id, so an entry with another name, category and date
  // still equals bbc.
  IPTVAPIBasicLiveStream renamed(" Other name ", 0, 1, 101, std::nullopt, std::nullopt, 0);
  EXPECT_EQ(renamed, bbc);
  EXPECT_EQ(std::hash<IPTVAPIBasicLiveStream>{}(renamed), std::hash<IPTVAPIBasicLiveStream>{}(bbc));
  EXPECT_EQ(renamed.info().originalName(), "Other name");
  auto copy = bbc;
  // The copy points at the very same ChannelInformation, not an equal one.
  EXPECT_EQ(&copy.info(), &bbc.info());  // copies share the parsed name
}

TEST(IPTVBasicVideoTest, ReadsFilmEntries) {
  // Three of six kept: "MKV" in capitals, the unknown "webm" and the missing "added" each drop an
  // entry. For Matrix the tmdb of "0" yields to tmdb_id "603"; for Minus a tmdb of -1, an empty
  // icon and an empty year become absent.
  auto videos = construct<IPTVAccountBasicVideosRequest>(R"([
    {"stream_id":"1","name":"Matrix","category_id":"3","container_extension":"mkv","tmdb":"0","tmdb_id":"603",
     "stream_icon":"https:\/\/img.example\/m.jpg","year":"1999","added":"1600000000"},
    {"stream_id":2,"name":"Minus","container_extension":"mp4","tmdb":-1,"stream_icon":"","year":"","added":1},
    {"stream_id":3,"name":"Upper","container_extension":"MKV","added":1},
    {"stream_id":4,"name":"Webm","container_extension":"webm","added":1},
    {"stream_id":5,"name":"No date","container_extension":"ts"},
    {"stream_id":6,"name":"Camel","container_extension":"vod","tmdbID":"55","added":"2"}
  ])");
  ASSERT_EQ(videos.size(), 3u);
  EXPECT_EQ(videos[0], IPTVAPIBasicVideo(1, "Matrix", 3, IPTVAPIVideoExtension::mkv, 603, "https://img.example/m.jpg",
                                         1999, 1600000000));
  EXPECT_EQ(videos[1], IPTVAPIBasicVideo(2, "Minus", std::nullopt, IPTVAPIVideoExtension::mp4, std::nullopt,
                                         std::nullopt, std::nullopt, 1));
  // The camel-case "tmdbID" key is also read, giving 55.
  EXPECT_EQ(videos[2].tmdbID, 55);
  // Converting to the detail form keeps id, name, category, extension, tmdb id and poster, and
  // drops year and addition time.
  EXPECT_EQ(IPTVAPIVideo(videos[0]), IPTVAPIVideo(1, "Matrix", 3, IPTVAPIVideoExtension::mkv, 603,
                                                  "https://img.example/m.jpg"));
}

TEST(IPTVBasicSeriesTest, LastModifiedAsNumberOrUTCText) {
  // A tmdb of "0" yields to tmdb_id, as for films.
  EXPECT_EQ(IPTVAPIBasicSeries(object(R"({"series_id":"9","last_modified":"1682942400","tmdb":"0","tmdb_id":"1396"})")),
            IPTVAPIBasicSeries(9, 1396, 1682942400, std::nullopt));
  // "2023-05-01 12:00:00" is read as UTC: 1682899200 for midnight plus 43200 seconds gives
  // 1682942400.
  EXPECT_EQ(IPTVAPIBasicSeries(object(R"({"series_id":9,"last_modified":"2023-05-01 12:00:00","category_id":"4"})"))
                .lastModified,
            1682942400);
  // Free text, a missing key, an impossible date (30 February) and null all throw the same
  // TextError; a missing last_modified is not a MissingKeyError.
  for (auto body : {R"({"series_id":9,"last_modified":"yesterday"})", R"({"series_id":9})",
                    R"({"series_id":9,"last_modified":"2023-02-30 12:00:00"})", R"({"series_id":9,"last_modified":null})"}) {
    try {
      IPTVAPIBasicSeries series(object(body));
      ADD_FAILURE() << body;
    } catch (const baseworks::TextError& e) {
      EXPECT_EQ(e.text(), "series_last_modified_invalid_format");
    }
  }
  // Only a missing series_id raises MissingKeyError.
  EXPECT_THROW(IPTVAPIBasicSeries(object(R"({"last_modified":1})")), baseworks::MissingKeyError);
}

TEST(IPTVCategoryTest, ReadsCategories) {
  // A non-numeric id and a null name drop their entries; an empty name is kept; parent_id is
  // ignored.
  auto categories = construct<IPTVAccountVideoCategoriesRequest>(
      R"([{"category_id":"1","category_name":"News","parent_id":0},{"category_id":"x","category_name":"Bad"},
          {"category_id":2,"category_name":null},{"category_id":3,"category_name":""}])");
  EXPECT_EQ(categories, (std::vector<IPTVAPIMediaCategory>{{1, "News"}, {3, ""}}));
}

// The film name comes from movie_data unless it is empty, then from info's name. With info as a
// list, an empty movie_data name stays empty.
TEST(IPTVVideoDetailsTest, NameFallsBackToInfo) {
  struct Case {
    const char* body;
    std::string name;
  } cases[] = {
      {R"({"movie_data":{"stream_id":"1","name":"","container_extension":"mp4"},"info":{"name":"From info"}})", "From info"},
      {R"({"movie_data":{"stream_id":1,"name":"Own","container_extension":"mp4"},"info":{"name":"From info"}})", "Own"},
      {R"({"movie_data":{"stream_id":1,"name":"","container_extension":"mp4"},"info":[]})", ""},
      {R"({"movie_data":{"stream_id":1,"container_extension":"mp4"},"info":{"name":""}})", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(IPTVAPIVideo(object(c.body)).name, c.name) << c.body;
  // With no name in movie_data and no dictionary under info, there is no name at all, which
  // throws.
  EXPECT_THROW(IPTVAPIVideo(object(R"({"movie_data":{"stream_id":1,"container_extension":"mp4"},"info":[]})")),
               baseworks::MissingKeyError);
  // movie_data is required.
  EXPECT_THROW(IPTVAPIVideo(object(R"({"info":{}})")), baseworks::MissingKeyError);

  // Ids, category and extension come from movie_data, while the tmdb id and poster come from info;
  // an empty tmdb_id yields to tmdb "27205".
  IPTVAPIVideo video(object(R"({"info":{"tmdb_id":"","tmdb":"27205","movie_image":"http:\/\/img\/i.jpg"},
    "movie_data":{"stream_id":"8","name":"Inception","category_id":"2","container_extension":"mkv"}})"));
  EXPECT_EQ(video, IPTVAPIVideo(8, "Inception", 2, IPTVAPIVideoExtension::mkv, 27205, "http://img/i.jpg"));
}

// Shared series body with a season 0, season numbers as text and as integers, an episodes key "x"
// that is not a number, and a value "3" that is not a list.
constexpr const char* breakingBad = R"({
  "seasons":[{"season_number":0,"air_date":"2007-01-01"},{"season_number":"1","air_date":"2008-01-20"},
             {"season_number":2,"air_date":"2009-03-08"}],
  "info":{"name":"Breaking Bad","category_id":"7","releaseDate":"","cover":"http:\/\/img\/bb.jpg",
          "backdrop_path":["https:\/\/image.tmdb.org\/t\/p\/w1280\/1396_backdrop.jpg"],"last_modified":"1700000000"},
  "episodes":{
    "1":[{"id":"11","episode_num":"1","title":"Breaking Bad - S01E01 - Pilot","container_extension":"mkv","season":1},
         {"id":"12","episode_num":"2","title":"Cat's in the Bag","container_extension":"mp4","season":"1"},
         {"id":"13","title":"No number","container_extension":"mp4"}],
    "2":[{"id":"21","episode_num":1,"title":"Seven Thirty-Seven","container_extension":"mkv","season":2}],
    "x":[{"id":"99","episode_num":1,"title":"ignored","container_extension":"mkv"}],
    "3":"not a list"}
})";

// Here tmdbID 1396 comes from the backdrop path "/1396_backdrop.jpg", and with releaseDate empty
// the season data yields 2008. seasons() lists only seasons that ended up with episodes, so season
// 0 and the keys "x" and "3" are absent. Episode 13 has neither an episode_num nor a number in its
// title and is missing from season 1.
TEST(IPTVSeriesDetailsTest, ReadsInfoSeasonsAndEpisodesByDictionary) {
  IPTVAPISeries series(object(breakingBad));
  EXPECT_EQ(series.name, "Breaking Bad");
  EXPECT_EQ(series.categoryId, 7);
  EXPECT_EQ(series.tmdbID, 1396);
  EXPECT_EQ(series.posterURL, "http://img/bb.jpg");
  EXPECT_EQ(series.lastModified, 1700000000);
  EXPECT_EQ(series.airYear, 2008);
  EXPECT_EQ(series.seasons(), (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(series.seasonEpisodes.at(1),
            (std::vector<IPTVAPISeriesEpisode>{{11, 1, 1, IPTVAPIVideoExtension::mkv},
                                               {12, 2, 1, IPTVAPIVideoExtension::mp4}}));
}

// Only a "yyyy-MM-dd" releaseDate gives a year directly. The season lists here, listed out of
// order or with a season number repeated, give none, and a "seasons" that is not a list yields
// none without throwing.
TEST(IPTVSeriesDetailsTest, AirYearSources) {
  struct Case {
    const char* body;
    std::optional<std::int64_t> year;
  } cases[] = {
      {R"({"info":{"name":"a","releaseDate":"2019-07-12"}})", 2019},
      {R"({"info":{"name":"a","releaseDate":"12-07-2019"}})", std::nullopt},
      {R"({"info":{"name":"a","releaseDate":""},"seasons":[{"season_number":2,"air_date":"2010-01-01"},
         {"season_number":1,"air_date":"2008-01-01"}]})", std::nullopt},
      {R"({"info":{"name":"a"},"seasons":[{"season_number":1,"air_date":"2008-01-01"},
         {"season_number":1,"air_date":null}]})", std::nullopt},
      {R"({"info":{"name":"a"},"seasons":{"season_number":1}})", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(IPTVAPISeries(object(c.body)).airYear, c.year) << c.body;
}

TEST(IPTVSeriesDetailsTest, EpisodesAsListsAreGroupedByTheirSeason) {
  // With episodes as lists of lists, each episode's season comes from its title (S01E01, S02E01)
  // or its "season" field. Id 4 has neither and is missing; id 5 falls in season 0, which
  // seasons() does not list.
  IPTVAPISeries series(object(R"({"info":{"name":"Show","tmdb":"5"},"episodes":[
    [{"id":1,"title":"Show S01E01","container_extension":"mkv"},{"id":2,"title":"Show S02E01","container_extension":"mkv"}],
    [{"id":3,"title":"plain","episode_num":4,"season":"1","container_extension":"mkv"},
     {"id":4,"title":"plain","episode_num":1,"container_extension":"mkv"},
     {"id":5,"title":"Show S00E01","container_extension":"mkv"}]]})"));
  EXPECT_EQ(series.tmdbID, 5);
  EXPECT_EQ(series.seasons(), (std::vector<std::int64_t>{1, 2}));
  ASSERT_EQ(series.seasonEpisodes.at(1).size(), 2u);
  EXPECT_EQ(series.seasonEpisodes.at(1)[1].number, 4);
  EXPECT_EQ(series.seasonEpisodes.at(2)[0].id, 2);

  // A null or text "episodes" gives no episodes instead of an error.
  EXPECT_TRUE(IPTVAPISeries(object(R"({"info":{"name":"a"},"episodes":null})")).seasonEpisodes.empty());
  // A non-text first backdrop element gives no id even though a later element matches; a matched 0
  // is kept as 0.
  EXPECT_FALSE(IPTVAPISeries(object(R"({"info":{"name":"a","backdrop_path":[5,"/1396_x"]}})")).tmdbID);
  EXPECT_EQ(IPTVAPISeries(object(R"({"info":{"name":"a","backdrop_path":["/w1/0_x"]}})")).tmdbID, 0);
  EXPECT_TRUE(IPTVAPISeries(object(R"({"info":{"name":"a"},"episodes":"x"})")).seasonEpisodes.empty());
  // The series name under info is required.
  EXPECT_THROW(IPTVAPISeries(object(R"({"info":{"cover":"x"}})")), baseworks::MissingKeyError);
}

TEST(IPTVCatalogueEncodingTest, EncodedFormsRoundTrip) {
  IPTVAPISeries series(object(breakingBad));
  auto encoded = baseworks::encodedDictionary(series);
  // Season keys are the decimal texts of the season numbers.
  EXPECT_TRUE(encoded.at("seasonEpisodes").as_object().contains("2"));
  EXPECT_FALSE(encoded.contains("airYear") && series.airYear == std::nullopt);
  EXPECT_EQ(baseworks::decodeEncoded<IPTVAPISeries>(encoded), series);

  IPTVAPIBasicVideo video(1, "M", std::nullopt, IPTVAPIVideoExtension::ts, std::nullopt, std::nullopt, 2001, 5);
  auto v = baseworks::encodedDictionary(video);
  // Sorted output shows absent optionals left out and the extension written as its raw text.
  EXPECT_EQ(baseworks::serializeSorted(v),
            R"({"additionTimestamp":5,"id":1,"name":"M","releaseYear":2001,"streamExtension":"ts"})");
  EXPECT_EQ(baseworks::decodeEncoded<IPTVAPIBasicVideo>(v), video);
  // An unknown extension text makes decoding throw.
  v["streamExtension"] = "webm";
  EXPECT_THROW(baseworks::decodeEncoded<IPTVAPIBasicVideo>(v), std::exception);

  IPTVAPIBasicSeries basic(3, 44, 100, 2);
  EXPECT_EQ(baseworks::decodeEncoded<IPTVAPIBasicSeries>(baseworks::encodedDictionary(basic)), basic);
  IPTVAPIMediaCategory category(4, "Kids");
  EXPECT_EQ(baseworks::decodeEncoded<IPTVAPIMediaCategory>(baseworks::encodedDictionary(category)), category);
  IPTVAPIVideo detail(8, "I", 2, IPTVAPIVideoExtension::mkv, 27205, "http://img/i.jpg");
  EXPECT_EQ(baseworks::decodeEncoded<IPTVAPIVideo>(baseworks::encodedDictionary(detail)), detail);
}

}  // namespace
}  // namespace vantry
