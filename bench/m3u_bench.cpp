// The streaming M3U reader on a generated playlist of 100,000 entries (about 22 MB, the shape of an
// Xtream panel's m3u_plus list: tvg attributes, groups, catch-up attributes, some option lines,
// non-ASCII names): throughput from a file (plain and gzip) and over loopback HTTP through the real
// transport, and peak memory when nothing is kept and when every entry is kept.
//
// Run: build/release/bench/bench_m3u [--benchmark_filter=...]
// M3U_BENCH_ENTRIES sets another size; M3U_BENCH_FILE=PATH keeps the generated playlist there (for
// measuring the tool on the same bytes).
#include "netlace/session.hpp"
#include "vantry/m3u/playlist_reader.hpp"

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <malloc.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

// Deterministic generator: each next() advances the state by a fixed constant and mixes the new
// value with shifts, xors and multiplies, so the same seed gives the same sequence and the same
// playlist.
struct Random {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  // Picks an element by next() modulo N, the array length deduced from the array's type.
  template <class T, std::size_t N>
  const T& pick(const T (&items)[N]) { return items[next() % N]; }
};

// Builds the whole playlist in memory: a header line, then for each entry an #EXTINF line with tvg
// attributes, group and name, catch-up attributes in one entry of four, an #EXTVLCOPT line in one
// of ten, and a stream URL.
std::string generatePlaylist(int entries) {
  static const char* countries[] = {"UK", "DE", "FR", "US", "ES", "IT", "NL", "PL", "TR", "AR"};
  static const char* words[] = {"Sport", "News", "Cinema", "Kids", "Music", "Movies", "Discovery", "History",
                                "Nature", "Comedy", "Drama", "Premier", "Action", "Fran\xC3\xA7" "ais", "M\xC3\xBCnchen",
                                "\xD0\x9F\xD0\xB5\xD1\x80\xD0\xB2\xD1\x8B\xD0\xB9", "\xE6\x96\xB0\xE9\x97\xBB"};
  static const char* qualities[] = {"FHD", "HD", "SD", "4K", "HEVC", "1080p", "", "", ""};
  static const char* groups[] = {"Entertainment", "Sport", "News", "Kids", "Movies", "Documentary", "Music"};
  Random r{42};
  std::string out = "#EXTM3U url-tvg=\"http://epg.provider.example.com:8080/xmltv.php?username=user&password=pass\" tvg-shift=\"0\"\n";
  // About 230 bytes per entry are reserved up front, so appending 100,000 entries does not
  // reallocate over and over.
  out.reserve(static_cast<std::size_t>(entries) * 230);
  for (int i = 0; i < entries; ++i) {
    const std::string country = r.pick(countries);
    // i % 97 + 1 numbers the names from 1 to 97; for i = 150 the number is 54.
    const std::string name = country + ": " + r.pick(words) + " " + r.pick(words) + " " + std::to_string(i % 97 + 1) +
                             (std::string(r.pick(qualities)).empty() ? "" : " " + std::string(r.pick(qualities)));
    // Ids start at 100000, so entry 0 gets id 100000 and a URL ending in 100000.ts, and every
    // entry's id differs from the others.
    const std::string id = std::to_string(100000 + i);
    out += "#EXTINF:-1 tvg-id=\"ch" + id + "." + country + "\" tvg-name=\"" + name + "\" tvg-logo=\"http://logos.example.com/" +
           id + ".png\" group-title=\"" + country + " | " + r.pick(groups) + "\"";
    if (r.next() % 4 == 0) out += " catchup=\"xc\" catchup-days=\"7\"";
    out += "," + name + "\n";
    if (r.next() % 10 == 0) out += "#EXTVLCOPT:http-user-agent=Mozilla/5.0 (Linux; Android 10)\n";
    out += "http://provider.example.com:8080/live/user/pass/" + id + ".ts\n";
  }
  return out;
}

