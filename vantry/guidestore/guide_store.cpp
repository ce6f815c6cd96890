#include "vantry/guidestore/guide_store.hpp"

#include "vantry/guidestore/sqlite_database.hpp"

#include <boost/json.hpp>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

namespace vantry {

using guidestore::Database;
using guidestore::Statement;
using guidestore::StatementUse;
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
    // 5: programmes packed by channel and day (one row per channel and UTC day, its programmes'
    // times and title ids in one blob and their texts in another), titles kept once each with the
    // title index over them. A guide of a week is then some 10,000 rows instead of 300,000; the
    // rows of the earlier versions are packed by packProgrammeRows() and their tables dropped.
    R"SQL(
CREATE TABLE titles(id INTEGER PRIMARY KEY, title TEXT NOT NULL);
CREATE VIRTUAL TABLE title_words USING fts5(
  title, content='titles', content_rowid='id',
  tokenize='unicode61 remove_diacritics 2', columnsize=0);
CREATE TABLE programme_days(
  id INTEGER PRIMARY KEY,
  channel TEXT NOT NULL,
  day INTEGER NOT NULL,
  programmes INTEGER NOT NULL,
  first_start INTEGER NOT NULL,
  last_stop INTEGER NOT NULL,
  min_stop INTEGER NOT NULL,
  entries BLOB NOT NULL);
CREATE INDEX programme_days_by_channel ON programme_days(channel, day);
CREATE TABLE programme_texts(id INTEGER PRIMARY KEY, texts BLOB NOT NULL);
)SQL",
};
static_assert(std::size(migrations) == GuideStore::schemaVersion);
// What runs after a migration's statements, by the version it makes (none for most).
void packProgrammeRows(Database& db);
void (*const migrationCode[])(Database&) = {nullptr, nullptr, nullptr, nullptr, packProgrammeRows};
const char* const migrationEnd[] = {nullptr, nullptr, nullptr, nullptr,
                                    "DROP TABLE programme_titles; DROP TABLE programmes;"};
static_assert(std::size(migrationCode) == GuideStore::schemaVersion);
static_assert(std::size(migrationEnd) == GuideStore::schemaVersion);

// A channel's names are a JSON array (readable by any SQLite client), as were the details of a
// programme before version 5; they are read with a stack arena and written by hand.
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

static_assert(std::endian::native == std::endian::little, "day rows keep their entries in the machine's order");

constexpr std::int64_t daySeconds = 86400;

std::int64_t dayOf(std::int64_t t) {
  auto day = t / daySeconds;
  if (t % daySeconds < 0) --day;
  return day;
}

[[noreturn]] void damaged(const Database& db) {
  throw GuideStoreError("guide store \"" + db.path() + "\": damaged programme data");
}

// One programme of a day row: its times, its title's id and where its texts begin in the row's
// texts. A row's entries are sorted by start.
struct Entry {
  std::int64_t start;
  std::int64_t stop;
  std::uint32_t title;
  std::uint32_t offset;
};
static_assert(sizeof(Entry) == 24);

std::vector<Entry> entriesFrom(std::string_view bytes, const Database& db) {
  if (bytes.size() % sizeof(Entry)) damaged(db);
  std::vector<Entry> out(bytes.size() / sizeof(Entry));
  if (!out.empty()) std::memcpy(out.data(), bytes.data(), bytes.size());
  return out;
}

std::string_view bytesOf(const std::vector<Entry>& entries) {
  return {reinterpret_cast<const char*>(entries.data()), entries.size() * sizeof(Entry)};
}

// ---- a programme's texts ----
// Title; a byte saying which of sub-title (1), description (2) and icon (4) follow; those; the
// count of categories and each; the count of episode numbers and each one's system and value.
// Every text is its length (7 bits a byte, low first) and its bytes.

void putNumber(std::string& out, std::uint64_t n) {
  while (n >= 0x80) {
    out += static_cast<char>(n | 0x80);
    n >>= 7;
  }
  out += static_cast<char>(n);
}

void putText(std::string& out, std::string_view text) {
  putNumber(out, text.size());
  out.append(text);
}

void appendPacked(std::string& out, std::string_view title, const std::optional<std::string>& subTitle,
                  const std::optional<std::string>& description, const std::optional<std::string>& icon,
                  const std::vector<std::string>& categories,
                  const std::vector<IPTVGuideEpisodeNumber>& episodeNumbers) {
  putText(out, title);
  out += static_cast<char>((subTitle ? 1 : 0) | (description ? 2 : 0) | (icon ? 4 : 0));
  for (const auto* text : {&subTitle, &description, &icon})
    if (*text) putText(out, **text);
  putNumber(out, categories.size());
  for (const auto& c : categories) putText(out, c);
  putNumber(out, episodeNumbers.size());
  for (const auto& n : episodeNumbers) {
    putText(out, n.system);
    putText(out, n.value);
  }
}

