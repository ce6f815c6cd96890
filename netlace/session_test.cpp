// The transport over real loopback HTTP: retries, rate limits, time-outs, cache, middlewares and
// the error model.
#include "netlace/session.hpp"

#include "testing/loopback_server.hpp"
#include "testing/raw_server.hpp"

#include "testing/gzip.hpp"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace netlace;
using testing_support::LoopbackServer;

namespace {

struct Item {
  std::string name;
  explicit Item(const baseworks::JSONDictionary& json)
      : name(baseworks::required(baseworks::string(json, "name"), "name")) {}
};

// A GET request whose every setting a test can choose.
class ProbeRequest : public NetworkRequest, public ObjectConstructibleResponse<Item> {
 public:
  // path defaults to "item", the route SetUp registers, so a bare ProbeRequest pointed at the
  // fixture server answers a valid Item; base stays empty until request() or a test fills it.
  std::string base, path = "item";
  Parameters params;
  Headers extraHeaders;
  // Counts extra sends after the first, so 0 means one send only, as the 1 + limit hit count in
  // RetriesServiceUnavailableExactlyRetryLimitTimes shows.
  int retries = 0;
  // Rate-limit retries start on and time-out retries off, so a test has to opt in before a
  // timed-out exchange is sent again.
  bool retryTimeout = false, retryRateLimit = true;
  std::optional<double> timeout;
  RateLimitType limiter = RateLimitType::none();
  NetworkRequestCache cache = NetworkRequestCache::none();
  Middlewares middlewares;
  // Cap on the decoded body in bytes; DecodedBodyIsCappedEvenWhenCompressed sets it to 1 MiB and
  // then to 8 MiB.
  std::optional<std::size_t> maxBytes;

  std::string urlBase() const override { return base; }
  std::string urlPath() const override { return path; }
  Parameters urlParameters() const override { return params; }
  Headers headers() const override { return extraHeaders; }
  NetworkMethod method() const override { return NetworkMethod::GET; }
  NetworkRequestCache cacheType() const override { return cache; }
  int retryLimit() const override { return retries; }
  bool retryOnTimeoutFailure() const override { return retryTimeout; }
  bool retryOnRateLimitExceedFailure() const override { return retryRateLimit; }
  std::optional<double> timeoutLimit() const override { return timeout; }
  RateLimitType rateLimiterType() const override { return limiter; }
  Middlewares responseMiddlewares() const override { return middlewares; }
  std::optional<std::size_t> maxResponseBytes() const override { return maxBytes; }
};

// GETs "list" and builds one Item per array entry; the tests expect entries that fail to build to
// be dropped and the rest kept in their order.
class ListRequest : public NetworkRequest, public ObjectsArrayConstructibleResponse<Item> {
 public:
  std::string base;
  std::string urlBase() const override { return base; }
  std::string urlPath() const override { return "list"; }
  NetworkMethod method() const override { return NetworkMethod::GET; }
};

// Shrinks the backoff to a 10 ms base and a 50 ms cap so retry tests finish quickly; a server's
// Retry-After still sets its own wait, as the 950 ms check below expects.
SessionOptions fastRetries() {
  SessionOptions o;
  o.backoffBase = 0.01;
  o.backoffCap = 0.05;
  return o;
}

// Logs each status code it is handed, in call order; statuses and mutex are mutable because the
// hook is const, and the lock serialises pushes from whatever thread delivers a response.
class RecordingMiddleware : public NetworkResponseMiddleware {
 public:
  mutable std::mutex mutex;
  mutable std::vector<int> statuses;
  void interceptingResponse(const ResponseInfo& r) const override {
    std::lock_guard lock(mutex);
    statuses.push_back(r.statusCode);
  }
};

}  // namespace

// Each test gets its own loopback server whose /item route counts hits and answers a valid Item
// with an extra field the parser must ignore; tests add their own routes and then call start.
class SessionTest : public ::testing::Test {
 protected:
  LoopbackServer server;
  std::atomic<int> hits{0};
  void SetUp() override {
    server.http().Get("/item", [this](const httplib::Request&, httplib::Response& res) {
      ++hits;
      res.set_content(R"({"name":"one","extra":[1,2,3]})", "application/json");
    });
  }
  // Points a ProbeRequest at this server's root, so the path alone picks the route.
  ProbeRequest request(const std::string& path = "item") {
    ProbeRequest r;
    r.base = server.url("/");
    r.path = path;
    return r;
  }
};

// A 503 with retryLimit n must be sent n + 1 times (limit 3 gives 4 hits), and the final error
// must carry both the status and the body text.
TEST_F(SessionTest, RetriesServiceUnavailableExactlyRetryLimitTimes) {
  server.http().Get("/busy", [this](const httplib::Request&, httplib::Response& res) {
    ++hits;
    res.status = 503;
    res.set_content("try later", "text/plain");
  });
  server.start();
  Session session(fastRetries());
  for (int limit : {0, 1, 3}) {
    // hits belongs to the fixture and is shared across the loop, so it is reset for each limit.
    hits = 0;
    auto r = request("busy");
    r.retries = limit;
    try {
      session.requestAndConstructSuccessOrThrow(r);
      FAIL() << "a 503 must throw";
    } catch (const HTTPStatusError& e) {
      EXPECT_EQ(e.statusCode(), 503);
      EXPECT_NE(std::string(e.what()).find("try later"), std::string::npos);
    }
    EXPECT_EQ(hits.load(), 1 + limit) << "retryLimit " << limit;
  }
}

// The first two answers are 502 and the third succeeds; with three retries allowed the session
// must return the third answer after exactly 3 hits.
TEST_F(SessionTest, RecoversWhenARetrySucceeds) {
  server.http().Get("/flaky", [this](const httplib::Request&, httplib::Response& res) {
    // The pre-increment makes hits 1 and 2 fail, and hit 3 fall through to the success.
    if (++hits < 3) {
      res.status = 502;
      return;
    }
    res.set_content(R"({"name":"late"})", "application/json");
  });
  server.start();
  Session session(fastRetries());
  auto r = request("flaky");
  r.retries = 3;
  EXPECT_EQ(session.requestAndConstructSuccessOrThrow(r).name, "late");
  EXPECT_EQ(hits.load(), 3);
}

