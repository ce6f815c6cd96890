// The referral service as the sandbox serves it: events, referred sign-ups and user summaries per
// app, behind a bearer key. Dates are "yyyy-MM-dd HH:mm:ss.SSSSSS" in UTC, as the service writes them.
#include "sandbox/server.hpp"

#include <boost/json.hpp>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace sandbox {
namespace {

namespace json = boost::json;

// One ledger entry: the event name, the points it credited and its creation time as UTC text.
struct Event {
  std::string identifier;
  long long value;
  std::string createdAt;
};

// Shared by every route of one install, with the mutex guarding both maps. A key in byUser makes
// that user known to the summary even with no events. spent holds points already used, which are
// subtracted from the total granted.
struct Ledger {
  std::mutex mutex;
  std::map<std::string, std::vector<Event>> byUser;
  std::map<std::string, long long> spent;
};

// Microseconds since the epoch are split into whole seconds, which go to gmtime_r, and a remainder
// printed as six zero-padded digits.
std::string nowText() {
  auto now = std::chrono::system_clock::now();
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
  std::time_t seconds = static_cast<std::time_t>(micros / 1000000);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d.%06lld", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<long long>(micros % 1000000));
  return buffer;
}

// What each event is worth at the sample app.
long long valueOf(const std::string& identifier) {
  if (identifier == "referral_signup") return 100;
  if (identifier == "first_stream") return 25;
  if (identifier == "rate_app") return 10;
  // Any identifier not listed above is worth 1 point.
  return 1;
}

// Requires the "Bearer " prefix followed by at least one character; the key itself is never
// checked. On failure it sends a 401 and returns false.
bool authorized(const httplib::Request& req, httplib::Response& res) {
  auto auth = req.get_header_value("Authorization");
  if (auth.rfind("Bearer ", 0) == 0 && auth.size() > 7) return true;
  sendJSON(res, R"({"error":"missing or invalid API key"})", 401);
  return false;
}

// The returned pointer points into holder, so it is valid only while holder lives. It is null on a
// parse error or when the body is not a JSON object.
const json::object* jsonBody(const httplib::Request& req, json::value& holder) {
  boost::system::error_code ec;
  holder = json::parse(req.body, ec);
  return ec ? nullptr : holder.if_object();
}

// Returns empty when the key is missing or its value is not a string, so a numeric userId counts
// as missing.
std::string text(const json::object& o, const char* key) {
  auto* v = o.if_contains(key);
  return v && v->is_string() ? std::string(v->get_string()) : "";
}

void install(httplib::Server& server, const RouteContext& context) {
  // Group 1 captures the app id, but no handler reads it, so all apps share one ledger.
  const std::string p = context.prefix + R"(api/v1/app/(\d+)/)";
  auto ledger = std::make_shared<Ledger>();
  // The seed user has events worth 25 + 100 + 10 = 135 with 35 spent, so its balance is 100.
  ledger->byUser["user-42"] = {{"first_stream", 25, "2026-11-02 18:04:11.120034"},
                               {"referral_signup", 100, "2026-11-20 09:30:00.000001"},
                               {"rate_app", 10, "2026-12-01 21:15:42.987654"}};
  ledger->spent["user-42"] = 35;

  server.Post(p + "event", [ledger](const httplib::Request& req, httplib::Response& res) {
    if (!authorized(req, res)) return;
    json::value holder;
    const json::object* o = jsonBody(req, holder);
    if (!o || text(*o, "userId").empty() || text(*o, "eventIdentifier").empty())
      return sendJSON(res, R"({"error":"userId and eventIdentifier are required"})", 400);
    std::string id = text(*o, "eventIdentifier");
    std::lock_guard lock(ledger->mutex);
    // operator[] creates the user's entry on that user's first event.
    ledger->byUser[text(*o, "userId")].push_back({id, valueOf(id), nowText()});
    sendJSON(res, R"({"ok":true})", 201);
  });

  server.Post(p + "referral", [ledger](const httplib::Request& req, httplib::Response& res) {
    if (!authorized(req, res)) return;
    json::value holder;
    const json::object* o = jsonBody(req, holder);
    if (!o || text(*o, "userId").empty() || text(*o, "referrerId").empty())
      return sendJSON(res, R"({"error":"userId and referrerId are required"})", 400);
    // Self-referral is rejected with 422 before the lock is taken.
    if (text(*o, "userId") == text(*o, "referrerId")) return sendJSON(res, R"({"error":"a user cannot refer themselves"})", 422);
    std::lock_guard lock(ledger->mutex);
    ledger->byUser[text(*o, "referrerId")].push_back({"referral_signup", valueOf("referral_signup"), nowText()});
    // operator[] alone registers the referred user with no events, so a summary for that user
    // returns a zero balance instead of a 404.
    ledger->byUser[text(*o, "userId")];
    sendJSON(res, R"({"ok":true})", 201);
  });

  server.Get(p + "user_summary", [ledger](const httplib::Request& req, httplib::Response& res) {
    if (!authorized(req, res)) return;
    std::string user = param(req, "id");
    if (user.empty()) return sendJSON(res, R"({"error":"id is required"})", 400);
    std::lock_guard lock(ledger->mutex);
    auto it = ledger->byUser.find(user);
    if (it == ledger->byUser.end()) return sendJSON(res, R"({"error":"unknown user"})", 404);
    long long granted = 0;
    json::array events;
    for (const auto& e : it->second) {
      granted += e.value;
      events.push_back({{"eventIdentifier", e.identifier}, {"value", e.value}, {"createdAt", e.createdAt}});
    }
    // Users without a spend entry count as having spent 0. For the seed user this gives 135 - 35 =
    // 100.
    long long balance = granted - ledger->spent[user];
    sendJSON(res, json::serialize(json::object{{"balance", balance}, {"totalGranted", granted}, {"events", events}}));
  });
}

// Registration runs during static initialisation, through the initialiser of this constant.
const bool registered = registerService({"referral", servicePrefix("referral"), install});

}  // namespace
}  // namespace sandbox
