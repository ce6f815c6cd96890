/*
 * Checks how TMDB ratings, release dates, videos, credits and genres are read from raw text and
 * JSON, which entries the readers leave out or refuse, how ratings compare, and that encoding and
 * decoding through boost::json agree. The localisation test swaps a process-wide lookup and puts
 * the default back before it ends.
 */
#include "vantry/tmdb/ratings.hpp"

#include "baseworks/construct.hpp"
#include "baseworks/text.hpp"
#include "vantry/tmdb/constants.hpp"

#include <gtest/gtest.h>

#include <set>

namespace vantry {
namespace {

using C = TMDBUSCertification;

// The type_identity tag picks the reader for TMDBUSCertification; unrecognised text such as "PG13"
// or "" gives std::nullopt.
std::optional<C> certification(std::string_view raw) { return enumFromRawValue(raw, std::type_identity<C>{}); }

TEST(TMDBCertification, RawTextsOrderAndFamilyFlags) {
  EXPECT_EQ(certification("PG-13"), C::PG13);
  EXPECT_FALSE(certification("PG13"));
  EXPECT_FALSE(certification(""));
  for (auto c : TMDBUSCertifications::allCases()) EXPECT_EQ(certification(rawValue(c)), c);
  // certificationLess puts movie and TV ratings on one scale: R comes before TVMA, which comes
  // before NC17, while G and TVG rank equal, so neither is less than the other.
  EXPECT_TRUE(certificationLess(C::R, C::TVMA));
  EXPECT_TRUE(certificationLess(C::TVMA, C::NC17));
  EXPECT_FALSE(certificationLess(C::G, C::TVG));
  EXPECT_FALSE(certificationLess(C::TVG, C::G));
  EXPECT_TRUE(isFamilyFriendly(C::PG13));
  EXPECT_FALSE(isFamilyFriendly(C::TV14));
  // Sets keep ratings of equal age order apart.
  std::set<C> both{C::G, C::TVG, C::PG, C::TVPG};
  // std::set orders by std::less<C>, not certificationLess, so G and TVG stay two members even
  // though certificationLess treats them as equivalent.
  EXPECT_EQ(both.size(), 4u);
  EXPECT_EQ(TMDBUSCertifications::allRatings().size(), 12u);
  EXPECT_EQ(TMDBUSCertifications::allMovieRatings().back(), C::NC17);
  EXPECT_EQ(TMDBUSCertifications::allTVRatings().back(), C::TVMA);
}

// The installed lookup translates only the NR description's key and passes every other key
// through; a failed EXPECT does not skip the reset to nullptr, so later tests get the default
// lookup.
TEST(TMDBCertification, DescriptionsGoThroughLocalisation) {
  baseworks::setLocalizationFunction([](std::string_view key) {
    return key == "No rating available." ? std::string("Keine Altersfreigabe.") : std::string(key);
  });
  EXPECT_EQ(description(C::NR), "Keine Altersfreigabe.");
  EXPECT_EQ(description(C::TVY), "Appropriate for all children.");
  baseworks::setLocalizationFunction(nullptr);
}

TEST(TMDBReleaseDate, TakesTheLastKnownRating) {
  struct Case {
    const char* json;
    std::optional<C> expected;  // absent: construction throws
  };
  // The reader keeps the last recognised rating, skipping "" and "unknown"; a list of only empty
  // texts, a release_dates that is not an array, or a missing iso_3166_1 each make construction
  // throw.
  const std::vector<Case> cases = {
      {R"({"iso_3166_1":"US","release_dates":[{"certification":""},{"certification":"PG-13"},{"certification":"R"}]})", C::R},
      {R"({"iso_3166_1":"US","release_dates":[{"certification":"R"},{"certification":"unknown"},{"certification":""}]})", C::R},
      {R"({"iso_3166_1":"US","release_dates":[{"certification":""},{"certification":""}]})", std::nullopt},
      {R"({"iso_3166_1":"US","release_dates":"R"})", std::nullopt},
      {R"({"release_dates":[{"certification":"R"}]})", std::nullopt},
  };
  for (const auto& c : cases) {
    auto json = boost::json::parse(c.json).as_object();
    if (c.expected) {
      // Streaming the JSON text labels a failure with the case that caused it.
      EXPECT_EQ(TMDBContentReleaseDate(json).certification, *c.expected) << c.json;
    } else {
      EXPECT_ANY_THROW(TMDBContentReleaseDate{json}) << c.json;
    }
  }
}

// The key embeds the type's integer value and the size defaults to 1080, so only the
// high-definition checks vary it.
TMDBVideo video(TMDBVideo::ContentType type, std::string id, double size = 1080) {
  return TMDBVideo(std::move(id), "key-" + std::to_string(static_cast<int>(type)), "n", TMDBVideo::Site::youtube, size, type, std::nullopt);
}

TEST(TMDBVideos, PlayableChoiceAndThumbnails) {
  using T = TMDBVideo::ContentType;
  std::vector<TMDBVideo> all{video(T::clip, "c"), video(T::teaser, "t1"), video(T::trailer, "tr"), video(T::teaser, "t2")};
  // Each picker takes the first match in list order, hence t1 over t2; the combined pick prefers a
  // trailer, falls back to a teaser, and gives nothing for clips alone.
  EXPECT_EQ(playableTrailer(all)->id, "tr");
  EXPECT_EQ(playableTeaser(all)->id, "t1");
  EXPECT_EQ(playableTrailerOrTeaser(all)->id, "tr");
  std::vector<TMDBVideo> noTrailer{video(T::clip, "c"), video(T::teaser, "t1")};
  EXPECT_EQ(playableTrailerOrTeaser(noTrailer)->id, "t1");
  EXPECT_FALSE(playableTrailerOrTeaser({video(T::clip, "c")}));

  // A size of 720 already counts as high definition; 480 does not.
  EXPECT_TRUE(video(T::clip, "a", 720).isHighDef());
  EXPECT_FALSE(video(T::clip, "a", 480).isHighDef());
  auto thumb = TMDBVideo("i", "BdJKm16Co6M", "n", TMDBVideo::Site::youtube, 1080, T::trailer, std::nullopt).poster();
  ASSERT_TRUE(thumb);
  // The thumbnail URL is the thumbnail base, the video key and "/maxresdefault.jpg".
  EXPECT_EQ(thumb->imageURLForSize(TMDBPosterImageSize::w92),
            TMDBAPIConstants::youtubeThumbnailBaseURL() + "BdJKm16Co6M/maxresdefault.jpg");
}

TEST(TMDBVideos, ListsDropOtherSitesAndUnknownTypes) {
  auto list = boost::json::parse(R"([
    {"id":"1","name":"a","key":"k1","size":1080,"type":"Trailer","site":"YouTube","published_at":"2014-10-02"},
    {"id":"2","name":"b","key":"k2","size":1080,"type":"Trailer","site":"Vimeo"},
    {"id":"3","name":"c","key":"k3","size":1080,"type":"Bloopers","site":"YouTube"},
    {"id":"4","name":"d","key":"k4","size":"big","type":"Clip","site":"YouTube"},
    {"id":"5","name":"e","key":"k5","size":360,"type":"Behind the Scenes","site":"YouTube","published_at":"2014-10-02T19:20:23.000Z"}
  ])").as_array();
  // Of the five entries, the other-site one, the unknown "Bloopers" type and the non-numeric size
  // are left out, keeping ids 1 and 5.
  auto videos = baseworks::models<TMDBVideo>(list);
  ASSERT_EQ(videos.size(), 2u);
  EXPECT_EQ(videos[0].id, "1");
  EXPECT_TRUE(videos[0].publicashionDate);
  EXPECT_EQ(videos[1].type, TMDBVideo::ContentType::behindTheScenes);
  ASSERT_TRUE(videos[1].publicashionDate);  // TMDB's own shape: a full timestamp
  // 2014-10-02 starts at 1412208000; adding 19:20:23, which is 69623 seconds, gives 1412277623.
  EXPECT_DOUBLE_EQ(timeIntervalSince1970(*videos[1].publicashionDate), 1412277623);
  auto encoded = boost::json::value_from(videos[0]);
  EXPECT_EQ(encoded.as_object().at("type"), "Trailer");
  // Decoding the encoded video gives an equal one, so both directions agree.
  EXPECT_EQ(boost::json::value_to<TMDBVideo>(encoded), videos[0]);
}

TEST(TMDBVideos, PublicationTimestampsGiveTheirInstant) {
  // 14:00:05 UTC on 2016-10-31 is 1477922405; ".250" adds 0.25, and "16:00:05+02:00" is the same
  // instant once the offset is taken off. No zone, February 30, hour 24, a bare dot and a space in
  // place of T are all refused.
  const std::pair<const char*, std::optional<double>> cases[] = {
      {"2016-10-31T14:00:05.000Z", 1477922405},
      {"2016-10-31T14:00:05Z", 1477922405},
      {"2016-10-31T14:00:05.250Z", 1477922405.25},
      {"2016-10-31T16:00:05+02:00", 1477922405},
      {"2016-10-31T14:00:05", std::nullopt},   // no zone: not an instant
      {"2016-02-30T14:00:05Z", std::nullopt},  // no such day
      {"2016-10-31T24:00:05Z", std::nullopt},
      {"2016-10-31T14:00:05.Z", std::nullopt},
      {"2016-10-31 14:00:05Z", std::nullopt},
  };
  for (const auto& [text, seconds] : cases) {
    auto read = tmdbTimestamp(text);
    // ASSERT_EQ ends the test on a mismatch, so *read is only reached when a value was really
    // read.
    ASSERT_EQ(read.has_value(), seconds.has_value()) << text;
    if (seconds) {
      EXPECT_DOUBLE_EQ(timeIntervalSince1970(*read), *seconds) << text;
    }
  }
}

TEST(TMDBCredits, CastWithoutProfileIsLeftOutInOrder) {
  auto json = boost::json::parse(R"({"cast":[
    {"id":1,"name":"A","profile_path":"/a.jpg","order":0},
    {"id":2,"name":"B","profile_path":null,"order":1},
    {"id":3,"name":"C","profile_path":"/c.jpg","order":2},
    {"id":4,"name":"D","profile_path":"/d.jpg"}]})").as_object();
  TMDBContentCreditDetails credits(json);
  // The entry with a null profile_path and the one without "order" are left out; A and C keep
  // their input order.
  ASSERT_EQ(credits.cast.size(), 2u);
  EXPECT_EQ(credits.cast[0].person.name, "A");
  EXPECT_EQ(credits.cast[1].person.name, "C");
  // The stored path's leading slash supplies the separator after "w150_and_h150_face".
  EXPECT_EQ(credits.cast[1].person.imageURLForSize(TMDBFacePosterImageSize::w150),
            TMDBAPIConstants::imageBaseURL() + "w150_and_h150_face/c.jpg");
  // A "cast" value that is not an array is expected to raise MissingKeyError.
  EXPECT_THROW(TMDBContentCreditDetails(baseworks::JSONDictionary{{"cast", 3}}), baseworks::MissingKeyError);
  auto encoded = boost::json::value_from(credits);
  EXPECT_EQ(encoded.as_object().at("cast").as_array()[0].as_object().at("person").as_object().at("posterPath"), "/a.jpg");
  EXPECT_EQ(boost::json::value_to<TMDBContentCreditDetails>(encoded), credits);
}

