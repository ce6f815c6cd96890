// Reading big catalogue answers from bytes to models: a "get_vod_streams" answer of 60,000 entries
// (about 25 MB) and a "get_live_streams" answer of 30,000, generated from a seed by the sandbox (the
// lists it serves at ".../films-N/" and ".../live-N/") in the shapes real providers send (numbers as
// texts, escaped slashes, \u escapes, nulls, a few broken entries).
// "Streamed" is the path the list requests take: the body is fed in transfer-sized chunks to the
// request's sink, which builds each entry as it is parsed. "Tree" parses the whole body into a
// tree first (in a monotonic arena, or with the default allocator), for comparison.
// Peak heap is measured by counting every allocation made while one answer is read; the body itself
// is not counted in peak_over_body (peak_with_body_x adds it).
#include "netlace/session.hpp"
#include "sandbox/server.hpp"
#include "vantry/iptv/catalogue_requests.hpp"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

namespace {
std::atomic<std::int64_t> liveBytes{0};
std::atomic<std::int64_t> peakBytes{0};

void noteAllocation(void* p) {
  if (!p) return;
  auto now = liveBytes.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed) +
             static_cast<std::int64_t>(malloc_usable_size(p));
  auto peak = peakBytes.load(std::memory_order_relaxed);
  while (now > peak && !peakBytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}
}  // namespace

// Replacing the global allocation functions with malloc/free is what they are for; the compiler's
// mismatch warning does not apply.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  noteAllocation(p);
  return p;
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept {
  if (!p) return;
  liveBytes.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
  std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace {

const std::string& vodBody() {
  static const std::string body = sandbox::generatedFilmList(60000, 42);
  return body;
}
const std::string& liveBody() {
  static const std::string body = sandbox::generatedLiveList(30000, 43);
  return body;
}

enum class Path { streamed, treeArena, treeDefault };

// Bytes to models, then reports throughput and the heap peak over the body's size.
template <class Request>
void readAnswer(benchmark::State& state, const std::string& body, Path path) {
  std::int64_t worstPeak = 0;
  std::size_t models = 0;
  for (auto _ : state) {
    std::int64_t base = liveBytes.load();
    peakBytes.store(base);
    if (path == Path::streamed) {
      constexpr std::size_t transferChunk = 16 * 1024;  // what libcurl hands over at a time
      typename Request::SinkType sink;
      for (std::size_t at = 0; at < body.size(); at += transferChunk)
        sink.write(std::string_view(body).substr(at, transferChunk));
      sink.finish();
      auto result = Request::constructResponse(sink);
      models = result.size();
      benchmark::DoNotOptimize(result.data());
    } else {
      boost::json::storage_ptr storage = path == Path::treeArena
                                             ? boost::json::make_shared_resource<boost::json::monotonic_resource>()
                                             : boost::json::storage_ptr();
      auto result = Request::constructResponse(netlace::detail::parseBody(body, storage));
      models = result.size();
      benchmark::DoNotOptimize(result.data());
    }
    worstPeak = std::max(worstPeak, peakBytes.load() - base);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
  state.counters["body_MB"] = static_cast<double>(body.size()) / 1e6;
  state.counters["models"] = static_cast<double>(models);
  state.counters["peak_over_body"] = static_cast<double>(worstPeak) / static_cast<double>(body.size());
  state.counters["peak_with_body_x"] = static_cast<double>(worstPeak + static_cast<std::int64_t>(body.size())) /
                                       static_cast<double>(body.size());
}

using Videos = vantry::IPTVAccountBasicVideosRequest;
using Live = vantry::IPTVAccountBasicLiveStreamsRequest;
void BM_VodStreamsStreamed(benchmark::State& state) { readAnswer<Videos>(state, vodBody(), Path::streamed); }
void BM_VodStreamsTreeArena(benchmark::State& state) { readAnswer<Videos>(state, vodBody(), Path::treeArena); }
void BM_VodStreamsTreeDefault(benchmark::State& state) { readAnswer<Videos>(state, vodBody(), Path::treeDefault); }
void BM_LiveStreamsStreamed(benchmark::State& state) { readAnswer<Live>(state, liveBody(), Path::streamed); }
void BM_LiveStreamsTreeArena(benchmark::State& state) { readAnswer<Live>(state, liveBody(), Path::treeArena); }
BENCHMARK(BM_VodStreamsStreamed)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_VodStreamsTreeArena)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_VodStreamsTreeDefault)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_LiveStreamsStreamed)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_LiveStreamsTreeArena)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
