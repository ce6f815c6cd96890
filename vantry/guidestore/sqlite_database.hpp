#pragma once
// A thin owner of one SQLite connection and its prepared statements. Values are only ever bound to
// statements, never spliced into SQL text. Every failure throws GuideStoreError naming the file.

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vantry {

// A guide store that cannot be opened, read or written. what() names the file and SQLite's reason.
class GuideStoreError : public std::runtime_error {
 public:
  GuideStoreError(const std::string& message, int sqliteCode = 0)
      : std::runtime_error(message), sqliteCode_(sqliteCode) {}
  int sqliteCode() const noexcept { return sqliteCode_; }

 private:
  int sqliteCode_;
};

namespace guidestore {

class Statement;

class Database {
 public:
  // Opens (creating when `create`) the file read-write.
  Database(const std::string& path, bool create);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // How long a writer waits for another connection's write lock.
  static constexpr int busyTimeoutMilliseconds = 10000;

  // For SQL text that is a constant of this library only.
  void execute(const char* sql);
  Statement prepare(std::string_view sql) const;
  std::int64_t integer(const char* sql);  // the first column of the first row of a constant query

  [[noreturn]] void fail(const std::string& what, int code) const;
  sqlite3* handle() const { return db_; }
  const std::string& path() const { return path_; }

 private:
  sqlite3* db_ = nullptr;
  std::string path_;
};

class Statement {
 public:
  Statement(const Database& db, sqlite3_stmt* statement) : db_(&db), statement_(statement) {}
  Statement(Statement&& other) noexcept : db_(other.db_), statement_(other.statement_) { other.statement_ = nullptr; }
  Statement& operator=(Statement&&) = delete;
  ~Statement() { sqlite3_finalize(statement_); }

  // Texts are bound without a copy: they must outlive the next step().
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, const std::optional<std::string>& text);
  Statement& bindNull(int index);
  Statement& bindBlob(int index, std::string_view bytes);  // not copied either
  // True while a row is there; false when done.
  bool step();
  void run() { step(); reset(); }  // for statements that return no row
  void reset() noexcept;

  std::int64_t integer(int column) const { return sqlite3_column_int64(statement_, column); }
  bool isNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }
  std::string text(int column) const;
  std::optional<std::string> optionalText(int column) const;
  // The bytes of a blob (or text) column, valid until the next step() or reset().
  std::string_view blob(int column) const;

 private:
  const Database* db_;
  sqlite3_stmt* statement_;
};

// Resets a statement when the scope ends, however it ends (a step or a reading of its row that
// threw included), so that its next use starts afresh and it holds no read of the file meanwhile.
class StatementUse {
 public:
  explicit StatementUse(Statement& statement) : statement_(statement) {}
  ~StatementUse() { statement_.reset(); }
  StatementUse(const StatementUse&) = delete;
  StatementUse& operator=(const StatementUse&) = delete;

 private:
  Statement& statement_;
};

// BEGIN ... COMMIT, rolled back when left by an exception or never committed.
class Transaction {
 public:
  Transaction(Database& db, bool immediate);
  ~Transaction();
  void commit();

 private:
  Database& db_;
  bool open_ = true;
};

}  // namespace guidestore
}  // namespace vantry
