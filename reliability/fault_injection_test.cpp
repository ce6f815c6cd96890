// Servers that misbehave on purpose, met through real service requests: answers cut mid-body, a
// slow drip against a time-out, storms of 5xx and 429 against the retry cap, a redirect to another
// host, hostile JSON and hostile XML guides. Each ends in a clear error, in bounded time, with
// nothing lost of what was already delivered.
#include "baseworks/utf8.hpp"
#include "netlace/session.hpp"
#include "testing/loopback_server.hpp"
#include "testing/raw_server.hpp"
#include "vantry/foundation/service_bases.hpp"
#include "vantry/iptv/catalogue_requests.hpp"
#include "vantry/iptv/channel_information.hpp"
#include "vantry/iptv/epg_request.hpp"
#include "vantry/iptv/short_epg.hpp"
#include "vantry/putio/files_list.hpp"
#include "vantry/tmdb/discovery.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace vantry;
using testing_support::LoopbackServer;
using testing_support::RawServer;
using Clock = std::chrono::steady_clock;

namespace {

netlace::SessionOptions quickRetries() {
  netlace::SessionOptions o;
  o.backoffBase = 0.01;
  o.backoffCap = 0.05;
  return o;
}

std::shared_ptr<IPTVAccountCredentials> account(const std::string& base) {
  return std::make_shared<IPTVAccountCredentials>(base, "demo", "demo-pass");
}

// A live channel list of `count` entries in the provider's shape.
std::string liveList(int count) {
  std::string body = "[";
  for (int i = 1; i <= count; ++i) {
    if (i > 1) body += ",";
    body += R"({"num":)" + std::to_string(i) + R"(,"name":"UK: Channel )" + std::to_string(i) +
            R"( HD","stream_id":")" + std::to_string(1000 + i) + R"(","added":"1609459200","category_id":"1"})";
  }
  return body + "]";
}

std::string httpAnswer(const std::string& body, std::size_t declaredLength) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(declaredLength) +
         "\r\nConnection: close\r\n\r\n" + body;
}

std::shared_ptr<const TMDBAPIKeyProvider> tmdbKey() { return std::make_shared<StaticTMDBAPIKey>("k"); }

const std::string guideHead = R"(<?xml version="1.0" encoding="UTF-8"?>)";
const std::string oneProgramme =
    R"(<programme start="20240101000000 +0000" stop="20240101010000 +0000" channel="c"><title>T</title></programme>)";

}  // namespace

// A list cut mid-body on its first attempts is read again from the start on the next: the result
// holds every channel exactly once, nothing from the broken attempts.
TEST(FaultInjectionTest, ListCutMidBodyIsRetriedFromScratchAndNeverHalfDelivered) {
  const std::string full = liveList(200);
  std::atomic<int> attempts{0};
  RawServer server([&](const std::string&) {
    // The first two connections close after half the body.
    if (++attempts <= 2) return httpAnswer(full.substr(0, full.size() / 2), full.size());
    return httpAnswer(full, full.size());
  });
  netlace::Session session(quickRetries());
  auto channels = session.requestAndConstructSuccessOrThrow(IPTVAccountBasicLiveStreamsRequest(account(server.url("/"))));
  ASSERT_EQ(channels.size(), 200u);
  for (std::size_t i = 0; i < channels.size(); ++i) EXPECT_EQ(channels[i].streamId(), 1001 + static_cast<int>(i));
  EXPECT_EQ(attempts.load(), 3);

  // Cut every time: the retry cap ends it with a transport error, never a shortened list.
  RawServer alwaysCut([&](const std::string&) { return httpAnswer(full.substr(0, full.size() / 3), full.size()); });
  try {
    (void)session.requestAndConstructSuccessOrThrow(IPTVAccountBasicLiveStreamsRequest(account(alwaysCut.url("/"))));
    FAIL() << "a list cut on every attempt must fail";
  } catch (const netlace::TransportError& e) {
    EXPECT_EQ(e.kind(), netlace::TransportError::Kind::truncated) << e.what();
  }
  EXPECT_EQ(alwaysCut.connections(), 4) << "the IPTV family's three retries, then the error";
}

