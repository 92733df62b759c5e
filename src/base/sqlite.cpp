/*
 * Wraps SQLite's C handles in objects that release them on destruction and turn failed calls into
 * SqliteError. A connection is opened and configured first, statements are compiled on it, and the
 * caller binds values, steps to a row and reads that row's columns. A statement that has been
 * stepped must be reset before it takes new bindings. Error texts come from the connection's last
 * failure, so they are read before further calls can replace them. Transactions run on the same
 * connection, while moving a damaged database aside works on its files alone.
 */
#include "base/sqlite.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include "base/files.hpp"

namespace base {
namespace {

// Call this directly after the failed call, while the connection still holds that error. With no
// connection to ask, the text and code come from `result` alone.
[[noreturn]] void fail(sqlite3* db, int result, std::string_view what) {
  const int code = db ? sqlite3_extended_errcode(db) : result;
  const char* message = db ? sqlite3_errmsg(db) : sqlite3_errstr(result);
  throw SqliteError(fmt::format("{}: {} (code {})", what, message, code), code);
}

std::string describe(std::string_view sql) {
  constexpr size_t kShown = 60;
  return sql.size() <= kShown ? fmt::format("\"{}\"", sql) : fmt::format("\"{}…\"", sql.substr(0, kShown));
}

}  // namespace

SqliteError::SqliteError(const std::string& message, int extendedCode)
    : std::runtime_error(message), code_(extendedCode) {}

// Comparing primary codes covers the extended variants too: SQLITE_CORRUPT_VTAB is 267, and 267 &
// 0xFF is 11, SQLITE_CORRUPT.
bool SqliteError::isCorrupt() const { return primaryCode() == SQLITE_CORRUPT || primaryCode() == SQLITE_NOTADB; }
bool SqliteError::isBusy() const { return primaryCode() == SQLITE_BUSY || primaryCode() == SQLITE_LOCKED; }

// The v2 close puts off the real closing while statements remain unfinalized, so a Statement
// destroyed after its Database can still finalize itself.
void Database::Closer::operator()(sqlite3* db) const { sqlite3_close_v2(db); }

Database::Database(std::unique_ptr<sqlite3, Closer> db, std::filesystem::path path)
    : db_(std::move(db)), path_(std::move(path)) {}

Database::~Database() = default;

Database Database::open(const std::filesystem::path& path, DatabaseOptions options) {
  // NOMUTEX leaves out SQLite's own lock on the connection, so callers must keep it to one thread
  // at a time.
  int flags = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
  if (options.readOnly)
    flags |= SQLITE_OPEN_READONLY;
  else
    flags |= SQLITE_OPEN_READWRITE | (options.create ? SQLITE_OPEN_CREATE : 0);
  sqlite3* raw = nullptr;
  // Without SQLITE_OPEN_URI the name is taken as plain bytes, so "?" or "%" in a file name mean nothing.
  const int result = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  // SQLite usually hands back a handle even when opening fails. Owning it before the result is
  // checked lets `fail` read its message and still gets it closed.
  std::unique_ptr<sqlite3, Closer> db(raw);
  const std::string what = fmt::format("cannot open database {}", displayPath(path));
  if (result != SQLITE_OK) fail(db.get(), result, what);
  sqlite3_extended_result_codes(db.get(), 1);
  sqlite3_busy_timeout(db.get(), static_cast<int>(options.busyTimeout.count()));
  Database database(std::move(db), path);
  try {
    if (options.wal && !options.readOnly) {
      Statement mode = database.prepare("PRAGMA journal_mode=WAL");
      if (mode.step() && mode.columnText(0) != "wal")
        throw SqliteError(fmt::format("{}: write-ahead logging is not available", what), SQLITE_ERROR);
    } else {
      // Reading the schema makes a file that is no database fail now rather than at its first query.
      database.exec("SELECT count(*) FROM sqlite_schema");
    }
  } catch (const SqliteError& error) {
    // The code is passed on unchanged, so isCorrupt() and isBusy() still work on the error that
    // now names the path.
    throw SqliteError(fmt::format("{}: {}", what, error.what()), error.code());
  }
  return database;
}

// An in-memory database cannot use write-ahead logging; with `wal` left on, the check in `open`
// would throw.
Database Database::inMemory() { return open(":memory:", {.wal = false}); }

void Database::exec(std::string_view sql) {
  // sqlite3_exec needs a terminating zero, which a string_view does not promise.
  const std::string text(sql);
  char* message = nullptr;
  const int result = sqlite3_exec(db_.get(), text.c_str(), nullptr, nullptr, &message);
  // The separate message is dropped because `fail` takes the text from the connection.
  sqlite3_free(message);
  if (result != SQLITE_OK) fail(db_.get(), result, describe(sql));
}

Statement Database::prepare(std::string_view sql) {
  sqlite3_stmt* statement = nullptr;
  const int result = sqlite3_prepare_v2(db_.get(), sql.data(), static_cast<int>(sql.size()), &statement, nullptr);
  if (result != SQLITE_OK) {
    sqlite3_finalize(statement);
    fail(db_.get(), result, fmt::format("cannot prepare {}", describe(sql)));
  }
  // Empty text or a lone comment compiles without an error but gives no statement.
  if (statement == nullptr) throw SqliteError(fmt::format("no statement in {}", describe(sql)), SQLITE_MISUSE);
  // The statement keeps the raw connection handle, not the Database object, so moving the Database
  // does not disturb it.
  return Statement(statement, db_.get());
}

int64_t Database::lastInsertRowId() const { return sqlite3_last_insert_rowid(db_.get()); }
int64_t Database::changes() const { return sqlite3_changes64(db_.get()); }

// A whole database answers with the single row "ok", which is filtered out. Damage that stops the
// check itself is thrown by step() instead of being listed.
std::vector<std::string> Database::integrityProblems() {
  std::vector<std::string> problems;
  Statement check = prepare("PRAGMA integrity_check");
  while (check.step()) {
    std::string line = check.columnText(0);
    if (line != "ok") problems.push_back(std::move(line));
  }
  return problems;
}

void Statement::Finalizer::operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }

