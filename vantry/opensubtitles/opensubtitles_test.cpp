/*
 * Tests the OpenSubtitles requests in two layers. Offline tests build each request's URL, headers,
 * body and limiter, and feed constructResponse fixed JSON. The sandbox tests start a loopback
 * server per test and rewrite the real base address to it, so the same requests run end to end.
 * The last test relies on every request kind sharing one timed limiter, so it waits first to let
 * slots taken by earlier tests pass.
 */
#include "vantry/opensubtitles/constants.hpp"
#include "vantry/opensubtitles/login.hpp"
#include "vantry/opensubtitles/subtitles.hpp"

#include "netlace/session.hpp"
#include "sandbox/server.hpp"
#include "testing/loopback_server.hpp"
#include "vantry/foundation/device_context.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>
#include <unordered_set>

namespace vantry {
namespace {

// A provider with only the app key. The header table shows it sends Api-Key and no Authorization.
std::shared_ptr<const OpenSubtitlesAPIAuthProvider> key(std::string k = "app-key") {
  return std::make_shared<StaticOpenSubtitlesAPIKey>(std::move(k));
}
// A logged-in provider: the same app key plus a user token, sent as "Authorization: Bearer
// <token>".
std::shared_ptr<const OpenSubtitlesAPIAuthenticatedAuthProvider> userKey(std::string token = "user-token") {
  return std::make_shared<StaticOpenSubtitlesAPIUser>("app-key", std::move(token));
}

DeviceContext app(std::string name, std::string version) {
  DeviceContext c;
  c.appName = std::move(name);
  c.appVersion = std::move(version);
  return c;
}

TEST(OpenSubtitlesRequest, HeadersFollowProviderAndApp) {
  struct Case {
    const char* name;
    DeviceContext device;
    std::shared_ptr<const OpenSubtitlesAPIAuthProvider> provider;
    netlace::Headers expected;
  };
  const netlace::Headers json = netlace::NetworkRequest::jsonHeaders();
  // Overlays the extras on the JSON headers, so each expected map is the full header set rather
  // than a subset.
  auto with = [&](netlace::Headers extra) {
    netlace::Headers h = json;
    for (auto& [k, v] : extra) h[k] = v;
    return h;
  };
  const Case cases[] = {
      {"plain provider", app("Player", "2.4"), key(), with({{"Api-Key", "app-key"}, {"User-Agent", "Player v2.4"}})},
      {"logged-in user", app("Player", "2.4"), userKey(),
       with({{"Api-Key", "app-key"}, {"User-Agent", "Player v2.4"}, {"Authorization", "Bearer user-token"}})},
      {"no app name", app("", "2.4"), key(), with({{"Api-Key", "app-key"}, {"User-Agent", "UnknownApp v2.4"}})},
      {"no name, no version", app("", ""), key(), with({{"Api-Key", "app-key"}, {"User-Agent", "UnknownApp v0.0"}})},
      // A library user that installs nothing is not taken for the command-line tool.
      {"the library's defaults", DeviceContext{}, key(), with({{"Api-Key", "app-key"}, {"User-Agent", "UnknownApp v0.0"}})},
      {"read from the environment", DeviceContext::fromEnvironment(), key(),
       with({{"Api-Key", "app-key"}, {"User-Agent", "UnknownApp v0.0"}})},
  };
  for (const auto& c : cases) {
    // Installs the case's device only for this iteration. url() picks it up when it builds the
    // headers, as the differing User-Agent values show.
    ScopedDeviceContext scoped(c.device);
    EXPECT_EQ(OpenSubtitlesFetchLanguagesRequest(c.provider).url().headers, c.expected) << c.name;
  }
}

TEST(OpenSubtitlesRequest, SettingsBodiesAndMethods) {
  EXPECT_EQ(OpenSubtitlesAPIConstants::baseURL(), "https://api.opensubtitles.com/api/v1/");

  auto languages = OpenSubtitlesFetchLanguagesRequest(key()).url();
  EXPECT_EQ(languages.url, "https://api.opensubtitles.com/api/v1/infos/languages");
  EXPECT_EQ(languages.method, netlace::NetworkMethod::GET);
  // Retries are all off, and neither a cache lifetime nor a timeout is set.
  EXPECT_EQ(languages.retryLimit, 0);
  EXPECT_FALSE(languages.retryOnRateLimitExceedFailure);
  EXPECT_FALSE(languages.retryOnTimeoutFailure);
  EXPECT_FALSE(languages.cacheLifetime);
  EXPECT_FALSE(languages.timeoutLimit);
  // A TimedLimiter with limit 0.5. The threaded sandbox test expects requests spaced half a second
  // apart.
  auto limiter = std::dynamic_pointer_cast<netlace::TimedLimiter>(languages.rateLimiter.limiter());
  ASSERT_TRUE(limiter);
  EXPECT_EQ(limiter->limit(), 0.5);

  // The quote in the password checks JSON escaping. Comparing parsed values ignores key order and
  // spacing.
  auto login = OpenSubtitlesLoginRequest("ana", "p\"w", key()).url();
  EXPECT_EQ(login.url, "https://api.opensubtitles.com/api/v1/login");
  EXPECT_EQ(login.method, netlace::NetworkMethod::POST);
  EXPECT_EQ(baseworks::parse(login.body), baseworks::parse(R"({"username":"ana","password":"p\"w"})"));
  // There is no Authorization header because the plain key provider has no user token.
  EXPECT_FALSE(login.headers.count("Authorization"));
  // Login and download share the very same limiter instance as the languages request.
  EXPECT_EQ(login.rateLimiter.limiter(), limiter);

  auto download = OpenSubtitlesDownloadSubtitleRequest(42, userKey("t0k")).url();
  EXPECT_EQ(download.url, "https://api.opensubtitles.com/api/v1/download");
  EXPECT_EQ(download.method, netlace::NetworkMethod::POST);
  // Compared as text, so the exact serialization is fixed, with file_id written as a number.
  EXPECT_EQ(download.body, R"({"file_id":42})");
  EXPECT_EQ(download.headers.at("Authorization"), "Bearer t0k");
  EXPECT_EQ(download.rateLimiter.limiter(), limiter);
}

// A line break in a key or token would split a header. url() throws invalid_argument, and its
// message must not contain the credential.
TEST(OpenSubtitlesRequest, CredentialWithLineBreakIsRefusedWithoutShowingIt) {
  for (auto provider : {key("sec\nret"), std::shared_ptr<const OpenSubtitlesAPIAuthProvider>(userKey("sec\r\nret"))}) {
    try {
      OpenSubtitlesFetchLanguagesRequest(provider).url();
      ADD_FAILURE() << "expected an error";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()).find("sec"), std::string::npos) << e.what();
    }
  }
}

