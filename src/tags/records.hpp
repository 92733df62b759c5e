// A file's full tag record by format, read for rewriting: every value the writers change, and everything else
// kept as it was read so that it is written back unchanged.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "tags/ape_tag.hpp"
#include "tags/audio_metadata.hpp"
#include "tags/id3v2.hpp"
#include "tags/mp4.hpp"

namespace tags {

/// The fields of an ID3v1 tag at the end of a file, as text (Latin-1 read as UTF-8, trimmed); an empty text or none
/// is a field the tag does not hold. Only the fields that differ from what was read are written again, so the
/// others keep their bytes.
struct Id3v1Values {
  std::string title, artist, album, year, comment;
  std::optional<int> track;
  std::string genre;  // the genre's name

  bool operator==(const Id3v1Values&) const = default;
};

/// An APE tag (on a file without an ID3v2 tag, or beside one): its items in order, and the ID3v1 tag after it.
struct ApeMetadata {
  std::vector<ApeItem> items;
  std::optional<Id3v1Values> id3v1;
};

/// MP3: an ID3v2 tag (or the values of an ID3v1 tag, or nothing, which the writer turns into a new ID3v2.4 tag),
/// with the file's other tags beside it, which an edit keeps in step.
struct Mp3Metadata {
  std::optional<std::string> title;            // TIT2
  std::optional<std::string> album;            // TALB
  std::optional<std::string> artist;           // TPE1
  std::optional<std::string> albumArtist;      // TPE2
  std::optional<std::string> conductor;        // TPE3
  std::optional<std::string> composer;         // TCOM
  std::optional<std::string> lyricist;         // TEXT
  std::optional<std::string> contentGroup;     // TIT1
  std::optional<std::string> publisher;        // TPUB
  std::optional<std::string> bpm;              // TBPM
  std::optional<int> trackNumber, trackTotal;  // TRCK "n/total"
  std::optional<int> discNumber, discTotal;    // TPOS "n/total"
  std::optional<int> year;                     // TDRC (TYER in ID3v2.3)
  std::string date;                            // the TDRC text as read: written again while its year is `year`
  std::optional<int> toryYear;                 // TORY
  std::string originalDate;                    // TDOR as read
  std::string movementName;                    // MVNM as read
  std::string movementNumber;                  // MVIN as read
  std::vector<std::string> genres;             // TCON
  /// All values of the mapped text frames that held two or more, by frame id.
  std::map<std::string, std::vector<std::string>> multiValues;
  /// Every frame not mapped above, raw, in file order (TXXX, COMM, TDOR, MVNM, private frames ...).
  std::vector<Id3Frame> frames;
  std::vector<Picture> pictures;  // APIC
  /// An APE tag after the audio (before any ID3v1 tag); none when the file has none.
  std::optional<std::vector<ApeItem>> ape;
  std::optional<Id3v1Values> id3v1;

  // What was read, so that unchanged values are written back as the very frames they came from.
  struct Source {
    int major = 4;
    bool hadId3v2 = false;
    std::map<std::string, std::vector<Id3Frame>> mappedFrames;  // by id, as read (flags converted to 2.4)
    std::vector<std::pair<Picture, Id3Frame>> pictures;
    std::vector<std::string> genres;
  } source;
};

/// FLAC, Ogg Vorbis and Opus (and, read only, WebM and other Ogg streams): Vorbis comments.
struct VorbisMetadata {
  std::vector<std::string> title, album, artist, albumArtist;
  std::vector<int> trackNumber, trackTotal, discNumber, discTotal;
  std::vector<std::string> dates;  // DATE texts
  std::vector<std::string> genres, organization, composers;
  std::vector<std::pair<std::string, std::string>> comments;  // every other comment, (key, value), in file order
  std::vector<Picture> pictures;
  std::string vendor;
};

/// MP4: the standard items, the freeform items by name, and every other item kept raw.
struct Mp4Metadata {
  std::optional<std::string> title;            // ©nam
  std::optional<std::string> artist;           // ©ART
  std::optional<std::string> albumArtist;      // aART
  std::optional<std::string> album;            // ©alb
  std::optional<std::string> day;              // ©day
  std::optional<int> trackNumber, trackTotal;  // trkn
  std::optional<int> discNumber, discTotal;    // disk
  std::optional<std::string> genre;            // ©gen
  std::optional<std::string> composer;         // ©wrt
  std::optional<std::string> grouping;         // ©grp
  std::optional<std::string> comment;          // ©cmt
  std::optional<int> bpm;                      // tmpo
  bool compilation = false;                    // cpil
  std::optional<std::string> movementName;     // ©mvn
  std::optional<int> movementNumber;           // ©mvi
  std::vector<Picture> covers;                 // covr
  /// Freeform ("----") items by name, in file order; new ones are written with the mean "com.apple.iTunes".
  std::vector<std::pair<std::string, std::string>> freeform;

  std::vector<Mp4Item> sourceItems;  // the item list as read
};

/// One entry of a WAV file's INFO list: its four-letter id and its data as stored.
struct RiffInfoItem {
  std::string id;
  Bytes data;

  bool operator==(const RiffInfoItem&) const = default;
};

/// WAV and AIFF: the ID3v2 tag in its chunk (an empty record when there is none), and a WAV file's first INFO list,
/// which an edit keeps in step.
struct RiffMetadata {
  Mp3Metadata id3;
  std::optional<std::vector<RiffInfoItem>> info;
};

using FormatRecord = std::variant<Mp3Metadata, VorbisMetadata, Mp4Metadata, ApeMetadata, RiffMetadata>;

}  // namespace tags
