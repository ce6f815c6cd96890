/*
 * Tests the TMDB series models. They cover parsing shows, seasons and episodes from list and
 * detail JSON, merging, encoding round trips, episode canvas identifiers, the cache stores and the
 * query parameters of series requests. Most tests build models from inline JSON through parse or
 * fill fields by hand, then check derived values. Two tests replace process-wide state: one swaps
 * the localization function and one pins the device clock. Each restores that state before it
 * ends. The cache test clears the store it wrote to.
 */
#include "vantry/tmdb/tv_show.hpp"

#include "baseworks/text.hpp"
#include "vantry/foundation/device_context.hpp"

#include <gtest/gtest.h>

namespace vantry {
namespace {

// as_object throws when the top level is not an object, so every literal passed here must be a
// JSON dictionary.
baseworks::JSONDictionary parse(std::string_view text) { return boost::json::parse(text).as_object(); }

// The first object is the list shape, with numeric genre_ids. The second is the details shape,
// with genre objects and appended content ratings, external ids, videos and images. The last case
// gives "adult" as 0 instead of a boolean, and the test expects MissingKeyError for it.
TEST(TMDBTVShowJSON, ListAndDetailsForms) {
  TMDBTVShow item(parse(R"({"adult":false,"id":1396,"name":"Breaking Bad","overview":"o","original_language":"en",
      "genre_ids":[18,80],"first_air_date":"2008-01-20","poster_path":"/p.jpg","backdrop_path":"/b.jpg",
      "vote_average":8.9,"vote_count":13000})"));
  EXPECT_EQ(item.genresString, "18,80");
  // genres() maps the ids 18 and 80 in their given order, giving drama then crime.
  EXPECT_EQ(item.genres(), (std::vector<TMDBAPIGenre>{TMDBAPIGenre::drama, TMDBAPIGenre::crime}));
  EXPECT_TRUE(item.recognized);
  EXPECT_TRUE(item.firstAirDate);
  // The list shape carries no content_ratings, so certification stays empty.
  EXPECT_FALSE(item.certification);
  EXPECT_EQ(backdropFallbackPoster(item), item.poster);

  TMDBTVShow details(parse(R"({"adult":false,"id":1,"name":"n","overview":"","original_language":"en",
      "genres":[{"id":18,"name":"Drama"},{"name":"no id"}],
      "content_ratings":{"results":[{"iso_3166_1":"DE","rating":"16"},{"iso_3166_1":"US","rating":"TV-MA"}]},
      "external_ids":{"imdb_id":"tt0903747"},
      "videos":{"results":[{"id":"v","name":"t","key":"k","size":1080,"type":"Trailer","site":"YouTube"}]},
      "images":{"logos":[{"file_path":"/l.png","iso_639_1":"en"}]}})"));
  // The genre entry without an "id" is skipped, so only 18 reaches genresString.
  EXPECT_EQ(details.genresString, "18");
  // Of the DE "16" and US "TV-MA" entries, the test expects certification to come from the US one.
  EXPECT_EQ(details.certification, TMDBUSCertification::TVMA);
  EXPECT_EQ(details.imdbID, "tt0903747");
  EXPECT_EQ(details.videos.size(), 1u);
  EXPECT_EQ(details.logo, (TMDBLogo{"/l.png", "en"}));

  EXPECT_THROW(TMDBTVShow(parse(R"({"adult":0,"id":1,"name":"n","overview":"","original_language":"en"})")),
               baseworks::MissingKeyError);
}

// Each id is kept as its exact decimal text, whether it sits at the int64 maximum, one past it,
// the uint64 maximum or the int64 minimum. Only 18 maps to a known genre, so genres() has exactly
// one entry when the case text contains "18]" and none otherwise.
TEST(TMDBTVShowJSON, GenreIdsAtTheEdgesOfSixtyFourBits) {
  const std::pair<const char*, const char*> cases[] = {
      {"[9223372036854775807]", "9223372036854775807"},
      {"[9223372036854775808]", "9223372036854775808"},
      {"[18446744073709551615]", "18446744073709551615"},
      {"[-9223372036854775808, 18]", "-9223372036854775808,18"},
  };
  for (const auto& [ids, expected] : cases) {
    // The ids text is spliced in as raw JSON array text, after an empty "genres" list.
    TMDBTVShow show(parse(std::string(R"({"adult":false,"id":1,"name":"n","overview":"","original_language":"en",)") +
                          R"("genres":[],"genre_ids":)" + ids + "}"));
    EXPECT_EQ(show.genresString, expected) << ids;
    EXPECT_EQ(show.genres().size(), std::string(ids).find("18]") != std::string::npos ? 1u : 0u) << ids;
  }
}

// Episode 62086 has no episode_number and is dropped, leaving two episodes. Episode 3 has an empty
// name, so numberAndName gives just "3". Its null still_path gives no image, and its null air date
// means it is not released.
TEST(TMDBSeasonJSON, AirDateMustBeACalendarDayAndBadEpisodesAreSkipped) {
  const char* json = R"({"id":3572,"air_date":"2008-01-20","season_number":1,"poster_path":"/s.jpg","episodes":[
      {"id":62085,"name":"Pilot","overview":"o","episode_number":1,"season_number":1,"air_date":"2008-01-20","runtime":59,"still_path":"/e.jpg"},
      {"id":62086,"name":"No number","overview":"o","season_number":1},
      {"id":62087,"name":"","overview":"","episode_number":3,"season_number":1,"air_date":null,"still_path":null}]})";
  TMDBTVShowSeason season(parse(json));
  ASSERT_EQ(season.episodes.size(), 2u);
  EXPECT_EQ(season.title(), "Season 1");
  // The season JSON has no "overview" key, so the optional stays empty.
  EXPECT_FALSE(season.overview);
  EXPECT_EQ(season.episodes[0].numberAndName(), "1. Pilot");
  EXPECT_EQ(season.episodes[1].numberAndName(), "3");
  EXPECT_FALSE(season.episodes[1].stillImage);
  EXPECT_TRUE(season.episodes[0].released());
  EXPECT_FALSE(season.episodes[1].released());

  // A year alone, a dotted day-month-year and a bare JSON number are each rejected, because the
  // season air date must be a full calendar day.
  for (const char* airDate : {R"("2008")", R"("20.1.2008")", "20080120"}) {
    auto broken = parse(json);
    // Only the season-level air_date is replaced; the episodes keep their own dates.
    broken["air_date"] = boost::json::parse(airDate);
    EXPECT_THROW(TMDBTVShowSeason{broken}, baseworks::InvalidValueError) << airDate;
  }
}

