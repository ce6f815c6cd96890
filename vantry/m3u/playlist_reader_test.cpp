// The streaming playlist reader on small fixtures of each quirk real playlists show, every one fed
// whole, in 7-byte pieces and byte by byte (and gzip-compressed the same ways): the pieces must never
// change what is read.
#include "vantry/m3u/playlist_reader.hpp"

#include "testing/gzip.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <tuple>
#include <utility>

namespace vantry {
namespace {

// Reads `bytes` in pieces of `piece` bytes (0: whole) through the handler form; the header is the one
// announced to the header handler.
M3UPlaylist readInPieces(const std::string& bytes, std::size_t piece) {
  // Entries and the header go into a playlist built here, so the handler form can be checked
  // against what the collecting form would give.
  M3UPlaylist out;
  bool announced = false;
  // The handler form keeps nothing of its own. Each entry is moved out, and checking `announced`
  // here proves the header handler ran before the first entry arrived.
  M3UPlaylistReader reader([&](M3UEntry&& e) {
    EXPECT_TRUE(announced) << "the header is announced before the first entry";
    out.entries.push_back(std::move(e));
  });
  // The header is copied at the moment it is announced. Keys that a later "#EXTM3U" line adds
  // never reach `out.header`, which the "second #EXTM3U" case relies on.
  reader.setHeaderHandler([&](const M3UPlaylistHeader& h) {
    EXPECT_FALSE(announced) << "the header is announced once";
    announced = true;
    out.header = h;
  });
  // A piece size of 0 means one write of everything. An empty input still gets a nonzero step, and
  // with no bytes the loop body never runs.
  if (piece == 0) piece = bytes.size() ? bytes.size() : 1;
  // `substr` clamps the last piece. For example, 20 bytes in 7-byte pieces are written as 7, 7 and
  // 6 bytes, so line ends, quotes and multi-byte characters fall across writes.
  for (std::size_t at = 0; at < bytes.size(); at += piece) reader.write(std::string_view(bytes).substr(at, piece));
  // `finish` ends a last line that has no line end. For a playlist without a header, this is also
  // where the header gets announced.
  reader.finish();
  // Every read announces a header, including one of a playlist with no "#EXTM3U" line.
  EXPECT_TRUE(announced);
  return out;
}

// One way of feeding a fixture. With `gzip` set, the text is compressed first and the compressed
// bytes are split, so the pieces cut through deflate data rather than text.
struct PieceMode {
  const char* name;
  std::size_t piece;
  bool gzip;
};
// These are three piece sizes, each plain and compressed. Every quirk and every error case runs
// through all six.
const PieceMode pieceModes[] = {{"whole", 0, false}, {"7-byte", 7, false}, {"1-byte", 1, false},
                                {"gzip whole", 0, true}, {"gzip 7-byte", 7, true}, {"gzip 1-byte", 1, true}};

// A playlist and the checks that must hold for each of the six ways of reading it.
struct QuirkCase {
  const char* name;
  std::string playlist;
  std::function<void(const M3UPlaylist&)> check;
};

// The key is matched by `m3uAttribute`, without regard to letter case. The value is copied into an
// owned optional string so EXPECT_EQ can compare it with a literal or with nullopt.
std::optional<std::string> attr(const M3UEntry& e, std::string_view key) {
  auto v = m3uAttribute(e.attributes, key);
  return v ? std::optional<std::string>(std::string(*v)) : std::nullopt;
}

std::vector<QuirkCase> quirkCases() {
  return {
      {"header attributes, guide lists and defaults",
       "#EXTM3U url-tvg=\"http://a.example/g1.xml.gz, http://a.example/g2.xml\" x-tvg-url=\"http://a.example/g2.xml,http://b.example/g3.xml\" "
       "tvg-shift=\"-1.5\" catchup=\"append\" catchup-days=\"5\" catchup-source=\"?s={utc}\"\n"
       "#EXTINF:-1,One\nhttp://s.example/1\n"
       "#EXTINF:-1 catchup=\"shift\" catchup-days=\"2\" tvg-shift=\"2\",Two\nhttp://s.example/2\n",
       [](const M3UPlaylist& p) {
         EXPECT_TRUE(p.header.present);
         // "url-tvg" gives g1 and g2, and "x-tvg-url" gives g2 and g3. The blank after the comma
         // is dropped and the repeated g2 is kept once, which leaves three addresses in order.
         EXPECT_EQ(p.header.guideAddresses, (std::vector<std::string>{"http://a.example/g1.xml.gz", "http://a.example/g2.xml",
                                                                     "http://b.example/g3.xml"}));
         ASSERT_EQ(p.entries.size(), 2u);
         EXPECT_EQ(p.entries[0].catchup, "append");
         EXPECT_EQ(p.entries[0].catchupDays, 5);
         EXPECT_EQ(p.entries[0].catchupSource, "?s={utc}");
         // The first entry sets no tvg-shift of its own, so it carries the header's -1.5.
         EXPECT_EQ(p.entries[0].tvgShift, -1.5);
         EXPECT_TRUE(p.entries[0].attributes.empty()) << "header defaults are not the entry's attributes";
         // The second entry's own catchup, catchup-days and tvg-shift take precedence over the
         // header's defaults.
         EXPECT_EQ(p.entries[1].catchup, "shift");
         EXPECT_EQ(p.entries[1].catchupDays, 2);
         EXPECT_EQ(p.entries[1].tvgShift, 2);
       }},
      {"unquoted header values and a quote the writer never closed",
       "#EXTM3U deinterlace=1 url-tvg=\"http://e.example/epg.xml.gz catchup-correction=\"-2.5\" tvg-shift=0 cache=500\n"
       "#EXTINF:0,X\nhttp://s.example/x\n",
       [](const M3UPlaylist& p) {
         // The quote opened after url-tvg is never closed, yet the value still stops before the
         // next key. The keys after it, unquoted ones included, are read.
         EXPECT_EQ(p.header.guideAddresses, std::vector<std::string>{"http://e.example/epg.xml.gz"});
         EXPECT_EQ(m3uAttribute(p.header.attributes, "deinterlace"), "1");
         EXPECT_EQ(p.header.tvgShift, 0);
         EXPECT_EQ(m3uAttribute(p.header.attributes, "cache"), "500");
         ASSERT_EQ(p.entries.size(), 1u);
         // A duration of 0 is kept as 0 and not taken as missing.
         EXPECT_EQ(p.entries[0].duration, 0);
       }},
      {"common fields, commas inside quotes, title after the first comma outside them",
       "#EXTM3U\n#EXTINF:-1 tvg-id=\"bbc1.uk\" tvg-name=\"The Good, the Bad\" tvg-logo=\"http://l.example/a.png,b.png\" "
       "group-title=\"Films\" tvg-chno=\"24.6\" timeshift=\"3\" custom=\"kept\",The Good, the Bad and the Ugly\nmovie.m3u8\n",
       [](const M3UPlaylist& p) {
         ASSERT_EQ(p.entries.size(), 1u);
         const auto& e = p.entries[0];
         // The commas in tvg-name and tvg-logo lie inside quotes, so the title starts after the
         // comma that follows the closing quote of "custom".
         EXPECT_EQ(e.title, "The Good, the Bad and the Ugly");
         EXPECT_EQ(e.tvgId, "bbc1.uk");
         EXPECT_EQ(e.tvgName, "The Good, the Bad");
         // A comma inside an entry attribute stays in the value. Splitting on commas applies only
         // to the header's guide lists.
         EXPECT_EQ(e.tvgLogo, "http://l.example/a.png,b.png");
         EXPECT_EQ(e.group, "Films");
         EXPECT_EQ(e.tvgChno, "24.6");
         EXPECT_EQ(e.catchupDays, 3) << "timeshift stands in for catchup-days";
         EXPECT_EQ(e.duration, -1);
         EXPECT_EQ(e.url, "movie.m3u8");
         EXPECT_EQ(attr(e, "custom"), "kept");
         // All seven attributes are kept as given, including the ones also copied into fields,
         // such as timeshift.
         EXPECT_EQ(e.attributes.size(), 7u);
       }},
      {"bare values, odd spacing, key case, a blank before the comma",
       "#EXTM3U\n#EXTINF: -1  tvg-ID=\"CH1\"  radio=true group-title=\"TEST\" ,Title one\nhttp://s.example/1\n"
       "#EXTINF: -1, name,with comma\nhttp://s.example/2\n#EXTINF:-1 tvg-id='single',Quoted\nhttp://s.example/3\n",
       [](const M3UPlaylist& p) {
         ASSERT_EQ(p.entries.size(), 3u);
         // The key is spelled "tvg-ID", and it still fills tvgId because keys match without regard
         // to case.
         EXPECT_EQ(p.entries[0].tvgId, "CH1");
         EXPECT_EQ(attr(p.entries[0], "radio"), "true");
         // The blank between the last value and the comma does not reach the title.
         EXPECT_EQ(p.entries[0].title, "Title one");
         EXPECT_EQ(p.entries[0].duration, -1);
         // Only the first comma outside quotes separates the title, and the blank after it is
         // dropped, so later commas stay in the title.
         EXPECT_EQ(p.entries[1].title, "name,with comma");
         // Single quotes delimit a value just as double quotes do.
         EXPECT_EQ(p.entries[2].tvgId, "single");
       }},
      {"#EXTGRP, #EXTVLCOPT and #KODIPROP belong to their entry",
       "#EXTM3U\n#EXTINF:-1,A\n#EXTGRP:News\n#EXTVLCOPT:http-user-agent=Mozilla/5.0 (X11; Linux)\n"
       "#EXTVLCOPT:http-referrer=http://r.example/\n#KODIPROP:inputstream.adaptive.manifest_type=mpd\nhttp://s.example/a.mpd\n"
       "#EXTINF:-1 group-title=\"Sport\",B\n#EXTGRP:Ignored\nhttp://s.example/b\n#EXTINF:-1,C\nhttp://s.example/c\n",
       [](const M3UPlaylist& p) {
         ASSERT_EQ(p.entries.size(), 3u);
         // Entry A has no group-title, so the "#EXTGRP:" line that follows its "#EXTINF" supplies
         // the group.
         EXPECT_EQ(p.entries[0].group, "News");
         const std::vector<std::pair<std::string, std::string>> options{
             {"http-user-agent", "Mozilla/5.0 (X11; Linux)"},
             {"http-referrer", "http://r.example/"},
             {"inputstream.adaptive.manifest_type", "mpd"}};
         // Options from both tag kinds stay in one list, in the order of their lines. The blanks
         // and parentheses of the user-agent value are kept.
         EXPECT_EQ(p.entries[0].options, options);
         EXPECT_EQ(p.entries[1].group, "Sport") << "group-title wins over #EXTGRP";
         EXPECT_FALSE(p.entries[2].group) << "#EXTGRP does not leak into the next entry";
         EXPECT_TRUE(p.entries[2].options.empty());
       }},
      {"BOM, CRLF, indented lines, blank lines, a blank line before the address",
       "\xEF\xBB\xBF#EXTM3U\r\n\r\n    #EXTINF:-1 tvg-id=\"a\",A\r\n\r\n\r\n   http://s.example/a   \r\n\t#EXTINF:-1,B\r\n\r\nhttp://s.example/b\r\n",
       [](const M3UPlaylist& p) {
         // The marker bytes ahead of "#EXTM3U" on the first line do not hide the header.
         EXPECT_TRUE(p.header.present);
         ASSERT_EQ(p.entries.size(), 2u);
         // Blanks around the address and its CR are trimmed.
         EXPECT_EQ(p.entries[0].url, "http://s.example/a");
         // Each CRLF counts as one line end. The lines run #EXTM3U (1), blank (2), #EXTINF (3),
         // blank (4), blank (5), address (6), and blank lines between "#EXTINF" and the address do
         // not end the entry.
         EXPECT_EQ(p.entries[0].line, 6u);
         EXPECT_EQ(p.entries[1].title, "B");
         // The count continues with #EXTINF B (7), blank (8), address (9).
         EXPECT_EQ(p.entries[1].line, 9u);
       }},
      {"CR-only line ends",
       "#EXTM3U\r#EXTINF:-1,A\rhttp://s.example/a\r#EXTINF:-1,B\rhttp://s.example/b",
       [](const M3UPlaylist& p) {
         // A lone CR ends a line. In the 1-byte modes each CR arrives in a write of its own, yet
         // no extra line is counted.
         ASSERT_EQ(p.entries.size(), 2u);
         EXPECT_EQ(p.entries[1].url, "http://s.example/b") << "the last line needs no line end";
         EXPECT_EQ(p.entries[1].line, 5u);
       }},
      {"invalid UTF-8 becomes U+FFFD and nothing else changes",
       "#EXTM3U\n#EXTINF:-1 group-title=\"Fran\xE7" "ais\",T\xE9l\xE9 \xF0\x9F\x8C\x8D\nhttp://s.example/\xFF\n",
       [](const M3UPlaylist& p) {
         // Each invalid byte is replaced in the group, the title and the address alike. The valid
         // sequence after the blank in the title passes unchanged.
         ASSERT_EQ(p.entries.size(), 1u);
         EXPECT_EQ(p.entries[0].group, "Fran\xEF\xBF\xBD" "ais");
         EXPECT_EQ(p.entries[0].title, "T\xEF\xBF\xBDl\xEF\xBF\xBD \xF0\x9F\x8C\x8D");
         EXPECT_EQ(p.entries[0].url, "http://s.example/\xEF\xBF\xBD");
       }},
      {"unknown tags and #EXT-X- lines inside a channel list are skipped",
       "#EXTM3U\n#EXT-X-APP APTV\n#EXT-X-SUB-URL http://x.example/\n#PLAYLIST:Mine\n# a comment\n"
       "#EXTINF:-1,L\n#EXT-X-PLAYLIST-TYPE:VOD\nhttp://s.example/l.mkv\n",
       [](const M3UPlaylist& p) {
         // These "#EXT-X-" tags do not raise the media-playlist error of the error test. A tag
         // between "#EXTINF" and its address does not end the entry either.
         ASSERT_EQ(p.entries.size(), 1u);
         EXPECT_EQ(p.entries[0].title, "L");
         // Unknown tags add no attributes to the entry they sit in.
         EXPECT_TRUE(p.entries[0].attributes.empty());
       }},
      {"an address keeps its | suffix; a plain M3U address is an entry without a title",
       "#EXTM3U\n#EXTINF:-1,Piped\nhttp://s.example/p.m3u8|Referer=\"http://r.example/\"|User-Agent=\"UA 1.0\"\nhttp://s.example/plain.ts\n",
       [](const M3UPlaylist& p) {
         ASSERT_EQ(p.entries.size(), 2u);
         // The address is kept whole, with the "|" parts and their quotes.
         EXPECT_EQ(p.entries[0].url, "http://s.example/p.m3u8|Referer=\"http://r.example/\"|User-Agent=\"UA 1.0\"");
         // An address line that no "#EXTINF" precedes still becomes an entry, with an empty title.
         EXPECT_EQ(p.entries[1].title, "");
         EXPECT_EQ(p.entries[1].url, "http://s.example/plain.ts");
       }},
      {"a second #EXTM3U adds its guides; an #EXTINF without address is dropped",
       "#EXTM3U url-tvg=\"http://g.example/1.xml\"\n#EXTINF:-1,A\nhttp://s.example/a\n========\n"
       "#EXTM3U url-tvg=\"http://g.example/2.xml\"\n#EXTINF:-1,Lost\n#EXTINF:-1,B\nhttp://s.example/b\n#EXTINF:-1,End\n",
       [](const M3UPlaylist& p) {
         // The header is announced before the first entry, so the handler saw the first guide only.
         EXPECT_EQ(p.header.guideAddresses, std::vector<std::string>{"http://g.example/1.xml"});
         // "Lost" is dropped when the next "#EXTINF" arrives, and "End" is dropped at the end. The
         // "========" line after A becomes an entry of its own, so the entries are A, "========"
         // and B.
         ASSERT_EQ(p.entries.size(), 3u);
         EXPECT_EQ(p.entries[1].url, "========");
         EXPECT_EQ(p.entries[2].title, "B");
       }},
      {"the title goes through the channel-name parser",
       "#EXTM3U\n#EXTINF:-1 tvg-id=\"x\",UK: BBC One FHD (Backup)\nhttp://s.example/1\n#EXTINF:-1,DE: Sky Sport 1 HEVC 5.1\nhttp://s.example/2\n",
       [](const M3UPlaylist& p) {
         ASSERT_EQ(p.entries.size(), 2u);
         // From "UK: BBC One FHD (Backup)" the parser is expected to give the name "BBC One", the
         // quality fhd and the token "Backup".
         EXPECT_EQ(p.entries[0].channel().name(), "BBC One");
         EXPECT_EQ(p.entries[0].channel().quality(), Quality::fhd);
         EXPECT_EQ(p.entries[0].channel().tokens(), std::vector<std::string>{"Backup"});
         EXPECT_EQ(p.entries[1].channel().tokens(), (std::vector<std::string>{"HEVC", "5.1"}));
       }},
      {"no header at all",
       "#EXTINF:-1,A\nhttp://s.example/a\n",
       [](const M3UPlaylist& p) {
         // Entries are still read without a header. `readInPieces` has also checked that the
         // header was announced, which happens at the end here.
         EXPECT_FALSE(p.header.present);
         ASSERT_EQ(p.entries.size(), 1u);
       }},
  };
}

// Every case is read in all six modes. The trace names the case and the mode, so a failure shows
// which piece size changed the result.
TEST(M3UPlaylistReaderTest, EveryQuirkReadsTheSameInEveryPieceSize) {
  for (const auto& c : quirkCases()) {
    for (const auto& mode : pieceModes) {
      SCOPED_TRACE(std::string(c.name) + " / " + mode.name);
      c.check(readInPieces(mode.gzip ? testing_support::gzipped(c.playlist) : c.playlist, mode.piece));
    }
  }
}

// The collecting form extends its own header with each "#EXTM3U" line. Unlike the handler form,
// its result holds the guides of both header lines.
TEST(M3UPlaylistReaderTest, TheCollectingFormKeepsEveryEntryAndTheLastHeader) {
  M3UPlaylistReader reader;
  const std::string text =
      "#EXTM3U url-tvg=\"http://g.example/1.xml\"\n#EXTINF:-1,A\nhttp://s.example/a\n"
      "#EXTM3U x-tvg-url=\"http://g.example/2.xml\"\n#EXTINF:-1,B\nhttp://s.example/b\n#EXTINF:-1,Orphan\n";
  reader.write(text);
  reader.finish();
  EXPECT_EQ(reader.entryCount(), 2u);
  // "Orphan" is never followed by an address, so it is counted as unfinished and not as an entry.
  EXPECT_EQ(reader.unfinishedEntryCount(), 1u);
  auto playlist = reader.takeResult();
  ASSERT_EQ(playlist.entries.size(), 2u);
  EXPECT_EQ(playlist.header.guideAddresses, (std::vector<std::string>{"http://g.example/1.xml", "http://g.example/2.xml"}));
}

// Everything an entry holds, for comparing two reads of one playlist.
auto fields(const M3UEntry& e) {
  // `channel().name()` is included so the lazily parsed channel is compared too, not just the raw
  // fields.
  return std::make_tuple(e.title, e.duration, e.attributes, e.options, e.tvgId, e.tvgName, e.tvgLogo, e.tvgChno, e.group,
                         e.catchup, e.catchupDays, e.catchupSource, e.tvgShift, e.url, e.line, e.channel().name());
}

// The "leaving" handler only reads the entry, so the reader reuses that entry's strings, vectors
// and channel for the next one. The "taking" handler moves each entry away. Equal fields show that
// nothing reused leaks from one entry into the next.
TEST(M3UPlaylistReaderTest, AHandlerThatLeavesTheEntrySeesWhatOneThatTakesItSees) {
  // Neighbours that differ in every way: more and fewer attributes, fields set and not, options,
  // "#EXTGRP:", the header's defaults, an entry never finished and an address without "#EXTINF".
  const std::string text =
      "#EXTM3U catchup=\"shift\" catchup-days=\"3\" tvg-shift=\"1\"\n"
      "#EXTINF:-1 tvg-id=\"one\" tvg-name=\"One HD\" tvg-logo=\"http://l.example/1.png\" group-title=\"News\" "
      "catchup-source=\"?utc={utc}\" tvg-chno=\"7\",One HD\n"
      "#EXTVLCOPT:http-user-agent=Player/1\n#KODIPROP:inputstream=adaptive\nhttp://s.example/1\n"
      "#EXTINF:0 x=\"1\",Two\n#EXTGRP:Sport\nhttp://s.example/2\n"
      "#EXTINF:-1 tvg-id=\"three-with-a-long-identifier\" timeshift=\"5\" tvg-shift=\"-2\",Three (Backup)\n"
      "#EXTINF:-1 tvg-name=\"Four\",Four FHD\nhttp://s.example/4\n"
      "http://s.example/no-extinf\n"
      "#EXTINF:-1 a=\"1\" b=\"2\" c=\"3\" d=\"4\" e=\"5\" f=\"6\" g=\"7\",Seven attributes\n"
      "#EXTVLCOPT:referrer=http://r.example/\nhttp://s.example/7\n"
      "#EXTINF:-1,\nhttp://s.example/none\n";
  std::vector<M3UEntry> taken;
  // Tuples are built inside the handler, while the entry still belongs to the reader, and compared
  // after both reads.
  std::vector<decltype(fields(std::declval<const M3UEntry&>()))> left;  // what was read, no copy of the entry
  M3UPlaylistReader taking([&](M3UEntry&& e) { taken.push_back(std::move(e)); });
  M3UPlaylistReader leaving([&](M3UEntry&& e) { left.push_back(fields(e)); });
  for (auto* reader : {&taking, &leaving}) {
    reader->write(text);
    reader->finish();
  }
  // The six entries are One, Two, Four, the address without "#EXTINF", Seven and the untitled one.
  // Three never gets an address.
  ASSERT_EQ(taken.size(), 6u);
  ASSERT_EQ(left.size(), taken.size());
  for (std::size_t i = 0; i < taken.size(); ++i) {
    SCOPED_TRACE("entry " + std::to_string(i));
    EXPECT_EQ(left[i], fields(taken[i]));
  }
  EXPECT_EQ(taken[0].options.size(), 2u);
  EXPECT_EQ(taken[1].group, "Sport");
  // Two sets no catchup of its own, so it takes the header's "shift".
  EXPECT_EQ(taken[1].catchup, "shift");
  // The unfinished entry's fields do not reach the next one.
  EXPECT_FALSE(taken[2].tvgId.has_value());
  // Four takes its own tvg-name. Its catchupDays is the header's 3, not Three's timeshift of 5,
  // and its tvgShift is the header's 1, not Three's -2.
  EXPECT_EQ(taken[2].tvgName, "Four");
  EXPECT_EQ(taken[2].catchupDays, 3);
  EXPECT_EQ(taken[2].tvgShift, 1.0);
  EXPECT_TRUE(taken[3].attributes.empty());
  EXPECT_EQ(taken[3].title, "");
  // After seven attributes, the untitled entry gets none of them, and none of Seven's option
  // either.
  EXPECT_EQ(taken[4].attributes.size(), 7u);
  EXPECT_TRUE(taken[5].attributes.empty());
  EXPECT_TRUE(taken[5].options.empty());
}

TEST(M3UPlaylistReaderTest, DurationsReadAsNumbersWhateverTheirForm) {
  // Duration texts paired with the number each must give, or nullopt where no duration is read.
  // "+-1" reads as -1, while "--1" and "++1" read as nothing.
  const std::pair<const char*, std::optional<double>> cases[] = {
      {"-1", -1.0},        {"0", 0.0},          {"+5", 5.0},        {"007", 7.0},    {"123456789", 123456789.0},
      {"1234567890", 1234567890.0}, {"12.5", 12.5}, {"-0.25", -0.25}, {"1e3", 1000.0}, {"-", std::nullopt},
      {"--1", std::nullopt}, {"+-1", -1.0},    {"++1", std::nullopt}, {"1-", std::nullopt}, {"abc", std::nullopt},
      {"", std::nullopt}};
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(std::string("duration \"") + text + "\"");
    // Each duration is read from a playlist with no header, written whole.
    const auto playlist = readInPieces(std::string("#EXTINF:") + text + ",T\nhttp://s.example/1\n", 0);
    ASSERT_EQ(playlist.entries.size(), 1u);
    EXPECT_EQ(playlist.entries[0].duration, expected);
  }
  // EXPECT_EQ would take -0 as equal to 0, so the sign is checked with `signbit`.
  const auto negativeZero = readInPieces("#EXTINF:-0,T\nhttp://s.example/1\n", 0).entries.at(0).duration;
  ASSERT_TRUE(negativeZero.has_value());
  EXPECT_TRUE(std::signbit(*negativeZero)) << "-0 stays negative zero";
}

struct ErrorCase {
  const char* name;
  std::string playlist;
  M3UReadError::Kind kind;
  std::size_t line;
  const char* mentions;
};

TEST(M3UPlaylistReaderTest, InputThatIsNoChannelListIsAClearErrorInEveryPieceSize) {
  // One byte over the limit.
  const std::string longLine(M3UPlaylistReader::maxLineBytes + 1, 'x');
  // Each case names the kind of error expected, the line it must report and a piece of the
  // message.
  const ErrorCase cases[] = {
      {"HLS media playlist", "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:6\n#EXTINF:6.0,\nseg1.ts\n",
       M3UReadError::Kind::mediaPlaylist, 3, "this is an HLS stream playlist, not a channel list (line 3"},
      {"HLS master playlist", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1280000\nlow.m3u8\n", M3UReadError::Kind::mediaPlaylist, 2,
       "not a channel list"},
      {"HTML page", "\n\n<!DOCTYPE html><html>Log in</html>\n", M3UReadError::Kind::notAPlaylist, 3,
       "not an M3U playlist: line 3 starts with \"<!DOCTYPE html>"},
      {"JSON answer", "{\"user_info\":{\"auth\":0}}", M3UReadError::Kind::notAPlaylist, 1, "not an M3U playlist"},
      {"a line longer than 1 MiB", "#EXTM3U\n#EXTINF:-1,A\n" + longLine + "\n", M3UReadError::Kind::lineTooLong, 3,
       "line 3 of the playlist is longer than 1048576 bytes"},
      {"the longest line without a line end", "#EXTM3U\n" + longLine, M3UReadError::Kind::lineTooLong, 2, "line 2"},
  };
  for (const auto& c : cases) {
    for (const auto& mode : pieceModes) {
      // Only the plain and gzip 1-byte modes of the two long-line cases are skipped. Every other
      // mode still runs them.
      if (mode.piece == 1 && c.playlist.size() > 100000) continue;  // byte by byte costs seconds here
      SCOPED_TRACE(std::string(c.name) + " / " + mode.name);
      try {
        readInPieces(mode.gzip ? testing_support::gzipped(c.playlist) : c.playlist, mode.piece);
        ADD_FAILURE() << "no error";
      } catch (const M3UReadError& e) {
        EXPECT_EQ(e.kind(), c.kind);
        EXPECT_EQ(e.line(), c.line);
        EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << e.what();
      }
    }
  }
  // Exactly the limit is still a line.
  const std::string atLimit = "#EXTM3U\n#EXTINF:-1," + std::string(M3UPlaylistReader::maxLineBytes - 11, 'y') + "\nhttp://s/\n";
  // "#EXTINF:-1," is 11 bytes, so with maxLineBytes - 11 letters the line is exactly maxLineBytes
  // long and is still read as an entry.
  EXPECT_EQ(readInPieces(atLimit, 7).entries.size(), 1u);
}

TEST(M3UPlaylistReaderTest, BrokenGzipIsAnErrorAndNotAnEmptyPlaylist) {
  const std::string text = "#EXTM3U\n#EXTINF:-1,A\nhttp://s.example/a\n";
  const std::string gz = testing_support::gzipped(text);
  // The first input loses the last 6 bytes of the gzip data. The second keeps the first 12 bytes
  // and follows them with 20 bytes of junk.
  for (const auto& broken : {gz.substr(0, gz.size() - 6), gz.substr(0, 12) + std::string(20, '\x55')}) {
    M3UPlaylistReader reader;
    // Either `write` or `finish` may throw. Broken gzip must not end as an empty playlist.
    EXPECT_THROW(
        {
          reader.write(broken);
          reader.finish();
        },
        M3UReadError);
  }
  // Two gzip members read as one stream, as gzip itself reads them.
  auto twice = readInPieces(gz + testing_support::gzipped("#EXTINF:-1,B\nhttp://s.example/b\n"), 7);
  // Concatenated gzip members are inflated one after the other, so entries from both count.
  EXPECT_EQ(twice.entries.size(), 2u);
}

TEST(M3UPlaylistReaderTest, FilesReadPlainOrGzipAndAMissingFileIsNamed) {
  // The directory name carries the process id, so runs in parallel do not share files.
  const auto dir = std::filesystem::temp_directory_path() / ("m3u-reader-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string text = "#EXTM3U\n#EXTINF:-1 group-title=\"G\",A\nhttp://s.example/a\n";
  // Binary mode leaves the gzip bytes unaltered. Each temporary stream closes its file at the end
  // of its statement, before the read.
  std::ofstream(dir / "plain.m3u", std::ios::binary) << text;
  std::ofstream(dir / "packed.m3u.gz", std::ios::binary) << testing_support::gzipped(text);
  for (const char* name : {"plain.m3u", "packed.m3u.gz"}) {
    // The same call reads both files, so the gzip data is recognised by its bytes.
    auto playlist = readM3UFile((dir / name).string());
    ASSERT_EQ(playlist.entries.size(), 1u) << name;
    EXPECT_EQ(playlist.entries[0].group, "G");
  }
  try {
    readM3UFile((dir / "missing.m3u").string());
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("missing.m3u"), std::string::npos) << e.what();
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vantry
