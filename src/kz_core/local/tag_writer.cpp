/*
 * Writes one set of tag changes into an audio file of several formats. `stageTagChanges` works out
 * the values the formats share, receives the file's record from `tags::stageUpdate` and edits it
 * by its type; a separate commit finishes the write. An unset field is skipped in each format.
 * Second tags (APE and ID3v1 beside a main tag, INFO in a WAV file) take the main tag's finished
 * artist lines and are changed only in fields they already hold. The background forms run the same
 * blocking calls on threads of their own, and a batch is flushed as a whole before its first
 * commit.
 */
#include "kz_core/local/tag_writer.hpp"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <optional>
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
using Strings = std::vector<std::string>;

// The encoding byte that ID3v2.4 puts in front of UTF-8 text.
constexpr std::uint8_t kUtf8 = 3;

// Makes tag keys comparable whatever their case or outer spaces. The name sets given to the
// helpers below must therefore be in upper case, or nothing matches them.
std::string upperTrimmed(std::string_view text) { return ::tags::upperAscii(base::text::trim(text)); }

using base::text::trimmedOrNone;

/// Two or more names joined by NUL characters, else empty (which removes the item).
std::string nulJoined(const std::vector<std::string>& names) {
  // The length 1 is given outright, since a plain "\0" literal would be taken as an empty text and
  // the names would run together.
  return names.size() >= 2 ? base::text::join(names, std::string_view("\0", 1)) : std::string();
}

std::optional<int> yearOfDate(std::string_view text) { return ::tags::leadingYear(text); }

std::optional<int> positive(int number) { return number > 0 ? std::optional(number) : std::nullopt; }

/// A track or disc number of a tag that holds one: set, the total kept; 0 or less removes both.
void setNumber(std::optional<int>& number, std::optional<int>& total, int value) {
  // With 3 of 12 stored, the value 5 gives 5 of 12, and the value 0 leaves neither number nor
  // total.
  number = positive(value);
  if (!number) total.reset();
}

/// The same for Vorbis comments, which may hold several.
void setNumbers(std::vector<int>& numbers, std::vector<int>& totals, int value) {
  numbers.clear();
  if (value > 0)
    numbers.push_back(value);
  else
    totals.clear();
}

// ---- ID3v2 frames ----

Bytes utf8Data(std::string_view text) {
  // The encoding byte goes first, as the bytes after it are decoded by it. No NUL is added at the
  // end.
  Bytes data{kUtf8};
  data.insert(data.end(), text.begin(), text.end());
  return data;
}

