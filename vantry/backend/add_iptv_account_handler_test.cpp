/*
 * Tests login repair in two ways. Some tests build candidate lists and screen addresses without
 * any network traffic. Others run full logins against Provider, a loopback Xtream server that
 * accepts one login, logs every request and records the highest number of requests it handled at
 * once. The last test stores a login through addIPTVAccount on a sandbox backend, and checks both
 * what is stored and how many times error texts pass through localization.
 */
#include "vantry/backend/add_iptv_account_handler.hpp"

#include "baseworks/text.hpp"
#include "sandbox/server.hpp"
#include "testing/loopback_server.hpp"
#include "vantry/backend/constants.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

using namespace vantry;
using namespace vantry::LumenoAddIPTVAccountRequestHandler;

namespace {

// The handler's text, repeated here to compare thrown messages.
const std::string m3uMessage =
    "M3U is not supported at this time, please ask for Xtream credentials from your IPTV provider.";

std::vector<std::string> urls(const std::vector<IPTVLoginCandidate>& candidates) {
  std::vector<std::string> out;
  for (const auto& c : candidates) out.push_back(c.url());
  return out;
}

// An Xtream provider on loopback that answers only at its root, only for one login.
class Provider {
 public:
  // The handlers run on server threads, so every field they read is read under the mutex or is
  // atomic.
  Provider(std::string username, std::string password) : username_(std::move(username)), password_(std::move(password)) {
    // Logs "path action username" for each request and then lets routing go on. An
    // account-information request has an empty action, which leaves two spaces after ".php".
    server_.http().set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
      std::lock_guard lock(mutex_);
      log_.push_back(req.path + " " + req.get_param_value("action") + " " + req.get_param_value("username"));
      return httplib::Server::HandlerResponse::Unhandled;
    });
    // This is the only route; every other path, including the rewritten "/nothing-here/..." paths,
    // goes unserved.
    server_.http().Get("/player_api.php", [this](const httplib::Request& req, httplib::Response& res) {
      // The compare-exchange loop raises the recorded maximum to the current count; on failure it
      // reloads the value seen and retries only while the current count is still higher.
      int now = ++inFlight_;
      int seen = maxInFlight_.load();
      while (now > seen && !maxInFlight_.compare_exchange_weak(seen, now)) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));  // widens any overlap
      res.set_content(answer(req), "application/json");
      --inFlight_;
    });
    server_.start();
  }

  // The provider's base address, optionally with a path appended.
  std::string url(const std::string& path = "") const { return "http://127.0.0.1:" + std::to_string(server_.port()) + path; }
  int port() const { return server_.port(); }
  // An account that is not "Active" and whose expiry date has passed reads as inactive.
  void setExpired() {
    std::lock_guard lock(mutex_);
    status_ = "Expired";
    expiry_ = "1577836800";
  }
  void setVideos(std::string v) { std::lock_guard lock(mutex_); videos_ = std::move(v); }
  void setLive(std::string v) { std::lock_guard lock(mutex_); live_ = std::move(v); }

  std::vector<std::string> log() const {
    std::lock_guard lock(mutex_);
    return log_;
  }
  int maxInFlight() const { return maxInFlight_; }

 private:
  std::string status_ = "Active";
  std::string expiry_ = "1893456000";
  // The film addition times are 0, 1600000000 and 1500000000, so the smallest positive time is
  // 1500000000, the value the tests expect.
  std::string videos_ = R"([{"stream_id":1,"name":"A","container_extension":"mp4","added":"0"},
                           {"stream_id":2,"name":"B","container_extension":"mkv","added":"1600000000"},
                           {"stream_id":3,"name":"C","container_extension":"mp4","added":"1500000000"}])";
  std::string live_ = R"([{"name":"UK: One","stream_id":"10","category_id":"1","added":"1400000000"}])";

  // Wrong credentials get the same auth-0 object whatever the action, so the information check
  // fails, and the content requests get an object where a list is expected.
  std::string answer(const httplib::Request& req) const {
    std::lock_guard lock(mutex_);
    if (req.get_param_value("username") != username_ || req.get_param_value("password") != password_)
      return R"({"user_info":{"auth":0}})";
    const std::string action = req.get_param_value("action");
    if (action == "get_vod_streams") return videos_;
    if (action == "get_live_streams") return live_;
    // Any other action gets an empty list.
    if (!action.empty()) return "[]";
    // The account information echoes the login and gives the provider's own port.
    return R"({"user_info":{"username":")" + username_ + R"(","password":")" + password_ + R"(","auth":1,"status":")" +
           status_ + R"(","exp_date":")" + expiry_ + R"(","is_trial":"0","active_cons":"0","max_connections":"1"},
               "server_info":{"url":"127.0.0.1","port":")" + std::to_string(server_.port()) +
           R"(","server_protocol":"http","timezone":"Europe/London","timestamp_now":1700000000}})";
  }

  std::string username_;
  std::string password_;
  mutable std::mutex mutex_;
  std::vector<std::string> log_;
  std::atomic<int> inFlight_{0};
  std::atomic<int> maxInFlight_{0};
  testing_support::LoopbackServer server_;  // last: stopped before what its handlers use goes away
};

