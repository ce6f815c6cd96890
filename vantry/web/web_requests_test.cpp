/*
 * Tests the web requests in three ways: URL and request settings without a network, answer parsing
 * from literal JSON, and a full run against a local sandbox server. secret() gives each request
 * its own static key provider. Colliding is a throwaway request whose two parameter sets overlap,
 * which shows which source wins. The sandbox fixture starts the server before each test and
 * rewrites the production base URL to the server's "web" service, so requests keep their real
 * paths.
 */
#include "vantry/web/web_requests.hpp"

#include "netlace/session.hpp"
#include "sandbox/server.hpp"
#include "vantry/web/constants.hpp"

#include <gtest/gtest.h>

namespace vantry {
namespace {

// The default "s3cr3t" is the value the expected URLs spell out.
std::shared_ptr<const VantryAPIKeyProvider> secret(std::string s = "s3cr3t") {
  return std::make_shared<StaticVantryAPISecret>(std::move(s));
}

// A request whose additional parameters collide with its authenticated ones.
class Colliding final : public VantryAPINetworkGetRequest, public netlace::ObjectConstructibleResponse<VantryAPITVTokenResponse> {
 public:
  std::string urlPath() const override { return "x"; }
  VantryAPIAuthenticatedParameters authenticatedParameters() const override {
    // Both entries here are overridden: the provider's secret replaces "stale", and the additional
    // parameters then replace both keys.
    return {secret(), {{"query", "from-auth"}, {"secret", "stale"}}};
  }
  netlace::Parameters additionalURLParameters() const override { return {{"query", "from-additional"}, {"secret", "extra"}}; }
};

TEST(WebRequest, QueriesAndPaths) {
  // Has a trailing slash, so paths such as "avatars" are appended directly.
  const std::string base = "https://vantry.app/";
  EXPECT_EQ(VantryAPIConstants::baseURL(), base);
  struct Case {
    const char* name;
    std::string actual;
    std::string expected;
  };
  // Tokens are escaped but "/" is kept, so "ab/cd" stays two segments. "?" and "#" become %3F and
  // %23, which leaves the request's own secret as the only query, and ".." becomes %2E%2E, so it
  // is never a parent step. The expected strings list parameters in name order, and "a&b" is
  // escaped to a%26b.
  const Case cases[] = {
      {"tv token", VantryAPITVTokenRequest(secret()).url().url, base + "request-tv-token?secret=s3cr3t"},
      {"verification", VantryAPITVTokenVerficiationRequest("ABC123", secret()).url().url,
       base + "exchange-tokens/ABC123?secret=s3cr3t"},
      {"token with slash kept as it is", VantryAPITVTokenVerficiationRequest("ab/cd", secret()).url().url,
       base + "exchange-tokens/ab/cd?secret=s3cr3t"},
      {"token cannot add a query or fragment", VantryAPITVTokenVerficiationRequest("t?secret=x#f", secret()).url().url,
       base + "exchange-tokens/t%3Fsecret=x%23f?secret=s3cr3t"},
      {"token cannot climb out", VantryAPITVTokenVerficiationRequest("../login", secret()).url().url,
       base + "exchange-tokens/%2E%2E/login?secret=s3cr3t"},
      {"download options",
       VantryAPIDownloadOptionsRequest("the matrix", VantryDownloadContentType::movie, secret(), "putio-tok").url().url,
       base + "download-options?access_token=putio-tok&content_type=movie&query=the%20matrix&secret=s3cr3t"},
      {"avatars", VantryAPIAvailableAvatarsRequest(secret()).url().url, base + "avatars?secret=s3cr3t&version=1"},
      {"login page", VantryAPIURLHelpers::loginURL(secret("a&b")), base + "login?secret=a%26b"},
  };
  // The case name is printed with a failure, so one loop covers every case.
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;

  // "secret" from the provider replaces one already in the parameters; additional entries win over both.
  VantryAPIAuthenticatedParameters parameters(secret(), {{"secret", "old"}, {"query", "q"}});
  EXPECT_EQ(parameters.generatedUrlParameters(), (netlace::Parameters{{"secret", "s3cr3t"}, {"query", "q"}}));
  // The additional "extra" beats both the provider's "s3cr3t" and the stale one.
  EXPECT_EQ(Colliding().urlParameters(), (netlace::Parameters{{"query", "from-additional"}, {"secret", "extra"}}));
  EXPECT_EQ(VantryAPIDownloadOptionsRequest("q", VantryDownloadContentType::episode, secret(), "t").urlParameters().at("content_type"),
            "episode");
}

TEST(WebRequest, SharedSettings) {
  auto token = VantryAPITVTokenRequest(secret()).url();
  EXPECT_EQ(token.method, netlace::NetworkMethod::POST);
  auto avatars = VantryAPIAvailableAvatarsRequest(secret()).url();
  EXPECT_EQ(avatars.method, netlace::NetworkMethod::GET);
  // The POST and the GET share settings: JSON headers, an empty body, no cache lifetime, and no
  // retries apart from retrying on rate-limit failures.
  for (const auto& p : {token, avatars}) {
    EXPECT_EQ(p.headers, netlace::NetworkRequest::jsonHeaders());
    EXPECT_TRUE(p.body.empty());
    EXPECT_FALSE(p.cacheLifetime);
    EXPECT_EQ(p.retryLimit, 0);
    EXPECT_FALSE(p.retryOnTimeoutFailure);
    EXPECT_TRUE(p.retryOnRateLimitExceedFailure);
    EXPECT_TRUE(p.rateLimiter.isNone());
  }
}

TEST(WebModels, AnswersDropBadItemsAndNeedTheirKeys) {
  // B is dropped for a text size and C for a missing popularity, so A and D remain in order.
  auto options = VantryAPIDownloadOptionsRequest::constructResponse(baseworks::parse(R"({"content":[
      {"title":"A","size":1.5e9,"url":"magnet:?xt=a","popularity":"high"},
      {"title":"B","size":"2000","url":"magnet:?xt=b","popularity":"low"},
      {"title":"C","size":700,"url":"magnet:?xt=c"},
      {"title":"D","size":3,"url":"magnet:?xt=d","popularity":"medium"}]})"));
  ASSERT_EQ(options.options.size(), 2u);
  EXPECT_EQ(options.options[0].title, "A");
  EXPECT_EQ(options.options[0].size, 1.5e9);
  EXPECT_EQ(options.options[1].title, "D");