// Compresses the whole buffer in one deflate call; windowBits 31, that is 15 plus 16, makes zlib
// write a gzip header and trailer instead of a zlib wrapper, which a .gz file needs.
std::string gzipped(const std::string& data) {
  z_stream zs{};
  deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  // deflateBound gives the most output this input can produce, so the single Z_FINISH call has
  // room to finish; the string is then cut down to total_out.
  std::string out(deflateBound(&zs, static_cast<uLong>(data.size())), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// Shared setup: the generated playlist, written as a plain and a gzip file in a per-process
// temporary directory, and a loopback HTTP server on its own thread that serves the same bytes.
struct Fixture {
  std::string playlist;
  std::filesystem::path directory;
  std::string plainPath, gzipPath;
  httplib::Server server;
  std::thread thread;
  int port = 0;

  Fixture() {
    const char* size = std::getenv("M3U_BENCH_ENTRIES");
    // An unset or empty M3U_BENCH_ENTRIES gives 100,000 entries; otherwise atoi of its text sets
    // the count.
    playlist = generatePlaylist(size && *size ? std::atoi(size) : 100000);
    directory = std::filesystem::temp_directory_path() / ("vantry-m3u-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory);
    const char* keep = std::getenv("M3U_BENCH_FILE");
    // With M3U_BENCH_FILE set, the plain playlist goes to that path outside the temporary
    // directory, so the removal in the destructor leaves it in place.
    plainPath = keep && *keep ? keep : (directory / "playlist.m3u").string();
    gzipPath = (directory / "playlist.m3u.gz").string();
    std::ofstream(plainPath, std::ios::binary) << playlist;
    std::ofstream(gzipPath, std::ios::binary) << gzipped(playlist);
    // Sent in 64 KiB pieces as a server streams a large list.
    server.Get("/get.php", [this](const httplib::Request&, httplib::Response& res) {
      // offset is how many bytes were already sent; for a 150,000-byte list the calls send 65,536,
      // then 65,536, then 18,928 bytes, and that last call also marks the stream done.
      res.set_chunked_content_provider("audio/x-mpegurl", [this](std::size_t offset, httplib::DataSink& sink) {
        const std::size_t n = std::min<std::size_t>(64 * 1024, playlist.size() - offset);
        // A failed write returns false, which ends the response early.
        if (n && !sink.write(playlist.data() + offset, n)) return false;
        if (offset + n == playlist.size()) sink.done();
        return true;
      });
    });
    port = server.bind_to_any_port("127.0.0.1");
    // listen_after_bind blocks, so it runs on its own thread; the wait loop that follows keeps a
    // benchmark's first request from arriving before the server is running.
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Fixture() {
    // stop() comes first because the listening thread only returns once the server stops, and join
    // would otherwise wait forever.
    server.stop();
    thread.join();
    std::filesystem::remove_all(directory);
  }
  std::string address() const { return "http://127.0.0.1:" + std::to_string(port) + "/get.php?username=user&password=pass"; }
};

Fixture& fixture() {
  // Created on first use, so the playlist, files and server exist only once a benchmark asks, and
  // torn down at exit.
  static Fixture f;
  return f;
}

// Bytes processed count the uncompressed playlist for every benchmark, the gzip one included, so
// throughput figures compare directly; entries is the count from the last iteration.
void report(benchmark::State& state, std::size_t entries) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fixture().playlist.size()));
  state.counters["entries"] = static_cast<double>(entries);
  state.counters["MB"] = static_cast<double>(fixture().playlist.size()) / 1e6;
}

void BM_FromFile(benchmark::State& state) {
  auto& f = fixture();
  std::size_t entries = 0;
  for (auto _ : state) {
    entries = 0;
    vantry::M3UPlaylistReader reader([&](vantry::M3UEntry&& e) {
      ++entries;
      benchmark::DoNotOptimize(e);
    });
    // Entries go to the callback one at a time and are dropped after it returns, so nothing
    // accumulates across the read.
    vantry::readM3UFile(f.plainPath, reader);
  }
  report(state, entries);
}
BENCHMARK(BM_FromFile)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_FromGzipFile(benchmark::State& state) {
  auto& f = fixture();
  std::size_t entries = 0;
  for (auto _ : state) {
    entries = 0;
    vantry::M3UPlaylistReader reader([&](vantry::M3UEntry&&) { ++entries; });
    vantry::readM3UFile(f.gzipPath, reader);
  }
  report(state, entries);
}
BENCHMARK(BM_FromGzipFile)->Unit(benchmark::kMillisecond)->Iterations(5);

// Reading and parsing every title's channel name (the tool's --json output reads them all).
void BM_FromFileWithChannelNames(benchmark::State& state) {
  auto& f = fixture();
  std::size_t entries = 0;
  for (auto _ : state) {
    entries = 0;
    vantry::M3UPlaylistReader reader([&](vantry::M3UEntry&& e) {
      ++entries;
      // Reading channel().name() makes each entry's channel name be parsed, the cost BM_FromFile
      // leaves out.
      benchmark::DoNotOptimize(e.channel().name());
    });
    vantry::readM3UFile(f.plainPath, reader);
  }
  report(state, entries);
}
BENCHMARK(BM_FromFileWithChannelNames)->Unit(benchmark::kMillisecond)->Iterations(3);

// Wall time: the parse runs on the transfer thread while the server sends.
void BM_FromLoopbackHTTP(benchmark::State& state) {
  auto& f = fixture();
  netlace::Session session;
  std::size_t entries = 0;
  for (auto _ : state) {
    entries = 0;
    // The request hands entries to the callback as the body streams in; the call returns once the
    // whole response has been handled.
    session.requestAndConstructSuccessOrThrow(vantry::M3UPlaylistRequest(f.address(), [&](vantry::M3UEntry&&) { ++entries; }));
  }
  report(state, entries);
}
BENCHMARK(BM_FromLoopbackHTTP)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// ---- memory ------------------------------------------------------------------------------------

long statusKB(const char* field) {
  // Lines look like "VmRSS:   12345 kB"; strtol skips the spaces after the colon and stops at "
  // kB". A missing field gives -1.
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line))
    if (line.rfind(prefix, 0) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
  return -1;
}