// A small backoff base, so that failing candidates do not slow the tests.
netlace::SessionOptions quickRetries() {
  netlace::SessionOptions options;
  options.backoffBase = 0.01;
  return options;
}

}  // namespace

TEST(IPTVLoginRepairTest, RepairCandidatesFollowEachRuleOnce) {
  struct Case {
    std::string url;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"htp://h.example:8080/",
       {"http://h.example:8080", "https://h.example:8080", "htp://h.example:8080", "http://h.example:8080/"}},
      {" http://h.example:8080 \n", {"http://h.example:8080"}},
      // The well-formed "http://" also begins with the typo "http:/": a host-less third slash.
      {"http://name.8080", {"https://name.8080", "http://name:8080", "http:///name.8080"}},
      {"http://10.0.0.1:8080/", {"https://10.0.0.1:8080/", "http://10.0.0.1:8080", "http:///10.0.0.1:8080/"}},
      {"htpps://h.example", {"http://h.example", "https://h.example"}},
      // No scheme and no host: "http://" + the text makes "HTTPS" the host; the typo "https//" repairs it.
      {"HTTPS//h.example/c", {"http://HTTPS", "https://HTTPS", "https://h.example/c"}},
      // Read as scheme "myhost": the host comes from "http://" + the text; the typed port is kept too.
      {"myhost:8080", {"http://myhost", "https://myhost", "http://myhost:8080", "https://myhost:8080"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    IPTVLoginCandidate typed(c.url, "u", "p");
    auto candidates = repairCandidates(typed);
    EXPECT_EQ(urls(candidates), c.expected) << "'" << c.url << "'";
    for (const auto& candidate : candidates) {
      EXPECT_EQ(candidate.username(), "u");
      // The typed candidate never appears among its own repairs.
      EXPECT_FALSE(candidate == typed);
    }
  }
}

TEST(IPTVLoginRepairTest, PastedPlaylistAddressGivesItsQueryCredentials) {
  // "%2B" decodes to a plus and the literal "+" also stays a plus, so the password becomes
  // "b+c+d".
  IPTVLoginCandidate typed("http://10.0.0.1:8080/get.php?username=a&password=b%2Bc+d&type=m3u_plus&output=ts", "x", "y");
  auto candidates = repairCandidates(typed);
  std::vector<std::tuple<std::string, std::string, std::string>> got;
  for (const auto& c : candidates) got.emplace_back(c.url(), c.username(), c.password());
  // The order is: the https twin, then the base, then the base with the query's credentials, then
  // the "http:/" typo variant. The generic path rule's base duplicates the second entry and is
  // dropped.
  const std::vector<std::tuple<std::string, std::string, std::string>> expected = {
      {"https://10.0.0.1:8080/get.php?username=a&password=b%2Bc+d&type=m3u_plus&output=ts", "x", "y"},
      {"http://10.0.0.1:8080", "x", "y"},
      {"http://10.0.0.1:8080", "a", "b+c+d"},  // "+" in a pasted password stays a plus
      {"http:///10.0.0.1:8080/get.php?username=a&password=b%2Bc+d&type=m3u_plus&output=ts", "x", "y"},
  };
  EXPECT_EQ(got, expected);

  // A name without a value does not count as present.
  auto bare = repairCandidates(IPTVLoginCandidate("http://h.example/player_api.php?username&password=b", "x", "y"));
  for (const auto& c : bare) EXPECT_EQ(c.username(), "x") << c.url();
}

TEST(IPTVLoginRepairTest, PastedAddressWithAnEmptyQueryBeforeItsFragmentGivesNoCredentials) {
  // An empty query followed by a fragment once read memory past the address.
  for (const std::string url : {"hm/get.php?#sraeme=uetgkuxass", "http://h.example/player_api.php?#password=z"}) {
    // Some variants must still come out, and none may take its password from the fragment.
    auto candidates = repairCandidates(IPTVLoginCandidate(url, "x", "y"));
    EXPECT_FALSE(candidates.empty()) << url;
    for (const auto& c : candidates) EXPECT_EQ(c.password(), "y") << url << " -> " << c.url();
  }
}

// An empty expected message means that the address must pass.
TEST(IPTVLoginRepairTest, EntryCheckRefusesUnparsableAndPlaylistAddresses) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"http://h.example:8080", ""},
      {"htp://h.example", ""},
      {"http://h.example/playlist.m3u", m3uMessage},
      {"http://h.example/live/1.m3u8", m3uMessage},
      {"http://h.example/lists", m3uMessage},  // any text ending in "ts"
      {"http://h.example/list.M3U", ""},       // case-sensitive
      {" http://h.example", "Invalid URL, please validate host URL."},
      {"", "Invalid URL, please validate host URL."},
  };
  for (const auto& [url, message] : cases) {
    try {
      entryCheck(IPTVLoginCandidate(url, "u", "p"));
      // Reached only when no exception was thrown, which is right only for a passing case.
      EXPECT_EQ(message, "") << url;
    } catch (const baseworks::TextError& e) {
      EXPECT_EQ(e.what(), message) << url;
    }
  }
}

