// The provider's XMLTV guide, "xmltv.php", as the sandbox serves it: a small sample guide, a few
// broken ones, and a large guide generated on the fly from a seed (for benchmarks).
//
// Options come as query entries or as path segments "NAME-VALUE/" before "xmltv.php", so that an
// account address can carry them (an account at ".../iptv/channels-1500/days-7/" fetches the
// generated guide through the ordinary request); query entries win:
//   sample=default|bad-date|laughs|now   which fixed guide (default: default); "now" is a guide of
//                                    half-hour programmes from two hours ago to six hours ahead for
//                                    the sample live list's guide identifiers
//   channels=N, days=N, seed=N        a generated guide of N channels over N days (channels > 0)
//   encoding=gzip                     Content-Encoding gzip (compressed here, while streaming; the
//                                    compressed bytes of the last generated guides are kept and sent
//                                    again, as a provider keeps its compressed guide file)
//   file=gz                           the body is a .gz file (application/gzip, no Content-Encoding)
// The user name and password must be present, as for every provider request.
// Every guide carries ETag (per guide and encoding) and Last-Modified, and If-None-Match /
// If-Modified-Since that match get 304; the "now" guide changes every half hour.
#include "sandbox/server.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace sandbox {
namespace {

// Not one of the content types the HTTP library compresses by itself, so that the encoding on the
// wire is the one asked for.
constexpr const char* xmlContentType = "application/xml; charset=utf-8";

const char* sampleGuide = R"XML(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE tv SYSTEM "xmltv.dtd">
<tv generator-info-name="Vantry sandbox" generator-info-url="http://127.0.0.1/">
  <channel id="daserste.de">
    <display-name lang="de">Das Erste HD</display-name>
    <icon src="http://127.0.0.1/logos/das-erste.png"/>
  </channel>
  <channel id="bbc1.uk">
    <display-name lang="en">BBC One</display-name>
  </channel>
  <channel id="nhk-g.jp">
    <display-name lang="ja">NHK総合</display-name>
  </channel>
  <programme start="20240131235900 +0000" stop="20240201004500 +0000" channel="daserste.de">
    <title lang="de">Tagesschau – Nachrichten</title>
    <title lang="en">Daily News</title>
    <desc lang="de">Wetter &amp; Sport: Bayern gegen Köln &lt;2:1&gt; &#8211; &quot;live&quot; aus München.</desc>
    <credits><presenter>Judith Rakers</presenter></credits>
    <category lang="de">Nachrichten</category>
  </programme>
  <programme start="20240201004500 +0100" stop="20240201021500 +0100" channel="daserste.de">
    <title lang="de">Tatort: Schwanensee</title>
    <sub-title lang="de">Krimi</sub-title>
    <category lang="de">Krimi</category>
    <episode-num system="xmltv_ns">52.1100.</episode-num>
  </programme>
  <programme start="20240201060000 +0000" stop="20240201091500 +0000" channel="bbc1.uk">
    <title lang="en">Breakfast</title>
    <desc lang="en"><![CDATA[The latest news, sport & weather <live> from the UK.]]></desc>
    <icon src="http://127.0.0.1/images/breakfast.jpg"/>
  </programme>
  <programme start="20240201091500 +0000" stop="20240201100000 +0000" channel="bbc1.uk">
    <title lang="en">Homes Under the Hammer</title>
    <desc lang="en">Martin &amp; Lucy visit a Victorian terrace in Leeds.</desc>
    <rating system="UK"><value>PG</value></rating>
  </programme>
  <programme start="20240201190000 +0900" stop="20240201193000 +0900" channel="nhk-g.jp">
    <title lang="ja">NHKニュース7</title>
    <desc lang="ja">国内外のニュースを伝える。</desc>
  </programme>
  <programme start="20240201193000 +0900" stop="20240201200000 +0900" channel="nhk-g.jp">
    <title lang="ja">クローズアップ現代</title>
    <desc lang="ja"></desc>
  </programme>
</tv>
)XML";

const char* badDateGuide = R"XML(<?xml version="1.0" encoding="UTF-8"?>
<tv>
  <programme start="20240131230000 +0000" stop="20240131235900 +0000" channel="daserste.de">
    <title>Tagesthemen</title>
  </programme>
  <programme start="2024-01-31 23:59" stop="20240201004500 +0000" channel="daserste.de">
    <title>Tagesschau</title>
  </programme>
</tv>
)XML";

