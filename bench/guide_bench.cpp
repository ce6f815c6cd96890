// The streaming XMLTV reader on a generated guide of about 100 MB (1,500 channels over a week, the
// sandbox's seeded generator: realistic titles and descriptions, entities, non-ASCII text, a
// DOCTYPE): throughput from a file (plain and gzip), from loopback HTTP through the real transport
// (the sandbox generates while the client parses), a bare expat pass for scale, and peak memory;
// then the same reads keeping 5% of the channels (every twentieth), against the unfiltered ones.
//
// Run: build/<release>/bench/bench_guide [--benchmark_filter=...]
// Set GUIDE_BENCH_CHANNELS / GUIDE_BENCH_DAYS for another size.
#include "netlace/session.hpp"
#include "sandbox/server.hpp"
#include "vantry/iptv/epg_request.hpp"
#include "vantry/iptv/xmltv_reader.hpp"

#include <benchmark/benchmark.h>
#include <expat.h>
#include <httplib.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

std::string envOr(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

// One sandbox and the guide files for the whole run.
struct Fixture {
  sandbox::Server server;
  std::filesystem::path directory;
  std::string options;  // path segments selecting the generated guide
  std::string plainPath, gzipPath;
  std::uint64_t plainBytes = 0, gzipBytes = 0;

  Fixture() {
    server.start();
    options = "channels-" + envOr("GUIDE_BENCH_CHANNELS", "1500") + "/days-" + envOr("GUIDE_BENCH_DAYS", "7") + "/seed-42/";
    directory = std::filesystem::temp_directory_path() / ("vantry-guide-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory);
    plainPath = download("", "guide.xml", plainBytes);
    gzipPath = download("file-gz/", "guide.xml.gz", gzipBytes);
  }
  ~Fixture() {
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
  }

  std::string download(const std::string& extra, const std::string& name, std::uint64_t& size) {
    httplib::Client client("127.0.0.1", server.port());
    client.set_read_timeout(120, 0);
    auto path = (directory / name).string();
    std::ofstream out(path, std::ios::binary);
    auto res = client.Get(("/iptv/" + options + extra + "xmltv.php?username=bench&password=bench").c_str(),
                          [&](const char* data, std::size_t n) {
                            out.write(data, static_cast<std::streamsize>(n));
                            return true;
                          });
    if (!res || res->status != 200) throw std::runtime_error("could not fetch the generated guide from the sandbox");
    out.close();
    size = std::filesystem::file_size(path);
    return path;
  }

  // Every twentieth channel of the generated guide: 5% of them.
  vantry::IPTVGuideChannelSet fivePercent() const {
    vantry::IPTVGuideChannelSet kept;
    const int channels = std::stoi(envOr("GUIDE_BENCH_CHANNELS", "1500"));
    char id[32];
    for (int c = 0; c < channels; c += 20) {
      std::snprintf(id, sizeof id, "ch%05d.sandbox", c);
      kept.insert(id);
    }
    return kept;
  }

  std::shared_ptr<const vantry::IPTVAccount> account(const std::string& extra = "") const {
    return std::make_shared<vantry::IPTVAccountCredentials>(server.serviceURL("iptv") + options + extra, "bench",
                                                             "bench");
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

// The machine is shared, so wall-clock rates vary with its load; the CPU time of the thread that
// parses is the steadier figure (for HTTP, the transfer thread: receiving and parsing together).
struct Rates {
  double wallSeconds = 0;
  double parserCPUSeconds = 0;
};

void report(benchmark::State& state, std::uint64_t bytes, std::size_t programmes, const Rates& rates) {
  const double mb = static_cast<double>(bytes) / 1e6 * static_cast<double>(state.iterations());
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["programmes"] = static_cast<double>(programmes);
  state.counters["wall_MB/s"] = mb / rates.wallSeconds;
  if (rates.parserCPUSeconds > 0) state.counters["parser_cpu_MB/s"] = mb / rates.parserCPUSeconds;
}

// Times one read; the guide it returns is freed after the clock stops (an app keeps its guide).
template <class Body>
void timed(Rates& rates, bool sameThread, Body body) {
  auto wall = std::chrono::steady_clock::now();
  double cpu = threadCPUSeconds();
  auto kept = body();
  rates.wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
  if (sameThread) rates.parserCPUSeconds += threadCPUSeconds() - cpu;
  benchmark::DoNotOptimize(kept);
}

// The transfer thread's CPU time between the first and the last chunk of a streamed request.
struct TransferCPU {
  std::atomic<double> first{-1}, last{0};
  vantry::XMLTVGuideSink::ProgressHandler handler() {
    return [this](std::uint64_t) {
      double now = threadCPUSeconds();
      double expected = -1;
      first.compare_exchange_strong(expected, now);
      last = now;
    };
  }
  double seconds() const { return first < 0 ? 0 : last - first; }
};

// ---- memory ------------------------------------------------------------------------------------

long statusKB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line))
    if (line.rfind(prefix, 0) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
  return -1;
}

void resetPeakRSS() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";  // resets VmHWM to the present RSS
}

std::size_t heapInUse() {
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// Peak resident memory while one guide is read, against what the decoded guide holds on the heap.
template <class Read>
void measureMemory(benchmark::State& state, Read read) {
  for (auto _ : state) {
    malloc_trim(0);
    resetPeakRSS();
    const long rssBefore = statusKB("VmRSS");
    const std::size_t heapBefore = heapInUse();
    auto epg = read();
    // Heap held by the guide, less the list's spare capacity (reserved, never touched).
    const std::size_t spare = (epg.programmes.capacity() - epg.programmes.size()) * sizeof(epg.programmes[0]);
    const double decodedMB = static_cast<double>(heapInUse() - heapBefore - spare) / 1e6;
    const double peakGrowthMB = static_cast<double>(statusKB("VmHWM") - rssBefore) / 1e3;
    state.counters["programmes"] = static_cast<double>(epg.programmes.size());
    state.counters["decoded_MB"] = decodedMB;
    state.counters["peak_growth_MB"] = peakGrowthMB;
    state.counters["overhead_MB"] = peakGrowthMB - decodedMB;
    benchmark::DoNotOptimize(epg);
  }
}

void BM_PeakMemoryFromFile(benchmark::State& state) {
  auto& f = fixture();
  measureMemory(state, [&] { return vantry::readXMLTVFile(f.plainPath); });
}
BENCHMARK(BM_PeakMemoryFromFile)->Iterations(1)->Unit(benchmark::kMillisecond);

// The gzip file inflates on a thread of its own; its queues count in the overhead.
void BM_PeakMemoryFromGzipFile(benchmark::State& state) {
  auto& f = fixture();
  measureMemory(state, [&] { return vantry::readXMLTVFile(f.gzipPath); });
}
BENCHMARK(BM_PeakMemoryFromGzipFile)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PeakMemoryFromLoopbackHTTP(benchmark::State& state) {
  auto& f = fixture();
  netlace::Session session;
  measureMemory(state, [&] { return session.requestAndConstructSuccessOrThrow(vantry::IPTVAccountEPGRequest(f.account())); });
}
BENCHMARK(BM_PeakMemoryFromLoopbackHTTP)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- throughput --------------------------------------------------------------------------------

// expat alone over the same bytes, with empty handlers: the floor under any reader built on it.
void BM_BareExpatPassFromFile(benchmark::State& state) {
  auto& f = fixture();
  std::vector<char> buffer(1 << 20);
  Rates rates;
  for (auto _ : state) timed(rates, true, [&] {
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetElementHandler(parser, [](void*, const XML_Char*, const XML_Char**) {}, [](void*, const XML_Char*) {});
    XML_SetCharacterDataHandler(parser, [](void*, const XML_Char*, int) {});
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(f.plainPath.c_str(), "rb"), &std::fclose);
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), file.get())) > 0)
      if (XML_Parse(parser, buffer.data(), static_cast<int>(n), XML_FALSE) != XML_STATUS_OK) state.SkipWithError("expat");
    XML_Parse(parser, nullptr, 0, XML_TRUE);
    XML_ParserFree(parser);
    return 0;
  });
  report(state, f.plainBytes, 0, rates);
}
BENCHMARK(BM_BareExpatPassFromFile)->Unit(benchmark::kMillisecond)->Iterations(3);

