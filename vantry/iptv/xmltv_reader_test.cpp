/*
 * Exercises XMLTVGuideSink and readXMLTVFile on a sample guide file, on guides built in the tests
 * and on files written to a temporary directory. Most reads go through readInPieces, which cuts
 * the bytes at given sizes, so results must not depend on chunk borders, plain or gzip. The tests
 * cover date parsing, error kinds with their coding paths, refusal of entity declarations, corrupt
 * and truncated gzip data, every cut of a guide, the channel filter and its skip counts, the
 * channel and details handlers, and the JSON round trip of a guide.
 */
#include "vantry/iptv/xmltv_reader.hpp"

#include "netlace/errors.hpp"
#include "testing/loopback_server.hpp"
#include "vantry/foundation/device_context.hpp"

#include "testing/gzip.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace vantry {
namespace {

using Programme = IPTVLiveStreamChannelEPGProgramme;

Date at(double seconds) { return dateWithTimeIntervalSince1970(seconds); }

// Feeds the bytes in pieces of the given sizes (cycled) and returns the guide.
IPTVLiveStreamsEPG readInPieces(std::string_view bytes, const std::vector<std::size_t>& sizes) {
  XMLTVGuideSink sink;
  std::size_t i = 0;
  while (!bytes.empty()) {
    std::size_t n = std::min(bytes.size(), sizes[i++ % sizes.size()]);
    sink.write(bytes.substr(0, n));
    bytes.remove_prefix(n);
  }
  sink.finish();
  return sink.takeResult();
}

// One piece larger than the body, so the whole body goes in a single write.
IPTVLiveStreamsEPG readWhole(std::string_view bytes) { return readInPieces(bytes, {bytes.size() + 1}); }

// The plain filtered read that the details test takes as its reference.
std::vector<IPTVLiveStreamChannelEPGProgramme> readXMLTVFilteredForTest(std::string_view bytes,
                                                                          const IPTVGuideChannelSet& channels) {
  XMLTVGuideSink sink;
  sink.setChannelFilter(std::make_shared<const IPTVGuideChannelSet>(channels));
  sink.write(bytes);
  sink.finish();
  return sink.takeResult().programmes;
}

// Wraps programmes in a root that opens with one channel "c", so programme indices start at 0 with
// the first one given.
std::string guide(const std::string& programmes) {
  return "<?xml version=\"1.0\"?>\n<tv>\n<channel id=\"c\"><display-name>C</display-name></channel>\n" + programmes +
         "</tv>\n";
}

// `channel` carries its own leading space; passing "" leaves the programme without a channel
// attribute.
std::string programme(const std::string& start, const std::string& stop, const std::string& inner,
                      const std::string& channel = " channel=\"c\"") {
  return "<programme start=\"" + start + "\" stop=\"" + stop + "\"" + channel + ">" + inner + "</programme>\n";
}

const std::vector<Programme>& sampleProgrammes() {
  // The four programmes of the sample file in document order; the second has no description and
  // the last an empty one, which compare unequal.
  static const std::vector<Programme> expected = {
      Programme("Nachrichten – Überblick", "ard.de", "Wetter & Sport: Tor <1:0> été \"live\"", at(1706745540),
                at(1706748300)),
      Programme("Tatort", "ard.de", std::nullopt, at(1706744700), at(1706747400)),
      Programme("ニュース", "nhk.jp", "Markup <b>stays</b> & text and more", at(1706751000), at(1706756400)),
      Programme("Nested title", "nhk.jp", "", at(1706808600), at(1706812200)),
  };
  return expected;
}

TEST(XMLTVDate, ReadsTheSharedPatternAndRefusesOtherForms) {
  struct Case {
    const char* text;
    std::optional<double> seconds;
  };
  // Offsets are converted to UTC: "20240201004500 +0100" is 23:45 UTC on 31 January, 840 seconds
  // before the first case's 23:59. The refused forms are an impossible leap day, month 13, another
  // layout, a missing, colon or double-spaced offset, a letter in a digit and empty text.
  const Case cases[] = {
      {"20240131235900 +0000", 1706745540},
      {"20240201004500 +0100", 1706744700},
      {"20240201120000 -0530", 1706808600},
      {"20240229000000 +0000", 1709164800},  // leap day
      {"19691231235959 +0000", -1},
      {"00000101000000 +0000", -62167219200},  // proleptic Gregorian, far outside nanosecond clocks
      {"99991231235959 +0000", 253402300799},
      {"20230229000000 +0000", std::nullopt},
      {"20241301000000 +0000", std::nullopt},
      {"2024-01-31 23:59", std::nullopt},
      {"20240131235900", std::nullopt},
      {"20240131235900 +00:00", std::nullopt},
      {"20240131235900  +0000", std::nullopt},
      {"2024013123590a +0000", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto date = xmltvDate(c.text);
    ASSERT_EQ(date.has_value(), c.seconds.has_value()) << c.text;
    if (c.seconds) {
      EXPECT_EQ(timeIntervalSince1970(*date), *c.seconds) << c.text;
    }
  }
}

TEST(XMLTVGuideSink, ReadsTheSampleGuide) {
  // Reads the whole sample in one write as the baseline for the chunked and gzip reads.
  auto epg = readWhole(testing_support::readSourceFile("vantry/iptv/testdata/xmltv_sample.xml"));
  EXPECT_EQ(epg.programmes, sampleProgrammes());
}

TEST(XMLTVGuideSink, ChunkBoundariesAndGzipDoNotChangeTheResult) {
  const std::string xml = testing_support::readSourceFile("vantry/iptv/testdata/xmltv_sample.xml");
  const std::string gz = testing_support::gzipped(xml);
  // Two gzip members one after another read as one document.
  const std::string twoMembers = testing_support::gzipped(xml.substr(0, 300)) + testing_support::gzipped(xml.substr(300));
  std::mt19937 random(7);
  std::vector<std::size_t> randomSizes;
  // Sixty-four piece sizes from 1 to 97, drawn from a fixed seed so every run cuts the same
  // places.
  for (int i = 0; i < 64; ++i) randomSizes.push_back(1 + random() % 97);
  for (const auto& sizes : {std::vector<std::size_t>{1}, std::vector<std::size_t>{2, 3}, randomSizes}) {
    EXPECT_EQ(readInPieces(xml, sizes).programmes, sampleProgrammes());
    EXPECT_EQ(readInPieces(gz, sizes).programmes, sampleProgrammes());
    EXPECT_EQ(readInPieces(twoMembers, sizes).programmes, sampleProgrammes());
  }
}

TEST(XMLTVGuideSink, HandsProgrammesOverInOrderWithoutKeepingThem) {
  std::vector<Programme> seen;
  XMLTVGuideSink sink([&](Programme&& p) { seen.push_back(std::move(p)); });
  sink.write(testing_support::readSourceFile("vantry/iptv/testdata/xmltv_sample.xml"));
  sink.finish();
  EXPECT_EQ(seen, sampleProgrammes());
  // All four are counted although the result stays empty, because each went to the handler.
  EXPECT_EQ(sink.programmeCount(), 4u);
  EXPECT_TRUE(sink.takeResult().programmes.empty());
}

TEST(XMLTVGuideSink, EmptyRootGivesAnEmptyGuide) {
  // A self-closing root has no children, so no programme and no error.
  EXPECT_TRUE(readWhole("<tv/>").programmes.empty());
  // A "programme" that is not a child of the root is not a programme of the guide.
  EXPECT_TRUE(readWhole("<tv><x>" + programme("20240101000000 +0000", "20240101010000 +0000", "<title>T</title>") +
                        "</x></tv>")
                  .programmes.empty());
}

// The bad programme sits between two good ones, so its index is 1 and exactly one programme is
// delivered before the failure.
TEST(XMLTVGuideSink, ABadProgrammeFailsTheWholeGuide) {
  const std::string good = programme("20240101000000 +0000", "20240101010000 +0000", "<title>T</title>");
  struct Case {
    std::string bad;
    EPGDecodingError::Kind kind;
    std::string description;
    std::string codingPath;
  };
  const Case cases[] = {
      {programme("2024-01-31 23:59", "20240101010000 +0000", "<title>T</title>"), EPGDecodingError::Kind::dataCorrupted,
       "Date string does not conform to expected format", "programme[1].start"},
      {programme("20240101000000 +0000", "20240101010000", "<title>T</title>"), EPGDecodingError::Kind::dataCorrupted,
       "Date string does not conform to expected format", "programme[1].stop"},
      {programme("20240101000000 +0000", "20240101010000 +0000", "<desc>D</desc>"),
       EPGDecodingError::Kind::keyNotFound, "No value associated with key \"title\"", "programme[1].title"},
      {programme("20240101000000 +0000", "20240101010000 +0000", "<title>T</title>", ""),
       EPGDecodingError::Kind::keyNotFound, "No value associated with key \"channel\"", "programme[1].channel"},
      {"<programme stop=\"20240101010000 +0000\" channel=\"c\"><title>T</title></programme>",
       EPGDecodingError::Kind::keyNotFound, "No value associated with key \"start\"", "programme[1].start"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bad);
    std::size_t delivered = 0;
    XMLTVGuideSink sink([&](Programme&&) { ++delivered; });
    try {
      sink.write(guide(good + c.bad + good));
      sink.finish();
      ADD_FAILURE() << "the guide was read";
    } catch (const EPGDecodingError& e) {
      EXPECT_EQ(e.kind(), c.kind);
      EXPECT_EQ(std::string(e.what()), c.description);
      EXPECT_EQ(e.codingPath(), c.codingPath);
    }
    EXPECT_EQ(delivered, 1u);  // reading stopped at the bad programme
  }
  // A runaway text ends the guide instead of growing without bound.
  try {
    // The description is one byte over the limit; it belongs to the second programme, so the path
    // names programme[1].
    readWhole(guide(good + programme("20240101000000 +0000", "20240101010000 +0000",
                                     "<title>T</title><desc>" +
                                         std::string(XMLTVGuideSink::maxElementTextBytes + 1, 'x') + "</desc>")));
    ADD_FAILURE() << "an oversized description was read";
  } catch (const EPGDecodingError& e) {
    EXPECT_EQ(e.codingPath(), "programme[1].desc");
    EXPECT_NE(std::string(e.what()).find("longer than"), std::string::npos) << e.what();
  }
  // Without a handler nothing of the guide comes out.
  XMLTVGuideSink sink;
  // The whole guide goes in one write, so the error surfaces from write itself, before finish.
  EXPECT_THROW(sink.write(guide(good + cases[0].bad)), EPGDecodingError);
}

TEST(XMLTVGuideSink, RefusesEntityDeclarationsAndMalformedDocuments) {
  // Nine levels of entities, each made of ten references to the level below, so expanding lol9
  // would give 10^9 copies of the base text; the reader must refuse the declarations instead.
  std::string laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE tv [\n<!ENTITY lol \"lol\">\n";
  for (int i = 1; i <= 9; ++i) {
    laughs += "<!ENTITY lol" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j) laughs += "&lol" + (i == 1 ? std::string() : std::to_string(i - 1)) + ";";
    laughs += "\">\n";
  }
  laughs += "]>\n<tv>" + programme("20240101000000 +0000", "20240101010000 +0000", "<title>&lol9;</title>") + "</tv>";
  // An entity declared with a SYSTEM identifier, also refused for being a declaration before any
  // reference is resolved.
  const std::string external =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE tv [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>\n<tv>" +
      programme("20240101000000 +0000", "20240101010000 +0000", "<title>&x;</title>") + "</tv>";
  struct Case {
    std::string name;
    std::string bytes;
    std::string mentions;
  };
  const Case cases[] = {
      {"billion laughs", laughs, "entity declarations are not accepted"},
      {"external entity", external, "entity declarations are not accepted"},
      {"billion laughs in gzip", testing_support::gzipped(laughs), "entity declarations are not accepted"},
      {"undeclared entity", guide("<programme><title>&nbsp;</title></programme>"), "undefined entity"},
      {"truncated", guide("").substr(0, 60), "line"},
      {"mismatched tag", "<tv><programme></tv>", "mismatched tag"},
      {"empty body", "", "no element found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      readWhole(c.bytes);
      ADD_FAILURE() << "the document was read";
    } catch (const netlace::ResponseDecodingError& e) {
      EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << e.what();
    }
  }
}

TEST(XMLTVGuideSink, ReportsCorruptAndTruncatedGzipData) {
  const std::string gz = testing_support::gzipped(testing_support::readSourceFile("vantry/iptv/testdata/xmltv_sample.xml"));
  std::string corrupt = gz;
  // Flips bits in twenty bytes of the compressed data; the result may fail in gzip or in the
  // parser, and both are accepted.
  for (std::size_t i = 20; i < 40; ++i) corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5a);
  try {
    readWhole(corrupt);
    ADD_FAILURE() << "corrupt gzip was read";
  } catch (const EPGDecodingError& e) {
    EXPECT_NE(std::string(e.what()).find("gzip data is corrupt"), std::string::npos) << e.what();
  } catch (const netlace::ResponseDecodingError&) {
    // inflating may yield bytes that expat refuses first; either way the guide fails
  }
  try {
    // Dropping the last 10 bytes removes the 8-byte gzip trailer and two bytes before it, which
    // must read as truncation, not corruption.
    readWhole(gz.substr(0, gz.size() - 10));
    ADD_FAILURE() << "truncated gzip was read";
  } catch (const EPGDecodingError& e) {
    EXPECT_EQ(std::string(e.what()), "The guide's gzip data is truncated");
  }
}

TEST(XMLTVGuideSink, EveryCutOfAGuideFailsCleanly) {
  // A body cut anywhere (a dropped connection, a partial file) is an error of the reader's own
  // kinds, never a crash or a short guide read as whole.
  const std::string xml = testing_support::readSourceFile("vantry/iptv/testdata/xmltv_sample.xml");
  for (const std::string& bytes : {xml, testing_support::gzipped(xml)}) {
    // Prefixes from 0 up to size - 2 bytes, so every cut lacks at least the last two bytes; each
    // must throw one of the two error types.
    for (std::size_t cut = 0; cut + 1 < bytes.size(); ++cut) {
      try {
        readWhole(std::string_view(bytes).substr(0, cut));
        ADD_FAILURE() << "a guide cut at " << cut << " was read";
      } catch (const EPGDecodingError&) {
      } catch (const netlace::ResponseDecodingError&) {
      }
    }
  }
}

class XMLTVFile : public ::testing::Test {
 protected:
  // The directory is named by process id and test name, so parallel runs do not collide; TearDown
  // removes it.
  std::filesystem::path directory = std::filesystem::temp_directory_path() /
                                    ("xmltv-test-" + std::to_string(::getpid()) + "-" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
  void SetUp() override { std::filesystem::create_directories(directory); }
  void TearDown() override { std::filesystem::remove_all(directory); }
  std::string write(const std::string& name, const std::string& bytes) {
    auto path = directory / name;
    // The temporary stream is closed at the end of the statement, so the bytes are on disk before
    // the path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
};

TEST_F(XMLTVFile, ReadsPlainAndGzipFilesByContentNotByName) {
  const std::string xml = testing_support::readSourceFile("vantry/iptv/testdata/xmltv_sample.xml");
  EXPECT_EQ(readXMLTVFile(write("guide.xml", xml)).programmes, sampleProgrammes());
  EXPECT_EQ(readXMLTVFile(write("guide.xml.gz", testing_support::gzipped(xml))).programmes, sampleProgrammes());
  // A gzip file without a suffix still reads, because gzip is recognised by its bytes, not by the
  // name.
  EXPECT_EQ(readXMLTVFile(write("guide-no-suffix", testing_support::gzipped(xml))).programmes, sampleProgrammes());

  std::uint64_t lastRead = 0, lastTotal = 0;
  XMLTVGuideSink sink;
  readXMLTVFile(write("progress.xml", xml), sink, [&](std::uint64_t read, std::uint64_t total) {
    lastRead = read;
    lastTotal = total;
  });
  // The sample is smaller than one 1 MiB read, so the last progress call gives the full size as
  // both bytes read and total.
  EXPECT_EQ(lastRead, xml.size());
  EXPECT_EQ(lastTotal, xml.size());
}

TEST_F(XMLTVFile, AMissingFileNamesItsPath) {
  const std::string path = (directory / "absent.xml").string();
  try {
    readXMLTVFile(path);
    ADD_FAILURE() << "an absent file was read";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
  }
}

TEST(IPTVLiveStreamsEPGEncoding, RoundTripsThroughTheEncodedForm) {
  // Dates are encoded in the device's time zone: 23:59 UTC on 31 January is written
  // "20240201005900 +0100", Berlin being one hour ahead in winter.
  ScopedDeviceContext zone([] {
    DeviceContext c;
    c.timeZone = "Europe/Berlin";
    return c;
  }());
  IPTVLiveStreamsEPG epg(sampleProgrammes());
  auto encoded = boost::json::value_from(epg);
  const auto& first = encoded.as_object().at("programme").as_array().at(0).as_object();
  EXPECT_EQ(first.at("start").as_string(), "20240201005900 +0100");
  EXPECT_EQ(first.at("desc").as_string(), "Wetter & Sport: Tor <1:0> été \"live\"");
  // A programme without a description is encoded without a desc key, not with an empty one.
  EXPECT_FALSE(encoded.as_object().at("programme").as_array().at(1).as_object().contains("desc"));
  EXPECT_EQ(boost::json::value_to<IPTVLiveStreamsEPG>(encoded), epg);

  auto broken = encoded;
  // Replacing the third programme's stop with text that is not a date must fail decoding and name
  // the key.
  broken.as_object()["programme"].as_array()[2].as_object()["stop"] = "tomorrow";
  try {
    boost::json::value_to<IPTVLiveStreamsEPG>(broken);
    ADD_FAILURE() << "a bad date was read";
  } catch (const EPGDecodingError& e) {
    EXPECT_EQ(e.key(), "stop");
    EXPECT_EQ(std::string(e.what()), "Date string does not conform to expected format");
  }
}

// Reads with a channel filter, fed in pieces of the given sizes.
std::pair<IPTVLiveStreamsEPG, std::size_t> readFiltered(std::string_view bytes, IPTVGuideChannelSet channels,
                                                        std::size_t piece) {
  // Returns the filtered guide with the number of programmes skipped by the filter.
  XMLTVGuideSink sink;
  sink.setChannelFilter(std::make_shared<const IPTVGuideChannelSet>(std::move(channels)));
  while (!bytes.empty()) {
    std::size_t n = std::min(bytes.size(), piece);
    sink.write(bytes.substr(0, n));
    bytes.remove_prefix(n);
  }
  sink.finish();
  return {sink.takeResult(), sink.skippedProgrammeCount()};
}

TEST(XMLTVChannelFilter, KeepsOnlyTheProgrammesOfTheGivenChannels) {
  const std::string xml = testing_support::readSourceFile("vantry/iptv/testdata/xmltv_sample.xml");
  const auto& all = sampleProgrammes();
  struct Case {
    IPTVGuideChannelSet channels;
    std::vector<Programme> kept;
  };
  // A missing channel in the set keeps nothing for it, an empty set keeps nothing at all, and
  // identifiers match only with identical case.
  const Case cases[] = {
      {{"nhk.jp"}, {all[2], all[3]}},
      {{"ard.de", "nhk.jp"}, all},
      {{"ard.de", "not.in.guide"}, {all[0], all[1]}},
      {{}, {}},
      {{"NHK.jp"}, {}},  // identifiers are compared exactly
  };
  for (const auto& c : cases) {
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, xml.size()}) {
      auto [epg, skipped] = readFiltered(xml, c.channels, piece);
      EXPECT_EQ(epg.programmes, c.kept) << "piece " << piece;
      // Every programme not kept is counted as skipped, whatever the piece size.
      EXPECT_EQ(skipped, all.size() - c.kept.size());
    }
  }
  // The gzip path filters the same way.
  auto [epg, skipped] = readFiltered(testing_support::gzipped(xml), {"nhk.jp"}, 5);
  EXPECT_EQ(epg.programmes, (std::vector<Programme>{all[2], all[3]}));
}

TEST(XMLTVChannelFilter, SkippedProgrammesAreNotDecodedButStillCountInErrorPlaces) {
  const std::string good = "<title>T</title>";
  // Three programmes of another channel, two of them unreadable, and one without a channel;
  // decoding any would fail the guide, so all four must be skipped unread.
  const std::string skippedOnes =
      programme("20240101000000 +0000", "20240101010000 +0000", good, " channel=\"other\"") +
      programme("yesterday", "20240101010000 +0000", good, " channel=\"other\"") +           // bad date
      programme("20240101000000 +0000", "20240101010000 +0000", "", " channel=\"other\"") +  // no title
      programme("20240101000000 +0000", "20240101010000 +0000", good, "");                   // no channel
  const std::string kept = programme("20240101000000 +0000", "20240101010000 +0000", good);

  auto [epg, skipped] = readFiltered(guide(skippedOnes + kept), {"c"}, 3);
  // 1704067200 is midnight UTC on 1 January 2024, the start of the kept programme.
  EXPECT_EQ(epg.programmes, (std::vector<Programme>{Programme("T", "c", std::nullopt, at(1704067200), at(1704070800))}));
  EXPECT_EQ(skipped, 4u);

  // A kept programme that does not read still fails the guide, placed by its index in the document.
  try {
    readFiltered(guide(skippedOnes + kept + programme("20240101010000 +0000", "later", good)), {"c"}, 3);
    ADD_FAILURE() << "a kept programme with a bad date was read";
  } catch (const EPGDecodingError& e) {
    // The bad programme is the sixth in the document, after four skipped ones and one kept, so its
    // index is 5.
    EXPECT_EQ(e.codingPath(), "programme[5].stop");
  }
}

// Channels and programme details are surfaced only to the handlers that ask; the programmes
// themselves read exactly as they do without them.
TEST(XMLTVDetails, SurfacesChannelsAndProgrammeDetailsWithoutChangingTheProgrammes) {
  // The channel has padded and blank display-names and an icon with an empty src before two real
  // ones; the first programme has two sub-titles, a blank category, an escaped ampersand, two
  // episode numbers and an actor nested one level deeper; the last programme belongs to a channel
  // outside the filter.
  const std::string xml =
      "<?xml version=\"1.0\"?>\n<tv>\n"
      "<channel id=\"ard.de\">\n  <display-name lang=\"de\"> Das Erste </display-name>"
      "<display-name>  </display-name><display-name>ARD</display-name>"
      "<icon src=\"\"/><icon src=\"http://logo/ard.png\"/><icon src=\"http://logo/second.png\"/></channel>\n"
      "<channel id=\"bare\"/>\n"
      "<channel id=\"skipped\"><display-name>Not kept</display-name></channel>\n" +
      programme("20240101000000 +0000", "20240101010000 +0000",
                "<title>Tatort</title><sub-title lang=\"de\">\n Schwanensee </sub-title><sub-title>Second</sub-title>"
                "<category>Krimi</category><category> </category><category>Serie &amp; Film</category>"
                "<episode-num system=\"xmltv_ns\"> 52.1100. </episode-num><episode-num>S53E1</episode-num>"
                "<credits><actor>Not a category</actor></credits><icon src=\"http://img/tatort.jpg\"/>",
                " channel=\"ard.de\"") +
      programme("20240101010000 +0000", "20240101020000 +0000", "<title>Plain</title>", " channel=\"ard.de\"") +
      programme("20240101010000 +0000", "20240101020000 +0000", "<title>Other</title><category>X</category>",
                " channel=\"skipped\"") +
      "</tv>\n";

  // "bare" is in the filter so that a channel with no children is delivered with empty names and
  // no icon.
  auto filter = std::make_shared<const IPTVGuideChannelSet>(IPTVGuideChannelSet{"ard.de", "bare"});
  for (bool gzip : {false, true}) {
    std::vector<IPTVGuideChannel> channels;
    std::vector<Programme> programmes;
    std::vector<IPTVGuideProgrammeDetails> details;
    XMLTVGuideSink sink;
    sink.setChannelFilter(filter);
    sink.setChannelHandler([&](IPTVGuideChannel&& c) { channels.push_back(std::move(c)); });
    sink.setDetailedProgrammeHandler([&](Programme&& p, const IPTVGuideProgrammeDetails& d) {
      programmes.push_back(std::move(p));
      details.push_back(d);
    });
    const std::string bytes = gzip ? testing_support::gzipped(xml) : xml;
    // Seven-byte pieces cut text, tags and entities, plain and inflated.
    for (std::size_t i = 0; i < bytes.size(); i += 7) sink.write(std::string_view(bytes).substr(i, 7));
    sink.finish();
    // The result stays empty because the detailed handler takes every programme.
    EXPECT_TRUE(sink.takeResult().programmes.empty());

    EXPECT_EQ(channels, (std::vector<IPTVGuideChannel>{{"ard.de", {"Das Erste", "ARD"}, "http://logo/ard.png"},
                                                       {"bare", {}, std::nullopt}}));
    // The same programmes as the plain reading of the same filtered guide.
    EXPECT_EQ(programmes, readXMLTVFilteredForTest(xml, *filter));
    ASSERT_EQ(details.size(), 2u);
    EXPECT_EQ(details[0], (IPTVGuideProgrammeDetails{"Schwanensee",
                                                     {"Krimi", "Serie & Film"},
                                                     {{"xmltv_ns", "52.1100."}, {"", "S53E1"}},
                                                     "http://img/tatort.jpg"}));
    // Nothing of the first programme's details leaks into the next one.
    EXPECT_EQ(details[1], IPTVGuideProgrammeDetails{});
  }
}

TEST(XMLTVDetails, AChannelWithoutIdFailsTheGuideAndNamesIt) {
  XMLTVGuideSink sink;
  sink.setChannelHandler([](IPTVGuideChannel&&) {});
  try {
    // The first channel reads; the second has no id, so the error names channel[1].
    sink.write("<tv><channel id=\"a\"/><channel><display-name>B</display-name></channel></tv>");
    sink.finish();
    ADD_FAILURE() << "a channel without id was read";
  } catch (const EPGDecodingError& e) {
    EXPECT_EQ(e.kind(), EPGDecodingError::Kind::keyNotFound);
    EXPECT_EQ(e.codingPath(), "channel[1].id");
  }
  // Without a channel handler, channels are not read and cannot fail the guide.
  EXPECT_TRUE(readWhole("<tv><channel><display-name>B</display-name></channel></tv>").programmes.empty());
}

}  // namespace
}  // namespace vantry