std::string laughsGuide() {
  std::string doc = "<?xml version=\"1.0\"?>\n<!DOCTYPE tv [\n <!ENTITY lol \"lol\">\n";
  std::string previous = "lol";
  for (int i = 1; i <= 9; ++i) {
    std::string name = "lol" + std::to_string(i);
    doc += " <!ENTITY " + name + " \"";
    for (int j = 0; j < 10; ++j) doc += "&" + previous + ";";
    doc += "\">\n";
    previous = name;
  }
  doc += "]>\n<tv><programme start=\"20240101000000 +0000\" stop=\"20240101010000 +0000\" channel=\"x\">"
         "<title>&lol9;</title></programme></tv>\n";
  return doc;
}

// Programmes around the present for the channels of the sample live list, so that "what is on now"
// has an answer whenever the sandbox runs.
std::string nowGuide() {
  static const std::pair<const char*, std::vector<const char*>> channels[] = {
      {"bbc1.uk", {"BBC News", "Bargain Hunt", "Doctors", "EastEnders", "The One Show"}},
      {"bbc2.uk", {"Gardeners' World", "University Challenge", "Newsnight"}},
      {"skybl1.de", {"Bundesliga Live", "Sky90", "Top Spiel der Woche"}},
      {"daserste.de", {"Tagesschau", "Sturm der Liebe", "Tatort", "Tagesthemen"}},
      {"tf1.fr", {"Journal de 13h", "Les feux de l'amour", "Koh-Lanta"}},
      {"france2.fr", {"Télématin", "Tout le monde veut prendre sa place"}},
      {"nature.4k", {"Planet Ocean", "Mountains", "Rainforest"}},
      {"skynews.uk", {"Sky News Today", "The Daily Climate Show"}},
  };
  const long long now = static_cast<long long>(std::time(nullptr));
  const long long first = now - now % 1800 - 4 * 1800;
  auto date = [](long long seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y%m%d%H%M%S +0000", &tm);
    return std::string(buffer);
  };
  std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv generator-info-name=\"Vantry sandbox\">\n";
  for (const auto& [id, titles] : channels) {
    for (int slot = 0; slot < 16; ++slot) {
      long long start = first + slot * 1800;
      doc += "  <programme start=\"" + date(start) + "\" stop=\"" + date(start + 1800) + "\" channel=\"" + id +
             "\">\n    <title>" + titles[static_cast<std::size_t>(slot) % titles.size()] + "</title>\n  </programme>\n";
    }
  }
  return doc + "</tv>\n";
}

// ---- the generated guide ---------------------------------------------------------------------

// splitmix64: fast and the same everywhere, so a seed always gives the same guide.
struct Random {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
};

constexpr const char* titleWords[] = {
    "Morning",  "Evening", "News",     "Live",      "World",     "Kitchen", "Detective", "Garden",   "Journey",
    "Science",  "Planet",  "Football", "Champions", "Weekend",   "Family",  "Secrets",   "Island",   "Mountain",
    "Brücke",   "Straße",  "Café",     "Nachrichten", "Wetter",  "Sport",   "Tatort",    "Doctor",   "Animals",
    "History",  "Road",    "Trip",     "Quiz",      "Night",     "Talk",    "Report",    "Magazine", "Crime",
    "Comedy",   "Drama",   "Kids",     "Music",     "Cinema",    "Classic", "Première",  "Ñandú",    "東京",
    "Ciudad",   "Europa",  "Africa",   "Ocean",     "Highway"};
constexpr const char* descriptionWords[] = {
    "the",     "a",        "and",      "of",        "in",        "with",     "their",    "new",      "old",
    "family",  "city",     "team",     "journey",   "discover",  "story",    "secret",   "friends",  "together",
    "season",  "episode",  "returns",  "meets",     "explores",  "investigates", "dangerous", "beautiful",
    "village", "history",  "science",  "match",     "final",     "league",   "weather",  "report",   "presenter",
    "guests",  "music",    "kitchen",  "recipes",   "garden",    "wildlife", "ocean",    "mountains", "Müller",
    "café",    "São Paulo", "Zürich",  "Ålesund",   "naïve",     "über",     "déjà vu",  "東京",     "ニュース",
    "&amp;",   "&quot;quoted&quot;", "&lt;b&gt;", "&#233;t&#233;", "&apos;s"};
constexpr const char* categories[] = {"News",   "Sport",  "Movie", "Series", "Documentary", "Kids",
                                      "Comedy", "Drama",  "Music", "Talk",   "Nachrichten", "Magazin"};
constexpr const char* names[] = {"Anna Schmidt", "John Smith", "María García", "Jean Dupont", "Li Wei",
                                 "Olga Ivanova", "Kenji Sato", "Sara Rossi",  "Ahmed Ali",  "Eva Nowak"};
