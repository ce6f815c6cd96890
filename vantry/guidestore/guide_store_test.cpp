/*
 * Runs GuideStore and GuideImport against real SQLite files in per-test temporary folders. Small
 * XMLTV documents are built as strings, written into an import's sink, committed, and then read
 * back through the store's queries or compared as a text dump. Helpers also open the file directly
 * through guidestore::Database to count rows, list indexes, damage rows or write files at older
 * schemas by hand. Most stores get a fixed clock through at(), so retention cutoffs and lastImport
 * come out the same on every run.
 */
#include "vantry/guidestore/guide_store.hpp"

#include "vantry/guidestore/sqlite_database.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <tuple>

namespace vantry {
namespace {

// A whole multiple of D, so T0 + n * D falls on a UTC day boundary; the programme_days count of
// nine relies on sixty hours from T0 touching exactly three days.
constexpr std::int64_t T0 = 1704067200;  // 2024-01-01T00:00:00Z
constexpr std::int64_t H = 3600;
constexpr std::int64_t D = 86400;

// Formats UTC seconds in XMLTV's "YYYYmmddHHMMSS +0000" form. gmtime_r keeps the result
// independent of the machine's time zone, and the 32-byte buffer holds the 20 characters plus the
// terminator.
std::string xmltvTime(std::int64_t seconds) {
  std::time_t t = seconds;
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y%m%d%H%M%S +0000", &tm);
  return buffer;
}

// Builds one programme element. Channel and title are pasted in unescaped, so callers pass text
// that is already valid XML (the search test writes &apos; itself), and `inner` is raw XML placed
// after the title.
std::string programmeXML(const std::string& channel, std::int64_t start, std::int64_t stop, const std::string& title,
                         const std::string& inner = "") {
  return "<programme start=\"" + xmltvTime(start) + "\" stop=\"" + xmltvTime(stop) + "\" channel=\"" + channel +
         "\"><title lang=\"en\">" + title + "</title>" + inner + "</programme>\n";
}

// The icon element is written only for a non-empty icon, so the default gives a channel with no
// icon at all.
std::string channelXML(const std::string& id, const std::string& name, const std::string& icon = "") {
  return "<channel id=\"" + id + "\"><display-name>" + name + "</display-name>" +
         (icon.empty() ? "" : "<icon src=\"" + icon + "\"/>") + "</channel>\n";
}

// Wraps a body in the XML declaration and the tv root that every complete guide here needs.
std::string guideXML(const std::string& body) { return "<?xml version=\"1.0\"?>\n<tv>\n" + body + "</tv>\n"; }

class TempDirectory {
 public:
  // The folder name joins the process id with a per-process counter, so stores made by different
  // tests never share a file; anything already at that path is removed before the folder is
  // created.
  TempDirectory() {
    static int counter = 0;
    path_ = std::filesystem::temp_directory_path() /
            ("vantry-guidestore-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  // The error_code overload keeps removal from throwing while a failed test unwinds.
  ~TempDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // Only joins the name onto the folder; nothing is created until a store or helper opens it.
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// One complete import: write the whole text, finish the sink, commit, and hand back the summary.
// The GuideImport object dies at return, after the commit has already taken effect.
GuideImportSummary importText(GuideStore& store, const std::string& xml,
                              std::shared_ptr<const IPTVGuideChannelSet> channels = nullptr) {
  GuideImport import(store, std::move(channels));
  import.sink().write(xml);
  import.sink().finish();
  return import.commit();
}

// Keeps the programmes' order, so comparing the returned vectors checks order as well as
// membership.
std::vector<std::string> titles(const std::vector<GuideProgramme>& programmes) {
  std::vector<std::string> out;
  for (const auto& p : programmes) out.push_back(p.title);
  return out;
}

// Everything a reader can see, to compare a store before and after.
std::string dump(GuideStore& store) {
  std::string out;
  // For every channel in the store's order: id, first display name and icon, then each of its
  // programmes over the full range of instants with times, title, description and subtitle. A
  // missing optional prints as "-", unlike an empty string; further display names, categories,
  // episode numbers and programme icons are not part of the dump.
  for (const auto& c : store.channels()) {
    out += c.id + "|" + (c.displayNames.empty() ? "" : c.displayNames.front()) + "|" + c.icon.value_or("") + "\n";
    for (const auto& p : store.programmes(c.id, 0, std::numeric_limits<std::int64_t>::max()))
      out += "  " + std::to_string(p.start) + "-" + std::to_string(p.stop) + " " + p.title + "|" +
             p.description.value_or("-") + "|" + p.subTitle.value_or("-") + "\n";
  }
  return out;
}

// The indexes of the file (its schema after a failed import or a migration).
std::vector<std::string> programmeIndexes(const std::string& path) {
  // Opens its own connection, independent of any GuideStore. Names starting with sqlite_ are left
  // out so only indexes the schema creates are listed, and ORDER BY gives a stable list to
  // compare.
  guidestore::Database db(path, false);
  auto query = db.prepare("SELECT name FROM sqlite_schema WHERE type = 'index' AND name NOT LIKE 'sqlite_%' ORDER BY name");
  std::vector<std::string> out;
  while (query.step()) out.push_back(query.text(0));
  return out;
}

// A file written by hand, as an earlier version (or another program) left it.
void writeFile(const std::string& path, const char* sql) { guidestore::Database(path, true).execute(sql); }

// A separate connection, so the count covers only what has been committed to the file.
std::int64_t rowCount(const std::string& path, const char* countQuery) {
  guidestore::Database db(path, false);
  return db.integer(countQuery);
}

// The one index the current schema is expected to have; failed imports, killed imports and
// migrations must leave exactly this set, with none dropped and none extra.
const std::vector<std::string> allProgrammeIndexes = {"programme_days_by_channel"};

// Aggregate initialisation fills retentionSeconds and then clock, leaving importBufferBytes at its
// default. The clock always returns `now`, so every store.now() call within a store gives the same
// instant.
GuideStore::Options at(std::int64_t now, std::int64_t retention = 7 * D) {
  return {retention, [now] { return now; }};
}

// ---- import and replace ------------------------------------------------------------------------

TEST(GuideStoreImport, StoresChannelsAndProgrammesWithTheirDetails) {
  TempDirectory dir;
  GuideStore store(dir.file("guide.db"), at(T0));
  auto summary = importText(
      store, guideXML(channelXML("ard.de", "Das Erste", "http://logo/ard.png") +
                      "<channel id=\"zdf.de\"><display-name>ZDF</display-name><display-name>ZDF HD</display-name></channel>\n" +
                      programmeXML("ard.de", T0, T0 + H, "Tatort",
                                   "<sub-title>Schwanensee</sub-title><desc>Ein Krimi.</desc>"
                                   "<category>Krimi</category><category>Serie</category>"
                                   "<episode-num system=\"xmltv_ns\">52.1100.</episode-num>"
                                   "<icon src=\"http://img/tatort.jpg\"/>") +
                      programmeXML("zdf.de", T0, T0 + H, "heute") +
                      programmeXML("undeclared.tv", T0, T0 + H, "Orphan")));
  // Counts only the two declared channel elements, while the programme count includes the one on
  // the undeclared channel.
  EXPECT_EQ(summary.channels, 2);
  EXPECT_EQ(summary.programmes, 3);

  auto channels = store.channels();
  ASSERT_EQ(channels.size(), 3u);  // a programme's channel exists even when the guide did not declare it
  // Channels come back sorted by id: "ard.de", then "undeclared.tv", then "zdf.de".
  EXPECT_EQ(channels[0], (IPTVGuideChannel{"ard.de", {"Das Erste"}, "http://logo/ard.png"}));
  EXPECT_EQ(channels[1], (IPTVGuideChannel{"undeclared.tv", {}, std::nullopt}));
  EXPECT_EQ(channels[2], (IPTVGuideChannel{"zdf.de", {"ZDF", "ZDF HD"}, std::nullopt}));

  auto ard = store.programmes("ard.de", T0, T0 + D);
  ASSERT_EQ(ard.size(), 1u);
  EXPECT_EQ(ard[0], (GuideProgramme{"ard.de", T0, T0 + H, "Tatort", "Schwanensee", "Ein Krimi.", {"Krimi", "Serie"},
                                    {{"xmltv_ns", "52.1100."}}, "http://img/tatort.jpg"}));
  auto info = store.info();
  EXPECT_EQ(info.schemaVersion, GuideStore::schemaVersion);
  EXPECT_EQ(info.programmeCount, 3);
  EXPECT_EQ(info.firstStart, T0);
  EXPECT_EQ(info.lastStop, T0 + H);
  // The instant the fixed clock returned at commit.
  EXPECT_EQ(info.lastImport, T0);
  EXPECT_GT(info.fileBytes, 0u);
}

TEST(GuideStoreImport, ANewGuideReplacesPerChannelTheTimeItCoversAndKeepsTheRest) {
  TempDirectory dir;
  GuideStore store(dir.file("guide.db"), at(T0));
  importText(store, guideXML(channelXML("a", "A old") + channelXML("b", "B") +
                             programmeXML("a", T0, T0 + H, "A1") + programmeXML("a", T0 + H, T0 + 2 * H, "A2") +
                             programmeXML("a", T0 + 2 * H, T0 + 3 * H, "A3") +
                             programmeXML("a", T0 + 5 * H, T0 + 6 * H, "A6") + programmeXML("b", T0, T0 + H, "B1")));

  // The second guide covers 01:30-03:00 on "a" only: A2 and A3 overlap it and go; A1 and A6 stay,
  // and "b", which it does not mention, is untouched.
  const std::string second = guideXML(channelXML("a", "A new", "http://logo/a.png") +
                                      programmeXML("a", T0 + H + H / 2, T0 + 2 * H, "New 1") +
                                      programmeXML("a", T0 + 2 * H, T0 + 3 * H, "New 2"));
  auto summary = importText(store, second);
  // A2 (01:00-02:00) and A3 (02:00-03:00) overlap 01:30-03:00; A1 ends at 01:00 and A6 starts at
  // 05:00, so neither is touched.
  EXPECT_EQ(summary.replaced, 2);
  EXPECT_EQ(titles(store.programmes("a", T0, T0 + D)), (std::vector<std::string>{"A1", "New 1", "New 2", "A6"}));
  EXPECT_EQ(titles(store.programmes("b", T0, T0 + D)), (std::vector<std::string>{"B1"}));
  // The channel element of the newer guide overwrites the stored display name and icon.
  EXPECT_EQ(store.channels()[0], (IPTVGuideChannel{"a", {"A new"}, "http://logo/a.png"}));

  // The same guide again changes nothing but replaces its own programmes.
  const auto before = dump(store);
  // Importing the same guide removes the two programmes it added before and stores them again, so
  // replaced is 2 and the dump does not change.
  summary = importText(store, second);
  EXPECT_EQ(summary.replaced, 2);
  EXPECT_EQ(dump(store), before);
  // Replaced programmes leave the title index too, and titles no programme has leave the file.
  EXPECT_TRUE(store.search("A2", 0).empty());
  EXPECT_EQ(rowCount(dir.file("guide.db"), "SELECT count(*) FROM titles"), 5);  // A1 A6 B1 New 1 New 2
  // "new" matches as a word start in both titles, and "New" from the first guide no longer exists
  // as a separate hit.
  EXPECT_EQ(titles(store.search("new", 0)), (std::vector<std::string>{"New 1", "New 2"}));
}

TEST(GuideStoreImport, AGuideInTimeOrderIsStoredAsOneInChannelOrder) {
  // Programmes are gathered per channel and day in memory; a guide in time order (or one larger
  // than that memory) writes a channel's day in parts, joined at commit. The store must hold the
  // same guide either way, also when a second guide replaces part of it.
  std::string byChannel, byTime;
  // Three channels of 60 hourly programmes, with titles cycling through seven values and a
  // 200-byte description each, so small buffers fill after very few programmes.
  for (const char* channel : {"a", "b", "c"})
    for (int i = 0; i < 60; ++i)
      byChannel += programmeXML(channel, T0 + i * H, T0 + (i + 1) * H, std::string(channel) + " show " + std::to_string(i % 7),
                                "<desc>" + std::string(200, 'x') + "</desc>");
  // The same 180 programmes, interleaved hour by hour and in another channel order.
  for (int i = 0; i < 60; ++i)
    for (const char* channel : {"c", "a", "b"})
      byTime += programmeXML(channel, T0 + i * H, T0 + (i + 1) * H, std::string(channel) + " show " + std::to_string(i % 7),
                             "<desc>" + std::string(200, 'x') + "</desc>");
  // Covers 20:30-22:00 on b, overlapping b's programmes for hours 20 and 21, hence two replaced.
  const std::string later = programmeXML("b", T0 + 20 * H + H / 2, T0 + 22 * H, "Replacement");
  TempDirectory dir;
  std::string expected;
  {
    // Reference store, filled from the channel-ordered guide with the default buffer.
    GuideStore store(dir.file("expected.db"), at(T0));
    importText(store, guideXML(byChannel));
    importText(store, guideXML(later));
    expected = dump(store);
  }
  // A 1-byte buffer forces a write after every programme, 4096 bytes after a few, and the default
  // holds the whole guide.
  for (std::size_t buffer : {std::size_t{1}, std::size_t{4096}, GuideStore::Options{}.importBufferBytes}) {
    SCOPED_TRACE(buffer);
    auto options = at(T0);
    options.importBufferBytes = buffer;
    const auto path = dir.file("guide" + std::to_string(buffer) + ".db");
    GuideStore store(path, options);
    // 3 channels times 60 programmes.
    EXPECT_EQ(importText(store, guideXML(byTime)).programmes, 180);
    EXPECT_EQ(rowCount(path, "SELECT count(*) FROM programme_days"), 9);  // three days of three channels
    EXPECT_EQ(importText(store, guideXML(later)).replaced, 2);
    EXPECT_EQ(dump(store), expected);
    // i % 7 == 3 for i = 3, 10, ..., 59 gives nine per channel, 27 in all; the replaced hours 20
    // and 21 give remainders 6 and 0, so none of them is lost.
    EXPECT_EQ(store.search("show 3", 0, 1000).size(), 27u);
    // 180 stored, minus 2 replaced, plus 1 replacement.
    EXPECT_EQ(store.info().programmeCount, 179);
  }
}

TEST(GuideStoreImport, DamagedProgrammeDataIsAnErrorNamingTheFile) {
  TempDirectory dir;
  const std::string path = dir.file("guide.db");
  GuideStore store(path, at(T0));
  importText(store, guideXML(programmeXML("a", T0, T0 + H, "Tagesschau", "<desc>Nachrichten</desc>")));
  const char* damage[] = {
      "UPDATE programme_texts SET texts = x'05416263'",         // a title longer than what is left
      "UPDATE programme_texts SET texts = x'ffffffffffffffffffff'",  // a length that never ends
      "UPDATE programme_days SET entries = x'0102'",            // entries cut short
  };
  // The cases run one after another against the same store, each overwriting the packed column the
  // previous one damaged.
  for (const char* sql : damage) {
    SCOPED_TRACE(sql);
    // A second connection writes the damage, bypassing the store; the store's next read must
    // report it and not return garbage.
    guidestore::Database(path, false).execute(sql);
    try {
      store.programmes("a", T0, T0 + D);
      ADD_FAILURE() << "read";
    } catch (const GuideStoreError& e) {
      // The message must name both the file's path and the word "damaged".
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("damaged"), std::string::npos) << e.what();
    }
  }
}

TEST(GuideStoreImport, AChannelFilterKeepsOnlyThoseChannels) {
  TempDirectory dir;
  GuideStore store(dir.file("guide.db"), at(T0));
  // Only "b" passes: a's programme is counted as skipped and a's channel element is not stored
  // either.
  auto summary = importText(store,
                            guideXML(channelXML("a", "A") + channelXML("b", "B") + programmeXML("a", T0, T0 + H, "A1") +
                                     programmeXML("b", T0, T0 + H, "B1")),
                            std::make_shared<const IPTVGuideChannelSet>(IPTVGuideChannelSet{"b"}));
  EXPECT_EQ(summary.skipped, 1u);
  ASSERT_EQ(store.channels().size(), 1u);
  EXPECT_EQ(store.channels()[0].id, "b");
  EXPECT_EQ(store.info().programmeCount, 1);
}

// ---- retention ---------------------------------------------------------------------------------

TEST(GuideStoreRetention, ProgrammesOlderThanTheWindowAreDroppedAtEachImport) {
  TempDirectory dir;
  const std::string path = dir.file("guide.db");
  {
    // Now is T0 + 8 days: the programme that ended 8 days ago is not even stored.
    GuideStore store(path, at(T0 + 8 * D));
    // Retention of 7 days at T0 + 8D sets the cutoff at T0 + D. "Too old" ends at T0, before it,
    // and still counts as expired although it was never stored; "Day 2" ends at T0 + 2D + H and is
    // kept.
    auto summary = importText(store, guideXML(programmeXML("a", T0 - H, T0, "Too old") +
                                              programmeXML("a", T0 + 2 * D, T0 + 2 * D + H, "Day 2") +
                                              programmeXML("a", T0 + 8 * D, T0 + 8 * D + H, "Day 8")));
    EXPECT_EQ(summary.expired, 1);
    EXPECT_EQ(titles(store.programmes("a", 0, T0 + 30 * D)), (std::vector<std::string>{"Day 2", "Day 8"}));
  }
  {
    // Two days later "Day 2" has fallen out of the window; an import of another channel drops it.
    GuideStore store(path, at(T0 + 10 * D));
    // At T0 + 10D the cutoff is T0 + 3D: "Day 2" now expires and leaves search, while "Day 8",
    // ending at T0 + 8D + H, stays.
    auto summary = importText(store, guideXML(programmeXML("b", T0 + 10 * D, T0 + 10 * D + H, "B")));
    EXPECT_EQ(summary.expired, 1);
    EXPECT_EQ(titles(store.programmes("a", 0, T0 + 30 * D)), (std::vector<std::string>{"Day 8"}));
    EXPECT_TRUE(store.search("day 2", 0).empty());
  }
  {
    // A window of 0 keeps everything.
    GuideStore store(path, at(T0 + 100 * D, 0));
    auto summary = importText(store, guideXML(programmeXML("c", T0, T0 + H, "Ancient")));
    EXPECT_EQ(summary.expired, 0);
    // Day 8, B and Ancient remain: a zero window expires nothing.
    EXPECT_EQ(store.info().programmeCount, 3);
  }
}

TEST(GuideStoreRetention, TheFileShrinksAfterALargeDeletion) {
  TempDirectory dir;
  const std::string path = dir.file("guide.db");
  std::string body;
  const std::string description(400, 'x');
  // 20 channels of 150 hourly programmes with a 400-byte description each, 3000 programmes in all.
  for (int c = 0; c < 20; ++c)
    for (int i = 0; i < 150; ++i)
      body += programmeXML("c" + std::to_string(c), T0 + i * H, T0 + (i + 1) * H, "Show " + std::to_string(i),
                           "<desc>" + description + "</desc>");
  std::uint64_t full = 0;
  {
    GuideStore store(path, at(T0, 0));
    // No retention and an empty store: nothing comes free, so no compaction.
    EXPECT_FALSE(importText(store, guideXML(body)).vacuumed);
    store.waitForCheckpoint();  // the log copied into the file
    full = std::filesystem::file_size(path);
  }
  // At T0 + 30D the cutoff is T0 + 23D; every programme ended by T0 + 150H, so all 3000 expire and
  // only "Fresh" is stored.
  GuideStore store(path, at(T0 + 30 * D));
  auto summary = importText(store, guideXML(programmeXML("c0", T0 + 30 * D, T0 + 30 * D + H, "Fresh")));
  EXPECT_EQ(summary.expired, 3000);
  EXPECT_TRUE(summary.vacuumed);
  // The log is copied into the main file before its size is measured, so the size reflects the
  // compacted file.
  store.waitForCheckpoint();
  // The compacted file must be under a quarter of the full one.
  EXPECT_LT(std::filesystem::file_size(path) * 4, full);
  EXPECT_EQ(titles(store.search("fresh", 0)), (std::vector<std::string>{"Fresh"}));
}

// ---- a failing import --------------------------------------------------------------------------

class GuideStoreFailedImport : public ::testing::Test {
 protected:
  // Baseline every failure case is compared against: channel a with two programmes, and its dump
  // in before_.
  void SetUp() override {
    store_ = std::make_unique<GuideStore>(dir_.file("guide.db"), at(T0));
    importText(*store_, guideXML(channelXML("a", "A") + programmeXML("a", T0, T0 + H, "Old A1") +
                                 programmeXML("a", T0 + H, T0 + 2 * H, "Old A2")));
    before_ = dump(*store_);
  }
  // A second guide that would replace everything, if it were committed.
  static std::string replacement() {
    // Covers T0 to T0 + 2H on a, replacing both old programmes, renaming a and adding channel b
    // with one programme.
    return channelXML("a", "Renamed") + programmeXML("a", T0, T0 + 2 * H, "New") + channelXML("b", "B") +
           programmeXML("b", T0, T0 + H, "B1");
  }

  TempDirectory dir_;
  std::unique_ptr<GuideStore> store_;
  std::string before_;
};

TEST_F(GuideStoreFailedImport, LeavesThePreviousGuideAsItWas) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const std::string complete = guideXML(replacement());
  // Enough programmes that the writer has put many of them, and their titles, into the file before
  // the guide fails.
  std::string flood;
  // 40000 one-minute programmes on a, so the import has already written a large amount before the
  // guide breaks.
  for (int i = 0; i < 40000; ++i) flood += programmeXML("a", T0 + i * 60, T0 + (i + 1) * 60, "Flood " + std::to_string(i));
  const Case cases[] = {
      {"bad date half way", guideXML(replacement() + programmeXML("a", T0, T0, "x").replace(20, 8, "tomorrow"))},
      {"download cut short", complete.substr(0, complete.size() - 10)},
      {"malformed XML", guideXML(replacement() + "<programme")},
      {"malformed XML after many thousand programmes", guideXML(replacement() + flood + "<programme")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      GuideImport import(*store_);
      // The failure may come from write() or from finish(); either counts.
      EXPECT_ANY_THROW({
        import.sink().write(c.bytes);
        import.sink().finish();
      });
    }  // never committed
    // After each failed case: the same dump, the old titles still searchable, no flood titles in
    // the title index, and the same set of indexes.
    EXPECT_EQ(dump(*store_), before_);
    EXPECT_EQ(titles(store_->search("old", 0)), (std::vector<std::string>{"Old A1", "Old A2"}));
    EXPECT_TRUE(store_->search("flood", 0).empty());
    EXPECT_EQ(programmeIndexes(dir_.file("guide.db")), allProgrammeIndexes);
  }
  // A complete guide afterwards goes in as usual.
  importText(*store_, complete);
  // "New" covers T0 to T0 + 2H and replaces both old programmes.
  EXPECT_EQ(titles(store_->programmes("a", 0, T0 + D)), (std::vector<std::string>{"New"}));
}

TEST_F(GuideStoreFailedImport, AProcessKilledHalfWayLeavesThePreviousGuide) {
  std::string many;
  // 2000 one-minute programmes, so the child's import is well under way when it dies.
  for (int i = 0; i < 2000; ++i) many += programmeXML("a", T0 + i * 60, T0 + (i + 1) * 60, "Flood " + std::to_string(i));
  const std::string path = dir_.file("guide.db");
  // No thread of this process may be inside SQLite when it forks: the child would inherit the
  // locks that thread holds (SQLite keeps them per process) with nobody left to release them.
  store_->waitForCheckpoint();
  // The child inherits no open store work after waitForCheckpoint; the parent keeps store_ but
  // does not touch it again.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // In the child: a store of its own, an import well under way, then SIGKILL, with no chance to
    // roll back or close anything. Any failure before the kill ends the child with its own code.
    try {
      GuideStore store(path, at(T0));
      GuideImport import(store);
      import.sink().write("<tv>" + replacement() + many);
      ::raise(SIGKILL);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "child: %s\n", e.what());
      ::_exit(4);
    }
    ::_exit(3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Only a death by SIGKILL proves the child was killed inside the import and not ended some other
  // way.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;

  // A new store on the file after the kill must show exactly the committed baseline, with no trace
  // of the half-written import.
  GuideStore reopened(path, at(T0));
  EXPECT_EQ(dump(reopened), before_);
  EXPECT_TRUE(reopened.search("flood", 0).empty());
  EXPECT_EQ(programmeIndexes(path), allProgrammeIndexes);
  // The file still accepts a full import, which also adds channel b.
  importText(reopened, guideXML(replacement()));
  EXPECT_EQ(titles(reopened.programmes("b", 0, T0 + D)), (std::vector<std::string>{"B1"}));
}

// ---- a reader during an import -----------------------------------------------------------------

TEST(GuideStoreConcurrency, AReaderOnAnotherThreadKeepsReadingThePreviousGuideDuringAnImport) {
  TempDirectory dir;
  const std::string path = dir.file("guide.db");
  GuideStore writer(path, at(T0));
  importText(writer, guideXML(channelXML("a", "A") + programmeXML("a", T0, T0 + H, "Old")));

  std::mutex mutex;
  std::condition_variable changed;
  int phase = 0;  // 1: the import has written, 2: the reader has looked, 3: the import committed
  // The predicate form handles spurious wakeups and phases that were reached before the wait
  // began.
  auto waitFor = [&](int wanted) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return phase >= wanted; });
  };
  // Sets the phase under the lock before notifying, so a waiter cannot miss the change.
  auto advance = [&](int to) {
    std::lock_guard lock(mutex);
    phase = to;
    changed.notify_all();
  };

