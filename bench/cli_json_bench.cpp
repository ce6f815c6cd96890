// The tool's --json output without the network or the reading: lines written straight from the
// models (cli/iptv_json, cli/json_writer) against the document tree per line the tool used to
// build and serialize, for 60,000 films, 30,000 live channels and 200,000 programmes; and the string
// escaper alone on the texts of a playlist (names, addresses, groups). Throughput is output bytes.
// Then the tool's whole reading path for a film list (the sandbox's 60,000-film answer, fed in 16 KB
// pieces as libcurl hands them over): bytes to lines on worker threads (ParallelJSONArray), and the
// same on one thread, for comparison with bench_iptv_catalogue's VodStreamsStreamed (bytes to
// models). Throughput there is body bytes, wall time.
//
// Run: build/release/bench/bench_cli_json
#include "cli/iptv_json.hpp"
#include "cli/iptv_json_trees.hpp"
#include "cli/json_lines_sink.hpp"
#include "cli/json_writer.hpp"
#include "sandbox/server.hpp"

#include <benchmark/benchmark.h>
#include <boost/json.hpp>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

// Some titles carry two- and three-byte UTF-8 characters, so the writers also meet non-ASCII text.
const char* titles[] = {"The Matrix", "Inception", "Am\xC3\xA9lie", "Der Untergang", "Le Fabuleux Destin",
                        "Paddington 2", "The Grand Budapest Hotel", "Spirited Away", "Cidade de Deus",
                        "Das Boot", "La Haine", "Pan\xE2\x80\x99s Labyrinth", "The Dark Knight", "Parasite"};

const std::vector<vantry::IPTVAPIBasicVideo>& films() {
  // Built once, on the first call, from a fixed seed, so every benchmark and every run writes the
  // same 60,000 films with ids 100000 to 159999.
  static const auto all = [] {
    std::mt19937_64 random(42);
    std::vector<vantry::IPTVAPIBasicVideo> out;
    out.reserve(60000);
    for (std::int64_t i = 0; i < 60000; ++i) {
      // Years run from 1950 to 2024 (75 values). The optional number is present when random() % 3
      // is not zero, about two films in three.
      const std::int64_t year = 1950 + static_cast<std::int64_t>(random() % 75);
      out.emplace_back(100000 + i, std::string(titles[random() % std::size(titles)]) + " (" + std::to_string(year) + ") [MULTI-SUB]",
                       static_cast<std::int64_t>(random() % 80 + 1),
                       random() % 2 ? vantry::IPTVAPIVideoExtension::mkv : vantry::IPTVAPIVideoExtension::mp4,
                       random() % 3 ? std::optional<std::int64_t>(random() % 900000 + 1) : std::nullopt,
                       "https://image.tmdb.org/t/p/w600_and_h900_bestv2/" + std::to_string(random()) + ".jpg", year,
                       1600000000 + static_cast<std::int64_t>(random() % 100000000));
    }
    return out;
  }();
  return all;
}

const std::vector<vantry::IPTVAPIBasicLiveStream>& channels() {
  static const auto all = [] {
    static const char* prefixes[] = {"UK: ", "DE: ", "FR| ", "|US| ", "", "4K: "};
    static const char* names[] = {"BBC One", "Sky Sport 1", "Das Erste", "TF1", "CNN", "Eurosport 1", "Canal+ Sport"};
    static const char* marks[] = {"", " HD", " FHD", " HEVC", " (Backup)", " 1080p", " \xE2\xAD\x90"};
    std::mt19937_64 random(43);
    std::vector<vantry::IPTVAPIBasicLiveStream> out;
    out.reserve(30000);
    for (std::int64_t i = 0; i < 30000; ++i) {
      // Names combine a prefix, a channel and a mark, picked independently, so the same channel
      // recurs with many spellings.
      std::string name = std::string(prefixes[random() % 6]) + names[random() % 7] + marks[random() % 7];
      out.emplace_back(name, 1600000000 + static_cast<std::int64_t>(random() % 100000000),
                       static_cast<std::int64_t>(random() % 200 + 1), 500000 + i,
                       "http://logos.example.com/channels/" + std::to_string(random()) + ".png",
                       random() % 4 ? std::optional<std::string>("ch" + std::to_string(random() % 5000) + ".tv") : std::nullopt,
                       static_cast<std::int64_t>(random() % 8));
      out.back().info().parsedInfo();  // parsed here, not while writing
    }
    return out;
  }();
  return all;
}

const std::vector<vantry::IPTVLiveStreamChannelEPGProgramme>& programmes() {
  static const auto all = [] {
    std::mt19937_64 random(44);
    std::vector<vantry::IPTVLiveStreamChannelEPGProgramme> out;
    out.reserve(200000);
    for (int i = 0; i < 200000; ++i) {
      // Starts are 1800 seconds apart from a fixed time: programme 2 starts 3600 seconds after
      // programme 0, and each programme ends 1800 seconds after its start.
      const double start = 1706745600 + 1800.0 * i;
      // Titles carry a quote and a three-byte character, and about four descriptions in five carry
      // a line feed, so each line has characters the writer must escape.
      out.emplace_back("Programme " + std::to_string(random() % 10000) + " \xE2\x80\x94 \"live\"",
                       "ch" + std::to_string(i % 1500) + ".tv",
                       random() % 5 ? std::optional<std::string>("A description of the programme, with a line\nbreak and "
                                                                 "some more words to make it a realistic length.")
                                    : std::nullopt,
                       vantry::Date(std::chrono::duration<double>(start)),
                       vantry::Date(std::chrono::duration<double>(start + 1800)));
    }
    return out;
  }();
  return all;
}

