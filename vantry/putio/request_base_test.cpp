/*
 * Tests the authenticated request base: token merging, default request settings, status parsing
 * and path-segment encoding. It also tests the 401 notification, both by calling the middleware
 * directly and by sending a request to the shared sandbox. UnauthorizedCounter observes the
 * notification, and its drainMain waits for the main queue, so counts are read only after the
 * deferred posts have run.
 */
#include "vantry/putio/request_base.hpp"

#include "netlace/queue.hpp"
#include "vantry/putio/files_list.hpp"
#include "vantry/putio/notification_center.hpp"
#include "vantry/putio/test_support.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace vantry {
namespace {

using testing::token;

TEST(PutioRequestBase, TokenReplacesAnyStoredOAuthTokenAndIsReadAtEachBuild) {
  struct Changing final : PutioAPIAuthIdentificationProvider {
    mutable std::atomic<int> reads{0};
    // Each read increments the counter, so every call gives a different token and shows whether
    // the token is reread.
    std::string authorizationToken() const override { return "t" + std::to_string(++reads); }
  };
  auto provider = std::make_shared<Changing>();
  PutioAPIAuthenticatedParameters p{provider, {{"oauth_token", "stale"}, {"x", "1"}}};
  // The stale oauth_token is replaced and the other entries are kept. The second call yields t2,
  // which shows the token is not stored between builds.
  EXPECT_EQ(p.generatedUrlParameters(), (netlace::Parameters{{"oauth_token", "t1"}, {"x", "1"}}));
  EXPECT_EQ(p.generatedUrlParameters().at("oauth_token"), "t2");
}

TEST(PutioRequestBase, DefaultsOfAnAuthenticatedRequest) {
  PutioAPIFilesSearchRequest r(token("abc"), "x", 10);
  auto prepared = r.url();
  // rfind at position 0 checks that the URL begins with the API base and the search path.
  EXPECT_EQ(prepared.url.rfind("https://api.put.io/v2/files/search?", 0), 0u) << prepared.url;
  EXPECT_NE(prepared.url.find("oauth_token=abc"), std::string::npos);
  EXPECT_EQ(prepared.headers.at("Accept"), "application/json");
  EXPECT_EQ(prepared.retryLimit, 0);
  EXPECT_TRUE(prepared.retryOnRateLimitExceedFailure);
  EXPECT_FALSE(prepared.retryOnTimeoutFailure);
  EXPECT_FALSE(prepared.cacheLifetime);
  // Exactly one response middleware is expected on the prepared request.
  ASSERT_EQ(prepared.middlewares.size(), 1u);
  // A null result means the timed rate-limit type did not carry a TimedLimiter.
  auto* limiter = dynamic_cast<netlace::TimedLimiter*>(prepared.rateLimiter.limiter().get());
  ASSERT_NE(limiter, nullptr);
  EXPECT_DOUBLE_EQ(limiter->limit(), 0.1);
  // One limiter for the process, whichever request asks.
  EXPECT_EQ(PutioAPIFilesSearchRequest(token(), "y", 1).rateLimiterType().limiter().get(), limiter);
}

TEST(PutioRequestStatus, ReadsTheOutcomeWord) {
  using J = baseworks::JSONDictionary;
  EXPECT_EQ(PutioRequestStatus(J{{"status", "OK"}}), PutioRequestStatus::ok);
  EXPECT_EQ(PutioRequestStatus(J{{"status", "NA"}}), PutioRequestStatus::notRequired);
  EXPECT_EQ(PutioRequestStatus(J{{"status", "ERROR"}, {"error_message", "File does not need to be converted to MP4."}}),
            PutioRequestStatus::notRequired);
  // Each of these throws: an unknown message, no status at all, no message, and a non-string
  // status.
  for (const J& bad : {J{{"status", "ERROR"}, {"error_message", "other"}}, J{}, J{{"status", "ERROR"}},
                       J{{"status", 1}}}) {
    EXPECT_ANY_THROW(PutioRequestStatus{bad}) << boost::json::serialize(bad);
  }
  // Matching is case-sensitive, so lowercase "ok" is not a known word.
  EXPECT_FALSE(PutioRequestStatus::fromRawValue("ok"));
}

TEST(PutioPathSegment, OutsideTextStaysOneSegment) {
  EXPECT_EQ(putioPathSegment("12345", "id"), "12345");
  // '?' and '=' are percent-encoded, so the text cannot start a query string or add a second
  // oauth_token.
  EXPECT_EQ(putioPathSegment("1?oauth_token=x", "id"), "1%3Foauth_token%3Dx");
  EXPECT_EQ(putioPathSegment("../account", "id"), "..%2Faccount");
  // A bare ".." is fully encoded, so it is not read as a step up to the parent path.
  EXPECT_EQ(putioPathSegment("..", "id"), "%2E%2E");
  EXPECT_THROW(putioPathSegment("", "file id"), std::invalid_argument);
}

// Observes the unauthorized notification and records whether it arrived on the main queue.
struct UnauthorizedCounter {
  std::atomic<int> posts{0};
  std::atomic<int> offMain{0};
  std::atomic<int> withSender{0};
  NotificationObservation observation{NotificationCenter::defaultCenter(),
                                      PutioAPIConstants::NotificationNames::putioAPIUnauthorizedn(),
                                      [this](const Notification& n) {
                                        if (!netlace::Queue::main().isCurrent()) ++offMain;
                                        // The middleware posts without a sender object; this
                                        // counts any post that has one.
                                        if (n.object) ++withSender;
                                        ++posts;
                                      }};
  // Lets everything already queued on the main queue run.
  void drainMain() {
    // The block takes done by reference, so the wait must end before done leaves scope.
    std::promise<void> done;
    netlace::Queue::main().async([&] { done.set_value(); });
    done.get_future().wait();
  }
};

TEST(PutioUnauthorizedMiddleware, PostsOnlyFor401) {
  UnauthorizedCounter counter;
  PutioAPIAuthNetworkResponseMiddleware middleware;
  // Status 0 is included alongside 200, 403 and 500; none of them posts.
  for (int status : {200, 403, 500, 0}) middleware.interceptingResponse({status, {}, "", false});
  counter.drainMain();
  EXPECT_EQ(counter.posts, 0);
  // After the 401, one drain must be enough for the deferred post to arrive on the main queue.
  middleware.interceptingResponse({401, {}, "", false});
  counter.drainMain();
  EXPECT_EQ(counter.posts, 1);
  EXPECT_EQ(counter.offMain, 0);
  EXPECT_EQ(counter.withSender, 0);
}

using PutioUnauthorizedOverTheWire = testing::PutioSandboxTest;

TEST_F(PutioUnauthorizedOverTheWire, OneRejectedRequestPostsExactlyOneNotificationOnMain) {
  UnauthorizedCounter counter;
  PutioAPIFilesListRequest request(token("wrong"), PutioAPIFilesListRequest::RequestType::root(), std::nullopt, 10);
  try {
    // The 401 surfaces as HTTPStatusError. By then the middleware has already queued its post.
    netlace::requestAndConstructSuccessOrThrow(request);
    FAIL() << "a wrong token must fail";
  } catch (const netlace::HTTPStatusError& e) {
    EXPECT_EQ(e.statusCode(), 401);
    // The error text must not contain the token value that was sent.
    EXPECT_EQ(std::string(e.what()).find("wrong"), std::string::npos) << "the token leaked into " << e.what();
  }
  counter.drainMain();
  EXPECT_EQ(counter.posts, 1);
  EXPECT_EQ(counter.offMain, 0);
  // A good token posts nothing.
  netlace::requestAndConstructSuccessOrThrow(
      PutioAPIFilesListRequest(token(), PutioAPIFilesListRequest::RequestType::root(), std::nullopt, 10));
  // A second drain shows that the good-token request added no post.
  counter.drainMain();
  EXPECT_EQ(counter.posts, 1);
}

}  // namespace
}  // namespace vantry
