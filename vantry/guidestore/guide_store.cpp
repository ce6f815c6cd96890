#include "vantry/guidestore/guide_store.hpp"

#include "vantry/guidestore/sqlite_database.hpp"

#include <boost/json.hpp>

#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <cmath>
#include <filesystem>
#include <limits>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace vantry {

using guidestore::Database;
using guidestore::Statement;
using guidestore::Transaction;

namespace {

// "VGST" in the header: a file of another application is refused rather than altered.
constexpr std::int64_t applicationID = 0x56475354;

// Each entry takes the schema from the version before it to its own number; a new file runs them
// all, so a fresh store and a migrated one are built by the same statements.
const char* const migrations[] = {
    // 1: channels with one name; programmes with the fields of the programme list; title search.
    R"SQL(
CREATE TABLE channels(id TEXT PRIMARY KEY NOT NULL, display_name TEXT) WITHOUT ROWID;
CREATE TABLE programmes(
  id INTEGER PRIMARY KEY,
  channel TEXT NOT NULL,
  start INTEGER NOT NULL,
  stop INTEGER NOT NULL,
  title TEXT NOT NULL,
  description TEXT);
CREATE INDEX programmes_by_channel ON programmes(channel, start);
CREATE VIRTUAL TABLE programme_titles USING fts5(
  title, content='programmes', content_rowid='id',
  tokenize='unicode61 remove_diacritics 2', prefix='2 3');
)SQL",
    // 2: every display name and the icon of a channel; sub-title, categories, episode numbers and
    // icon of a programme (JSON arrays); when imports ran.
    R"SQL(
ALTER TABLE channels ADD COLUMN display_names TEXT;
ALTER TABLE channels ADD COLUMN icon TEXT;
UPDATE channels SET display_names = json_array(display_name) WHERE display_name IS NOT NULL;
ALTER TABLE programmes ADD COLUMN sub_title TEXT;
ALTER TABLE programmes ADD COLUMN categories TEXT;
ALTER TABLE programmes ADD COLUMN episode_numbers TEXT;
ALTER TABLE programmes ADD COLUMN icon TEXT;
CREATE TABLE imports(
  id INTEGER PRIMARY KEY,
  finished INTEGER NOT NULL,
  channels INTEGER NOT NULL,
  programmes INTEGER NOT NULL,
  replaced INTEGER NOT NULL,
  expired INTEGER NOT NULL);
)SQL",
    // 3: programmes by start, for searches of a common word (the first hits by time without
    // reading every hit).
    "CREATE INDEX programmes_by_start ON programmes(start, channel, stop);",
    // 4: the title index without its table of title lengths (one row per programme, which only
    // ranking reads, and searches sort by time): a quarter less work for an import.
    R"SQL(
DROP TABLE programme_titles;
CREATE VIRTUAL TABLE programme_titles USING fts5(
  title, content='programmes', content_rowid='id',
  tokenize='unicode61 remove_diacritics 2', prefix='2 3', columnsize=0);
INSERT INTO programme_titles(programme_titles) VALUES('rebuild');
)SQL",
};

// An import drops the index by start and builds it again once its rows are in: one sort instead of
// an insertion per row at a random place (measured: keeping it up to date row by row doubled the
// import's CPU time). The index by channel stays: a guide comes channel by channel, so its rows go
// in next to each other, which costs the writer less than reading the whole table back at commit.
constexpr const char* createStartIndex = "CREATE INDEX programmes_by_start ON programmes(start, channel, stop)";
static_assert(std::size(migrations) == GuideStore::schemaVersion);

constexpr const char* programmeColumns =
    "p.channel, p.start, p.stop, p.title, p.sub_title, p.description, p.categories, p.episode_numbers, p.icon";

// The JSON columns are small arrays this code writes; they are read with a stack arena and written
// by hand, so that neither allocates more than the texts themselves.
boost::json::value parsedColumn(const std::string& json, boost::json::monotonic_resource& arena) {
  boost::system::error_code ec;
  auto value = boost::json::parse(json, ec, &arena);
  if (ec) return nullptr;
  return value;
}