// Reads packed texts; anything that runs past the end is a damaged file, not a crash.
class TextsReader {
 public:
  TextsReader(std::string_view bytes, std::size_t offset, const Database& db) : bytes_(bytes), at_(offset), db_(db) {
    if (offset > bytes.size()) damaged(db_);
  }
  std::uint64_t number() {
    std::uint64_t n = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (at_ == bytes_.size()) damaged(db_);
      const auto b = static_cast<unsigned char>(bytes_[at_++]);
      n |= static_cast<std::uint64_t>(b & 0x7f) << shift;
      if (!(b & 0x80)) return n;
    }
    damaged(db_);
  }
  std::string_view text() {
    const auto n = number();
    if (n > bytes_.size() - at_) damaged(db_);
    auto out = bytes_.substr(at_, n);
    at_ += n;
    return out;
  }
  unsigned byte() {
    if (at_ == bytes_.size()) damaged(db_);
    return static_cast<unsigned char>(bytes_[at_++]);
  }
  // A count of items that take at least `bytesEach` bytes each.
  std::uint64_t count(std::size_t bytesEach) {
    const auto n = number();
    if (n > (bytes_.size() - at_) / bytesEach) damaged(db_);
    return n;
  }
  std::size_t at() const { return at_; }

 private:
  std::string_view bytes_;
  std::size_t at_;
  const Database& db_;
};

std::string_view packedTitle(std::string_view packed, const Database& db) { return TextsReader(packed, 0, db).text(); }

// The bytes of the packed texts that start at `offset`.
std::string_view packedAt(std::string_view texts, std::size_t offset, const Database& db) {
  TextsReader r(texts, offset, db);
  r.text();
  const auto flags = r.byte();
  for (unsigned bit : {1u, 2u, 4u})
    if (flags & bit) r.text();
  for (auto n = r.count(1); n--;) r.text();
  for (auto n = r.count(2); n--;) {
    r.text();
    r.text();
  }
  return texts.substr(offset, r.at() - offset);
}

GuideProgramme unpacked(const std::string& channel, const Entry& entry, std::string_view texts, const Database& db) {
  TextsReader r(texts, entry.offset, db);
  GuideProgramme p;
  p.channel = channel;
  p.start = entry.start;
  p.stop = entry.stop;
  p.title = r.text();
  const auto flags = r.byte();
  if (flags & 1) p.subTitle = std::string(r.text());
  if (flags & 2) p.description = std::string(r.text());
  if (flags & 4) p.icon = std::string(r.text());
  for (auto n = r.count(1); n--;) p.categories.emplace_back(r.text());
  for (auto n = r.count(2); n--;) {
    IPTVGuideEpisodeNumber number;
    number.system = r.text();
    number.value = r.text();
    p.episodeNumbers.push_back(std::move(number));
  }
  return p;
}

// One channel's day in memory: its programmes' entries and their texts.
struct DayRow {
  std::vector<Entry> entries;
  std::string texts;

  bool empty() const { return entries.empty(); }
  void add(std::int64_t start, std::int64_t stop, std::uint32_t title, std::string_view packed) {
    if (texts.size() + packed.size() > std::numeric_limits<std::uint32_t>::max())
      throw GuideStoreError("a channel's day of programmes is larger than 4 GB");
    entries.push_back({start, stop, title, static_cast<std::uint32_t>(texts.size())});
    texts.append(packed);
  }
  void add(const Entry& e, const DayRow& from, const Database& db) {
    add(e.start, e.stop, e.title, packedAt(from.texts, e.offset, db));
  }
  void sort() {
    auto byStart = [](const Entry& a, const Entry& b) { return a.start < b.start; };
    if (!std::is_sorted(entries.begin(), entries.end(), byStart))
      std::stable_sort(entries.begin(), entries.end(), byStart);
  }
};

// Title -> id, open addressing over the titles' bytes kept end to end: an import looks up every
// programme's title, and a node-based map cost several cache misses per lookup.
class TitleTable {
 public:
  std::uint32_t find(std::string_view title, std::uint64_t hash) const {
    if (slots_.empty()) return 0;
    for (auto i = hash & mask_;; i = (i + 1) & mask_) {
      const auto& slot = slots_[i];
      if (!slot.id) return 0;
      if (slot.hash == hash && slot.size == title.size() && text_.compare(slot.at, slot.size, title) == 0) return slot.id;
    }
  }
  // For a title not in the table; returns where its bytes are kept (see text()).
  std::size_t insert(std::string_view title, std::uint64_t hash, std::uint32_t id) {
    if ((used_ + 1) * 2 > slots_.size()) grow();
    const auto at = text_.size();
    place(Slot{hash, at, static_cast<std::uint32_t>(title.size()), id});
    text_.append(title);
    ++used_;
    return at;
  }
  std::string_view text(std::size_t at, std::size_t size) const { return std::string_view(text_).substr(at, size); }
  template <typename F>
  void forEach(F&& f) const {
    for (const auto& slot : slots_)
      if (slot.id) f(slot.id, std::string_view(text_).substr(slot.at, slot.size));
  }
  static std::uint64_t hashOf(std::string_view title) { return std::hash<std::string_view>{}(title); }

 private:
  struct Slot {
    std::uint64_t hash;
    std::size_t at;
    std::uint32_t size;
    std::uint32_t id;  // 0: empty
  };
  void place(const Slot& s) {
    auto i = s.hash & mask_;
    while (slots_[i].id) i = (i + 1) & mask_;
    slots_[i] = s;
  }
  void grow() {
    auto old = std::move(slots_);
    slots_.assign(std::max<std::size_t>(1 << 12, old.size() * 2), Slot{});
    mask_ = slots_.size() - 1;
    for (const auto& s : old)
      if (s.id) place(s);
  }
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t used_ = 0;
  std::string text_;
};

// Writes programmes into day rows, and new titles into the title table and its index, inside the
// caller's transaction. Programmes gather per channel and day in memory and are written when
// a given number of bytes wait (and at finish()); a channel's day written in two parts (a guide in
// time order) becomes one row in mergeSplitDays().
class DayWriter {
 public:
  static constexpr std::size_t titlesPerInsert = 64;
  // New titles go into the title index every this many: FTS5 writes its pending terms out at the
  // end of each statement, so one statement per few titles would make many small segments to
  // merge, and one statement at the end would leave all of it for the commit.
  static constexpr std::uint32_t titlesPerIndexing = 8192;

