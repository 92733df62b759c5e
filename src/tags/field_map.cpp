/*
 * Maps format-specific tag names to common keys and folds keyed items into an AudioMetadata. One
 * static table drives both steps: keyOf searches its ID3v2 or MP4 column to find a key, and
 * applyItems searches its key column to find the Field to fill. Both take the first matching row,
 * so row order matters. applyItems fills most fields as it meets them, but settles artists, album
 * artists and the podcast flag after its loop, when all items have been seen.
 */
#include "tags/field_map.hpp"

#include <algorithm>

#include "tags/text.hpp"

namespace tags {

// Several rows may share a Field, which makes their keys aliases: "TRACK" and "TRACKNUMBER" fill
// the same one. An empty column means that the row has no name in that format. A key may also
// repeat to give it a second atom, as DESCRIPTION does for "ldes".
const std::vector<FieldRow>& fieldTable() {
  // Some atom names are split after "\xa9" because a hex escape swallows every hex digit that
  // follows it: the A of "ART" would become part of the number. "\xa9nam" needs no split, as n is
  // not a hex digit.
  static const std::vector<FieldRow> table = {
      {Field::title, "TITLE", "TIT2", "\xa9nam"},
      {Field::artist, "ARTIST", "TPE1",
       "\xa9"
       "ART"},
      {Field::artists, "ARTISTS", "TXXX:ARTISTS", "----:ARTISTS"},
      {Field::album, "ALBUM", "TALB",
       "\xa9"
       "alb"},
      {Field::albumArtist, "ALBUMARTIST", "TPE2", "aART"},
      {Field::albumArtist, "ALBUM ARTIST", "", ""},
      {Field::albumArtists, "ALBUMARTISTS", "TXXX:ALBUMARTISTS", "----:ALBUMARTISTS"},
      {Field::compilation, "COMPILATION", "TCMP", "cpil"},
      {Field::date, "DATE", "TDRC",
       "\xa9"
       "day"},
      {Field::date, "YEAR", "TYER", ""},
      {Field::trackNumber, "TRACKNUMBER", "TRCK", "trkn"},
      {Field::trackNumber, "TRACK", "", ""},
      {Field::trackTotal, "TRACKTOTAL", "", ""},
      {Field::trackTotal, "TOTALTRACKS", "", ""},
      {Field::discNumber, "DISCNUMBER", "TPOS", "disk"},
      {Field::discNumber, "DISC", "", ""},
      {Field::discTotal, "DISCTOTAL", "", ""},
      {Field::discTotal, "TOTALDISCS", "", ""},
      {Field::genre, "GENRE", "TCON", "\xa9gen"},
      {Field::credit, "COMPOSER", "TCOM", "\xa9wrt"},
      {Field::credit, "CONDUCTOR", "TPE3", "----:CONDUCTOR"},
      {Field::credit, "LYRICIST", "TEXT", "----:LYRICIST"},
      {Field::credit, "REMIXER", "TPE4", "----:REMIXER"},
      {Field::credit, "ARRANGER", "", "----:ARRANGER"},
      {Field::credit, "PRODUCER", "", "----:PRODUCER"},
      {Field::credit, "ENGINEER", "", "----:ENGINEER"},
      {Field::credit, "MIXER", "", "----:MIXER"},
      {Field::credit, "DJMIXER", "", "----:DJMIXER"},
      {Field::credit, "WRITER", "", "----:WRITER"},
      {Field::performer, "PERFORMER", "", "----:PERFORMER"},
      {Field::work, "WORK", "TXXX:WORK", "\xa9wrk"},
      {Field::movementName, "MOVEMENTNAME", "MVNM", "\xa9mvn"},
      {Field::movementNumber, "MOVEMENT", "MVIN", "\xa9mvi"},
      {Field::movementCount, "MOVEMENTTOTAL", "", "\xa9mvc"},
      {Field::grouping, "GROUPING", "GRP1", "\xa9grp"},
      {Field::series, "SERIES", "TXXX:SERIES", "----:SERIES"},
      {Field::seriesPart, "SERIES-PART", "TXXX:SERIES-PART", "----:SERIES-PART"},
      {Field::seriesPart, "SERIES_PART", "", ""},
      {Field::seriesPart, "SERIESPART", "", ""},
      {Field::discSubtitle, "DISCSUBTITLE", "TSST", "----:DISCSUBTITLE"},
      {Field::originalDate, "ORIGINALDATE", "TDOR", "----:ORIGINALDATE"},
      {Field::originalDate, "ORIGINALYEAR", "TORY", "----:ORIGINALYEAR"},
      {Field::mood, "MOOD", "TMOO", "----:MOOD"},
      {Field::comment, "COMMENT", "COMM",
       "\xa9"
       "cmt"},
      {Field::bpm, "BPM", "TBPM", "tmpo"},
      {Field::lyrics, "LYRICS", "USLT", "\xa9lyr"},
      {Field::lyrics, "UNSYNCEDLYRICS", "", ""},
      {Field::releaseType, "RELEASETYPE", "TXXX:MusicBrainz Album Type", "----:MusicBrainz Album Type"},
      {Field::releaseType, "MUSICBRAINZ_ALBUMTYPE", "TXXX:MUSICBRAINZ ALBUM TYPE", "----:MUSICBRAINZ ALBUM TYPE"},
      {Field::label, "LABEL", "TXXX:LABEL", "----:LABEL"},
      {Field::label, "ORGANIZATION", "TPUB", "----:ORGANIZATION"},
      {Field::label, "PUBLISHER", "", "----:PUBLISHER"},
      {Field::trackGain, "REPLAYGAIN_TRACK_GAIN", "", ""},
      {Field::trackPeak, "REPLAYGAIN_TRACK_PEAK", "", ""},
      {Field::albumGain, "REPLAYGAIN_ALBUM_GAIN", "", ""},
      {Field::albumPeak, "REPLAYGAIN_ALBUM_PEAK", "", ""},
      {Field::mediaKind, "MEDIAKIND", "", "stik"},
      {Field::mediaKind, "ITUNESMEDIATYPE", "", ""},
      {Field::podcast, "PODCAST", "PCST", "pcst"},
      {Field::podcastUrl, "PODCASTURL", "WFED", "purl"},
      {Field::episodeId, "PODCASTID", "TGID", "egid"},
      {Field::description, "DESCRIPTION", "TDES", "desc"},
      {Field::description, "DESCRIPTION", "", "ldes"},
  };
  return table;
}

namespace {

constexpr std::string_view kTxxx = "TXXX:";
constexpr std::string_view kFreeform = "----:";

// Fixed ids must match a column exactly, while names with the user prefix are compared without
// regard to case. "TXXX:musicbrainz album type" therefore finds the RELEASETYPE row.
std::optional<std::string> keyOf(std::string_view name, std::string_view userPrefix, bool id3) {
  const bool user = name.starts_with(userPrefix);
  for (const auto& row : fieldTable()) {
    const std::string_view column = id3 ? row.id3 : row.mp4;
    // Without this skip an empty name would match the first row that has no entry in this column.
    if (column.empty()) continue;
    if (user ? (column.starts_with(userPrefix) && upperAscii(column) == upperAscii(name)) : column == name)
      return std::string(row.key);
  }
  // A user name outside the table becomes its own key, so "TXXX:replaygain_track_gain" gives
  // "REPLAYGAIN_TRACK_GAIN", which applyItems knows even though that row's columns are empty. An
  // unlisted fixed id gives no key.
  if (user) return upperAscii(trim(name.substr(userPrefix.size())));
  return std::nullopt;
}

// The comparison is exact, so item keys must already be upper case. The pointer stays valid
// because the table is static and const.
const FieldRow* rowOfKey(std::string_view key) {
  for (const auto& row : fieldTable())
    if (row.key == key) return &row;
  return nullptr;
}

std::string leadingWord(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == ' ') break;
    out.push_back(c);
  }
  return out;
}