// Writing 5 to clear_refs resets the process's peak resident size (VmHWM) to its current resident
// size.
void resetPeakRSS() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::size_t heapInUse() {
  // uordblks is heap in use from malloc's arenas and hblkhd the bytes in blocks malloc got through
  // mmap; their sum is what live allocations hold.
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// Peak resident growth while reading; with `keep`, also the heap the kept entries hold.
template <class Read>
void measureMemory(benchmark::State& state, Read read) {
  for (auto _ : state) {
    // malloc_trim first hands freed heap back to the system, then the peak is reset, so the
    // measured growth starts from the resident size just before the read.
    malloc_trim(0);
    resetPeakRSS();
    const long rssBefore = statusKB("VmRSS");
    const std::size_t heapBefore = heapInUse();
    auto kept = read();
    state.counters["kept_entries"] = static_cast<double>(kept.size());
    state.counters["kept_heap_MB"] = static_cast<double>(heapInUse() - heapBefore) / 1e6;
    // VmHWM and VmRSS are in kB, so dividing their difference by 1e3 gives MB.
    state.counters["peak_growth_MB"] = static_cast<double>(statusKB("VmHWM") - rssBefore) / 1e3;
    state.counters["playlist_MB"] = static_cast<double>(fixture().playlist.size()) / 1e6;
    benchmark::DoNotOptimize(kept);
  }
}

void BM_PeakMemoryFromFileKeepingNothing(benchmark::State& state) {
  auto& f = fixture();
  measureMemory(state, [&] {
    std::size_t n = 0;
    vantry::M3UPlaylistReader reader([&](vantry::M3UEntry&&) { ++n; });
    vantry::readM3UFile(f.plainPath, reader);
    // An empty vector, so kept_entries is 0 and kept_heap_MB shows only what the reader leaves
    // behind.
    return std::vector<vantry::M3UEntry>();
  });
}
BENCHMARK(BM_PeakMemoryFromFileKeepingNothing)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PeakMemoryFromLoopbackKeepingNothing(benchmark::State& state) {
  auto& f = fixture();
  netlace::Session session;
  measureMemory(state, [&] {
    session.requestAndConstructSuccessOrThrow(vantry::M3UPlaylistRequest(f.address(), [](vantry::M3UEntry&&) {}));
    return std::vector<vantry::M3UEntry>();
  });
}
BENCHMARK(BM_PeakMemoryFromLoopbackKeepingNothing)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PeakMemoryFromFileKeepingEveryEntry(benchmark::State& state) {
  auto& f = fixture();
  // Without a callback the reader returns every entry in entries, so their heap is still held when
  // the counters are taken.
  measureMemory(state, [&] { return vantry::readM3UFile(f.plainPath).entries; });
}
BENCHMARK(BM_PeakMemoryFromFileKeepingEveryEntry)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
