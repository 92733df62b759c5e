// Private to net: conversion between DBusValue and GVariant. Never included from a public header of net.
#pragma once

#include <glib.h>

#include "net/dbus_value.hpp"

namespace net::glue {

/// A new floating GVariant. Texts that are not UTF-8 are mended; an invalid object path or an array item of
/// another type throws std::invalid_argument.
GVariant* toVariant(const DBusValue& value);

DBusValue fromVariant(GVariant* value);

/// `value` as a tuple: itself when it is one, else a tuple of it.
DBusValue asTuple(DBusValue value);

}  // namespace net::glue
