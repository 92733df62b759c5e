// Small text helpers of the tag formats: legacy encodings to UTF-8, trimming, splitting and numbers.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tags {

std::string latin1ToUtf8(std::span<const std::uint8_t> bytes);
/// UTF-16 with an optional byte-order mark; `bigEndian` is the order without one.
std::string utf16ToUtf8(std::span<const std::uint8_t> bytes, bool bigEndian);
/// Replaces invalid UTF-8 sequences so that every text handed on is valid.
std::string validUtf8(std::string_view text);

std::string trim(std::string_view text);
std::string upperAscii(std::string_view text);
std::string lowerAscii(std::string_view text);
std::vector<std::string> splitOn(std::string_view text, char separator);

std::optional<int> parseInt(std::string_view text);
std::optional<double> parseReal(std::string_view text);
/// The four digits at the start of a text (after white space), as a year.
std::optional<int> leadingYear(std::string_view text);
/// "3/12" or "3": the number and the total when there is one.
std::pair<std::optional<int>, std::optional<int>> numberAndTotal(std::string_view text);

}  // namespace tags