TEST(TMDBSeasonJSON, AnAnnouncedSeasonWithoutAirDateStillReads) {
  // TMDB's shape for a season announced without a date: null air dates on the season and its
  // episodes, null overview texts and still paths.
  TMDBTVShowSeason season(parse(R"({"_id":"5256c89f19c2956ff6046d47","air_date":null,"episodes":[
      {"air_date":null,"episode_number":1,"episode_type":"standard","id":5137090,"name":"Episode 1","overview":"",
       "production_code":"","runtime":null,"season_number":6,"show_id":1399,"still_path":null,"vote_average":0.0,
       "vote_count":0,"crew":[],"guest_stars":[]}],
      "name":"Season 6","overview":"","id":397567,"poster_path":null,"season_number":6,"vote_average":0.0})"));
  // A null season air date is read as no date instead of throwing InvalidValueError.
  EXPECT_FALSE(season.airDate);
  ASSERT_EQ(season.episodes.size(), 1u);
  EXPECT_FALSE(season.episodes[0].airDate);
  EXPECT_FALSE(season.episodes[0].released());
  // A missing key, an empty string and null all leave the season without an air date.
  for (const char* absent : {R"("")", "null"}) {
    auto json = parse(R"({"id":1,"season_number":0,"episodes":[]})");
    EXPECT_FALSE(TMDBTVShowSeason(json).airDate);
    json["air_date"] = boost::json::parse(absent);
    EXPECT_FALSE(TMDBTVShowSeason(json).airDate) << absent;
  }
  // The missing date and the single episode both survive an encode-then-decode round trip.
  auto decoded = boost::json::value_to<TMDBTVShowSeason>(boost::json::value_from(season));
  EXPECT_FALSE(decoded.airDate);
  EXPECT_EQ(decoded.episodes.size(), 1u);
}

