// Extended M3U playlists as the sandbox serves them, under the IPTV provider's prefix:
//
//   get.php?username=&password=&type=m3u_plus|m3u[&output=ts|m3u8]
//       the Xtream panel's playlist of its login (demo / demo-pass): its guide in "url-tvg", live
//       channels with tvg-id, tvg-name, tvg-logo and group-title (type=m3u: titles only, no
//       guide), then two films. A wrong login
//       gets 401; another type 400.
//   m3u/catchup.m3u[?file=gz]
//       a playlist whose header names two guides (the sandbox's default XMLTV sample and its "now"
//       sample, one comma-separated "url-tvg") and whose entries use each catch-up convention: xc,
//       default (a template), shift, flussonic, append; entries match the guides by tvg-id (one in
//       another letter case), tvg-name and clean name. file=gz sends it as a .gz file.
//   m3u/hls-stream.m3u8   an HLS media playlist (a stream, not a channel list)
//   m3u/not-a-playlist    an HTML page, as a captive portal or a panel's error page answers
//   USER/PASS/ID          the bare Xtream stream form of the panel's playlist (MPEG-TS)
//   m3u/stream/NAME       a stream: MPEG-TS; with "utc" or "utcstart" in the query a catch-up, whose
//                         start must be a number of seconds within the last 7 days (else 400)
//   m3u/archive/NAME?start=&end=   the catch-up template's target (start < end, within 7 days)
//   m3u/flussonic/NAME/FILE?token=sandbox-token   index.m3u8 (live), index-START-DURATION.m3u8,
//       index-timeshift_rel-OFFSET.m3u8, mpegts, archive-START-DURATION.ts, timeshift_rel-OFFSET.ts;
//       a wrong token gets 403.
// Every catch-up answer says in "X-Sandbox-Archive-Start" which start (seconds since 1970) it read.
#include "sandbox/server.hpp"

#include <zlib.h>

#include <cstdint>
#include <ctime>
#include <regex>
#include <stdexcept>
#include <string>

