// Put.io: assembling the tree of a flat listing (20,000 and 200,000 files, about one folder in 130,
// folders four wide and several levels deep, as the sandbox generates them). The listing comes newest
// first, so children often precede their parents.
#include "vantry/putio/all_files_list.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

std::vector<vantry::PutioFile> generatedFlatListing(std::int64_t n) {
  std::vector<vantry::PutioFile> out;
  out.reserve(static_cast<std::size_t>(n));
  auto make = [&](std::int64_t id, std::int64_t parent, bool folder) {
    auto content = folder ? vantry::PutioFileContentType::folder({})
                          : vantry::PutioFileContentType::video(vantry::PutioVideo("video/mp4"));
    out.emplace_back(1e8 + static_cast<double>(id), false, false, vantry::dateWithTimeIntervalSince1970(id),
                     vantry::dateWithTimeIntervalSince1970(id), std::move(content),
                     vantry::PutioFileIdentification(id, (folder ? "Folder " : "Clip.") + std::to_string(id), parent));
  };
  std::int64_t id = 1;
  std::vector<std::int64_t> frontier{0}, folders;
  const std::int64_t folderBudget = std::max<std::int64_t>(1, n / 130);
  while (static_cast<std::int64_t>(folders.size()) < folderBudget) {
    std::vector<std::int64_t> next;
    for (auto parent : frontier)
      for (int k = 0; k < 4 && static_cast<std::int64_t>(folders.size()) < folderBudget; ++k) {
        make(id, parent, true);
        folders.push_back(id);
        next.push_back(id++);
      }
    frontier = std::move(next);
  }
  for (std::size_t k = 0; id <= n; ++k) make(id++, folders[k % folders.size()], false);
  // A listing answers newest first; the assembly must not depend on parents coming first.
  std::reverse(out.begin(), out.end());
  return out;
}

void BM_FlatAssembly(benchmark::State& state) {
  auto flat = generatedFlatListing(state.range(0));
  for (auto _ : state) {
    auto tree = vantry::PutioAPIAllFilesListRequest::assembleTree(flat);
    benchmark::DoNotOptimize(tree.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FlatAssembly)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