  DayWriter(Database& db, std::size_t pendingLimit)
      : db_(db),
        pendingLimit_(pendingLimit),
        insertDay_(db.prepare("INSERT INTO programme_days(channel, day, programmes, first_start, last_stop, min_stop, "
                              "entries) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)")),
        insertTexts_(db.prepare("INSERT INTO programme_texts(id, texts) VALUES(?1, ?2)")),
        insertTitle_(db.prepare(titleInsertSQL(1))),
        insertTitles_(db.prepare(titleInsertSQL(titlesPerInsert))),
        indexTitles_(db.prepare("INSERT INTO title_words(rowid, title) SELECT id, title FROM titles "
                                "WHERE id >= ?1 AND id <= ?2")),
        loadDay_(db.prepare("SELECT d.entries, t.texts FROM programme_days d JOIN programme_texts t ON t.id = d.id "
                            "WHERE d.id = ?1")),
        loadEntries_(db.prepare("SELECT entries FROM programme_days WHERE id = ?1")),
        deleteDay_(db.prepare("DELETE FROM programme_days WHERE id = ?1")),
        deleteTexts_(db.prepare("DELETE FROM programme_texts WHERE id = ?1")) {}

  // The titles the store has, so that a title already there keeps its id.
  void loadTitles() {
    auto all = db_.prepare("SELECT id, title FROM titles");
    while (all.step()) {
      const auto id = all.integer(0);
      if (id <= 0 || id > std::numeric_limits<std::uint32_t>::max()) damaged(db_);
      const auto title = all.blob(1);
      titles_.insert(title, TitleTable::hashOf(title), static_cast<std::uint32_t>(id));
      lastTitleID_ = std::max(lastTitleID_, static_cast<std::uint32_t>(id));
    }
    firstUnindexed_ = lastTitleID_ + 1;
  }

  void add(std::string_view channel, std::int64_t start, std::int64_t stop, std::string_view packed) {
    const auto title = titleID(packedTitle(packed, db_));
    const auto day = dayOf(start);
    if (!last_ || day != lastDay_ || channel != lastChannel_) {
      if (channel != lastChannel_) lastChannel_ = channel;
      auto [it, added] = pending_.try_emplace({lastChannel_, day});
      if (added && !written_.insert(it->first).second) split_ = true;
      if (added) {
        it->second.entries.reserve(32);
        it->second.texts.reserve(8192);
      }
      last_ = &it->second;
      lastDay_ = day;
    }
    last_->add(start, stop, title, packed);
    pendingBytes_ += packed.size() + sizeof(Entry);
    if (pendingBytes_ >= pendingLimit_) {
      // The channel being read stays, so that a guide in channel order writes each day whole;
      // unless it alone fills the memory allowed.
      writePending(false);
      if (pendingBytes_ >= pendingLimit_ / 2) writePending(true);
    }
  }

  // Everything added is in the file, every new title in the title index.
  void finish() {
    writePending(true);
    writeTitles();
    indexTitles();
  }

  std::int64_t insert(std::string_view channel, std::int64_t day, DayRow& row) {
    row.sort();
    std::int64_t lastStop = std::numeric_limits<std::int64_t>::min(), minStop = std::numeric_limits<std::int64_t>::max();
    for (const auto& e : row.entries) {
      lastStop = std::max(lastStop, e.stop);
      minStop = std::min(minStop, e.stop);
    }
    insertDay_.bind(1, channel)
        .bind(2, day)
        .bind(3, static_cast<std::int64_t>(row.entries.size()))
        .bind(4, row.entries.front().start)
        .bind(5, lastStop)
        .bind(6, minStop)
        .bindBlob(7, bytesOf(row.entries))
        .run();
    const auto id = sqlite3_last_insert_rowid(db_.handle());
    insertTexts_.bind(1, id).bindBlob(2, row.texts).run();
    return id;
  }

  DayRow load(std::int64_t id) {
    StatementUse use(loadDay_);
    loadDay_.bind(1, id);
    if (!loadDay_.step()) damaged(db_);
    DayRow row;
    row.entries = entriesFrom(loadDay_.blob(0), db_);
    row.texts = loadDay_.blob(1);
    return row;
  }

  std::vector<Entry> entries(std::int64_t id) {
    StatementUse use(loadEntries_);
    loadEntries_.bind(1, id);
    if (!loadEntries_.step()) damaged(db_);
    return entriesFrom(loadEntries_.blob(0), db_);
  }

  void remove(std::int64_t id) {
    deleteDay_.bind(1, id).run();
    deleteTexts_.bind(1, id).run();
  }

  // Joins the rows of each channel's day that were written in parts (rows from `firstID` on).
  void mergeSplitDays(std::int64_t firstID) {
    if (!split_) return;
    std::vector<std::pair<std::string, std::int64_t>> split;
    auto groups = db_.prepare("SELECT channel, day FROM programme_days WHERE id >= ?1 GROUP BY channel, day "
                              "HAVING count(*) > 1");
    groups.bind(1, firstID);
    while (groups.step()) split.emplace_back(groups.text(0), groups.integer(1));
    groups.reset();
    auto parts = db_.prepare("SELECT id FROM programme_days WHERE channel = ?1 AND day = ?2 AND id >= ?3 ORDER BY id");
    for (const auto& [channel, day] : split) {
      std::vector<std::int64_t> ids;
      parts.bind(1, std::string_view(channel)).bind(2, day).bind(3, firstID);
      while (parts.step()) ids.push_back(parts.integer(0));
      parts.reset();
      DayRow merged;
      for (auto id : ids) {
        const auto part = load(id);
        for (const auto& e : part.entries) merged.add(e, part, db_);
        remove(id);
      }
      insert(channel, day, merged);
    }
  }