std::vector<std::string> textsFromJSON(const std::optional<std::string>& json) {
  std::vector<std::string> out;
  if (!json) return out;
  unsigned char buffer[2048];
  boost::json::monotonic_resource arena(buffer, sizeof buffer);
  auto value = parsedColumn(*json, arena);
  if (!value.is_array()) return out;
  for (const auto& element : value.get_array())
    if (element.is_string()) out.emplace_back(element.get_string());
  return out;
}

std::vector<IPTVGuideEpisodeNumber> episodeNumbersFromJSON(const std::optional<std::string>& json) {
  std::vector<IPTVGuideEpisodeNumber> out;
  if (!json) return out;
  unsigned char buffer[2048];
  boost::json::monotonic_resource arena(buffer, sizeof buffer);
  auto value = parsedColumn(*json, arena);
  if (!value.is_array()) return out;
  for (const auto& element : value.get_array()) {
    const auto* o = element.if_object();
    if (!o) continue;
    IPTVGuideEpisodeNumber number;
    if (auto* s = o->if_contains("system"); s && s->is_string()) number.system = s->get_string();
    if (auto* v = o->if_contains("value"); v && v->is_string()) number.value = v->get_string();
    out.push_back(std::move(number));
  }
  return out;
}

void appendJSONString(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      static constexpr char hex[] = "0123456789abcdef";
      out += "\\u00";
      out += hex[u >> 4];
      out += hex[u & 15];
    } else {
      out += c;  // UTF-8 passes as it is
    }
  }
  out += '"';
}

std::optional<std::string> textsToJSON(const std::vector<std::string>& texts) {
  if (texts.empty()) return std::nullopt;
  std::string out = "[";
  for (const auto& text : texts) {
    if (out.size() > 1) out += ',';
    appendJSONString(out, text);
  }
  out += ']';
  return out;
}

std::optional<std::string> episodeNumbersToJSON(const std::vector<IPTVGuideEpisodeNumber>& numbers) {
  if (numbers.empty()) return std::nullopt;
  std::string out = "[";
  for (const auto& n : numbers) {
    if (out.size() > 1) out += ',';
    out += "{\"system\":";
    appendJSONString(out, n.system);
    out += ",\"value\":";
    appendJSONString(out, n.value);
    out += '}';
  }
  out += ']';
  return out;
}

GuideProgramme programmeFrom(const Statement& s, int first = 0) {
  GuideProgramme p;
  p.channel = s.text(first);
  p.start = s.integer(first + 1);
  p.stop = s.integer(first + 2);
  p.title = s.text(first + 3);
  p.subTitle = s.optionalText(first + 4);
  p.description = s.optionalText(first + 5);
  p.categories = textsFromJSON(s.optionalText(first + 6));
  p.episodeNumbers = episodeNumbersFromJSON(s.optionalText(first + 7));
  p.icon = s.optionalText(first + 8);
  return p;
}

IPTVGuideChannel channelFrom(const Statement& s) {
  IPTVGuideChannel c;
  c.id = s.text(0);
  c.displayNames = textsFromJSON(s.optionalText(1));
  c.icon = s.optionalText(2);
  return c;
}

std::int64_t seconds(Date date) { return static_cast<std::int64_t>(std::floor(timeIntervalSince1970(date))); }

// The user's words as an FTS5 expression: each word a quoted phrase (so no character of it is
// query syntax) that may also start a longer word; all words must match. Separators are those of
// the table's tokenizer for ASCII; other characters stay inside words, where the tokenizer decides.
std::string searchExpression(std::string_view text) {
  std::string out;
  std::string word;
  auto flush = [&] {
    if (word.empty()) return;
    if (!out.empty()) out += ' ';
    out += '"';
    for (char c : word) {
      if (c == '"') out += '"';
      out += c;
    }
    out += "\"*";
    word.clear();
  };
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    const bool wordChar = u >= 0x80 || (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
    if (wordChar) {
      word += c;
    } else {
      flush();
    }
  }
  flush();
  return out;
}

