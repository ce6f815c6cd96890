/*
 * Checks the image helpers through their public functions. It covers the path text of each size
 * kind, the choice of the nearest poster and face size for a width, and address building from a
 * relative path or a full address. It also covers the encoded form of a poster, logo choice and
 * its language restriction, and which records fall back to a poster for a missing backdrop.
 */
#include "vantry/tmdb/images.hpp"

#include "vantry/foundation/device_context.hpp"
#include "vantry/foundation/locale.hpp"
#include "vantry/tmdb/constants.hpp"
#include "vantry/tmdb/movie.hpp"
#include "vantry/tmdb/ratings.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace vantry {
namespace {

// Expected addresses are built from the configured base, so the tests hold whatever that base is.
const std::string& base() { return TMDBAPIConstants::imageBaseURL(); }

// Compile-time check that every listed type, a person record included, satisfies the
// address-generation concept.
static_assert(TMDBImageURLGeneratable<TMDBPosterImage> && TMDBImageURLGeneratable<TMDBBackdropImage> &&
              TMDBImageURLGeneratable<TMDBStillImage> && TMDBImageURLGeneratable<TMDBFacePosterImage> &&
              TMDBImageURLGeneratable<TMDBPerson>);

TEST(TMDBImages, SizePaths) {
  EXPECT_EQ(sizePath(TMDBPosterImageSize::w342), "w342");
  EXPECT_EQ(sizePath(TMDBPosterImageSize::original), "original");
  EXPECT_EQ(sizePath(TMDBBackdropImageSize::w1280), "w1280");
  EXPECT_EQ(sizePath(TMDBStillImageSize::w300), "w300");
  // Face sizes use a composite path, yet rawValue still reports the plain width (600).
  EXPECT_EQ(sizePath(TMDBFacePosterImageSize::w230), "w230_and_h230_face");
  EXPECT_EQ(rawValue(TMDBFacePosterImageSize::w600), 600);
  EXPECT_EQ(sizePath(TMDBLogoImageSize::original), "original");
}

TEST(TMDBImages, ClosestSizes) {
  struct Case {
    double width;
    TMDBPosterImageSize poster;
    TMDBFacePosterImageSize face;
  };
  using P = TMDBPosterImageSize;
  using F = TMDBFacePosterImageSize;
  // A width equal to a size picks that size (92 gives w92), and anything just above picks the next
  // one (93 gives w154, 185.5 gives w342). Widths past the largest, negative widths and NaN give
  // the largest choice: original for posters, w600 for faces.
  const std::vector<Case> cases = {
      {0, P::w92, F::w150},          {92, P::w92, F::w150},        {93, P::w154, F::w150},
      {150, P::w154, F::w150},       {151, P::w154, F::w230},      {185, P::w185, F::w230},
      {185.5, P::w342, F::w230},     {300, P::w342, F::w300},      {342, P::w342, F::w600},
      {500, P::w500, F::w600},       {780, P::w780, F::w600},      {780.1, P::original, F::w600},
      {1000, P::original, F::w600},  {-1, P::original, F::w600},   {std::nan(""), P::original, F::w600},
  };
  for (const auto& c : cases) {
    // Streaming the width names the failing case in the test output.
    EXPECT_EQ(TMDBPosterImage::closestSizeTo(c.width), c.poster) << c.width;
    EXPECT_EQ(TMDBFacePosterImage::closestSizeTo(c.width), c.face) << c.width;
  }
}

TEST(TMDBImages, PosterPathsAndAddresses) {
  auto path = TMDBPosterImage::fromString("/abc.jpg");
  EXPECT_FALSE(path.isURL());
  // A relative path is appended after the size segment without its leading slash.
  EXPECT_EQ(path.imageURLForSize(TMDBPosterImageSize::w342), base() + "w342/abc.jpg");

  auto url = TMDBPosterImage::fromString("https://img.example.org/poster.png");
  EXPECT_TRUE(url.isURL());
  // A full address is returned unchanged for every size, original included.
  for (auto size : {TMDBPosterImageSize::w92, TMDBPosterImageSize::original})
    EXPECT_EQ(url.imageURLForSize(size), "https://img.example.org/poster.png");

  // A path that cannot form an address gives no image, not a broken one.
  EXPECT_FALSE(TMDBPosterImage::fromPath("/with space.jpg").imageURLForSize(TMDBPosterImageSize::w92));
  EXPECT_EQ(TMDBFacePosterImage("/f.jpg").imageURLForSize(TMDBFacePosterImageSize::w150), base() + "w150_and_h150_face/f.jpg");
  EXPECT_EQ(TMDBStillImage("/s.jpg").imageURLForSize(TMDBStillImageSize::w300), base() + "w300/s.jpg");

  // A null poster_path counts as a missing key, not as an empty path.
  EXPECT_THROW(TMDBPosterImage(baseworks::JSONDictionary{{"poster_path", nullptr}}), baseworks::MissingKeyError);
}

TEST(TMDBImages, EncodedPosterKeepsItsLinkType) {
  for (const auto& poster : {TMDBPosterImage::fromPath("/a.jpg"), TMDBPosterImage::fromURL("https://x.org/a.jpg")}) {
    auto encoded = boost::json::value_from(poster);
    // Both link kinds must survive an encode and decode round trip.
    EXPECT_EQ(boost::json::value_to<TMDBPosterImage>(encoded), poster);
  }
  // The encoded form nests the link kind under "type" with its payload in "_0".
  EXPECT_EQ(boost::json::serialize(boost::json::value_from(TMDBPosterImage::fromPath("/a.jpg"))),
            R"({"type":{"path":{"_0":"/a.jpg"}}})");
  // An unknown link kind name is rejected when decoding.
  EXPECT_THROW(baseworks::decodeEncoded<TMDBPosterImage>(boost::json::parse(R"({"type":{"file":{"_0":"/a"}}})")),
               baseworks::InvalidValueError);
}

TEST(TMDBImages, LogoChoiceAndLanguageRestriction) {
  auto json = boost::json::parse(R"({"images":{"logos":[
      {"file_path":"/a.svg","iso_639_1":"en"},{"file_path":"/b.png","iso_639_1":null},
      {"file_path":"/c.png","iso_639_1":"de"},{"file_path":"/d.png","iso_639_1":"en"}]}})").as_object();
  auto logo = TMDBLogoImageProvider::logo(json);
  ASSERT_TRUE(logo);
  // Pins which of the four logos is chosen.
  EXPECT_EQ(*logo, (TMDBLogo{"/c.png", "de"}));
  // An "images" value that is not an object yields no logo rather than an error.
  EXPECT_FALSE(TMDBLogoImageProvider::logo(baseworks::JSONDictionary{{"images", "x"}}));

  DeviceContext english;
  english.languageCode = "en";
  ScopedDeviceContext scoped(english);
  // With the device language set to "en", the restricted lookup rejects the "de" logo, while the
  // unrestricted lookup still returns it.
  EXPECT_FALSE(logoImageURLForSize(logo, true));
  EXPECT_EQ(logoImageURLForSize(logo, false), base() + "original/c.png");
  TMDBAPIKitOverrides::setLanguageOverride("de");
  // The language override takes precedence over the device language, so the "de" logo now passes
  // the restriction.
  EXPECT_EQ(logoImageURLForSize(logo, true), base() + "original/c.png");
  // Cleared so the override cannot leak into later tests.
  TMDBAPIKitOverrides::setLanguageOverride(std::nullopt);
  EXPECT_FALSE(logoImageURLForSize(std::nullopt, false));
}

TEST(TMDBImages, BackdropFallbacks) {
  TMDBMovie movie;
  movie.poster = TMDBPosterImage::fromPath("/p.jpg");
  EXPECT_EQ(backdropFallbackPoster(movie), movie.poster);
  TMDBCollection collection;
  collection.poster = TMDBPosterImage::fromPath("/p.jpg");
  // Only films fall back to their poster. Collections and the empty wrapper give none even when a
  // poster is set.
  EXPECT_FALSE(backdropFallbackPoster(collection));
  EXPECT_FALSE(backdropFallbackPoster(TMDBBackdropProviderWrapper{}));
  EXPECT_EQ(posterUniqueIdentifier(movie), "/p.jpg");
  // The poster identifier is the poster's path, and there is none without a poster.
  EXPECT_FALSE(posterUniqueIdentifier(TMDBMovie{}));
}

}  // namespace
}  // namespace vantry
