// Put.io: the time and memory an upload takes on its way to the wire.
// Upload peak: every allocation is counted while one 50 MB upload is sent; the sandbox that takes it
// runs in a child process so its own copies are not counted. peak_over_data is the peak live heap
// beyond the caller's bytes, as a multiple of the data size (1 means the body was copied once).
#include "netlace/session.hpp"
#include "sandbox/server.hpp"
#include "vantry/putio/constants.hpp"
#include "vantry/putio/upload.hpp"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<std::int64_t> liveBytes{0};
std::atomic<std::int64_t> peakBytes{0};

void noteAllocation(void* p) {
  if (!p) return;
  auto size = static_cast<std::int64_t>(malloc_usable_size(p));
  auto now = liveBytes.fetch_add(size, std::memory_order_relaxed) + size;
  auto peak = peakBytes.load(std::memory_order_relaxed);
  while (now > peak && !peakBytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}
void noteRelease(void* p) {
  if (p) liveBytes.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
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
  noteRelease(p);
  std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace {

std::string sandboxRoot;

template <bool direct>
void BM_Upload50MB(benchmark::State& state) {
  auto auth = std::make_shared<vantry::StaticPutioAPIToken>("sandbox-token-bench");
  double peakOverData = 0;
  for (auto _ : state) {
    std::string data(50u << 20, 'x');
    vantry::PutioAPIDataFileUploadRequest request(auth, std::move(data), "bench.mkv", "0");
    std::int64_t before = liveBytes.load();
    peakBytes.store(before);
    if constexpr (direct) {
      benchmark::DoNotOptimize(vantry::sendUpload(request).file.id());
    } else {
      benchmark::DoNotOptimize(netlace::requestAndConstructSuccessOrThrow(request).file.id());
    }
    peakOverData = static_cast<double>(peakBytes.load() - before) / static_cast<double>(50u << 20);
  }
  state.counters["peak_over_data"] = peakOverData;
  state.SetBytesProcessed(state.iterations() * (50 << 20));
}
BENCHMARK(BM_Upload50MB<true>)->Name("BM_Upload50MB/sendUpload")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Upload50MB<false>)->Name("BM_Upload50MB/genericSend")->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  // The sandbox lives in a child process (started before any thread exists) so that its copies of
  // the uploaded body are not counted here.
  int fds[2];
  if (pipe(fds) != 0) return 1;
  pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    sandbox::Server server;
    server.start();
    std::string root = server.rootURL() + "\n";
    if (write(fds[1], root.data(), root.size()) < 0) _exit(1);
    close(fds[1]);
    server.wait();
    _exit(0);
  }
  close(fds[1]);
  char buffer[128] = {};
  auto n = read(fds[0], buffer, sizeof buffer - 1);
  close(fds[0]);
  if (n <= 0) return 1;
  sandboxRoot.assign(buffer, static_cast<std::size_t>(n - 1));
  netlace::Session::shared().setBaseRewrite(vantry::PutioAPIConstants::baseURL(), sandboxRoot + "/putio/v2/");
  netlace::Session::shared().setBaseRewrite(vantry::PutioAPIConstants::uploadBaseURL(), sandboxRoot + "/putio-upload/v2/");

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  return 0;
}