Statement::Statement(sqlite3_stmt* statement, sqlite3* db) : statement_(statement), db_(db) {}

Statement::~Statement() = default;

// Besides a bad index, this catches binding to a statement that was stepped and not yet reset.
void Statement::check(int result, const char* what) const {
  if (result != SQLITE_OK) fail(db_, result, fmt::format("{} in {}", what, describe(sqlite3_sql(statement_.get()))));
}

Statement& Statement::bind(int index, std::nullptr_t) {
  check(sqlite3_bind_null(statement_.get(), index), "cannot bind");
  return *this;
}

Statement& Statement::bind(int index, int64_t value) {
  check(sqlite3_bind_int64(statement_.get(), index, value), "cannot bind");
  return *this;
}

Statement& Statement::bind(int index, double value) {
  check(sqlite3_bind_double(statement_.get(), index, value), "cannot bind");
  return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's buffer may go before the
  // statement runs. A view whose data pointer is null binds NULL, while "" binds an empty text.
  check(sqlite3_bind_text64(statement_.get(), index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8),
        "cannot bind");
  return *this;
}

Statement& Statement::bindBlob(int index, std::span<const std::uint8_t> bytes) {
  check(sqlite3_bind_blob64(statement_.get(), index, bytes.data(), bytes.size(), SQLITE_TRANSIENT), "cannot bind");
  return *this;
}

int Statement::parameterIndex(std::string_view name) const {
  const std::string owned(name);
  const int index = sqlite3_bind_parameter_index(statement_.get(), owned.c_str());
  // Parameters are numbered from 1, which leaves 0 to mean "not found".
  if (index == 0)
    throw SqliteError(fmt::format("no parameter {} in {}", name, describe(sqlite3_sql(statement_.get()))),
                      SQLITE_RANGE);
  return index;
}

bool Statement::step() {
  const int result = sqlite3_step(statement_.get());
  if (result == SQLITE_ROW) return true;
  if (result == SQLITE_DONE) return false;
  // The error stays on the statement until it is reset; resetting makes it ready for another try.
  const int code = sqlite3_extended_errcode(db_);
  // Copied into a string before the reset, as the pointer from sqlite3_errmsg may not outlast the
  // next call on the connection.
  const std::string message = fmt::format("{} (code {})", sqlite3_errmsg(db_), code);
  sqlite3_reset(statement_.get());
  throw SqliteError(fmt::format("cannot run {}: {}", describe(sqlite3_sql(statement_.get())), message), code);
}

