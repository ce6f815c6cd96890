/*
 * Tests the shared IPTV request base: the account's combined key, how the URL is put together, the
 * settings every request inherits, refusal of a null account, and limiter sharing, including under
 * simultaneous first use.
 */
#include "vantry/iptv/account_info.hpp"
#include "vantry/iptv/request_base.hpp"

#include <gtest/gtest.h>

#include <latch>
#include <set>
#include <thread>

namespace vantry {
namespace {

std::shared_ptr<const IPTVAccount> account(std::string url, std::string user = "user", std::string pass = "pass") {
  return std::make_shared<IPTVAccountCredentials>(std::move(url), std::move(user), std::move(pass));
}

// The key is the percent-decoded host without port or path, or the whole text when it does not
// parse as a URL, joined with the user and password by "-".
TEST(IPTVAccountTest, CombinedKeyUsesTheDecodedHostOrTheWholeText) {
  struct Case {
    std::string url, key;
  } cases[] = {
      {"http://tv.example.com:8080", "tv.example.com-u-p"},
      {"https://tv.example.com/base/", "tv.example.com-u-p"},
      {"http://t%76.example.com:80", "tv.example.com-u-p"},
      {"abc", "abc-u-p"},
      {"not a url at all", "not a url at all-u-p"},
  };
  for (const auto& c : cases) EXPECT_EQ(account(c.url, "u", "p")->combinedKey(), c.key) << c.url;
}

// With or without a trailing slash, the address yields the same URL.
TEST(IPTVRequestBaseTest, AddressGetsExactlyOneSlashBeforeThePath) {
  EXPECT_EQ(IPTVAccountInfoRequest(account("http://h.example:8080")).url().url,
            "http://h.example:8080/player_api.php?password=pass&username=user");
  EXPECT_EQ(IPTVAccountInfoRequest(account("http://h.example:8080/")).url().url,
            "http://h.example:8080/player_api.php?password=pass&username=user");
}

TEST(IPTVRequestBaseTest, SharedSettings) {
  IPTVAccountInfoRequest info(account("http://h.example"));
  auto p = info.url();
  EXPECT_EQ(p.method, netlace::NetworkMethod::GET);
  EXPECT_TRUE(p.headers.empty());
  EXPECT_TRUE(p.body.empty());
  EXPECT_EQ(p.retryLimit, 3);
  EXPECT_TRUE(p.retryOnRateLimitExceedFailure);
  EXPECT_FALSE(p.retryOnTimeoutFailure);
  EXPECT_EQ(p.timeoutLimit, 10);
  EXPECT_FALSE(p.cacheLifetime);

  // A request that overrides the timeout settings, checked against the defaults above.
  auto probe = IPTVXXXRequest(account("http://h.example")).url();
  EXPECT_TRUE(probe.retryOnTimeoutFailure);
  EXPECT_FALSE(probe.timeoutLimit);
}

TEST(IPTVRequestBaseTest, NullAccountIsRefused) {
  EXPECT_THROW(IPTVAccountInfoRequest(nullptr), std::invalid_argument);
}

// Ports 1 and 2 on one host share a limiter, while a different host or password gets its own.
TEST(IPTVRequestBaseTest, LimiterIsPerHostAndLogin) {
  auto a = IPTVAccountInfoRequest(account("http://limits.example:1", "x", "y")).rateLimiterType().limiter();
  auto b = IPTVXXXRequest(account("http://limits.example:2/", "x", "y")).rateLimiterType().limiter();
  auto otherHost = IPTVAccountInfoRequest(account("http://limits2.example", "x", "y")).rateLimiterType().limiter();
  auto otherPass = IPTVAccountInfoRequest(account("http://limits.example", "x", "z")).rateLimiterType().limiter();
  ASSERT_TRUE(a);
  EXPECT_EQ(a, b);  // the port is not part of the key
  EXPECT_NE(a, otherHost);
  EXPECT_NE(a, otherPass);
  auto limiter = std::dynamic_pointer_cast<netlace::FrequencyRateLimiter>(a);
  ASSERT_TRUE(limiter);
  EXPECT_EQ(limiter->requestsPerFrequency(), 5);
  EXPECT_EQ(limiter->frequency(), 1);
  EXPECT_EQ(limiter->taskPriority(), netlace::TaskPriority::userInitiated);
}

TEST(IPTVRequestBaseTest, SimultaneousFirstRequestsShareOneLimiter) {
  auto acc = account("http://race.example", "racer", "secret");
  auto& table = IPTVAPIBaseNetworkRequestRateLimiter::rateLimiters();
  // The table outlives each test, so this account's host is used nowhere else, which keeps the
  // count check below meaningful.
  ASSERT_FALSE(table.get(acc->combinedKey()));
  const std::size_t before = table.count();
  constexpr int threads = 20;
  // The latch releases all 20 threads together, so their first lookups race on the missing key.
  std::latch start(threads);
  std::vector<std::shared_ptr<netlace::RateLimiter>> seen(threads);
  std::vector<std::thread> workers;
  for (int i = 0; i < threads; ++i) {
    workers.emplace_back([&, i] {
      start.arrive_and_wait();
      seen[i] = IPTVAccountInfoRequest(acc).rateLimiterType().limiter();
    });
  }
  for (auto& w : workers) w.join();
  // Every thread got the same limiter, and only one entry was added.
  EXPECT_EQ(std::set(seen.begin(), seen.end()).size(), 1u);
  EXPECT_EQ(table.count(), before + 1);
}

}  // namespace
}  // namespace vantry