// The networking layer's streaming sink with handlers that do nothing: expat plus the layer's own
// cost (attribute lists, virtual calls), without building any programme.
class NullSink final : public netlace::XMLStreamSink {
 protected:
  void startElement(std::string_view, const netlace::XMLAttributes&) override {}
  void endElement(std::string_view) override {}
  void characters(std::string_view) override {}
};

void BM_EmptyStreamSinkPassFromFile(benchmark::State& state) {
  auto& f = fixture();
  std::vector<char> buffer(1 << 20);
  Rates rates;
  for (auto _ : state) timed(rates, true, [&] {
    NullSink sink;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(f.plainPath.c_str(), "rb"), &std::fclose);
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), file.get())) > 0) sink.write(std::string_view(buffer.data(), n));
    sink.finish();
    return 0;
  });
  report(state, f.plainBytes, 0, rates);
}
BENCHMARK(BM_EmptyStreamSinkPassFromFile)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_GuideFromFile(benchmark::State& state) {
  auto& f = fixture();
  std::size_t programmes = 0;
  Rates rates;
  for (auto _ : state) timed(rates, true, [&] {
    auto epg = vantry::readXMLTVFile(f.plainPath);
    programmes = epg.programmes.size();
    return epg;
  });
  report(state, f.plainBytes, programmes, rates);
}
BENCHMARK(BM_GuideFromFile)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_GuideFromGzipFile(benchmark::State& state) {
  auto& f = fixture();
  std::size_t programmes = 0;
  Rates rates;
  for (auto _ : state) timed(rates, true, [&] {
    auto epg = vantry::readXMLTVFile(f.gzipPath);
    programmes = epg.programmes.size();
    return epg;
  });
  report(state, f.plainBytes, programmes, rates);  // XML bytes, so the figures compare
  state.counters["gzip_MB"] = static_cast<double>(f.gzipBytes) / 1e6;
}
BENCHMARK(BM_GuideFromGzipFile)->Unit(benchmark::kMillisecond)->Iterations(3);

