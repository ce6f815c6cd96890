// Requests per second of the session against a loopback server, next to plain libcurl multi with the
// same number of exchanges in flight, on the same server, in one run.
#include "netlace/session.hpp"
#include "testing/loopback_server.hpp"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// At most 16 exchanges are in flight in each benchmark, and each iteration completes 2000.
constexpr int kInFlight = 16;
constexpr int kBatch = 2000;

testing_support::LoopbackServer& server() {
  // Allocated once on first use, given one /item route with a fixed JSON body, and started before
  // it is returned.
  static auto* s = [] {
    auto* srv = new testing_support::LoopbackServer();
    srv->http().Get("/item", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"name":"benchmark","id":42,"tags":["a","b","c"]})", "application/json");
    });
    srv->start();
    return srv;
  }();
  return *s;
}

struct Item {
  std::string name;
  explicit Item(const baseworks::JSONDictionary& json)
      : name(baseworks::required(baseworks::string(json, "name"), "name")) {}
};

class ItemRequest final : public netlace::NetworkRequest, public netlace::ObjectConstructibleResponse<Item> {
 public:
  explicit ItemRequest(std::string base) : base_(std::move(base)) {}
  std::string urlBase() const override { return base_; }
  std::string urlPath() const override { return "item"; }
  netlace::NetworkMethod method() const override { return netlace::NetworkMethod::GET; }

 private:
  std::string base_;
};

// Appends as many spaces as bytes arrived, so the body grows by the right amount without copying
// its content; returning size * count tells libcurl every byte was taken.
size_t discard(char*, size_t size, size_t count, void* body) {
  static_cast<std::string*>(body)->append(size * count, ' ');
  return size * count;
}

void BM_PlainCurlMulti(benchmark::State& state) {
  const std::string url = server().url("/item");
  curl_global_init(CURL_GLOBAL_DEFAULT);
  CURLM* multi = curl_multi_init();
  std::vector<CURL*> handles(kInFlight);
  std::vector<std::string> bodies(kInFlight);
  for (int i = 0; i < kInFlight; ++i) {
    handles[i] = curl_easy_init();
    curl_easy_setopt(handles[i], CURLOPT_URL, url.c_str());
    curl_easy_setopt(handles[i], CURLOPT_WRITEFUNCTION, &discard);
    curl_easy_setopt(handles[i], CURLOPT_WRITEDATA, &bodies[i]);
    curl_easy_setopt(handles[i], CURLOPT_PRIVATE, &bodies[i]);
    // An empty string asks libcurl to offer every encoding it supports and decode the response.
    curl_easy_setopt(handles[i], CURLOPT_ACCEPT_ENCODING, "");
  }
  for (auto _ : state) {
    int started = 0, finished = 0;
    // All 16 handles start at once; started counts handles added so far.
    for (int i = 0; i < kInFlight; ++i, ++started) curl_multi_add_handle(multi, handles[i]);
    while (finished < kBatch) {
      int running = 0;
      curl_multi_perform(multi, &running);
      int queued = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
        if (msg->msg != CURLMSG_DONE) continue;
        CURL* e = msg->easy_handle;
        ++finished;
        // A finished handle is removed and, while fewer than 2000 have started, added again, which
        // reruns its transfer with the same options and keeps 16 in flight until the batch's tail.
        curl_multi_remove_handle(multi, e);
        if (started < kBatch) {
          ++started;
          curl_multi_add_handle(multi, e);
        }
      }
      // Waits up to 100 ms for socket activity before the next perform, so the loop does not spin.
      if (finished < kBatch) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  for (CURL* e : handles) curl_easy_cleanup(e);
  curl_multi_cleanup(multi);
}

void BM_SessionBackground(benchmark::State& state) {
  netlace::Session session;
  ItemRequest request(server().url("/"));
  for (auto _ : state) {
    std::mutex m;
    std::condition_variable cv;
    int started = 0, finished = 0;
    // Declared before done so the callback can refer to it and start the next request itself.
    std::function<void()> startOne;
    auto done = [&](netlace::NetworkResponse<Item> r) {
      benchmark::DoNotOptimize(r.result.get().name);
      // The lock orders counter updates from callbacks that run on background threads.
      std::lock_guard lock(m);
      ++finished;
      if (started < kBatch) {
        ++started;
        startOne();
      }
      cv.notify_all();
    };
    startOne = [&] { session.requestAndConstructOnBackgroundQueue(request, {}, false, netlace::Queue::global(), done); };
    {
      // The first 16 start under the lock, so a callback that fires early waits here and then sees
      // started already counting them.
      std::lock_guard lock(m);
      for (; started < kInFlight; ++started) startOne();
    }
    std::unique_lock lock(m);
    // Wakes on each notify_all and returns only once all 2000 have finished.
    cv.wait(lock, [&] { return finished == kBatch; });
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_SessionBlockingThreads(benchmark::State& state) {
  netlace::Session session;
  ItemRequest request(server().url("/"));
  for (auto _ : state) {
    std::atomic<int> next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kInFlight; ++t) {
      // Each thread draws tickets with fetch_add; tickets 0 to 1999 each send one request and a
      // thread stops on drawing 2000 or more, so exactly 2000 requests run across the 16 threads.
      threads.emplace_back([&] {
        while (next.fetch_add(1) < kBatch) benchmark::DoNotOptimize(session.requestAndConstructSuccessOrThrow(request).name);
      });
    }
    for (auto& t : threads) t.join();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

}  // namespace

BENCHMARK(BM_PlainCurlMulti)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_SessionBackground)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_SessionBlockingThreads)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
// Registered a second time so plain libcurl also runs last, after the session benchmarks, in the
// same run.
BENCHMARK(BM_PlainCurlMulti)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

BENCHMARK_MAIN();