// The first answer is a 429 with Retry-After 1; the retry must wait about a second even though
// fastRetries caps backoff at 50 ms, so the wait comes from the header, not from the backoff
// settings.
TEST_F(SessionTest, TooManyRequestsHonoursRetryAfterOnlyWhenAllowed) {
  std::vector<std::chrono::steady_clock::time_point> arrivals;
  std::mutex m;
  server.http().Get("/limited", [&](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(m);
    arrivals.push_back(std::chrono::steady_clock::now());
    if (arrivals.size() == 1) {
      res.status = 429;
      res.set_header("Retry-After", "1");
      return;
    }
    res.set_content(R"({"name":"ok"})", "application/json");
  });
  server.start();
  Session session(fastRetries());

  auto r = request("limited");
  r.retries = 2;
  EXPECT_EQ(session.requestAndConstructSuccessOrThrow(r).name, "ok");
  ASSERT_EQ(arrivals.size(), 2u);
  // 950 ms rather than a full second leaves room for timer granularity between the two arrival
  // stamps.
  EXPECT_GE(arrivals[1] - arrivals[0], std::chrono::milliseconds(950));

  // Clearing arrivals makes the next hit the first again, so it answers 429 and the second half
  // tests only the retryRateLimit switch.
  arrivals.clear();
  r.retryRateLimit = false;
  try {
    session.requestAndConstructSuccessOrThrow(r);
    FAIL() << "a 429 must throw when rate-limit retries are off";
  } catch (const HTTPStatusError& e) {
    EXPECT_EQ(e.statusCode(), 429);
  }
  // A single arrival proves no second send went out once rate-limit retries were turned off.
  EXPECT_EQ(arrivals.size(), 1u);
}

// A Retry-After of 86400 s is expected to stop retrying at once instead of sleeping, so only one
// hit arrives even with three retries allowed.
TEST_F(SessionTest, RetryAfterBeyondTheCapEndsTheRetries) {
  server.http().Get("/later", [this](const httplib::Request&, httplib::Response& res) {
    ++hits;
    res.status = 429;
    res.set_header("Retry-After", "86400");
  });
  server.start();
  Session session(fastRetries());
  auto r = request("later");
  r.retries = 3;
  EXPECT_THROW(session.requestAndConstructSuccessOrThrow(r), HTTPStatusError);
  EXPECT_EQ(hits.load(), 1);
}

// The handler sleeps 800 ms against a 0.2 s time-out, so every send times out; with one retry
// allowed, the server sees 2 hits only when retryTimeout is set.
TEST_F(SessionTest, TimeoutIsRetriedOnlyWhenTheRequestAllowsIt) {
  server.http().Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
    ++hits;
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    res.set_content(R"({"name":"slow"})", "application/json");
  });
  server.start();
  Session session(fastRetries());
  for (bool retry : {false, true}) {
    hits = 0;
    auto r = request("slow");
    r.retries = 1;
    r.retryTimeout = retry;
    r.timeout = 0.2;
    try {
      session.requestAndConstructSuccessOrThrow(r);
      FAIL() << "the exchange must time out";
    } catch (const TransportError& e) {
      EXPECT_EQ(e.kind(), TransportError::Kind::timeout);
    }
    EXPECT_EQ(hits.load(), retry ? 2 : 1);
  }
}

// Four threads each send twice through one shared TimedLimiter of 0.1 s, so the eight starts must
// be spread at least 100 ms apart across all threads.
TEST_F(SessionTest, TimedLimiterSpacesStartsAcrossThreads) {
  std::vector<std::chrono::steady_clock::time_point> arrivals;
  std::mutex m;
  server.http().Get("/paced", [&](const httplib::Request&, httplib::Response& res) {
    {
      std::lock_guard lock(m);
      arrivals.push_back(std::chrono::steady_clock::now());
    }
    res.set_content(R"({"name":"p"})", "application/json");
  });
  server.start();
  Session session;
  // One limiter instance shared by every request is what makes the spacing global rather than per
  // thread.
  auto limiter = std::make_shared<TimedLimiter>(0.1);
  const auto begun = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Each thread builds its own request; only the session, the limiter and the arrivals log are
    // shared.
    threads.emplace_back([&] {
      auto r = request("paced");
      r.limiter = RateLimitType::timed(limiter);
      for (int i = 0; i < 2; ++i) session.requestAndConstructSuccessOrThrow(r);
    });
  }
  for (auto& t : threads) t.join();
  std::lock_guard lock(m);  // the handler's writes reach us through a socket, which the race checker cannot see
  ASSERT_EQ(arrivals.size(), 8u);
  std::sort(arrivals.begin(), arrivals.end());
  // Each start is booked 0.1 s after the previous one, the first no earlier than `begun`, and
  // nothing arrives before its start: the i-th arrival is at least i × 0.1 s after `begun`, however
  // late any of them is (measured from the first arrival instead, a late first one made this fail
  // on a busy machine).
  for (std::size_t i = 1; i < arrivals.size(); ++i)
    EXPECT_GE(arrivals[i] - begun, std::chrono::milliseconds(100 * i)) << "arrival " << i;
}