constexpr int durations[] = {15, 30, 30, 45, 60, 60, 60, 90, 120, 25, 50};

template <std::size_t N>
const char* pick(Random& random, const char* const (&words)[N]) {
  return words[random.below(N)];
}

class GuideGenerator {
 public:
  GuideGenerator(int channels, int days, std::uint64_t seed) : channels_(channels), days_(days), random_{seed} {}

  // Appends the next part of the guide; false once everything has been written.
  bool next(std::string& out, std::size_t atLeast) {
    while (out.size() < atLeast) {
      switch (phase_) {
        case Phase::head:
          out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n"
                 "<tv generator-info-name=\"Vantry sandbox generator\" source-info-name=\"seeded\">\n";
          phase_ = Phase::channels;
          break;
        case Phase::channels:
          if (channel_ == channels_) {
            channel_ = 0;
            phase_ = Phase::programmes;
            break;
          }
          out += "  <channel id=\"";
          channelID(out, channel_);
          out += "\">\n    <display-name lang=\"en\">";
          out += pick(random_, titleWords);
          out += " TV ";
          out += std::to_string(channel_ + 1);
          out += " HD</display-name>\n    <icon src=\"http://127.0.0.1/logos/";
          out += std::to_string(channel_);
          out += ".png\"/>\n  </channel>\n";
          ++channel_;
          break;
        case Phase::programmes:
          if (channel_ == channels_) {
            out += "</tv>\n";
            phase_ = Phase::done;
            break;
          }
          programme(out);
          break;
        case Phase::done:
          return false;
      }
    }
    return phase_ != Phase::done;
  }

 private:
  enum class Phase { head, channels, programmes, done };

  static void channelID(std::string& out, int channel) {
    char buffer[32];
    int n = std::snprintf(buffer, sizeof buffer, "ch%05d.sandbox", channel);
    out.append(buffer, static_cast<std::size_t>(n));
  }

  // Minutes since the start of the guide (2024-01-01 00:00 local, offset +0100) as an XMLTV date.
  static void date(std::string& out, long minutes) {
    // Civil date from days since 2024-01-01 (H. Hinnant's civil_from_days, shifted).
    long days = minutes / 1440 + 19723;  // days from 1970-01-01 to 2024-01-01
    long z = days + 719468;
    long era = z / 146097;
    long doe = z - era * 146097;
    long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long y = yoe + era * 400;
    long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long mp = (5 * doy + 2) / 153;
    long d = doy - (153 * mp + 2) / 5 + 1;
    long m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
    char buffer[32];
    int n = std::snprintf(buffer, sizeof buffer, "%04ld%02ld%02ld%02ld%02ld00 +0100", y, m, d, (minutes % 1440) / 60,
                          minutes % 60);
    out.append(buffer, static_cast<std::size_t>(n));
  }

  void programme(std::string& out) {
    long stop = std::min<long>(minute_ + durations[random_.below(std::size(durations))], days_ * 1440L);
    out += "  <programme start=\"";
    date(out, minute_);
    out += "\" stop=\"";
    date(out, stop);
    out += "\" channel=\"";
    channelID(out, channel_);
    out += "\">\n    <title lang=\"en\">";
    for (std::size_t i = 0, n = 1 + random_.below(4); i < n; ++i) {
      if (i) out += ' ';
      out += pick(random_, titleWords);
    }
    out += "</title>\n";
    if (random_.below(4) == 0) {
      out += "    <sub-title lang=\"en\">Episode ";
      out += std::to_string(1 + random_.below(40));
      out += "</sub-title>\n";
    }
    if (random_.below(10) != 0) {  // one programme in ten has no description
      out += "    <desc lang=\"en\">";
      for (std::size_t i = 0, n = 4 + random_.below(18); i < n; ++i) {
        if (i) out += ' ';
        out += pick(random_, descriptionWords);
      }
      out += ".</desc>\n";
    }
    if (random_.below(6) == 0) {
      out += "    <credits>\n      <director>";
      out += pick(random_, names);
      out += "</director>\n      <actor role=\"Host\">";
      out += pick(random_, names);
      out += "</actor>\n    </credits>\n";
    }
    out += "    <category lang=\"en\">";
    out += pick(random_, categories);
    out += "</category>\n";
    if (random_.below(3) == 0) {
      out += "    <episode-num system=\"xmltv_ns\">";
      out += std::to_string(random_.below(10));
      out += '.';
      out += std::to_string(random_.below(30));
      out += ".</episode-num>\n";
    }
    out += "  </programme>\n";
    minute_ = stop;
    if (minute_ >= days_ * 1440L) {
      minute_ = 0;
      ++channel_;
    }
  }

