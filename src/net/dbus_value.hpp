// One D-Bus value as plain C++: basic types, arrays, dictionaries, variants and structs, each knowing its D-Bus
// signature, so that callers of the D-Bus helpers never touch GVariant.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace net {

class DBusValue {
 public:
  enum class Kind { Bool, Byte, Int32, UInt32, Int64, UInt64, Double, String, ObjectPath, Array, Dict, Variant, Tuple };

  /// An empty tuple: the arguments of a method that takes none.
  DBusValue() : kind_(Kind::Tuple) {}

  static DBusValue boolean(bool value);
  static DBusValue byte(std::uint8_t value);
  static DBusValue int32(std::int32_t value);
  static DBusValue uint32(std::uint32_t value);
  static DBusValue int64(std::int64_t value);
  static DBusValue uint64(std::uint64_t value);
  static DBusValue number(double value);
  static DBusValue string(std::string value);
  static DBusValue objectPath(std::string value);
  /// An array of values of one signature (`elementSignature` names it, so that an empty array has a type).
  static DBusValue array(std::string elementSignature, std::vector<DBusValue> items);
  static DBusValue strings(const std::vector<std::string>& items);
  /// A dictionary with text keys ("a{s...}"); `valueSignature` is "v" for the common a{sv}, whose values are boxed
  /// in variants here.
  static DBusValue dict(std::vector<std::pair<std::string, DBusValue>> entries, std::string valueSignature = "v");
  static DBusValue variant(DBusValue inner);
  static DBusValue tuple(std::vector<DBusValue> items);

  Kind kind() const { return kind_; }
  std::string signature() const;

  /// The value of a Bool.
  std::optional<bool> asBool() const;
  /// Any integer kind, when it fits.
  std::optional<std::int64_t> asInt() const;
  /// Any integer kind, when it is not negative.
  std::optional<std::uint64_t> asUInt() const;
  /// A Double, or any integer kind.
  std::optional<double> asDouble() const;
  /// A String or ObjectPath.
  std::optional<std::string> asString() const;
  /// An array of strings.
  std::optional<std::vector<std::string>> asStrings() const;
  /// The items of an Array or Tuple.
  const std::vector<DBusValue>& items() const { return items_; }
  /// The entries of a Dict.
  const std::vector<std::pair<std::string, DBusValue>>& entries() const { return entries_; }
  /// The value of a Dict's key, unboxed from its variant.
  std::optional<DBusValue> get(std::string_view key) const;
  /// The content of a Variant (itself for any other kind).
  const DBusValue& unboxed() const;

  bool operator==(const DBusValue&) const = default;

 private:
  explicit DBusValue(Kind kind) : kind_(kind) {}

  Kind kind_;
  bool bool_ = false;
  std::int64_t int_ = 0;
  std::uint64_t uint_ = 0;
  double double_ = 0;
  std::string text_;              // String and ObjectPath; the element or value signature of Array and Dict
  std::vector<DBusValue> items_;  // Array, Tuple, and the one content of a Variant
  std::vector<std::pair<std::string, DBusValue>> entries_;
};

}  // namespace net
