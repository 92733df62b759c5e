/*
 * Reads a kept value as the type the caller wants, whatever type it was stored with. Each reader
 * looks the field up, picks out the stored types it can convert and answers none, an empty list or
 * false for the rest, so a value that does not fit looks the same as an absent one.
 */
#include "core/kept.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "base/text.hpp"
#include "kz_core/names.hpp"

namespace core {
namespace {

// Joins several lambdas into one overloaded callable for `std::visit`.
template <class... F>
struct Visit : F... {
  using F::operator()...;
};

/// An optional sign and decimal digits, or hexadecimal digits after "0x".
std::optional<int> wholeText(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  // `from_chars` takes a minus itself, so without this test "+-5" or "0x-5" would pass as numbers.
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  long long out = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out, base);
  // The whole text must be used up: "12a" gives none.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // Negated before the range test, so that "-2147483648" fits; "-0x10" gives -16. The digits were
  // read without a sign, so the negation cannot overflow.
  if (negative) out = -out;
  if (out < std::numeric_limits<int>::min() || out > std::numeric_limits<int>::max()) return std::nullopt;
  return static_cast<int>(out);
}

}  // namespace

std::optional<std::string> Kept::text(kz::MetadataField field) const {
  const auto* value = values.get(field);
  if (!value) return std::nullopt;
  // A flag matches the last, generic lambda exactly, which beats a conversion to a number, so it
  // gives none rather than "1".
  return std::visit(Visit{[](const std::string& text) -> std::optional<std::string> { return text; },
                          [](std::int64_t n) -> std::optional<std::string> { return fmt::format("{}", n); },
                          [](double n) -> std::optional<std::string> { return base::text::realText(n); },
                          [](const auto&) -> std::optional<std::string> { return std::nullopt; }},
                    *value);
}

std::optional<int> Kept::whole(kz::MetadataField field) const {
  const auto* value = values.get(field);
  if (!value) return std::nullopt;
  if (const auto* n = std::get_if<std::int64_t>(value)) return static_cast<int>(*n);
  if (const auto* n = std::get_if<double>(value)) {
    // Cuts towards zero, 2.7 to 2 and -2.7 to -2. The test comes before the cast because casting a
    // NaN or an out-of-range double to int is undefined.
    const double cut = std::trunc(*n);
    if (!std::isfinite(cut) || cut < std::numeric_limits<int>::min() || cut > std::numeric_limits<int>::max())
      return std::nullopt;
    return static_cast<int>(cut);
  }
  if (const auto* text = std::get_if<std::string>(value)) return wholeText(base::text::trim(*text));
  return std::nullopt;
}

std::optional<double> Kept::real(kz::MetadataField field) const {
  const auto* value = values.get(field);
  if (!value) return std::nullopt;
  if (const auto* n = std::get_if<std::int64_t>(value)) return static_cast<double>(*n);
  if (const auto* n = std::get_if<double>(value)) return *n;
  if (const auto* text = std::get_if<std::string>(value)) {
    const auto trimmed = base::text::trim(*text);
    double out = 0;
    // Reads independently of the locale: "4.5" gives 4.5, while "4,5" stops at the comma and gives
    // none.
    auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), out);
    if (error != std::errc() || end != trimmed.data() + trimmed.size() || trimmed.empty()) return std::nullopt;
    return out;
  }
  return std::nullopt;
}

std::vector<std::string> Kept::names(kz::MetadataField field) const {
  const auto* value = values.get(field);
  if (!value) return {};
  // The texts of a list are taken as whole names; only a single text is split.
  if (const auto* list = std::get_if<std::vector<std::string>>(value)) {
    std::vector<std::string> out;
    for (const auto& each : *list) {
      auto trimmed = base::text::trim(each);
      if (!trimmed.empty()) out.emplace_back(trimmed);
    }
    return out;
  }
  if (const auto* text = std::get_if<std::string>(value)) return kz::splitNames({*text});
  return {};
}

// Only a stored bool counts: a number 1 or a text "true" gives false.
bool Kept::flag() const {
  const auto* value = values.get(kz::MetadataField::compilation);
  const auto* flag = value ? std::get_if<bool>(value) : nullptr;
  return flag && *flag;
}

std::optional<std::string> Kept::nonBlank(kz::MetadataField field) const {
  return base::text::trimmedOrNone(text(field));
}

}  // namespace core
