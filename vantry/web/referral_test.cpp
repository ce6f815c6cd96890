/*
 * Tests the referral requests in three layers. The first covers how each request becomes a call:
 * address, method, headers, body, retry settings and limiter. The second covers how the date
 * formatter and the summary models read and reject input. The third runs full round trips against
 * a local sandbox server, whose fixture rewrites the real referral base to the server before each
 * test. The last test relies on the limiter being shared by the whole process.
 */
#include "vantry/web/referral.hpp"

#include "netlace/session.hpp"
#include "sandbox/server.hpp"
#include "vantry/web/constants.hpp"

#include <gtest/gtest.h>

#include <limits>

#include <algorithm>
#include <chrono>
#include <thread>

namespace vantry {
namespace {

// Defaults to app 12 with key "ref-key"; the first test's expected address and Authorization
// header come from these values.
std::shared_ptr<const SponsaAPIAuthProvider> app(std::int64_t id = 12, std::string key = "ref-key") {
  return std::make_shared<StaticSponsaAPIKey>(id, std::move(key));
}

TEST(ReferralRequest, AddressesBodiesAndSettings) {
  EXPECT_EQ(SponsaAPIConstants::baseURL(), "https://api.sponsa.app/");
  SponsaAPIUserSummaryRequest summary("user-42", app());
  EXPECT_EQ(summary.urlBase(), "https://api.sponsa.app/api/v1/app/12/");
  auto s = summary.url();
  EXPECT_EQ(s.url, "https://api.sponsa.app/api/v1/app/12/user_summary?id=user-42");
  EXPECT_EQ(s.method, netlace::NetworkMethod::GET);
  netlace::Headers expected = netlace::NetworkRequest::jsonHeaders();
  expected["Authorization"] = "Bearer ref-key";
  EXPECT_EQ(s.headers, expected);
  EXPECT_EQ(s.retryLimit, 3);
  EXPECT_FALSE(s.retryOnTimeoutFailure);
  EXPECT_FALSE(s.retryOnRateLimitExceedFailure);
  EXPECT_FALSE(s.cacheLifetime);
  // The limiter must come back as the TimedLimiter. The event request's limiter is later compared
  // with it by pointer, which shows that both kinds of request share one instance.
  auto limiter = std::dynamic_pointer_cast<netlace::TimedLimiter>(s.rateLimiter.limiter());
  ASSERT_TRUE(limiter);
  EXPECT_EQ(limiter->limit(), 0.5);

  auto event = SponsaAPICreateEventRequest("u1", "first_stream", app(7)).url();
  EXPECT_EQ(event.url, "https://api.sponsa.app/api/v1/app/7/event");
  EXPECT_EQ(event.method, netlace::NetworkMethod::POST);
  EXPECT_EQ(baseworks::parse(event.body), baseworks::parse(R"({"userId":"u1","eventIdentifier":"first_stream"})"));
  EXPECT_EQ(event.rateLimiter.limiter(), limiter);

  auto signup = SponsaAPIReferredSignupRequest("new-user", "user-42", app()).url();
  EXPECT_EQ(signup.url, "https://api.sponsa.app/api/v1/app/12/referral");
  EXPECT_EQ(baseworks::parse(signup.body), baseworks::parse(R"({"userId":"new-user","referrerId":"user-42"})"));

  // A newline in the key must throw before any call is made, and the error text must not echo the
  // key.
  try {
    SponsaAPIUserSummaryRequest("u", app(1, "top\nsecret")).url();
    FAIL() << "expected an error";
  } catch (const std::invalid_argument& e) {
    EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos) << e.what();
  }
}

TEST(ReferralDate, StrictPatternInUTC) {
  const auto& f = SponsaUtils::sponsaCustomDateFormatter();
  // Equal addresses on two calls show that the formatter is a single shared instance.
  EXPECT_EQ(&f, &SponsaUtils::sponsaCustomDateFormatter());
  struct Case {
    const char* text;
    std::optional<double> seconds;
  };
  // Each valid text must parse to its exact seconds since 1970 and format back to the same text.
  // For example, 1969-12-31 23:59:59 is one second before the epoch, so it expects -1.
  const Case cases[] = {
      {"2024-01-31 23:59:00.250000", 1706745540.25},
      {"1970-01-01 00:00:00.000001", 0.000001},
      {"1969-12-31 23:59:59.000000", -1},
      {"2024-02-29 12:00:00.000000", 1709208000},
      {"2024-01-31 23:59:00.250", std::nullopt},      // three fractional digits
      {"2024-01-31T23:59:00.250000", std::nullopt},   // ISO separator
      {"2023-02-29 12:00:00.000000", std::nullopt},   // no such day
      {"2024-13-01 12:00:00.000000", std::nullopt},
      {"2024-01-01 24:00:00.000000", std::nullopt},
      {"2024-01-01 12:00:00.00000x", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto d = f.date(c.text);
    // The ASSERT stops the test before *c.seconds is read for a case that should have failed but
    // parsed.
    ASSERT_EQ(d.has_value(), c.seconds.has_value()) << c.text;
    if (d) {
      EXPECT_NEAR(timeIntervalSince1970(*d), *c.seconds, 1e-6) << c.text;
      EXPECT_EQ(f.string(*d), c.text);
    }
  }
  // A date with no text is a clear error, not a cast of NaN or of a number past 64 bits.
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e19, -1e300})
    EXPECT_THROW(f.string(dateWithTimeIntervalSince1970(bad)), std::out_of_range) << bad;
}