TEST(TMDBGenres, IdsNamesAndPrettyPrint) {
  // 878 maps to scienceFiction, whose English name is "Sci-fi"; an unknown id such as 1 gives
  // nothing.
  EXPECT_EQ(genreFromRawValue(878), TMDBAPIGenre::scienceFiction);
  EXPECT_EQ(englishName(TMDBAPIGenre::scienceFiction), "Sci-fi");
  EXPECT_FALSE(genreFromRawValue(1));
  EXPECT_EQ(TMDBAPIGenres::allCases().size(), 19u);
  EXPECT_EQ(prettyPrint(std::vector<TMDBContentGenre>{{"28", "Action"}, {"18", "Drama"}}), "Action, Drama");
  EXPECT_EQ(prettyPrint(std::vector<TMDBAPIGenre>{TMDBAPIGenre::war, TMDBAPIGenre::tvMovie}), "War, TV Movie");
  // genre() parses the text id: non-numeric "x18" and unknown "5" both give nothing.
  EXPECT_EQ(TMDBContentGenre("18", "Drama").genre(), TMDBAPIGenre::drama);
  EXPECT_FALSE(TMDBContentGenre("x18", "?").genre());
  EXPECT_FALSE(TMDBContentGenre("5", "?").genre());
  // A numeric JSON id is kept as its decimal text.
  EXPECT_EQ(TMDBContentGenre(boost::json::parse(R"({"id":80,"name":"Crime"})").as_object()).id, "80");
}

}  // namespace
}  // namespace vantry