  std::vector<std::string> duringImport, afterImport;
  std::thread reader([&] {
    // The reader opens its own GuideStore, since one store is one connection for one thread.
    GuideStore store(path, at(T0));
    waitFor(1);
    // One minute after T0 the programme on the air is "Old" in the committed guide, even though
    // the writer has already written "New" for that hour.
    auto nowNext = store.nowAndNext({"a"}, T0 + 60);
    duringImport.push_back(nowNext.at(0).now ? nowNext.at(0).now->title : "(none)");
    for (const auto& p : store.search("new", 0)) duringImport.push_back(p.title);
    advance(2);
    waitFor(3);
    // Read after commit: the new guide's programmes on a, in start order.
    afterImport = titles(store.programmes("a", T0, T0 + D));
  });

  {
    GuideImport import(writer);
    import.sink().write("<tv>" + programmeXML("a", T0, T0 + H, "New") + programmeXML("a", T0 + H, T0 + 2 * H, "New 2"));
    advance(1);
    waitFor(2);
    import.sink().write("</tv>");
    import.sink().finish();
    import.commit();
  }
  // Phase 3 comes after the import's scope, so the commit has finished before the reader looks
  // again.
  advance(3);
  reader.join();
  // join() makes the reader's writes to both vectors visible here.
  EXPECT_EQ(duringImport, (std::vector<std::string>{"Old"}));
  EXPECT_EQ(afterImport, (std::vector<std::string>{"New", "New 2"}));
}