  // Titles no programme uses any more leave the table and the index.
  void dropUnusedTitles() {
    std::vector<bool> used(static_cast<std::size_t>(lastTitleID_) + 1);
    auto days = db_.prepare("SELECT entries FROM programme_days");
    while (days.step()) {
      const auto bytes = days.blob(0);
      for (std::size_t at = offsetof(Entry, title); at + sizeof(std::uint32_t) <= bytes.size(); at += sizeof(Entry)) {
        std::uint32_t id;
        std::memcpy(&id, bytes.data() + at, sizeof id);
        if (id < used.size()) used[id] = true;
      }
    }
    days.reset();
    auto unindex = db_.prepare("INSERT INTO title_words(title_words, rowid, title) VALUES('delete', ?1, ?2)");
    auto drop = db_.prepare("DELETE FROM titles WHERE id = ?1");
    // The table keeps them: a writer ends with its import.
    titles_.forEach([&](std::uint32_t id, std::string_view title) {
      if (used[id]) return;
      unindex.bind(1, static_cast<std::int64_t>(id)).bind(2, title).run();
      drop.bind(1, static_cast<std::int64_t>(id)).run();
    });
  }

 private:
  static std::string titleInsertSQL(std::size_t rows) {
    std::string sql = "INSERT INTO titles(id, title) VALUES";
    for (std::size_t r = 0; r < rows; ++r) sql += r ? ",(?,?)" : "(?,?)";
    return sql;
  }

  std::uint32_t titleID(std::string_view title) {
    const auto hash = TitleTable::hashOf(title);
    if (auto id = titles_.find(title, hash)) return id;
    if (lastTitleID_ == std::numeric_limits<std::uint32_t>::max())
      throw GuideStoreError("guide store \"" + db_.path() + "\": more titles than it can number");
    const auto id = ++lastTitleID_;
    newTitles_.push_back({id, titles_.insert(title, hash, id), title.size()});
    if (newTitles_.size() == titlesPerInsert) writeTitles();
    return id;
  }

  void writeTitles() {
    if (newTitles_.size() == titlesPerInsert) {
      for (std::size_t i = 0; i < newTitles_.size(); ++i)
        insertTitles_.bind(static_cast<int>(2 * i + 1), static_cast<std::int64_t>(newTitles_[i].id))
            .bind(static_cast<int>(2 * i + 2), titles_.text(newTitles_[i].at, newTitles_[i].size));
      insertTitles_.run();
    } else {
      for (const auto& t : newTitles_)
        insertTitle_.bind(1, static_cast<std::int64_t>(t.id)).bind(2, titles_.text(t.at, t.size)).run();
    }
    newTitles_.clear();
    if (lastTitleID_ + 1 - firstUnindexed_ >= titlesPerIndexing) indexTitles();
  }

  void indexTitles() {
    if (firstUnindexed_ > lastTitleID_) return;
    indexTitles_.bind(1, static_cast<std::int64_t>(firstUnindexed_)).bind(2, static_cast<std::int64_t>(lastTitleID_)).run();
    firstUnindexed_ = lastTitleID_ + 1;
  }

  void writePending(bool all) {
    for (auto it = pending_.begin(); it != pending_.end();) {
      if (!all && it->first.first == lastChannel_) {
        ++it;
        continue;
      }
      pendingBytes_ -= it->second.texts.size() + it->second.entries.size() * sizeof(Entry);
      insert(it->first.first, it->first.second, it->second);
      it = pending_.erase(it);
    }
    last_ = nullptr;
  }

  Database& db_;
  std::size_t pendingLimit_;
  Statement insertDay_, insertTexts_, insertTitle_, insertTitles_, indexTitles_, loadDay_, loadEntries_, deleteDay_,
      deleteTexts_;
  TitleTable titles_;
  struct NewTitle {
    std::uint32_t id;
    std::size_t at, size;  // in titles_
  };
  std::vector<NewTitle> newTitles_;  // not yet in the table
  std::uint32_t lastTitleID_ = 0;
  std::uint32_t firstUnindexed_ = 1;
  std::map<std::pair<std::string, std::int64_t>, DayRow> pending_;
  std::set<std::pair<std::string, std::int64_t>> written_;  // every channel's day that went into pending_
  bool split_ = false;  // some went in twice: written in parts
  DayRow* last_ = nullptr;  // where the previous programme went: a guide comes a channel's day at a time
  std::string lastChannel_;
  std::int64_t lastDay_ = 0;
  std::size_t pendingBytes_ = 0;
};

// Packs the programme rows of a file of an earlier version into day rows.
void packProgrammeRows(Database& db) {
  DayWriter days(db, GuideStore::Options{}.importBufferBytes);
  auto rows = db.prepare("SELECT channel, start, stop, title, sub_title, description, categories, episode_numbers, icon "
                         "FROM programmes ORDER BY channel, start, id");
  while (rows.step()) {
    std::string packed;
    appendPacked(packed, rows.text(3), rows.optionalText(4), rows.optionalText(5), rows.optionalText(8),
                 textsFromJSON(rows.optionalText(6)), episodeNumbersFromJSON(rows.optionalText(7)));
    days.add(rows.text(0), rows.integer(1), rows.integer(2), packed);
  }
  rows.reset();
  days.finish();
  days.mergeSplitDays(0);
}