std::uint64_t fileSize(const std::string& path) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  return ec ? 0 : size;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

GuideStore::GuideStore(const std::string& path) : GuideStore(path, Options{}) {}

GuideStore::GuideStore(const std::string& path, Options options)
    : db_(std::make_unique<Database>(path, true)), options_(std::move(options)) {
  // Readers go on reading the last committed guide while an import writes; a commit is durable
  // once the log is synced at checkpoints, and always atomic.
  try {
    // Larger pages suit rows of a few hundred bytes written in bulk (fewer pages to balance and log);
    // it takes effect only on a file that holds nothing yet.
    db_->execute("PRAGMA page_size = 16384");
    db_->execute("PRAGMA journal_mode = WAL");
  } catch (const GuideStoreError& e) {
    // SQLite says "file is not a database" here for a file of another kind.
    throw GuideStoreError("\"" + path + "\" is not a guide store (" + e.what() + ")", e.sqliteCode());
  }
  db_->execute("PRAGMA synchronous = NORMAL");
  db_->execute("PRAGMA foreign_keys = OFF");
  // Reads map the file instead of copying each page through read(): now-and-next and a search
  // touch thousands of pages.
  db_->execute("PRAGMA mmap_size = 268435456");
  // A large import leaves a log as large as the guide; truncate it after checkpoints.
  db_->execute("PRAGMA journal_size_limit = 16777216");
  // No checkpoint inside a commit: after an import, a thread of the store copies the log into the
  // file (checkpointInBackground), so that the import returns as soon as its guide is in.
  db_->execute("PRAGMA wal_autocheckpoint = 0");
  migrate();
}

