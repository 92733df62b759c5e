// What reading rows of library.db into records needs in every kind of record: the columns of a statement by name,
// the typed values of a row (those a query lacks read as absent), and the libraries of a run of rows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/sqlite.hpp"
#include "kz_core/ids.hpp"
#include "kz_core/library.hpp"
#include "kz_core/local/local_reads.hpp"

namespace kz::local {

/// Where each column stands in a statement's rows (-1 when the query has no such column).
class Columns {
 public:
  explicit Columns(base::Statement& s) {
    for (int i = 0; i < s.columnCount(); ++i) index_.emplace(s.columnName(i), i);
  }
  int operator[](std::string_view name) const {
    auto it = index_.find(std::string(name));
    return it == index_.end() ? -1 : it->second;
  }

 private:
  std::unordered_map<std::string, int> index_;
};

template <class Row>
std::optional<std::string> optText(Row& s, int i) {
  if (i < 0 || s.isNull(i)) return std::nullopt;
  return s.columnText(i);
}
template <class Row>
std::string text(Row& s, int i) {
  return i < 0 ? std::string() : s.columnText(i);
}
template <class Row>
std::optional<std::int64_t> optInteger(Row& s, int i) {
  if (i < 0 || s.columnType(i) != base::ColumnType::integer) return std::nullopt;
  return s.columnInt(i);
}
template <class Row>
std::optional<int> optInt(Row& s, int i) {
  if (i < 0 || s.isNull(i)) return std::nullopt;
  return static_cast<int>(s.columnInt(i));
}
template <class Row>
std::optional<double> optReal(Row& s, int i) {
  if (i < 0 || s.isNull(i)) return std::nullopt;
  return s.columnReal(i);
}
/// Years count only as integers of 1 or more.
template <class Row>
std::optional<int> optYear(Row& s, int i) {
  auto v = optInteger(s, i);
  if (!v || *v < 1) return std::nullopt;
  return static_cast<int>(*v);
}
inline std::optional<std::string> prefixed(char kind, std::optional<std::int64_t> row) {
  if (!row) return std::nullopt;
  return idOf(kind, *row);
}

/// The libraries of a run of rows by `library_id`, the last one kept, since rows of one library tend to come
/// together.
class RowLibraries {
 public:
  explicit RowLibraries(const LocalReads& reads) : reads_(reads) {}
  const Library& operator()(std::int64_t id) {
    if (id != last_) {
      library_ = reads_.lib(id);
      last_ = id;
    }
    return library_;
  }

 private:
  const LocalReads& reads_;
  std::int64_t last_ = -1;
  Library library_;
};

}  // namespace kz::local