namespace sandbox {
namespace {

constexpr const char* playlistType = "audio/x-mpegurl";

struct Channel {
  const char* id;
  const char* epgId;
  const char* name;
  const char* logo;
  const char* group;
};

// The panel's live channels, as its live list names them.
const Channel channels[] = {
    {"1001", "bbc1.uk", "UK: BBC One FHD", "http://logos.example/bbc-one.png", "UK | Entertainment"},
    {"1002", "bbc2.uk", "UK: (Backup) BBC Two HD", "", "UK | Entertainment"},
    {"1004", "skybl1.de", "DE: Sky Sport Bundesliga 1 HEVC 5.1", "http://logos.example/sky-bl1.png", "DE | Sport"},
    {"1005", "daserste.de", "DE: Das Erste HD", "http://logos.example/daserste.png", "DE | Sport"},
    {"1007", "tf1.fr", "FR: TF1 FHD \xE2\xAD\x90", "http://logos.example/tf1.png", "FR | G\xC3\xA9n\xC3\xA9raliste"},
    {"1009", "nature.4k", "4K: Nature \xF0\x9F\x8C\x8D UHD", "http://logos.example/nature.png", "4K | UHD"},
    {"1011", "skynews.uk", "UK: Sky News (1080p)", "http://logos.example/skynews.png", "UK | Entertainment"},
};

std::string transportStream() {
  std::string packet(188, '\xff');
  packet[0] = '\x47';
  packet[1] = '\x1f';
  packet[2] = '\xff';
  packet[3] = '\x10';
  return packet + packet + packet;
}

void sendText(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_content(text + "\n", "text/plain; charset=utf-8");
}

std::string gzipped(const std::string& data) {
  z_stream zs{};
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2 failed");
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

std::string panelPlaylist(const std::string& root, const std::string& user, const std::string& pass, bool plus,
                          const std::string& output) {
  const std::string base = root + "/iptv/";
  // Panels name their own guide, the login in its query.
  std::string out = plus ? "#EXTM3U url-tvg=\"" + base + "xmltv.php?username=" + user + "&password=" + pass + "\"\n" : "#EXTM3U\n";
  for (const auto& c : channels) {
    if (plus) {
      out += std::string("#EXTINF:-1 tvg-id=\"") + c.epgId + "\" tvg-name=\"" + c.name + "\" tvg-logo=\"" + c.logo +
             "\" group-title=\"" + c.group + "\"," + c.name + "\n";
    } else {
      out += std::string("#EXTINF:-1,") + c.name + "\n";
    }
    // Panels give the bare form unless an output format is asked for.
    if (output.empty()) {
      out += base + user + "/" + pass + "/" + c.id + "\n";
    } else {
      out += base + "live/" + user + "/" + pass + "/" + c.id + "." + (output == "ts" ? "ts" : "m3u8") + "\n";
    }
  }
  const char* films[][3] = {{"2001", "Inception (2010)", "mkv"}, {"2002", "Paddington 2", "mp4"}};
  for (const auto& f : films) {
    if (plus) {
      out += std::string("#EXTINF:-1 tvg-id=\"\" tvg-name=\"") + f[1] + "\" tvg-logo=\"\" group-title=\"Movies | Family\"," +
             f[1] + "\n";
    } else {
      out += std::string("#EXTINF:-1,") + f[1] + "\n";
    }
    out += base + "movie/" + user + "/" + pass + "/" + f[0] + "." + f[2] + "\n";
  }
  return out;
}

std::string catchupPlaylist(const std::string& root) {
  const std::string iptv = root + "/iptv/";
  // The default sample first: its channel elements name the channels that the "now" sample, read
  // after it, lists by id only.
  const std::string guides = iptv + "xmltv.php?username=demo&password=demo-pass, " + iptv +
                             "xmltv.php?username=demo&password=demo-pass&sample=now";
  return "#EXTM3U url-tvg=\"" + guides + "\" catchup-days=\"3\"\r\n"
         "#EXTINF:-1 tvg-id=\"bbc1.uk\" tvg-name=\"BBC One\" tvg-logo=\"http://logos.example/bbc-one.png\" "
         "group-title=\"UK\" catchup=\"xc\" catchup-days=\"7\",UK: BBC One FHD\r\n" +
         iptv + "demo/demo-pass/1001\r\n"
         "#EXTINF:-1 tvg-name=\"Das Erste HD\" group-title=\"DE\" catchup=\"default\" catchup-source=\"" + iptv +
         "m3u/archive/daserste.ts?start={utc}&end={utcend}\",DE: Das Erste HD\r\n" +
         iptv + "m3u/stream/daserste.ts\r\n"
         "#EXTINF:-1 tvg-id=\"SKYNEWS.UK\" group-title=\"UK\" catchup=\"shift\",UK: Sky News (1080p)\r\n" +
         iptv + "m3u/stream/skynews.ts\r\n"
         "#EXTINF:-1 tvg-id=\"tf1.fr\" group-title=\"FR\" catchup=\"flussonic\",FR: TF1 FHD\r\n" +
         iptv + "m3u/flussonic/tf1/index.m3u8?token=sandbox-token\r\n"
         "#EXTINF:-1 tvg-id=\"france2.fr\" tvg-shift=\"1\" group-title=\"FR\" catchup=\"append\" "
         "catchup-source=\"&utcstart=${start}&duration=${duration}\",FR: France 2 SD\r\n"
         "#EXTVLCOPT:http-user-agent=VantrySandbox/1.0\r\n" +
         iptv + "m3u/stream/france2.ts?token=sandbox-token\r\n"
         "#EXTINF:-1 group-title=\"JP\",NHK\xE7\xB7\x8F\xE5\x90\x88 HD\r\n" +
         iptv + "m3u/stream/nhk.ts\r\n"
         "#EXTINF:-1 tvg-id=\"nature.4k\" group-title=\"4K\",4K: Nature UHD\r\n" +
         iptv + "m3u/stream/nature.ts\r\n";
}

// A catch-up start the sandbox accepts: a number of seconds within the last 7 days.
bool acceptableStart(const std::string& text, long long& start) {
  if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  start = std::stoll(text);
  const long long now = static_cast<long long>(std::time(nullptr));
  return start <= now && start >= now - 7 * 86400;
}

void sendArchive(httplib::Response& res, long long start) {
  res.set_header("X-Sandbox-Archive-Start", std::to_string(start));
  res.set_content(transportStream(), "video/mp2t");
}

void install(httplib::Server& server, const RouteContext& context) {
  const std::string root = context.rootURL;
  const std::string& p = context.prefix;

  server.Get(p + R"(get\.php)", [root](const httplib::Request& req, httplib::Response& res) {
    const std::string user = param(req, "username"), pass = param(req, "password");
    if (user != "demo" || pass != "demo-pass") return sendText(res, 401, "wrong username or password");
    const std::string type = param(req, "type", "m3u_plus");
    if (type != "m3u_plus" && type != "m3u") return sendText(res, 400, "type must be m3u or m3u_plus");
    std::string output = param(req, "output");
    if (output == "hls") output = "m3u8";
    if (!output.empty() && output != "ts" && output != "m3u8") return sendText(res, 400, "output must be ts, m3u8 or hls");
    res.set_header("Content-Disposition", "attachment; filename=\"playlist.m3u\"");
    res.set_content(panelPlaylist(root, user, pass, type == "m3u_plus", output), playlistType);
  });

  server.Get(p + R"(m3u/catchup\.m3u)", [root](const httplib::Request& req, httplib::Response& res) {
    const std::string body = catchupPlaylist(root);
    if (param(req, "file") == "gz") return res.set_content(gzipped(body), "application/gzip");
    res.set_content(body, playlistType);
  });

  server.Get(p + R"(m3u/hls-stream\.m3u8)", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:6\n#EXT-X-MEDIA-SEQUENCE:1\n"
                    "#EXTINF:6.0,\nsegment1.ts\n#EXTINF:6.0,\nsegment2.ts\n",
                    "application/vnd.apple.mpegurl");
  });

