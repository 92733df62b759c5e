/*
 * Converts between DBusValue and GLib's GVariant, recursing through containers in both directions.
 * toVariant checks what GLib would not report as an exception (paths, type strings, item types)
 * and hands back floating variants, which the container around them takes over. fromVariant copies
 * everything out and leaves the caller's reference alone. GVariant types without a kind of their
 * own are folded into a near one, so a value read and written again can have another signature: an
 * int16 "n" comes back as "i".
 */
#include "net/dbus_variant.hpp"

#include <memory>
#include <stdexcept>

namespace net::glue {
namespace {

// GVariant strings must be UTF-8 and end at the first NUL, so text with bad bytes or a NUL inside
// goes through the mending path instead of being refused or cut.
GVariant* textVariant(const std::string& text) {
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr) != FALSE &&
      text.find('\0') == std::string::npos)
    return g_variant_new_string(text.c_str());
  // Each bad byte becomes U+FFFD. The new variant takes over the mended buffer, so it is not freed
  // here.
  gchar* mended = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  GVariant* variant = g_variant_new_take_string(mended);
  return variant;
}

// Releases the builder and the children already added when an exception leaves toVariant halfway
// through a container.
struct BuilderDeleter {
  void operator()(GVariantBuilder* builder) const { g_variant_builder_unref(builder); }
};

}  // namespace

// The readers' optionals are dereferenced unchecked because the case has already matched the kind
// they need. The narrowing casts lose nothing, as the factories took values of those same widths.
GVariant* toVariant(const DBusValue& value) {
  using Kind = DBusValue::Kind;
  switch (value.kind()) {
    case Kind::Bool:
      return g_variant_new_boolean(*value.asBool());
    case Kind::Byte:
      return g_variant_new_byte(static_cast<guint8>(*value.asUInt()));
    case Kind::Int32:
      return g_variant_new_int32(static_cast<gint32>(*value.asInt()));
    case Kind::UInt32:
      return g_variant_new_uint32(static_cast<guint32>(*value.asUInt()));
    case Kind::Int64:
      return g_variant_new_int64(*value.asInt());
    case Kind::UInt64:
      return g_variant_new_uint64(*value.asUInt());
    case Kind::Double:
      return g_variant_new_double(*value.asDouble());
    case Kind::String:
      return textVariant(*value.asString());
    case Kind::ObjectPath: {
      const std::string path = *value.asString();
      // GLib demands a valid path as a precondition of the constructor below, so a bad one has to
      // be caught first.
      if (g_variant_is_object_path(path.c_str()) == FALSE) throw std::invalid_argument("not an object path: " + path);
      return g_variant_new_object_path(path.c_str());
    }
    case Kind::Variant:
      return g_variant_new_variant(toVariant(value.unboxed()));
    case Kind::Tuple: {
      std::vector<GVariant*> items;
      try {
        for (const auto& item : value.items()) items.push_back(toVariant(item));
      } catch (...) {
        // Items converted before the failing one are still floating and no tuple will ever take
        // them. Sinking each and dropping that reference frees them.
        for (GVariant* item : items) g_variant_unref(g_variant_ref_sink(item));
        throw;
      }
      return g_variant_new_tuple(items.data(), items.size());
    }
    case Kind::Array:
    case Kind::Dict: {
      const std::string signature = value.signature();
      // The element type comes from the caller as free text, and G_VARIANT_TYPE below needs a
      // valid string. An element type of "(" would give "a(", which is refused here.
      if (g_variant_type_string_is_valid(signature.c_str()) == FALSE)
        throw std::invalid_argument("not a D-Bus type: " + signature);
      std::unique_ptr<GVariantBuilder, BuilderDeleter> builder(
          g_variant_builder_new(G_VARIANT_TYPE(signature.c_str())));
      // Drops the leading "a": "as" leaves "s" and "a{sv}" leaves "{sv}".
      const std::string element = signature.substr(1);
      // Bytes (a picture's pixels) go in as one block: a variant for each of thousands would hold the thread.
      if (value.kind() == Kind::Array && element == "y") {
        std::vector<guint8> bytes;
        bytes.reserve(value.items().size());
        for (const auto& item : value.items()) {
          // The block is copied without GLib looking at single items, so a wrong kind must be
          // found here.
          if (item.kind() != Kind::Byte)
            throw std::invalid_argument("an item of type " + item.signature() + " in an array of y");
          bytes.push_back(static_cast<guint8>(*item.asUInt()));
        }
        // The last argument is the size of one element. GLib copies the data, so the vector may go
        // at return.
        return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), 1);
      }
      if (value.kind() == Kind::Array) {
        for (const auto& item : value.items()) {
          // Signatures must match exactly, with no widening: a uint32 in an array of "i" throws.
          if (item.signature() != element)
            throw std::invalid_argument("an item of type " + item.signature() + " in an array of " + element);
          g_variant_builder_add_value(builder.get(), toVariant(item));
        }
      } else {
        // Cuts the value type out of "{s...}" by skipping two characters in front and one at the
        // end: "{sv}" has 4, so 1 is kept, "v"; "{sas}" has 5, so 2 are kept, "as".
        const std::string valueSignature = element.substr(2, element.size() - 3);
        for (const auto& [key, item] : value.entries()) {
          if (item.signature() != valueSignature)
            throw std::invalid_argument("a value of type " + item.signature() + " in a dictionary of " +
                                        valueSignature);
          // The value is converted before the key is made, since this can throw and a floating key
          // would then be left without an owner.
          GVariant* converted = toVariant(item);
          g_variant_builder_add_value(builder.get(), g_variant_new_dict_entry(textVariant(key), converted));
        }
      }
      // The builder was given the full type at the start, so ending it with no children yields an
      // empty array of the right type.
      return g_variant_builder_end(builder.get());
    }
  }
  throw std::invalid_argument("unknown D-Bus value");
}

