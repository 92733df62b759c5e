#include "kz_core/local/tag_writer.hpp"

#include <algorithm>
#include <set>
#include <sys/stat.h>
#include <thread>

#include "base/completer.hpp"
#include "base/loop.hpp"
#include "base/text.hpp"
#include "kz_core/names.hpp"
#include "tags/errors.hpp"
#include "tags/id3v2.hpp"
#include "tags/records.hpp"
#include "tags/text.hpp"
#include "tags/update.hpp"

namespace kz::local {
namespace {

using ::tags::Bytes;
using ::tags::Id3Frame;
using Names = std::set<std::string>;

constexpr std::uint8_t kUtf8 = 3;

std::string upperTrimmed(std::string_view text) { return ::tags::upperAscii(base::text::trim(text)); }

using base::text::trimmedOrNone;

/// Two or more names joined by NUL characters, else empty (which removes the item).
std::string nulJoined(const std::vector<std::string>& names) {
  return names.size() >= 2 ? base::text::join(names, std::string_view("\0", 1)) : std::string();
}

std::optional<int> yearOfDate(std::string_view text) { return ::tags::leadingYear(text); }

// ---- ID3v2 frames ----

Bytes utf8Data(std::string_view text) {
  Bytes data{kUtf8};
  data.insert(data.end(), text.begin(), text.end());
  return data;
}

std::vector<std::string> frameTexts(const Id3Frame& frame) {
  auto content = ::tags::frameContent(frame, 4);
  return content ? ::tags::decodeTexts(*content) : std::vector<std::string>{};
}

bool hasFrame(const std::vector<Id3Frame>& frames, std::string_view id) {
  return std::any_of(frames.begin(), frames.end(), [&](const Id3Frame& f) { return f.id == id; });
}

void removeFrames(std::vector<Id3Frame>& frames, std::string_view id) {
  std::erase_if(frames, [&](const Id3Frame& f) { return f.id == id; });
}

/// Replaces every frame of the id by one text frame at the place of the first, or removes them for none.
void setTextFrame(std::vector<Id3Frame>& frames, std::string_view id, const std::optional<std::string>& text) {
  std::optional<std::size_t> at;
  for (std::size_t i = 0; i < frames.size();)
    if (frames[i].id == id) {
      if (!at) at = i;
      frames.erase(frames.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  if (!text) return;
  Id3Frame frame{std::string(id), 0, utf8Data(*text)};
  frames.insert(frames.begin() + static_cast<std::ptrdiff_t>(at.value_or(frames.size())), std::move(frame));
}

std::optional<std::string> txxxDescription(const Id3Frame& frame) {
  if (frame.id != "TXXX") return std::nullopt;
  auto content = ::tags::frameContent(frame, 4);
  if (!content) return std::nullopt;
  auto txxx = ::tags::TXXXFrame::parse(*content);
  if (!txxx) return std::nullopt;
  return txxx->description;
}

/// A user-defined text frame: the first of `names` replaced, the others dropped; a blank value removes them all.
void setFrame(std::vector<Id3Frame>& frames, const Names& names, std::string_view description, std::string value) {
  value = base::text::trimmed(value);
  std::optional<Id3Frame> frame;
  if (!value.empty()) {
    Bytes data{kUtf8};
    data.insert(data.end(), description.begin(), description.end());
    data.push_back(0);
    data.insert(data.end(), value.begin(), value.end());
    frame = Id3Frame{"TXXX", 0, std::move(data)};
  }
  bool placed = false;
  std::vector<Id3Frame> out;
  for (auto& f : frames) {
    auto d = txxxDescription(f);
    if (d && names.count(upperTrimmed(*d))) {
      if (!placed && frame) out.push_back(*frame);
      placed = true;
      continue;
    }
    out.push_back(std::move(f));
  }
  if (!placed && frame) out.push_back(*frame);
  frames = std::move(out);
}

/// The main comment: a COMM frame without a description (or "comment").
bool isMainComment(const Id3Frame& frame) {
  if (frame.id != "COMM") return false;
  auto content = ::tags::frameContent(frame, 4);
  if (!content || content->size() < 5) return false;
  Bytes asTxxx{(*content)[0]};
  asTxxx.insert(asTxxx.end(), content->begin() + 4, content->end());
  auto txxx = ::tags::TXXXFrame::parse(asTxxx);
  if (!txxx) return false;
  const std::string d = ::tags::lowerAscii(base::text::trimmed(txxx->description));
  return d.empty() || d == "comment";
}

void setComment(std::vector<Id3Frame>& frames, const std::optional<std::string>& text) {
  std::string language = "eng";
  std::optional<std::size_t> at;
  for (std::size_t i = 0; i < frames.size();)
    if (isMainComment(frames[i])) {
      if (!at) {
        at = i;
        auto content = ::tags::frameContent(frames[i], 4);
        language.assign(content->begin() + 1, content->begin() + 4);
      }
      frames.erase(frames.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  if (!text) return;
  Bytes data{kUtf8};
  data.insert(data.end(), language.begin(), language.end());
  data.push_back(0);
  data.insert(data.end(), text->begin(), text->end());
  frames.insert(frames.begin() + static_cast<std::ptrdiff_t>(at.value_or(frames.size())),
                Id3Frame{"COMM", 0, std::move(data)});
}

/// A mapped text field with its multi-valued entry: the first name as the value, all names beside it.
void setNames(::tags::Mp3Metadata& r, std::optional<std::string>& field, const std::string& id,
              const std::vector<std::string>& names) {
  field = names.empty() ? std::nullopt : std::optional(names.front());
  if (names.size() >= 2)
    r.multiValues[id] = names;
  else
    r.multiValues.erase(id);
}

::tags::Picture frontCover(const CoverBytes& bytes) {
  ::tags::Picture p;
  p.bytes = bytes;
  p.mimetype = imageMime(bytes);
  p.pictureType = ::tags::PictureType::coverFront;
  return p;
}

void changePictures(std::vector<::tags::Picture>& pictures, const TagChanges& c) {
  if (c.cover) {
    std::vector<::tags::Picture> out{frontCover(*c.cover)};
    for (auto& p : pictures)
      if (p.pictureType != ::tags::PictureType::coverFront) out.push_back(std::move(p));
    pictures = std::move(out);
  } else if (c.removeCover) {
    pictures.clear();
  }
}

struct Derived {
  bool seriesCleared = false;
  bool seriesPartCleared = false;
  std::optional<std::vector<std::string>> composers;
};

void changeId3(::tags::Mp3Metadata& r, const TagChanges& c, const Derived& d) {
  if (c.title) r.title = c.title;
  if (c.album) r.album = c.album;
  if (c.artist || c.artists) {
    r.artist = c.artist ? *c.artist : artistLine(*c.artists, r.artist, true);
    if (c.artists) {
      r.multiValues.erase("TPE1");
      setFrame(r.frames, {"ARTISTS"}, "ARTISTS", nulJoined(*c.artists));
    }
  }
  if (c.albumArtist || c.albumArtists) {
    r.albumArtist = c.albumArtist ? *c.albumArtist : artistLine(*c.albumArtists, r.albumArtist, true);
    if (c.albumArtists) {
      r.multiValues.erase("TPE2");
      setFrame(r.frames, {"ALBUMARTISTS"}, "ALBUMARTISTS", nulJoined(*c.albumArtists));
    }
  }
  if (c.compilation) setTextFrame(r.frames, "TCMP", *c.compilation ? std::optional<std::string>("1") : std::nullopt);
  if (c.trackNumber) r.trackNumber = c.trackNumber;  // the total read stays
  if (c.discNumber) r.discNumber = c.discNumber;     // likewise the disc total, as in FLAC and MP4
  if (c.year) r.year = c.year;
  if (c.genres) r.genres = *c.genres;
  if (d.composers) setNames(r, r.composer, "TCOM", *d.composers);
  if (c.series) setFrame(r.frames, {"SERIES"}, "SERIES", *c.series);
  if (c.seriesPart) setFrame(r.frames, {"SERIES-PART", "SERIES_PART", "SERIESPART"}, "SERIES-PART", *c.seriesPart);
  if (d.seriesCleared) removeFrames(r.frames, "MVNM");
  if (d.seriesPartCleared) removeFrames(r.frames, "MVIN");
  if (c.conductors) setNames(r, r.conductor, "TPE3", *c.conductors);
  if (c.lyricists) setNames(r, r.lyricist, "TEXT", *c.lyricists);
  if (c.grouping) {
    const auto value = trimmedOrNone(c.grouping);
    setTextFrame(r.frames, "GRP1", value);
    if (!value && !hasFrame(r.frames, "MVNM") && !hasFrame(r.frames, "MVIN")) r.contentGroup.reset();
  }
  if (c.discSubtitle) setTextFrame(r.frames, "TSST", trimmedOrNone(c.discSubtitle));
  if (c.originalYear) {
    std::optional<int> current;
    for (const auto& f : r.frames)
      if (f.id == "TDOR") {
        auto texts = frameTexts(f);
        if (!texts.empty()) current = yearOfDate(texts.front());
        break;
      }
    if (!current) current = r.toryYear;
    if (*c.originalYear <= 0 || current != c.originalYear) {
      setTextFrame(r.frames, "TDOR",
                   *c.originalYear > 0 ? std::optional(std::to_string(*c.originalYear)) : std::nullopt);
      r.toryYear.reset();
    }
  }
  if (c.moods)
    setTextFrame(
        r.frames, "TMOO",
        c.moods->empty() ? std::nullopt : std::optional(base::text::join(*c.moods, std::string_view("\0", 1))));
  if (c.comment) setComment(r.frames, trimmedOrNone(c.comment));
  if (c.bpm) r.bpm = *c.bpm > 0 ? std::optional(std::to_string(*c.bpm)) : std::nullopt;
  if (c.releaseType)
    setFrame(r.frames, {"MUSICBRAINZ ALBUM TYPE", "RELEASETYPE"}, "MusicBrainz Album Type",
             base::text::lowerTrimmed(*c.releaseType));
  if (c.label) r.publisher = trimmedOrNone(c.label);
  changePictures(r.pictures, c);
}

// ---- Vorbis comments ----

using Comments = std::vector<std::pair<std::string, std::string>>;

void setComments(Comments& comments, const Names& names, const std::string& key,
                 const std::vector<std::string>& values) {
  std::optional<std::size_t> at;
  Comments out;
  for (auto& pair : comments) {
    if (names.count(upperTrimmed(pair.first))) {
      if (!at) at = out.size();
      continue;
    }
    out.push_back(std::move(pair));
  }
  Comments added;
  for (const auto& v : values) added.emplace_back(key, v);
  out.insert(out.begin() + static_cast<std::ptrdiff_t>(at.value_or(out.size())), added.begin(), added.end());
  comments = std::move(out);
}

void setComment(Comments& comments, const Names& names, const std::string& key,
                const std::optional<std::string>& text) {
  const auto value = trimmedOrNone(text);
  setComments(comments, names, key, value ? std::vector<std::string>{*value} : std::vector<std::string>{});
}

std::optional<std::string> firstComment(const Comments& comments, const Names& names) {
  for (const auto& [key, value] : comments)
    if (names.count(upperTrimmed(key))) return value;
  return std::nullopt;
}

void changeVorbis(::tags::VorbisMetadata& r, const TagChanges& c, const Derived& d) {
  auto& k = r.comments;
  if (c.title) r.title = {*c.title};
  if (c.album) r.album = {*c.album};
  if (c.artist || c.artists) {
    const std::optional<std::string> current = r.artist.empty() ? std::nullopt : std::optional(r.artist.front());
    r.artist = {c.artist ? *c.artist : artistLine(*c.artists, current, true)};
    if (c.artists)
      setComments(k, {"ARTISTS"}, "ARTISTS", c.artists->size() >= 2 ? *c.artists : std::vector<std::string>{});
  }
  if (c.albumArtist || c.albumArtists) {
    const std::optional<std::string> current =
        r.albumArtist.empty() ? std::nullopt : std::optional(r.albumArtist.front());
    r.albumArtist = {c.albumArtist ? *c.albumArtist : artistLine(*c.albumArtists, current, true)};
    if (c.albumArtists)
      setComments(k, {"ALBUMARTISTS"}, "ALBUMARTISTS",
                  c.albumArtists->size() >= 2 ? *c.albumArtists : std::vector<std::string>{});
  }
  if (c.compilation)
    setComment(k, {"COMPILATION"}, "COMPILATION", *c.compilation ? std::optional<std::string>("1") : std::nullopt);
  if (c.trackNumber) r.trackNumber = {*c.trackNumber};
  if (c.discNumber) r.discNumber = {*c.discNumber};
  if (c.year) {
    const std::optional<int> current = r.dates.empty() ? std::nullopt : yearOfDate(r.dates.front());
    if (current != c.year) r.dates = {std::to_string(*c.year)};
  }
  if (c.genres) r.genres = *c.genres;
  if (d.composers) r.composers = *d.composers;
  if (c.series) setComment(k, {"SERIES"}, "SERIES", c.series);
  if (c.seriesPart) setComment(k, {"SERIES-PART", "SERIES_PART", "SERIESPART"}, "SERIES-PART", c.seriesPart);
  if (d.seriesCleared) setComments(k, {"MOVEMENTNAME"}, "MOVEMENTNAME", {});
  if (d.seriesPartCleared) setComments(k, {"MOVEMENT"}, "MOVEMENT", {});
  if (c.conductors) setComments(k, {"CONDUCTOR"}, "CONDUCTOR", *c.conductors);
  if (c.lyricists) setComments(k, {"LYRICIST"}, "LYRICIST", *c.lyricists);
  if (c.moods) setComments(k, {"MOOD"}, "MOOD", *c.moods);
  if (c.grouping) setComment(k, {"GROUPING"}, "GROUPING", c.grouping);
  if (c.discSubtitle) setComment(k, {"DISCSUBTITLE"}, "DISCSUBTITLE", c.discSubtitle);
  if (c.comment) setComment(k, {"COMMENT"}, "COMMENT", c.comment);
  if (c.originalYear) {
    const auto stored = firstComment(k, {"ORIGINALDATE", "ORIGINALYEAR"});
    const std::optional<int> current = stored ? yearOfDate(*stored) : std::nullopt;
    if (*c.originalYear <= 0 || current != c.originalYear)
      setComment(k, {"ORIGINALDATE", "ORIGINALYEAR"}, "ORIGINALDATE",
                 *c.originalYear > 0 ? std::optional(std::to_string(*c.originalYear)) : std::nullopt);
  }
  if (c.bpm) setComment(k, {"BPM"}, "BPM", *c.bpm > 0 ? std::optional(std::to_string(*c.bpm)) : std::nullopt);
  if (c.releaseType)
    setComment(k, {"RELEASETYPE", "MUSICBRAINZ_ALBUMTYPE"}, "RELEASETYPE", base::text::lowerTrimmed(*c.releaseType));
  if (c.label) {
    r.organization.clear();
    setComment(k, {"LABEL", "ORGANIZATION", "PUBLISHER"}, "LABEL", c.label);
  }
  changePictures(r.pictures, c);
}

// ---- MP4 items ----

void setFreeform(std::vector<std::pair<std::string, std::string>>& freeform, const Names& names, const std::string& key,
                 const std::string& text) {
  std::erase_if(freeform, [&](const auto& item) { return names.count(upperTrimmed(item.first)) > 0; });
  const std::string value = base::text::trimmed(text);
  if (!value.empty()) freeform.emplace_back(key, value);
}

void changeMp4(::tags::Mp4Metadata& r, const TagChanges& c, const Derived& d) {
  auto& f = r.freeform;
  if (c.title) r.title = c.title;
  if (c.album) r.album = c.album;
  if (c.artist || c.artists) {
    r.artist = c.artist ? *c.artist : artistLine(*c.artists, r.artist, false);
    if (c.artists) setFreeform(f, {"ARTISTS"}, "ARTISTS", "");
  }
  if (c.albumArtist || c.albumArtists) {
    r.albumArtist = c.albumArtist ? *c.albumArtist : artistLine(*c.albumArtists, r.albumArtist, false);
    if (c.albumArtists) setFreeform(f, {"ALBUMARTISTS"}, "ALBUMARTISTS", "");
  }
  if (c.compilation) r.compilation = *c.compilation;
  if (c.trackNumber) r.trackNumber = c.trackNumber;
  if (c.discNumber) r.discNumber = c.discNumber;
  if (c.year) r.day = std::to_string(*c.year);
  if (c.genres) r.genre = base::text::join(*c.genres, "; ");
  if (d.composers)
    r.composer = d.composers->empty() ? std::nullopt : std::optional(base::text::join(*d.composers, "; "));
  if (c.series) setFreeform(f, {"SERIES"}, "SERIES", *c.series);
  if (c.seriesPart) setFreeform(f, {"SERIES-PART", "SERIES_PART", "SERIESPART"}, "SERIES-PART", *c.seriesPart);
  if (d.seriesCleared) r.movementName.reset();
  if (d.seriesPartCleared) r.movementNumber.reset();
  if (c.conductors) setFreeform(f, {"CONDUCTOR"}, "CONDUCTOR", base::text::join(*c.conductors, "; "));
  if (c.lyricists) setFreeform(f, {"LYRICIST"}, "LYRICIST", base::text::join(*c.lyricists, "; "));
  if (c.moods) setFreeform(f, {"MOOD"}, "MOOD", base::text::join(*c.moods, "; "));
  if (c.grouping) r.grouping = trimmedOrNone(c.grouping);
  if (c.discSubtitle) setFreeform(f, {"DISCSUBTITLE"}, "DISCSUBTITLE", *c.discSubtitle);
  if (c.originalYear) {
    std::optional<int> current;
    for (const auto& [name, value] : f)
      if (upperTrimmed(name) == "ORIGINALDATE" || upperTrimmed(name) == "ORIGINALYEAR") {
        current = yearOfDate(value);
        break;
      }
    if (*c.originalYear <= 0 || current != c.originalYear)
      setFreeform(f, {"ORIGINALDATE", "ORIGINALYEAR"}, "ORIGINALDATE",
                  *c.originalYear > 0 ? std::to_string(*c.originalYear) : std::string());
  }
  if (c.comment) r.comment = trimmedOrNone(c.comment);
  if (c.bpm) r.bpm = *c.bpm > 0 ? c.bpm : std::nullopt;
  if (c.releaseType)
    setFreeform(f, {"MUSICBRAINZ ALBUM TYPE", "RELEASETYPE"}, "MusicBrainz Album Type",
                base::text::lowerTrimmed(*c.releaseType));
  if (c.label) setFreeform(f, {"LABEL", "ORGANIZATION", "PUBLISHER"}, "LABEL", *c.label);
  if (c.cover)
    r.covers = {frontCover(*c.cover)};
  else if (c.removeCover)
    r.covers.clear();
}

[[noreturn]] void unsupported(const std::string& path) {
  throw ::tags::UnsupportedWriteException("Tag writing is not supported for " + path);
}

}  // namespace

std::string imageMime(const CoverBytes& bytes) {
  if (bytes.size() > 4 && bytes[0] == 0x89 && bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G') return "image/png";
  return "image/jpeg";
}

void writeTagChanges(const std::string& path, const TagChanges& changes) {
  if (changes.isEmpty()) return;
  Derived d;
  d.seriesCleared = changes.series && base::text::trim(*changes.series).empty();
  d.seriesPartCleared = d.seriesCleared || (changes.seriesPart && base::text::trim(*changes.seriesPart).empty());
  d.composers = changes.composerNames();
  try {
    ::tags::updateMetadata(path, [&](::tags::FormatRecord& record) {
      if (auto* mp3 = std::get_if<::tags::Mp3Metadata>(&record))
        changeId3(*mp3, changes, d);
      else if (auto* vorbis = std::get_if<::tags::VorbisMetadata>(&record))
        changeVorbis(*vorbis, changes, d);
      else if (auto* mp4 = std::get_if<::tags::Mp4Metadata>(&record))
        changeMp4(*mp4, changes, d);
      else
        unsupported(path);
    });
  } catch (const ::tags::UnsupportedWriteException&) {
    // Ogg and WebM are refused by the writer itself before the record is read; the message names the file.
    unsupported(path);
  }
}

base::Task<> writeTagChangesInBackground(std::string path, TagChanges changes) {
  base::Completer<> done;
  auto task = done.task();
  // A thread of its own for the one write: the shared pool is for short jobs, and this one waits on the disk.
  std::thread([path = std::move(path), changes = std::move(changes), done]() mutable {
    std::exception_ptr error;
    try {
      writeTagChanges(path, changes);
    } catch (...) {
      error = std::current_exception();
    }
    base::post([done = std::move(done), error] {
      if (error)
        done.fail(error);
      else
        done.complete();
    });
  }).detach();
  co_await std::move(task);
}

bool fileInUse(const std::exception_ptr& error, const std::string& path) {
  try {
    std::rethrow_exception(error);
  } catch (const ::tags::ReplaceException& e) {
    const int code = e.error().value();
    // Only a file held for a moment is worth trying again; a refusal of permission or a read-only disk stays.
    if (code != EBUSY && code != ETXTBSY) return false;
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return false;
    return (st.st_mode & S_IWUSR) != 0;
  } catch (...) {
    return false;
  }
}

}  // namespace kz::local