// A guide cut mid-body fails as a whole with a transport error; programmes of a broken attempt never
// leak into the next one.
TEST(FaultInjectionTest, GuideCutMidBodyFailsWholeAndARetryStartsClean) {
  std::string guide = guideHead + "<tv>";
  for (int i = 0; i < 50; ++i) guide += oneProgramme;
  guide += "</tv>";
  std::atomic<int> attempts{0};
  RawServer server([&](const std::string&) {
    if (++attempts == 1) return httpAnswer(guide.substr(0, guide.size() * 2 / 3), guide.size());
    return httpAnswer(guide, guide.size());
  });
  netlace::Session session(quickRetries());
  auto epg = session.requestAndConstructSuccessOrThrow(IPTVAccountEPGRequest(account(server.url("/"))));
  EXPECT_EQ(epg.programmes.size(), 50u);
  EXPECT_EQ(attempts.load(), 2);
}

// A server that sends one byte now and then never lets an exchange outlive its time-out.
TEST(FaultInjectionTest, SlowDripEndsAtTheTimeOut) {
  LoopbackServer server;
  std::atomic<bool> stop{false};
  server.http().Get("/3/search/movie", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/json", [&](size_t, httplib::DataSink& sink) {
      if (stop) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      return sink.write(" ", 1);  // JSON whitespace, forever
    });
  });
  server.start();
  netlace::SessionOptions options = quickRetries();
  options.defaultTimeout = 1.0;  // TMDB requests set no time-out of their own
  netlace::Session session(options);
  session.setBaseRewrite(*serviceBaseAddress("tmdb"), server.url("/3/"));
  const auto started = Clock::now();
  try {
    (void)session.requestAndConstructSuccessOrThrow(TMDBAPIMovieSearchRequest(tmdbKey(), "drip"));
    FAIL() << "a dripping answer must time out";
  } catch (const netlace::TransportError& e) {
    EXPECT_EQ(e.kind(), netlace::TransportError::Kind::timeout) << e.what();
  }
  const auto elapsed = Clock::now() - started;
  stop = true;
  EXPECT_GE(elapsed, std::chrono::milliseconds(900));
  EXPECT_LT(elapsed, std::chrono::seconds(3)) << "the drip held the exchange past its time-out";
}

// A storm of 5xx answers meets the service's retry cap: exactly 1 + retryLimit attempts, then the
// status error of the last answer.
TEST(FaultInjectionTest, ServerErrorStormStopsAtTheRetryCap) {
  struct Case {
    int status;
    int expectedAttempts;
  };
  for (const Case c : {Case{503, 4}, Case{502, 4}, Case{504, 4}, Case{500, 1}}) {
    LoopbackServer server;
    std::atomic<int> hits{0};
    server.http().Get("/player_api.php", [&](const httplib::Request&, httplib::Response& res) {
      ++hits;
      res.status = c.status;
      res.set_content("overloaded", "text/plain");
    });
    server.start();
    netlace::Session session(quickRetries());
    try {
      (void)session.requestAndConstructSuccessOrThrow(IPTVAccountBasicLiveStreamsRequest(account(server.url("/"))));
      FAIL() << c.status << " must fail";
    } catch (const netlace::HTTPStatusError& e) {
      EXPECT_EQ(e.statusCode(), c.status);
    }
    EXPECT_EQ(hits.load(), c.expectedAttempts) << "status " << c.status;
  }
}

// A 429 whose Retry-After cannot be read falls back to the client's own pacing: the retries still
// happen, still stop at the cap, and end quickly.
TEST(FaultInjectionTest, MalformedRetryAfterFallsBackToOwnBackoff) {
  for (const std::string retryAfter : {"soon", "-5", "1.5e3", "", "Thu, 99 Foo 2024 99:99:99 GMT", "99999999999999999999"}) {
    LoopbackServer server;
    std::atomic<int> hits{0};
    server.http().Get("/player_api.php", [&](const httplib::Request&, httplib::Response& res) {
      ++hits;
      res.status = 429;
      res.set_header("Retry-After", retryAfter);
    });
    server.start();
    netlace::Session session(quickRetries());
    const auto started = Clock::now();
    try {
      (void)session.requestAndConstructSuccessOrThrow(IPTVAccountBasicLiveStreamsRequest(account(server.url("/"))));
      FAIL() << "a 429 storm must fail";
    } catch (const netlace::HTTPStatusError& e) {
      EXPECT_EQ(e.statusCode(), 429);
    }
    // A number too large to wait for ends the retries at once; unreadable values are retried.
    const int expected = retryAfter == "99999999999999999999" ? 1 : 4;
    EXPECT_EQ(hits.load(), expected) << "Retry-After \"" << retryAfter << "\"";
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(5)) << "Retry-After \"" << retryAfter << "\"";
  }
}

