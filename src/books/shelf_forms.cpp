/*
 * Turns the bookshelf's values into JSON text and back. Each writer has a matching reader that
 * parses the text, checks its outer shape and rebuilds the value entry by entry. A reader throws
 * at the first entry it can't accept, so its caller gets a full result or an exception, never part
 * of a list. Positions are written in milliseconds but held as Micros, so a round trip drops
 * whatever is below one millisecond.
 */
#include "books/shelf_forms.hpp"

#include <charconv>

#include "base/json.hpp"
#include "kz_core/json_form.hpp"
#include "kz_core/record_error.hpp"

namespace books::forms {
namespace {

// Answers the very reference it was given, so the document must outlive the use of the result. The
// readers below therefore parse into a named local before they loop over `items()`.
const base::Json& objectIn(const base::Json& json, const char* what) {
  if (!json.is_object()) throw kz::RecordError(fmt::format("{}: not a JSON object", what));
  return json;  // NOLINT(bugprone-return-const-ref-from-parameter): a part of the document the caller holds
}

// The division cuts off the remainder: 1,234,567 becomes 1234, which is read back as 1,234,000.
std::int64_t millisOf(Micros value) { return value.count() / 1000; }

}  // namespace

std::string shelfText(const std::vector<ShelfBook>& shelf) {
  auto list = base::Json::array();
  for (const auto& entry : shelf)
    list.push_back({{"book", entry.book.toJson()},
                    {"place", entry.place.toJson()},
                    {"source", {{"tag", entry.source.tag}, {"id", entry.source.sourceId}}}});
  return base::json::dump(list);
}

std::vector<ShelfBook> shelfOf(const std::string& text) {
  const auto json = base::json::parse(text);
  if (!json.is_array()) throw kz::RecordError("bookshelf: not a JSON list");
  std::vector<ShelfBook> out;
  for (const auto& item : json) {
    const kz::form::Reader r(item, "ShelfBook");
    ShelfBook entry;
    // An absent book becomes an empty one, whose empty id fails the next check, so a missing book
    // and a book without an id end in the same error. An absent place is accepted and stays at its
    // defaults.
    entry.book = r.optObject("book", Book::fromJson).value_or(Book{});
    if (entry.book.id.empty()) throw kz::RecordError("ShelfBook: \"book\" is missing");
    entry.place = r.optObject("place", BookPlace::fromJson).value_or(BookPlace{});
    if (const auto* source = r.find("source")) {
      const kz::form::Reader s(*source, "SourceRecord");
      entry.source = {s.textOr("tag", ""), s.textOr("id", "")};
    }
    out.push_back(std::move(entry));
  }
  return out;
}

std::string partsText(const std::map<std::string, std::map<int, Micros>>& parts) {
  base::Json out = base::Json::object();
  for (const auto& [book, files] : parts) {
    base::Json one = base::Json::object();
    // JSON object keys are text, so file index 3 is stored under "3" and parsed back in `partsOf`.
    for (const auto& [file, position] : files) one[std::to_string(file)] = millisOf(position);
    out[book] = std::move(one);
  }
  return base::json::dump(out);
}

std::map<std::string, std::map<int, Micros>> partsOf(const std::string& text) {
  std::map<std::string, std::map<int, Micros>> out;
  const auto json = base::json::parse(text);
  for (const auto& [book, files] : objectIn(json, "book parts").items()) {
    for (const auto& [key, value] : objectIn(files, "book parts").items()) {
      int file = 0;
      // `from_chars` stops at the first character that is no digit, so "3x" gives 3 without an
      // error and only the comparison of `end` rejects it. "-1" parses in full and is rejected by
      // the sign check; an empty key gives an error code.
      const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), file);
      const auto ms = base::json::asInteger(value);
      if (error != std::errc() || end != key.data() + key.size() || file < 0 || !ms)
        throw kz::RecordError("book parts: not a file index and a position");
      // The outer entry is made only here, so a book stored with an empty object does not come
      // back as a key.
      out[book][file] = Micros(*ms * 1000);
    }
  }
  return out;
}

std::string heardText(const std::map<std::string, std::set<std::string>>& heard) {
  base::Json out = base::Json::object();
  for (const auto& [book, keys] : heard) out[book] = keys;
  return base::json::dump(out);
}

std::map<std::string, std::set<std::string>> heardOf(const std::string& text) {
  std::map<std::string, std::set<std::string>> out;
  const auto json = base::json::parse(text);
  for (const auto& [book, keys] : objectIn(json, "heard chapters").items()) {
    if (!keys.is_array()) throw kz::RecordError("heard chapters: not a list");
    for (const auto& key : keys) {
      auto one = base::json::asStr(key);
      if (!one) throw kz::RecordError("heard chapters: not a text");
      // Texts listed twice fall together in the set, and a book with an empty list gets no entry.
      out[book].insert(*one);
    }
  }
  return out;
}

std::string marksText(const std::map<std::string, std::vector<BookMark>>& marks) {
  base::Json out = base::Json::object();
  for (const auto& [book, list] : marks) {
    auto one = base::Json::array();
    for (const auto& mark : list)
      one.push_back({{"file", mark.file},
                     {"offsetMs", millisOf(mark.offset)},
                     {"note", mark.note},
                     {"createdMs", mark.createdMs}});
    out[book] = std::move(one);
  }
  return base::json::dump(out);
}

std::map<std::string, std::vector<BookMark>> marksOf(const std::string& text) {
  std::map<std::string, std::vector<BookMark>> out;
  const auto json = base::json::parse(text);
  for (const auto& [book, list] : objectIn(json, "bookmarks").items()) {
    if (!list.is_array()) throw kz::RecordError("bookmarks: not a list");
    for (const auto& item : list) {
      const kz::form::Reader r(item, "BookMark");
      // A mark with absent fields is kept with zeros and an empty note. Negative numbers are
      // raised to 0 before the conversion to Micros, so an offset of -5 reads as the start of the
      // file.
      out[book].push_back(
          BookMark{.file = std::max(0, r.optInt("file").value_or(0)),
                   .offset = Micros(std::max<std::int64_t>(0, r.optInt64("offsetMs").value_or(0)) * 1000),
                   .note = r.textOr("note", ""),
                   .createdMs = r.optInt64("createdMs").value_or(0)});
    }
  }
  return out;
}

}  // namespace books::forms