// A channel's day rows read back for the queries.
class DayReader {
 public:
  struct Day {
    std::int64_t id = 0;
    std::int64_t day = 0;
    std::vector<Entry> entries;
  };
  // A programme of a day: the day and the index of its entry.
  struct Position {
    Day day;
    std::size_t index = 0;
    const Entry& entry() const { return day.entries[index]; }
  };

  explicit DayReader(const Database& db)
      : db_(db),
        atOrBefore_(db.prepare("SELECT id, day, entries FROM programme_days WHERE channel = ?1 AND day <= ?2 "
                               "ORDER BY day DESC LIMIT 1")),
        after_(db.prepare("SELECT id, day, entries FROM programme_days WHERE channel = ?1 AND day > ?2 "
                          "ORDER BY day LIMIT 1")),
        from_(db.prepare("SELECT id, day, entries FROM programme_days WHERE channel = ?1 AND day >= ?2 ORDER BY day")),
        texts_(db.prepare("SELECT texts FROM programme_texts WHERE id = ?1")) {}

  // The channel's last programme to start at or before `at`.
  std::optional<Position> lastStartingBy(std::string_view channel, std::int64_t at) {
    auto day = one(atOrBefore_, channel, dayOf(at));
    while (day) {
      const auto& e = day->entries;
      auto it = std::upper_bound(e.begin(), e.end(), at, [](std::int64_t t, const Entry& x) { return t < x.start; });
      if (it != e.begin()) {
        const auto index = static_cast<std::size_t>(it - e.begin()) - 1;
        return Position{std::move(*day), index};
      }
      day = one(atOrBefore_, channel, day->day - 1);
    }
    return std::nullopt;
  }

  // The channel's first programme of a day after `day`.
  std::optional<Position> firstAfterDay(std::string_view channel, std::int64_t day) {
    auto next = one(after_, channel, day);
    if (!next || next->entries.empty()) return std::nullopt;
    return Position{std::move(*next), 0};
  }

  // The programme after `p` on its channel.
  std::optional<Position> following(std::string_view channel, const Position& p) {
    if (p.index + 1 < p.day.entries.size()) return Position{p.day, p.index + 1};
    return firstAfterDay(channel, p.day.day);
  }

  GuideProgramme programme(const std::string& channel, const Position& p) {
    std::vector<GuideProgramme> out;
    appendProgrammes(channel, p.day.id, {&p.entry()}, out);
    return std::move(out.front());
  }

  // The channel's programmes overlapping [from, to), by start, beginning with the one on the air
  // at `from` (not those that started before it).
  std::vector<GuideProgramme> window(const std::string& channel, std::int64_t from, std::int64_t to) {
    std::vector<GuideProgramme> out;
    const auto onAir = lastStartingBy(channel, from);
    const std::int64_t since = onAir ? onAir->entry().start : from;
    StatementUse use(from_);
    from_.bind(1, std::string_view(channel)).bind(2, dayOf(since));
    std::vector<const Entry*> chosen;
    while (from_.step()) {
      const auto day = from_.integer(1);
      if (day > dayOf(to)) break;
      const auto entries = entriesFrom(from_.blob(2), db_);
      chosen.clear();
      for (const auto& e : entries)
        if (e.start >= since && e.start < to && e.stop > from) chosen.push_back(&e);
      appendProgrammes(channel, from_.integer(0), chosen, out);
    }
    return out;
  }

  void appendProgrammes(const std::string& channel, std::int64_t dayID, const std::vector<const Entry*>& entries,
                        std::vector<GuideProgramme>& out) {
    if (entries.empty()) return;
    StatementUse use(texts_);
    texts_.bind(1, dayID);
    if (!texts_.step()) damaged(db_);
    const auto texts = texts_.blob(0);
    for (const auto* e : entries) out.push_back(unpacked(channel, *e, texts, db_));
  }

 private:
  std::optional<Day> one(Statement& query, std::string_view channel, std::int64_t day) {
    StatementUse use(query);
    query.bind(1, channel).bind(2, day);
    if (!query.step()) return std::nullopt;
    return Day{query.integer(0), query.integer(1), entriesFrom(query.blob(2), db_)};
  }