/// Adds a name once: a file's tags (ID3v2 and APE, the id3 chunk and INFO) may each hold the same value.
void addName(std::vector<std::string>& list, std::string_view value) {
  // Trimming comes before the comparison, so values that differ just in outer spaces count as one.
  // Case still matters: "Rock" and "rock" are both kept.
  std::string t = trim(value);
  if (!t.empty() && std::find(list.begin(), list.end(), t) == list.end()) list.push_back(std::move(t));
}

// Drops credits without a name and exact repeats; the order of first appearance is kept.
void addCredit(std::vector<Credit>& credits, Credit credit) {
  if (!credit.name.empty() && std::find(credits.begin(), credits.end(), credit) == credits.end())
    credits.push_back(std::move(credit));
}

// Splits a trailing parenthesis off the name. In "Name (violin)", 13 characters with the bracket
// at 5, the first part is "Name" after trimming and the second is the 6 characters from 6,
// "violin".
Credit performerCredit(std::string_view value) {
  const std::string t = trim(value);
  if (t.size() > 2 && t.back() == ')') {
    const auto open = t.rfind('(');
    // A value that is nothing but a parenthesis, such as "(violin)", has no name before it and is
    // kept whole as the name.
    if (open != std::string::npos && open > 0)
      return {"performer", trim(std::string_view(t).substr(0, open)),
              trim(std::string_view(t).substr(open + 1, t.size() - open - 2))};
  }
  return {"performer", t, ""};
}

