#pragma once
// An app's programme guide kept in one SQLite file: imported from the streaming XMLTV reader, read
// back at once for now-and-next, a channel's day, a grid and title search. Instants are UTC seconds
// since 1970 in and out. One GuideStore is one connection: use it from one thread at a time, and
// open another GuideStore on the same file for a reader on another thread (it keeps reading the
// previous guide while an import runs).

#include "vantry/iptv/epg_programme.hpp"
#include "vantry/iptv/xmltv_reader.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantry {

namespace guidestore {
class Database;
}

struct GuideProgramme {
  std::string channel;
  std::int64_t start = 0;  // UTC seconds
  std::int64_t stop = 0;
  std::string title;
  std::optional<std::string> subTitle;
  std::optional<std::string> description;
  std::vector<std::string> categories;
  std::vector<IPTVGuideEpisodeNumber> episodeNumbers;
  std::optional<std::string> icon;

  bool operator==(const GuideProgramme&) const = default;
};

struct GuideNowAndNext {
  std::string channel;
  std::optional<GuideProgramme> now;   // on the air at the instant asked
  std::optional<GuideProgramme> next;  // the first to start after it
};

struct GuideGridRow {
  IPTVGuideChannel channel;
  std::vector<GuideProgramme> programmes;  // those overlapping the window, by start
};

struct GuideGrid {
  std::int64_t channelCount = 0;  // in the whole store, for paging
  std::vector<GuideGridRow> rows;
};

struct GuideStoreInfo {
  int schemaVersion = 0;
  std::uint64_t fileBytes = 0;  // the database file, plus its write-ahead log while there is one
  std::int64_t channelCount = 0;
  std::int64_t programmeCount = 0;
  std::optional<std::int64_t> firstStart;
  std::optional<std::int64_t> lastStop;
  std::optional<std::int64_t> lastImport;  // when the last import was committed
};

struct GuideImportSummary {
  std::int64_t channels = 0;     // channel elements stored
  std::int64_t programmes = 0;   // programmes stored
  std::int64_t replaced = 0;     // earlier programmes dropped because the new guide covers their time
  std::int64_t expired = 0;      // programmes dropped (old or new) as older than the retention window
  std::size_t skipped = 0;       // programmes of channels outside the filter
  bool vacuumed = false;
};

class GuideStore {
 public:
  // The schema this code writes; older files are migrated on opening.
  static constexpr int schemaVersion = 5;

  struct Options {
    // Programmes that ended longer ago than this are dropped at each import. 0 keeps everything.
    std::int64_t retentionSeconds = 7 * 86400;
    // The present in UTC seconds (the system clock when empty).
    std::function<std::int64_t()> clock;
    // What an import gathers in memory (a channel's day at a time) before writing it. A guide in
    // channel order needs little; one in time order is written in parts and joined at commit.
    std::size_t importBufferBytes = 2 << 20;
  };

  // Opens the store, creating the file when missing and migrating an older schema. Throws
  // GuideStoreError for a file that is not a guide store, one written by a newer schema, or one
  // that cannot be opened.
  explicit GuideStore(const std::string& path);
  GuideStore(const std::string& path, Options options);
  ~GuideStore();
  GuideStore(const GuideStore&) = delete;
  GuideStore& operator=(const GuideStore&) = delete;

  // What is on at `at` and next on each channel (every channel of the store, by id, when empty).
  std::vector<GuideNowAndNext> nowAndNext(const std::vector<std::string>& channels, std::int64_t at);
  // One channel's programmes overlapping [from, to), by start.
  std::vector<GuideProgramme> programmes(const std::string& channel, std::int64_t from, std::int64_t to);
  // Channels by id, `channelLimit` of them from `channelOffset`, with their programmes in [from, to).
  GuideGrid grid(std::int64_t from, std::int64_t to, std::int64_t channelOffset, std::int64_t channelLimit);
  // Programmes whose title holds every word of `text` (each word also as the start of a longer one;
  // case and accents do not matter) and that end after `endingAfter`, by start then channel.
  std::vector<GuideProgramme> search(const std::string& text, std::int64_t endingAfter, std::size_t limit = 100);
  std::vector<IPTVGuideChannel> channels();
  GuideStoreInfo info();

  std::int64_t now() const;
  const Options& options() const { return options_; }
  // Waits until the log an import left has been copied into the file. A commit returns as soon as
  // the new guide is in (readers see it at once); the copy runs after it on a thread of the store,
  // and the store's destructor, info() and the next import wait for it.
  void waitForCheckpoint();
  const std::string& path() const;

 private:
  friend class GuideImport;
  void migrate();
  bool compactIfMostlyFree();
  void checkpointInBackground();
  struct Checkpoint;
  std::unique_ptr<guidestore::Database> db_;
  Options options_;
  std::unique_ptr<Checkpoint> checkpoint_;
};

// One import: a single transaction that becomes the store's guide only at commit(). Feed the guide
// to sink() (readXMLTVFile, a streamed request, or write() by hand), then commit(). For each channel
// the new guide has programmes for, it replaces the stored programmes in the time it covers
// (earliest start to latest stop) and keeps the rest. An import destroyed without commit(), or one
// whose guide fails to read, leaves the store as it was; so does a process killed half way.
class GuideImport {
 public:
  // `channels` (when given) keeps only those channels and their programmes.
  explicit GuideImport(GuideStore& store, std::shared_ptr<const IPTVGuideChannelSet> channels = nullptr);
  ~GuideImport();
  GuideImport(const GuideImport&) = delete;
  GuideImport& operator=(const GuideImport&) = delete;

  XMLTVGuideSink& sink();
  // A fresh sink, dropping what an earlier one wrote: a transfer that is retried starts over.
  std::shared_ptr<XMLTVGuideSink> restartedSink();
  // Ends the import: replaces, drops expired programmes, commits; then compacts the file when
  // much of it came free. Throws GuideStoreError (and changes nothing) when it cannot.
  GuideImportSummary commit();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Imports a guide file (plain or gzip) in one go.
GuideImportSummary importXMLTVFile(GuideStore& store, const std::string& path,
                                   std::shared_ptr<const IPTVGuideChannelSet> channels = nullptr);

}  // namespace vantry
