// Playlists, their guides and catch-up addresses against the sandbox over loopback HTTP.
#include "vantry/m3u/catchup.hpp"
#include "vantry/m3u/guide.hpp"
#include "vantry/m3u/playlist_reader.hpp"

#include "netlace/errors.hpp"
#include "netlace/session.hpp"
#include "sandbox/server.hpp"
#include "testing/sandbox_suite.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <cmath>

namespace vantry {
namespace {

// Each test gets a fresh netlace::Session, while the sandbox server comes from the suite through
// the static `server` member.
class M3USandboxTest : public testing_support::SandboxSuite {
 protected:
  // Base of the sandbox IPTV service. Panel, guide and stream addresses are all compared by
  // concatenating onto it, so no test depends on a fixed host or port.
  static std::string iptv() { return server->serviceURL("iptv"); }
  // The query is appended as given, with no encoding, so callers pass it already escaped.
  static std::string panel(const std::string& query) { return iptv() + "get.php?" + query; }
  // An address fetched as a player would.
  static httplib::Result fetch(const std::string& address) {
    // Splits the address into the server root and a path, because httplib takes the host and the
    // path separately.
    const std::string root = server->rootURL();
    // rfind(root, 0) only matches at position 0, so this is a starts-with test. It fails for any
    // address outside the sandbox and prints that address with credentials masked.
    EXPECT_EQ(address.rfind(root, 0), 0u) << maskedM3UAddress(address);
    httplib::Client client(root);
    // The substr assumes the root prefix checked above. A connection failure gives a null Result,
    // which callers test before reading the status.
    return client.Get(address.substr(root.size()).c_str());
  }
  // Exact title match, first match wins. It throws instead of returning a bad reference, and the
  // returned reference lives as long as the playlist does.
  static const M3UEntry& named(const M3UPlaylist& p, std::string_view title) {
    auto it = std::find_if(p.entries.begin(), p.entries.end(), [&](const auto& e) { return e.title == title; });
    if (it == p.entries.end()) throw std::runtime_error("no entry " + std::string(title));
    return *it;
  }