DBusValue fromVariant(GVariant* value) {
  switch (g_variant_classify(value)) {
    case G_VARIANT_CLASS_BOOLEAN:
      return DBusValue::boolean(g_variant_get_boolean(value) != FALSE);
    case G_VARIANT_CLASS_BYTE:
      return DBusValue::byte(g_variant_get_byte(value));
    case G_VARIANT_CLASS_INT16:
      return DBusValue::int32(g_variant_get_int16(value));
    case G_VARIANT_CLASS_UINT16:
      return DBusValue::uint32(g_variant_get_uint16(value));
    case G_VARIANT_CLASS_INT32:
      return DBusValue::int32(g_variant_get_int32(value));
    case G_VARIANT_CLASS_HANDLE:
      // A handle is an index into the descriptors sent along with the message, not a descriptor
      // itself.
      return DBusValue::int32(g_variant_get_handle(value));
    case G_VARIANT_CLASS_UINT32:
      return DBusValue::uint32(g_variant_get_uint32(value));
    case G_VARIANT_CLASS_INT64:
      return DBusValue::int64(g_variant_get_int64(value));
    case G_VARIANT_CLASS_UINT64:
      return DBusValue::uint64(g_variant_get_uint64(value));
    case G_VARIANT_CLASS_DOUBLE:
      return DBusValue::number(g_variant_get_double(value));
    case G_VARIANT_CLASS_STRING:
    case G_VARIANT_CLASS_SIGNATURE:
      return DBusValue::string(g_variant_get_string(value, nullptr));
    case G_VARIANT_CLASS_OBJECT_PATH:
      return DBusValue::objectPath(g_variant_get_string(value, nullptr));
    case G_VARIANT_CLASS_VARIANT: {
      // This and the child getters below return new references, each of which has to be released
      // after its content is copied.
      GVariant* inner = g_variant_get_variant(value);
      DBusValue result = DBusValue::variant(fromVariant(inner));
      g_variant_unref(inner);
      return result;
    }
    case G_VARIANT_CLASS_ARRAY: {
      const GVariantType* element = g_variant_type_element(g_variant_get_type(value));
      // A Dict holds text keys, so "a{sv}" becomes one, while "a{uv}" takes the array path below
      // and arrives as an Array whose items are tuples of key and value.
      const bool textDict = g_variant_type_is_dict_entry(element) != FALSE &&
                            g_variant_type_equal(g_variant_type_key(element), G_VARIANT_TYPE_STRING) != FALSE;
      const gsize count = g_variant_n_children(value);
      if (textDict) {
        const GVariantType* valueType = g_variant_type_value(element);
        gchar* valueSignature = g_variant_type_dup_string(valueType);
        std::vector<std::pair<std::string, DBusValue>> entries;
        for (gsize i = 0; i < count; ++i) {
          GVariant* entry = g_variant_get_child_value(value, i);
          GVariant* key = g_variant_get_child_value(entry, 0);
          GVariant* item = g_variant_get_child_value(entry, 1);
          entries.emplace_back(g_variant_get_string(key, nullptr), fromVariant(item));
          g_variant_unref(item);
          g_variant_unref(key);
          g_variant_unref(entry);
        }
        // In an "a{sv}" the items are Variants already, so dict() does not box them again. It
        // copies the signature, which can then be freed.
        DBusValue result = DBusValue::dict(std::move(entries), valueSignature);
        g_free(valueSignature);
        return result;
      }
      gchar* elementSignature = g_variant_type_dup_string(element);
      std::vector<DBusValue> items;
      for (gsize i = 0; i < count; ++i) {
        GVariant* item = g_variant_get_child_value(value, i);
        items.push_back(fromVariant(item));
        g_variant_unref(item);
      }
      DBusValue result = DBusValue::array(elementSignature, std::move(items));
      g_free(elementSignature);
      return result;
    }
    case G_VARIANT_CLASS_TUPLE:
    case G_VARIANT_CLASS_DICT_ENTRY: {
      std::vector<DBusValue> items;
      const gsize count = g_variant_n_children(value);
      for (gsize i = 0; i < count; ++i) {
        GVariant* item = g_variant_get_child_value(value, i);
        items.push_back(fromVariant(item));
        g_variant_unref(item);
      }
      return DBusValue::tuple(std::move(items));
    }
    // GVariant has this class but D-Bus does not: nothing becomes an empty tuple, and a present
    // value stands for itself.
    case G_VARIANT_CLASS_MAYBE: {
      GVariant* inner = g_variant_get_maybe(value);
      if (inner == nullptr) return DBusValue::tuple({});
      DBusValue result = fromVariant(inner);
      g_variant_unref(inner);
      return result;
    }
  }
  return DBusValue::tuple({});
}

// A string becomes "(s)". A struct that is itself the single argument is a Tuple already and
// passes unchanged, so the caller must wrap it once more.
DBusValue asTuple(DBusValue value) {
  if (value.kind() == DBusValue::Kind::Tuple) return value;
  return DBusValue::tuple({std::move(value)});
}

}  // namespace net::glue
