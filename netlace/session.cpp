/*
 * Session owns a transfer Engine and a Seams block that holds, under one shared mutex, the address
 * rewrites, the test clock, the in-memory response cache and the current disk cache. The engine
 * and each disk cache read the clock through lambdas that hold a raw Seams pointer, so Seams must
 * outlive them. Requests go to the engine through send(). The detail functions turn an outcome
 * into a result: middlewares see it, checkStatus rejects non-2xx answers, and parseBody or
 * parseErrorAwareBody read the JSON.
 */
#include "netlace/session.hpp"

#include "netlace/cache.hpp"
#include "netlace/disk_cache.hpp"
#include "netlace/engine.hpp"

#include "baseworks/utf8.hpp"

#include <algorithm>

#include <mutex>
#include <shared_mutex>

namespace netlace {

struct Session::Seams {
  mutable std::shared_mutex mutex;
  std::vector<std::pair<std::string, std::string>> rewrites;
  Clock clock;
  ResponseCache cache;
  std::shared_ptr<DiskCache> disk;
  explicit Seams(std::size_t capacity) : cache(capacity) {}
};

// options_ is declared before seams_, so options_.cacheCapacityBytes is already set when Seams is
// built; engine_ stays null until the body runs.
Session::Session(SessionOptions options)
    : options_(std::move(options)), seams_(std::make_unique<Seams>(options_.cacheCapacityBytes)) {
  // With no clock set, each call falls back to the system clock, taking a shared lock so setClock
  // can swap the function concurrently.
  engine_ = std::make_unique<Engine>(options_, seams_->cache, [seams = seams_.get()] {
    std::shared_lock lock(seams->mutex);
    return seams->clock ? seams->clock() : std::chrono::system_clock::now();
  });
  // A disk cache named in the options is opened through setDiskCache, so its errors leave the
  // constructor.
  if (options_.diskCache) setDiskCache(options_.diskCache);
  if (options_.refreshCache) setRefreshCache(true);
}

// The DiskCache is built before the lock is taken, so a failing directory changes nothing; an
// empty optional stores null in both the seams and the engine, which ends disk use.
void Session::setDiskCache(std::optional<DiskCacheOptions> options) {
  std::shared_ptr<DiskCache> disk;
  if (options) {
    disk = std::make_shared<DiskCache>(options->directory, options->maxBytes, [seams = seams_.get()] {
      std::shared_lock lock(seams->mutex);
      return seams->clock ? seams->clock() : std::chrono::system_clock::now();
    });
  }
  {
    std::unique_lock lock(seams_->mutex);
    seams_->disk = disk;
  }
  engine_->setDiskCache(std::move(disk));
}

// The returned pointer keeps the cache alive even if setDiskCache replaces it afterwards.
std::shared_ptr<DiskCache> Session::diskCache() const {
  std::shared_lock lock(seams_->mutex);
  return seams_->disk;
}

void Session::setRefreshCache(bool refresh) { engine_->setRefreshCache(refresh); }

// The engine goes first: it may still call into the cache while it winds down.
Session::~Session() { engine_.reset(); }

Session& Session::shared() {
  // Never destroyed: callbacks may still run while the process exits.
  static Session* session = new Session();
  return *session;
}

// An existing `from` is updated in place; its length is unchanged, so the order stays valid
// without sorting.
void Session::setBaseRewrite(const std::string& from, const std::string& to) {
  std::unique_lock lock(seams_->mutex);
  for (auto& [f, t] : seams_->rewrites) {
    if (f == from) {
      t = to;
      return;
    }
  }
  seams_->rewrites.emplace_back(from, to);
  // Longest prefix first, so a more precise rewrite wins.
  std::stable_sort(seams_->rewrites.begin(), seams_->rewrites.end(),
                   [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
}

void Session::clearBaseRewrites() {
  std::unique_lock lock(seams_->mutex);
  seams_->rewrites.clear();
}

std::string Session::rewrittenURL(const std::string& url) const {
  std::shared_lock lock(seams_->mutex);
  for (const auto& [from, to] : seams_->rewrites) {
    if (url.compare(0, from.size(), from) == 0) return to + url.substr(from.size());
  }
  return url;
}

void Session::setClock(Clock clock) {
  std::unique_lock lock(seams_->mutex);
  seams_->clock = std::move(clock);
}

std::chrono::system_clock::time_point Session::now() const {
  std::shared_lock lock(seams_->mutex);
  return seams_->clock ? seams_->clock() : std::chrono::system_clock::now();
}

// Only the memory cache is emptied; entries on disk stay and are read again.
void Session::removeAllCachedResponses() { seams_->cache.removeAll(); }

void Session::send(PreparedRequest request, bool skipCache, std::function<void(ExchangeOutcome)> done) {
  engine_->submit(std::move(request), skipCache, std::move(done));
}

namespace detail {

// One ResponseInfo is shared by every middleware, and null entries are skipped.
void applyMiddlewares(const Middlewares& middlewares, const ExchangeOutcome& outcome) {
  if (middlewares.empty()) return;
  ResponseInfo info{outcome.statusCode, outcome.headers, outcome.url, outcome.fromCache};
  for (const auto& m : middlewares)
    if (m) m->interceptingResponse(info);
}

// Only 200 to 299 pass; with secrets, up to 65536 bytes are masked, then the excerpt is cut to
// 300, and line breaks become spaces.
void checkStatus(const ExchangeOutcome& outcome, bool readsErrorAnswers) {
  if (outcome.statusCode >= 200 && outcome.statusCode < 300) return;
  if (readsErrorAnswers) return;
  // Masked before it is cut, so that no part of a credential is left at the cut.
  std::string excerpt = outcome.secrets ? maskingSecrets(outcome.body.substr(0, 65536), *outcome.secrets) : outcome.body.substr(0, 300);
  excerpt.resize(std::min<std::size_t>(excerpt.size(), 300));
  baseworks::repairUTF8(excerpt);  // error texts are valid UTF-8, even when the cut splits a character
  for (auto& c : excerpt)
    if (c == '\n' || c == '\r') c = ' ';
  throw HTTPStatusError(outcome.statusCode, outcome.url, excerpt);
}

// Nesting deeper than 256 levels fails the parse; an empty body is valid UTF-8 and so reaches the
// empty-body message below.
boost::json::value parseBody(const std::string& body, boost::json::storage_ptr storage) {
  boost::system::error_code ec;
  boost::json::parse_options opts;
  opts.max_depth = 256;
  // Panels send Latin-1 bytes in names: each ill-formed sequence reads as U+FFFD rather than
  // failing the whole answer. Well-formed bodies are parsed as they are, without a copy.
  if (!baseworks::isValidUTF8(body)) {
    boost::json::value v = boost::json::parse(baseworks::repairedUTF8(body), ec, std::move(storage), opts);
    if (ec) throw ResponseDecodingError("invalid JSON (" + ec.message() + ")");
    return v;
  }
  boost::json::value v = boost::json::parse(body, ec, std::move(storage), opts);
  if (ec) {
    if (body.empty()) throw ResponseDecodingError("the body is empty where JSON was expected");
    throw ResponseDecodingError("invalid JSON (" + ec.message() + ")");
  }
  return v;
}

// For a non-2xx answer, a body that fails to parse becomes the status error instead of the
// decoding error.
boost::json::value parseErrorAwareBody(const ExchangeOutcome& outcome, boost::json::storage_ptr storage) {
  if (outcome.statusCode >= 200 && outcome.statusCode < 300) return parseBody(outcome.body, std::move(storage));
  try {
    return parseBody(outcome.body, std::move(storage));
  } catch (const ResponseDecodingError&) {
    checkStatus(outcome, false);  // throws the status error
    throw;
  }
}

}  // namespace detail

}  // namespace netlace
