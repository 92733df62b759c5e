// A compiled regular expression over bytes (GLib's GRegex), for the model's fixed separator patterns.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct _GRegex;  // GLib's regular expression, kept out of this header

namespace kz {

/// One fixed pattern, compiled once and shared; matching is safe from several threads. The pattern works on
/// bytes and ignores ASCII case, which is all the model's separators need, so any text can be given (also
/// invalid UTF-8) without failing.
class Pattern {
 public:
  explicit Pattern(const char* pattern);
  ~Pattern();
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

  /// The pieces of `text` between the matches, in order (empty pieces included).
  std::vector<std::string> split(std::string_view text) const;

 private:
  ::_GRegex* regex_;
};

}  // namespace kz