// Seven threads share a limiter allowing 3 starts per 1 s window: arrivals 0 to 2 may come at
// once, 3 to 5 from 1 s, and 6 from 2 s.
TEST_F(SessionTest, FrequencyLimiterHoldsItsWindowAcrossThreads) {
  std::vector<std::chrono::steady_clock::time_point> arrivals;
  std::mutex m;
  server.http().Get("/windowed", [&](const httplib::Request&, httplib::Response& res) {
    {
      std::lock_guard lock(m);
      arrivals.push_back(std::chrono::steady_clock::now());
    }
    res.set_content(R"({"name":"w"})", "application/json");
  });
  server.start();
  Session session;
  // Three starts per one-second window, matching the 3 and 1000 ms used in the checks below.
  auto limiter = std::make_shared<FrequencyRateLimiter>(3, 1);
  const auto begun = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  // Seven sends need three windows, so the last start is booked two windows after the first.
  for (int t = 0; t < 7; ++t) {
    threads.emplace_back([&] {
      auto r = request("windowed");
      r.limiter = RateLimitType::frequency(limiter);
      session.requestAndConstructSuccessOrThrow(r);
    });
  }
  for (auto& t : threads) t.join();
  std::lock_guard lock(m);
  ASSERT_EQ(arrivals.size(), 7u);
  std::sort(arrivals.begin(), arrivals.end());
  // Starts are booked three per window, the first no earlier than `begun`, so the i-th arrival is at
  // least i/3 windows after `begun`, however late the first one arrives.
  for (std::size_t i = 3; i < arrivals.size(); ++i)
    EXPECT_GE(arrivals[i] - begun, std::chrono::milliseconds(1000 * static_cast<int>(i / 3))) << "arrival " << i;
  // And the limiter does not over-throttle: seven starts fit in about two windows.
  EXPECT_LT(arrivals.back() - arrivals.front(), std::chrono::milliseconds(3500));
}

// An injected clock lets the test expire a cache entry without sleeping for a minute.
TEST_F(SessionTest, CacheServesWithinLifetimeAndRefetchesAfter) {
  server.start();
  Session session;
  // Starts at 1,000,000 s after the epoch; the shared_ptr keeps the counter alive inside the
  // lambda the session stores.
  auto clock = std::make_shared<std::atomic<std::int64_t>>(1'000'000);
  session.setClock([clock] { return std::chrono::system_clock::time_point(std::chrono::seconds(clock->load())); });
  auto r = request();
  r.cache = NetworkRequestCache::seconds(60);

  EXPECT_EQ(session.requestAndConstructSuccessOrThrow(r).name, "one");
  EXPECT_EQ(session.requestAndConstructSuccessOrThrow(r).name, "one");
  EXPECT_EQ(hits.load(), 1) << "second answer within the lifetime comes from the cache";

  // skipCache bypasses a fresh entry, so this send reaches the server even inside the lifetime.
  session.requestAndConstructSuccessOrThrow(r, {}, /*skipCache=*/true);
  EXPECT_EQ(hits.load(), 2) << "skipCache goes to the server";

  *clock += 61;
  // The clock was moved 61 s, one past the 60 s lifetime, so this send must go to the server.
  session.requestAndConstructSuccessOrThrow(r);
  EXPECT_EQ(hits.load(), 3) << "an expired answer is fetched again";

  // Two sends without a cache lifetime add two hits: 3 + 2 = 5.
  auto uncached = request();
  session.requestAndConstructSuccessOrThrow(uncached);
  session.requestAndConstructSuccessOrThrow(uncached);
  EXPECT_EQ(hits.load(), 5) << "a request without a cache lifetime always goes out";
}

// The first answer is a 500; had it been stored under the 60 s lifetime, the second call would
// throw again instead of reaching the server.
TEST_F(SessionTest, FailuresAreNeverCached) {
  server.http().Get("/sometimes", [this](const httplib::Request&, httplib::Response& res) {
    if (++hits == 1) {
      res.status = 500;
      return;
    }
    res.set_content(R"({"name":"fine"})", "application/json");
  });
  server.start();
  Session session;
  auto r = request("sometimes");
  r.cache = NetworkRequestCache::seconds(60);
  EXPECT_THROW(session.requestAndConstructSuccessOrThrow(r), HTTPStatusError);
  EXPECT_EQ(session.requestAndConstructSuccessOrThrow(r).name, "fine");
  EXPECT_EQ(hits.load(), 2);
}

// The request's own middlewares are expected to see both the 200 and the 404, while those passed
// as the second argument see only the success.
TEST_F(SessionTest, MiddlewaresSeeEveryResponse) {
  server.http().Get("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
  server.start();
  Session session;
  auto middleware = std::make_shared<RecordingMiddleware>();
  auto post = std::make_shared<RecordingMiddleware>();
  auto ok = request();
  ok.middlewares = {middleware};
  auto missing = request("missing");
  missing.middlewares = {middleware};
  session.requestAndConstructSuccessOrThrow(ok, {post});
  EXPECT_THROW(session.requestAndConstructSuccessOrThrow(missing, {post}), HTTPStatusError);
  // One instance shared by both requests records in call order: 200 from ok, then 404 from
  // missing.
  EXPECT_EQ(middleware->statuses, (std::vector<int>{200, 404}));
  EXPECT_EQ(post->statuses, (std::vector<int>{200})) << "post-construction middlewares run after a success only";
}

// Each malformed body maps to its own error type: a JSON array where an object is expected is a
// construction error, while truncated, non-JSON and empty bodies are decoding errors.
TEST_F(SessionTest, BodiesOfTheWrongShapeOrBrokenJSONGiveClearErrors) {
  const std::vector<std::pair<std::string, std::string>> bodies = {
      {"/array", R"([{"name":"a"}])"},      {"/truncated", R"({"name":"a",)"},
      {"/notjson", "<html>oops</html>"},     {"/empty", ""},
      {"/missingkey", R"({"other":1})"},
  };
  for (const auto& [path, body] : bodies) {
    // The init-capture copies the text, so each handler keeps its own body after the loop ends.
    server.http().Get(path, [body = body](const httplib::Request&, httplib::Response& res) {
      res.set_content(body, "application/json");
    });
  }
  // Of four entries, one lacks name and one is a bare number, so two Items survive, in their
  // original order.
  server.http().Get("/list", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"([{"name":"a"},{"broken":true},7,{"name":"b"}])", "application/json");
  });
  server.start();
  Session session;
  EXPECT_THROW(session.requestAndConstructSuccessOrThrow(request("array")), ObjectConstructionError);
  EXPECT_THROW(session.requestAndConstructSuccessOrThrow(request("truncated")), ResponseDecodingError);
  EXPECT_THROW(session.requestAndConstructSuccessOrThrow(request("notjson")), ResponseDecodingError);
  EXPECT_THROW(session.requestAndConstructSuccessOrThrow(request("empty")), ResponseDecodingError);
  try {
    session.requestAndConstructSuccessOrThrow(request("missingkey"));
    FAIL();
  } catch (const baseworks::MissingKeyError& e) {
    EXPECT_EQ(e.key(), "name");
  }
  ListRequest list;
  list.base = server.url("/");
  auto items = session.requestAndConstructSuccessOrThrow(list);
  ASSERT_EQ(items.size(), 2u) << "entries that fail are dropped, the rest kept in order";
  EXPECT_EQ(items[0].name, "a");
  EXPECT_EQ(items[1].name, "b");
}

