// HTTP header fields: kept in the order they were given, looked up by name without regard to case.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace net {

/// Whether two header names are the same field (ASCII, case-insensitive).
bool sameHeaderName(std::string_view a, std::string_view b);

class Headers {
 public:
  using Field = std::pair<std::string, std::string>;

  Headers() = default;
  Headers(std::initializer_list<Field> fields);

  /// Adds a field after the others, keeping earlier fields of the same name.
  void add(std::string name, std::string value);
  /// Replaces every field of that name with one field.
  void set(std::string name, std::string value);
  void remove(std::string_view name);

  /// The first value of the field, or none.
  std::optional<std::string> get(std::string_view name) const;
  std::vector<std::string> all(std::string_view name) const;
  bool has(std::string_view name) const { return get(name).has_value(); }

  const std::vector<Field>& fields() const { return fields_; }
  bool empty() const { return fields_.empty(); }

 private:
  std::vector<Field> fields_;
};

}  // namespace net
