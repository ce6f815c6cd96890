// The tool's parallel list reading against the list reader on arbitrary bytes: the first two bytes
// pick the piece size and the run size; both readings give the same elements in the same order, or
// refuse the document with the same error.
#include "cli/json_array_reading.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t piece = data[0] % 64 + 1;
  const std::size_t runBytes = data[1] % 32 + 1;
  const std::string_view doc(reinterpret_cast<const char*>(data) + 2, size - 2);
  const auto whole = cli::testing::readWhole(doc, doc.size() ? doc.size() : 1);
  const auto inRuns = cli::testing::readInRuns(doc, piece, runBytes, 2);
  if (!(whole == inRuns)) {
    std::fprintf(stderr, "whole: [%s] %s\nin runs: [%s] %s\n", whole.lines.c_str(), whole.error.c_str(),
                 inRuns.lines.c_str(), inRuns.error.c_str());
    std::abort();
  }
  return 0;
}