// Sends credentials in query parameters and an Authorization header, then checks that no secret
// appears in a status error, a refused-connection error or an address error.
TEST_F(SessionTest, CredentialsNeverAppearInErrors) {
  server.http().Get("/fail", [](const httplib::Request&, httplib::Response& res) { res.status = 500; });
  server.start();
  Session session;
  auto r = request("fail");
  // username is not in the checked list below; only the password, the key, the token and the
  // bearer value must vanish from every text.
  r.params = {{"username", "alice"}, {"password", "hunter2"}, {"api_key", "k-123"}, {"oauth_token", "tok-9"}};
  r.extraHeaders = {{"Authorization", "Bearer secret-bearer"}};
  auto check = [](const std::string& text) {
    for (const char* secret : {"hunter2", "k-123", "tok-9", "secret-bearer"})
      EXPECT_EQ(text.find(secret), std::string::npos) << text;
  };
  try {
    session.requestAndConstructSuccessOrThrow(r);
    FAIL();
  } catch (const std::exception& e) {
    check(e.what());
  }
  // A refused connection names the address too.
  auto refused = request("x");
  // Nothing is expected to listen on port 1 of the loopback address, so the send fails as a
  // connection error.
  refused.base = "http://127.0.0.1:1/";
  refused.params = r.params;
  try {
    session.requestAndConstructSuccessOrThrow(refused);
    FAIL();
  } catch (const TransportError& e) {
    EXPECT_EQ(e.kind(), TransportError::Kind::connection);
    check(e.what());
  }
  // A space inside the host makes the address invalid.
  EXPECT_THROW(urlWithURLString("http://exa mple.com/?password=hunter2", {}), InvalidURLError);
  // If the ftp address is accepted no check runs; when it throws, its message must not hold the
  // password.
  try {
    urlWithURLString("ftp://host/?password=hunter2", {});
  } catch (const InvalidURLError& e) {
    check(e.what());
  }
}

// A 4 MiB body gzipped to under 64 KiB checks that the cap applies to decoded bytes, not to bytes
// on the wire.
TEST_F(SessionTest, DecodedBodyIsCappedEvenWhenCompressed) {
  // 4u << 20 is 4 MiB of the letter a, which compresses very well.
  const std::string big(4u << 20, 'a');
  const std::string packed = testing_support::gzipped(R"({"name":")" + big + R"("})");
  server.http().Get("/bomb", [&](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Encoding", "gzip");
    res.set_content(packed, "application/json");
  });
  server.start();
  Session session;
  auto r = request("bomb");
  // 1 MiB, well below the 4 MiB decoded size, so this send must fail as tooLarge.
  r.maxBytes = 1u << 20;
  try {
    session.requestAndConstructSuccessOrThrow(r);
    FAIL() << "a body beyond the cap must fail";
  } catch (const TransportError& e) {
    EXPECT_EQ(e.kind(), TransportError::Kind::tooLarge);
  }
  // 8 MiB holds the 4 MiB name plus the few bytes of JSON around it.
  r.maxBytes = 8u << 20;
  EXPECT_EQ(session.requestAndConstructSuccessOrThrow(r).name.size(), big.size()) << "gzip bodies are decoded";
  // The compressed body is under 64 KiB, so the tooLarge failure above came from decoding, not
  // from transfer size.
  EXPECT_LT(packed.size(), 64u << 10);
}

