// The TMDB client against the sandbox, over real loopback HTTP.
#include "netlace/session.hpp"
#include "sandbox/server.hpp"
#include "vantry/foundation/device_context.hpp"
#include "vantry/tmdb/constants.hpp"
#include "vantry/tmdb/movie.hpp"

#include <gtest/gtest.h>

namespace vantry {
namespace {

class Key final : public TMDBAPIKeyProvider {
 public:
  explicit Key(std::string k) : k_(std::move(k)) {}
  std::string apiKey() const override { return k_; }

 private:
  std::string k_;
};

class TMDBSandbox : public ::testing::Test {
 protected:
  void SetUp() override {
    server.start();
    session.setBaseRewrite(TMDBAPIConstants::baseURL(), server.serviceURL("tmdb"));
  }
  sandbox::Server server;
  netlace::Session session;
  std::shared_ptr<const TMDBAPIKeyProvider> key = std::make_shared<Key>("sandbox-key");
};

TEST_F(TMDBSandbox, FilmDetailsWithExtras) {
  using I = TMDBAPIMovieMoreDetailsRequest::AdditionalInformation;
  DeviceContext german;
  german.languageCode = "de";
  german.regionCode = "DE";
  ScopedDeviceContext scoped(german);
  auto result = session.requestAndConstructSuccessOrThrow(
      TMDBAPIMovieMoreDetailsRequest(550, key, {I::credits, I::videos, I::images, I::releaseDates, I::keywords, I::recommendations})
          .enableLocalization());
  ASSERT_TRUE(result.object());
  const auto& movie = *result.object();
  EXPECT_EQ(movie.title, "Fight Club");
  EXPECT_EQ(movie.overview.rfind("[de] ", 0), 0u);  // the language parameter reached the server
  ASSERT_TRUE(movie.moreDetails);
  EXPECT_EQ(movie.moreDetails->certification, TMDBUSCertification::R);
  EXPECT_EQ(movie.moreDetails->credits->cast.size(), 3u);
  EXPECT_EQ(movie.moreDetails->videos.size(), 2u);
  EXPECT_EQ(movie.moreDetails->logo->path, "/logo-en.png");
  EXPECT_EQ(movie.moreDetails->keywords.size(), 2u);
  EXPECT_EQ(movie.moreDetails->recommendations->size(), 3u);

  // Without extras none of them is read.
  auto bare = session.requestAndConstructSuccessOrThrow(TMDBAPIMovieMoreDetailsRequest(603, key));
  ASSERT_TRUE(bare.object() && bare.object()->moreDetails);
  EXPECT_FALSE(bare.object()->moreDetails->credits);
  EXPECT_EQ(bare.object()->moreDetails->collection->name, "The Matrix Collection");
}

TEST_F(TMDBSandbox, UnknownFilmIsNotFoundAndABadKeyFails) {
  auto result = session.requestAndConstructSuccessOrThrow(TMDBAPIMovieMoreDetailsRequest(1, key));
  EXPECT_TRUE(result.isNotFound());
  try {
    session.requestAndConstructSuccessOrThrow(TMDBAPIMovieMoreDetailsRequest(550, std::make_shared<Key>("")));
    ADD_FAILURE() << "an empty key was accepted";
  } catch (const netlace::HTTPStatusError& e) {
    EXPECT_EQ(e.statusCode(), 401);
  }
}

TEST_F(TMDBSandbox, KeyNeverAppearsInErrors) {
  netlace::Session other;
  other.setBaseRewrite(TMDBAPIConstants::baseURL(), server.rootURL() + "/nowhere/");
  try {
    other.requestAndConstructSuccessOrThrow(TMDBAPIMovieMoreDetailsRequest(550, std::make_shared<Key>("secret-key-123")));
    ADD_FAILURE();
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()).find("secret-key-123"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace vantry
