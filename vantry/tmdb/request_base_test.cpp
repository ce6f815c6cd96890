/*
 * Checks query assembly for TMDB requests under scoped device locales and a language override,
 * plus the settings every request shares, the refusal of a missing key provider and the
 * calendar-day formatter. One local request type has every mixin and one has none, so each
 * assembly step can be seen switched on and off.
 */
#include "vantry/tmdb/request_base.hpp"

#include "vantry/foundation/device_context.hpp"
#include "vantry/foundation/locale.hpp"
#include "vantry/tmdb/constants.hpp"
#include "vantry/tmdb/movie.hpp"

#include <gtest/gtest.h>

namespace vantry {
namespace {

// A request with every optional capability, to exercise the assembly on its own.
class EverythingRequest final : public TMDBAPINetworkGetRequest,
                                public TMDBAPILocalizable<EverythingRequest>,
                                public TMDBAPIRegionable<EverythingRequest>,
                                public TMDBAPIPaged<EverythingRequest> {
 public:
  EverythingRequest(netlace::Parameters fixed, std::string key = "k")
      : parameters_(std::make_shared<StaticTMDBAPIKey>(std::move(key)), std::move(fixed)) {}
  const TMDBAPIAuthenticatedParameters& authenticatedParameters() const override { return parameters_; }
  std::string urlPath() const override { return "everything"; }

 private:
  TMDBAPIAuthenticatedParameters parameters_;
};

class PlainRequest final : public TMDBAPINetworkGetRequest {
 public:
  // Without mixins, only the fixed entries and the key reach the query.
  explicit PlainRequest(netlace::Parameters fixed) : parameters_(std::make_shared<StaticTMDBAPIKey>("k"), std::move(fixed)) {}
  const TMDBAPIAuthenticatedParameters& authenticatedParameters() const override { return parameters_; }
  std::string urlPath() const override { return "plain"; }