// The role is the key in lower case, so "COMPOSER" gives "composer"; DJMIXER shares the role of
// MIXER.
std::string creditRole(std::string_view key) {
  if (key == "DJMIXER") return "mixer";
  return lowerAscii(key);
}

}  // namespace

std::optional<std::string> keyOfId3(std::string_view frame) { return keyOf(frame, kTxxx, true); }
std::optional<std::string> keyOfMp4(std::string_view atom) { return keyOf(atom, kFreeform, false); }

std::string mediaKindName(int stik) {
  switch (stik) {
    case 0:
    case 1:
      return "music";
    case 2:
      return "audiobook";
    case 6:
      return "music video";
    case 9:
      return "movie";
    case 10:
      return "tv show";
    case 11:
      return "booklet";
    case 14:
      return "ringtone";
    case 21:
      return "podcast";
    default:
      return "";
  }
}

// Values already in `out` count as first, so a further call on the same object fills gaps in
// single-valued fields and extends the lists.
void applyItems(AudioMetadata& out, const TagItems& items) {
  std::vector<std::string> artistValues, albumArtistValues;
  bool podcastFlag = false;
  // A blank value trims to empty and leaves the field open for a later item.
  auto setOnce = [](std::string& field, std::string_view value) {
    if (field.empty()) field = trim(value);
  };
  // A value that does not parse leaves the field unset, so a later item can still supply it.
  auto setReal = [](std::optional<double>& field, std::string_view value) {
    if (!field) field = parseReal(value);
  };
  // Takes a pointer to the member so that the four gain and peak cases share one body. "-7.5 dB"
  // loses its last two characters and the space, and "-7.5" is parsed.
  auto gain = [&](std::optional<double> ReplayGain::* member, std::string_view value) {
    std::string t = trim(value);
    if (t.size() > 2 && upperAscii(t.substr(t.size() - 2)) == "DB")
      t = trim(std::string_view(t).substr(0, t.size() - 2));
    if (auto v = parseReal(t)) {
      // The ReplayGain object is created once a number has parsed, so unreadable text alone does
      // not bring one into being.
      if (!out.replayGain) out.replayGain = ReplayGain{};
      if (!((*out.replayGain).*member)) (*out.replayGain).*member = v;
    }
  };
  for (const auto& item : items) {
    const FieldRow* row = rowOfKey(item.key);
    // Items whose key is not in the table are dropped here.
    if (!row) continue;
    const std::string& v = item.value;
    switch (row->field) {
      case Field::title:
        setOnce(out.title, v);
        break;
      case Field::artist:
        addName(artistValues, v);
        break;
      case Field::artists:
        addName(out.artists, v);
        break;
      case Field::album:
        setOnce(out.album, v);
        break;
      case Field::albumArtist:
        addName(albumArtistValues, v);
        break;
      case Field::albumArtists:
        addName(out.albumArtists, v);
        break;
      case Field::compilation: {
        const std::string t = lowerAscii(trim(v));
        // This can turn the flag on but not off: a "0" after a "1" changes nothing.
        if (t == "1" || t == "true" || t == "yes") out.compilation = true;
        break;
      }
      case Field::date:
        // Date and year are set together from the same value, so the year cannot come from a
        // different item than the date.
        if (out.date.empty() && !trim(v).empty()) {
          out.date = trim(v);
          out.year = leadingYear(out.date);
        }
        break;
      case Field::trackNumber: {
        auto [n, t] = numberAndTotal(v);
        // The number and the total are filled separately, so a total given by an earlier item of
        // its own is kept.
        if (!out.trackNumber) out.trackNumber = n;
        if (!out.trackTotal) out.trackTotal = t;
        break;
      }
      case Field::trackTotal:
        if (!out.trackTotal) out.trackTotal = parseInt(v);
        break;
      case Field::discNumber: {
        auto [n, t] = numberAndTotal(v);
        if (!out.discNumber) out.discNumber = n;
        if (!out.discTotal) out.discTotal = t;
        break;
      }
      case Field::discTotal:
        if (!out.discTotal) out.discTotal = parseInt(v);
        break;
      case Field::genre:
        // One value may hold several genres: "Rock;Pop" adds two, each trimmed and checked for
        // repeats by addName.
        for (const auto& part : splitOn(v, ';')) addName(out.genres, part);
        break;
      case Field::credit: {
        // The role comes from the item's key, as all credit rows share one Field.
        addCredit(out.credits, {creditRole(item.key), trim(v), ""});
        break;
      }
      case Field::performer: {
        addCredit(out.credits, performerCredit(v));
        break;
      }
      case Field::work:
        setOnce(out.work, v);
        break;
      case Field::movementName:
        setOnce(out.movementName, v);
        break;
      case Field::movementNumber: {
        const auto slash = v.find('/');
        // "2/4" gives movement 2 and count 4. Without a slash, find returns npos and substr takes
        // the whole value.
        setReal(out.movementNumber, std::string_view(v).substr(0, slash));
        if (slash != std::string::npos && !out.movementCount) out.movementCount = parseInt(v.substr(slash + 1));
        break;
      }
      case Field::movementCount:
        if (!out.movementCount) out.movementCount = parseInt(v);
        break;
      case Field::grouping:
        setOnce(out.grouping, v);
        break;
      case Field::series:
        setOnce(out.series, v);
        break;
      case Field::seriesPart:
        setReal(out.seriesPart, v);
        break;
      case Field::discSubtitle:
        setOnce(out.discSubtitle, v);
        break;
      case Field::originalDate:
        // Just the year is kept, and a value without a readable one leaves the field open.
        if (!out.originalYear) out.originalYear = leadingYear(v);
        break;
      case Field::mood:
        addName(out.moods, v);
        break;
      case Field::comment:
        setOnce(out.comment, v);
        break;
      case Field::bpm:
        if (!out.bpm) {
          // The range test comes before the cast because converting a double that int cannot hold
          // is undefined. Adding 0.5 rounds to the nearest whole number: 127.6 becomes 128.
          if (auto r = parseReal(v); r && *r > 0 && *r < 100000) out.bpm = static_cast<int>(*r + 0.5);
        }
        break;
      case Field::lyrics:
        // Trimming serves just to detect blank text; the lyrics are stored with their own spacing
        // and line breaks.
        if (!out.lyrics && !trim(v).empty()) out.lyrics = v;
        break;
      case Field::releaseType:
        setOnce(out.releaseType, v);
        break;
      case Field::label:
        setOnce(out.label, v);
        break;
      case Field::trackGain:
        gain(&ReplayGain::trackGain, v);
        break;
      case Field::trackPeak:
        gain(&ReplayGain::trackPeak, v);
        break;
      case Field::albumGain:
        gain(&ReplayGain::albumGain, v);
        break;
      case Field::albumPeak:
        gain(&ReplayGain::albumPeak, v);
        break;
      case Field::mediaKind:
        if (out.mediaKind.empty()) {
          // A number is read as a "stik" code, so "2" gives "audiobook"; other text is cut to its
          // first word in lower case. An unknown number gives an empty name, which leaves the
          // field open for a later item.
          if (auto n = parseInt(v))
            out.mediaKind = mediaKindName(*n);
          else
            out.mediaKind = lowerAscii(leadingWord(trim(v)));
          // "Normal" as a word means the same as "music" here, so both spellings end in one name.
          if (out.mediaKind == "normal") out.mediaKind = "music";
        }
        break;
      case Field::podcast: {
        const std::string t = trim(v);
        // The flag is just noted here, since an item naming the media kind may still follow and
        // takes precedence.
        if (!t.empty() && t != "0") podcastFlag = true;
        break;
      }
      case Field::podcastUrl:
        setOnce(out.podcastUrl, v);
        break;
      case Field::episodeId:
        setOnce(out.episodeId, v);
        break;
      case Field::description:
        setOnce(out.description, v);
        break;
    }
  }
  // Values "A" and "B" become the artist "A; B". They also become the artists list, unless ARTISTS
  // items or an earlier call filled it. A single value leaves the list alone, and an artist
  // already present in `out` makes the collected values go unused.
  if (out.artist.empty() && !artistValues.empty()) {
    out.artist = artistValues.front();
    for (std::size_t i = 1; i < artistValues.size(); ++i) out.artist += "; " + artistValues[i];
    if (out.artists.empty() && artistValues.size() > 1) out.artists = artistValues;
  }
  // The same rule for album artists, with ALBUMARTISTS items taking precedence for the list.
  if (out.albumArtist.empty() && !albumArtistValues.empty()) {
    out.albumArtist = albumArtistValues.front();
    for (std::size_t i = 1; i < albumArtistValues.size(); ++i) out.albumArtist += "; " + albumArtistValues[i];
    if (out.albumArtists.empty() && albumArtistValues.size() > 1) out.albumArtists = albumArtistValues;
  }
  // Has to wait until the loop is over, so that an explicit media kind wins wherever it stands
  // among the items.
  if (out.mediaKind.empty() && podcastFlag) out.mediaKind = "podcast";
  if (out.replayGain && out.replayGain->empty()) out.replayGain.reset();
}

// Numbers 0 to 20 are cast directly, so the enumerators of PictureType must keep these values; 21
// and above become other.
PictureType pictureTypeFromNumber(std::uint32_t number) {
  return number <= 20 ? static_cast<PictureType>(number) : PictureType::other;
}

}  // namespace tags
