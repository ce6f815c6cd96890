// Channel-name parsing over 100,000 generated names (seeded): prefixes, qualities, codec marks,
// brackets and emoji in the mix real provider lists show.
#include "vantry/iptv/channel_information.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<std::string> generatedNames(std::size_t count, std::uint64_t seed) {
  // Builds count names from a seeded generator, so every run parses the same list; each name joins
  // a prefix and a base, sometimes a number, optional quality, codec and bracket parts, and an
  // emoji suffix.
  static const std::vector<std::string> prefixes = {"", "", "UK: ", "DE: ", "FR| ", "|US| ", "ES - ", "IT : ",
                                                    "AR: ", "NL: ", "[PL] ", "4K: ", "VIP | ", "🇬🇧 UK: ", "24/7: "};
  static const std::vector<std::string> bases = {
      "BBC One", "BBC Two", "ITV 1", "Channel 4", "Sky Sport Premier League", "Sky Cinema Action", "Das Erste",
      "ZDF", "RTL", "ProSieben", "TF1", "France 2", "Canal+ Sport", "beIN Sports 1", "ESPN 2", "Fox News",
      "CNN International", "Al Jazeera", "Rai Uno", "La 1", "Eurosport_1", "Nat Geo Wild", "Discovery Channel",
      "Cartoon Network", "Nickelodeon", "MTV Hits", "Télé Québec", "Ελληνική TV", "Канал Россия", "NHK総合"};
  static const std::vector<std::string> qualities = {"", "", "HD", "FHD", "SD", "4K", "720p", "1080p", "HQ", "UHD",
                                                     "HD1080", "FHD4K", "hd", "Low"};
  static const std::vector<std::string> codecs = {"", "", "", "HEVC", "H265", "5.1", "HEVC 5.1"};
  static const std::vector<std::string> brackets = {"", "", "", "(Backup)", "[Multi-Audio]", "{VIP}", "(S)",
                                                    "[EN]", "(1080p)", "|Live|", "(--)", "[A]"};
  static const std::vector<std::string> emoji = {"", "", "", "", " ⭐", " ⚽", " 🎬", " 🇩🇪", " 🔴"};
  std::mt19937_64 random(seed);
  // The element is chosen by the 64-bit draw modulo the table size, and a reference to the static
  // entry is returned, so no string is copied until it is joined.
  auto pick = [&](const std::vector<std::string>& from) -> const std::string& { return from[random() % from.size()]; };
  std::vector<std::string> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::string name = pick(prefixes) + pick(bases);
    // One name in four gets a number from 1 to 12 after the base.
    if (random() % 4 == 0) name += " " + std::to_string(random() % 12 + 1);
    // The three picks in a braced list are made left to right, so the draw order, and with it
    // every name, stays the same across runs; each non-empty part is joined by one or two spaces
    // at random.
    for (const auto* part : {&pick(qualities), &pick(codecs), &pick(brackets)})
      if (!part->empty()) name += (random() % 2 ? " " : "  ") + *part;
    name += pick(emoji);
    out.push_back(std::move(name));
  }
  return out;
}

const std::vector<std::string>& names() {
  // Built once on first call and shared by both benchmarks, so generating the names never falls
  // inside a timed loop.
  static const auto all = generatedNames(100000, 20240131);
  return all;
}

// First read of a fresh ChannelInformation: the cost a live list pays when it shows its names.
void BM_ChannelNameParse(benchmark::State& state) {
  const auto& all = names();
  for (auto _ : state) {
    for (const auto& name : all) {
      // A fresh object for every name, so parsedInfo() has to parse instead of returning an
      // earlier result.
      vantry::ChannelInformation info(name);
      benchmark::DoNotOptimize(info.parsedInfo().cleanName.data());
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * all.size()));
  // kIsRate divides the count by elapsed time and kInvert turns that rate into seconds per name,
  // shown with 1000-based prefixes.
  state.counters["time_per_name"] = benchmark::Counter(static_cast<double>(state.iterations() * all.size()),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                                                     benchmark::Counter::kIs1000);
}
BENCHMARK(BM_ChannelNameParse)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Later reads return the kept result.
void BM_ChannelNameCachedRead(benchmark::State& state) {
  const auto& all = names();
  std::vector<std::unique_ptr<vantry::ChannelInformation>> infos;
  for (const auto& name : all) {
    infos.push_back(std::make_unique<vantry::ChannelInformation>(name));
    // Parsing each object here, before timing starts, leaves the timed loop to measure only the
    // read of the kept result.
    infos.back()->parsedInfo();
  }
  for (auto _ : state)
    for (const auto& info : infos) benchmark::DoNotOptimize(info->name().data());
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * infos.size()));
}
BENCHMARK(BM_ChannelNameCachedRead)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