// ---- queries -----------------------------------------------------------------------------------

class GuideStoreQueries : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = std::make_unique<GuideStore>(dir_.file("guide.db"), at(T0));
    // a has a gap from 02:00 to 03:00, b has a programme spanning the day before and after T0, and
    // c has no programmes.
    importText(*store_, guideXML(channelXML("a", "A") + channelXML("b", "B") + channelXML("c", "C (no guide)") +
                                 programmeXML("a", T0, T0 + H, "A1") + programmeXML("a", T0 + H, T0 + 2 * H, "A2") +
                                 programmeXML("a", T0 + 3 * H, T0 + 4 * H, "A4") +  // a gap before it
                                 programmeXML("b", T0 - D, T0 + D, "B long") + programmeXML("b", T0 + D, T0 + D + H, "B next")));
  }
  TempDirectory dir_;
  std::unique_ptr<GuideStore> store_;
};

TEST_F(GuideStoreQueries, NowAndNextAtBoundariesAndGaps) {
  struct Case {
    std::int64_t at;
    const char* nowA;
    const char* nextA;
  };
  // Stops are exclusive: at T0 + H A1 has ended and A2 is on; at T0 + 2H the gap shows no current
  // programme and A4 next; after A4 nothing follows.
  const Case cases[] = {
      {T0 - 1, "", "A1"},           {T0, "A1", "A2"},          {T0 + H - 1, "A1", "A2"},
      {T0 + H, "A2", "A4"},         {T0 + 2 * H, "", "A4"},    {T0 + 3 * H + 5, "A4", ""},
      {T0 + 4 * H, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at - T0);
    auto answer = store_->nowAndNext({"a"}, c.at);
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0].now ? answer[0].now->title : "", c.nowA);
    EXPECT_EQ(answer[0].next ? answer[0].next->title : "", c.nextA);
  }
  // Every channel when none is named, in id order, those without a guide included.
  auto all = store_->nowAndNext({}, T0 + 90 * 60);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].now->title, "A2");
  EXPECT_EQ(all[1].now->title, "B long");
  EXPECT_EQ(all[1].next->title, "B next");
  EXPECT_EQ(all[2].channel, "c");
  EXPECT_FALSE(all[2].now || all[2].next);
}