// A redirect to another server, and so another origin, must strip Authorization and the API-key
// header but keep Accept; a same-origin redirect keeps Authorization, and a self-redirect ends as
// a redirect error.
TEST_F(SessionTest, RedirectsDropCredentialHeadersOnAnotherOrigin) {
  LoopbackServer other;
  // Starting at "unset" tells a header that arrived empty or absent apart from a handler that
  // never ran.
  std::string seenAuthorization = "unset", seenKey = "unset", seenAccept;
  other.http().Get("/landing", [&](const httplib::Request& req, httplib::Response& res) {
    seenAuthorization = req.get_header_value("Authorization");
    seenKey = req.get_header_value("trakt-api-key");
    seenAccept = req.get_header_value("Accept");
    res.set_content(R"({"name":"elsewhere"})", "application/json");
  });
  other.start();
  std::string sameOriginAuthorization;
  server.http().Get("/away", [&](const httplib::Request&, httplib::Response& res) {
    // Another port on loopback is another origin, which is what triggers the stripping.
    res.set_redirect(other.url("/landing"), 302);
  });
  // A relative Location keeps the same origin.
  server.http().Get("/here", [&](const httplib::Request&, httplib::Response& res) { res.set_redirect("/item2", 301); });
  server.http().Get("/item2", [&](const httplib::Request& req, httplib::Response& res) {
    sameOriginAuthorization = req.get_header_value("Authorization");
    res.set_content(R"({"name":"moved"})", "application/json");
  });
  // Redirects to itself without end, so the session must give up with Kind::redirect.
  server.http().Get("/loop", [&](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop", 302); });
  server.start();
  Session session;

  auto away = request("away");
  away.extraHeaders = {{"Authorization", "Bearer abc"}, {"trakt-api-key", "k"}, {"Accept", "application/json"}};
  EXPECT_EQ(session.requestAndConstructSuccessOrThrow(away).name, "elsewhere");
  EXPECT_EQ(seenAuthorization, "");
  EXPECT_EQ(seenKey, "");
  EXPECT_EQ(seenAccept, "application/json") << "other headers follow";

  auto here = request("here");
  here.extraHeaders = {{"Authorization", "Bearer abc"}};
  EXPECT_EQ(session.requestAndConstructSuccessOrThrow(here).name, "moved");
  EXPECT_EQ(sameOriginAuthorization, "Bearer abc") << "the same origin keeps its credentials";

  try {
    session.requestAndConstructSuccessOrThrow(request("loop"));
    FAIL();
  } catch (const TransportError& e) {
    EXPECT_EQ(e.kind(), TransportError::Kind::redirect);
  }
}

// Forty background requests must each deliver on the main queue; the condition variable waits up
// to 20 s for all of them.
TEST_F(SessionTest, BackgroundFormDeliversOnTheGivenQueue) {
  server.start();
  Session session;
  std::mutex m;
  std::condition_variable cv;
  int delivered = 0;
  std::atomic<int> onMain{0};
  std::vector<std::string> names;
  constexpr int count = 40;
  for (int i = 0; i < count; ++i) {
    session.requestAndConstructOnBackgroundQueue(request(), {}, false, Queue::main(),
                                                 [&](NetworkResponse<Item> response) {
                                                   // The queue check runs inside the callback, so
                                                   // onMain counts deliveries that really ran on the
                                                   // main queue.
                                                   if (Queue::main().isCurrent()) ++onMain;
                                                   std::lock_guard lock(m);
                                                   // result.get() yields the Item on success; on
                                                   // failure it rethrows the stored error, as the 404
                                                   // case below shows.
                                                   names.push_back(response.result.get().name);
                                                   ++delivered;
                                                   cv.notify_all();
                                                 });
  }
  std::unique_lock lock(m);
  // wait_for releases m while waiting, so callbacks can take the same mutex to push their names.
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return delivered == count; }));
  EXPECT_EQ(onMain.load(), count);
  EXPECT_TRUE(std::all_of(names.begin(), names.end(), [](const auto& n) { return n == "one"; }));

  // A failure arrives as a failed result with its status code.
  std::optional<NetworkResponse<Item>> failed;
  // No route matches this path, so the server answers 404; in the background form the failure
  // comes back inside the result instead of being thrown.
  session.requestAndConstructOnBackgroundQueue(request("nothing-here"), {}, false, Queue::global(),
                                               [&](NetworkResponse<Item> response) {
                                                 std::lock_guard l(m);
                                                 failed.emplace(std::move(response));
                                                 cv.notify_all();
                                               });
  // Reuses the lock still held from the first wait; the callback's own lock on m serialises with
  // it.
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return failed.has_value(); }));
  EXPECT_EQ(failed->statusCode, 404);
  EXPECT_FALSE(failed->result.isSuccess());
  EXPECT_THROW(failed->result.get(), HTTPStatusError);
}

// setBaseRewrite swaps a matching prefix, so a request aimed at a public base reaches the loopback
// server, while addresses with another prefix pass through unchanged.
TEST_F(SessionTest, BaseRewritesRedirectAServiceToTheTestServer) {
  server.start();
  Session session;
  session.setBaseRewrite("https://api.example.com/v2/", server.url("/"));
  auto r = request();
  r.base = "https://api.example.com/v2/";
  EXPECT_EQ(session.requestAndConstructSuccessOrThrow(r).name, "one");
  EXPECT_EQ(session.rewrittenURL("https://api.example.com/v2/files?x=1"), server.url("/files?x=1"));
  EXPECT_EQ(session.rewrittenURL("https://other.example.com/v2/"), "https://other.example.com/v2/");
}

// Query values are percent-encoded, including + so it is not read as a space, while / is left as
// it is; an existing query is extended with &.
TEST(RequestTest, AddressAndQueryAreBuiltAndEncoded) {
  EXPECT_EQ(urlWithURLString("http://h/p", {{"a", "1"}, {"b", "x y&z"}}), "http://h/p?a=1&b=x%20y%26z");
  EXPECT_EQ(urlWithURLString("http://h/p", {{"password", "a+b c&d=e;f/é"}}),
            "http://h/p?password=a%2Bb%20c%26d%3De%3Bf/%C3%A9")
      << "a \"+\" must not reach a server as a blank";
  EXPECT_EQ(urlWithURLString("http://h/p?keep=1", {{"a", "2"}}), "http://h/p?keep=1&a=2");
  EXPECT_EQ(urlWithURLString("https://h:8443/", {}), "https://h:8443/");
  EXPECT_THROW(urlWithURLString("not an address", {}), InvalidURLError);
  // A file address is refused along with text that is not an address at all.
  EXPECT_THROW(urlWithURLString("file:///etc/passwd", {}), InvalidURLError);
  // Redaction replaces the user info and the whole query with *** and drops the fragment, keeping
  // host, port and path.
  EXPECT_EQ(redactedURL("http://u:p@h:1/a/b?password=x#f"), "http://***@h:1/a/b?***");
}

// reserve(now) returns the start time booked for a caller arriving at now, so slots can be checked
// without waiting.
TEST(LimiterTest, SlotsAreHandedOutInOrder) {
  using namespace std::chrono;
  auto t0 = steady_clock::now();
  TimedLimiter timed(0.5);
  // The timed limiter books each slot 0.5 s after the previous one: t0, then t0 + 0.5 s, but a
  // caller arriving at t0 + 5 s, past that gap, starts at once.
  EXPECT_EQ(timed.reserve(t0), t0);
  EXPECT_EQ(timed.reserve(t0), t0 + milliseconds(500));
  EXPECT_EQ(timed.reserve(t0 + seconds(5)), t0 + seconds(5));

  // Two starts per 1 s window: two at t0, the third pushed to t0 + 1 s, the fourth, asked at t0 +
  // 100 ms, shares that window, and the fifth goes to t0 + 2 s.
  FrequencyRateLimiter window(2, 1);
  EXPECT_EQ(window.reserve(t0), t0);
  EXPECT_EQ(window.reserve(t0), t0);
  EXPECT_EQ(window.reserve(t0), t0 + seconds(1));
  EXPECT_EQ(window.reserve(t0 + milliseconds(100)), t0 + seconds(1));
  EXPECT_EQ(window.reserve(t0), t0 + seconds(2));
  // A window allowing zero starts is rejected at construction.
  EXPECT_THROW(FrequencyRateLimiter(0, 1), std::invalid_argument);
}