  const Database& db_;
  Statement atOrBefore_, after_, from_, texts_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------

GuideStore::GuideStore(const std::string& path) : GuideStore(path, Options{}) {}

GuideStore::GuideStore(const std::string& path, Options options)
    : db_(std::make_unique<Database>(path, true)), options_(std::move(options)) {
  // Readers go on reading the last committed guide while an import writes; a commit is durable
  // once the log is synced at checkpoints, and always atomic.
  try {
    // Larger pages suit day rows of several kilobytes written in bulk (fewer pages to balance and
    // log); it takes effect only on a file that holds nothing yet.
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
  for (auto v = version; v < schemaVersion; ++v) {
    db_->execute(migrations[v]);
    if (migrationCode[v]) migrationCode[v](*db_);
    if (migrationEnd[v]) db_->execute(migrationEnd[v]);
  }
  // PRAGMA takes no bound values; both numbers are constants of this file.
  db_->execute(("PRAGMA user_version = " + std::to_string(schemaVersion)).c_str());
  db_->execute(("PRAGMA application_id = " + std::to_string(applicationID)).c_str());
  transaction.commit();
  if (version > 0) {
    compactIfMostlyFree();
    checkpointInBackground();  // the new tables (or the compacted file) are in the log
  }
}

// Gives the space back when a quarter of the file is free pages (a guide shrank, old days went, a
// migration dropped the old tables).
bool GuideStore::compactIfMostlyFree() {
  const auto pages = db_->integer("PRAGMA page_count"), free = db_->integer("PRAGMA freelist_count");
  if (free * 4 <= pages || free * db_->integer("PRAGMA page_size") < (1 << 20)) return false;
  try {
    db_->execute("VACUUM");
    return true;
  } catch (const GuideStoreError&) {
    // A reader holds the file; the next import tries again. What was committed stays.
    return false;
  }
}

std::vector<GuideNowAndNext> GuideStore::nowAndNext(const std::vector<std::string>& channels, std::int64_t at) {
  Transaction snapshot(*db_, false);  // one guide for every channel, even if an import commits meanwhile
  std::vector<std::string> ids = channels;
  if (ids.empty()) {
    auto all = db_->prepare("SELECT id FROM channels ORDER BY id");
    while (all.step()) ids.push_back(all.text(0));
  }
  DayReader days(*db_);
  std::vector<GuideNowAndNext> out;
  out.reserve(ids.size());
  for (auto& id : ids) {
    GuideNowAndNext entry;
    if (auto current = days.lastStartingBy(id, at)) {
      if (current->entry().stop > at) entry.now = days.programme(id, *current);
      if (auto next = days.following(id, *current)) entry.next = days.programme(id, *next);
    } else if (auto first = days.firstAfterDay(id, std::numeric_limits<std::int64_t>::min())) {
      entry.next = days.programme(id, *first);
    }
    entry.channel = std::move(id);
    out.push_back(std::move(entry));
  }
  snapshot.commit();
  return out;
}

std::vector<GuideProgramme> GuideStore::programmes(const std::string& channel, std::int64_t from, std::int64_t to) {
  Transaction snapshot(*db_, false);
  auto out = DayReader(*db_).window(channel, from, to);
  snapshot.commit();
  return out;
}

GuideGrid GuideStore::grid(std::int64_t from, std::int64_t to, std::int64_t channelOffset, std::int64_t channelLimit) {
  Transaction snapshot(*db_, false);
  GuideGrid grid;
  grid.channelCount = db_->integer("SELECT count(*) FROM channels");
  auto page = db_->prepare("SELECT id, display_names, icon FROM channels ORDER BY id LIMIT ?1 OFFSET ?2");
  page.bind(1, channelLimit).bind(2, channelOffset);
  while (page.step()) grid.rows.push_back({channelFrom(page), {}});
  DayReader days(*db_);
  for (auto& row : grid.rows) row.programmes = days.window(row.channel.id, from, to);
  snapshot.commit();
  return grid;
}

std::vector<GuideProgramme> GuideStore::search(const std::string& text, std::int64_t endingAfter, std::size_t limit) {
  const std::string expression = searchExpression(text);
  std::vector<GuideProgramme> out;
  if (expression.empty() || limit == 0) return out;
  Transaction snapshot(*db_, false);  // the titles and the programmes from one guide
  // The titles that match, from the index over the titles (each title once)...
  const auto lastTitle = db_->integer("SELECT coalesce(max(id), 0) FROM titles");
  std::vector<bool> matching(static_cast<std::size_t>(std::clamp<std::int64_t>(lastTitle, 0, 1 << 30)) + 1);
  bool any = false;
  auto match = db_->prepare("SELECT rowid FROM title_words WHERE title_words MATCH ?1");
  match.bind(1, std::string_view(expression));
  while (match.step()) {
    const auto id = match.integer(0);
    if (id <= 0 || static_cast<std::uint64_t>(id) >= matching.size()) continue;
    matching[static_cast<std::size_t>(id)] = true;
    any = true;
  }
  match.reset();
  if (!any) return out;
  // ...then the programmes with those titles, from the entries of every day that ends late enough
  // (a few megabytes for a week of 1,500 channels), the earliest `limit` kept.
  struct Hit {
    Entry entry;
    std::size_t channel;
    std::int64_t day;
  };
  std::vector<Hit> hits;
  std::vector<std::string> channelNames;
  auto days = db_->prepare("SELECT id, channel, entries FROM programme_days WHERE last_stop > ?1");
  days.bind(1, endingAfter);
  while (days.step()) {
    const auto bytes = days.blob(2);
    if (bytes.size() % sizeof(Entry)) damaged(*db_);
    bool named = false;
    for (std::size_t at = 0; at < bytes.size(); at += sizeof(Entry)) {
      Entry e;
      std::memcpy(&e, bytes.data() + at, sizeof e);
      if (e.title >= matching.size() || !matching[e.title] || e.stop <= endingAfter) continue;
      if (!named) {
        channelNames.push_back(days.text(1));
        named = true;
      }
      hits.push_back({e, channelNames.size() - 1, days.integer(0)});
    }
  }
  days.reset();
  const auto earlier = [&](const Hit& a, const Hit& b) {
    if (a.entry.start != b.entry.start) return a.entry.start < b.entry.start;
    return channelNames[a.channel] < channelNames[b.channel];
  };
  const auto page = std::min(limit, hits.size());
  std::partial_sort(hits.begin(), hits.begin() + static_cast<std::ptrdiff_t>(page), hits.end(), earlier);
  DayReader reader(*db_);
  for (std::size_t i = 0; i < page; ++i)
    reader.appendProgrammes(channelNames[hits[i].channel], hits[i].day, {&hits[i].entry}, out);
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
  info.programmeCount = db_->integer("SELECT coalesce(sum(programmes), 0) FROM programme_days");
  auto range = db_->prepare("SELECT min(first_start), max(last_stop) FROM programme_days");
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
// thread of the import turns them into day rows. Parsing and writing then overlap on two cores,
// and a short queue bounds what waits in memory.
struct GuideImport::State {
  // A programme as the reader packed it: its channel and texts are ranges of the batch's bytes.
  struct Row {
    std::int64_t start, stop;
    std::uint32_t channelAt, channelSize, packedAt, packedSize;
  };
  // Batches go back and forth: the writer returns each one spent, and the reader fills it again
  // without allocating (and without freeing on the other thread what this one allocated).
  struct Batch {
    std::vector<IPTVGuideChannel> channels;
    std::vector<Row> rows;
    std::string bytes;
    std::string_view view(std::uint32_t at, std::uint32_t size) const { return std::string_view(bytes).substr(at, size); }
    bool empty() const { return rows.empty() && channels.empty(); }
    void clear() {
      channels.clear();
      rows.clear();
      bytes.clear();
    }
  };
  static constexpr std::size_t batchRows = 512;
  static constexpr std::size_t batchBytes = 1 << 20;
  // The writer works in bursts (a title index part, a few megabytes of day rows); a deep queue
  // lets the reader go on meanwhile (4 batches: import 1.6x the read; 32: 1.1-1.3x).
  static constexpr std::size_t queuedBatches = 32;

  GuideStore& store;
  Database& db;
  std::shared_ptr<const IPTVGuideChannelSet> channels;
  std::optional<Transaction> transaction;
  std::optional<DayWriter> days;
  std::shared_ptr<XMLTVGuideSink> sink;
  bool sinkHandedOut = false;
  Statement upsertChannel;
  Statement ensureChannel;
  std::int64_t cutoff = 0;  // programmes that stop at or before it have expired
  std::int64_t firstNewID = 0;  // day rows from this id on are the new guide's
  bool hadProgrammes = false;
  struct Range {
    std::int64_t start, stop;
  };
  // Writer side: per channel, what the new guide covers; the summary.
  std::unordered_map<std::string, Range> ranges;
  GuideImportSummary summary;

  // Reader side: the batch being filled.
  Batch filling;
  // Between the two.
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Batch> queue;
  std::vector<Batch> spare;
  bool closing = false;
  std::exception_ptr writerError;
  std::thread writer;

  State(GuideStore& s, std::shared_ptr<const IPTVGuideChannelSet> c)
      : store(s),
        db(*s.db_),
        channels(std::move(c)),
        upsertChannel(db.prepare("INSERT INTO channels(id, display_name, display_names, icon) VALUES(?1, ?2, ?3, ?4) "
                                 "ON CONFLICT(id) DO UPDATE SET display_name = excluded.display_name, "
                                 "display_names = excluded.display_names, icon = excluded.icon")),
        ensureChannel(db.prepare("INSERT OR IGNORE INTO channels(id) VALUES(?1)")) {}

  ~State() { stopWriter(); }

  void begin() {
    stopWriter();
    store.waitForCheckpoint();
    transaction.reset();  // rolls back what an earlier attempt wrote
    ranges.clear();
    summary = {};
    filling.clear();
    const auto retention = store.options().retentionSeconds;
    cutoff = retention > 0 ? store.now() - retention : std::numeric_limits<std::int64_t>::min();
    // A larger page cache while writing a whole guide; readers keep the default.
    db.execute("PRAGMA cache_size = -4096");
    transaction.emplace(db, true);
    days.emplace(db, store.options().importBufferBytes);
    firstNewID = db.integer("SELECT coalesce(max(id), 0) + 1 FROM programme_days");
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
    spare.clear();
    writer = std::thread([this] { write(); });
  }

  // ---- reader side ----

  void pack(IPTVLiveStreamChannelEPGProgramme&& p, const IPTVGuideProgrammeDetails& d) {
    auto& bytes = filling.bytes;
    const auto channelAt = bytes.size();
    bytes += p.channel;
    const auto packedAt = bytes.size();
    appendPacked(bytes, p.title, d.subTitle, p.description, d.icon, d.categories, d.episodeNumbers);
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max())
      throw GuideStoreError("a programme of the guide is larger than 4 GB");
    filling.rows.push_back(Row{seconds(p.startDate), seconds(p.stopDate), static_cast<std::uint32_t>(channelAt),
                               static_cast<std::uint32_t>(p.channel.size()), static_cast<std::uint32_t>(packedAt),
                               static_cast<std::uint32_t>(bytes.size() - packedAt)});
    if (filling.rows.size() >= batchRows || bytes.size() >= batchBytes) hand();
  }

  void hand() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return queue.size() < queuedBatches || writerError; });
    // A writer that failed ends the reading too: the guide cannot go in.
    if (writerError) std::rethrow_exception(writerError);
    queue.push_back(std::move(filling));
    filling = {};
    if (!spare.empty()) {
      filling = std::move(spare.back());
      spare.pop_back();
    }
    changed.notify_all();
  }

  // Hands over the last batch and waits for the writer; rethrows what it failed with.
  void finishWriting() {
    if (!filling.empty()) hand();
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
    try {
      days->loadTitles();
    } catch (...) {
      fail();
      return;
    }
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
        addProgrammes(batch);
      } catch (...) {
        fail();
        return;
      }
      batch.clear();
      std::lock_guard lock(mutex);
      if (spare.size() < queuedBatches) spare.push_back(std::move(batch));
    }
  }

  void fail() {
    std::lock_guard lock(mutex);
    writerError = std::current_exception();
    queue.clear();
    changed.notify_all();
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

  void addProgrammes(const Batch& batch) {
    Range* range = nullptr;  // of the previous programme's channel: a guide comes channel by channel
    std::string_view rangeChannel;
    for (const auto& row : batch.rows) {
      if (row.stop <= cutoff) {
        ++summary.expired;
        continue;
      }
      const auto channel = batch.view(row.channelAt, row.channelSize);
      if (!range || channel != rangeChannel) {
        auto [it, inserted] = ranges.try_emplace(std::string(channel), Range{row.start, row.stop});
        if (inserted) ensureChannel.bind(1, channel).run();
        range = &it->second;
        rangeChannel = channel;
      }
      range->start = std::min(range->start, row.start);
      range->stop = std::max(range->stop, row.stop);
      days->add(channel, row.start, row.stop, batch.view(row.packedAt, row.packedSize));
      ++summary.programmes;
    }
  }

  // ---- commit ----

  // What the new guide covers replaces the older programmes of each channel it has; the older
  // programmes of a day the new guide also has join its row. True when anything was dropped.
  bool replaceCovered() {
    auto candidates = db.prepare(
        "SELECT id, day FROM programme_days WHERE channel = ?1 AND id < ?2 AND day <= ?3 AND (last_stop > ?4 OR day >= ?5) "
        "ORDER BY day");
    auto newDay = db.prepare("SELECT id FROM programme_days WHERE channel = ?1 AND day = ?2 AND id >= ?3");
    bool dropped = false;
    for (const auto& [channel, range] : ranges) {
      std::vector<std::pair<std::int64_t, std::int64_t>> old;  // id, day
      candidates.bind(1, std::string_view(channel))
          .bind(2, firstNewID)
          .bind(3, dayOf(range.stop))
          .bind(4, range.start)
          .bind(5, dayOf(range.start));
      while (candidates.step()) old.emplace_back(candidates.integer(0), candidates.integer(1));
      candidates.reset();
      const auto covered = [&range = range](const Entry& e) { return e.start < range.stop && e.stop > range.start; };
      for (const auto& [id, day] : old) {
        const auto entries = days->entries(id);
        const auto replaced = std::count_if(entries.begin(), entries.end(), covered);
        std::optional<std::int64_t> newID;
        newDay.bind(1, std::string_view(channel)).bind(2, day).bind(3, firstNewID);
        if (newDay.step()) newID = newDay.integer(0);
        newDay.reset();
        if (!replaced && !newID) continue;
        summary.replaced += replaced;
        dropped = dropped || replaced;
        if (replaced == static_cast<std::ptrdiff_t>(entries.size())) {
          days->remove(id);  // nothing of it is left; the new row of its day stays as written
          continue;
        }
        const auto before = days->load(id);
        DayRow kept;
        for (const auto& e : before.entries)
          if (!covered(e)) kept.add(e, before, db);
        days->remove(id);
        if (newID) {
          const auto incoming = days->load(*newID);
          for (const auto& e : incoming.entries) kept.add(e, incoming, db);
          days->remove(*newID);
        }
        days->insert(channel, day, kept);
      }
    }
    return dropped;
  }

  // Programmes that ended before the retention window leave. True when any did.
  bool dropExpired() {
    if (cutoff == std::numeric_limits<std::int64_t>::min()) return false;
    struct Expiring {
      std::int64_t id;
      std::string channel;
      std::int64_t day, programmes, lastStop;
    };
    std::vector<Expiring> expiring;
    auto query = db.prepare("SELECT id, channel, day, programmes, last_stop FROM programme_days WHERE min_stop <= ?1");
    query.bind(1, cutoff);
    while (query.step())
      expiring.push_back({query.integer(0), query.text(1), query.integer(2), query.integer(3), query.integer(4)});
    query.reset();
    for (const auto& x : expiring) {
      if (x.lastStop <= cutoff) {
        summary.expired += x.programmes;
        days->remove(x.id);
        continue;
      }
      const auto before = days->load(x.id);
      DayRow kept;
      for (const auto& e : before.entries)
        if (e.stop > cutoff) kept.add(e, before, db);
      summary.expired += static_cast<std::int64_t>(before.entries.size() - kept.entries.size());
      days->remove(x.id);
      days->insert(x.channel, x.day, kept);
    }
    return !expiring.empty();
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
    state_->days.reset();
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
  s.days->finish();
  s.days->mergeSplitDays(s.firstNewID);
  bool dropped = false;
  if (s.hadProgrammes) {
    dropped = s.replaceCovered();
    dropped = s.dropExpired() || dropped;
  }
  if (dropped) s.days->dropUnusedTitles();
  s.db.prepare("INSERT INTO imports(finished, channels, programmes, replaced, expired) VALUES(?1, ?2, ?3, ?4, ?5)")
      .bind(1, s.store.now())
      .bind(2, s.summary.channels)
      .bind(3, s.summary.programmes)
      .bind(4, s.summary.replaced)
      .bind(5, s.summary.expired)
      .run();
  s.days.reset();
  s.transaction->commit();
  s.transaction.reset();
  s.db.execute("PRAGMA cache_size = -2000");

  s.summary.vacuumed = s.store.compactIfMostlyFree();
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