// The log is copied on a connection of its own (a connection is used by one thread at a time),
// without waiting for readers: what they still use stays in the log for the next checkpoint, the
// next import or the last connection to close.
struct GuideStore::Checkpoint {
  std::thread thread;
  ~Checkpoint() { wait(); }
  void wait() {
    if (thread.joinable()) thread.join();
  }
  void start(std::string path) {
    wait();
    thread = std::thread([path = std::move(path)] {
      try {
        guidestore::Database db(path, false);
        // A new connection knows the file is in WAL mode once it has read it.
        db.integer("PRAGMA user_version");
        sqlite3_busy_timeout(db.handle(), 0);
        sqlite3_wal_checkpoint_v2(db.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        sqlite3_wal_checkpoint_v2(db.handle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
      } catch (const std::exception&) {
        // The guide is committed either way; the log is copied later.
      }
    });
  }
};

GuideStore::~GuideStore() { waitForCheckpoint(); }

void GuideStore::waitForCheckpoint() {
  if (checkpoint_) checkpoint_->wait();
}

void GuideStore::checkpointInBackground() {
  if (!checkpoint_) checkpoint_ = std::make_unique<Checkpoint>();
  checkpoint_->start(path());
}

const std::string& GuideStore::path() const { return db_->path(); }

std::int64_t GuideStore::now() const {
  if (options_.clock) return options_.clock();
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void GuideStore::migrate() {
  auto version = db_->integer("PRAGMA user_version");
  if (version == schemaVersion && db_->integer("PRAGMA application_id") == applicationID) return;
  Transaction transaction(*db_, true);
  version = db_->integer("PRAGMA user_version");  // another connection may have migrated meanwhile
  const auto application = db_->integer("PRAGMA application_id");
  if (version == 0) {
    if (db_->integer("SELECT count(*) FROM sqlite_schema") != 0)
      throw GuideStoreError("\"" + db_->path() + "\" holds another application's tables, not a guide store");
  } else if (application != applicationID) {
    throw GuideStoreError("\"" + db_->path() + "\" is not a guide store (another application's database)");
  }
  if (version > schemaVersion)
    throw GuideStoreError("\"" + db_->path() + "\" was written by a newer version (schema " + std::to_string(version) +
                          ", this one reads up to " + std::to_string(schemaVersion) + ")");
  for (auto v = version; v < schemaVersion; ++v) db_->execute(migrations[v]);
  // PRAGMA takes no bound values; both numbers are constants of this file.
  db_->execute(("PRAGMA user_version = " + std::to_string(schemaVersion)).c_str());
  db_->execute(("PRAGMA application_id = " + std::to_string(applicationID)).c_str());
  transaction.commit();
}

std::vector<GuideNowAndNext> GuideStore::nowAndNext(const std::vector<std::string>& channels, std::int64_t at) {
  Transaction snapshot(*db_, false);  // one guide for every channel, even if an import commits meanwhile
  std::vector<std::string> ids = channels;
  if (ids.empty()) {
    auto all = db_->prepare("SELECT id FROM channels ORDER BY id");
    while (all.step()) ids.push_back(all.text(0));
  }
  auto current = db_->prepare(std::string("SELECT ") + programmeColumns +
                              " FROM programmes p WHERE p.channel = ?1 AND p.start <= ?2 ORDER BY p.start DESC LIMIT 1");
  auto following = db_->prepare(std::string("SELECT ") + programmeColumns +
                                " FROM programmes p WHERE p.channel = ?1 AND p.start > ?2 ORDER BY p.start LIMIT 1");
  std::vector<GuideNowAndNext> out;
  out.reserve(ids.size());
  for (auto& id : ids) {
    GuideNowAndNext entry;
    current.bind(1, std::string_view(id)).bind(2, at);
    if (current.step() && current.integer(2) > at) entry.now = programmeFrom(current);
    current.reset();
    following.bind(1, std::string_view(id)).bind(2, at);
    if (following.step()) entry.next = programmeFrom(following);
    following.reset();
    entry.channel = std::move(id);
    out.push_back(std::move(entry));
  }
  snapshot.commit();
  return out;
}

namespace {

// Starts from the programme on the air at `from` (found by one index seek) rather than scanning the
// channel's whole past.
constexpr const char* channelWindowQuery =
    " FROM programmes p WHERE p.channel = ?1 AND p.start < ?3 AND p.stop > ?2"
    " AND p.start >= coalesce((SELECT max(start) FROM programmes WHERE channel = ?1 AND start <= ?2), ?2)"
    " ORDER BY p.start";

}  // namespace

std::vector<GuideProgramme> GuideStore::programmes(const std::string& channel, std::int64_t from, std::int64_t to) {
  auto query = db_->prepare(std::string("SELECT ") + programmeColumns + channelWindowQuery);
  query.bind(1, std::string_view(channel)).bind(2, from).bind(3, to);
  std::vector<GuideProgramme> out;
  while (query.step()) out.push_back(programmeFrom(query));
  return out;
}

GuideGrid GuideStore::grid(std::int64_t from, std::int64_t to, std::int64_t channelOffset, std::int64_t channelLimit) {
  Transaction snapshot(*db_, false);
  GuideGrid grid;
  grid.channelCount = db_->integer("SELECT count(*) FROM channels");
  auto page = db_->prepare("SELECT id, display_names, icon FROM channels ORDER BY id LIMIT ?1 OFFSET ?2");
  page.bind(1, channelLimit).bind(2, channelOffset);
  while (page.step()) grid.rows.push_back({channelFrom(page), {}});
  auto query = db_->prepare(std::string("SELECT ") + programmeColumns + channelWindowQuery);
  for (auto& row : grid.rows) {
    query.bind(1, std::string_view(row.channel.id)).bind(2, from).bind(3, to);
    while (query.step()) row.programmes.push_back(programmeFrom(query));
    query.reset();
  }
  snapshot.commit();
  return grid;
}

std::vector<GuideProgramme> GuideStore::search(const std::string& text, std::int64_t endingAfter, std::size_t limit) {
  const std::string expression = searchExpression(text);
  std::vector<GuideProgramme> out;
  if (expression.empty()) return out;
  Transaction snapshot(*db_, false);  // the count and the hits from one guide
  // Counting the hits reads the title index alone. A few hits are fetched and sorted; for many (a
  // common word), reading each one's row costs more than walking the programmes by start until
  // the page is full (a test of the hit list per programme).
  auto count = db_->prepare("SELECT count(*) FROM programme_titles WHERE programme_titles MATCH ?1");
  count.bind(1, std::string_view(expression));
  const std::int64_t hits = count.step() ? count.integer(0) : 0;
  count.reset();
  if (hits == 0) return out;
  const bool manyHits = hits > 20 * static_cast<std::int64_t>(limit);
  // "+p.id" keeps the planner from looking the hits up by id, so that it walks programmes_by_start.
  auto query = db_->prepare(
      std::string("SELECT ") + programmeColumns +
      (manyHits ? " FROM programmes p WHERE +p.id IN (SELECT rowid FROM programme_titles WHERE programme_titles MATCH ?1)"
                : " FROM programme_titles t JOIN programmes p ON p.id = t.rowid WHERE programme_titles MATCH ?1") +
      " AND p.stop > ?2 ORDER BY p.start, p.channel LIMIT ?3");
  query.bind(1, std::string_view(expression)).bind(2, endingAfter).bind(3, static_cast<std::int64_t>(limit));
  while (query.step()) out.push_back(programmeFrom(query));
  query.reset();
  snapshot.commit();
  return out;
}

std::vector<IPTVGuideChannel> GuideStore::channels() {
  auto query = db_->prepare("SELECT id, display_names, icon FROM channels ORDER BY id");
  std::vector<IPTVGuideChannel> out;
  while (query.step()) out.push_back(channelFrom(query));
  return out;
}

GuideStoreInfo GuideStore::info() {
  waitForCheckpoint();  // the sizes of a settled file
  Transaction snapshot(*db_, false);
  GuideStoreInfo info;
  info.schemaVersion = static_cast<int>(db_->integer("PRAGMA user_version"));
  info.channelCount = db_->integer("SELECT count(*) FROM channels");
  info.programmeCount = db_->integer("SELECT count(*) FROM programmes");
  auto range = db_->prepare("SELECT min(start), max(stop) FROM programmes");
  if (range.step() && !range.isNull(0)) {
    info.firstStart = range.integer(0);
    info.lastStop = range.integer(1);
  }
  auto last = db_->prepare("SELECT max(finished) FROM imports");
  if (last.step() && !last.isNull(0)) info.lastImport = last.integer(0);
  snapshot.commit();
  info.fileBytes = fileSize(path()) + fileSize(path() + "-wal");
  return info;
}

// ---------------------------------------------------------------------------------------------

// The reader (on the caller's or the transfer's thread) packs what it reads into batches; a writer
// thread of the import turns them into rows. Parsing and writing then overlap on two cores, and a
// short queue bounds what waits in memory.
struct GuideImport::State {
  struct Row {
    std::string channel;
    std::int64_t start, stop;
    std::string title;
    std::optional<std::string> subTitle, description, categories, episodeNumbers, icon;
  };
  struct Batch {
    std::vector<IPTVGuideChannel> channels;
    std::vector<Row> rows;
  };
  static constexpr std::size_t batchRows = 512;
  // Rows per INSERT: one statement for many rows spends far less on the statement machinery.
  static constexpr std::size_t rowsPerInsert = 32;
  static constexpr int columnsPerRow = 10;
  static constexpr std::size_t queuedBatches = 4;
  // The writer puts the titles of every this many rows into the title index while the reader goes
  // on parsing, so that little of that work is left for the commit. FTS5 writes its pending terms
  // out at the end of each statement, so one statement per batch would make hundreds of small
  // segments to merge; a few large parts cost about as much as one pass.
  static constexpr std::int64_t titleChunkRows = 32768;

  GuideStore& store;
  Database& db;
  std::shared_ptr<const IPTVGuideChannelSet> channels;
  std::optional<Transaction> transaction;
  std::shared_ptr<XMLTVGuideSink> sink;
  bool sinkHandedOut = false;
  Statement insertProgramme;
  Statement insertProgrammes;
  Statement upsertChannel;
  Statement ensureChannel;
  Statement indexTitles;
  std::int64_t cutoff = 0;  // programmes that stop at or before it have expired
  std::int64_t firstNewID = 0;
  bool hadProgrammes = false;
  struct Range {
    std::int64_t start, stop;
  };
  // Writer side: per channel, what the new guide covers; the summary.
  std::int64_t nextID = 0;
  std::int64_t titlesFrom = 0;  // the first id not yet in the title index
  std::unordered_map<std::string, Range> ranges;
  GuideImportSummary summary;

  // Reader side: the batch being filled.
  Batch filling;
  // Between the two.
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Batch> queue;
  bool closing = false;
  std::exception_ptr writerError;
  std::thread writer;

  State(GuideStore& s, std::shared_ptr<const IPTVGuideChannelSet> c)
      : store(s),
        db(*s.db_),
        channels(std::move(c)),
        insertProgramme(db.prepare(insertSQL(1))),
        insertProgrammes(db.prepare(insertSQL(rowsPerInsert))),
        upsertChannel(db.prepare("INSERT INTO channels(id, display_name, display_names, icon) VALUES(?1, ?2, ?3, ?4) "
                                 "ON CONFLICT(id) DO UPDATE SET display_name = excluded.display_name, "
                                 "display_names = excluded.display_names, icon = excluded.icon")),
        ensureChannel(db.prepare("INSERT OR IGNORE INTO channels(id) VALUES(?1)")),
        indexTitles(db.prepare("INSERT INTO programme_titles(rowid, title) SELECT id, title FROM programmes "
                               "WHERE id >= ?1 AND id < ?2")) {}

  ~State() { stopWriter(); }

  static std::string insertSQL(std::size_t rows) {
    std::string sql = "INSERT INTO programmes(id, channel, start, stop, title, sub_title, description, categories, "
                      "episode_numbers, icon) VALUES";
    for (std::size_t r = 0; r < rows; ++r) sql += r ? ",(?,?,?,?,?,?,?,?,?,?)" : "(?,?,?,?,?,?,?,?,?,?)";
    return sql;
  }

  void begin() {
    stopWriter();
    store.waitForCheckpoint();
    transaction.reset();  // rolls back what an earlier attempt wrote
    ranges.clear();
    summary = {};
    filling = {};
    const auto retention = store.options().retentionSeconds;
    cutoff = retention > 0 ? store.now() - retention : std::numeric_limits<std::int64_t>::min();
    // A larger page cache while writing a whole guide; readers keep the default.
    db.execute("PRAGMA cache_size = -16384");
    transaction.emplace(db, true);
    // Inside the transaction: readers keep the index, and a failed import gets it back.
    db.execute("DROP INDEX IF EXISTS programmes_by_start");
    firstNewID = nextID = titlesFrom = db.integer("SELECT coalesce(max(id), 0) + 1 FROM programmes");
    hadProgrammes = firstNewID > 1;
    sink = std::make_shared<XMLTVGuideSink>();
    sink->setChannelFilter(channels);
    sink->setChannelHandler([this](IPTVGuideChannel&& c) {
      filling.channels.push_back(std::move(c));
      if (filling.channels.size() >= batchRows) hand();
    });
    sink->setDetailedProgrammeHandler(
        [this](IPTVLiveStreamChannelEPGProgramme&& p, const IPTVGuideProgrammeDetails& d) { pack(std::move(p), d); });
    closing = false;
    writerError = nullptr;
    queue.clear();
    writer = std::thread([this] { write(); });
  }

  // ---- reader side ----

  void pack(IPTVLiveStreamChannelEPGProgramme&& p, const IPTVGuideProgrammeDetails& d) {
    filling.rows.push_back(Row{std::move(p.channel), seconds(p.startDate), seconds(p.stopDate), std::move(p.title),
                               d.subTitle, std::move(p.description), textsToJSON(d.categories),
                               episodeNumbersToJSON(d.episodeNumbers), d.icon});
    if (filling.rows.size() >= batchRows) hand();
  }

  void hand() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return queue.size() < queuedBatches || writerError; });
    // A writer that failed ends the reading too: the guide cannot go in.
    if (writerError) std::rethrow_exception(writerError);
    queue.push_back(std::move(filling));
    filling = {};
    changed.notify_all();
  }