TEST(IPTVLoginRepairTest, RepairsReachTheProviderOnlyAtItsAddress) {
  Provider provider("rep-user", "rep-pass");
  netlace::Session session(quickRetries());
  // "localhost.PORT" must never reach a resolver: send it to a path the provider does not serve.
  const std::string dotted = "localhost." + std::to_string(provider.port());
  session.setBaseRewrite("http://" + dotted + "/", provider.url("/nothing-here/http/"));
  session.setBaseRewrite("https://" + dotted + "/", provider.url("/nothing-here/https/"));

  struct Case {
    std::string typed;
    std::string username, password;
    std::string winner, winnerUsername;
  };
  const std::string p = std::to_string(provider.port());
  // Worked cases. The "htp" case wins with its first repair. The padded case wins with its trimmed
  // form. The dotted case wins with the port-colon repair. The playlist case is refused with its
  // https twin, its base fails with the typed credentials, and the base with the query's
  // credentials wins.
  const std::vector<Case> cases = {
      {"htp://127.0.0.1:" + p, "rep-user", "rep-pass", "http://127.0.0.1:" + p, "rep-user"},
      {"  http://127.0.0.1:" + p + "/ \n", "rep-user", "rep-pass", "http://127.0.0.1:" + p + "/", "rep-user"},
      {"http://" + dotted, "rep-user", "rep-pass", "http://localhost:" + p, "rep-user"},
      {"http://127.0.0.1:" + p + "/get.php?username=rep-user&password=rep-pass&type=m3u_plus&output=ts", "typed",
       "wrong", "http://127.0.0.1:" + p, "rep-user"},
  };
  for (const auto& c : cases) {
    const auto before = provider.log().size();
    auto login = loginWithRepair(IPTVLoginCandidate(c.typed, c.username, c.password), session);
    EXPECT_EQ(login.account.url(), c.winner) << c.typed;
    EXPECT_EQ(login.account.username(), c.winnerUsername) << c.typed;
    // Every winning login gets the default films, whose smallest positive time is 1500000000.
    EXPECT_EQ(login.firstVideoAdded, 1500000000) << "the smallest positive addition time";

    // No candidate of this call was tried twice: its account-information requests are distinct.
    auto log = provider.log();
    std::vector<std::string> infoRequests;
    // Only the entries logged during this case are counted.
    for (auto it = log.begin() + static_cast<std::ptrdiff_t>(before); it != log.end(); ++it)
      if (it->find(".php  ") != std::string::npos) infoRequests.push_back(*it);
    std::set<std::string> distinct(infoRequests.begin(), infoRequests.end());
    EXPECT_EQ(distinct.size(), infoRequests.size()) << c.typed;
    EXPECT_FALSE(infoRequests.empty()) << c.typed;
  }
  // The maximum covers every case, so no two requests ever overlapped.
  EXPECT_EQ(provider.maxInFlight(), 1) << "a call sends one request at a time";
}

