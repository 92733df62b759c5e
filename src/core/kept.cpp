#include "core/kept.hpp"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "base/text.hpp"
#include "kz_core/names.hpp"

namespace core {
namespace {

template <class... F>
struct Visit : F... {
  using F::operator()...;
};

}  // namespace

std::optional<std::string> Kept::text(kz::MetadataField field) const {
  const auto* value = values.get(field);
  if (!value) return std::nullopt;
  return std::visit(Visit{[](const std::string& text) -> std::optional<std::string> { return text; },
                          [](std::int64_t n) -> std::optional<std::string> { return fmt::format("{}", n); },
                          [](double n) -> std::optional<std::string> { return fmt::format("{}", n); },
                          [](const auto&) -> std::optional<std::string> { return std::nullopt; }},
                    *value);
}

std::optional<int> Kept::whole(kz::MetadataField field) const {
  const auto* value = values.get(field);
  if (!value) return std::nullopt;
  if (const auto* n = std::get_if<std::int64_t>(value)) return static_cast<int>(*n);
  if (const auto* n = std::get_if<double>(value)) {
    if (!std::isfinite(*n)) return std::nullopt;
    return static_cast<int>(std::trunc(*n));
  }
  if (const auto* text = std::get_if<std::string>(value)) {
    const auto trimmed = base::text::trim(*text);
    int out = 0;
    auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), out);
    if (error != std::errc() || end != trimmed.data() + trimmed.size() || trimmed.empty()) return std::nullopt;
    return out;
  }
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
    auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), out);
    if (error != std::errc() || end != trimmed.data() + trimmed.size() || trimmed.empty()) return std::nullopt;
    return out;
  }
  return std::nullopt;
}

std::vector<std::string> Kept::names(kz::MetadataField field) const {
  const auto* value = values.get(field);
  if (!value) return {};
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

bool Kept::flag() const {
  const auto* value = values.get(kz::MetadataField::compilation);
  const auto* flag = value ? std::get_if<bool>(value) : nullptr;
  return flag && *flag;
}

std::optional<std::string> Kept::nonBlank(kz::MetadataField field) const {
  auto value = text(field);
  if (!value) return std::nullopt;
  auto trimmed = base::text::trim(*value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace core