// The localization function receives the format key "TV Show Season %lu", and the season number
// fills the returned format. Passing nullptr afterwards restores the English default, so later
// tests see "Season 2".
TEST(TMDBSeasonTitle, UsesTheAppTranslation) {
  baseworks::setLocalizationFunction([](std::string_view key) {
    return key == "TV Show Season %lu" ? std::string("Staffel %lu") : std::string(key);
  });
  TMDBTVShowSeason season;
  season.seasonNumber = 2;
  EXPECT_EQ(season.title(), "Staffel 2");
  baseworks::setLocalizationFunction(nullptr);
  EXPECT_EQ(season.title(), "Season 2");
}

TEST(TMDBEpisode, FutureEpisodeIsNotReleased) {
  DeviceContext fixed;
  // The clock is pinned to 1,700,000,000 seconds after the epoch. An air date one second later is
  // not released, and one second earlier is released.
  fixed.clock = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000)); };
  ScopedDeviceContext scoped(fixed);
  TMDBTVShowEpisode episode;
  episode.airDate = dateWithTimeIntervalSince1970(1'700'000'001);
  EXPECT_FALSE(episode.released());
  episode.airDate = dateWithTimeIntervalSince1970(1'699'999'999);
  EXPECT_TRUE(episode.released());
}

// Builds a season-1 episode named "E" plus its number; for example episode(10, 1) is named "E1".
TMDBTVShowEpisode episode(std::int64_t id, std::int64_t number, std::string overview = "") {
  TMDBTVShowEpisode e;
  e.id = id;
  e.episodeNumber = number;
  e.seasonNumber = 1;
  e.name = "E" + std::to_string(number);
  e.overview = std::move(overview);
  return e;
}

// The receiver a keeps id 1. Its empty overview and missing poster are filled from b. Episodes are
// matched by id, so 10 appears in both, and the union is sorted by number as ids 10, 20, 30. For
// id 10, b supplies the overview and the runtime that a lacks.
TEST(TMDBSeasonMerge, EpisodesMergedByIdAndSortedByNumber) {
  TMDBTVShowSeason a;
  a.id = 1;
  a.overview = "";
  a.episodes = {episode(20, 2), episode(10, 1)};
  a.episodes[1].runtime = std::nullopt;
  TMDBTVShowSeason b;
  b.id = 2;
  b.overview = "theirs";
  b.poster = TMDBPosterImage::fromPath("/b.jpg");
  b.episodes = {episode(10, 1, "from B"), episode(30, 3)};
  b.episodes[0].runtime = 42;
  b.episodes[0].name = "Other name";

  auto merged = a.merge(b);
  EXPECT_EQ(merged.id, 1);
  EXPECT_EQ(merged.overview, "theirs");
  EXPECT_EQ(merged.poster, b.poster);
  ASSERT_EQ(merged.episodes.size(), 3u);
  EXPECT_EQ(merged.episodes[0].id, 10);
  EXPECT_EQ(merged.episodes[1].id, 20);
  EXPECT_EQ(merged.episodes[2].id, 30);
  EXPECT_EQ(merged.episodes[0].overview, "from B");
  EXPECT_EQ(merged.episodes[0].runtime, 42);
  EXPECT_EQ(merged.episodes[0].name, "E1");  // the receiver keeps its name
}

// The receiver keeps its set id and title. Its empty overview and genresString, and its missing
// certification, are taken from theirs.
TEST(TMDBTVShowMerge, ReceiverWins) {
  TMDBTVShow mine;
  mine.id = 1;
  mine.title = "Mine";
  mine.overview = "";
  mine.genresString = "";
  TMDBTVShow theirs;
  theirs.id = 2;
  theirs.title = "Theirs";
  theirs.overview = "o";
  theirs.genresString = "18";
  theirs.certification = TMDBUSCertification::TV14;
  auto merged = mine.merge(theirs);
  EXPECT_EQ(merged.id, 1);
  EXPECT_EQ(merged.title, "Mine");
  EXPECT_EQ(merged.overview, "o");
  EXPECT_EQ(merged.genresString, "18");
  EXPECT_EQ(merged.certification, TMDBUSCertification::TV14);
}

TEST(TMDBCanvas, IdentifiersAndTitles) {
  // The three ids pack into one value: (1<<16)|(2<<8)|3 = 65536+512+3 = 66051.
  EXPECT_EQ(TMDBTVShowEpisodeCanvas::uniqueIdentifier(1, 2, 3), 66051);
  TMDBTVShowEpisodeCanvas canvas;
  canvas.tvShow.id = 1396;
  canvas.season.id = 3572;
  canvas.season.seasonNumber = 1;
  canvas.episode = episode(62086, 2);
  canvas.episode.name = "Pilot";
  // The titles carry no zero padding, while stringRepresentation pads to two digits, giving
  // "S01E02".
  EXPECT_EQ(canvas.canvasTitle(), "S1 \u2022 E2 - Pilot");
  EXPECT_EQ(canvas.shortCanvasTitle(), "S1 \u2022 E2");
  EXPECT_EQ(canvas.stringRepresentation(), "S01E02");
  // The hash combines show id, season number and episode number shifted as above. Equality ignores
  // the episode name but notices a change of season id.
  EXPECT_EQ(std::hash<TMDBTVShowEpisodeCanvas>{}(canvas), std::hash<std::int64_t>{}((1396 << 16) | (1 << 8) | 2));
  auto other = canvas;
  other.episode.name = "renamed";
  EXPECT_EQ(other, canvas);
  other.season.id = 1;
  EXPECT_NE(other, canvas);

  auto decoded = boost::json::value_to<TMDBTVShowEpisodeCanvas>(boost::json::value_from(canvas));
  EXPECT_EQ(decoded, canvas);
  EXPECT_EQ(decoded.episode.name, "Pilot");
}

// The encoded keys use the model's camelCase names, such as airDate and seasonNumber, not TMDB's
// snake_case. Decoding restores the date, still image and runtime.
TEST(TMDBSeriesEncoding, RoundTrips) {
  TMDBTVShowSeason season(parse(R"({"id":3,"air_date":"2008-01-20","season_number":1,"overview":"o","episodes":[
      {"id":1,"name":"Pilot","overview":"o","episode_number":1,"season_number":1,"air_date":"2008-01-20","runtime":59,"still_path":"/e.jpg"}]})"));
  auto encoded = boost::json::value_from(season);
  for (const char* key : {"id", "overview", "airDate", "seasonNumber", "episodes", "recognized"})
    EXPECT_TRUE(encoded.as_object().contains(key)) << key;
  auto decoded = boost::json::value_to<TMDBTVShowSeason>(encoded);
  EXPECT_EQ(decoded.airDate, season.airDate);
  ASSERT_EQ(decoded.episodes.size(), 1u);
  EXPECT_EQ(decoded.episodes[0].stillImage, season.episodes[0].stillImage);
  EXPECT_EQ(decoded.episodes[0].runtime, 59);
  EXPECT_EQ(decoded.episodes[0].airDate, season.episodes[0].airDate);
}

