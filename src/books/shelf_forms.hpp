// The stored forms of the bookshelf's values: one JSON text under each key of the preferences store.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "books/bookshelf.hpp"

namespace books::forms {

std::string shelfText(const std::vector<ShelfBook>& shelf);
/// Throws on damaged text.
std::vector<ShelfBook> shelfOf(const std::string& text);

std::string partsText(const std::map<std::string, std::map<int, Micros>>& parts);
std::map<std::string, std::map<int, Micros>> partsOf(const std::string& text);

std::string heardText(const std::map<std::string, std::set<std::string>>& heard);
std::map<std::string, std::set<std::string>> heardOf(const std::string& text);

std::string marksText(const std::map<std::string, std::vector<BookMark>>& marks);
std::map<std::string, std::vector<BookMark>> marksOf(const std::string& text);

}  // namespace books::forms