// Three raw answers that end short of what their headers promise must each fail as a transport
// error and be retried like a broken connection: 1 send plus 2 retries gives 3 connections.
TEST(TransportSafetyTest, CutShortBodiesAreErrorsAndNeverParsed) {
  const std::vector<std::pair<std::string, std::string>> answers = {
      {"content-length larger than the body",
       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{\"name\":\"cut\"}"},
      {"chunked body cut before its last chunk",
       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"
       "e\r\n{\"name\":\"cut\"}\r\n"},
      {"malformed chunk size",
       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"
       "zz\r\n{\"name\":\"cut\"}\r\n0\r\n\r\n"},
  };
  for (const auto& [what, bytes] : answers) {
    // The server returns the same bytes on every connection, so each retry sees the same cut
    // answer.
    testing_support::RawServer raw([bytes = bytes](const std::string&) { return bytes; });
    Session session(fastRetries());
    ProbeRequest r;
    r.base = raw.url("/");
    r.retries = 2;
    try {
      session.requestAndConstructSuccessOrThrow(r);
      ADD_FAILURE() << what << ": a cut-short body must not be parsed";
    } catch (const TransportError& e) {
      EXPECT_TRUE(e.kind() == TransportError::Kind::truncated || e.kind() == TransportError::Kind::connection)
          << what << ": " << e.what();
    }
    EXPECT_EQ(raw.connections(), 3) << what << ": a cut-short answer is retried like a broken connection";
  }
}

namespace {
struct Status {
  int code = 0;
  explicit Status(const baseworks::JSONDictionary&) {}
};
// Reads JSON error answers itself: constructResponse folds the status and the body's status_code
// into one int, so 404 with 34 gives 404 * 1000 + 34 = 404034.
class ErrorReadingRequest : public NetworkRequest {
 public:
  // Declares its body format and result type directly instead of inheriting a
  // constructible-response base as the other requests do.
  static constexpr BodyFormat bodyFormat = BodyFormat::json;
  using ReturnType = int;
  std::string base;
  std::string urlBase() const override { return base; }
  std::string urlPath() const override { return "answer"; }
  NetworkMethod method() const override { return NetworkMethod::GET; }
  bool readsErrorAnswers() const override { return true; }
  static int constructResponse(const boost::json::value& json, int status) {
    return status * 1000 + static_cast<int>(json.as_object().at("status_code").as_int64());
  }
};
}  // namespace

// With readsErrorAnswers set, a 404 with a JSON body goes to constructResponse; once the body is
// HTML the same request gets an HTTPStatusError carrying 404.
TEST(ErrorAnswerTest, RequestsThatReadErrorsSeeJSONBodiesAndStatusErrorsOtherwise) {
  LoopbackServer server;
  std::string body = R"({"status_code":34})";
  std::string type = "application/json";
  // body and type are captured by reference, so changing them later changes what the handler sends
  // without re-registering it.
  server.http().Get("/answer", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content(body, type);
  });
  server.start();
  Session session;
  ErrorReadingRequest r;
  r.base = server.url("/");
  EXPECT_EQ(session.requestAndConstructSuccessOrThrow(r), 404034);
  body = "<html>Not Found</html>";
  type = "text/html";
  try {
    session.requestAndConstructSuccessOrThrow(r);
    FAIL();
  } catch (const HTTPStatusError& e) {
    EXPECT_EQ(e.statusCode(), 404);
  }
}

// A value holding +, space, &, =, ;, #, ?, / and a non-ASCII letter must arrive unchanged after
// the server decodes the query.
TEST_F(SessionTest, QueryValuesReachTheServerAsTyped) {
  std::string received;
  server.http().Get("/echo", [&](const httplib::Request& req, httplib::Response& res) {
    received = req.get_param_value("password");
    res.set_content(R"({"name":"echo"})", "application/json");
  });
  server.start();
  Session session;
  auto r = request("echo");
  r.params = {{"password", "p+ss w&rd=;#?/é,"}};
  session.requestAndConstructSuccessOrThrow(r);
  EXPECT_EQ(received, "p+ss w&rd=;#?/é,");
}

namespace {
// A request that reads a backend-style refusal: {"user_error_message": ...} on a 400.
struct Refusal {
  std::string message;
  std::int64_t retryAfter = 0;
};
// Puts the same credential in the query, a header and the JSON body, then reads the message and
// the retry field from a 400 answer.
class RefusalReadingRequest : public NetworkRequest {
 public:
  static constexpr BodyFormat bodyFormat = BodyFormat::json;
  using ReturnType = Refusal;
  std::string base, credential;
  std::string urlBase() const override { return base; }
  std::string urlPath() const override { return "add"; }
  Parameters urlParameters() const override { return {{"password", credential}}; }
  Headers headers() const override { return {{"Authorization-Client", credential}}; }
  NetworkMethod method() const override { return NetworkMethod::POST; }
  NetworkRequestBody body() const override { return NetworkRequestBody::json({{"passcode", credential}}); }
  bool readsErrorAnswers() const override { return true; }
  static Refusal constructResponse(const boost::json::value& json, int) {
    const auto& o = json.as_object();
    return {std::string(o.at("user_error_message").as_string()), o.at("retry_after_s").as_int64()};
  }
};
}  // namespace

