/*
 * Wraps one SQLite connection, its prepared statements and its transactions, turning every failing
 * SQLite call into a GuideStoreError. Database opens the file and prepares SQL into Statement
 * objects. Each Statement keeps a pointer back to its Database so that its failures are reported
 * through Database::fail, which names the file. A Statement therefore must not be used after its
 * Database is gone. Transaction issues BEGIN through execute, and rolls back on destruction unless
 * commit succeeded.
 */
#include "vantry/guidestore/sqlite_database.hpp"

namespace vantry::guidestore {

Database::Database(const std::string& path, bool create) : path_(path) {
  // NOMUTEX drops SQLite's locking inside the connection, so one Database must not be used by two
  // threads at once.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
  int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually hands back a handle even when opening fails, and that handle carries the
    // detailed message. Without a handle, only the generic text for the code is available.
    std::string why = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close(db_);
    db_ = nullptr;
    throw GuideStoreError("cannot open the guide store \"" + path + "\": " + why, rc);
  }
  // Extended codes make the code stored in GuideStoreError finer, such as a particular kind of
  // busy or I/O error.
  sqlite3_extended_result_codes(db_, 1);
  // Another connection importing holds the write lock for the whole import; a second writer waits
  // a while rather than failing at once.
  sqlite3_busy_timeout(db_, busyTimeoutMilliseconds);
}

// close_v2 lets statements that are still unfinalized close the connection later, when they are
// finalized.
Database::~Database() { sqlite3_close_v2(db_); }

void Database::fail(const std::string& what, int code) const {
  // Reads the connection's latest error, so it must be called right after the call that failed.
  throw GuideStoreError("guide store \"" + path_ + "\": " + what + ": " + sqlite3_errmsg(db_), code);
}

void Database::execute(const char* sql) {
  int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) fail("cannot run \"" + std::string(sql).substr(0, 60) + "\"", rc);
}

Statement Database::prepare(std::string_view sql) const {
  sqlite3_stmt* statement = nullptr;
  // The explicit length means the view need not end in a NUL. The persistent flag hints that the
  // statement is kept and reused.
  int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &statement,
                              nullptr);
  if (rc != SQLITE_OK) fail("cannot prepare \"" + std::string(sql.substr(0, 60)) + "\"", rc);
  return Statement(*this, statement);
}

std::int64_t Database::integer(const char* sql) {
  auto statement = prepare(sql);
  // Returns 0 both when there is no row and when the first column is NULL.
  return statement.step() ? statement.integer(0) : 0;
}

Statement& Statement::bind(int index, std::int64_t value) {
  if (int rc = sqlite3_bind_int64(statement_, index, value); rc != SQLITE_OK) db_->fail("cannot bind a value", rc);
  return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
  // SQLITE_STATIC binds without a copy, so the caller's buffer must stay alive until the statement
  // is stepped and reset.
  int rc = sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
  if (rc != SQLITE_OK) db_->fail("cannot bind a text", rc);
  return *this;
}

Statement& Statement::bind(int index, const std::optional<std::string>& text) {
  // An empty optional becomes SQL NULL, while an empty string stays an empty text.
  return text ? bind(index, std::string_view(*text)) : bindNull(index);
}

Statement& Statement::bindNull(int index) {
  if (int rc = sqlite3_bind_null(statement_, index); rc != SQLITE_OK) db_->fail("cannot bind a value", rc);
  return *this;
}

Statement& Statement::bindBlob(int index, std::string_view bytes) {
  int rc = sqlite3_bind_blob64(statement_, index, bytes.data(), bytes.size(), SQLITE_STATIC);
  if (rc != SQLITE_OK) db_->fail("cannot bind a blob", rc);
  return *this;
}

bool Statement::step() {
  int rc = sqlite3_step(statement_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Rewinds the statement before throwing, so its next use starts afresh.
  sqlite3_reset(statement_);
  db_->fail("cannot run \"" + std::string(sqlite3_sql(statement_)).substr(0, 60) + "\"", rc);
}

void Statement::reset() noexcept {
  sqlite3_reset(statement_);
  // Clearing also drops pointers to caller buffers bound without a copy. Any parameter left
  // unbound on the next run reads as NULL.
  sqlite3_clear_bindings(statement_);
}

std::string Statement::text(int column) const {
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
  // The byte count keeps embedded NULs. A NULL column yields an empty string.
  return data ? std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column))) : std::string();
}

std::optional<std::string> Statement::optionalText(int column) const {
  if (isNull(column)) return std::nullopt;
  return text(column);
}

std::string_view Statement::blob(int column) const {
  const auto* data = static_cast<const char*>(sqlite3_column_blob(statement_, column));
  // A NULL or zero-length blob gives an empty view.
  return data ? std::string_view(data, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)))
              : std::string_view();
}

Transaction::Transaction(Database& db, bool immediate) : db_(db) {
  // IMMEDIATE takes the write lock at BEGIN, so any wait on the busy timeout happens here rather
  // than at the first write.
  db_.execute(immediate ? "BEGIN IMMEDIATE" : "BEGIN");
}

Transaction::~Transaction() {
  // Calls exec directly and ignores its result, because a destructor must not throw.
  if (open_) sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
  db_.execute("COMMIT");
  // open_ is cleared only after COMMIT succeeds. If COMMIT throws, the destructor still rolls
  // back.
  open_ = false;
}

}  // namespace vantry::guidestore
