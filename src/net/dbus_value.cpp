/*
 * Builds D-Bus values and reads them back. A factory fixes the kind and fills the fields that kind
 * uses; signature() and the readers then go by the kind, so a reader asked for the wrong kind
 * answers none instead of converting. Signed integers share one 64-bit field and unsigned ones
 * with bytes another, which lets asInt, asUInt and asDouble serve all integer kinds. The element
 * type of an array or dictionary is the text its maker declared, not one derived from the
 * contents.
 */
#include "net/dbus_value.hpp"

#include <limits>

namespace net {

DBusValue DBusValue::boolean(bool value) {
  DBusValue v(Kind::Bool);
  v.bool_ = value;
  return v;
}

DBusValue DBusValue::byte(std::uint8_t value) {
  DBusValue v(Kind::Byte);
  v.uint_ = value;
  return v;
}

DBusValue DBusValue::int32(std::int32_t value) {
  DBusValue v(Kind::Int32);
  v.int_ = value;
  return v;
}

DBusValue DBusValue::uint32(std::uint32_t value) {
  DBusValue v(Kind::UInt32);
  v.uint_ = value;
  return v;
}

DBusValue DBusValue::int64(std::int64_t value) {
  DBusValue v(Kind::Int64);
  v.int_ = value;
  return v;
}

DBusValue DBusValue::uint64(std::uint64_t value) {
  DBusValue v(Kind::UInt64);
  v.uint_ = value;
  return v;
}

DBusValue DBusValue::number(double value) {
  DBusValue v(Kind::Double);
  v.double_ = value;
  return v;
}

DBusValue DBusValue::string(std::string value) {
  DBusValue v(Kind::String);
  v.text_ = std::move(value);
  return v;
}

DBusValue DBusValue::objectPath(std::string value) {
  DBusValue v(Kind::ObjectPath);
  v.text_ = std::move(value);
  return v;
}

// The items are not compared with elementSignature here; toVariant does that and throws on a
// mismatch.
DBusValue DBusValue::array(std::string elementSignature, std::vector<DBusValue> items) {
  DBusValue v(Kind::Array);
  v.text_ = std::move(elementSignature);
  v.items_ = std::move(items);
  return v;
}

DBusValue DBusValue::strings(const std::vector<std::string>& items) {
  std::vector<DBusValue> values;
  values.reserve(items.size());
  for (const auto& item : items) values.push_back(string(item));
  return array("s", std::move(values));
}

// With "v", a plain value is boxed and a variant is kept, so nothing is boxed twice: int32(5)
// becomes variant(int32(5)), and variant(int32(5)) stays as it is. With another signature the
// values go in unchanged. Order and duplicate keys are kept.
DBusValue DBusValue::dict(std::vector<std::pair<std::string, DBusValue>> entries, std::string valueSignature) {
  DBusValue v(Kind::Dict);
  v.text_ = std::move(valueSignature);
  for (auto& [key, value] : entries)
    v.entries_.emplace_back(
        std::move(key), v.text_ == "v" && value.kind() != Kind::Variant ? variant(std::move(value)) : std::move(value));
  return v;
}

DBusValue DBusValue::variant(DBusValue inner) {
  DBusValue v(Kind::Variant);
  v.items_.push_back(std::move(inner));
  return v;
}

DBusValue DBusValue::tuple(std::vector<DBusValue> items) {
  DBusValue v(Kind::Tuple);
  v.items_ = std::move(items);
  return v;
}

// Arrays and dictionaries answer from their declared type, so an empty list of strings is still
// "as". A tuple joins its items' signatures: a string and a uint32 give "(su)", no items give
// "()".
std::string DBusValue::signature() const {
  switch (kind_) {
    case Kind::Bool:
      return "b";
    case Kind::Byte:
      return "y";
    case Kind::Int32:
      return "i";
    case Kind::UInt32:
      return "u";
    case Kind::Int64:
      return "x";
    case Kind::UInt64:
      return "t";
    case Kind::Double:
      return "d";
    case Kind::String:
      return "s";
    case Kind::ObjectPath:
      return "o";
    case Kind::Array:
      return "a" + text_;
    case Kind::Dict:
      return "a{s" + text_ + "}";
    case Kind::Variant:
      return "v";
    case Kind::Tuple: {
      std::string signature = "(";
      for (const auto& item : items_) signature += item.signature();
      return signature + ")";
    }
  }
  return "";
}

std::optional<bool> DBusValue::asBool() const {
  if (kind_ != Kind::Bool) return std::nullopt;
  return bool_;
}

std::optional<std::int64_t> DBusValue::asInt() const {
  switch (kind_) {
    case Kind::Int32:
    case Kind::Int64:
      return int_;
    case Kind::Byte:
    case Kind::UInt32:
    case Kind::UInt64:
      // An unsigned value above 2^63 - 1 would turn negative in the cast, so it gives none.
      if (uint_ > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
      return static_cast<std::int64_t>(uint_);
    default:
      return std::nullopt;
  }
}

std::optional<std::uint64_t> DBusValue::asUInt() const {
  switch (kind_) {
    case Kind::Byte:
    case Kind::UInt32:
    case Kind::UInt64:
      return uint_;
    case Kind::Int32:
    case Kind::Int64:
      if (int_ < 0) return std::nullopt;
      return static_cast<std::uint64_t>(int_);
    default:
      return std::nullopt;
  }
}

// UInt64 is taken before asInt, which would refuse its upper half. Integers beyond 2^53 may be
// rounded to the nearest double.
std::optional<double> DBusValue::asDouble() const {
  if (kind_ == Kind::Double) return double_;
  if (kind_ == Kind::UInt64) return static_cast<double>(uint_);
  if (const auto value = asInt()) return static_cast<double>(*value);
  return std::nullopt;
}

std::optional<std::string> DBusValue::asString() const {
  if (kind_ != Kind::String && kind_ != Kind::ObjectPath) return std::nullopt;
  return text_;
}

// Goes by the declared element type: an empty "as" gives an empty list, while an array of object
// paths gives none.
std::optional<std::vector<std::string>> DBusValue::asStrings() const {
  if (kind_ != Kind::Array || text_ != "s") return std::nullopt;
  std::vector<std::string> texts;
  texts.reserve(items_.size());
  for (const auto& item : items_) texts.push_back(item.text_);
  return texts;
}

// Searches in order, so the first of several equal keys wins. Kinds other than Dict have no
// entries and give none.
std::optional<DBusValue> DBusValue::get(std::string_view key) const {
  for (const auto& [name, value] : entries_)
    if (name == key) return value.unboxed();
  return std::nullopt;
}

// Takes off one layer: a variant within a variant comes back as the inner variant. The reference
// points into this value and must not outlive it.
const DBusValue& DBusValue::unboxed() const { return kind_ == Kind::Variant && !items_.empty() ? items_[0] : *this; }

}  // namespace net