// Credentials that also occur elsewhere in an error answer (as numbers, JSON keywords, keys) leave
// the answer as the server sent it; only what an error shows is masked.
TEST(ErrorAnswerTest, CredentialsThatCollideWithTheAnswerDoNotChangeWhatIsRead) {
  LoopbackServer server;
  const std::string answer =
      R"({"retry_after_s":12345,"user_error_message":"Wrong passcode, try again.","detail":null,"ok":false,"limit":1000,"sticky":true})";
  server.http().Post("/add", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 400;
    res.set_content(answer, "application/json");
  });
  server.start();
  Session session;
  // Each credential also occurs in the answer, as part of a number, a JSON keyword, a key or a
  // word; the parsed fields must still match what the server sent.
  for (std::string credential : {"2345", "null", "true", "false", "1000", "user_error_message", "retry_after_s", "Wrong"}) {
    RefusalReadingRequest r;
    r.base = server.url("/");
    r.credential = credential;
    Refusal refusal = session.requestAndConstructSuccessOrThrow(r);
    EXPECT_EQ(refusal.message, "Wrong passcode, try again.") << credential;
    EXPECT_EQ(refusal.retryAfter, 12345) << credential;
  }
  // A request that does not read error answers gets a status error whose excerpt is masked.
  server.http().Get("/item", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 400;
    res.set_content(R"({"echo":"you sent hunter22 and tok-abcdef"})", "application/json");
  });
  ProbeRequest probe;
  probe.base = server.url("/");
  probe.params = {{"password", "hunter22"}};
  probe.extraHeaders = {{"X-Api-Token", "tok-abcdef"}};
  try {
    session.requestAndConstructSuccessOrThrow(probe);
    FAIL();
  } catch (const HTTPStatusError& e) {
    // The excerpt keeps the answer's shape and masks only the two values the request sent.
    EXPECT_EQ(e.bodyExcerpt(), R"({"echo":"you sent *** and ***"})");
    EXPECT_EQ(std::string(e.what()).find("hunter22"), std::string::npos);
  }
}

namespace {
// The head of the request a session sends for `r`, as it reached the server (read raw: the test
// server's own parser drops headers with empty values).
std::string headSentFor(ProbeRequest r) {
  std::mutex mutex;
  std::string head;
  // Records the head of the request the raw server read and answers with a fixed 12-byte JSON
  // body; the mutex guards head, which the server writes on its own thread.
  testing_support::RawServer raw([&](const std::string& h) {
    std::lock_guard lock(mutex);
    head = h;
    return std::string("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 12\r\n\r\n{\"name\":\"h\"}");
  });
  Session session;
  r.base = raw.url("/");
  session.requestAndConstructSuccessOrThrow(r);
  // The send has returned, so head holds its request; the lock pairs with the server thread's
  // write.
  std::lock_guard lock(mutex);
  return head;
}
}  // namespace

// An empty header value must go out as the name and a colon with nothing after it, not be dropped.
TEST(HeaderTest, EmptyHeaderValuesReachTheServer) {
  ProbeRequest r;
  r.extraHeaders = {{"Authorization-Client", ""}, {"X-Filled", "value"}};
  const std::string head = headSentFor(r);
  EXPECT_NE(head.find("\r\nAuthorization-Client:\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nX-Filled: value\r\n"), std::string::npos) << head;
}

// The libcurl the kit links is a build of its own (HTTP and HTTPS only): what the services need
// must still be in it.
TEST(TransportBuildTest, LibcurlSpeaksHTTPSAndHTTP2AndAcceptsEveryCompression) {
  // Asks the linked libcurl for its own list of protocols and feature bits.
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  std::vector<std::string> protocols;
  // protocols is an array of C strings ended by a null pointer.
  for (auto p = info->protocols; *p; ++p) protocols.emplace_back(*p);
  for (const char* wanted : {"http", "https"})
    EXPECT_NE(std::find(protocols.begin(), protocols.end(), wanted), protocols.end()) << wanted;
  EXPECT_TRUE(info->features & CURL_VERSION_SSL);
  EXPECT_TRUE(info->features & CURL_VERSION_HTTP2);
  EXPECT_TRUE(info->features & CURL_VERSION_HTTPS_PROXY);
  ASSERT_NE(info->cainfo, nullptr) << "no certificate bundle: HTTPS answers could not be verified";
  EXPECT_EQ(std::string(info->cainfo), "/etc/ssl/certs/ca-certificates.crt");

  // Checks the Accept-Encoding a default request actually sends, not just what libcurl claims.
  const std::string head = headSentFor(ProbeRequest{});
  auto at = head.find("\r\nAccept-Encoding: ");
  ASSERT_NE(at, std::string::npos) << head;
  // 19 is the length of the CRLF, "Accept-Encoding:" and the space, so accepted holds the header's
  // value up to the next CRLF, which the search from at + 2 finds past the leading one.
  const std::string accepted = head.substr(at + 19, head.find("\r\n", at + 2) - at - 19);
  for (const char* coding : {"gzip", "deflate", "br", "zstd"})
    EXPECT_NE(accepted.find(coding), std::string::npos) << coding << " missing from " << accepted;
}

namespace {
// verb lets one request type cover POST, PATCH, PUT and GET with the same JSON body and three
// retries, so the cases below differ only in method and raw answer.
class PostRequest : public NetworkRequest, public ObjectConstructibleResponse<Item> {
 public:
  std::string base;
  NetworkMethod verb = NetworkMethod::POST;
  std::string urlBase() const override { return base; }
  std::string urlPath() const override { return "event"; }
  NetworkMethod method() const override { return verb; }
  NetworkRequestBody body() const override { return NetworkRequestBody::json({{"event", "signup"}}); }
  int retryLimit() const override { return 3; }
};
}  // namespace

