// The guide store on the generated guide of about 100 MB (1,500 channels over a week, the sandbox's
// seeded generator): importing it against reading the same guide into memory (as `vantry epg read`
// does), the file's size, a second import that replaces every programme, the peak memory of an
// import, and the reads an app makes at start: now and next on every channel, one channel's day, a
// grid page and a title search.
//
// Run: build/<release>/bench/bench_guidestore [--benchmark_filter=...]
// Set GUIDE_BENCH_CHANNELS / GUIDE_BENCH_DAYS for another size.
#include "sandbox/server.hpp"
#include "vantry/guidestore/guide_store.hpp"
#include "vantry/iptv/xmltv_reader.hpp"

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

// The generated guide starts on 2024-01-01 at 00:00 +0100; the store's clock stands there so that
// the retention window keeps the whole week.
constexpr std::int64_t guideStart = 1704063600;

std::string envOr(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

struct Fixture {
  std::filesystem::path directory;
  std::string guidePath;
  std::uint64_t guideBytes = 0;
  std::string storePath;  // a store holding the guide, for the reads
  int channels = 0;

  Fixture() {
    channels = std::stoi(envOr("GUIDE_BENCH_CHANNELS", "1500"));
    directory = std::filesystem::temp_directory_path() / ("vantry-guidestore-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory);
    {
      sandbox::Server server;
      server.start();
      httplib::Client client("127.0.0.1", server.port());
      client.set_read_timeout(120, 0);
      guidePath = (directory / "guide.xml").string();
      std::ofstream out(guidePath, std::ios::binary);
      const std::string path = "/iptv/channels-" + std::to_string(channels) + "/days-" + envOr("GUIDE_BENCH_DAYS", "7") +
                               "/seed-42/xmltv.php?username=bench&password=bench";
      auto res = client.Get(path.c_str(), [&](const char* data, std::size_t n) {
        out.write(data, static_cast<std::streamsize>(n));
        return true;
      });
      if (!res || res->status != 200) throw std::runtime_error("could not fetch the generated guide from the sandbox");
    }
    guideBytes = std::filesystem::file_size(guidePath);
    storePath = (directory / "reads.db").string();
    vantry::GuideStore store(storePath, options());
    vantry::importXMLTVFile(store, guidePath);
  }
  ~Fixture() {
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
  }

  static vantry::GuideStore::Options options() { return {7 * 86400, [] { return guideStart; }}; }

  std::string freshStorePath(const std::string& name) const {
    const auto path = directory / name;
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path.string() + suffix);
    return path.string();
  }

  std::string channel(int n) const {
    char id[32];
    std::snprintf(id, sizeof id, "ch%05d.sandbox", n);
    return id;
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

double threadCPUSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double processCPUSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Wall time, the calling thread's CPU time and the whole process's (the import writes on a thread
// of its own; the sandbox's threads are idle by then).
struct Timing {
  double wall = 0, cpu = 0, processCPU = 0;
};

template <class Body>
Timing timed(Body body) {
  const auto wall = std::chrono::steady_clock::now();
  const double cpu = threadCPUSeconds(), process = processCPUSeconds();
  body();
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count(), threadCPUSeconds() - cpu,
          processCPUSeconds() - process};
}

std::uint64_t storeBytes(const std::string& path) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  return ec ? 0 : size;
}

// Reading into memory and importing, one after the other in each iteration, so that both see the
// same load on the shared machine. The goal is an import of at most 1.5 times the read. On a loaded
// machine the wall-clock ratio penalises the import, which needs two cores to overlap parsing and
// writing; the ratio of CPU times summed over all threads is the load-independent figure.
void BM_ImportVersusReadingIntoMemory(benchmark::State& state) {
  auto& f = fixture();
  Timing read, import;
  std::int64_t programmes = 0;
  std::uint64_t fileBytes = 0;
  for (auto _ : state) {
    read = [&] {
      Timing t;
      auto kept = vantry::IPTVLiveStreamsEPG();
      t = timed([&] { kept = vantry::readXMLTVFile(f.guidePath); });
      benchmark::DoNotOptimize(kept);
      return t;
    }();
    const auto path = f.freshStorePath("import.db");
    Timing checkpoint;
    {
      vantry::GuideStore store(path, Fixture::options());
      import = timed([&] { programmes = vantry::importXMLTVFile(store, f.guidePath).programmes; });
      // The log's copy into the file, which runs after the commit on the store's thread: waited for
      // here, outside the import's time, so that the next read does not share the machine with it.
      checkpoint = timed([&] { store.waitForCheckpoint(); });
    }
    fileBytes = storeBytes(path) + storeBytes(path + "-wal");  // closed: the log is empty or gone
    state.counters["read_s"] = read.wall;
    state.counters["read_cpu_s"] = read.cpu;
    state.counters["import_s"] = import.wall;
    state.counters["import_cpu_s"] = import.cpu;
    state.counters["import_over_read"] = import.wall / read.wall;
    state.counters["checkpoint_wait_s"] = checkpoint.wall;
    state.counters["import_all_threads_cpu_s"] = import.processCPU;
    // Total work, whatever the machine's load: every thread of the import against the read's one.
    state.counters["import_all_cpu_over_read"] = import.processCPU / read.processCPU;
    // The writer thread's share, and the calling thread's (parsing, then the commit) against the
    // read: with two free cores and a writer that keeps up (writer CPU below the caller's), the
    // import's wall time is the caller's CPU time plus waits for the disk, so this ratio is what
    // the wall-clock ratio comes to on an idle machine.
    state.counters["import_writer_cpu_s"] = import.processCPU - import.cpu;
    state.counters["import_caller_cpu_over_read"] = import.cpu / read.cpu;
  }
  state.counters["guide_MB"] = static_cast<double>(f.guideBytes) / 1e6;
  state.counters["programmes"] = static_cast<double>(programmes);
  state.counters["file_MB"] = static_cast<double>(fileBytes) / 1e6;
}
BENCHMARK(BM_ImportVersusReadingIntoMemory)->Unit(benchmark::kMillisecond)->Iterations(2);

// The daily update: the same week again over a full store, every programme replaced.
void BM_ReimportReplacingEveryProgramme(benchmark::State& state) {
  auto& f = fixture();
  const auto path = f.freshStorePath("reimport.db");
  vantry::GuideStore store(path, Fixture::options());
  vantry::importXMLTVFile(store, f.guidePath);
  vantry::GuideImportSummary summary;
  for (auto _ : state) summary = vantry::importXMLTVFile(store, f.guidePath);
  store.waitForCheckpoint();  // the size of the settled file
  state.counters["replaced"] = static_cast<double>(summary.replaced);
  state.counters["file_MB"] = static_cast<double>(storeBytes(path) + storeBytes(path + "-wal")) / 1e6;
}
BENCHMARK(BM_ReimportReplacingEveryProgramme)->Unit(benchmark::kMillisecond)->Iterations(1);

long statusKB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line))
    if (line.rfind(prefix, 0) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
  return -1;
}