TEST(IPTVLoginRepairTest, FailingLoginsKeepTheFirstFailure) {
  Provider provider("fail-user", "fail-pass");
  netlace::Session session(quickRetries());
  const std::string base = provider.url();
  struct Case {
    std::string typed;
    std::string password;
    std::string message;
  };
  const std::vector<Case> cases = {
      {base, "bad", "Invalid entries, please try again."},
      // Refused as typed; its https twin is skipped; the base address is tried but the login is wrong.
      {base + "/live/fail-user/bad/1.m3u8", "bad", m3uMessage},
  };
  for (const auto& c : cases) {
    try {
      loginWithRepair(IPTVLoginCandidate(c.typed, "fail-user", c.password), session);
      ADD_FAILURE() << c.typed;
    } catch (const baseworks::TextError& e) {
      EXPECT_EQ(e.what(), c.message) << c.typed;
    }
  }
  // Since the log records each path, no request ever asked for the playlist path: the entry check
  // stopped both it and its https twin before sending.
  for (const auto& line : provider.log()) EXPECT_EQ(line.find(".m3u8"), std::string::npos) << line;

  // The account is now inactive and has no content, so the credential message is thrown.
  provider.setExpired();
  provider.setVideos("[]");
  provider.setLive("[]");
  try {
    loginWithRepair(IPTVLoginCandidate(base, "fail-user", "fail-pass"), session);
    ADD_FAILURE();
  } catch (const baseworks::TextError& e) {
    EXPECT_STREQ(e.what(), "Account is no longer active, please contact your provider.");
  }
}