  server.Get(p + R"(m3u/not-a-playlist)", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<!DOCTYPE html>\n<html><body>Please log in</body></html>\n", "text/html");
  });

  server.Get(p + R"(m3u/stream/([A-Za-z0-9._-]+))", [](const httplib::Request& req, httplib::Response& res) {
    const std::string utc = req.has_param("utc") ? param(req, "utc") : param(req, "utcstart");
    if (req.has_param("token") && param(req, "token") != "sandbox-token") return sendText(res, 403, "wrong token");
    if (utc.empty()) return res.set_content(transportStream(), "video/mp2t");
    long long start = 0;
    if (!acceptableStart(utc, start)) return sendText(res, 400, "the catch-up start is not within the last 7 days");
    sendArchive(res, start);
  });

  server.Get(p + R"(m3u/archive/([A-Za-z0-9._-]+))", [](const httplib::Request& req, httplib::Response& res) {
    long long start = 0, end = 0;
    if (!acceptableStart(param(req, "start"), start) || param(req, "end").empty() ||
        param(req, "end").find_first_not_of("0123456789") != std::string::npos || (end = std::stoll(param(req, "end"))) <= start)
      return sendText(res, 400, "start (within the last 7 days) and a later end are expected");
    sendArchive(res, start);
  });

  server.Get(p + R"(m3u/flussonic/([A-Za-z0-9_-]+)/([A-Za-z0-9._-]+))", [](const httplib::Request& req, httplib::Response& res) {
    if (param(req, "token") != "sandbox-token") return sendText(res, 403, "wrong token");
    const std::string file = req.matches[2];
    static const std::regex range(R"((?:index|mono|video)-([0-9]+)-([0-9]+)\.m3u8|archive-([0-9]+)-([0-9]+)\.ts)");
    static const std::regex relative(R"((?:(?:index|mono|video)-)?timeshift_rel-([0-9]+)\.(?:m3u8|ts))");
    std::smatch m;
    if (file == "index.m3u8" || file == "mono.m3u8") {
      return res.set_content("#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXTINF:6.0,\nlive-1.ts\n", "application/vnd.apple.mpegurl");
    }
    if (file == "mpegts") return res.set_content(transportStream(), "video/mp2t");
    long long start = 0;
    if (std::regex_match(file, m, range)) {
      const std::string from = m[1].matched ? m[1].str() : m[3].str();
      if (!acceptableStart(from, start)) return sendText(res, 400, "the archive start is not within the last 7 days");
    } else if (std::regex_match(file, m, relative)) {
      const long long offset = std::stoll(m[1].str().substr(0, 12));
      if (offset > 7 * 86400) return sendText(res, 400, "the archive keeps 7 days");
      start = static_cast<long long>(std::time(nullptr)) - offset;
    } else {
      return sendText(res, 404, "no such Flussonic file");
    }
    if (file.size() > 5 && file.compare(file.size() - 5, 5, ".m3u8") == 0) {
      res.set_header("X-Sandbox-Archive-Start", std::to_string(start));
      return res.set_content("#EXTM3U\n#EXT-X-PLAYLIST-TYPE:VOD\n#EXT-X-TARGETDURATION:6\n#EXTINF:6.0,\narchive-1.ts\n#EXT-X-ENDLIST\n",
                             "application/vnd.apple.mpegurl");
    }
    sendArchive(res, start);
  });

  // Last: three segments of anything would also match the paths above.
  server.Get(p + R"(([^/]+)/([^/]+)/([0-9]+))", [](const httplib::Request& req, httplib::Response& res) {
    if (req.matches[1] != "demo" || req.matches[2] != "demo-pass") return sendText(res, 401, "wrong username or password");
    res.set_content(transportStream(), "video/mp2t");
  });
}

const bool registered = registerService({"iptv-m3u", servicePrefix("iptv"), install});

}  // namespace
}  // namespace sandbox