TEST_F(GuideStoreQueries, AChannelsProgrammesAndTheGridOverlapTheWindow) {
  // A programme that started before the window and one that ends after it both belong to it.
  EXPECT_EQ(titles(store_->programmes("a", T0 + 30 * 60, T0 + 3 * H + 1)), (std::vector<std::string>{"A1", "A2", "A4"}));
  // A1 ends exactly at from and is excluded: overlap needs stop > from.
  EXPECT_EQ(titles(store_->programmes("a", T0 + H, T0 + 2 * H)), (std::vector<std::string>{"A2"}));
  EXPECT_EQ(titles(store_->programmes("b", T0 + 5 * H, T0 + 6 * H)), (std::vector<std::string>{"B long"}));
  // The window is exactly the gap: A2's stop equals from and A4's start equals to.
  EXPECT_TRUE(store_->programmes("a", T0 + 2 * H, T0 + 3 * H).empty());

  // Offset 0, limit 2 gives a and b, while channelCount still counts all three channels for
  // paging.
  auto first = store_->grid(T0, T0 + 2 * H, 0, 2);
  EXPECT_EQ(first.channelCount, 3);
  ASSERT_EQ(first.rows.size(), 2u);
  EXPECT_EQ(first.rows[0].channel.id, "a");
  EXPECT_EQ(titles(first.rows[0].programmes), (std::vector<std::string>{"A1", "A2"}));
  EXPECT_EQ(titles(first.rows[1].programmes), (std::vector<std::string>{"B long"}));
  // Offset 2 gives only c, whose row has its display name and no programmes.
  auto second = store_->grid(T0, T0 + 2 * H, 2, 2);
  ASSERT_EQ(second.rows.size(), 1u);
  EXPECT_EQ(second.rows[0].channel.displayNames, (std::vector<std::string>{"C (no guide)"}));
  EXPECT_TRUE(second.rows[0].programmes.empty());
}

