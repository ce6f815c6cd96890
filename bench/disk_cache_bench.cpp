// The disk cache on the two answers it is for: a film list of 60,000 entries (about 25 MB of
// JSON, read by the list request's streaming sink) and a generated XMLTV guide of about 100 MB. For
// each, three runs of a fresh session on one cache directory, as three starts of an app:
//   first    nothing stored: downloaded, read, and written to disk while it streams (fsync included)
//   second   within its lifetime: replayed from disk, no request
//   refresh  revalidated (the session's refresh, the tool's --refresh): If-None-Match, a 304, then
//            the stored body replayed
// and, for scale, the same read with no disk cache at all. Counters: wall milliseconds of each run
// and the body bytes the server sent for it (a 304 sends none).
//
// The answers are served by a loopback server of this program (ETag, 304) that counts what it
// sends, uncompressed. Run: build/release/bench/bench_disk_cache
// Set GUIDE_BENCH_CHANNELS / GUIDE_BENCH_DAYS for another guide size.
#include "netlace/disk_cache.hpp"
#include "netlace/session.hpp"
#include "sandbox/server.hpp"
#include "testing/loopback_server.hpp"
#include "vantry/iptv/catalogue_requests.hpp"
#include "vantry/iptv/epg_request.hpp"

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

namespace {

std::string envOr(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

const char* titles[] = {"The Matrix", "Inception", "Am\\u00e9lie", "Der Untergang", "Le Fabuleux Destin",
                        "Paddington 2", "The Grand Budapest Hotel", "Spirited Away", "Cidade de Deus", "Das Boot"};

// A get_vod_streams answer in the shape providers send (numbers as texts, escaped slashes).
std::string filmList(std::size_t count) {
  std::mt19937_64 random(42);
  std::string out = "[";
  out.reserve(count * 430);
  for (std::size_t i = 0; i < count; ++i) {
    if (i) out += ',';
    auto year = std::to_string(1950 + random() % 75);
    out += R"({"num":)" + std::to_string(i + 1) + R"(,"name":")" + titles[random() % std::size(titles)] + " (" + year +
           R"() [MULTI-SUB]","stream_type":"movie","stream_id":")" + std::to_string(100000 + i) +
           R"(","stream_icon":"https:\/\/image.tmdb.org\/t\/p\/w600_and_h900_bestv2\/)" + std::to_string(random()) +
           R"(.jpg","rating":")" + std::to_string(random() % 10) + "." + std::to_string(random() % 10) +
           R"(","rating_5based":2.5,"tmdb":")" + std::to_string(random() % 900000 + 1) + R"(","year":")" + year +
           R"(","added":")" + std::to_string(1600000000 + random() % 100000000) +
           R"(","is_adult":0,"category_id":")" + std::to_string(random() % 80 + 1) + R"(","category_ids":[)" +
           std::to_string(random() % 80 + 1) + R"(],"container_extension":"mkv","custom_sid":null,)" +
           R"("direct_source":"","trailer":"","plot":"A story told in \"three\" acts \/ )" +
           std::to_string(random() % 1000) + R"(."})";
  }
  return out + "]";
}

// The guide the sandbox generates, fetched once.
std::string generatedGuide() {
  sandbox::Server server;
  server.start();
  httplib::Client client("127.0.0.1", server.port());
  client.set_read_timeout(300, 0);
  const std::string options =
      "channels-" + envOr("GUIDE_BENCH_CHANNELS", "1500") + "/days-" + envOr("GUIDE_BENCH_DAYS", "7") + "/seed-42/";
  auto res = client.Get(("/iptv/" + options + "xmltv.php?username=bench&password=bench").c_str());
  if (!res || res->status != 200) throw std::runtime_error("could not fetch the generated guide from the sandbox");
  return res->body;
}

// Serves the two answers with an ETag each and counts the body bytes it sends.
struct Origin {
  testing_support::LoopbackServer server;
  std::string films, guide;
  std::atomic<std::uint64_t> bodyBytes{0};
  std::atomic<int> notModified{0};