  int channels_;
  int days_;
  Random random_;
  Phase phase_ = Phase::head;
  int channel_ = 0;
  long minute_ = 0;
};

// ---- gzip while streaming --------------------------------------------------------------------

class GzipStream {
 public:
  GzipStream() {
    if (deflateInit2(&zs_, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::bad_alloc();
  }
  ~GzipStream() { deflateEnd(&zs_); }
  GzipStream(const GzipStream&) = delete;
  GzipStream& operator=(const GzipStream&) = delete;

  std::string compress(std::string_view data, bool last) {
    std::string out;
    zs_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs_.avail_in = static_cast<uInt>(data.size());
    char buffer[64 * 1024];
    int status;
    do {
      zs_.next_out = reinterpret_cast<Bytef*>(buffer);
      zs_.avail_out = sizeof buffer;
      status = deflate(&zs_, last ? Z_FINISH : Z_NO_FLUSH);
      out.append(buffer, sizeof buffer - zs_.avail_out);
    } while (zs_.avail_out == 0 || (last && status != Z_STREAM_END));
    return out;
  }

 private:
  z_stream zs_{};
};

// The compressed bytes of the last two generated guides (up to 64 MB each), by their tag: the first
// request compresses while it streams, later ones are sent the kept bytes. Compressing at level 6
// runs at about 65 MB/s of XML, slower than any client reads; a provider's guide file is compressed
// once.
class KeptGuides {
 public:
  static constexpr std::size_t maxBytes = 64u << 20;

  std::shared_ptr<const std::string> find(const std::string& tag) {
    std::lock_guard lock(mutex_);
    for (const auto& [key, bytes] : kept_)
      if (key == tag) return bytes;
    return nullptr;
  }
  void keep(const std::string& tag, std::string bytes) {
    std::lock_guard lock(mutex_);
    for (const auto& entry : kept_)
      if (entry.first == tag) return;
    kept_.emplace_back(tag, std::make_shared<const std::string>(std::move(bytes)));
    if (kept_.size() > 2) kept_.pop_front();
  }

 private:
  std::mutex mutex_;
  std::deque<std::pair<std::string, std::shared_ptr<const std::string>>> kept_;
};

KeptGuides& keptGuides() {
  static KeptGuides guides;
  return guides;
}

// ---- the route -------------------------------------------------------------------------------

struct Options {
  std::map<std::string, std::string> values;
  std::string get(const std::string& name, const std::string& orDefault = "") const {
    auto it = values.find(name);
    return it == values.end() ? orDefault : it->second;
  }
};

std::optional<long> number(const std::string& text, long min, long max) {
  if (text.empty() || text.size() > 12) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  long value = std::stol(text);
  if (value < min || value > max) return std::nullopt;
  return value;
}

void sendText(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_content(text + "\n", "text/plain; charset=utf-8");
}

// Streams the parts that `produce` appends, gzip-compressed when asked. With `keepAs`, the
// compressed body is kept under that tag once it has all been sent.
using Producer = std::function<bool(std::string& out)>;
void stream(httplib::Response& res, Producer produce, bool gzip, const char* contentType, std::string keepAs = {}) {
  struct State {
    Producer produce;
    std::unique_ptr<GzipStream> gzip;
    std::string buffer;
    std::string keepAs;
    std::string sent;  // the compressed body so far, while it may still be kept
  };
  auto state = std::make_shared<State>(
      State{std::move(produce), gzip ? std::make_unique<GzipStream>() : nullptr, {}, gzip ? std::move(keepAs) : "", {}});
  res.set_chunked_content_provider(contentType, [state](std::size_t, httplib::DataSink& sink) {
    state->buffer.clear();
    bool more = state->produce(state->buffer);
    std::string_view piece = state->buffer;
    std::string compressed;
    if (state->gzip) {
      compressed = state->gzip->compress(piece, !more);
      piece = compressed;
      if (!state->keepAs.empty()) {
        if (state->sent.size() + piece.size() > KeptGuides::maxBytes) {
          state->keepAs.clear();
          std::string().swap(state->sent);
        } else {
          state->sent += piece;
        }
      }
    }
    if (!piece.empty() && !sink.write(piece.data(), piece.size())) return false;
    if (!more) {
      if (!state->keepAs.empty()) keptGuides().keep(state->keepAs, std::move(state->sent));
      sink.done();
    }
    return true;
  });
}

// Sends kept bytes in pieces of 256 KiB.
void send(httplib::Response& res, std::shared_ptr<const std::string> bytes, const char* contentType) {
  auto offset = std::make_shared<std::size_t>(0);
  res.set_chunked_content_provider(contentType, [bytes, offset](std::size_t, httplib::DataSink& sink) {
    const std::size_t n = std::min<std::size_t>(256 * 1024, bytes->size() - *offset);
    if (n && !sink.write(bytes->data() + *offset, n)) return false;
    *offset += n;
    if (*offset == bytes->size()) sink.done();
    return true;
  });
}

void install(httplib::Server& server, const RouteContext& context) {
  const std::string pattern = context.prefix + R"(((?:[a-z]+-[A-Za-z0-9-]+/)*)xmltv\.php)";
  server.Get(pattern, [](const httplib::Request& req, httplib::Response& res) {
    if (param(req, "username").empty() || param(req, "password").empty())
      return sendText(res, 401, "username and password are required");

    Options options;
    static const std::regex segment(R"(([a-z]+)-([A-Za-z0-9-]+)/)");
    const std::string path = req.matches[1];
    for (std::sregex_iterator it(path.begin(), path.end(), segment), end; it != end; ++it)
      options.values[(*it)[1].str()] = (*it)[2].str();
    for (const auto& name : {"sample", "channels", "days", "seed", "encoding", "file"})
      if (req.has_param(name)) options.values[name] = req.get_param_value(name);

    const std::string encoding = options.get("encoding", "identity");
    if (encoding != "identity" && encoding != "gzip") return sendText(res, 400, "encoding must be identity or gzip");
    const std::string file = options.get("file");
    if (!file.empty() && file != "gz") return sendText(res, 400, "file must be gz");
    const bool gzip = encoding == "gzip" || file == "gz";
    const char* contentType = file == "gz" ? "application/gzip" : xmlContentType;
    // Set only on a body being sent: a 304 or an error text is not gzip.
    auto describeBody = [&] {
      if (encoding == "gzip") res.set_header("Content-Encoding", "gzip");
      if (file == "gz") res.set_header("Content-Disposition", "attachment; filename=\"xmltv.xml.gz\"");
    };

    // The encoding is part of the representation: a gzip guide and a plain one differ in their tags.
    const std::string representation = encoding + "/" + file + "/";
    constexpr std::time_t guidesModified = 1704067200;  // 2024-01-01T00:00:00Z

    if (options.values.count("channels")) {
      auto channels = number(options.get("channels"), 1, 100000);
      auto days = number(options.get("days", "7"), 1, 60);
      auto seed = number(options.get("seed", "1"), 0, 999999999999);
      if (!channels || !days || !seed)
        return sendText(res, 400, "channels (1 to 100000), days (1 to 60) and seed (a number) are expected");
      // A generated guide is a function of its options: they make its tag without generating it.
      const std::string generated = representation + "generated/" + std::to_string(*channels) + "/" +
                                    std::to_string(*days) + "/" + std::to_string(*seed);
      if (answeredNotModified(req, res, entityTag(generated), guidesModified)) return;
      if (gzip) {
        if (auto kept = keptGuides().find(generated)) {
          describeBody();
          return send(res, std::move(kept), contentType);
        }
      }
      auto generator = std::make_shared<GuideGenerator>(static_cast<int>(*channels), static_cast<int>(*days),
                                                        static_cast<std::uint64_t>(*seed));
      describeBody();
      return stream(res, [generator](std::string& out) { return generator->next(out, 256 * 1024); }, gzip,
                    contentType, generated);
    }

    std::string body;
    const std::string sample = options.get("sample", "default");
    if (sample == "default") {
      body = sampleGuide;
    } else if (sample == "bad-date") {
      body = badDateGuide;
    } else if (sample == "laughs") {
      body = laughsGuide();
    } else if (sample == "now") {
      body = nowGuide();
    } else {
      return sendText(res, 404, "no sample guide named \"" + sample + "\"");
    }
    const std::time_t now = std::time(nullptr);
    if (answeredNotModified(req, res, entityTag(representation + body), sample == "now" ? now - now % 1800 : guidesModified))
      return;
    describeBody();
    if (!gzip) {
      res.set_content(body, contentType);
      return;
    }
    auto once = std::make_shared<std::string>(std::move(body));
    stream(res, [once](std::string& out) {
      out.swap(*once);
      return false;
    }, true, contentType);
  });
}

const bool registered = registerService({"iptv-xmltv", servicePrefix("iptv"), install});

}  // namespace
}  // namespace sandbox
