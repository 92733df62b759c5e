// The case folding that search compares with: Unicode folding on both sides, as an SQL function of the connection,
// so that a stored "É" is found by "é" and by "É". Stored keys keep SQLite's own lower().
#pragma once

#include <string>
#include <string_view>

#include "base/sqlite.hpp"

namespace kz::local {

/// The SQL function's name: kz_fold(text) gives the folded text, NULL for NULL.
inline constexpr std::string_view kFoldFunction = "kz_fold";

/// Adds kz_fold to the connection.
void registerSearchFold(base::Database& db);

/// The folding itself: base's Unicode case folding.
std::string searchFold(std::string_view text);

}  // namespace kz::local
