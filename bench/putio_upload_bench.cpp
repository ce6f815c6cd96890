// Put.io: the time and memory an upload takes on its way to the wire. The sandbox that takes the
// uploads runs in a child process, so nothing it holds is counted here.
// - 1 GiB from a file: the growth of this process's resident memory (peak RSS, VmHWM, after the
//   peak is reset, minus VmRSS before) while a 1 GiB file is streamed; it must stay under 32 MiB.
// - 50 MB from memory: every allocation is counted while one 50 MB upload is sent; peak_over_data
//   is the peak live heap beyond the caller's bytes, as a multiple of the data size (1 means the
//   body was copied once).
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
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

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

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
std::int64_t statusKiB(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(in, line))
    if (line.rfind(prefix, 0) == 0) return std::stoll(line.substr(prefix.size()));
  return -1;
}

// Starts a new peak: VmHWM drops to the current resident size.
bool resetPeakRSS() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  out.flush();
  return static_cast<bool>(out);
}

void BM_Upload1GiBFromFile(benchmark::State& state) {
  constexpr std::uint64_t size = 1ull << 30;
  const auto path = std::filesystem::temp_directory_path() / ("putio-upload-bench-" + std::to_string(getpid()) + ".bin");
  {
    std::string block(1u << 20, '\0');
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 131) ^ (i >> 9));
    std::ofstream out(path, std::ios::binary);
    for (std::uint64_t written = 0; written < size; written += block.size()) out.write(block.data(), static_cast<std::streamsize>(block.size()));
    if (!out) {
      state.SkipWithError("cannot write the 1 GiB file in the temporary directory");
      return;
    }
  }
  auto auth = std::make_shared<vantry::StaticPutioAPIToken>("sandbox-token-bench");
  double growthMiB = 0, heapMiB = 0;
  for (auto _ : state) {
    malloc_trim(0);  // what earlier work freed goes back, so reuse of it is not hidden growth
    const std::int64_t before = statusKiB("VmRSS");
    if (!resetPeakRSS()) {
      state.SkipWithError("cannot reset the peak resident size (/proc/self/clear_refs)");
      break;
    }
    const std::int64_t heapBefore = liveBytes.load();
    peakBytes.store(heapBefore);
    vantry::PutioAPIDataFileUploadRequest request(auth, netlace::FormPartContent::file(path), "film.mkv", "0");
    auto uploaded = vantry::sendUpload(request).file;
    if (uploaded.size() != static_cast<double>(size)) {
      state.SkipWithError("the sandbox did not get the whole file");
      break;
    }
    growthMiB = std::max(growthMiB, static_cast<double>(statusKiB("VmHWM") - before) / 1024.0);
    heapMiB = std::max(heapMiB, static_cast<double>(peakBytes.load() - heapBefore) / 1048576.0);
  }
  std::filesystem::remove(path);
  state.counters["peak_rss_growth_MiB"] = growthMiB;
  state.counters["peak_heap_MiB"] = heapMiB;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  if (growthMiB >= 32) {
    static std::string why;
    why = "the upload grew the process by " + std::to_string(growthMiB) + " MiB (the limit is 32)";
    state.SkipWithError(why.c_str());
  }
}
// First, so that no earlier benchmark's freed memory is reused unseen.
BENCHMARK(BM_Upload1GiBFromFile)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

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