TEST(GuideStoreSearch, MatchesWordPrefixesRegardlessOfCaseAndAccents) {
  TempDirectory dir;
  GuideStore store(dir.file("guide.db"), at(T0));
  // &apos; is the XML entity; the stored title holds a plain apostrophe, as the expected results
  // show.
  importText(store, guideXML(programmeXML("fr", T0, T0 + H, "Café Crème") +
                             programmeXML("fr", T0 + H, T0 + 2 * H, "Ça commence aujourd&apos;hui") +
                             programmeXML("de", T0, T0 + H, "Tagesschau") +
                             programmeXML("de", T0 + H, T0 + 2 * H, "Tatort: Köln \"Krimi\"") +
                             programmeXML("de", T0 + 2 * H, T0 + 3 * H, "Tagesschau") +
                             programmeXML("jp", T0, T0 + H, "NHKニュース7")));
  struct Case {
    const char* query;
    std::vector<std::string> titles;
  };
  const Case cases[] = {
      {"cafe", {"Café Crème"}},
      {"CAFÉ cr", {"Café Crème"}},
      {"creme", {"Café Crème"}},
      {"ca comm", {"Ça commence aujourd'hui"}},
      {"aujourd'hui", {"Ça commence aujourd'hui"}},
      {"koln", {"Tatort: Köln \"Krimi\""}},
      {"ta", {"Tagesschau", "Tatort: Köln \"Krimi\"", "Tagesschau"}},
      {"tagessch", {"Tagesschau", "Tagesschau"}},
      {"\"krimi\"", {"Tatort: Köln \"Krimi\""}},
      {"tatort krimi", {"Tatort: Köln \"Krimi\""}},
      {"krimi cafe", {}},  // every word must match
      {"schau", {}},       // a word's start, not any part of it
      // Query syntax in the user's text is only text.
      {"tagesschau OR cafe", {}},
      {"(tatort", {"Tatort: Köln \"Krimi\""}},
      {"tatort -krimi", {"Tatort: Köln \"Krimi\""}},
      {"NEAR(tatort krimi)", {}},
      {"*", {}},
      {"\"", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(titles(store.search(c.query, 0)), c.titles);
  }
  // Hits carry their channel and times; ended programmes can be left out.
  auto upcoming = store.search("tagesschau", T0 + H);
  ASSERT_EQ(upcoming.size(), 1u);
  EXPECT_EQ(upcoming[0].channel, "de");
  EXPECT_EQ(upcoming[0].start, T0 + 2 * H);
  EXPECT_EQ(upcoming[0].stop, T0 + 3 * H);
  // The limit truncates the three "ta" hits to the first two.
  EXPECT_EQ(store.search("ta", 0, 2).size(), 2u);
}

TEST(GuideStoreSearch, ACommonWordGivesTheFirstHitsByStartThenChannel) {
  // Far more hits than asked for: the search walks the programmes by start instead of sorting
  // every hit. Its page must be the head of the full, sorted list of hits.
  TempDirectory dir;
  GuideStore store(dir.file("guide.db"), at(T0));
  std::string body;
  for (int slot = 0; slot < 30; ++slot)
    for (const char* channel : {"c", "a", "b"}) {
      // Slot 0 starts at T0 + 29H and slot 29 at T0, so the guide is written with falling start
      // times.
      const std::int64_t start = T0 + (29 - slot) * H;  // written in falling time
      // Slots with slot % 3 == 0 are Sport, the other 20 slots News, times three channels gives 60
      // News hits.
      body += programmeXML(channel, start, start + H, (slot % 3 ? "News " : "Sport ") + std::to_string(slot));
    }
  importText(store, guideXML(body));
  const auto all = store.search("news", 0, 1000);
  ASSERT_EQ(all.size(), 60u);
  for (std::size_t i = 1; i < all.size(); ++i)
    EXPECT_TRUE(std::tie(all[i - 1].start, all[i - 1].channel) < std::tie(all[i].start, all[i].channel)) << i;
  for (std::size_t limit : {1u, 2u, 5u}) {
    SCOPED_TRACE(limit);
    const auto page = store.search("news", 0, limit);
    EXPECT_EQ(page, std::vector<GuideProgramme>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(limit)));
  }
  // Programmes that ended are left out of the page as well.
  const auto later = store.search("news", T0 + 10 * H, 2);
  ASSERT_EQ(later.size(), 2u);
  EXPECT_EQ(later[0].start, T0 + 10 * H);
  EXPECT_EQ(later[0].channel, "a");
  EXPECT_EQ(later[1].channel, "b");
  // A zero limit returns nothing.
  EXPECT_EQ(store.search("news", 0, 0).size(), 0u);
  // A new guide over it (the index by start is rebuilt by each import) still finds the same.
  importText(store, guideXML(body));
  EXPECT_EQ(store.search("news", 0, 5),
            std::vector<GuideProgramme>(all.begin(), all.begin() + 5));
}