// A frame whose content cannot be had gives an empty list, so callers test for that before they
// take the first text.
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
  // The place stays right while later matches are erased, because they all lie behind it. TIT2,
  // TCMP, TALB, TCMP gives place 1, leaves TIT2, TALB, and the new frame goes between them.
  std::optional<std::size_t> at;
  for (std::size_t i = 0; i < frames.size();)
    if (frames[i].id == id) {
      if (!at) at = i;
      // The index is not advanced here: the next frame has just moved into this place.
      frames.erase(frames.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  if (!text) return;
  Id3Frame frame{std::string(id), 0, utf8Data(*text)};
  frames.insert(frames.begin() + static_cast<std::ptrdiff_t>(at.value_or(frames.size())), std::move(frame));
}

// None for a frame of another id and for one that cannot be parsed; `setFrame` passes both on
// unchanged.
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
    // A NUL parts the description from the value; without it the two would be read as one text.
    data.push_back(0);
    data.insert(data.end(), value.begin(), value.end());
    frame = Id3Frame{"TXXX", 0, std::move(data)};
  }
  bool placed = false;
  std::vector<Id3Frame> out;
  for (auto& f : frames) {
    // The description is read before the frame is moved into `out`.
    auto d = txxxDescription(f);
    if (d && names.count(upperTrimmed(*d))) {
      if (!placed && frame) out.push_back(*frame);
      // From here on, further matches are dropped and not replaced, so at most one frame of these
      // names is left.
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
  // One encoding byte, three language letters and at least one byte more. The slicing below and
  // the language copy in `setComment` both rely on this length.
  if (!content || content->size() < 5) return false;
  // Without its language a COMM frame is laid out like a TXXX frame (encoding, description, NUL,
  // text), so the TXXX parser can split it.
  Bytes asTxxx{(*content)[0]};
  asTxxx.insert(asTxxx.end(), content->begin() + 4, content->end());
  auto txxx = ::tags::TXXXFrame::parse(asTxxx);
  if (!txxx) return false;
  const std::string d = ::tags::lowerAscii(base::text::trimmed(txxx->description));
  return d.empty() || d == "comment";
}

void setComment(std::vector<Id3Frame>& frames, const std::optional<std::string>& text) {
  // Used only when the tag has no main comment yet; otherwise the language of the first one is
  // kept.
  std::string language = "eng";
  std::optional<std::size_t> at;
  for (std::size_t i = 0; i < frames.size();)
    if (isMainComment(frames[i])) {
      if (!at) {
        at = i;
        // `isMainComment` has just found this content to be there and at least five bytes long, so
        // it is used without another check.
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
  // This lone NUL is the empty description, which makes `isMainComment` find the frame again at
  // the next edit.
  data.push_back(0);
  data.insert(data.end(), text->begin(), text->end());
  frames.insert(frames.begin() + static_cast<std::ptrdiff_t>(at.value_or(frames.size())),
                Id3Frame{"COMM", 0, std::move(data)});
}

/// A mapped text field with its multi-valued entry: the first name as the value, all names beside it.
void setNames(::tags::Mp3Metadata& r, std::optional<std::string>& field, const std::string& id,
              const std::vector<std::string>& names) {
  // The names A and B give the field A and the entry A, B. A single name erases the entry, since
  // an old list left there would contradict the field; no names clear both.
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
    // The new front cover goes first, old front covers are dropped, and pictures of other types
    // follow in their order. A cover wins over `removeCover` when both are set.
    std::vector<::tags::Picture> out{frontCover(*c.cover)};
    for (auto& p : pictures)
      if (p.pictureType != ::tags::PictureType::coverFront) out.push_back(std::move(p));
    pictures = std::move(out);
  } else if (c.removeCover) {
    pictures.clear();
  }
}

// What the format branches share, worked out once in `stageTagChanges`: whether a blank series or
// part must also take the movement fields along, and the composer names after the narrator has
// been considered.
struct Derived {
  bool seriesCleared = false;
  bool seriesPartCleared = false;
  std::optional<std::vector<std::string>> composers;
};

// Edits an ID3v2 record. Fields that the record maps are assigned, and the rest are edited as raw
// frames. The series steps must stay ahead of the grouping step, which looks at the movement
// frames that are left.
void changeId3(::tags::Mp3Metadata& r, const TagChanges& c, const Derived& d) {
  if (c.title) r.title = c.title;
  if (c.album) r.album = c.album;
  if (c.artist || c.artists) {
    // A given line is used as it is. Otherwise the line is made from the list, with the old line
    // as an input, so the old value has to be still in place at this point.
    r.artist = c.artist ? *c.artist : artistLine(*c.artists, r.artist, true);
    if (c.artists) {
      // The old multi-value entry of TPE1 would go on naming the former artists beside the new
      // line, so the list now lives in the ARTISTS frame alone.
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
  // A new number keeps the total read, as in FLAC and MP4; a removed one takes it along.
  if (c.trackNumber) setNumber(r.trackNumber, r.trackTotal, *c.trackNumber);
  if (c.discNumber) setNumber(r.discNumber, r.discTotal, *c.discNumber);
  if (c.year) {
    r.year = positive(*c.year);
    // The stored date goes along with the year, or it would still hold the year just removed.
    if (!r.year) r.date.clear();
  }
  if (c.genres) r.genres = *c.genres;
  // The resolved names are used, not `c.composers`, so a narrator is written here as well.
  if (d.composers) setNames(r, r.composer, "TCOM", *d.composers);
  if (c.series) setFrame(r.frames, {"SERIES"}, "SERIES", *c.series);
  if (c.seriesPart) setFrame(r.frames, {"SERIES-PART", "SERIES_PART", "SERIESPART"}, "SERIES-PART", *c.seriesPart);
  // A blank series takes the movement name with it. A series that is given a new text leaves that
  // frame as it is.
  if (d.seriesCleared) removeFrames(r.frames, "MVNM");
  if (d.seriesPartCleared) removeFrames(r.frames, "MVIN");
  if (c.conductors) setNames(r, r.conductor, "TPE3", *c.conductors);
  if (c.lyricists) setNames(r, r.lyricist, "TEXT", *c.lyricists);
  if (c.grouping) {
    const auto value = trimmedOrNone(c.grouping);
    setTextFrame(r.frames, "GRP1", value);
    // The content group is removed only once no movement frame is left; beside MVNM or MVIN it
    // stays.
    if (!value && !hasFrame(r.frames, "MVNM") && !hasFrame(r.frames, "MVIN")) r.contentGroup.reset();
  }
  if (c.discSubtitle) setTextFrame(r.frames, "TSST", trimmedOrNone(c.discSubtitle));
  if (c.originalYear) {
    // The stored year comes from the first TDOR frame, else from `toryYear`. An equal year changes
    // nothing, so "1973-03-01" survives an edit to 1973, while 1974 replaces it by "1974".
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
      // Cleared in step with the frame, so that the older field cannot contradict it.
      r.toryYear.reset();
    }
  }
  // All moods go into one frame, parted by NUL; a single mood is written without one, and an empty
  // list removes the frame.
  if (c.moods)
    setTextFrame(
        r.frames, "TMOO",
        c.moods->empty() ? std::nullopt : std::optional(base::text::join(*c.moods, std::string_view("\0", 1))));
  if (c.comment) setComment(r.frames, trimmedOrNone(c.comment));
  if (c.bpm) r.bpm = *c.bpm > 0 ? std::optional(std::to_string(*c.bpm)) : std::nullopt;
  // Found under either description but written under one, so an edit also brings a tag with both
  // down to a single frame. The value is stored in lower case.
  if (c.releaseType)
    setFrame(r.frames, {"MUSICBRAINZ ALBUM TYPE", "RELEASETYPE"}, "MusicBrainz Album Type",
             base::text::lowerTrimmed(*c.releaseType));
  if (c.label) r.publisher = trimmedOrNone(c.label);
  changePictures(r.pictures, c);
}

// ---- Vorbis comments ----

using Comments = std::vector<std::pair<std::string, std::string>>;

// Replaces the comments under any of the names by one comment for each value, all under `key`.
// Values are stored as given, without trimming, and an empty list removes the comments.
void setComments(Comments& comments, const Names& names, const std::string& key,
                 const std::vector<std::string>& values) {
  std::optional<std::size_t> at;
  Comments out;
  for (auto& pair : comments) {
    if (names.count(upperTrimmed(pair.first))) {
      // The place is counted in `out`, so dropped comments do not shift it. TITLE, MOOD=a, DATE,
      // MOOD=b with the values x and y becomes TITLE, MOOD=x, MOOD=y, DATE.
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

// The form for a single text: it is trimmed, and a blank one becomes an empty list and so removes
// the comments.
void setComment(Comments& comments, const Names& names, const std::string& key,
                const std::optional<std::string>& text) {
  const auto value = trimmedOrNone(text);
  setComments(comments, names, key, value ? std::vector<std::string>{*value} : std::vector<std::string>{});
}

// The first match in the order of the comments counts, whichever of the names it carries.
std::optional<std::string> firstComment(const Comments& comments, const Names& names) {
  for (const auto& [key, value] : comments)
    if (names.count(upperTrimmed(key))) return value;
  return std::nullopt;
}

// Edits a Vorbis comment record. Keys that have a member of their own are assigned there, the rest
// are edited in `comments`. A key may repeat in this format, so lists are kept as one comment for
// each name and are not joined.
void changeVorbis(::tags::VorbisMetadata& r, const TagChanges& c, const Derived& d) {
  auto& k = r.comments;
  if (c.title) r.title = {*c.title};
  if (c.album) r.album = {*c.album};
  if (c.artist || c.artists) {
    // The old first line is copied out before `r.artist` is assigned, since `artistLine` takes it
    // as an input.
    const std::optional<std::string> current = r.artist.empty() ? std::nullopt : std::optional(r.artist.front());
    r.artist = {c.artist ? *c.artist : artistLine(*c.artists, current, true)};
    // A list of fewer than two names says no more than the artist line does, so the separate
    // comments are removed.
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
  if (c.trackNumber) setNumbers(r.trackNumber, r.trackTotal, *c.trackNumber);
  if (c.discNumber) setNumbers(r.discNumber, r.discTotal, *c.discNumber);
  if (c.year) {
    // As long as the year is the same the stored date stays: "2001-05-04" keeps its month and day
    // when 2001 is written, and 2002 replaces it by "2002".
    const std::optional<int> current = r.dates.empty() ? std::nullopt : yearOfDate(r.dates.front());
    if (*c.year <= 0)
      r.dates.clear();
    else if (current != c.year)
      r.dates = {std::to_string(*c.year)};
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
    // Either key is accepted as the stored date, and a change writes ORIGINALDATE and drops both
    // old ones.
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
    // The record holds this value apart from `comments`, so replacing the keys in `k` alone would
    // leave the old name beside the new label.
    r.organization.clear();
    setComment(k, {"LABEL", "ORGANIZATION", "PUBLISHER"}, "LABEL", c.label);
  }
  changePictures(r.pictures, c);
}

// ---- MP4 items ----

void setFreeform(std::vector<std::pair<std::string, std::string>>& freeform, const Names& names, const std::string& key,
                 const std::string& text) {
  // All matches go and the new item is appended, so unlike in the other formats its place is not
  // kept. A blank text only removes.
  std::erase_if(freeform, [&](const auto& item) { return names.count(upperTrimmed(item.first)) > 0; });
  const std::string value = base::text::trimmed(text);
  if (!value.empty()) freeform.emplace_back(key, value);
}

// Edits an MP4 record. Names, genres and moods are joined into one text here, so A and B become
// "A; B". Fields without a member of their own are freeform items.
void changeMp4(::tags::Mp4Metadata& r, const TagChanges& c, const Derived& d) {
  auto& f = r.freeform;
  if (c.title) r.title = c.title;
  if (c.album) r.album = c.album;
  if (c.artist || c.artists) {
    r.artist = c.artist ? *c.artist : artistLine(*c.artists, r.artist, false);
    // The names go into the artist line only. An old ARTISTS item is removed, or it would go on
    // listing the former names.
    if (c.artists) setFreeform(f, {"ARTISTS"}, "ARTISTS", "");
  }
  if (c.albumArtist || c.albumArtists) {
    r.albumArtist = c.albumArtist ? *c.albumArtist : artistLine(*c.albumArtists, r.albumArtist, false);
    if (c.albumArtists) setFreeform(f, {"ALBUMARTISTS"}, "ALBUMARTISTS", "");
  }
  if (c.compilation) r.compilation = *c.compilation;
  if (c.trackNumber) setNumber(r.trackNumber, r.trackTotal, *c.trackNumber);
  if (c.discNumber) setNumber(r.discNumber, r.discTotal, *c.discNumber);
  if (c.year) r.day = *c.year > 0 ? std::optional(std::to_string(*c.year)) : std::nullopt;
  if (c.genres) r.genre = base::text::join(*c.genres, "; ");
  // The empty list is told apart so that the field is unset and does not become an empty text.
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
    // The first freeform item under either name gives the stored year, and an equal year leaves
    // its full date untouched.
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
  // The new cover replaces all covers, whereas `changePictures` keeps those of other types.
  if (c.cover)
    r.covers = {frontCover(*c.cover)};
  else if (c.removeCover)
    r.covers.clear();
}

// ---- APE items ----

using ApeItems = std::vector<::tags::ApeItem>;

// Bits 1 and 2 of an APE item's flags hold its type: 0 is text and 1 is binary, hence the shift by
// one.
constexpr std::uint32_t kApeBinary = 1u << 1;

// Flags of 1 set only the lowest bit, which the shift drops, so the item is still text; flags of 2
// give type 1 and are not.
bool isApeText(const ::tags::ApeItem& item) { return ((item.flags >> 1) & 3) == 0; }

std::string apeText(const ::tags::ApeItem& item) { return {item.value.begin(), item.value.end()}; }

/// The first value of the first text item named by `names`.
std::optional<std::string> apeValue(const ApeItems& items, const Names& names) {
  for (const auto& item : items)
    if (isApeText(item) && names.count(upperTrimmed(item.key))) {
      const std::string text = apeText(item);
      // "Rock", NUL, "Pop" gives "Rock". Without a NUL the search gives npos, and the whole text
      // is taken.
      return text.substr(0, text.find('\0'));
    }
  return std::nullopt;
}

/// Replaces the text items named by `names` with one item holding the values (an APE item holds several values
/// apart by NUL) at the place of the first; no values removes them. With `heldOnly` (a second tag kept in step),
/// a tag without such an item gets none.
void setApe(ApeItems& items, const Names& names, std::string_view key, const std::vector<std::string>& values,
            bool heldOnly) {
  std::optional<std::size_t> at;
  ApeItems out;
  for (auto& item : items) {
    // A binary item is passed on even when its key matches, since only text is replaced here.
    if (isApeText(item) && names.count(upperTrimmed(item.key))) {
      if (!at) at = out.size();
      continue;
    }
    out.push_back(std::move(item));
  }
  // `at` tells whether the tag held the item. A main tag gets a new item at its end when it had
  // none; a second tag does not.
  if (!values.empty() && (at || !heldOnly)) {
    const std::string joined = base::text::join(values, std::string_view("\0", 1));
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(at.value_or(out.size())),
               ::tags::ApeItem{std::string(key), 0, Bytes(joined.begin(), joined.end())});
  }
  items = std::move(out);
}

void setApeText(ApeItems& items, const Names& names, std::string_view key, const std::optional<std::string>& text,
                bool heldOnly) {
  const auto value = trimmedOrNone(text);
  setApe(items, names, key, value ? std::vector<std::string>{*value} : std::vector<std::string>{}, heldOnly);
}

/// A number item ("3" or "3/12") set to the number, keeping the total it had; 0 or less removes the item.
void setApeNumber(ApeItems& items, const Names& names, std::string_view key, int number, bool heldOnly) {
  if (number <= 0) return setApe(items, names, key, {}, heldOnly);
  // Read before `setApe` drops the old item, which holds the total. "3/12" set to 5 gives "5/12",
  // and "3" gives "5".
  const auto current = apeValue(items, names);
  std::string text = std::to_string(number);
  if (current)
    if (auto total = ::tags::numberAndTotal(*current).second) text += "/" + std::to_string(*total);
  setApe(items, names, key, {text}, heldOnly);
}

// Text items are never covers, whatever their key. With `frontOnly` the key must be that of the
// front cover exactly; without it any key that starts with "Cover Art" counts, back covers
// included.
bool isApeCover(const ::tags::ApeItem& item, bool frontOnly) {
  if (isApeText(item)) return false;
  const std::string key = upperTrimmed(item.key);
  return frontOnly ? key == "COVER ART (FRONT)" : key.starts_with("COVER ART");
}

void changeApeCovers(ApeItems& items, const TagChanges& c, bool heldOnly) {
  if (!c.cover && !c.removeCover) return;
  std::optional<std::size_t> at;
  ApeItems out;
  for (auto& item : items) {
    // A new cover takes the place of the front cover alone, while a removal drops the covers of
    // all kinds.
    if (isApeCover(item, c.cover.has_value())) {
      if (!at) at = out.size();
      continue;
    }
    out.push_back(std::move(item));
  }
  if (c.cover && (at || !heldOnly)) {
    const std::string name = imageMime(*c.cover) == "image/png" ? "cover.png" : "cover.jpg";
    // An APE cover is a file name, a NUL and then the image bytes, so the name has to go in front
    // of the picture.
    Bytes value(name.begin(), name.end());
    value.push_back(0);
    value.insert(value.end(), c.cover->begin(), c.cover->end());
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(at.value_or(out.size())),
               ::tags::ApeItem{"Cover Art (Front)", kApeBinary, std::move(value)});
  }
  items = std::move(out);
}

/// The one-line credits an edit leaves, worked out once by the file's main tag and copied into its other tags.
struct Lines {
  // Unset means that the edit does not touch that credit, and the tags that copy it leave theirs
  // alone.
  std::optional<std::string> artist, albumArtist;
};

/// An APE tag, under the keys the reader takes. `heldOnly` for an APE tag beside an ID3v2 tag: only the fields it
/// holds are set or removed.
void changeApe(ApeItems& items, const TagChanges& c, const Derived& d, const Lines& lines, bool heldOnly) {
  const bool h = heldOnly;
  if (c.title) setApe(items, {"TITLE"}, "Title", {*c.title}, h);
  if (c.album) setApe(items, {"ALBUM"}, "Album", {*c.album}, h);
  // Taken from `lines` and not from `c`, so that an edit with only a list of names still gives
  // this tag the same line as the main tag.
  if (lines.artist) setApe(items, {"ARTIST"}, "Artist", {*lines.artist}, h);
  if (c.artists) setApe(items, {"ARTISTS"}, "ARTISTS", c.artists->size() >= 2 ? *c.artists : Strings{}, h);
  if (lines.albumArtist) setApe(items, {"ALBUMARTIST", "ALBUM ARTIST"}, "Album Artist", {*lines.albumArtist}, h);
  if (c.albumArtists)
    setApe(items, {"ALBUMARTISTS"}, "ALBUMARTISTS", c.albumArtists->size() >= 2 ? *c.albumArtists : Strings{}, h);
  if (c.compilation) setApe(items, {"COMPILATION"}, "Compilation", *c.compilation ? Strings{"1"} : Strings{}, h);
  if (c.trackNumber) setApeNumber(items, {"TRACK", "TRACKNUMBER"}, "Track", *c.trackNumber, h);
  if (c.discNumber) setApeNumber(items, {"DISC", "DISCNUMBER"}, "Disc", *c.discNumber, h);
  if (c.year) {
    // An unchanged year keeps the stored date, as in the other formats. In a second tag without a
    // year, `setApe` is called but adds nothing.
    const auto current = apeValue(items, {"YEAR", "DATE"});
    if (*c.year <= 0)
      setApe(items, {"YEAR", "DATE"}, "Year", {}, h);
    else if (!current || yearOfDate(*current) != c.year)
      setApe(items, {"YEAR", "DATE"}, "Year", {std::to_string(*c.year)}, h);
  }
  if (c.genres) setApe(items, {"GENRE"}, "Genre", *c.genres, h);
  // Several composers stay separate values in one item, parted by NUL, and an empty list removes
  // it.
  if (d.composers) setApe(items, {"COMPOSER"}, "Composer", *d.composers, h);
  if (c.series) setApeText(items, {"SERIES"}, "Series", c.series, h);
  if (c.seriesPart) setApeText(items, {"SERIES-PART", "SERIES_PART", "SERIESPART"}, "Series-Part", c.seriesPart, h);
  if (d.seriesCleared) setApe(items, {"MOVEMENTNAME"}, "MOVEMENTNAME", {}, h);
  if (d.seriesPartCleared) setApe(items, {"MOVEMENT"}, "MOVEMENT", {}, h);
  if (c.conductors) setApe(items, {"CONDUCTOR"}, "Conductor", *c.conductors, h);
  if (c.lyricists) setApe(items, {"LYRICIST"}, "Lyricist", *c.lyricists, h);
  if (c.moods) setApe(items, {"MOOD"}, "Mood", *c.moods, h);
  if (c.grouping) setApeText(items, {"GROUPING"}, "Grouping", c.grouping, h);
  if (c.discSubtitle) setApeText(items, {"DISCSUBTITLE"}, "DiscSubtitle", c.discSubtitle, h);
  if (c.comment) setApeText(items, {"COMMENT"}, "Comment", c.comment, h);
  if (c.originalYear) {
    const auto stored = apeValue(items, {"ORIGINALDATE", "ORIGINALYEAR"});
    const std::optional<int> current = stored ? yearOfDate(*stored) : std::nullopt;
    if (*c.originalYear <= 0 || current != c.originalYear)
      setApe(items, {"ORIGINALDATE", "ORIGINALYEAR"}, "ORIGINALDATE",
             *c.originalYear > 0 ? Strings{std::to_string(*c.originalYear)} : Strings{}, h);
  }
  if (c.bpm) setApe(items, {"BPM"}, "BPM", *c.bpm > 0 ? Strings{std::to_string(*c.bpm)} : Strings{}, h);
  if (c.releaseType)
    setApeText(items, {"RELEASETYPE", "MUSICBRAINZ_ALBUMTYPE"}, "RELEASETYPE", base::text::lowerTrimmed(*c.releaseType),
               h);
  if (c.label) setApeText(items, {"LABEL", "ORGANIZATION", "PUBLISHER"}, "Label", c.label, h);
  changeApeCovers(items, c, h);
}

/// The artist lines of an APE tag that is the file's main tag.
Lines apeLines(const ApeItems& items, const TagChanges& c) {
  // Must run before `changeApe`, because a line made from a list takes the artist item still
  // stored as an input.
  Lines lines;
  if (c.artist || c.artists)
    lines.artist = c.artist ? *c.artist : artistLine(*c.artists, apeValue(items, {"ARTIST"}), true);
  if (c.albumArtist || c.albumArtists)
    lines.albumArtist = c.albumArtist
                            ? *c.albumArtist
                            : artistLine(*c.albumArtists, apeValue(items, {"ALBUMARTIST", "ALBUM ARTIST"}), true);
  return lines;
}

// ---- ID3v1 and INFO: the short second tags, kept in step ----

/// The fields an ID3v1 tag holds are set or removed; it gets no field it did not hold, since the file's main tag
/// carries them whole.
void changeId3v1(::tags::Id3v1Values& v, const TagChanges& c, const Lines& lines) {
  auto held = [](std::string& field, const std::optional<std::string>& value) {
    // An empty text stands for a field the tag does not hold and stays empty. A held field that is
    // to be removed becomes empty.
    if (!field.empty()) field = value.value_or("");
  };
  if (c.title) held(v.title, trimmedOrNone(c.title));
  if (c.album) held(v.album, trimmedOrNone(c.album));
  if (lines.artist) held(v.artist, trimmedOrNone(lines.artist));
  // A date with the same year stays as it is. An empty year passes this test, but `held` then
  // leaves it empty.
  if (c.year && (v.year.empty() || yearOfDate(v.year) != c.year))
    held(v.year, *c.year > 0 ? std::optional(std::to_string(*c.year)) : std::nullopt);
  if (c.comment) held(v.comment, trimmedOrNone(c.comment));
  // ID3v1 keeps the track in a single byte, so 255 is stored, while 256 and 0 both remove it.
  if (c.trackNumber && v.track) v.track = *c.trackNumber > 0 && *c.trackNumber < 256 ? c.trackNumber : std::nullopt;
  // There is room for one genre, so the first is taken.
  if (c.genres) held(v.genre, c.genres->empty() ? std::nullopt : std::optional(c.genres->front()));
}

// Replaces the entries of this id by one at the place of the first. A list without such an entry
// gets none, and an absent or empty text removes the entries.
void setInfo(std::vector<::tags::RiffInfoItem>& items, std::string_view id, const std::optional<std::string>& text) {
  std::optional<std::size_t> at;
  std::vector<::tags::RiffInfoItem> out;
  for (auto& item : items) {
    if (item.id == id) {
      if (!at) at = out.size();
      continue;
    }
    out.push_back(std::move(item));
  }
  if (at && text && !text->empty()) {
    Bytes data(text->begin(), text->end());
    // INFO texts end with a NUL, which is part of the stored data.
    data.push_back(0);
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(*at), {std::string(id), std::move(data)});
  }
  items = std::move(out);
}

/// A WAV file's INFO list beside its id3 chunk: the entries it holds are set or removed.
void changeInfo(std::vector<::tags::RiffInfoItem>& items, const TagChanges& c, const Derived& d, const Lines& lines) {
  if (c.title) setInfo(items, "INAM", trimmedOrNone(c.title));
  if (c.album) setInfo(items, "IPRD", trimmedOrNone(c.album));
  if (lines.artist) setInfo(items, "IART", trimmedOrNone(lines.artist));
  if (c.comment) setInfo(items, "ICMT", trimmedOrNone(c.comment));
  if (c.year) {
    // The entry is rewritten only for another year, so "2001-05-04" survives an edit to 2001. With
    // 0 the comparison differs from any stored year, and the entry is removed.
    std::optional<int> current;
    for (const auto& item : items)
      if (item.id == "ICRD") current = yearOfDate(std::string(item.data.begin(), item.data.end()));
    if (current != c.year) setInfo(items, "ICRD", *c.year > 0 ? std::optional(std::to_string(*c.year)) : std::nullopt);
  }
  if (c.genres) setInfo(items, "IGNR", base::text::join(*c.genres, "; "));
  if (c.trackNumber) {
    const auto number = *c.trackNumber > 0 ? std::optional(std::to_string(*c.trackNumber)) : std::nullopt;
    // The track number may stand under either id, and `setInfo` changes just the ones that are
    // present.
    setInfo(items, "ITRK", number);
    setInfo(items, "IPRT", number);
  }
  // Only the first composer is written here; the id3 chunk carries the full list.
  if (d.composers) setInfo(items, "IMUS", d.composers->empty() ? std::nullopt : std::optional(d.composers->front()));
}

// Must run after `changeId3`, since it reads the finished lines from the record. A line the edit
// touched but left unset becomes "", which removes it from the second tags.
Lines id3Lines(const ::tags::Mp3Metadata& r, const TagChanges& c) {
  Lines lines;
  if (c.artist || c.artists) lines.artist = r.artist.value_or("");
  if (c.albumArtist || c.albumArtists) lines.albumArtist = r.albumArtist.value_or("");
  return lines;
}

/// An ID3v2 tag and the tags beside it (an MP3's APE and ID3v1 tags), all brought to the edit.
void changeMp3(::tags::Mp3Metadata& r, const TagChanges& c, const Derived& d) {
  changeId3(r, c, d);
  // Taken between the two steps: the ID3v2 tag already has its new lines, and the tags beside it
  // copy them without working them out again.
  const Lines lines = id3Lines(r, c);
  if (r.ape) changeApe(*r.ape, c, d, lines, true);
  if (r.id3v1) changeId3v1(*r.id3v1, c, lines);
}

[[noreturn]] void unsupported(const std::string& path) {
  throw ::tags::UnsupportedWriteException("Tag writing is not supported for " + path);
}

}  // namespace

std::string imageMime(const CoverBytes& bytes) {
  // Looks at the first four bytes of the PNG signature. Anything else, an empty picture included,
  // is taken as JPEG.
  if (bytes.size() > 4 && bytes[0] == 0x89 && bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G') return "image/png";
  return "image/jpeg";
}

// Prepares the changed file and leaves the commit to the caller. Without any change it returns
// null before it looks at the file, so callers must be ready for null. `path` chooses nothing
// here: the type of the record that `stageUpdate` hands over decides which function edits it.
StagedTagWrite stageTagChanges(const std::string& path, const TagChanges& changes, ::tags::ReplaceOptions options) {
  if (changes.isEmpty()) return nullptr;
  Derived d;
  d.seriesCleared = changes.series && base::text::trim(*changes.series).empty();
  // A blank series also clears the movement number, since a part number means nothing without its
  // series.
  d.seriesPartCleared = d.seriesCleared || (changes.seriesPart && base::text::trim(*changes.seriesPart).empty());
  d.composers = changes.composerNames();
  try {
    return std::make_shared<::tags::StagedUpdate>(::tags::stageUpdate(
        path,
        [&](::tags::FormatRecord& record) {
          if (auto* mp3 = std::get_if<::tags::Mp3Metadata>(&record)) {
            changeMp3(*mp3, changes, d);
          } else if (auto* vorbis = std::get_if<::tags::VorbisMetadata>(&record)) {
            changeVorbis(*vorbis, changes, d);
          } else if (auto* mp4 = std::get_if<::tags::Mp4Metadata>(&record)) {
            changeMp4(*mp4, changes, d);
          } else if (auto* riff = std::get_if<::tags::RiffMetadata>(&record)) {
            // The id3 chunk is the main tag of a WAV file and is changed first; the INFO list then
            // copies its lines.
            changeId3(riff->id3, changes, d);
            if (riff->info) changeInfo(*riff->info, changes, d, id3Lines(riff->id3, changes));
          } else if (auto* ape = std::get_if<::tags::ApeMetadata>(&record)) {
            // The lines are read from the old items before `changeApe` replaces them. Here the APE
            // tag is the main one, so `heldOnly` is false and missing fields are added.
            const Lines lines = apeLines(ape->items, changes);
            changeApe(ape->items, changes, d, lines, false);
            if (ape->id3v1) changeId3v1(*ape->id3v1, changes, lines);
          } else {
            unsupported(path);
          }
        },
        options));
  } catch (const ::tags::UnsupportedWriteException&) {
    // WebM and Ogg streams other than Vorbis and Opus are refused before the record is read; the message names the
    // file.
    unsupported(path);
  }
}

void writeTagChanges(const std::string& path, const TagChanges& changes, ::tags::ReplaceOptions options) {
  // Null means there was nothing to change, and then nothing is committed.
  if (auto staged = stageTagChanges(path, changes, options)) staged->commit();
}

bool writesTagsInto(const std::string& path) { return ::tags::writesTags(path); }

bool refusesTagWrites(const std::string& path) {
  std::error_code error;
  // False for a missing path, a folder or a failed test, so true says that a regular file is there
  // and its format is not written.
  return std::filesystem::is_regular_file(path, error) && !writesTagsInto(path);
}

namespace {

/// Runs `job` in a thread of its own and answers its value on the UI thread: the shared pool is for short jobs, and
/// these wait on the disk.
template <class T>
base::Task<T> inThreadOfItsOwn(std::function<T()> job) {
  base::Completer<T> done;
  auto task = done.task();
  std::thread([job = std::move(job), done]() mutable {
    // An exception that left the thread's function would end the program. It is caught here,
    // carried to the loop and raised again where the task is awaited.
    std::exception_ptr error;
    std::optional<T> value;
    try {
      value.emplace(job());
    } catch (...) {
      error = std::current_exception();
    }
    // The task is completed from the loop and not from this thread, so the awaiting coroutine goes
    // on where the UI runs.
    base::post([done = std::move(done), error, value = std::move(value)]() mutable {
      if (error)
        done.fail(error);
      else
        done.complete(std::move(*value));
    });
  }).detach();
  co_return co_await std::move(task);
}

}  // namespace

// The arguments are taken by value and moved into the job, because the caller's own may be gone
// while the thread still works.
base::Task<> writeTagChangesInBackground(std::string path, TagChanges changes, ::tags::ReplaceOptions options) {
  co_await inThreadOfItsOwn<bool>([path = std::move(path), changes = std::move(changes), options] {
    writeTagChanges(path, changes, options);
    // The helper needs a value to answer with; this one carries no meaning.
    return true;
  });
}

base::Task<StagedTagWrite> stageTagChangesInBackground(std::string path, TagChanges changes,
                                                       ::tags::ReplaceOptions options) {
  co_return co_await inThreadOfItsOwn<StagedTagWrite>([path = std::move(path), changes = std::move(changes), options] {
    return stageTagChanges(path, changes, options);
  });
}

// Finishes a batch of staged writes and blocks until all are done. The result has one entry for
// each input at the same index, null where nothing failed. One file's failure does not stop the
// others, and null inputs are skipped.
std::vector<std::exception_ptr> commitStaged(const std::vector<StagedTagWrite>& staged, int flushers,
                                             bool holdReplaced) {
  std::vector<std::exception_ptr> failures(staged.size());
  // Runs `step` on each staged file, `flushers` threads taking the next one.
  auto sideBySide = [&](auto step) {
    std::atomic<std::size_t> next = 0;
    auto some = [&] {
      // The atomic counter gives each index to one thread alone, so the threads write to different
      // entries of `failures` and need no lock.
      for (std::size_t i = next++; i < staged.size(); i = next++) {
        // A file whose flush failed is left out of the commit round, so its first error is the one
        // reported.
        if (!staged[i] || failures[i]) continue;
        try {
          step(*staged[i]);
        } catch (...) {
          failures[i] = std::current_exception();
        }
      }
    };
    std::vector<std::thread> threads;
    // The calling thread works too, so one thread fewer is started: 4 flushers and 3 files start 2
    // threads. With 1 flusher or fewer the caller does it all.
    for (int i = 1; i < std::min<int>(flushers, static_cast<int>(staged.size())); ++i) threads.emplace_back(some);
    some();
    // Joining makes each round complete before the next one starts, which keeps the flushes ahead
    // of the commits.
    for (auto& thread : threads) thread.join();
  };
  // Every file's flush before the first move: flushes that come together share the disk's journal commits, and a
  // move among them would add its own changes to the commit they wait for.
  sideBySide([](::tags::StagedUpdate& file) { file.flush(); });
  sideBySide([holdReplaced](::tags::StagedUpdate& file) { file.commit(holdReplaced); });
  return failures;
}

base::Task<std::vector<std::exception_ptr>> commitStagedInBackground(std::vector<StagedTagWrite> staged, int flushers,
                                                                     bool holdReplaced) {
  co_return co_await inThreadOfItsOwn<std::vector<std::exception_ptr>>(
      [staged = std::move(staged), flushers, holdReplaced] { return commitStaged(staged, flushers, holdReplaced); });
}

// Nothing waits for this thread and no answer is posted. The captured list keeps the staged
// updates alive until it is through, and null entries are skipped.
void releaseReplacedInBackground(std::vector<StagedTagWrite> staged) {
  std::thread([staged = std::move(staged)] {
    for (const auto& file : staged)
      if (file) file->releaseReplaced();
  }).detach();
}

// Tells whether a failed replacement is worth another try. `error` must hold an exception, so a
// null entry from `commitStaged` may not be passed in. Any exception other than `ReplaceException`
// gives false.
bool fileInUse(const std::exception_ptr& error, const std::string& path) {
  try {
    std::rethrow_exception(error);
  } catch (const ::tags::ReplaceException& e) {
    const int code = e.error().value();
    // Only a file held for a moment is worth trying again; a refusal of permission or a read-only disk stays.
    if (code != EBUSY && code != ETXTBSY) return false;
    // A file that has gone, or whose owner may not write it, would fail again, so neither counts
    // as in use.
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return false;
    return (st.st_mode & S_IWUSR) != 0;
  } catch (...) {
    return false;
  }
}

}  // namespace kz::local