  Origin() : films(filmList(60000)), guide(generatedGuide()) {
    auto serve = [this](const std::string& body, const std::string& etag) {
      return [this, &body, etag](const httplib::Request& req, httplib::Response& res) {
        res.set_header("ETag", etag);
        if (req.get_header_value("If-None-Match") == etag) {
          ++notModified;
          res.status = 304;
          return;
        }
        bodyBytes += body.size();
        // Not a text type, so the server sends it as it is: the counts are the bytes on the wire.
        res.set_content(body, "application/octet-stream");
      };
    };
    server.http().Get("/iptv/player_api.php", serve(films, "\"films-1\""));
    server.http().Get("/iptv/xmltv.php", serve(guide, "\"guide-1\""));
    server.start();
  }
};

Origin& origin() {
  static Origin o;
  return o;
}

std::shared_ptr<vantry::IPTVAccountCredentials> account() {
  return std::make_shared<vantry::IPTVAccountCredentials>(origin().server.url("/iptv/"), "bench", "bench-pass");
}

// The guide request with a lifetime of a day (the kit's guide request has none yet): everything
// else is the kit's request, its address and its streaming reader.
class CachedGuideRequest final : public netlace::NetworkRequest,
                                 public netlace::XMLObjectConstructibleResponse<vantry::XMLTVGuideSink> {
 public:
  explicit CachedGuideRequest(std::shared_ptr<const vantry::IPTVAccount> account) : inner_(std::move(account)) {}
  std::string urlBase() const override { return inner_.urlBase(); }
  std::string urlPath() const override { return inner_.urlPath(); }
  netlace::Parameters urlParameters() const override { return inner_.urlParameters(); }
  netlace::Headers headers() const override { return inner_.headers(); }
  netlace::NetworkMethod method() const override { return inner_.method(); }
  std::optional<std::size_t> maxResponseBytes() const override { return inner_.maxResponseBytes(); }
  netlace::NetworkRequestCache cacheType() const override { return netlace::NetworkRequestCache::seconds(86400); }
  std::shared_ptr<netlace::BodySink> makeBodySink() const { return inner_.makeBodySink(); }

 private:
  vantry::IPTVAccountEPGRequest inner_;
};

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vantry-disk-cache-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

// One start of the app: a fresh session (nothing in memory) on `dir`, or with no disk cache.
template <class Request>
std::size_t run(const std::filesystem::path* dir, bool refresh, double& ms, double& bytes) {
  netlace::SessionOptions options;
  if (dir) options.diskCache = netlace::DiskCacheOptions{*dir, 4ull << 30};
  netlace::Session session(options);
  session.setRefreshCache(refresh);
  const auto sentBefore = origin().bodyBytes.load();
  const auto started = std::chrono::steady_clock::now();
  auto result = session.requestAndConstructSuccessOrThrow(Request(account()));
  ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  bytes = static_cast<double>(origin().bodyBytes.load() - sentBefore);
  if constexpr (requires { result.programmes; }) {
    return result.programmes.size();
  } else {
    return result.size();
  }
}

template <class Request>
void threeStarts(benchmark::State& state) {
  origin();
  double first = 0, second = 0, refresh = 0, none = 0, firstBytes = 0, secondBytes = 0, refreshBytes = 0, noneBytes = 0;
  std::size_t items = 0, replayed = 0, revalidated = 0;
  const int before304 = origin().notModified.load();
  for (auto _ : state) {
    TempDir dir;
    items = run<Request>(&dir.path, false, first, firstBytes);
    replayed = run<Request>(&dir.path, false, second, secondBytes);
    revalidated = run<Request>(&dir.path, true, refresh, refreshBytes);
    run<Request>(nullptr, false, none, noneBytes);
  }
  if (replayed != items || revalidated != items) state.SkipWithError("a run read a different answer");
  if (origin().notModified.load() - before304 != static_cast<int>(state.iterations()))
    state.SkipWithError("the refresh run did not get a 304");
  state.counters["first_ms"] = first;
  state.counters["second_ms"] = second;
  state.counters["refresh_ms"] = refresh;
  state.counters["no_cache_ms"] = none;
  state.counters["first_bytes"] = firstBytes;
  state.counters["second_bytes"] = secondBytes;
  state.counters["refresh_bytes"] = refreshBytes;
  state.counters["items"] = static_cast<double>(items);
}

void BM_FilmList60k(benchmark::State& state) { threeStarts<vantry::IPTVAccountBasicVideosRequest>(state); }
BENCHMARK(BM_FilmList60k)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Guide100MB(benchmark::State& state) { threeStarts<CachedGuideRequest>(state); }
BENCHMARK(BM_Guide100MB)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