// Every query starts with download-count descending order. Languages are sorted and comma-joined,
// so "fr","en" becomes "en,fr". nullopt omits the key, while an empty list sends it with an empty
// value.
TEST(OpenSubtitlesSearch, QueryTable) {
  struct Case {
    const char* name;
    OpenSubtitlesFetchSubtitlesRequest request;
    netlace::Parameters expected;
  };
  const Case cases[] = {
      {"episode, two languages, trusted",
       {OpenSubtitlesFetchInfo::episode(3, 2, 1399), std::vector<std::string>{"fr", "en"}, true, key()},
       {{"order_by", "download_count"}, {"order_direction", "desc"}, {"trusted_sources", "only"},
        {"episode_number", "3"}, {"season_number", "2"}, {"parent_tmdb_id", "1399"}, {"languages", "en,fr"}}},
      {"film without languages",
       {OpenSubtitlesFetchInfo::movie(603), std::nullopt, false, key()},
       {{"order_by", "download_count"}, {"order_direction", "desc"}, {"tmdb_id", "603"}}},
      {"empty language list sends an empty value",
       {OpenSubtitlesFetchInfo::movie(603), std::vector<std::string>{}, false, key()},
       {{"order_by", "download_count"}, {"order_direction", "desc"}, {"tmdb_id", "603"}, {"languages", ""}}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.request.urlParameters(), c.expected) << c.name;
  EXPECT_EQ(cases[1].request.url().url,
            "https://api.opensubtitles.com/api/v1/subtitles?order_by=download_count&order_direction=desc&tmdb_id=603");
  // The language list stays comma-joined and unescaped inside the built URL.
  EXPECT_NE(cases[0].request.url().url.find("&languages=en,fr&"), std::string::npos) << cases[0].request.url().url;

  // Two movie(1) values collapse into one in the set. Swapping the episode and season numbers
  // gives a different info.
  std::unordered_set<OpenSubtitlesFetchInfo> infos{OpenSubtitlesFetchInfo::movie(1), OpenSubtitlesFetchInfo::movie(1),
                                                   OpenSubtitlesFetchInfo::episode(1, 1, 1)};
  EXPECT_EQ(infos.size(), 2u);
  EXPECT_NE(OpenSubtitlesFetchInfo::episode(1, 2, 3), OpenSubtitlesFetchInfo::episode(2, 1, 3));
}

// HTTP and body statuses agree in each case. A status written as text ("429") is still read, and a
// non-text message becomes nullopt.
TEST(OpenSubtitlesLogin, AnswersOfEveryStatus) {
  using Result = OpenSubtitlesLoginRequest::ReturnType;
  struct Case {
    const char* name;
    const char* body;
    int httpStatus;
    Result expected;
  };
  const Case cases[] = {
      {"accepted", R"({"token":"abc","status":200,"user":{}})", 200, Result::success(OpenSubtitlesLoginResponse("abc"))},
      {"wrong password", R"({"status":401,"message":"Error, invalid username/password"})", 401,
       Result::failure(401, "Error, invalid username/password")},
      {"refused without message", R"({"status":401})", 401, Result::failure(401, std::nullopt)},
      {"status as text, message not a text", R"({"status":"429","message":7})", 429, Result::failure(429, std::nullopt)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(OpenSubtitlesLoginRequest::constructResponse(baseworks::parse(c.body), c.httpStatus), c.expected) << c.name;

  // On a 2xx status the body must carry both status and token, and missing either throws
  // MissingKeyError.
  EXPECT_THROW(OpenSubtitlesLoginRequest::constructResponse(baseworks::parse(R"({"status":200})"), 200), baseworks::MissingKeyError);
  EXPECT_THROW(OpenSubtitlesLoginRequest::constructResponse(baseworks::parse(R"({"token":"abc"})"), 200), baseworks::MissingKeyError);
  // A non-object body is refused before any status check.
  EXPECT_THROW(OpenSubtitlesLoginRequest::constructResponse(baseworks::parse("[1]"), 200), netlace::ObjectConstructionError);
  // A 502 whose body has no status of its own stays an HTTP error carrying the original code.
  try {
    OpenSubtitlesLoginRequest::constructResponse(baseworks::parse(R"({"error":"bad gateway"})"), 502);
    FAIL() << "expected a status error";
  } catch (const netlace::HTTPStatusError& e) {
    EXPECT_EQ(e.statusCode(), 502);
  }
}

// Round-trips credentials through the encoded dictionary. Decoding without a password throws.
TEST(OpenSubtitlesLogin, CredentialsEncodedForm) {
  OpenSubtitlesUserCredentials c("ana", "secret");
  auto encoded = netlace::dictionary(c);
  EXPECT_EQ(encoded, (baseworks::JSONDictionary{{"username", "ana"}, {"password", "secret"}}));
  EXPECT_EQ(baseworks::decodeEncoded<OpenSubtitlesUserCredentials>(encoded), c);
  EXPECT_THROW(baseworks::decodeEncoded<OpenSubtitlesUserCredentials>(baseworks::parse(R"({"username":"ana"})")),
               baseworks::MissingKeyError);
}

// Hits that fail a field check are skipped, and the survivors keep their order: only 9001 and 9006
// remain.
TEST(OpenSubtitlesSearch, BadHitsAreDroppedInOrder) {
  auto body = baseworks::parse(testing_support::readSourceFile("vantry/opensubtitles/testdata/search.json"));
  auto response = OpenSubtitlesFetchSubtitlesRequest::constructResponse(body);
  std::vector<std::string> ids;
  for (const auto& s : response.subtitles) ids.push_back(s.subtitleID);
  // Dropped: empty files, "file_id" as text, "subtitle_id" as number, no attributes, no download count.
  EXPECT_EQ(ids, (std::vector<std::string>{"9001", "9006"}));
  const auto& first = response.subtitles.front();
  EXPECT_EQ(first.language, "en");
  EXPECT_EQ(first.fileID, 501);
  EXPECT_EQ(first.fileName, "Film.en.srt");
  EXPECT_EQ(first.downloadCount, 1200);
  EXPECT_EQ(response.subtitles[1].downloadCount, 650);

  EXPECT_TRUE(OpenSubtitlesFetchLanguagesRequest::constructResponse(baseworks::parse(R"({"data":[]})")).languages.empty());
  // The entry without language_name is dropped, so three entries give two languages.
  auto languages = OpenSubtitlesFetchLanguagesRequest::constructResponse(baseworks::parse(
      R"({"data":[{"language_code":"en","language_name":"English"},{"language_code":"fr"},{"language_code":"pt-BR","language_name":"Portuguese"}]})"));
  ASSERT_EQ(languages.languages.size(), 2u);
  EXPECT_EQ(languages.languages[1].languageCode, "pt-BR");
  EXPECT_EQ(languages.languages[1].language, "Portuguese");
  // Both responses need "data" to be present and an array. An object or a missing key throws
  // MissingKeyError.
  for (const char* body : {"{}", R"({"data":{}})"}) {
    EXPECT_THROW(OpenSubtitlesFetchLanguagesRequest::constructResponse(baseworks::parse(body)), baseworks::MissingKeyError) << body;
    EXPECT_THROW(OpenSubtitlesFetchSubtitlesRequest::constructResponse(baseworks::parse(body)), baseworks::MissingKeyError) << body;
  }
}

// All four keys are required, and the link must be an absolute address. A non-URL, a relative path
// or a file: address throws the same MissingKeyError.
TEST(OpenSubtitlesDownload, AnswerNeedsAllFourValuesAndAnAddress) {
  const baseworks::JSONDictionary good{{"link", "https://www.opensubtitles.com/download/abc/Film.srt"},
                                       {"file_name", "Film.srt"}, {"remaining", "97"}, {"message", "quota"}};
  OpenSubtitlesDownloadSubtitleResponse r(good);
  EXPECT_EQ(r.downloadLink, "https://www.opensubtitles.com/download/abc/Film.srt");
  // "remaining" arrives as text and is read as the integer 97.
  EXPECT_EQ(r.requestsRemaining, 97);
  for (const char* missing : {"link", "file_name", "remaining", "message"}) {
    auto broken = good;
    broken.erase(missing);
    EXPECT_THROW(OpenSubtitlesDownloadSubtitleResponse{broken}, baseworks::MissingKeyError) << missing;
  }
  for (const char* link : {"not a url", "/relative/path.srt", "file:///etc/passwd"}) {
    auto broken = good;
    broken["link"] = link;
    EXPECT_THROW(OpenSubtitlesDownloadSubtitleResponse{broken}, baseworks::MissingKeyError) << link;
  }
}

// Each test starts its own sandbox and rewrites the real base address to it, so requests built
// from baseURL() reach loopback.
class OpenSubtitlesSandbox : public ::testing::Test {
 protected:
  void SetUp() override {
    server.start();
    session.setBaseRewrite(OpenSubtitlesAPIConstants::baseURL(), server.serviceURL("opensubtitles"));
  }
  sandbox::Server server;
  netlace::Session session;
};

TEST_F(OpenSubtitlesSandbox, LoginSearchAndDownloadOverLoopback) {
  // The service answers a wrong password with HTTP 401 and JSON: a value, not an error.
  auto refused = session.requestAndConstructSuccessOrThrow(OpenSubtitlesLoginRequest("demo", "wrong", key()));
  ASSERT_FALSE(refused.isSuccess());
  EXPECT_EQ(refused.failureValue()->status, 401);
  EXPECT_EQ(refused.failureValue()->message, "Error, invalid username/password");

  auto accepted = session.requestAndConstructSuccessOrThrow(OpenSubtitlesLoginRequest("demo", "demo-password", key()));
  ASSERT_TRUE(accepted.isSuccess());
  // The token from the accepted login feeds the logged-in provider for the download.
  const std::string token = accepted.value()->token;

  auto found = session.requestAndConstructSuccessOrThrow(OpenSubtitlesFetchSubtitlesRequest(
      OpenSubtitlesFetchInfo::episode(3, 2, 1399), std::vector<std::string>{"fr", "en"}, true, key()));
  ASSERT_EQ(found.subtitles.size(), 2u);
  EXPECT_EQ(found.subtitles[0].language, "en");  // most downloaded first
  EXPECT_EQ(found.subtitles[1].language, "fr");

  auto link = session.requestAndConstructSuccessOrThrow(
      OpenSubtitlesDownloadSubtitleRequest(found.subtitles[0].fileID, userKey(token)));
  EXPECT_EQ(link.fileName, found.subtitles[0].fileName);
  // The link points into the sandbox, not at the real host.
  EXPECT_EQ(link.downloadLink.rfind(server.rootURL(), 0), 0u);

  try {
    // Unlike login, the download request treats a 401 for a stale token as a thrown HTTP status
    // error.
    session.requestAndConstructSuccessOrThrow(OpenSubtitlesDownloadSubtitleRequest(found.subtitles[0].fileID, userKey("stale")));
    FAIL() << "expected a status error";
  } catch (const netlace::HTTPStatusError& e) {
    EXPECT_EQ(e.statusCode(), 401);
  }
}

// The callback form runs on a global queue, and a promise carries its response back to the test
// thread.
TEST_F(OpenSubtitlesSandbox, RefusedLoginThroughTheCallbackForm) {
  std::promise<netlace::NetworkResponse<OpenSubtitlesLoginRequest::ReturnType>> delivered;
  session.requestAndConstructOnBackgroundQueue(
      OpenSubtitlesLoginRequest("demo", "wrong", key()), {}, false, netlace::Queue::global(),
      [&delivered](netlace::NetworkResponse<OpenSubtitlesLoginRequest::ReturnType> response) {
        delivered.set_value(std::move(response));
      });
  auto future = delivered.get_future();
  // The ten-second bound makes a callback that never arrives fail the test instead of hanging it.
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto response = future.get();
  // The transport reports 401, yet the result is a success holding a failure value, because login
  // reads error answers as answers.
  EXPECT_EQ(response.statusCode, 401);
  ASSERT_TRUE(response.result.isSuccess());
  EXPECT_EQ(response.result.value()->failureValue()->status, 401);
}

// Four threads alternate between two request kinds. Only a single limiter shared by both kinds can
// space all four completions.
TEST_F(OpenSubtitlesSandbox, SharedLimiterSpacesRequestsFromSeveralThreads) {
  constexpr int kThreads = 4;
  std::vector<std::chrono::steady_clock::time_point> finished(kThreads);
  std::vector<std::thread> threads;
  std::this_thread::sleep_for(std::chrono::milliseconds(600));  // let earlier tests' last slot pass
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      // Different kinds of request share the one limiter.
      if (i % 2) session.requestAndConstructSuccessOrThrow(OpenSubtitlesFetchLanguagesRequest(key()));
      else session.requestAndConstructSuccessOrThrow(OpenSubtitlesFetchSubtitlesRequest(OpenSubtitlesFetchInfo::movie(603), std::nullopt, false, key()));
      finished[i] = std::chrono::steady_clock::now();
    });
  }
  for (auto& t : threads) t.join();
  // After sorting, the i-th finish must come at least 0.5·i seconds after start, with 10 ms of
  // slack. For example, the fourth must finish no earlier than 1.49 s.
  std::sort(finished.begin(), finished.end());
  for (int i = 0; i < kThreads; ++i)
    EXPECT_GE(std::chrono::duration<double>(finished[i] - start).count(), 0.5 * i - 0.01) << "request " << i;
}

}  // namespace
}  // namespace vantry
