/*
 * Reads typed members of a JSON object, failing with a FormatError whose sentence begins with the
 * server's name. text, integer and flag share one path: present folds missing and null into a null
 * pointer, which they answer as none, and a value of another type goes to wrongType. requiredText
 * builds on text and makes none a failure too. Nothing is converted between types, so the text `5`
 * doesn't pass as a whole number.
 */
#include "backends/remote/strict.hpp"

#include <fmt/format.h>

#include "backends/remote/format_error.hpp"
#include "base/json.hpp"

namespace backends::remote {
namespace {

/// "a song", "an album".
std::string withArticle(std::string_view item) {
  // Goes by the first letter: `album` gets `an`, `song` gets `a`. The empty check must come first,
  // as front() on an empty view is undefined.
  const bool vowel = !item.empty() && std::string_view("aeiou").find(item.front()) != std::string_view::npos;
  return fmt::format("{} {}", vowel ? "an" : "a", item);
}

const base::Json* present(const base::Json& object, std::string_view key) {
  const auto* value = base::json::find(object, key);
  return value == nullptr || value->is_null() ? nullptr : value;
}

}  // namespace

void wrongType(std::string_view key, std::string_view wanted, ItemContext context) {
  throw FormatError(
      fmt::format("{} sent {} whose \"{}\" is not {}.", context.server, withArticle(context.item), key, wanted));
}

std::optional<std::string> text(const base::Json& object, std::string_view key, ItemContext context) {
  const auto* value = present(object, key);
  if (value == nullptr) return std::nullopt;
  // wrongType always throws, so the read below is reached only with a text.
  if (!value->is_string()) wrongType(key, "a text", context);
  return value->get<std::string>();
}

std::optional<std::int64_t> integer(const base::Json& object, std::string_view key, ItemContext context) {
  const auto* value = present(object, key);
  if (value == nullptr) return std::nullopt;
  // A number written as `3.0` fails too, since the JSON library stores it as floating point.
  if (!value->is_number_integer()) wrongType(key, "a whole number", context);
  return value->get<std::int64_t>();
}

std::optional<bool> flag(const base::Json& object, std::string_view key, ItemContext context) {
  const auto* value = present(object, key);
  if (value == nullptr) return std::nullopt;
  if (!value->is_boolean()) wrongType(key, "true or false", context);
  return value->get<bool>();
}

std::string requiredText(const base::Json& object, std::string_view key, ItemContext context) {
  auto value = text(object, key, context);
  if (!value)
    throw FormatError(fmt::format("{} sent {} without \"{}\".", context.server, withArticle(context.item), key));
  return std::move(*value);
}

// The result refers to `value` itself, so it is valid only while the caller's JSON lives.
const base::Json& requireObject(const base::Json& value, ItemContext context) {
  if (!value.is_object())
    throw FormatError(fmt::format("{} sent {} that is not an object.", context.server, withArticle(context.item)));
  return value;  // NOLINT(bugprone-return-const-ref-from-parameter): a member of the answer the caller holds
}

}  // namespace backends::remote