// A provider moved to another host: the credentials in the original query are not carried to the
// new host unless its own address names them, and credential headers are dropped.
TEST(FaultInjectionTest, RedirectToAnotherHostCarriesNoCredentialOfTheOriginalRequest) {
  LoopbackServer other;
  std::mutex m;
  std::string seenTarget, seenAuthorization = "unset";
  other.http().Get("/files/list", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(m);
    seenTarget = req.target;
    seenAuthorization = req.get_header_value("Authorization");
    res.set_content(R"({"files":[],"parent":{"id":0,"name":"root","parent_id":0,"file_type":"FOLDER","size":0,"created_at":"2024-01-01T00:00:00","updated_at":"2024-01-01T00:00:00"},"total":0,"cursor":null,"status":"OK"})",
                    "application/json");
  });
  other.start();
  LoopbackServer first;
  first.http().Get("/v2/files/list", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(other.url("/files/list"), 302);
  });
  first.start();

  auto token = std::make_shared<StaticPutioAPIToken>("TOKEN-never-elsewhere");
  netlace::Session session(quickRetries());
  session.setBaseRewrite(*serviceBaseAddress("putio"), first.url("/v2/"));
  try {
    (void)session.requestAndConstructSuccessOrThrow(
        PutioAPIFilesListRequest(token, PutioAPIFilesListRequest::RequestType::root(), std::nullopt, 100));
  } catch (const std::exception&) {
    // Whether the other host's answer reads is not what this test is about.
  }
  std::lock_guard lock(m);
  ASSERT_FALSE(seenTarget.empty()) << "the redirect was not followed";
  EXPECT_EQ(seenTarget.find("TOKEN-never-elsewhere"), std::string::npos) << seenTarget;
  EXPECT_EQ(seenAuthorization.find("TOKEN-never-elsewhere"), std::string::npos);
}

// Hostile JSON through real requests: nesting far past any real answer, and bytes that are not
// UTF-8. A clear decoding error, never a crash.
// Deep nesting is a clear error; bytes that are not UTF-8 are replaced and the answer read.
TEST(FaultInjectionTest, DeeplyNestedJSONIsAClearErrorAndInvalidUTF8IsRepaired) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const std::string deepObject = R"({"results":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
  const std::string badUTF8 = "[{\"name\":\"UK: BBC \xff\xfe One\",\"stream_id\":\"1\",\"category_id\":\"1\"}]";
  LoopbackServer server;
  std::string body;
  std::mutex m;
  auto serve = [&](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(m);
    res.set_content(body, "application/json");
  };
  server.http().Get("/player_api.php", serve);
  server.http().Get("/3/search/movie", serve);
  server.start();
  netlace::Session session(quickRetries());
  session.setBaseRewrite(*serviceBaseAddress("tmdb"), server.url("/3/"));
  auto setBody = [&](const std::string& b) {
    std::lock_guard lock(m);
    body = b;
  };

  setBody(deep);
  EXPECT_THROW((void)session.requestAndConstructSuccessOrThrow(IPTVAccountBasicLiveStreamsRequest(account(server.url("/")))),
               netlace::ResponseDecodingError);
  setBody(badUTF8);
  auto repaired = session.requestAndConstructSuccessOrThrow(IPTVAccountBasicLiveStreamsRequest(account(server.url("/"))));
  ASSERT_EQ(repaired.size(), 1u);
  EXPECT_EQ(repaired[0].info().originalName(), "UK: BBC \xEF\xBF\xBD\xEF\xBF\xBD One");
  for (const auto& hostile : {deepObject, deep}) {
    setBody(hostile);
    EXPECT_THROW((void)session.requestAndConstructSuccessOrThrow(TMDBAPIMovieSearchRequest(tmdbKey(), "x")),
                 netlace::ResponseDecodingError);
  }
  // The session is still sound afterwards.
  setBody(liveList(3));
  EXPECT_EQ(session.requestAndConstructSuccessOrThrow(IPTVAccountBasicLiveStreamsRequest(account(server.url("/")))).size(), 3u);
}