TEST(TMDBModelRequestResultEncoding, ModelEmptyAndUnknown) {
  using R = TMDBModelRequestResult<TMDBMovieSearchResult>;
  // "empty" is encoded as a rawValue tag only, and an unknown tag such as "maybe" throws
  // CodingError.
  EXPECT_EQ(boost::json::serialize(boost::json::value_from(R::empty())), R"({"rawValue":"empty"})");
  auto model = boost::json::value_from(R::model(TMDBMovieSearchResult(7)));
  EXPECT_EQ(boost::json::value_to<R>(model), R::model(TMDBMovieSearchResult(7)));
  EXPECT_EQ(boost::json::value_to<R>(boost::json::parse(R"({"rawValue":"empty"})")).rawValue(), "empty");
  EXPECT_THROW(boost::json::value_to<R>(boost::json::parse(R"({"rawValue":"maybe"})")), R::CodingError);
}

// allCaches lists seven stores with movies first and season searches last. Index 5 is the show
// search store, so a store through tvShowsSearchStorage raises all[5]'s count. removeAll then
// empties it for later tests.
TEST(TMDBCache, SevenStoresInOrder) {
  auto all = TMDBCache::allCaches();
  ASSERT_EQ(all.size(), 7u);
  EXPECT_EQ(all[0], &TMDBCache::moviesStorage());
  EXPECT_EQ(all[6], &TMDBCache::tvShowSeasonsSearchStorage());
  TMDBCache::tvShowsSearchStorage().store({"breaking bad", TMDBModelRequestResult<TMDBTVShow>::empty()});
  EXPECT_EQ(all[5]->count(), 1u);
  EXPECT_EQ(TMDBCache::tvShowsSearchStorage().object("breaking bad")->value.rawValue(), "empty");
  all[5]->removeAll();
}