TEST(GuideStoreSearch, EveryProgrammeOfALargeGuideIsFoundByItsTitle) {
  // The title index is filled in parts while the guide is read: the first and last programme of
  // each part, and those of the import's end, must all be found, each once.
  TempDirectory dir;
  GuideStore store(dir.file("guide.db"), at(T0));
  constexpr int count = 40000;
  std::string body;
  for (int i = 0; i < count; ++i) {
    const std::string channel = i % 2 ? "odd" : "even";
    // Each title has a word unique to it, "n" plus the index plus "x", so a search for it has
    // exactly one hit; channels alternate between even and odd.
    body += programmeXML(channel, T0 + i * 60, T0 + (i + 1) * 60, "Serial n" + std::to_string(i) + "x");
  }
  importText(store, guideXML(body));
  // Both ends of the guide and the neighbours of 16384 and 32768.
  for (int i : {0, 1, 16383, 16384, 32767, 32768, 32769, 39998, count - 1}) {
    SCOPED_TRACE(i);
    const auto found = store.search("n" + std::to_string(i) + "x", 0);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].title, "Serial n" + std::to_string(i) + "x");
    EXPECT_EQ(found[0].start, T0 + i * 60);
    EXPECT_EQ(found[0].channel, i % 2 ? "odd" : "even");
  }
  // A limit of count + 1 keeps the limit from capping the result, so the count shows each
  // programme found exactly once.
  EXPECT_EQ(store.search("serial", 0, count + 1).size(), static_cast<std::size_t>(count));
  // A second import replaces them all: none of the old titles is left behind in the index.
  importText(store, guideXML(body));
  // Still 40000 after reimport: replaced programmes' entries left the title index.
  EXPECT_EQ(store.search("serial", 0, count + 1).size(), static_cast<std::size_t>(count));
  EXPECT_EQ(store.search("n32768x", 0).size(), 1u);
}