  // Hands over the last batch and waits for the writer; rethrows what it failed with.
  void finishWriting() {
    if (!filling.rows.empty() || !filling.channels.empty()) hand();
    {
      std::lock_guard lock(mutex);
      closing = true;
      changed.notify_all();
    }
    if (writer.joinable()) writer.join();
    if (writerError) std::rethrow_exception(writerError);
  }

  void stopWriter() {
    {
      std::lock_guard lock(mutex);
      closing = true;
      queue.clear();
      changed.notify_all();
    }
    if (writer.joinable()) writer.join();
  }

  // ---- writer side ----

  void write() {
    for (;;) {
      Batch batch;
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return !queue.empty() || closing; });
        if (queue.empty()) return;
        batch = std::move(queue.front());
        queue.pop_front();
        changed.notify_all();
      }
      try {
        for (const auto& c : batch.channels) addChannel(c);
        addProgrammes(batch.rows);
        if (nextID - titlesFrom >= titleChunkRows) indexNewTitles();
      } catch (...) {
        std::lock_guard lock(mutex);
        writerError = std::current_exception();
        queue.clear();
        changed.notify_all();
        return;
      }
    }
  }

  void addChannel(const IPTVGuideChannel& c) {
    const auto names = textsToJSON(c.displayNames);
    upsertChannel.bind(1, std::string_view(c.id));
    if (c.displayNames.empty()) {
      upsertChannel.bindNull(2);
    } else {
      upsertChannel.bind(2, std::string_view(c.displayNames.front()));
    }
    upsertChannel.bind(3, names).bind(4, c.icon).run();
    ++summary.channels;
  }

  void addProgrammes(const std::vector<Row>& rows) {
    const std::int64_t first = nextID;
    std::array<const Row*, rowsPerInsert> chunk{};  // the rows bound to the many-row statement
    std::size_t pending = 0;
    for (const auto& row : rows) {
      if (row.stop <= cutoff) {
        ++summary.expired;
        continue;
      }
      auto [range, inserted] = ranges.try_emplace(row.channel, Range{row.start, row.stop});
      if (inserted) {
        ensureChannel.bind(1, std::string_view(row.channel)).run();
      } else {
        range->second.start = std::min(range->second.start, row.start);
        range->second.stop = std::max(range->second.stop, row.stop);
      }
      chunk[pending] = &row;
      bindRow(insertProgrammes, static_cast<int>(pending) * columnsPerRow, row, nextID++);
      if (++pending == rowsPerInsert) {
        insertProgrammes.run();
        pending = 0;
      }
    }
    // What is left of the batch goes in one row at a time.
    if (pending) {
      insertProgrammes.reset();
      std::int64_t id = nextID - static_cast<std::int64_t>(pending);
      for (std::size_t i = 0; i < pending; ++i, ++id) {
        bindRow(insertProgramme, 0, *chunk[i], id);
        insertProgramme.run();
      }
    }
    summary.programmes += nextID - first;
  }

  // The rows written since the last call go into the title index in one statement.
  void indexNewTitles() {
    if (nextID == titlesFrom) return;
    indexTitles.bind(1, titlesFrom).bind(2, nextID).run();
    titlesFrom = nextID;
  }

  static void bindRow(Statement& statement, int offset, const Row& row, std::int64_t id) {
    statement.bind(offset + 1, id)
        .bind(offset + 2, std::string_view(row.channel))
        .bind(offset + 3, row.start)
        .bind(offset + 4, row.stop)
        .bind(offset + 5, std::string_view(row.title))
        .bind(offset + 6, row.subTitle)
        .bind(offset + 7, row.description)
        .bind(offset + 8, row.categories)
        .bind(offset + 9, row.episodeNumbers)
        .bind(offset + 10, row.icon);
  }
};