TEST(TMDBSeriesRequests, ParametersAndPaths) {
  auto key = std::make_shared<StaticTMDBAPIKey>("k");
  using I = TMDBAPITVShowDetailsRequest::AdditionalInformation;
  TMDBAPITVShowDetailsRequest details(1396, key, {I::externalIDs, I::contentRatings});
  EXPECT_EQ(details.urlPath(), "tv/1396");
  // content_ratings comes before external_ids although they were requested in the other order.
  // Without any extras, the parameter is left out entirely.
  EXPECT_EQ(details.urlParameters().at("append_to_response"), "content_ratings,external_ids");
  EXPECT_EQ(details.cacheType(), netlace::NetworkRequestCache::none());
  EXPECT_FALSE(TMDBAPITVShowDetailsRequest(1, key).urlParameters().count("append_to_response"));

  TMDBTVShow show;
  show.id = 1396;
  struct Case {
    std::optional<std::string> language;
    std::string images;
    std::optional<std::string> sentLanguage;
  };
  // include_image_language takes the first non-empty subtag before a '-' and falls back to "en".
  // For example, "-fr-CA" gives "fr", while "" and "--" give "en". language is sent exactly as
  // given, even when empty, and is left out only when absent.
  const std::vector<Case> cases = {
      {"pt-BR", "pt", "pt-BR"}, {"de", "de", "de"},  {std::nullopt, "en", std::nullopt},
      {"", "en", ""},           {"--", "en", "--"},  {"-fr-CA", "fr", "-fr-CA"},
  };
  for (const auto& c : cases) {
    TMDBAPITVShowSeasonDetailsRequest request(show, 2, c.language, key);
    auto p = request.urlParameters();
    EXPECT_EQ(p.at("include_image_language"), c.images) << c.language.value_or("(none)");
    EXPECT_EQ(p.count("language") ? std::optional(p.at("language")) : std::nullopt, c.sentLanguage);
    EXPECT_FALSE(p.count("include_video_language"));
    EXPECT_EQ(request.urlPath(), "tv/1396/season/2");
    EXPECT_EQ(request.cacheType(), netlace::NetworkRequestCache::seconds(86400));
  }
}

}  // namespace
}  // namespace vantry
