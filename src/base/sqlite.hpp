// A thin RAII layer over SQLite: a database connection, prepared statements with typed binding and reading,
// transactions that roll back unless committed, and errors that carry SQLite's own message and code.
// A Database and its Statements belong to one thread at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace base {

/// A failure reported by SQLite. The message names what was being done and SQLite's explanation.
class SqliteError : public std::runtime_error {
 public:
  SqliteError(const std::string& message, int extendedCode);

  /// SQLite's extended result code, and its primary code (the low 8 bits).
  int code() const { return code_; }
  int primaryCode() const { return code_ & 0xFF; }

  /// Whether the file is damaged or no database at all (SQLITE_CORRUPT or SQLITE_NOTADB): the caller may move it
  /// aside and start afresh.
  bool isCorrupt() const;

  /// Whether another connection held the database longer than the busy time-out.
  bool isBusy() const;

 private:
  int code_;
};

/// How a database is opened.
struct DatabaseOptions {
  bool readOnly = false;
  /// Create the file when missing (ignored for read-only).
  bool create = true;
  /// How long a statement waits for another connection's lock before failing with "busy".
  std::chrono::milliseconds busyTimeout{5000};
  /// Write-ahead logging, so that readers and one writer do not block each other (not for read-only opens).
  bool wal = true;
};

class Statement;

/// The storage class of a value in a row, numbered as SQLite numbers them.
enum class ColumnType { integer = 1, real = 2, text = 3, blob = 4, null = 5 };

/// An open database connection; closed when destroyed.
class Database {
 public:
  /// Opens (or creates) a database. The busy time-out is set first, then the journal mode, so a second connection
  /// that opens during another's write waits instead of failing; a file that is no database fails here with an
  /// error whose isCorrupt() holds.
  static Database open(const std::filesystem::path& path, DatabaseOptions options = {});

  /// A private database in memory, for tests and scratch work.
  static Database inMemory();

  Database(Database&&) noexcept = default;
  Database& operator=(Database&&) noexcept = default;
  ~Database();

  /// Runs one or more statements without parameters.
  void exec(std::string_view sql);

  /// Prepares one statement.
  Statement prepare(std::string_view sql);

  /// Prepares, binds and runs one statement to its end; gives the number of rows it changed.
  template <class... Args>
  int64_t run(std::string_view sql, const Args&... args);

  int64_t lastInsertRowId() const;
  int64_t changes() const;

  /// The problems "PRAGMA integrity_check" reports; empty when the database is whole.
  std::vector<std::string> integrityProblems();

  const std::filesystem::path& path() const { return path_; }
  sqlite3* handle() const { return db_.get(); }

 private:
  struct Closer {
    void operator()(sqlite3* db) const;
  };
  Database(std::unique_ptr<sqlite3, Closer> db, std::filesystem::path path);

  std::unique_ptr<sqlite3, Closer> db_;
  std::filesystem::path path_;
};

/// A prepared statement. Parameters are numbered from 1, columns from 0, as in SQLite.
class Statement {
 public:
  Statement(Statement&&) noexcept = default;
  Statement& operator=(Statement&&) noexcept = default;
  ~Statement();

  Statement& bind(int index, std::nullptr_t);
  Statement& bind(int index, int64_t value);
  Statement& bind(int index, int value) { return bind(index, static_cast<int64_t>(value)); }
  Statement& bind(int index, bool value) { return bind(index, static_cast<int64_t>(value)); }
  Statement& bind(int index, double value);
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Statement& bindBlob(int index, std::span<const std::uint8_t> bytes);
  template <class T>
  Statement& bind(int index, const std::optional<T>& value) {
    return value ? bind(index, *value) : bind(index, nullptr);
  }

  /// Binds each argument in turn to parameters 1, 2, ...
  template <class... Args>
  Statement& bindAll(const Args&... args) {
    int index = 0;
    (bind(++index, args), ...);
    return *this;
  }

  /// The number of a named parameter (":name"); throws when the statement has none of that name.
  int parameterIndex(std::string_view name) const;

  /// Runs the statement to its next row: true when there is a row to read, false when it is done.
  bool step();

  /// Runs the statement to its end (rows are skipped) and resets it for the next run; gives the number of rows it
  /// changed. Bindings are kept.
  int64_t run();

  /// Makes the statement ready to run again; its bindings are kept.
  void reset();

  int columnCount() const;
  std::string columnName(int column) const;
  bool isNull(int column) const;
  int64_t columnInt(int column) const;
  double columnReal(int column) const;
  std::string columnText(int column) const;
  /// The text, or none when the column holds NULL (an empty text stays an empty text).
  std::optional<std::string> columnOptionalText(int column) const;
  /// The same text without a copy, for reading many rows quickly; valid until the statement steps or resets.
  std::string_view columnView(int column) const;
  std::vector<std::uint8_t> columnBlob(int column) const;
  /// The storage class of the value in the current row.
  ColumnType columnType(int column) const;

 private:
  friend class Database;
  struct Finalizer {
    void operator()(sqlite3_stmt* statement) const;
  };
  Statement(sqlite3_stmt* statement, sqlite3* db);
  void check(int result, const char* what) const;

  std::unique_ptr<sqlite3_stmt, Finalizer> statement_;
  sqlite3* db_;  // the connection that owns the statement
};

/// A transaction that rolls back when left without commit (also by an exception).
class Transaction {
 public:
  enum class Kind { deferred, immediate, exclusive };

  explicit Transaction(Database& db, Kind kind = Kind::deferred);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  void commit();

 private:
  Database& db_;
  bool open_ = true;
};

/// Moves a database that is damaged (see SqliteError::isCorrupt) aside like base::moveAside, together with its
/// write-ahead log and shared-memory files, so that a fresh database can take its place and the old one still opens
/// as it was. Close every connection to it first. Gives the new path, or nothing when it could not be moved.
std::optional<std::filesystem::path> moveDatabaseAside(const std::filesystem::path& path,
                                                       std::string_view suffix = ".bad");

template <class... Args>
int64_t Database::run(std::string_view sql, const Args&... args) {
  Statement statement = prepare(sql);
  statement.bindAll(args...);
  return statement.run();
}

}  // namespace base
