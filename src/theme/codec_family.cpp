/*
 * Lower-cases a name once, then walks an ordered chain of tests from prefixes to whole names; the
 * first match gives the family, and a name that matches none, an absent one included, falls
 * through to `other`.
 */
#include "theme/codec_family.hpp"

#include <algorithm>
#include <initializer_list>
#include <string>

namespace theme {

CodecFamily codecFamilyOf(std::optional<std::string_view> name) {
  std::string s(name.value_or(std::string_view{}));
  // Only ASCII letters change, whatever the locale: "DSD128" becomes "dsd128", and bytes above 127
  // stay as they are.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
  auto any = [&s](std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), s) != names.end();
  };
  // Sample formats ("pcm_s24le") and DSD rates ("dsd128") are matched by prefix before the plain names.
  if (s.starts_with("pcm")) return CodecFamily::pcm;
  if (s.starts_with("dsd")) return CodecFamily::dsd;
  if (s == "flac") return CodecFamily::flac;
  if (s == "alac") return CodecFamily::alac;
  if (any({"wav", "aiff", "aif"})) return CodecFamily::pcm;
  if (any({"dsf", "dff"})) return CodecFamily::dsd;
  if (s == "mp3") return CodecFamily::mp3;
  if (any({"aac", "m4a", "mp4"})) return CodecFamily::aac;
  if (any({"ogg", "oga", "vorbis", "opus"})) return CodecFamily::ogg;
  return CodecFamily::other;
}

}  // namespace theme