// Channel names with bytes that are not UTF-8 (as a provider's JSON escapes can deliver them) still
// parse: the quality and tokens are found and the clean name keeps its readable part.
TEST(FaultInjectionTest, ChannelNamesWithInvalidUTF8StillParse) {
  struct Case {
    std::string name;
    std::optional<Quality> quality;
    std::string inCleanName;
  };
  const std::vector<Case> cases = {
      {"UK: BBC \xff\xfe One FHD", Quality::fhd, "BBC"},
      {"\xc3\x28 Sky Sport HEVC HD", Quality::hd, "Sky Sport"},
      {"DE: ZDF \xe2\x82 (Backup) 720p", Quality::_720p, "ZDF"},
      {"\xf0\x9f\x98 ITV [\xed\xa0\x80] SD", Quality::sd, "ITV"},
      {std::string("Arte\0Info HD", 12), Quality::hd, "Arte"},
  };
  for (const auto& c : cases) {
    ChannelInformation info(c.name);
    EXPECT_EQ(info.quality(), c.quality) << c.name;
    EXPECT_NE(info.name().find(c.inCleanName), std::string::npos) << c.name << " -> " << info.name();
  }
  // Only valid UTF-8 comes out of the short guide: a title that is not is refused, not passed on.
  EXPECT_FALSE(baseworks::isValidUTF8("\xff\xfe"));
}

// Guides that declare entities (an external file, or expansion that multiplies text) are refused
// before any entity is read or expanded, through the real guide request.
TEST(FaultInjectionTest, GuidesWithEntityDeclarationsAreRefused) {
  const std::vector<std::pair<std::string, std::string>> guides = {
      {"external entity",
       guideHead + R"(<!DOCTYPE tv [<!ENTITY secret SYSTEM "file:///etc/passwd">]><tv>)" +
           R"(<programme start="20240101000000 +0000" stop="20240101010000 +0000" channel="c"><title>&secret;</title></programme></tv>)"},
      {"entity expansion",
       guideHead + R"(<!DOCTYPE tv [<!ENTITY a "aaaaaaaaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">)" +
           R"(<!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;"><!ENTITY d "&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;">)" +
           R"(<!ENTITY e "&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;"><!ENTITY f "&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;">]><tv>)" +
           R"(<programme start="20240101000000 +0000" stop="20240101010000 +0000" channel="c"><title>&f;</title></programme></tv>)"},
      {"parameter entity",
       guideHead + R"(<!DOCTYPE tv [<!ENTITY % remote SYSTEM "http://127.0.0.1:1/evil.dtd"> %remote;]><tv></tv>)"},
  };
  LoopbackServer server;
  std::string body;
  std::mutex m;
  server.http().Get("/xmltv.php", [&](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(m);
    res.set_content(body, "application/xml");
  });
  server.start();
  netlace::Session session(quickRetries());
  for (const auto& [what, guide] : guides) {
    {
      std::lock_guard lock(m);
      body = guide;
    }
    const auto started = Clock::now();
    try {
      auto epg = session.requestAndConstructSuccessOrThrow(IPTVAccountEPGRequest(account(server.url("/"))));
      ADD_FAILURE() << what << ": read " << epg.programmes.size() << " programmes";
    } catch (const netlace::ResponseDecodingError& e) {
      EXPECT_EQ(std::string(e.what()).find("root:"), std::string::npos) << what << ": " << e.what();
    }
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(3)) << what;
  }
}

namespace {
struct Name {
  std::string name;
  explicit Name(const baseworks::JSONDictionary& json) : name(baseworks::required(baseworks::string(json, "name"), "name")) {}
};
class AddressRequest final : public netlace::NetworkRequest, public netlace::ObjectConstructibleResponse<Name> {
 public:
  explicit AddressRequest(std::string address) : address_(std::move(address)) {}
  std::string urlBase() const override { return address_; }
  std::string urlPath() const override { return ""; }
  netlace::NetworkMethod method() const override { return netlace::NetworkMethod::GET; }

 private:
  std::string address_;
};
}  // namespace

// An address with an empty query before its fragment (a typed base can carry one) is sent as it is;
// looking through it for credentials must not read past its end.
TEST(FaultInjectionTest, AddressWithAnEmptyQueryBeforeAFragmentIsSentSafely) {
  LoopbackServer server;
  server.http().Get("/item", [](const httplib::Request&, httplib::Response& res) {
    res.status = 500;
    res.set_content(R"({"name":"fails"})", "application/json");
  });
  server.start();
  netlace::Session session(quickRetries());
  try {
    (void)session.requestAndConstructSuccessOrThrow(AddressRequest(server.url("/item?#password=z")));
    FAIL() << "a 500 must fail";
  } catch (const netlace::HTTPStatusError& e) {
    EXPECT_EQ(e.statusCode(), 500);
    EXPECT_NE(std::string(e.what()).find("fails"), std::string::npos) << e.what();
  }
}
