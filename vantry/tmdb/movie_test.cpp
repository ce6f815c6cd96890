/*
 * Checks how TMDBMovie and its request read the detail answer for film 550 and the list form, and
 * how they merge, encode and decode. Each JSON case starts from a fresh copy of the fixture and
 * edits one key. The tests also cover the TMDBResult wrapper and the request's path, parameters
 * and cache. Broken parts of the extra details are shown to drop either the whole moreDetails or
 * only that piece, while the film itself is still built.
 */
#include "vantry/tmdb/movie.hpp"

#include "baseworks/construct.hpp"
#include "testing/loopback_server.hpp"
#include "vantry/foundation/device_context.hpp"

#include <gtest/gtest.h>

namespace vantry {
namespace {

// Reads and parses the fixture file on every call, so each test or case gets its own dictionary
// that it can change freely.
baseworks::JSONDictionary fixture() {
  return boost::json::parse(testing_support::readSourceFile("vantry/tmdb/testdata/movie_550_details.json")).as_object();
}

TEST(TMDBMovieJSON, DetailsAnswerReadsFully) {
  // The expected release date is given as midnight UTC text, so the test holds a default device
  // context for its whole scope.
  ScopedDeviceContext utc(DeviceContext{});
  TMDBMovie movie(fixture());
  EXPECT_TRUE(movie.recognized);
  EXPECT_EQ(movie.id, 550);
  EXPECT_EQ(movie.identifier(), "550");
  EXPECT_EQ(movie.title, "Fight Club");
  EXPECT_FALSE(movie.originalTitle);  // equal to the title
  EXPECT_EQ(movie.imdbID, "tt0137523");
  EXPECT_FALSE(movie.adult);
  EXPECT_EQ(movie.language, "en");
  ASSERT_TRUE(movie.releaseDate);
  EXPECT_EQ(utcText(*movie.releaseDate), "1999-10-15T00:00:00Z");
  EXPECT_EQ(movie.voteCount, 26280);
  EXPECT_DOUBLE_EQ(*movie.voteAverage, 8.433);
  EXPECT_EQ(movie.poster, TMDBPosterImage::fromPath("/pB8BM7pdSp6B6Ih7QZ4DrQ3PmJK.jpg"));
  EXPECT_EQ(movie.backdrop->path, "/hZkgoQYus5vegHoetLkCJzb17zJ.jpg");

  ASSERT_TRUE(movie.moreDetails);
  const auto& d = *movie.moreDetails;
  EXPECT_EQ(d.genresString, "18,53");
  // genres() is derived from genresString: "18,53" gives 18 as drama and 53 as thriller, in the
  // order of the string.
  EXPECT_EQ(d.genres(), (std::vector<TMDBAPIGenre>{TMDBAPIGenre::drama, TMDBAPIGenre::thriller}));
  EXPECT_EQ(d.keywords, (std::vector<TMDBContentKeyword>{{825, "support group"}, {851, "dual identity"}}));
  EXPECT_EQ(d.companies, (std::vector<std::int64_t>{508, 711}));
  EXPECT_DOUBLE_EQ(d.runTime, 139);
  ASSERT_TRUE(d.credits);
  ASSERT_EQ(d.credits->cast.size(), 2u);  // the member without a profile image is left out
  EXPECT_EQ(d.credits->cast[1].person.name, "Brad Pitt");
  EXPECT_FALSE(d.collection);
  EXPECT_EQ(d.certification, TMDBUSCertification::R);  // the US entry, though GB comes first
  ASSERT_EQ(d.videos.size(), 2u);  // Vimeo and unknown types dropped
  // playableTrailer returns the first video whose type is trailer, in list order.
  EXPECT_EQ(playableTrailer(d.videos)->key, "BdJKm16Co6M");
  EXPECT_EQ(d.logo, (TMDBLogo{"/c.png", "de"}));
  ASSERT_TRUE(d.recommendations);
  ASSERT_EQ(d.recommendations->size(), 2u);  // the item without a title is skipped
  EXPECT_EQ((*d.recommendations)[0].id, 680);
  // Recommendations come in list form, which carries no extra details.
  EXPECT_FALSE((*d.recommendations)[0].moreDetails);
  EXPECT_FALSE((*d.recommendations)[1].releaseDate);  // "" is no date
  EXPECT_EQ(d.originCountry, "US");
  EXPECT_DOUBLE_EQ(d.popularity, 61.416);
}

// Table of cases, each of which swaps one key of the fixture for a bad value. detailsKept tells
// whether moreDetails as a whole survives. Credits, collection, keywords and origin country take
// the details down with them, while bad videos, release dates or images lose only their own piece.
TEST(TMDBMovieJSON, MalformedExtraDropsOnlyThatPart) {
  struct Case {
    const char* name;
    const char* key;
    boost::json::value value;
    bool detailsKept;
  };
  const std::vector<Case> cases = {
      {"credits without a cast list", "credits", boost::json::parse(R"({"crew":[]})"), false},
      {"collection without a name", "belongs_to_collection", boost::json::parse(R"({"id":1})"), false},
      {"videos of the wrong kind", "videos", boost::json::parse(R"([1,2])"), true},
      {"keywords without their list", "keywords", boost::json::parse(R"({"results":[]})"), false},
      {"release dates without any US rating", "release_dates",
       boost::json::parse(R"({"results":[{"iso_3166_1":"US","release_dates":[{"certification":""}]}]})"), true},
      {"images not a dictionary", "images", boost::json::parse(R"("none")"), true},
      {"empty origin country", "origin_country", boost::json::parse("[]"), false},
  };
  for (const auto& c : cases) {
    // Labels any failure inside the loop with the case name.
    SCOPED_TRACE(c.name);
    auto json = fixture();
    json[c.key] = c.value;
    TMDBMovie movie(json);  // the film itself is always built
    EXPECT_EQ(movie.title, "Fight Club");
    EXPECT_EQ(movie.moreDetails.has_value(), c.detailsKept);
  }
}

TEST(TMDBMovieJSON, ListFormAndRequiredFields) {
  // A list-form item as search results give it. poster_path is null, so no poster is read, and
  // vote_count is a string that is still read as the number 26000.
  auto item = boost::json::parse(R"json({"adult":false,"genre_ids":[18],"id":13,"original_language":"en",
      "original_title":"Forrest Gump (original)","overview":"o","popularity":70.0,"poster_path":null,
      "release_date":"1994-06-23","title":"Forrest Gump","vote_average":8.5,"vote_count":"26000"})json").as_object();
  TMDBMovie movie(item);
  EXPECT_EQ(movie.originalTitle, "Forrest Gump (original)");
  EXPECT_FALSE(movie.poster);
  EXPECT_FALSE(movie.moreDetails);
  EXPECT_EQ(movie.voteCount, 26000);
  // Each of these keys is removed on its own. Construction must then throw MissingKeyError naming
  // that key, and ADD_FAILURE reports a key whose removal was accepted.
  for (const char* key : {"id", "title", "original_language", "adult", "overview"}) {
    auto broken = item;
    broken.erase(key);
    try {
      TMDBMovie m(broken);
      ADD_FAILURE() << key;
    } catch (const baseworks::MissingKeyError& e) {
      EXPECT_EQ(e.key(), key);
    }
  }
}

// The receiver's set values win and its gaps are filled from the argument. id 1, the title, adult
// false, popularity 5 and originCountry DE are kept. The empty overview becomes the English one,
// runTime 0 becomes 139, the empty genresString becomes "18", and the missing certification,
// imdbID, poster and date come from the argument.
TEST(TMDBMovieMerge, ReceiverWinsGapsAreFilled) {
  TMDBMovie localized;
  localized.id = 1;
  localized.title = "Der Club";
  localized.overview = "";
  localized.language = "en";
  TMDBMovieMoreDetails mine;
  mine.runTime = 0;
  mine.popularity = 5;
  mine.genresString = "";
  mine.originCountry = "DE";
  localized.moreDetails = mine;

  TMDBMovie english;
  english.id = 2;
  english.title = "Fight Club";
  english.overview = "English overview";
  english.adult = true;
  english.imdbID = "tt1";
  english.poster = TMDBPosterImage::fromPath("/p.jpg");
  english.releaseDate = dateWithTimeIntervalSince1970(100);
  TMDBMovieMoreDetails theirs;
  theirs.runTime = 139;
  theirs.popularity = 9;
  theirs.genresString = "18";
  theirs.originCountry = "US";
  theirs.certification = TMDBUSCertification::R;
  theirs.recommendations = std::vector<TMDBMovie>{};
  english.moreDetails = theirs;

  auto merged = localized.merge(english);
  EXPECT_EQ(merged.id, 1);
  EXPECT_EQ(merged.title, "Der Club");
  EXPECT_FALSE(merged.adult);
  EXPECT_EQ(merged.overview, "English overview");
  EXPECT_EQ(merged.imdbID, "tt1");
  EXPECT_EQ(merged.poster, english.poster);
  EXPECT_EQ(merged.releaseDate, english.releaseDate);
  ASSERT_TRUE(merged.moreDetails);
  EXPECT_DOUBLE_EQ(merged.moreDetails->runTime, 139);
  EXPECT_DOUBLE_EQ(merged.moreDetails->popularity, 5);
  EXPECT_EQ(merged.moreDetails->genresString, "18");
  EXPECT_EQ(merged.moreDetails->originCountry, "DE");
  EXPECT_EQ(merged.moreDetails->certification, TMDBUSCertification::R);

  // A receiver without details takes the argument's details whole, and merging details with
  // nullopt returns them unchanged.
  TMDBMovie bare;
  bare.id = 3;
  EXPECT_EQ(bare.merge(english).moreDetails, english.moreDetails);
  EXPECT_EQ(mine.merge(std::nullopt), mine);
}

// Encodes the fixture film and decodes it again. The fixture's originalTitle is unset and is
// absent from the output. The encoded details carry genres as the comma text and the certification
// as its raw text, and leave out videos.
TEST(TMDBMovieEncoding, RoundTripKeepsPersistedFields) {
  TMDBMovie movie(fixture());
  auto encoded = boost::json::value_from(movie);
  const auto& o = encoded.as_object();
  for (const char* key : {"id", "title", "imdbID", "adult", "overview", "language", "releaseDate", "voteCount",
                          "voteAverage", "poster", "backdrop", "moreDetails", "recognized"})
    EXPECT_TRUE(o.contains(key)) << key;
  EXPECT_FALSE(o.contains("originalTitle"));
  const auto& details = o.at("moreDetails").as_object();
  EXPECT_EQ(details.at("genres"), "18,53");
  EXPECT_EQ(details.at("certification"), "R");
  EXPECT_FALSE(details.contains("videos"));

  // Videos, logo and recommendations are not encoded, so after decoding they are empty or unset,
  // while credits and companies come back equal.
  auto decoded = boost::json::value_to<TMDBMovie>(encoded);
  EXPECT_EQ(decoded.title, movie.title);
  EXPECT_EQ(decoded.releaseDate, movie.releaseDate);
  EXPECT_EQ(decoded.poster, movie.poster);
  ASSERT_TRUE(decoded.moreDetails);
  EXPECT_EQ(decoded.moreDetails->credits, movie.moreDetails->credits);
  EXPECT_EQ(decoded.moreDetails->companies, movie.moreDetails->companies);
  EXPECT_TRUE(decoded.moreDetails->videos.empty());
  EXPECT_FALSE(decoded.moreDetails->logo);
  EXPECT_FALSE(decoded.moreDetails->recommendations);

  // Optional details fields may be missing on decoding; required ones may not.
  auto minimal = boost::json::parse(R"({"genres":"","keywords":[],"runTime":1,"originCountry":"US","popularity":1})");
  // companies may be missing on decoding and then decodes as an empty list.
  EXPECT_TRUE(boost::json::value_to<TMDBMovieMoreDetails>(minimal).companies.empty());
  minimal.as_object().erase("runTime");
  // runTime is required, so removing it makes decoding throw.
  EXPECT_THROW(baseworks::decodeEncoded<TMDBMovieMoreDetails>(minimal), baseworks::MissingKeyError);
}

// In these cases status_code 34 yields not-found, whether it comes with HTTP 404 or with 200. A
// non-object body throws ObjectConstructionError, another status code with 401 throws
// HTTPStatusError, and an object missing required fields throws MissingKeyError.
TEST(TMDBResultConstruction, NotFoundObjectAndFailures) {
  using R = TMDBAPIMovieMoreDetailsRequest;
  auto notFound = boost::json::parse(R"({"success":false,"status_code":34,"status_message":"not found"})");
  EXPECT_TRUE(R::constructResponse(notFound, 404).isNotFound());
  EXPECT_TRUE(R::constructResponse(boost::json::parse(R"({"status_code":34,"id":550})"), 200).isNotFound());
  auto found = R::constructResponse(fixture(), 200);
  ASSERT_TRUE(found.object());
  EXPECT_EQ(found.object()->id, 550);
  EXPECT_THROW(R::constructResponse(boost::json::parse("[]"), 200), netlace::ObjectConstructionError);
  EXPECT_THROW(R::constructResponse(boost::json::parse(R"({"status_code":7})"), 401), netlace::HTTPStatusError);
  EXPECT_THROW(R::constructResponse(boost::json::parse(R"({"id":1})"), 200), baseworks::MissingKeyError);

  // TMDBResult encodes as a tagged object: not-found is {"notFound":{}}, and an object case wraps
  // its value under "_0".
  EXPECT_EQ(boost::json::serialize(boost::json::value_from(TMDBResult<TMDBMovieSearchResult>::notFound())), R"({"notFound":{}})");
  auto object = boost::json::value_from(TMDBResult<TMDBMovieSearchResult>::object(TMDBMovieSearchResult(5)));
  EXPECT_EQ(boost::json::serialize(object), R"({"object":{"_0":{"id":5}}})");
  EXPECT_EQ(boost::json::value_to<TMDBResult<TMDBMovieSearchResult>>(object).object()->id, 5);
}

// The path is "movie/<id>", and append_to_response appears only when extras are asked for. The
// cache lasts 604800 seconds, which is seven days. The extras come out as
// "images,certification,release_dates", which is not the order they were passed in.
TEST(TMDBMovieDetailsRequest, PathAppendAndCache) {
  auto key = std::make_shared<const StaticTMDBAPIKey>("k");
  using I = TMDBAPIMovieMoreDetailsRequest::AdditionalInformation;
  TMDBAPIMovieMoreDetailsRequest plain(550, key);
  EXPECT_EQ(plain.urlPath(), "movie/550");
  EXPECT_FALSE(plain.urlParameters().count("append_to_response"));
  EXPECT_EQ(plain.cacheType(), netlace::NetworkRequestCache::seconds(604800));
  EXPECT_TRUE(plain.readsErrorAnswers());
  EXPECT_FALSE(plain.localized());
  TMDBAPIMovieMoreDetailsRequest extras(550, key, {I::releaseDates, I::images, I::certification});
  EXPECT_EQ(extras.urlParameters().at("append_to_response"), "images,certification,release_dates");
  EXPECT_TRUE(extras.enableLocalization().localized());
}

}  // namespace
}  // namespace vantry