// ---- schema ------------------------------------------------------------------------------------

TEST(GuideStoreSchema, MigratesAVersionOneFileKeepingItsGuide) {
  TempDirectory dir;
  const std::string path = dir.file("v1.db");
  // A file as the first version wrote it.
  writeFile(path, R"SQL(
PRAGMA journal_mode = WAL;
CREATE TABLE channels(id TEXT PRIMARY KEY NOT NULL, display_name TEXT) WITHOUT ROWID;
CREATE TABLE programmes(id INTEGER PRIMARY KEY, channel TEXT NOT NULL, start INTEGER NOT NULL,
  stop INTEGER NOT NULL, title TEXT NOT NULL, description TEXT);
CREATE INDEX programmes_by_channel ON programmes(channel, start);
CREATE VIRTUAL TABLE programme_titles USING fts5(title, content='programmes', content_rowid='id',
  tokenize='unicode61 remove_diacritics 2', prefix='2 3');
INSERT INTO channels VALUES('a', 'Das Erste'), ('b', NULL);
INSERT INTO programmes VALUES(1, 'a', 1704067200, 1704070800, 'Tagesschau', 'Nachrichten'),
                             (2, 'a', 1704070800, 1704074400, 'Tatort', NULL),
                             (3, 'b', 1704067200, 1704070800, 'Börse', NULL);
INSERT INTO programme_titles(programme_titles) VALUES('rebuild');
PRAGMA application_id = 1447514964;  -- "VGST"
PRAGMA user_version = 1;
)SQL");
  // Opening migrates the file at once.
  GuideStore store(path, at(T0));
  EXPECT_EQ(store.info().schemaVersion, GuideStore::schemaVersion);
  EXPECT_EQ(store.channels()[0], (IPTVGuideChannel{"a", {"Das Erste"}, std::nullopt}));
  // A NULL display_name becomes an empty list of names.
  EXPECT_EQ(store.channels()[1], (IPTVGuideChannel{"b", {}, std::nullopt}));
  auto a = store.programmes("a", T0, T0 + D);
  ASSERT_EQ(a.size(), 2u);
  // The description survives migration; details absent from the old schema stay empty.
  EXPECT_EQ(a[0], (GuideProgramme{"a", T0, T0 + H, "Tagesschau", std::nullopt, "Nachrichten", {}, {}, std::nullopt}));
  // The accent-folded word still finds the title after migration.
  EXPECT_EQ(titles(store.search("borse", 0)), (std::vector<std::string>{"Börse"}));

  // The migrated file takes a new guide: old rows are replaced and leave the title index.
  importText(store, guideXML(programmeXML("a", T0 + H, T0 + 2 * H, "Polizeiruf", "<sub-title>110</sub-title>")));
  EXPECT_EQ(titles(store.programmes("a", T0, T0 + D)), (std::vector<std::string>{"Tagesschau", "Polizeiruf"}));
  EXPECT_TRUE(store.search("tatort", 0).empty());
  EXPECT_EQ(store.programmes("a", T0 + H, T0 + D)[0].subTitle, "110");
  // The migrated file ends with the current index set; the old schema's index is gone.
  EXPECT_EQ(programmeIndexes(path), allProgrammeIndexes);
}

