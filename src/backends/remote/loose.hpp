// Reading loosely typed JSON of servers, where numbers come as texts, single items as objects instead of lists and
// blank texts mean nothing. None of these readers fails: odd values read as absent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.hpp"

namespace backends::remote {

/// A JSON number as a real number, or a text that spells a decimal number (white space around it allowed).
std::optional<double> number(const base::Json& value);
/// `number` cut to a whole number toward zero; none when it is not finite or out of range.
std::optional<std::int64_t> wholeNumber(const base::Json& value);
/// Rounds to the nearest whole number, halves away from zero; none when not finite or out of range.
std::optional<std::int64_t> rounded(double value);
/// A text that is not blank, trimmed; anything else none.
std::optional<std::string> nonBlankText(const base::Json& value);
/// The elements of a list that are objects, in order; a single object as a list of one; otherwise none.
std::vector<base::Json> objects(const base::Json& value);
/// The first of `objects`, or none.
std::optional<base::Json> firstObject(const base::Json& value);
/// A text, or a number written in decimal (ids sent as numbers); none otherwise.
std::optional<std::string> idText(const base::Json& value);
/// An ISO 8601 date and time ("2024-05-01T10:00:00Z", with fractions or an offset; a bare date counts as
/// midnight UTC) as milliseconds since the epoch; none when it does not parse.
std::optional<std::int64_t> parseIsoTime(std::string_view text);
/// `parseIsoTime` of a JSON text; none for other values.
std::optional<std::int64_t> isoTimeMs(const base::Json& value);

/// A text as it is, null as the empty text, any other value as its JSON text (a number in decimal).
std::string textForm(const base::Json& value);

/// The member of an object, or a null value when the object has none (or is no object).
const base::Json& member(const base::Json& object, std::string_view key);

}  // namespace backends::remote