// The whole request: rate limiter, libcurl over a loopback socket, the sandbox generating the guide
// on its own thread, and the reader parsing each chunk as it arrives.
void BM_GuideFromLoopbackHTTP(benchmark::State& state) {
  auto& f = fixture();
  netlace::Session session;
  std::size_t programmes = 0;
  Rates rates;
  for (auto _ : state) {
    TransferCPU transfer;
    timed(rates, false, [&] {
      auto epg = session.requestAndConstructSuccessOrThrow(vantry::IPTVAccountEPGRequest(f.account(), transfer.handler()));
      programmes = epg.programmes.size();
      return epg;
    });
    rates.parserCPUSeconds += transfer.seconds();
  }
  report(state, f.plainBytes, programmes, rates);
}
BENCHMARK(BM_GuideFromLoopbackHTTP)->Unit(benchmark::kMillisecond)->Iterations(3);

// The source alone: the sandbox generating the guide, fetched over loopback and thrown away. The
// HTTP figures above cannot beat this rate.
void BM_SandboxGuideSourceOverLoopbackHTTP(benchmark::State& state) {
  auto& f = fixture();
  Rates rates;
  std::uint64_t bytes = 0;
  for (auto _ : state) timed(rates, false, [&] {
    httplib::Client client("127.0.0.1", f.server.port());
    client.set_read_timeout(120, 0);
    bytes = 0;
    auto res = client.Get(("/iptv/" + f.options + "xmltv.php?username=bench&password=bench").c_str(),
                          [&](const char*, std::size_t n) {
                            bytes += n;
                            return true;
                          });
    if (!res || res->status != 200) state.SkipWithError("the sandbox did not serve the guide");
    return bytes;
  });
  report(state, bytes, 0, rates);
}
BENCHMARK(BM_SandboxGuideSourceOverLoopbackHTTP)->Unit(benchmark::kMillisecond)->Iterations(3);