  // Row 0 loses "not an address", row 1 stays empty, and row 2 loses the entry that has only
  // "picture".
  auto avatars = VantryAPIAvailableAvatarsRequest::constructResponse(baseworks::parse(R"({"avatars":[
      [{"url":"https://cdn.example/a1.png"},{"url":"not an address"},{"url":"https://cdn.example/a2.png"}],
      [],
      [{"picture":"https://cdn.example/b1.png"},{"url":"https://cdn.example/b2.png"}]]})"));
  ASSERT_EQ(avatars.avatars.size(), 3u);
  EXPECT_EQ(avatars.avatars[0], (std::vector{VantryAvatar("https://cdn.example/a1.png"), VantryAvatar("https://cdn.example/a2.png")}));
  EXPECT_TRUE(avatars.avatars[1].empty());
  EXPECT_EQ(avatars.avatars[2], (std::vector{VantryAvatar("https://cdn.example/b2.png")}));
  // Only http or https addresses pass, so a javascript: address throws.
  EXPECT_THROW(VantryAvatar("javascript:alert(1)"), baseworks::InvalidValueError);

  struct Failing {
    const char* name;
    std::function<void()> build;
  };
  auto parse = [](const char* body) { return baseworks::parse(body); };
  const Failing failing[] = {
      {"options without content", [&] { VantryAPIDownloadOptionsRequest::constructResponse(parse(R"({"results":[]})")); }},
      {"avatars without avatars", [&] { VantryAPIAvailableAvatarsRequest::constructResponse(parse("{}")); }},
      {"avatar row not an array", [&] { VantryAPIAvailableAvatarsRequest::constructResponse(parse(R"({"avatars":[{"url":"https://a/b"}]})")); }},
      {"token without url", [&] { VantryAPITVTokenRequest::constructResponse(parse(R"({"token":"T"})")); }},
      {"token as number", [&] { VantryAPITVTokenRequest::constructResponse(parse(R"({"token":5,"url":"https://a/"})")); }},
      {"verification without access token", [&] { VantryAPITVTokenVerficiationRequest::constructResponse(parse(R"({"token":"x"})")); }},
  };
  // A missing or wrongly typed required key fails the whole answer, unlike a bad item inside a
  // list.
  for (const auto& f : failing) EXPECT_THROW(f.build(), std::runtime_error) << f.name;
  // A top-level array is not a dictionary, so construction fails before any key is read.
  EXPECT_THROW(VantryAPITVTokenRequest::constructResponse(parse("[]")), netlace::ObjectConstructionError);

  auto token = VantryAPITVTokenRequest::constructResponse(parse(R"({"token":"T1","url":"https://vantry.app/tv?code=T1"})"));
  EXPECT_EQ(token.token, "T1");
  EXPECT_EQ(token.urlString, "https://vantry.app/tv?code=T1");
}

class WebSandbox : public ::testing::Test {
 protected:
  void SetUp() override {
    server.start();
    // Must run after start(), because the service address is read from the running server.
    session.setBaseRewrite(VantryAPIConstants::baseURL(), server.serviceURL("web"));
  }
  sandbox::Server server;
  netlace::Session session;
};

TEST_F(WebSandbox, TelevisionSignInDownloadOptionsAndAvatars) {
  // The verification below needs a real issued token; the sandbox answers with "sandbox-access-"
  // and that token.
  auto issued = session.requestAndConstructSuccessOrThrow(VantryAPITVTokenRequest(secret()));
  EXPECT_FALSE(issued.token.empty());
  auto verified = session.requestAndConstructSuccessOrThrow(VantryAPITVTokenVerficiationRequest(issued.token, secret()));
  EXPECT_EQ(verified.accessToken, "sandbox-access-" + issued.token);

  try {
    // An unknown token gives 404, and the error text must not contain the secret sent with it.
    session.requestAndConstructSuccessOrThrow(VantryAPITVTokenVerficiationRequest("never-issued", secret("very-private")));
    FAIL() << "expected a status error";
  } catch (const netlace::HTTPStatusError& e) {
    EXPECT_EQ(e.statusCode(), 404);
    EXPECT_EQ(std::string(e.what()).find("very-private"), std::string::npos) << e.what();
  }

  auto options = session.requestAndConstructSuccessOrThrow(
      VantryAPIDownloadOptionsRequest("matrix", VantryDownloadContentType::movie, secret(), "putio-token"));
  // The sandbox returns three movie options and two episode options, which shows content_type
  // reaches it.
  ASSERT_EQ(options.options.size(), 3u);
  EXPECT_EQ(options.options[0].popularity, "high");
  auto episodes = session.requestAndConstructSuccessOrThrow(
      VantryAPIDownloadOptionsRequest("thrones s01e01", VantryDownloadContentType::episode, secret(), "putio-token"));
  EXPECT_EQ(episodes.options.size(), 2u);

  auto avatars = session.requestAndConstructSuccessOrThrow(VantryAPIAvailableAvatarsRequest(secret()));
  ASSERT_EQ(avatars.avatars.size(), 3u);
  EXPECT_EQ(avatars.avatars[0].size(), 4u);
  // rfind with position 0 returning 0 means the picture address starts with the sandbox's address.
  EXPECT_EQ(avatars.avatars[0][0].pictureURL().rfind(server.serviceURL("web"), 0), 0u);
}

}  // namespace
}  // namespace vantry