// A POST that reached the server whole may have been acted on: no answer, half an answer or a
// gateway error must not send it again. A GET, and a POST refused with 503, are retried.
TEST(RetrySafetyTest, NonIdempotentRequestsAreSentAgainOnlyWhenNotHandled) {
  // expectedSends is 1 where a resend is not allowed and 4 (1 send plus 3 retries) where it is.
  struct Case {
    std::string what, answer;
    NetworkMethod method;
    int expectedSends;
  } cases[] = {
      {"POST, connection closed without an answer", "", NetworkMethod::POST, 1},
      {"POST, half an answer", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"na", NetworkMethod::POST, 1},
      {"POST, 502 from a gateway", "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n", NetworkMethod::POST, 1},
      {"POST, 504 from a gateway", "HTTP/1.1 504 Gateway Timeout\r\nContent-Length: 0\r\n\r\n", NetworkMethod::POST, 1},
      {"PATCH, connection closed", "", NetworkMethod::PATCH, 1},
      {"POST, 503", "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n", NetworkMethod::POST, 4},
      {"PUT, connection closed", "", NetworkMethod::PUT, 4},
      {"GET, connection closed", "", NetworkMethod::GET, 4},
  };
  for (const auto& c : cases) {
    std::mutex mutex;
    int sends = 0;
    // Every connection gets the same answer; an empty string stands for a connection closed
    // without a reply.
    testing_support::RawServer raw([&, answer = c.answer](const std::string& head) {
      std::lock_guard lock(mutex);
      ++sends;
      return answer;
    });
    Session session(fastRetries());
    PostRequest r;
    r.base = raw.url("/");
    r.verb = c.method;
    // Every case ends in failure, either after its one send or after all retries.
    EXPECT_ANY_THROW(session.requestAndConstructSuccessOrThrow(r)) << c.what;
    std::lock_guard lock(mutex);
    EXPECT_EQ(sends, c.expectedSends) << c.what;
  }
}

// Logins carried as path segments (IPTV playback addresses) never reach an error text.
TEST(RedactionTest, PathSegmentsThatAreCredentialsAreRedacted) {
  // Path segments equal to a listed secret after percent-decoding, so s3cr%20t matches "s3cr t",
  // are masked, and so is the query.
  EXPECT_EQ(redactedURL("http://h:8080/live/alice/s3cr%20t/1001.ts?token=x", {"alice", "s3cr t"}),
            "http://h:8080/live/***/***/1001.ts?***");
  // Only the segment equal to the listed value is masked; other segments, even ones that look like
  // logins, stay.
  EXPECT_EQ(redactedURL("http://h/movie/bob/pw/alice/1.mkv", {"alice"}), "http://h/movie/bob/pw/***/1.mkv");
  EXPECT_EQ(redactedURL("http://h/alice-x/1.ts", {"alice"}), "http://h/alice-x/1.ts");  // whole segments only

  // secretValues names path segments to be masked in any error text this request produces.
  class PathLoginRequest : public NetworkRequest, public TextConstructibleResponse {
   public:
    std::string base;
    std::string urlBase() const override { return base; }
    std::string urlPath() const override { return "live/alice/pw9/1001.ts"; }
    NetworkMethod method() const override { return NetworkMethod::GET; }
    std::vector<std::string> secretValues() const override { return {"alice", "pw9"}; }
  };
  LoopbackServer server;
  // A regex route answers 403 with a body that repeats both secrets.
  server.http().Get(R"(/live/.*)", [](const httplib::Request&, httplib::Response& res) {
    res.status = 403;
    res.set_content("forbidden for alice/pw9", "text/plain");
  });
  server.start();
  Session session;
  // The loopback server yields a status error and port 1 a connection error; both texts must show
  // the masked path and neither secret.
  for (std::string base : {server.url("/"), std::string("http://127.0.0.1:1/")}) {
    PathLoginRequest r;
    r.base = base;
    try {
      session.requestAndConstructSuccessOrThrow(r);
      FAIL();
    } catch (const std::exception& e) {
      const std::string text = e.what();
      EXPECT_NE(text.find("/live/***/***/1001.ts"), std::string::npos) << text;
      EXPECT_EQ(text.find("pw9"), std::string::npos) << text;
      EXPECT_EQ(text.find("alice"), std::string::npos) << text;
    }
  }
}

// A cached answer belongs to the identity that asked: another credential header is another entry.
TEST_F(SessionTest, CachedAnswersAreKeptPerIdentity) {
  // The answer echoes the Authorization header, so a cache hit served to the wrong identity would
  // show the other value.
  server.http().Get("/whoami", [&](const httplib::Request& req, httplib::Response& res) {
    ++hits;
    res.set_content(R"({"name":")" + req.get_header_value("Authorization") + R"("})", "application/json");
  });
  server.start();
  Session session;
  auto r = request("whoami");
  r.cache = NetworkRequestCache::seconds(3600);
  r.extraHeaders = {{"Authorization", "Bearer first"}};
  EXPECT_EQ(session.requestAndConstructSuccessOrThrow(r).name, "Bearer first");
  EXPECT_EQ(session.requestAndConstructSuccessOrThrow(r).name, "Bearer first");
  EXPECT_EQ(hits.load(), 1);
  r.extraHeaders = {{"Authorization", "Bearer second"}};
  EXPECT_EQ(session.requestAndConstructSuccessOrThrow(r).name, "Bearer second");
  EXPECT_EQ(hits.load(), 2);
  // Adding Accept-Language leaves the cache entry in use, so hits stay at 2.
  r.extraHeaders = {{"Authorization", "Bearer first"}, {"Accept-Language", "fr"}};  // not an identity header
  EXPECT_EQ(session.requestAndConstructSuccessOrThrow(r).name, "Bearer first");
  EXPECT_EQ(hits.load(), 2);

  // Builds a request by hand to check that the cache key does not hold the credential's text.
  PreparedRequest p;
  p.url = "http://h/x";
  p.headers = {{"Authorization", "Bearer first"}};
  EXPECT_EQ(p.cacheKey().find("first"), std::string::npos);
}

// One stray Latin-1 byte in a name reads as U+FFFD; the rest of the answer is kept.
TEST_F(SessionTest, InvalidUTF8InAnswersIsReplacedNotRefused) {
  server.http().Get("/list", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("[{\"name\":\"one\"},{\"name\":\"Caf\xE9 Cr\xE8me\"},{\"name\":\"three\"}]", "application/json");
  });
  server.start();
  Session session;
  ListRequest r;
  r.base = server.url("/");
  // All three items survive, so the invalid bytes do not cost the entry that holds them.
  auto items = session.requestAndConstructSuccessOrThrow(r);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[1].name, "Caf\xEF\xBF\xBD Cr\xEF\xBF\xBDme");
}