GuideImport::GuideImport(GuideStore& store, std::shared_ptr<const IPTVGuideChannelSet> channels)
    : state_(std::make_unique<State>(store, std::move(channels))) {
  state_->begin();
}

GuideImport::~GuideImport() {
  if (!state_) return;
  state_->stopWriter();
  if (state_->transaction) {
    state_->transaction.reset();
    sqlite3_exec(state_->db.handle(), "PRAGMA cache_size = -2000", nullptr, nullptr, nullptr);
  }
}

XMLTVGuideSink& GuideImport::sink() {
  state_->sinkHandedOut = true;
  return *state_->sink;
}

std::shared_ptr<XMLTVGuideSink> GuideImport::restartedSink() {
  // The first attempt takes the sink made with the import.
  if (state_->sinkHandedOut) state_->begin();
  state_->sinkHandedOut = true;
  return state_->sink;
}

GuideImportSummary GuideImport::commit() {
  auto& s = *state_;
  if (!s.transaction) throw GuideStoreError("guide store \"" + s.db.path() + "\": the import was already committed");
  s.finishWriting();
  s.summary.skipped = s.sink->skippedProgrammeCount();
  const std::int64_t firstNew = s.firstNewID;

  if (s.hadProgrammes) {
    // What the new guide covers replaces the older programmes of each channel it has.
    auto unindexCovered = s.db.prepare(
        "INSERT INTO programme_titles(programme_titles, rowid, title) SELECT 'delete', id, title FROM programmes "
        "WHERE channel = ?1 AND start < ?3 AND stop > ?2 AND id < ?4");
    auto deleteCovered =
        s.db.prepare("DELETE FROM programmes WHERE channel = ?1 AND start < ?3 AND stop > ?2 AND id < ?4");
    for (const auto& [channel, range] : s.ranges) {
      unindexCovered.bind(1, std::string_view(channel)).bind(2, range.start).bind(3, range.stop).bind(4, firstNew).run();
      deleteCovered.bind(1, std::string_view(channel)).bind(2, range.start).bind(3, range.stop).bind(4, firstNew).run();
      s.summary.replaced += sqlite3_changes64(s.db.handle());
    }
    if (s.cutoff != std::numeric_limits<std::int64_t>::min()) {
      s.db.prepare("INSERT INTO programme_titles(programme_titles, rowid, title) SELECT 'delete', id, title "
                   "FROM programmes WHERE stop <= ?1 AND id < ?2")
          .bind(1, s.cutoff)
          .bind(2, firstNew)
          .run();
      s.db.prepare("DELETE FROM programmes WHERE stop <= ?1 AND id < ?2").bind(1, s.cutoff).bind(2, firstNew).run();
      s.summary.expired += sqlite3_changes64(s.db.handle());
    }
  }
  s.db.execute(createStartIndex);
  s.indexNewTitles();
  s.db.prepare("INSERT INTO imports(finished, channels, programmes, replaced, expired) VALUES(?1, ?2, ?3, ?4, ?5)")
      .bind(1, s.store.now())
      .bind(2, s.summary.channels)
      .bind(3, s.summary.programmes)
      .bind(4, s.summary.replaced)
      .bind(5, s.summary.expired)
      .run();
  s.transaction->commit();
  s.transaction.reset();
  s.db.execute("PRAGMA cache_size = -2000");

  // Give the space back when a quarter of the file is free pages (a guide shrank, old days went).
  const auto pages = s.db.integer("PRAGMA page_count"), free = s.db.integer("PRAGMA freelist_count");
  if (free * 4 > pages && free * s.db.integer("PRAGMA page_size") >= (1 << 20)) {
    try {
      s.db.execute("VACUUM");
      s.summary.vacuumed = true;
    } catch (const GuideStoreError&) {
      // A reader holds the file; the next import tries again. The guide itself is committed.
    }
  }
  s.store.checkpointInBackground();
  return s.summary;
}

GuideImportSummary importXMLTVFile(GuideStore& store, const std::string& path,
                                   std::shared_ptr<const IPTVGuideChannelSet> channels) {
  GuideImport import(store, std::move(channels));
  readXMLTVFile(path, import.sink());
  return import.commit();
}

}  // namespace vantry