 private:
  TMDBAPIAuthenticatedParameters parameters_;
};

DeviceContext device(std::optional<std::string> language, std::optional<std::string> region) {
  DeviceContext c;
  c.languageCode = std::move(language);
  c.regionCode = std::move(region);
  return c;
}

// Clearing the override on destruction keeps one case's override from leaking into the next case
// or another test.
struct OverrideGuard {
  explicit OverrideGuard(std::optional<std::string> value) { TMDBAPIKitOverrides::setLanguageOverride(std::move(value)); }
  ~OverrideGuard() { TMDBAPIKitOverrides::setLanguageOverride(std::nullopt); }
};

// Returns std::nullopt for an absent key, so a missing entry differs from an empty one.
std::optional<std::string> entry(const netlace::Parameters& p, const std::string& key) {
  auto it = p.find(key);
  if (it == p.end()) return std::nullopt;
  return it->second;
}

TEST(TMDBParameterAssembly, LocalizedRequestUnderDeviceLanguagesRegionsAndOverride) {
  struct Case {
    const char* name;
    std::optional<std::string> language, region, override_;
    netlace::Parameters fixed;
    std::optional<std::string> expectedLanguage;
    std::string expectedIncludes;
  };
  // For example, override "pt" on a device in BR gives "pt-BR": the language comes from the
  // override, the region from the device. Without a region no "language" is sent and any fixed one
  // is removed, yet the include lists still carry the language code plus "en".
  const std::vector<Case> cases = {
      {"english device", "en", "US", std::nullopt, {}, "en-US", "en"},
      {"german device", "de", "DE", std::nullopt, {}, "de-DE", "de,en"},
      {"override pt in Brazil", "en", "BR", "pt", {}, "pt-BR", "pt,en"},
      {"override en on english device", "en", "GB", "en", {}, "en-GB", "en"},
      {"no region: no language at all", "fr", std::nullopt, std::nullopt, {}, std::nullopt, "fr,en"},
      {"no region removes a fixed language", "fr", std::nullopt, std::nullopt, {{"language", "it-IT"}}, std::nullopt, "fr,en"},
      {"fixed language replaced", "de", "AT", std::nullopt, {{"language", "it-IT"}, {"include_image_language", "xx"}}, "de-AT", "de,en"},
      {"override without region", std::nullopt, std::nullopt, "pt", {}, std::nullopt, "pt,en"},
      {"no language at all", std::nullopt, "US", std::nullopt, {}, std::nullopt, "en"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedDeviceContext scoped(device(c.language, c.region));
    OverrideGuard guard(c.override_);
    // enableLocalization returns a flagged copy; the temporary it copies from stays unflagged.
    auto p = EverythingRequest(c.fixed).enableLocalization().urlParameters();
    EXPECT_EQ(entry(p, "language"), c.expectedLanguage);
    EXPECT_EQ(entry(p, "include_image_language"), c.expectedIncludes);
    EXPECT_EQ(entry(p, "include_video_language"), c.expectedIncludes);
  }
}

TEST(TMDBParameterAssembly, RegionPageAndKey) {
  {
    ScopedDeviceContext scoped(device("en", "US"));
    // The planted "api_key" and "page" show that the assembly overwrites fixed entries with the
    // provider's key and the page set here.
    auto request = EverythingRequest({{"api_key", "planted"}, {"page", "9"}}, "the-key").enableRegionization().setPage(3);
    auto p = request.urlParameters();
    EXPECT_EQ(entry(p, "region"), "US");
    EXPECT_EQ(entry(p, "page"), "3");  // the paged interface wins over a fixed entry
    EXPECT_EQ(entry(p, "api_key"), "the-key");
    EXPECT_FALSE(entry(p, "language"));  // not localized
    // enableRegionization and setPage copy the request without turning localisation on.
    EXPECT_FALSE(request.localized());
  }
  {
    ScopedDeviceContext scoped(device("en", std::nullopt));
    auto p = EverythingRequest({}).enableRegionization().urlParameters();
    EXPECT_FALSE(entry(p, "region"));
    // Without a region code no "region" entry appears, and an untouched page defaults to 1.
    EXPECT_EQ(entry(p, "page"), "1");
  }
  {
    ScopedDeviceContext scoped(device("de", "DE"));
    auto p = PlainRequest({{"include_image_language", "de"}, {"query", "x"}}).urlParameters();
    // A plain request leaves fixed entries, even include_image_language, exactly as given.
    EXPECT_EQ(p, (netlace::Parameters{{"api_key", "k"}, {"include_image_language", "de"}, {"query", "x"}}));
  }
}

TEST(TMDBParameterAssembly, OverrideIsReadWhenSentNotWhenBuilt) {
  ScopedDeviceContext scoped(device("en", "US"));
  auto request = EverythingRequest({}).enableLocalization();
  // The override is set after the request exists; "es-US" shows it is read when the parameters are
  // built, combined with the device's region.
  OverrideGuard guard("es");
  EXPECT_EQ(entry(request.urlParameters(), "language"), "es-US");
}

TEST(TMDBRequestBase, SharedSettings) {
  EverythingRequest a({}), b({});
  auto prepared = a.url();
  // The prepared URL starts with the base address, the path and "?", so the query follows
  // directly.
  EXPECT_EQ(prepared.url.rfind(TMDBAPIConstants::baseURL() + "everything?", 0), 0u);
  EXPECT_EQ(TMDBAPIConstants::baseURL().rfind("https://", 0), 0u);
  EXPECT_EQ(TMDBAPIConstants::baseURL().substr(TMDBAPIConstants::baseURL().size() - 2), "3/");
  EXPECT_EQ(prepared.method, netlace::NetworkMethod::GET);
  EXPECT_EQ(prepared.headers.at("Accept"), "application/json");
  EXPECT_EQ(prepared.retryLimit, 0);
  EXPECT_TRUE(prepared.retryOnRateLimitExceedFailure);
  EXPECT_FALSE(prepared.retryOnTimeoutFailure);
  EXPECT_FALSE(prepared.timeoutLimit);
  auto limiter = TMDBAPINetworkRequestRateLimiter::rateLimiter();
  // Both requests hold the very same limiter object, not equal copies.
  EXPECT_EQ(a.rateLimiterType().limiter(), limiter);
  EXPECT_EQ(b.rateLimiterType().limiter(), limiter);
  EXPECT_EQ(limiter->requestsPerFrequency(), 30);
  EXPECT_EQ(limiter->frequency(), 1);
}

TEST(TMDBRequestBase, MissingKeyProviderIsRefused) {
  // The test expects the movie request to refuse a null key provider with std::invalid_argument.
  EXPECT_THROW(TMDBAPIMovieMoreDetailsRequest(550, nullptr), std::invalid_argument);
}

TEST(TMDBDateFormatter, ReadsAndPrintsCalendarDays) {
  ScopedDeviceContext scoped([] {
    DeviceContext c;
    c.timeZone = "Europe/Berlin";
    return c;
  }());
  const auto& f = TMDBDate::tmdbDateFormatter();
  auto d = f.date("2024-01-31");
  ASSERT_TRUE(d);
  // In January Berlin is one hour ahead of UTC, so midnight of 2024-01-31 there is 23:00 on the
  // 30th in UTC.
  EXPECT_EQ(utcText(*d), "2024-01-30T23:00:00Z");  // midnight in the device's zone
  EXPECT_EQ(f.string(*d), "2024-01-31");
  // Refused: empty text, a day that does not exist, an unpadded month, a full timestamp, letters
  // and month 13.
  for (const char* bad : {"", "2024-02-30", "2024-1-31", "2014-10-02T19:20:23.000Z", "abcd-ef-gh", "2024-13-01"}) {
    EXPECT_FALSE(f.date(bad)) << bad;
  }
}

}  // namespace
}  // namespace vantry