TEST(IPTVLoginRepairTest, ContentTimeDecidesOverAccountStatus) {
  Provider provider("time-user", "time-pass");
  netlace::Session session(quickRetries());
  IPTVLoginCandidate login(provider.url(), "time-user", "time-pass");

  provider.setExpired();  // not active, but the films are there
  // The information check says inactive, yet the login succeeds because the films are there.
  ASSERT_EQ(credentialCheck(login, session), "Account is no longer active, please contact your provider.");
  EXPECT_EQ(loginWithRepair(login, session).firstVideoAdded, 1500000000);

  Provider liveOnly("live-user", "live-pass");
  // The only film has time 0, so the live channels decide, and the smallest positive live time is
  // 1400000000.
  liveOnly.setVideos(R"([{"stream_id":1,"name":"A","container_extension":"mp4","added":"0"}])");
  liveOnly.setLive(R"([{"name":"B","stream_id":"11","category_id":"1","added":"1700000000"},
                      {"name":"A","stream_id":"10","category_id":"1","added":"1400000000"},
                      {"name":"C","stream_id":"12","category_id":"1","added":"0"}])");
  EXPECT_EQ(firstContentTime(IPTVLoginCandidate(liveOnly.url(), "live-user", "live-pass"), session), 1400000000);

  // An object where a list is expected makes the live request fail, so no time is found.
  liveOnly.setLive(R"({"user_info":{"auth":0}})");
  EXPECT_FALSE(firstContentTime(IPTVLoginCandidate(liveOnly.url(), "live-user", "live-pass"), session));
}

namespace {
std::shared_ptr<const LumenoAPIAuthProvider> keyOnly() { return std::make_shared<StaticLumenoAPIKey>("anon-key"); }
// Combines the client ID with the static key to authorize calls as that client.
std::shared_ptr<const LumenoClientAuthProvider> clientKeys(std::string client) {
  return std::make_shared<LumenoClientAuthProviderWrapper>(std::move(client), keyOnly());
}
}  // namespace

TEST(IPTVLoginRepairTest, AddStoresTheRepairedLoginAndNothingForAFailingOne) {
  Provider provider("add-user", "add-pass");
  sandbox::Server backend;
  backend.start();
  netlace::Session session(quickRetries());
  // Backend requests are sent to the sandbox instead of the real base address.
  session.setBaseRewrite(LumenoAPIConstants::baseURL(), backend.serviceURL("backend"));
  auto client = session.requestAndConstructSuccessOrThrow(LumenoInitiateClientRequest(keyOnly()));
  auto keys = clientKeys(client.clientID);

  // The texts pass through the app's tables once: a table that marks what it translates shows a
  // second pass.
  baseworks::setLocalizationFunction([](std::string_view key) { return "<" + std::string(key) + ">"; });
  auto refused = addIPTVAccount(provider.url(), "add-user", "nope", "TV", std::nullopt, false, keys, session);
  auto unreadable = addIPTVAccount("not an address at all", "add-user", "add-pass", "TV", std::nullopt, false, keys, session);
  baseworks::setLocalizationFunction({});
  ASSERT_TRUE(refused.isError());
  EXPECT_EQ(*refused.errorMessage(), "<Invalid entries, please try again.>");
  ASSERT_TRUE(unreadable.isError());
  // Exactly one bracket means the unreadable address's text was localized once, whichever message
  // it turned out to be.
  EXPECT_EQ(std::count(unreadable.errorMessage()->begin(), unreadable.errorMessage()->end(), '<'), 1)
      << *unreadable.errorMessage();
  // No master account exists, so neither failure reached the backend.
  EXPECT_FALSE(session.requestAndConstructSuccessOrThrow(LumenoFetchAccountsRequest(keys)).masterAccount)
      << "nothing reached the backend";

  // The uppercase typo is repaired to the provider's plain address before anything is stored.
  auto added = addIPTVAccount("HTP://127.0.0.1:" + std::to_string(provider.port()), "add-user", "add-pass", "TV",
                              std::nullopt, false, keys, session);
  ASSERT_FALSE(added.isError()) << *added.errorMessage();
  ASSERT_EQ(added.get().kind(), LumenoAddAccountResponse::Kind::successfullyAdded);
  auto stored = session.requestAndConstructSuccessOrThrow(LumenoFetchAccountsRequest(keys)).masterAccount;
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->accounts().size(), 1u);
  // The stored address is the repaired one, not the text as typed.
  EXPECT_EQ(stored->accounts()[0].iptvAccount()->url(), provider.url());
  EXPECT_EQ(stored->accounts()[0].nickname(), "TV");
}
