// The streaming guide reader on arbitrary documents, plain or gzip, fed in pieces whose size the
// input picks: the pieces never change what is read (the same programmes, the same failure or
// success as one whole write), a failure is one of the reader's own errors, and the guide's fast
// date reading agrees with the shared formatter on every text.
#include "netlace/errors.hpp"
#include "vantry/foundation/date.hpp"
#include "vantry/iptv/xmltv_reader.hpp"

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Outcome {
  std::vector<vantry::IPTVLiveStreamChannelEPGProgramme> programmes;
  bool failed = false;
};

Outcome read(std::string_view document, std::size_t piece) {
  Outcome out;
  vantry::XMLTVGuideSink sink([&](vantry::IPTVLiveStreamChannelEPGProgramme&& p) { out.programmes.push_back(std::move(p)); });
  try {
    for (std::size_t at = 0; at < document.size(); at += piece) sink.write(document.substr(at, piece));
    sink.finish();
  } catch (const vantry::EPGDecodingError&) {
    out.failed = true;
  } catch (const netlace::ResponseDecodingError&) {
    out.failed = true;
  }
  return out;
}

std::string gzipped(std::string_view data) {
  z_stream zs{};
  deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, data.size()) + 64, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::size_t piece = 1 + (data[0] & 0x3F);
  const bool compress = data[0] & 0x40;
  std::string_view xml(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string document = compress ? gzipped(xml) : std::string(xml);

  Outcome whole = read(document, document.size() + 1);
  Outcome pieces = read(document, piece);
  if (whole.failed != pieces.failed) fault("feeding in pieces changed whether the guide reads");
  if (whole.programmes != pieces.programmes) fault("feeding in pieces changed the programmes read");

  if (xml.size() <= 40) {
    // A date that reads prints as a text that reads back to the same instant.
    if (auto date = vantry::xmltvDate(xml)) {
      std::string text;
      try {
        text = vantry::iso8601String(*date);
      } catch (const std::out_of_range&) {
        return 0;  // an offset moved it past the years a text holds
      }
      if (vantry::iso8601FromString(text) != date) fault("a guide date does not read back from its own text");
    }
  }
  return 0;
}
