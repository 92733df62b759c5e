/*
 * Answers lookups from a map in memory and leaves the file work to worker threads, so finding a
 * picture's name never touches the disk. `load` has to finish before pictures stored by an earlier
 * run can be found; afterwards `set`, `remove` and `move` change both the map and the folder. Map
 * keys pair a folder name with a key part, so lookups and changes alike go through `safe` and
 * `keyPart`. The closures given to workers hold copies of paths and names, not the member map. The
 * name folding at the end is independent of the pictures.
 */
#include "core/artist_photos.hpp"

#include <filesystem>

#include <glib.h>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "base/uri.hpp"
#include "base/worker.hpp"

namespace core {
namespace {

namespace fs = std::filesystem;

std::string digestOf(std::string_view bytes, std::size_t digits) {
  return base::digestHex(base::DigestKind::md5, bytes).substr(0, digits);
}

}  // namespace

// Works byte by byte, so a character outside ASCII gives one "_" for each of its UTF-8 bytes:
// "home:ü/1" becomes "home____1".
std::string ArtistPhotos::safe(const std::string& sourceId) {
  std::string out;
  for (char c : sourceId) {
    const bool plain =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    out.push_back(plain ? c : '_');
  }
  return out;
}

// Whatever is neither PNG nor WebP, an empty image included, counts as ".jpg". The WebP test
// passes over bytes 4 to 7, which hold the RIFF size and differ from file to file.
std::string ArtistPhotos::extensionOf(const kz::Bytes& image) {
  const auto& b = image.vector();
  if (b.size() > 4 && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G') return ".png";
  if (b.size() >= 12 && std::string(b.begin(), b.begin() + 4) == "RIFF" &&
      std::string(b.begin() + 8, b.begin() + 12) == "WEBP")
    return ".webp";
  return ".jpg";
}

std::string ArtistPhotos::keyPart(const std::string& artistKey) { return digestOf(artistKey, 20); }

base::Task<> ArtistPhotos::load() {
  const auto folder = folder_;
  auto found = co_await base::runInWorker([folder] {
    std::map<std::pair<std::string, std::string>, std::string> names;
    // With an error code, opening a folder that does not exist gives an empty range instead of an
    // exception, so a first run ends with an empty map.
    std::error_code ignored;
    for (const auto& source : fs::directory_iterator(folder, ignored)) {
      if (!source.is_directory(ignored)) continue;
      for (const auto& file : fs::directory_iterator(source.path(), ignored)) {
        const auto name = file.path().filename().string();
        const auto tilde = name.find('~');
        // Without a "~" there is no key part to file the name under.
        if (tilde == std::string::npos || name.ends_with(".tmp")) continue;
        auto [at, added] = names.try_emplace({source.path().filename().string(), name.substr(0, tilde)}, name);
        if (added) continue;
        // A new picture is written before the old one is removed, so a program ended between the two leaves both:
        // the newer stays, and the older goes now, or a later removal would bring it back.
        const auto kept = source.path() / at->second;
        const bool newer = fs::last_write_time(file.path(), ignored) > fs::last_write_time(kept, ignored);
        fs::remove(newer ? kept : file.path(), ignored);
        if (newer) at->second = name;
      }
    }
    return names;
  });
  // The worker fills a map of its own, and the member is replaced in one step only after the work
  // is done.
  names_ = std::move(found);
}

std::optional<std::string> ArtistPhotos::nameOf(const std::string& sourceId, const std::string& artistKey) const {
  auto found = names_.find({safe(sourceId), keyPart(artistKey)});
  return found == names_.end() ? std::nullopt : std::optional(found->second);
}

std::string ArtistPhotos::uriOf(const std::string& sourceId, const std::string& fileName) const {
  return base::uri::fromPath(folder_ / safe(sourceId) / fileName);
}

base::Task<> ArtistPhotos::set(std::string sourceId, std::string artistKey, kz::Bytes image) {
  const auto folder = folder_ / safe(sourceId);
  const auto key = keyPart(artistKey);
  const auto& bytes = image.vector();
  const std::string data(bytes.begin(), bytes.end());
  const auto name = key + "~" + digestOf(data, 12) + extensionOf(image);
  // Looked up before the write, because the entry is overwritten at the end and the old file could
  // then no longer be named.
  const auto old = nameOf(sourceId, artistKey);
  co_await base::runInWorker([folder, name, data, old] {
    fs::create_directories(folder);
    base::writeFileAtomic(folder / name, data);
    // Setting the same picture again gives the same name, and without this test the file just
    // written would be deleted.
    if (old && *old != name) {
      std::error_code ignored;
      fs::remove(folder / *old, ignored);
    }
  });
  // Reached only if the write succeeded; if it throws, the map still names the old picture.
  names_[{safe(sourceId), key}] = name;
}

base::Task<> ArtistPhotos::remove(std::string sourceId, std::string artistKey) {
  auto old = nameOf(sourceId, artistKey);
  if (!old) co_return;
  // Erased before the worker starts, so `nameOf` gives none while the file is still being deleted.
  names_.erase({safe(sourceId), keyPart(artistKey)});
  const auto file = folder_ / safe(sourceId) / *old;
  co_await base::runInWorker([file] {
    std::error_code failed;
    fs::remove(file, failed);
    if (failed) base::log("an artist picture could not be deleted: {}", failed.message());
  });
}

base::Task<> ArtistPhotos::move(std::string sourceId, std::string oldKey, std::string newKey) {
  auto old = nameOf(sourceId, oldKey);
  if (!old) co_return;
  // A picture already stored under the new key wins, and the one under the old key is deleted.
  if (nameOf(sourceId, newKey)) {
    co_await remove(sourceId, oldKey);
    co_return;
  }
  const auto folder = folder_ / safe(sourceId);
  // Only the part before "~" changes, as the picture is the same: "aa~12.png" moved to the key
  // part "bb" becomes "bb~12.png".
  const auto renamed = keyPart(newKey) + old->substr(old->find('~'));
  names_.erase({safe(sourceId), keyPart(oldKey)});
  names_[{safe(sourceId), keyPart(newKey)}] = renamed;
  co_await base::runInWorker([folder, from = *old, renamed] {
    std::error_code failed;
    fs::rename(folder / from, folder / renamed, failed);
    if (failed) base::log("an artist picture could not be moved: {}", failed.message());
  });
}

std::string foldName(std::string_view name) {
  // Decomposed, so that a Latin letter and its marks come apart and the marks can be dropped.
  std::unique_ptr<gchar, decltype(&g_free)> decomposed(g_utf8_normalize(std::string(name).c_str(), -1, G_NORMALIZE_NFD),
                                                       g_free);
  // GLib gives null for text that is not valid UTF-8; the name is then folded without being
  // decomposed.
  const std::string text = base::text::toLower(decomposed ? decomposed.get() : std::string(name));
  std::string out;
  bool afterLatin = false;
  for (std::size_t at = 0; at < text.size();) {
    const char32_t c = base::text::decodeAt(text, at);
    const auto type = g_unichar_type(gunichar(c));
    const bool mark =
        type == G_UNICODE_NON_SPACING_MARK || type == G_UNICODE_SPACING_MARK || type == G_UNICODE_ENCLOSING_MARK;
    // Marks are dropped only after a Latin letter or digit. In other scripts they can tell letters
    // apart, as the voicing mark does in Japanese, so there they stay.
    if (mark) {
      if (!afterLatin) base::text::appendUtf8(out, c);
      continue;
    }
    afterLatin = false;
    if (c == '\'' || c == U'\u2019' || c == U'\u2018' || c == U'\u02BC') continue;
    if (c == '&' || c == '+') {
      out += " and ";
      continue;
    }
    // These letters have no canonical decomposition, so they need replacements of their own.
    // Capitals were lowered before.
    switch (c) {
      case U'ß':
        out += "ss";
        continue;
      case U'æ':
        out += "ae";
        continue;
      case U'œ':
        out += "oe";
        continue;
      case U'ø':
        out += "o";
        continue;
      case U'ł':
        out += "l";
        continue;
      case U'đ':
        out += "d";
        continue;
      case U'þ':
        out += "th";
        continue;
      default:
        break;
    }
    if (g_unichar_isalnum(gunichar(c))) {
      // Code points below 0x250 cover ASCII up to Latin Extended-B.
      afterLatin = c < 0x250;
      base::text::appendUtf8(out, c);
    } else {
      out += ' ';
    }
  }
  // "Café + Bar" arrives here as "cafe  and  bar" and leaves as "cafe and bar". A name of
  // punctuation alone ends up empty.
  std::string collapsed;
  for (char c : out) {
    if (c == ' ' && (collapsed.empty() || collapsed.back() == ' ')) continue;
    collapsed.push_back(c);
  }
  while (!collapsed.empty() && collapsed.back() == ' ') collapsed.pop_back();
  // The space is part of both tests, so a lone "the" survives: "The The" loses its first word and
  // stays "the".
  if (collapsed.starts_with("the ")) collapsed.erase(0, 4);
  if (collapsed.ends_with(" the")) collapsed.resize(collapsed.size() - 4);
  return collapsed;
}

}  // namespace core
