// Removing secrets from texts that are logged, shown or stored: stream and picture URLs carry tokens.
#pragma once

#include <string>
#include <string_view>

namespace base {

/// The text with its secrets replaced by "[redacted]": the values of query parameters that carry tokens, keys,
/// passwords or salts ("token=abc" becomes "token=[redacted]"), the password of a "user:password@" authority, and
/// tokens in authorization texts ("Token=\"abc\"", "Bearer abc", "Authorization: Token abc", "X-Plex-Token: abc").
/// Everything else is kept. The log applies it to every line.
std::string redact(std::string_view text);

/// The URI with its secret query parameters left out (name, value and all) and without the password of a
/// "user:password@" authority: a key that names the same resource whatever token or salt a request carries, fit
/// for caches (and, hashed, for file names).
std::string withoutSecrets(std::string_view uri);

}  // namespace base
