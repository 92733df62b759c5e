/*
 * Gives SQL queries and C++ callers one and the same case folding, so text folded in a query and
 * text folded in code compare equal; `registerSearchFold` must run on a connection before its SQL
 * uses the function.
 */
#include "kz_core/local/search_fold.hpp"

#include <sqlite3.h>

#include "base/text.hpp"

namespace kz::local {
namespace {

void foldFunction(sqlite3_context* context, int count, sqlite3_value** values) {
  if (count != 1 || sqlite3_value_type(values[0]) == SQLITE_NULL) {
    sqlite3_result_null(context);
    return;
  }
  // The text is fetched before the byte count, because fetching may convert the value to UTF-8 and
  // the count must be that of the converted text.
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(values[0]));
  const int size = sqlite3_value_bytes(values[0]);
  const std::string folded = searchFold(std::string_view(bytes ? bytes : "", static_cast<std::size_t>(size)));
  sqlite3_result_text(context, folded.data(), static_cast<int>(folded.size()), SQLITE_TRANSIENT);
}

}  // namespace

std::string searchFold(std::string_view text) { return base::text::foldCase(text); }

void registerSearchFold(base::Database& db) {
  const std::string name(kFoldFunction);
  const int result =
      sqlite3_create_function_v2(db.handle(), name.c_str(), 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                 nullptr, foldFunction, nullptr, nullptr, nullptr);
  if (result != SQLITE_OK) throw base::SqliteError("cannot add the search folding function", result);
}

}  // namespace kz::local
