/*
 * Judges a failure text by exact match or by prefix, so the texts must keep their wording where
 * they are made; one that matches neither list gets false from both.
 */
#include "core/file_tags/file_tag_row.hpp"

namespace core {

bool isServerTrouble(std::string_view failure) {
  if (failure == "Timed out" || failure == "HTTP 429" || failure == "HTTP 401" || failure == "HTTP 403") return true;
  if (failure.starts_with("Network:")) return true;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  // The size test comes first, so indexes 6 and 7 exist: "HTTP 503" passes, "HTTP 50" and "HTTP
  // 5xx" do not.
  return failure.size() == 8 && failure.starts_with("HTTP 5") && digit(failure[6]) && digit(failure[7]);
}

bool isFileFault(std::string_view failure) {
  return failure.starts_with("Unreadable:") || failure.starts_with("Needs more than") ||
         failure == "Read past the end of the file";
}

}  // namespace core
