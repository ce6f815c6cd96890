#pragma once
// A Session sends requests: one transfer engine (libcurl multi on its own thread) runs every
// exchange, the response cache and the test seams (base-address rewrites, clock) live here.

#include "netlace/errors.hpp"
#include "netlace/queue.hpp"
#include "netlace/request.hpp"
#include "netlace/response.hpp"

#include <boost/json/monotonic_resource.hpp>

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace netlace {

// Where answers are kept across runs, under the in-memory cache (see DiskCache).
struct DiskCacheOptions {
  std::filesystem::path directory;
  std::uint64_t maxBytes = 1ull << 30;  // bodies and their records together
};

struct SessionOptions {
  std::size_t cacheCapacityBytes = 64u << 20;
  std::size_t maxBodyBytes = 512u << 20;  // decoded bytes, unless a request asks for more
  double connectTimeout = 10;             // seconds
  double defaultTimeout = 300;            // overall deadline when a request sets none
  double streamedTimeout = 3600;          // the same for answers read while they download (huge guides)
  double lowSpeedWindow = 60;             // seconds below one byte per second end an exchange
  double backoffBase = 0.5;               // seconds; doubles per attempt, with full jitter
  double backoffCap = 30;
  double retryAfterCap = 60;              // a longer Retry-After ends the retries
  int maxRedirects = 5;
  int maxConnectionsPerHost = 16;        // further exchanges to one host wait for a free connection
  std::string userAgent = "VantryAPIKit/0.1";
  // Absent: answers live in memory only.
  std::optional<DiskCacheOptions> diskCache;
  // Revalidate every stored answer this session uses, fresh or not.
  bool refreshCache = false;
};

// What an exchange produced, handed from the engine to the constructing side.
struct ExchangeOutcome {
  std::exception_ptr error;  // transport failure, cancelled, sink failure
  int statusCode = 0;
  Headers headers;
  std::string body;                  // buffered body (always for non-2xx answers)
  std::shared_ptr<BodySink> sink;    // the streaming sink that took a 2xx body
  std::string url;                   // redacted
  bool fromCache = false;
  // The credentials the request carried: whatever leaves the library from this answer (an error's
  // excerpt) is masked with them. The body itself stays as the server sent it.
  std::shared_ptr<const std::vector<std::string>> secrets;
};

class Engine;
class DiskCache;

class Session {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  explicit Session(SessionOptions options = {});
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The process-wide session used when none is passed.
  static Session& shared();

  // Sends an address that starts with `from` to `to` instead (the rest of the address is kept).
  void setBaseRewrite(const std::string& from, const std::string& to);
  void clearBaseRewrites();
  std::string rewrittenURL(const std::string& url) const;

  void setClock(Clock clock);
  std::chrono::system_clock::time_point now() const;

  const SessionOptions& options() const { return options_; }
  void removeAllCachedResponses();

  // Puts answers in a directory across runs (or stops, given nothing). Requests sent afterwards use
  // it. Throws DiskCacheError when the directory cannot be used.
  void setDiskCache(std::optional<DiskCacheOptions> options);
  // The disk cache in use, or nothing.
  std::shared_ptr<DiskCache> diskCache() const;
  // While on, every stored answer used is revalidated with the server first (fresh or not).
  void setRefreshCache(bool refresh);

  // Low level: runs one prepared exchange; `done` is called once, on the engine thread or on the
  // engine's disk thread (answers replayed from disk).
  void send(PreparedRequest request, bool skipCache, std::function<void(ExchangeOutcome)> done);

  template <class R>
  typename R::ReturnType requestAndConstructSuccessOrThrow(const R& request, const Middlewares& postMiddlewares = {},
                                                           bool skipCache = false);

  template <class R>
  void requestAndConstructOnBackgroundQueue(const R& request, Middlewares postMiddlewares, bool skipCache,
                                            Queue callbackQueue,
                                            std::function<void(NetworkResponse<typename R::ReturnType>)> completion);

  template <class R>
  PreparedRequest prepare(const R& request) const;

  template <class R>
  static typename R::ReturnType construct(ExchangeOutcome& outcome, const PreparedRequest& request,
                                          const Middlewares& postMiddlewares);

 private:
  SessionOptions options_;
  std::unique_ptr<Engine> engine_;
  struct Seams;
  std::unique_ptr<Seams> seams_;
};

namespace detail {
void applyMiddlewares(const Middlewares& middlewares, const ExchangeOutcome& outcome);
// Throws HTTPStatusError for a non-2xx answer unless the request reads error answers.
void checkStatus(const ExchangeOutcome& outcome, bool readsErrorAnswers);
boost::json::value parseBody(const std::string& body, boost::json::storage_ptr storage);
// As parseBody; an error answer whose body is not JSON stays the HTTP status error it is.
boost::json::value parseErrorAwareBody(const ExchangeOutcome& outcome, boost::json::storage_ptr storage);

template <class R>
concept ReadsStatus = requires(const boost::json::value& v, int status) { R::constructResponse(v, status); };
template <class R>
concept MakesSink = requires(const R& r) { r.makeBodySink(); };
}  // namespace detail

template <class R>
PreparedRequest Session::prepare(const R& request) const {
  PreparedRequest p = request.url();
  p.url = rewrittenURL(p.url);
  if (!p.maxBodyBytes) p.maxBodyBytes = options_.maxBodyBytes;
  if constexpr (R::bodyFormat == BodyFormat::stream) {
    static_assert(detail::MakesSink<R>, "a streamed result needs makeBodySink()");
    p.sinkFactory = [request]() -> std::shared_ptr<BodySink> { return request.makeBodySink(); };
  }
  return p;
}

template <class R>
typename R::ReturnType Session::construct(ExchangeOutcome& outcome, const PreparedRequest& request,
                                          const Middlewares& postMiddlewares) {
  if (outcome.error) std::rethrow_exception(outcome.error);
  detail::applyMiddlewares(request.middlewares, outcome);
  detail::checkStatus(outcome, request.readsErrorAnswers);
  auto result = [&]() -> typename R::ReturnType {
    if constexpr (R::bodyFormat == BodyFormat::json) {
      // The parsed tree lives in one arena that is dropped once the models are built.
      auto storage = boost::json::make_shared_resource<boost::json::monotonic_resource>();
      boost::json::value json = detail::parseErrorAwareBody(outcome, storage);
      if constexpr (detail::ReadsStatus<R>) {
        return R::constructResponse(json, outcome.statusCode);
      } else {
        return R::constructResponse(json);
      }
    } else if constexpr (R::bodyFormat == BodyFormat::text) {
      return R::constructResponse(std::string_view(outcome.body));
    } else {
      if (!outcome.sink) throw ObjectConstructionError("no streamed body");
      return R::constructResponse(static_cast<typename R::SinkType&>(*outcome.sink));
    }
  }();
  detail::applyMiddlewares(postMiddlewares, outcome);
  return result;
}

template <class R>
typename R::ReturnType Session::requestAndConstructSuccessOrThrow(const R& request, const Middlewares& postMiddlewares,
                                                                  bool skipCache) {
  PreparedRequest prepared = prepare(request);
  auto promise = std::make_shared<std::promise<ExchangeOutcome>>();
  auto future = promise->get_future();
  send(prepared, skipCache, [promise](ExchangeOutcome o) { promise->set_value(std::move(o)); });
  ExchangeOutcome outcome = future.get();
  return construct<R>(outcome, prepared, postMiddlewares);
}

template <class R>
void Session::requestAndConstructOnBackgroundQueue(const R& request, Middlewares postMiddlewares, bool skipCache,
                                                   Queue callbackQueue,
                                                   std::function<void(NetworkResponse<typename R::ReturnType>)> completion) {
  using T = typename R::ReturnType;
  PreparedRequest prepared;
  try {
    prepared = prepare(request);
  } catch (...) {
    callbackQueue.async([completion, e = std::current_exception()] {
      completion(NetworkResponse<T>{std::nullopt, {}, baseworks::Result<T>::failure(e)});
    });
    return;
  }
  auto shared = std::make_shared<PreparedRequest>(prepared);
  send(std::move(prepared), skipCache,
       [shared, post = std::move(postMiddlewares), callbackQueue, completion](ExchangeOutcome o) mutable {
         // Build the result off the engine thread, then hand it to the caller's queue.
         Queue::global().async([shared, post, callbackQueue, completion, o = std::move(o)]() mutable {
           std::optional<int> status = o.error ? std::nullopt : std::optional<int>(o.statusCode);
           Headers headers = o.headers;
           auto result = [&]() -> baseworks::Result<T> {
             try {
               return baseworks::Result<T>::success(construct<R>(o, *shared, post));
             } catch (...) {
               return baseworks::Result<T>::failure(std::current_exception());
             }
           }();
           callbackQueue.async(
               [completion, r = NetworkResponse<T>{status, std::move(headers), std::move(result)}]() mutable {
                 completion(std::move(r));
               });
         });
       });
}

// The same, on the shared session.
template <class R>
typename R::ReturnType requestAndConstructSuccessOrThrow(const R& request, const Middlewares& postMiddlewares = {},
                                                         bool skipCache = false) {
  return Session::shared().requestAndConstructSuccessOrThrow(request, postMiddlewares, skipCache);
}

template <class R>
void requestAndConstructOnBackgroundQueue(const R& request, Middlewares postMiddlewares, bool skipCache,
                                          Queue callbackQueue,
                                          std::function<void(NetworkResponse<typename R::ReturnType>)> completion) {
  Session::shared().requestAndConstructOnBackgroundQueue(request, std::move(postMiddlewares), skipCache,
                                                         std::move(callbackQueue), std::move(completion));
}

}  // namespace netlace