  netlace::Session session;
};

TEST_F(M3USandboxTest, ThePanelsPlaylistOfItsLoginReadsAndItsAddressesPlay) {
  auto plus = session.requestAndConstructSuccessOrThrow(
      M3UPlaylistRequest(panel("username=demo&password=demo-pass&type=m3u_plus")));
  // The sandbox panel writes nine entries and one guide address for this login, and the indexed
  // checks below rely on that order.
  ASSERT_EQ(plus.entries.size(), 9u);
  ASSERT_EQ(plus.header.guideAddresses.size(), 1u);
  // The m3u_plus header carries the xmltv address with the login kept in its query.
  EXPECT_EQ(plus.header.guideAddresses[0], iptv() + "xmltv.php?username=demo&password=demo-pass");
  const auto& bbc = plus.entries[0];
  EXPECT_EQ(bbc.title, "UK: BBC One FHD");
  EXPECT_EQ(bbc.tvgId, "bbc1.uk");
  EXPECT_EQ(bbc.tvgName, "UK: BBC One FHD");
  EXPECT_EQ(bbc.group, "UK | Entertainment");
  // channel() derives a name from the title: "UK: BBC One FHD" yields "BBC One".
  EXPECT_EQ(bbc.channel().name(), "BBC One");
  EXPECT_EQ(bbc.url, iptv() + "demo/demo-pass/1001");
  // Masking replaces the username and password path segments with *** and keeps the stream id.
  EXPECT_EQ(maskedM3UAddress(bbc.url), iptv() + "***/***/1001");
  EXPECT_EQ(plus.entries[4].group, "FR | G\xC3\xA9n\xC3\xA9raliste");
  EXPECT_EQ(plus.entries.back().url, iptv() + "movie/demo/demo-pass/2002.mp4");
  // Every entry, live or movie, must really be served, so a wrong address layout in either the
  // reader or the panel shows up here.
  for (const auto& e : plus.entries) {
    auto answer = fetch(e.url);
    ASSERT_TRUE(answer) << e.title;
    EXPECT_EQ(answer->status, 200) << e.title;
  }

  // type=m3u with output=ts lists the same nine channels but with no attributes and no header
  // guide. Live addresses gain the /live/ segment and a .ts extension.
  auto ts = session.requestAndConstructSuccessOrThrow(
      M3UPlaylistRequest(panel("username=demo&password=demo-pass&type=m3u&output=ts")));
  ASSERT_EQ(ts.entries.size(), 9u);
  EXPECT_TRUE(ts.entries[0].attributes.empty()) << "type=m3u writes titles only";
  EXPECT_TRUE(ts.header.guideAddresses.empty());
  EXPECT_EQ(ts.entries[0].url, iptv() + "live/demo/demo-pass/1001.ts");
  EXPECT_EQ(fetch(ts.entries[0].url)->get_header_value("Content-Type"), "video/mp2t");
}

// The panel refuses a wrong password with 401. The thrown error's text is checked to leave the
// password out.
TEST_F(M3USandboxTest, AWrongLoginIsTheStatusErrorAndItsTextKeepsNoCredential) {
  try {
    session.requestAndConstructSuccessOrThrow(M3UPlaylistRequest(panel("username=demo&password=wrong-secret&type=m3u_plus")));
    ADD_FAILURE() << "no error";
  } catch (const netlace::HTTPStatusError& e) {
    EXPECT_EQ(e.statusCode(), 401);
    EXPECT_EQ(std::string(e.what()).find("wrong-secret"), std::string::npos) << e.what();
  }
}

// The handler form delivers each entry and the header to callbacks during the download and returns
// an empty playlist. The copy served with ?file=gz, read in the collecting form, must give the
// same titles in the same order and the same guide addresses.
TEST_F(M3USandboxTest, EntriesArriveWhileThePlaylistDownloadsPlainOrGzip) {
  std::vector<std::string> streamed;
  std::vector<std::string> guides;
  auto result = session.requestAndConstructSuccessOrThrow(M3UPlaylistRequest(
      iptv() + "m3u/catchup.m3u", [&](M3UEntry&& e) { streamed.push_back(e.title); },
      [&](const M3UPlaylistHeader& h) { guides = h.guideAddresses; }));
  EXPECT_TRUE(result.entries.empty()) << "the handler form keeps nothing";
  EXPECT_EQ(streamed.size(), 7u);
  EXPECT_EQ(guides.size(), 2u);
  auto gz = session.requestAndConstructSuccessOrThrow(M3UPlaylistRequest(iptv() + "m3u/catchup.m3u?file=gz"));
  ASSERT_EQ(gz.entries.size(), streamed.size());
  for (std::size_t i = 0; i < streamed.size(); ++i) EXPECT_EQ(gz.entries[i].title, streamed[i]);
  EXPECT_EQ(gz.header.guideAddresses, guides);
}

// An HLS media playlist and an HTML page are each rejected with their own error kind, not read as
// an empty channel list.
TEST_F(M3USandboxTest, AStreamPlaylistOrAnHTMLPageIsNotAChannelList) {
  const std::pair<const char*, M3UReadError::Kind> cases[] = {{"m3u/hls-stream.m3u8", M3UReadError::Kind::mediaPlaylist},
                                                               {"m3u/not-a-playlist", M3UReadError::Kind::notAPlaylist}};
  for (const auto& [path, kind] : cases) {
    try {
      session.requestAndConstructSuccessOrThrow(M3UPlaylistRequest(iptv() + path));
      ADD_FAILURE() << path << ": no error";
    } catch (const M3UReadError& e) {
      EXPECT_EQ(e.kind(), kind) << path << ": " << e.what();
    }
  }
}

// The same matcher and channel set go to every guide download, one per header guide address, and
// the parsed data are merged into one M3UGuide.
TEST_F(M3USandboxTest, TheHeadersGuidesGiveNowAndNextByEachKindOfMatch) {
  auto playlist = session.requestAndConstructSuccessOrThrow(M3UPlaylistRequest(iptv() + "m3u/catchup.m3u"));
  auto matcher = std::make_shared<M3UGuideMatcher>(playlist.entries);
  auto wanted = std::make_shared<IPTVGuideChannelSet>();
  std::vector<M3UGuideData> data;
  for (const auto& address : playlist.header.guideAddresses)
    data.push_back(session.requestAndConstructSuccessOrThrow(M3UGuideRequest(address, matcher, wanted)));
  M3UGuide guide(std::move(data));

  // Each case names an entry, the guide channel it must resolve to, the rule that matched it
  // (tvg-id, tvg-name or a cleaned title) and whether a programme covers the present.
  struct Case {
    const char* title;
    const char* channel;
    M3UGuideMatchKind by;
    bool onNow;  // the "now" sample covers the present
  };
  const Case cases[] = {
      {"UK: BBC One FHD", "bbc1.uk", M3UGuideMatchKind::tvgId, true},
      {"DE: Das Erste HD", "daserste.de", M3UGuideMatchKind::tvgName, true},
      {"UK: Sky News (1080p)", "skynews.uk", M3UGuideMatchKind::tvgId, true},
      {"NHK\xE7\xB7\x8F\xE5\x90\x88 HD", "nhk-g.jp", M3UGuideMatchKind::cleanName, false},
  };
  // A single `present` serves every lookup, so a slot boundary cannot fall between two cases.
  const Date present = now();
  for (const auto& c : cases) {
    auto answer = guide.nowAndNext(named(playlist, c.title), present);
    ASSERT_TRUE(answer.match) << c.title;
    EXPECT_EQ(answer.match->channel, c.channel) << c.title;
    EXPECT_EQ(answer.match->by, c.by) << c.title;
    EXPECT_EQ(answer.now.has_value(), c.onNow) << c.title;
  }
  // France 2 carries tvg-shift="1": its programmes show an hour later than the guide writes them.
  const auto& france2 = named(playlist, "FR: France 2 SD");
  auto shifted = guide.nowAndNext(france2, present);
  ASSERT_TRUE(shifted.now);
  // Checks that the shifted start, moved back one hour, lies on a half-hour boundary. For example,
  // a start of 3600 + 1800·k seconds gives a remainder of 0.
  const double start = timeIntervalSince1970(shifted.now->startDate);
  EXPECT_EQ(std::fmod(start - 3600, 1800.0), 0.0) << "half-hour slots, moved by one hour";
}

TEST_F(M3USandboxTest, EveryCatchupConventionAddressIsServedFromTheRequestedStart) {
  auto playlist = session.requestAndConstructSuccessOrThrow(M3UPlaylistRequest(iptv() + "m3u/catchup.m3u"));
  const Date present = now();
  // One hour back, floored to whole seconds, so the integer second the sandbox echoes can equal
  // the value computed here.
  const Date start = dateWithTimeIntervalSince1970(std::floor(timeIntervalSince1970(present)) - 3600);
  std::set<M3UCatchupConvention> seen;
  for (const auto& e : playlist.entries) {
    if (!e.catchup) continue;
    auto result = m3uCatchupAddress(e, playlist.header, start, 30, present);
    // Records the convention each catch-up entry resolved to. The set must end with five distinct
    // conventions.
    seen.insert(result.convention);
    auto answer = fetch(result.address.url());
    ASSERT_TRUE(answer) << result.address;
    EXPECT_EQ(answer->status, 200) << result.address << ": " << answer->body;
    if (result.convention != M3UCatchupConvention::xc) {
      // The Xtream form writes minutes; the others say which second they read.
      EXPECT_EQ(answer->get_header_value("X-Sandbox-Archive-Start"), std::to_string(static_cast<long long>(timeIntervalSince1970(start))))
          << result.address;
    }
    // description() is the printable form of the address, so neither the panel password nor the
    // token may appear in it.
    EXPECT_EQ(result.address.description().find("demo-pass"), std::string::npos) << result.address;
    EXPECT_EQ(result.address.description().find("sandbox-token"), std::string::npos) << result.address;
  }
  EXPECT_EQ(seen.size(), 5u) << "xc, default, shift, flussonic and append";

  // The relative Flussonic form reaches the same archive.
  auto relative = m3uCatchupAddress(named(playlist, "FR: TF1 FHD"), playlist.header, start, 30, present,
                                    M3UFlussonicForm::relative);
  // Goes through the same fetch as the absolute forms, which fails the test unless url() starts at
  // the sandbox root.
  auto answer = fetch(relative.address.url());
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200) << relative.address;
}

}  // namespace
}  // namespace vantry