// Peak resident memory of an import above the process's state before it (goal: under 64 MiB).
void BM_PeakMemoryOfImport(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    const auto path = f.freshStorePath("memory.db");
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";  // VmHWM back to the present RSS
    const long before = statusKB("VmRSS");
    {
      vantry::GuideStore store(path, Fixture::options());
      vantry::importXMLTVFile(store, f.guidePath);
    }
    state.counters["peak_growth_MiB"] = static_cast<double>(statusKB("VmHWM") - before) / 1024.0;
  }
}
BENCHMARK(BM_PeakMemoryOfImport)->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- reads at start (goals: now and next under 20 ms, a day under 1 ms, a search under 10 ms) ----

vantry::GuideStore& readStore() {
  static vantry::GuideStore store(fixture().storePath, Fixture::options());
  return store;
}

void BM_NowAndNextAllChannels(benchmark::State& state) {
  auto& store = readStore();
  const std::int64_t at = guideStart + 3 * 86400 + 20 * 3600 + 17 * 60;
  std::size_t answered = 0;
  for (auto _ : state) {
    auto answers = store.nowAndNext({}, at);
    answered = 0;
    for (const auto& a : answers) answered += a.now ? 1 : 0;
    benchmark::DoNotOptimize(answers);
  }
  state.counters["channels_on_air"] = static_cast<double>(answered);
}
BENCHMARK(BM_NowAndNextAllChannels)->Unit(benchmark::kMillisecond);

void BM_OneChannelsDay(benchmark::State& state) {
  auto& f = fixture();
  auto& store = readStore();
  const auto channel = f.channel(f.channels / 2);
  std::size_t programmes = 0;
  for (auto _ : state) {
    auto day = store.programmes(channel, guideStart + 4 * 86400, guideStart + 5 * 86400);
    programmes = day.size();
    benchmark::DoNotOptimize(day);
  }
  state.counters["programmes"] = static_cast<double>(programmes);
}
BENCHMARK(BM_OneChannelsDay)->Unit(benchmark::kMicrosecond);

void BM_GridPage50ChannelsBy3Hours(benchmark::State& state) {
  auto& store = readStore();
  std::size_t programmes = 0;
  for (auto _ : state) {
    auto grid = store.grid(guideStart + 2 * 86400 + 18 * 3600, guideStart + 2 * 86400 + 21 * 3600, 700, 50);
    programmes = 0;
    for (const auto& row : grid.rows) programmes += row.programmes.size();
    benchmark::DoNotOptimize(grid);
  }
  state.counters["programmes"] = static_cast<double>(programmes);
}
BENCHMARK(BM_GridPage50ChannelsBy3Hours)->Unit(benchmark::kMillisecond);

// Two words typed in part, one with an accent left off, the first 100 hits by time.
void BM_TitleSearch(benchmark::State& state) {
  auto& store = readStore();
  std::size_t hits = 0;
  for (auto _ : state) {
    auto found = store.search("premi detect", guideStart + 2 * 86400, 100);
    hits = found.size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK(BM_TitleSearch)->Unit(benchmark::kMillisecond);

void BM_TitleSearchOneCommonWord(benchmark::State& state) {
  auto& store = readStore();
  std::size_t hits = 0;
  for (auto _ : state) {
    auto found = store.search("nandu", guideStart, 100);
    hits = found.size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK(BM_TitleSearchOneCommonWord)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