TEST(GuideStoreSchema, MigratesAVersionFourFileWithEveryDetail) {
  // Version 4 kept a row per programme with its details as JSON; they are packed by channel and day.
  TempDirectory dir;
  const std::string path = dir.file("v4.db");
  writeFile(path, R"SQL(
PRAGMA journal_mode = WAL;
CREATE TABLE channels(id TEXT PRIMARY KEY NOT NULL, display_name TEXT, display_names TEXT, icon TEXT) WITHOUT ROWID;
CREATE TABLE programmes(id INTEGER PRIMARY KEY, channel TEXT NOT NULL, start INTEGER NOT NULL, stop INTEGER NOT NULL,
  title TEXT NOT NULL, description TEXT, sub_title TEXT, categories TEXT, episode_numbers TEXT, icon TEXT);
CREATE INDEX programmes_by_channel ON programmes(channel, start);
CREATE INDEX programmes_by_start ON programmes(start, channel, stop);
CREATE VIRTUAL TABLE programme_titles USING fts5(title, content='programmes', content_rowid='id',
  tokenize='unicode61 remove_diacritics 2', prefix='2 3', columnsize=0);
CREATE TABLE imports(id INTEGER PRIMARY KEY, finished INTEGER NOT NULL, channels INTEGER NOT NULL,
  programmes INTEGER NOT NULL, replaced INTEGER NOT NULL, expired INTEGER NOT NULL);
INSERT INTO channels VALUES('a', 'Das Erste', '["Das Erste","ARD"]', 'http://logo/a.png');
INSERT INTO programmes VALUES
  (1, 'a', 1704150000, 1704157200, 'Tatort', 'Ein Krimi.', 'Schwanensee', '["Krimi","Serie"]',
   '[{"system":"xmltv_ns","value":"52.1100."},{"system":"","value":"S52E11"}]', 'http://img/t.jpg'),
  (2, 'a', 1704067200, 1704070800, 'Tagesschau', NULL, NULL, NULL, NULL, NULL),
  (3, 'a', 1704150000, 1704151800, 'Tatort', NULL, NULL, NULL, NULL, NULL);
INSERT INTO programme_titles(programme_titles) VALUES('rebuild');
INSERT INTO imports VALUES(1, 1704067200, 1, 3, 0, 0);
PRAGMA application_id = 1447514964;
PRAGMA user_version = 4;
)SQL");
  GuideStore store(path, at(T0));
  const auto info = store.info();
  EXPECT_EQ(info.schemaVersion, GuideStore::schemaVersion);
  EXPECT_EQ(info.programmeCount, 3);
  EXPECT_EQ(info.firstStart, T0);
  // lastStop comes from row 1's stop and lastImport from the imports table's finished column.
  EXPECT_EQ(info.lastStop, 1704157200);
  EXPECT_EQ(info.lastImport, T0);
  // The JSON array of display names becomes the list, kept in order.
  EXPECT_EQ(store.channels()[0], (IPTVGuideChannel{"a", {"Das Erste", "ARD"}, "http://logo/a.png"}));
  const auto all = store.programmes("a", 0, T0 + 2 * D);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0], (GuideProgramme{"a", T0, T0 + H, "Tagesschau", std::nullopt, std::nullopt, {}, {}, std::nullopt}));
  EXPECT_EQ(all[1].title, "Tatort");  // two programmes starting together keep their order
  EXPECT_EQ(all[1], (GuideProgramme{"a", 1704150000, 1704157200, "Tatort", "Schwanensee", "Ein Krimi.",
                                    {"Krimi", "Serie"}, {{"xmltv_ns", "52.1100."}, {"", "S52E11"}}, "http://img/t.jpg"}));
  // The third programme is row 3, the shorter Tatort with the same start as row 1.
  EXPECT_EQ(all[2].stop, 1704151800);
  EXPECT_EQ(store.search("tat", 0).size(), 2u);
  // Two distinct titles: both Tatort programmes share one row.
  EXPECT_EQ(rowCount(path, "SELECT count(*) FROM titles"), 2);
  // No table or index named like the old schema's programmes objects remains after migration.
  EXPECT_EQ(rowCount(path, "SELECT count(*) FROM sqlite_schema WHERE name LIKE 'programmes%'"), 0);
}

TEST(GuideStoreSchema, RefusesFilesItDoesNotOwn) {
  TempDirectory dir;
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> make;
    const char* message;
  };
  // Each case builds a file, names the text the error must contain, and checks that the path
  // appears too.
  const Case cases[] = {
      {"a text file",
       [](const std::string& path) { std::ofstream(path) << "not a database at all, just some words in a file\n"; },
       "is not a guide store"},
      {"another application's database",
       [](const std::string& path) { guidestore::Database(path, true).execute("CREATE TABLE notes(text)"); },
       "holds another application's tables"},
      {"a newer schema",
       [](const std::string& path) {
         { GuideStore store(path); }
         // Schema 99 is above GuideStore::schemaVersion, so opening must refuse it and not migrate
         // it.
         guidestore::Database(path, false).execute("PRAGMA user_version = 99");
       },
       "written by a newer version (schema 99"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("file" + std::to_string(n++));
    c.make(path);
    // Size taken before opening, to show a refused file was not written to.
    const auto bytes = std::filesystem::file_size(path);
    try {
      GuideStore store(path);
      ADD_FAILURE() << "opened";
    } catch (const GuideStoreError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
    EXPECT_EQ(std::filesystem::file_size(path), bytes);  // nothing written to it
  }
  // Opening does not create missing folders; the failure surfaces as GuideStoreError.
  EXPECT_THROW(GuideStore(dir.file("no/such/folder/guide.db")), GuideStoreError);
}

}  // namespace
}  // namespace vantry