// The gzip source alone: the compressed bytes fetched and thrown away; the rate is of the XML they
// stand for. The sandbox compresses the guide (zlib level 6) while it sends it the first time and
// sends the kept bytes after, as a provider serves its compressed guide file; `first` is the
// compressing answer, the others the kept one. The gzip HTTP figure below cannot beat this rate.
std::uint64_t fetchGzipGuide(const Fixture& f) {
  httplib::Client client("127.0.0.1", f.server.port());
  client.set_read_timeout(120, 0);
  client.set_decompress(false);
  std::uint64_t compressed = 0;
  auto res = client.Get(("/iptv/" + f.options + "encoding-gzip/xmltv.php?username=bench&password=bench").c_str(),
                        [&](const char*, std::size_t n) {
                          compressed += n;
                          return true;
                        });
  if (!res || res->status != 200) throw std::runtime_error("the sandbox did not serve the gzip guide");
  return compressed;
}

void BM_SandboxGuideGzipSourceOverLoopbackHTTP(benchmark::State& state) {
  auto& f = fixture();
  const auto start = std::chrono::steady_clock::now();
  fetchGzipGuide(f);
  state.counters["first_MB/s"] =
      static_cast<double>(f.plainBytes) / 1e6 /
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  Rates rates;
  for (auto _ : state) timed(rates, false, [&] { return fetchGzipGuide(f); });
  report(state, f.plainBytes, 0, rates);
}
BENCHMARK(BM_SandboxGuideGzipSourceOverLoopbackHTTP)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same with Content-Encoding gzip (the sandbox's kept compressed guide: fetched once first).
void BM_GuideFromLoopbackHTTPGzip(benchmark::State& state) {
  auto& f = fixture();
  fetchGzipGuide(f);
  netlace::Session session;
  std::size_t programmes = 0;
  Rates rates;
  for (auto _ : state) {
    TransferCPU transfer;
    timed(rates, false, [&] {
      auto epg = session.requestAndConstructSuccessOrThrow(vantry::IPTVAccountEPGRequest(f.account("encoding-gzip/"), transfer.handler()));
      programmes = epg.programmes.size();
      return epg;
    });
    rates.parserCPUSeconds += transfer.seconds();
  }
  report(state, f.plainBytes, programmes, rates);
}
BENCHMARK(BM_GuideFromLoopbackHTTPGzip)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- keeping 5% of the channels ---------------------------------------------------------------

void BM_PeakMemoryFromFileKeeping5Percent(benchmark::State& state) {
  auto& f = fixture();
  const auto kept = f.fivePercent();
  state.counters["channels_kept"] = static_cast<double>(kept.size());
  measureMemory(state, [&] { return vantry::readXMLTVFile(f.plainPath, kept); });
}
BENCHMARK(BM_PeakMemoryFromFileKeeping5Percent)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PeakMemoryFromLoopbackHTTPKeeping5Percent(benchmark::State& state) {
  auto& f = fixture();
  netlace::Session session;
  const auto kept = f.fivePercent();
  measureMemory(state, [&] { return session.requestAndConstructSuccessOrThrow(vantry::IPTVAccountEPGRequest(f.account(), kept)); });
}
BENCHMARK(BM_PeakMemoryFromLoopbackHTTPKeeping5Percent)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_GuideFromFileKeeping5Percent(benchmark::State& state) {
  auto& f = fixture();
  const auto kept = f.fivePercent();
  std::size_t programmes = 0;
  Rates rates;
  for (auto _ : state) timed(rates, true, [&] {
    auto epg = vantry::readXMLTVFile(f.plainPath, kept);
    programmes = epg.programmes.size();
    return epg;
  });
  report(state, f.plainBytes, programmes, rates);
}
BENCHMARK(BM_GuideFromFileKeeping5Percent)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_GuideFromLoopbackHTTPKeeping5Percent(benchmark::State& state) {
  auto& f = fixture();
  const auto kept = f.fivePercent();
  netlace::Session session;
  std::size_t programmes = 0;
  Rates rates;
  for (auto _ : state) {
    TransferCPU transfer;
    timed(rates, false, [&] {
      auto epg = session.requestAndConstructSuccessOrThrow(vantry::IPTVAccountEPGRequest(f.account(), kept, transfer.handler()));
      programmes = epg.programmes.size();
      return epg;
    });
    rates.parserCPUSeconds += transfer.seconds();
  }
  report(state, f.plainBytes, programmes, rates);
}
BENCHMARK(BM_GuideFromLoopbackHTTPKeeping5Percent)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
