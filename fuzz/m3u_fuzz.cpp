// The streaming playlist reader on arbitrary bytes, plain or gzip, fed in pieces whose size the input
// picks: the pieces never change what is read (the same entries, the same failure), everything handed
// over is valid UTF-8, and a failure is the reader's own error. Every entry then goes through the
// catch-up conventions and its texts through the template filler and the address masking (masking a
// masked address changes nothing).
#include "baseworks/utf8.hpp"
#include "vantry/m3u/catchup.hpp"
#include "vantry/m3u/playlist_reader.hpp"

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Seen {
  std::string title, url, group;
  vantry::M3UAttributes attributes;
  std::vector<std::pair<std::string, std::string>> options;
  std::size_t line;
  bool operator==(const Seen&) const = default;
};

struct Outcome {
  std::vector<vantry::M3UEntry> entries;
  std::vector<Seen> seen;
  std::vector<std::string> guides;
  bool failed = false;
  std::size_t failedLine = 0;
};

Outcome read(std::string_view bytes, std::size_t piece) {
  Outcome out;
  vantry::M3UPlaylistReader reader([&](vantry::M3UEntry&& e) {
    out.seen.push_back({e.title, e.url, e.group.value_or(""), e.attributes, e.options, e.line});
    out.entries.push_back(std::move(e));
  });
  try {
    for (std::size_t at = 0; at < bytes.size(); at += piece) reader.write(bytes.substr(at, piece));
    reader.finish();
    out.guides = reader.header().guideAddresses;
  } catch (const vantry::M3UReadError& e) {
    out.failed = true;
    out.failedLine = e.line();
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

void checkText(std::string_view text) {
  if (!baseworks::isValidUTF8(text)) fault("the reader handed over invalid UTF-8");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::size_t piece = 1 + (data[0] & 0x3F);
  const bool compress = data[0] & 0x40;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string bytes = compress ? gzipped(text) : std::string(text);

  Outcome whole = read(bytes, bytes.size() + 1);
  Outcome pieces = read(bytes, piece);
  if (whole.failed != pieces.failed || whole.failedLine != pieces.failedLine)
    fault("feeding in pieces changed whether or where the playlist fails");
  if (whole.seen != pieces.seen) fault("feeding in pieces changed the entries read");
  if (whole.guides != pieces.guides) fault("feeding in pieces changed the guides read");

  const vantry::Date now = vantry::dateWithTimeIntervalSince1970(1711922400);
  const vantry::Date start = vantry::dateWithTimeIntervalSince1970(1711915509);
  vantry::M3UPlaylistHeader header;
  for (const auto& e : whole.entries) {
    checkText(e.title);
    checkText(e.url);
    for (const auto& a : e.attributes) checkText(a.key), checkText(a.value);
    for (const auto& [k, v] : e.options) checkText(k), checkText(v);
    e.channel().parsedInfo();
    for (const auto form : {vantry::M3UFlussonicForm::range, vantry::M3UFlussonicForm::relative}) {
      try {
        auto result = vantry::m3uCatchupAddress(e, header, start, 30, now, form);
        const std::string& masked = result.address.description();
        if (vantry::maskedM3UAddress(masked) != masked) fault("masking a masked catch-up address changed it");
      } catch (const vantry::M3UCatchupError&) {
      }
    }
    const std::string masked = vantry::maskedM3UAddress(e.url);
    if (vantry::maskedM3UAddress(masked) != masked) fault("masking a masked address changed it");
    vantry::expandM3UCatchupTemplate(e.url, {start, start + std::chrono::minutes(30), now});
    if (e.catchupSource) vantry::expandM3UCatchupTemplate(*e.catchupSource, {start, start, now});
  }
  // The raw text as a template too: the tokens' own corners ({duration:N}, ${(b)...}).
  if (text.size() <= 4096) vantry::expandM3UCatchupTemplate(text, {start, now, now});
  return 0;
}