// Writes every item's line into one buffer cleared at each megabyte, as the tool does.
template <class Items, class Write>
void writeLines(benchmark::State& state, const Items& items, Write write) {
  std::string out;
  // Lines are added before the size check, so the buffer runs past the megabyte. The extra 256 KB
  // reserved lets that overshoot fit without a reallocation in the timed loop.
  out.reserve((1u << 20) + (1u << 18));
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const auto& item : items) {
      write(out, item);
      out += '\n';
      if (out.size() >= (1u << 20)) {
        bytes += out.size();
        // Keeps the compiler from dropping the writes, since nothing else reads the buffer.
        benchmark::DoNotOptimize(out.data());
        out.clear();
      }
    }
    // The tail left after the last item still counts, and then each iteration starts with an empty
    // buffer.
    bytes += out.size();
    out.clear();
  }
  // Bytes are summed over all iterations, so the reported throughput is output bytes per second.
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void BM_FilmsTree(benchmark::State& state) {
  // The tree form builds a boost::json value for each film and serializes it, while the direct
  // form appends the line itself; the pairs below compare the same way.
  writeLines(state, films(), [](std::string& out, const auto& v) { out += boost::json::serialize(boost::json::value_from(v)); });
}
void BM_FilmsDirect(benchmark::State& state) {
  writeLines(state, films(), [](std::string& out, const auto& v) { cli::appendJSON(out, v); });
}
void BM_LiveTree(benchmark::State& state) {
  writeLines(state, channels(),
             [](std::string& out, const auto& s) { out += boost::json::serialize(cli::testing::treeLiveLine(s)); });
}
void BM_LiveDirect(benchmark::State& state) {
  writeLines(state, channels(), [](std::string& out, const auto& s) { cli::appendLiveLine(out, s); });
}
void BM_ProgrammesTree(benchmark::State& state) {
  writeLines(state, programmes(), [](std::string& out, const auto& p) {
    out += boost::json::serialize(cli::testing::treeProgrammeLine(p));
  });
}
void BM_ProgrammesDirect(benchmark::State& state) {
  writeLines(state, programmes(), [](std::string& out, const auto& p) { cli::appendProgrammeLine(out, p); });
}

// The escaper on a playlist's texts: short names, long addresses, some with a character to escape.
void BM_PlaylistStrings(benchmark::State& state) {
  // Built outside the timed loop: 400,000 texts, four per round. About one name in ten has quotes
  // to escape, and about half the groups a backslash.
  std::vector<std::string> texts;
  std::mt19937_64 random(45);
  for (int i = 0; i < 100000; ++i) {
    texts.push_back(std::string(titles[random() % std::size(titles)]) + (random() % 10 ? " HD" : " \"4K\""));
    texts.push_back("http://provider.example.com:8080/live/user/***/" + std::to_string(random() % 1000000) + ".ts");
    texts.push_back(random() % 2 ? "UK | Entertainment" : "Films \\ Drama");
    texts.push_back("ch" + std::to_string(random() % 5000) + ".tv");
  }
  // Each text is written as one JSON string literal on its own line.
  writeLines(state, texts, [](std::string& out, const std::string& text) { cli::appendJSONString(out, text); });
}

const std::string& filmListBody() {
  static const std::string body = sandbox::generatedFilmList(60000, 42);
  return body;
}

void BM_FilmListToLines(benchmark::State& state) {
  const std::string& body = filmListBody();
  cli::JSONLines last;
  // A fresh sink each iteration, so no state carries over; only the last result is kept, for the
  // line count.
  for (auto _ : state) {
    cli::JSONLinesSink<vantry::IPTVAPIBasicVideo> sink;
    // The last piece is whatever is left, since substr clamps the count to the end of the body.
    for (std::size_t at = 0; at < body.size(); at += 16 * 1024) sink.write(std::string_view(body).substr(at, 16 * 1024));
    sink.finish();
    last = sink.takeResult();
  }
  std::size_t lines = 0;
  // Lines are counted by their newlines across all pieces of the last result.
  for (const auto& piece : last) lines += static_cast<std::size_t>(std::count(piece.begin(), piece.end(), '\n'));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
  state.counters["lines"] = static_cast<double>(lines);
  state.counters["workers"] = cli::ParallelJSONArray::defaultWorkers();
}

void BM_FilmListToLinesOneThread(benchmark::State& state) {
  const std::string& body = filmListBody();
  // The whole body is read in one call; DoNotOptimize keeps its result from being discarded.
  for (auto _ : state) benchmark::DoNotOptimize(cli::JSONLinesSink<vantry::IPTVAPIBasicVideo>::readRun(body));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

BENCHMARK(BM_FilmsTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilmsDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgrammesTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgrammesDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlaylistStrings)->Unit(benchmark::kMillisecond);
// Real time, since the work runs on worker threads whose CPU time the main thread's timer would
// not see; runs last at least three seconds.
BENCHMARK(BM_FilmListToLines)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_FilmListToLinesOneThread)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

// Defines main, which runs every benchmark registered above.
BENCHMARK_MAIN();