int64_t Statement::run() {
  // A failing step() resets the statement before it throws, so the statement is left reset on that
  // path as well.
  while (step()) {
  }
  reset();
  return sqlite3_changes64(db_);
}

// The result is ignored because sqlite3_reset repeats the error of the last step, which step() has
// already thrown.
void Statement::reset() { sqlite3_reset(statement_.get()); }

int Statement::columnCount() const { return sqlite3_column_count(statement_.get()); }

std::string Statement::columnName(int column) const {
  const char* name = sqlite3_column_name(statement_.get(), column);
  return name ? name : "";
}

bool Statement::isNull(int column) const { return columnType(column) == ColumnType::null; }
ColumnType Statement::columnType(int column) const {
  return static_cast<ColumnType>(sqlite3_column_type(statement_.get(), column));
}
// NULL reads as 0 here and in columnReal; isNull() tells the two apart.
int64_t Statement::columnInt(int column) const { return sqlite3_column_int64(statement_.get(), column); }
double Statement::columnReal(int column) const { return sqlite3_column_double(statement_.get(), column); }

std::string Statement::columnText(int column) const {
  // The text is fetched before its size because fetching may convert the value: an integer 42
  // becomes "42", and the size is then 2. Using the size also keeps zero bytes inside the text.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_.get(), column));
  const int size = sqlite3_column_bytes(statement_.get(), column);
  return text ? std::string(text, static_cast<size_t>(size)) : std::string();
}

std::optional<std::string> Statement::columnOptionalText(int column) const {
  // The type is asked before the text is read, since its answer is undefined once a conversion has
  // taken place.
  if (isNull(column)) return std::nullopt;
  return columnText(column);
}

std::string_view Statement::columnView(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_.get(), column));
  const int size = sqlite3_column_bytes(statement_.get(), column);
  return text ? std::string_view(text, static_cast<size_t>(size)) : std::string_view();
}

std::vector<std::uint8_t> Statement::columnBlob(int column) const {
  // SQLite gives a null pointer for a blob of length zero as well as for NULL, so both become an
  // empty vector.
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_.get(), column));
  const int size = sqlite3_column_bytes(statement_.get(), column);
  return data ? std::vector<std::uint8_t>(data, data + size) : std::vector<std::uint8_t>();
}

std::optional<std::filesystem::path> moveDatabaseAside(const std::filesystem::path& path, std::string_view suffix) {
  const auto aside = moveAside(path, suffix);
  // SQLite finds these files by adding the ending to the database's name, so they must follow its
  // new name: for "a.bad" the log becomes "a.bad-wal".
  for (const char* companion : {"-wal", "-shm"}) {
    std::filesystem::path from = path, to = aside.value_or(std::filesystem::path());
    from += companion;
    to += companion;
    std::error_code error;
    if (aside) std::filesystem::rename(from, to, error);
    // A log left beside a fresh database would be replayed into it: what cannot move goes away.
    if (!aside || error) std::filesystem::remove(from, error);
  }
  return aside;
}

// Deferred takes no lock until the first access, whereas immediate claims the write lock here, so
// waiting for another writer happens in this constructor. If BEGIN throws, the destructor does not
// run and no rollback is tried.
Transaction::Transaction(Database& db, Kind kind) : db_(db) {
  switch (kind) {
    case Kind::deferred:
      db_.exec("BEGIN DEFERRED");
      break;
    case Kind::immediate:
      db_.exec("BEGIN IMMEDIATE");
      break;
    case Kind::exclusive:
      db_.exec("BEGIN EXCLUSIVE");
      break;
  }
}

// The rollback calls SQLite directly and ignores the result, because Database::exec could throw
// out of a destructor.
Transaction::~Transaction() {
  if (!open_) return;
  // A failed statement may already have ended the transaction; then there is nothing to roll back.
  if (!sqlite3_get_autocommit(db_.handle())) sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
  db_.exec("COMMIT");
  // Reached only when COMMIT succeeded. After a busy failure `open_` stays true, so the caller can
  // commit again or leave the rollback to the destructor.
  open_ = false;
}

}  // namespace base