TEST(ReferralModels, SummaryKeepsGoodEventsAndNeedsItsKeys) {
  // Of the five events only the first and last are kept. The second has three fractional digits,
  // the third a text value and the fourth no identifier.
  auto summary = SponsaAPIUserSummaryRequest::constructResponse(baseworks::parse(R"({"balance":90,"totalGranted":125,"events":[
      {"eventIdentifier":"first_stream","value":25,"createdAt":"2026-11-02 18:04:11.120034"},
      {"eventIdentifier":"short","value":5,"createdAt":"2026-11-02 18:04:11.120"},
      {"eventIdentifier":"text value","value":"5","createdAt":"2026-11-02 18:04:11.120034"},
      {"value":1,"createdAt":"2026-11-02 18:04:11.120034"},
      {"eventIdentifier":"referral_signup","value":100,"createdAt":"2026-11-20 09:30:00.000001"}]})"));
  EXPECT_EQ(summary.balance, 90);
  EXPECT_EQ(summary.totalGranted, 125);
  ASSERT_EQ(summary.events.size(), 2u);
  EXPECT_EQ(summary.events[0].identifier, "first_stream");
  EXPECT_EQ(summary.events[0].value, 25);
  EXPECT_EQ(summary.events[1].identifier, "referral_signup");
  EXPECT_EQ(summary.events[1].date, *SponsaUtils::sponsaCustomDateFormatter().date("2026-11-20 09:30:00.000001"));

  // Each body either lacks a key or gives one the wrong JSON type (a text balance, an object for
  // events), and each must throw MissingKeyError.
  for (const char* body : {R"({"balance":1,"totalGranted":1})", R"({"balance":"1","totalGranted":1,"events":[]})",
                           R"({"balance":1,"events":[]})", R"({"balance":1,"totalGranted":1,"events":{}})"})
    EXPECT_THROW(SponsaAPIUserSummaryRequest::constructResponse(baseworks::parse(body)), baseworks::MissingKeyError) << body;
  // A body that is not a JSON object fails in the response layer rather than with a key error.
  EXPECT_THROW(SponsaAPIUserSummaryRequest::constructResponse(baseworks::parse("[]")), netlace::ObjectConstructionError);
}

class ReferralSandbox : public ::testing::Test {
 protected:
  void SetUp() override {
    server.start();
    // Request addresses stay those of the real base while the traffic goes to the loopback server.
    session.setBaseRewrite(SponsaAPIConstants::baseURL(), server.serviceURL("referral"));
  }
  sandbox::Server server;
  netlace::Session session;
};

TEST_F(ReferralSandbox, EventsSignupsAndSummaryOverLoopback) {
  auto before = session.requestAndConstructSuccessOrThrow(SponsaAPIUserSummaryRequest("user-42", app()));
  // The sandbox starts user-42 with three events. The sign-up and the new event are expected to
  // add two more in that order, and 110 to totalGranted.
  EXPECT_EQ(before.events.size(), 3u);
  session.requestAndConstructSuccessOrThrow(SponsaAPIReferredSignupRequest("new-user", "user-42", app()));
  session.requestAndConstructSuccessOrThrow(SponsaAPICreateEventRequest("user-42", "rate_app", app()));
  auto after = session.requestAndConstructSuccessOrThrow(SponsaAPIUserSummaryRequest("user-42", app()));
  ASSERT_EQ(after.events.size(), 5u);
  EXPECT_EQ(after.events[3].identifier, "referral_signup");
  EXPECT_EQ(after.events[4].identifier, "rate_app");
  EXPECT_EQ(after.totalGranted, before.totalGranted + 110);
  // The new event's date must lie within a minute of now, so a time-zone shift of an hour or more
  // fails.
  EXPECT_LT(std::abs(timeIntervalSince1970(after.events[4].date) - timeIntervalSince1970(now())), 60);

  try {
    // A user who names itself as referrer is expected to be refused with 422.
    session.requestAndConstructSuccessOrThrow(SponsaAPIReferredSignupRequest("same", "same", app()));
    FAIL() << "expected a status error";
  } catch (const netlace::HTTPStatusError& e) {
    EXPECT_EQ(e.statusCode(), 422);
  }
}

TEST_F(ReferralSandbox, SharedLimiterSpacesRequestsFromSeveralThreads) {
  constexpr int kThreads = 4;
  std::vector<std::chrono::steady_clock::time_point> finished(kThreads);
  std::vector<std::thread> threads;
  // Waits past the 0.5-second spacing so that no slot left by an earlier test is still pending
  // when timing starts.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));  // let earlier tests' last slot pass
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      // Two apps, two kinds of request: still one limiter.
      if (i % 2) session.requestAndConstructSuccessOrThrow(SponsaAPICreateEventRequest("u" + std::to_string(i), "open", app(3)));
      else session.requestAndConstructSuccessOrThrow(SponsaAPIUserSummaryRequest("user-42", app()));
      finished[i] = std::chrono::steady_clock::now();
    });
  }
  for (auto& t : threads) t.join();
  std::sort(finished.begin(), finished.end());
  // The sorted finish times must be at least 0, 0.5, 1.0 and 1.5 seconds after start, with 10 ms
  // of slack. For example, the fourth to finish (i = 3) needs 1.49 s or more.
  for (int i = 0; i < kThreads; ++i)
    EXPECT_GE(std::chrono::duration<double>(finished[i] - start).count(), 0.5 * i - 0.01) << "request " << i;
}

}  // namespace
}  // namespace vantry
