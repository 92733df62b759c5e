// Every format the writer takes, each with the other tags, frames and pictures such files carry: every field is
// edited, cleared and edited again, and after each step our reader, which merges all of a file's tags, and mutagen
// both see the edit, while the audio packets and what the edit did not touch stay as they were.
#include <filesystem>
#include <functional>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/text.hpp"
#include "kz_core/local/tag_writer.hpp"
#include "support/audio_fixtures.hpp"
#include "tags/read.hpp"

namespace kz::local {
namespace {

namespace fs = std::filesystem;

/// The audio packets' digest without decoding: the bytes the tags sit around. ffmpeg's reader of Monkey's Audio
/// files counts the bytes after the last frame (the APE tag) into that frame's packet, so for those the decoded
/// audio is compared instead.
std::string packetDigest(const fs::path& path) {
  if (path.extension() == ".ape") return fixtures::audioDigest(path);
  std::string out, errors;
  // Stream copy hands the encoded packets to the md5 muxer as they are, so the digest moves if the
  // bytes move. Mapping just the audio streams matters, because ffmpeg shows an embedded cover as
  // a video stream and a cover edit would otherwise change the result. A failed run is reported
  // here but does not stop the function, which returns a string and so cannot use the ASSERT
  // macros.
  EXPECT_EQ(fixtures::run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-i", path.string(), "-map", "0:a", "-c",
                           "copy", "-f", "md5", "-"},
                          &out, &errors),
            0)
      << errors;
  return out;
}

// Joins without escaping, so a single value "A,B" prints the same as the two values "A" and "B".
// Keep commas out of the values used in the steps.
std::string joined(const std::vector<std::string>& values) { return base::text::join(values, ","); }

// An absent number prints as nothing while a stored zero prints as "0". That is how the "cleared"
// step, which passes 0 for bpm and originalYear, demands that the field be gone: "bpm=" matches
// and "bpm=0" does not.
std::string number(const std::optional<int>& n) { return n ? std::to_string(*n) : ""; }

/// What our reader makes of the file, field by field, in the edit's terms.
std::string ours(const fs::path& path, const CoverBytes& front, bool listsArtists) {
  const auto m = ::tags::readMetadata(path.string(), {.getImage = true});
  // Picks the names whose role matches exactly and keeps the reader's order, so the expected
  // strings depend on that order too.
  auto credits = [&](const std::string& role) {
    std::vector<std::string> names;
    for (const auto& c : m.credits)
      if (c.role == role) names.push_back(c.name);
    return joined(names);
  };
  // Pictures of other types, such as the back covers the rows plant, leave this untouched. "other"
  // means a front cover exists but its bytes differ from the new one. With several front covers,
  // the last one decides.
  std::string cover = "none";
  for (const auto& p : m.pictures)
    if (p.pictureType == ::tags::PictureType::coverFront) cover = p.bytes == front ? "new" : "other";
  // The labels and their order must match the expected strings in steps() letter for letter, since
  // the test compares whole lines. For a format that keeps no separate artist lists both sides
  // print "-", which takes those two fields out of the comparison.
  return fmt::format(
      "title={} artist={} artists={} album={} albumArtist={} albumArtists={} compilation={} track={} disc={} year={} "
      "genres={} composers={} conductors={} lyricists={} series={} seriesPart={} grouping={} discSubtitle={} "
      "originalYear={} moods={} comment={} bpm={} releaseType={} label={} cover={}",
      m.title, m.artist, listsArtists ? joined(m.artists) : "-", m.album, m.albumArtist,
      listsArtists ? joined(m.albumArtists) : "-", m.compilation, number(m.trackNumber), number(m.discNumber),
      number(m.year), joined(m.genres), credits("composer"), credits("conductor"), credits("lyricist"), m.series,
      m.seriesPart ? fmt::format("{}", *m.seriesPart) : "", m.grouping, m.discSubtitle, number(m.originalYear),
      joined(m.moods), m.comment, number(m.bpm), m.releaseType, m.label, cover);
}

/// What mutagen reads from the file's main tag, in the same terms, and the tags beside it.
constexpr const char* kTheirs = R"py(
import base64
from mutagen.id3 import ID3
from mutagen.apev2 import APEv2, error as ApeError
from mutagen.mp4 import MP4Tags
from mutagen.flac import Picture
f = mutagen.File(path)
t = f.tags
front = open(path + '.front', 'rb').read()
def clean(values):
    out = []
    for v in values:
        for part in str(v).replace('\0', ';').split(';') if key in ('genre',) else [str(v)]:
            if part.strip() and part.strip() not in out:
                out.append(part.strip())
    return out
def cover(datas):
    datas = list(datas)
    return 'none' if not datas else ('new' if front in datas else 'other')
fields = ['title', 'artist', 'album', 'albumartist', 'date', 'track', 'disc', 'genre', 'composer', 'grouping',
          'comment', 'bpm', 'label']
if isinstance(t, ID3):
    ids = dict(title='TIT2', artist='TPE1', album='TALB', albumartist='TPE2', date='TDRC', track='TRCK', disc='TPOS',
               genre='TCON', composer='TCOM', grouping='GRP1', bpm='TBPM', label='TPUB')
    get = lambda k: [c.text[0] for c in t.getall('COMM') if c.desc == ''] if k == 'comment' else (
        [str(x) for x in t[ids[k]].text] if ids[k] in t else [])
    pictures = cover(p.data for p in t.getall('APIC') if p.type == 3)
elif isinstance(t, MP4Tags):
    ids = dict(title='\xa9nam', artist='\xa9ART', album='\xa9alb', albumartist='aART', date='\xa9day', track='trkn',
               disc='disk', genre='\xa9gen', composer='\xa9wrt', grouping='\xa9grp', comment='\xa9cmt', bpm='tmpo',
               label='----:com.apple.iTunes:LABEL')
    def get(k):
        values = t.get(ids[k], [])
        if k in ('track', 'disc'):
            return [v[0] for v in values]
        return [bytes(v).decode() if isinstance(v, bytes) else v for v in values]
    pictures = cover(bytes(c) for c in t.get('covr', []))
elif isinstance(t, APEv2):
    ids = dict(title='Title', artist='Artist', album='Album', albumartist='Album Artist', date='Year', track='Track',
               disc='Disc', genre='Genre', composer='Composer', grouping='Grouping', comment='Comment', bpm='BPM',
               label='Label')
    get = lambda k: list(t[ids[k]]) if ids[k] in t else []
    pictures = cover(t[k].value.split(b'\0', 1)[1] for k in t.keys() if k.lower() == 'cover art (front)')
else:
    ids = dict(track='tracknumber', disc='discnumber')
    get = lambda k: t.get(ids.get(k, k), [])
    if hasattr(f, 'pictures'):
        datas = [p.data for p in f.pictures if p.type == 3]
    else:
        datas = [p.data for p in (Picture(base64.b64decode(b)) for b in t.get('metadata_block_picture', [])) if p.type == 3]
    pictures = cover(datas)
out = []
for key in fields:
    values = clean(get(key))
    if key in ('track', 'disc'):
        values = [str(v).split('/')[0] for v in values]
    out.append('%s=%s' % (key, ','.join(str(v) for v in values)))
out.append('cover=' + pictures)
print(' '.join(out))
)py";

// The script picks the branch by the type of tag mutagen opened, then evens out the formats:
// genres are split at semicolons and NULs, repeats are dropped, and a track such as "3/12" is cut
// to "3". That lets one expected string serve each row. The script uses `mutagen` and `path`
// without defining them, so the helper that runs it has to supply both.
std::string theirs(const fs::path& path, const CoverBytes& front) {
  // The script is given no cover bytes, so they travel in a file beside the audio. The suffix must
  // stay the same as the one the script opens.
  fixtures::writeBytes(path.string() + ".front", front);
  return fixtures::mutagen(path, kTheirs);
}

/// One step of the round: the changes, and what both readers must then see.
struct Step {
  // More than a label for failure messages: the test compares it with "edited" to decide when the
  // full `kept` output is checked, so renaming the first step would silently skip that check.
  std::string name;
  TagChanges changes;
  // A function, because the expected line depends on whether the row's format keeps artist lists.
  // The mutagen script never prints those lists, so its expectation can be a plain string.
  std::function<std::string(bool listsArtists)> ours;
  std::string theirs;
};

/// A file of one format, made with the tags, frames and pictures a real file of that kind carries. `kept` prints
/// two lines: what no edit names (unknown frames and items), which must come through every step as it was, and the
/// back covers and other second things, which the first edit (a new front cover) must leave.
struct Row {
  // Also the name of the row's folder, so it must be unique and usable as a path component.
  std::string name;
  std::function<fs::path(const fs::path& dir)> make;
  // A Python script for mutagen. When empty, both checks of untouched content are skipped for the
  // row, as for the tagless mp3.
  std::string kept;
  // The first line `kept` must print, compared after the first step and again after the last.
  std::string unnamed;
  // The second line `kept` must print, compared after the first step alone, because the later
  // steps remove the cover and edit the artist, which this line may depend on.
  std::string afterCover;
  bool listsArtists = true;
};

// At 40 bytes this does not fit the 30-byte title field of ID3v1. In a file with several tags, a
// merged read that took the title from there would show it cut and fail the comparison.
const std::string kLongTitle = "A title that runs well past thirty bytes";
const std::string kLongArtist = "An artist whose name is longer than thirty bytes";

// The steps run in order on the same file, so each expectation includes what earlier steps left
// behind. A field missing from a step's changes is expected to keep its value, while an empty
// string, an empty list or a zero clears it. The designated initializers must follow the order in
// which TagChanges declares its members, or the code does not compile.
std::vector<Step> steps(const CoverBytes& front) {
  const std::vector<std::string> two{"A", "B"};
  return {
      {"edited",
       {.title = kLongTitle,
        .album = "Album One",
        .artist = kLongArtist,
        .artists = std::vector<std::string>{kLongArtist, "Second"},
        .albumArtist = "Band & Co",
        .albumArtists = two,
        .compilation = true,
        .trackNumber = 3,
        .discNumber = 2,
        .year = 2001,
        .genres = std::vector<std::string>{"Jazz", "Blues"},
        .composers = std::vector<std::string>{"Bach"},
        .series = "Saga",
        .seriesPart = "2",
        .conductors = std::vector<std::string>{"Karajan"},
        .lyricists = std::vector<std::string>{"Brecht"},
        .grouping = "Group",
        .discSubtitle = "Side A",
        .originalYear = 1999,
        .moods = std::vector<std::string>{"calm"},
        .comment = "First comment",
        .bpm = 120,
        .releaseType = " EP ",
        .label = "Label One",
        .cover = front},
       [](bool lists) {
         // The release type was given as " EP " and must read back trimmed and in lower case, as
         // "ep". The artist and album artist are separate from their lists: "Band & Co" is the
         // shown name while the list holds A and B.
         return fmt::format(
             "title={} artist={} artists={} album=Album One albumArtist=Band & Co albumArtists={} compilation=true "
             "track=3 disc=2 year=2001 genres=Jazz,Blues composers=Bach conductors=Karajan lyricists=Brecht "
             "series=Saga seriesPart=2 grouping=Group discSubtitle=Side A originalYear=1999 moods=calm "
             "comment=First comment bpm=120 releaseType=ep label=Label One cover=new",
             kLongTitle, kLongArtist, lists ? kLongArtist + ",Second" : "-", lists ? "A,B" : "-");
       },
       fmt::format("title={} artist={} album=Album One albumartist=Band & Co date=2001 track=3 disc=2 genre=Jazz,Blues "
                   "composer=Bach grouping=Group comment=First comment bpm=120 label=Label One cover=new",
                   kLongTitle, kLongArtist)},
      {"cleared",
       {.title = "",
        .album = "",
        .artist = "",
        .artists = std::vector<std::string>{},
        .albumArtist = "",
        .albumArtists = std::vector<std::string>{},
        .compilation = false,
        .genres = std::vector<std::string>{},
        .composers = std::vector<std::string>{},
        .series = "",
        .seriesPart = "",
        .conductors = std::vector<std::string>{},
        .lyricists = std::vector<std::string>{},
        .grouping = "",
        .discSubtitle = "",
        .originalYear = 0,
        .moods = std::vector<std::string>{},
        .comment = " ",
        .bpm = 0,
        .releaseType = "",
        .label = "",
        .removeCover = true},
       [](bool lists) {
         // Track 3, disc 2 and year 2001 remain from the first step because this one does not name
         // them. The comment was set to a single space, which must count as clearing it.
         return fmt::format(
             "title= artist= artists={} album= albumArtist= albumArtists={} compilation=false track=3 disc=2 "
             "year=2001 genres= composers= conductors= lyricists= series= seriesPart= grouping= discSubtitle= "
             "originalYear= moods= comment= bpm= releaseType= label= cover=none",
             lists ? "" : "-", lists ? "" : "-");
       },
       "title= artist= album= albumartist= date=2001 track=3 disc=2 genre= composer= grouping= comment= bpm= label= "
       "cover=none"},
      {"edited again",
       {.title = "Two",
        .album = "Album Two",
        .artist = "Solo",
        .albumArtist = "Solo",
        .trackNumber = 4,
        .discNumber = 1,
        .year = 2010,
        .genres = std::vector<std::string>{"Rock"},
        .composers = std::vector<std::string>{"Handel"},
        .grouping = "G2",
        .comment = "Second comment",
        .bpm = 90,
        .label = "Label Two",
        .cover = front},
       [](bool lists) {
         // The artist changes here without an artist list, and the list must stay empty instead of
         // picking up "Solo". Fields this step leaves out, such as series and moods, must stay
         // cleared and not return from an older tag in the file.
         return fmt::format(
             "title=Two artist=Solo artists={} album=Album Two albumArtist=Solo albumArtists={} compilation=false "
             "track=4 disc=1 year=2010 genres=Rock composers=Handel conductors= lyricists= series= seriesPart= "
             "grouping=G2 discSubtitle= originalYear= moods= comment=Second comment bpm=90 releaseType= "
             "label=Label Two cover=new",
             lists ? "" : "-", lists ? "" : "-");
       },
       "title=Two artist=Solo album=Album Two albumartist=Solo date=2010 track=4 disc=1 genre=Rock composer=Handel "
       "grouping=G2 comment=Second comment bpm=90 label=Label Two cover=new"},
  };
}

// VERSION and V1 are not defined here; id3Extras() puts them in front. A file without an ID3
// header makes mutagen throw, so the script starts from an empty tag in that case. Picture type 4
// is the back cover, which a new front cover must not replace.
constexpr const char* kId3Extras = R"py(
from mutagen.id3 import ID3, PRIV, APIC, TPE1, TIT2, ID3NoHeaderError
try:
    t = ID3(path)
except ID3NoHeaderError:
    t = ID3()
t.add(PRIV(owner='kestrune.test', data=b'\x00\x01keep me'))
t.add(APIC(encoding=3, mime='image/jpeg', type=4, desc='back', data=b'\xff\xd8 back cover'))
t.add(TIT2(encoding=3, text=['Old title']))
t.add(TPE1(encoding=3, text=['Old artist']))
t.save(path, v2_version=VERSION, v1=V1)
)py";

// Prints the private frame's bytes first and the back covers' descriptions second, the line order
// that Row expects.
constexpr const char* kId3Kept = R"py(
from mutagen.id3 import ID3
t = ID3(path)
print(t.getall('PRIV')[0].data)
print([p.desc for p in t.getall('APIC') if p.type == 4])
)py";

// For version 3 and v1 0 the script begins with "VERSION = 3" and "V1 = 0". With v1 at 0, mutagen
// strips any ID3v1 tag while saving, so a script that appends one has to run after this one.
std::string id3Extras(int version, int v1) { return fmt::format("VERSION = {}\nV1 = {}\n{}", version, v1, kId3Extras); }

/// An APE tag with stale values and an item of its own, as other programs leave them, then an ID3v1 tag.
constexpr const char* kApeExtras = R"py(
from mutagen.apev2 import APEv2, APEBinaryValue
t = APEv2()
t['Title'] = 'Old title'
t['Artist'] = 'Old artist'
t['Album'] = 'Old album'
t['Genre'] = 'Polka'
t['Comment'] = 'Old comment'
t['Custom'] = 'keep me'
t['Cover Art (Back)'] = APEBinaryValue(b'back.jpg\0\xff\xd8 back cover')
t.save(path)
tag = b'TAG' + b'Old title'.ljust(30, b'\0') + b'Old artist'.ljust(30, b'\0') + b'Old album'.ljust(30, b'\0')
tag += b'1980' + b'Old comment'.ljust(28, b'\0') + b'\0\x07\x08'
open(path, 'ab').write(tag)
)py";

// An ID3v1 tag is the last 128 bytes of the file: "TAG", 30 bytes of title, then the artist at 33
// to 63. Printing the first three bytes shows that the tag is still there and still last. The
// artist goes on the second line because later steps change it.
constexpr const char* kApeKept = R"py(
from mutagen.apev2 import APEv2
t = APEv2(path)
v1 = open(path, 'rb').read()[-128:]
print(t['Custom'], v1[:3])
print([k for k in t.keys() if k.lower() == 'cover art (back)'], repr(v1[33:63].rstrip(b'\0').decode()))
)py";

std::vector<Row> rows() {
  auto audio = [](std::string extension, std::vector<std::pair<std::string, std::string>> metadata = {},
                  bool tagless = false) {
    // Captures by value, since the factory runs long after audio() has returned and references to
    // its parameters would dangle.
    return [=](const fs::path& dir) {
      return fixtures::makeAudio(dir, "song",
                                 {.extension = extension, .seconds = 0.3, .metadata = metadata, .tagless = tagless});
    };
  };
  // Wraps a factory so that the script runs on the finished file. Nested calls run from the inside
  // out: in the row with three tags the ID3v2 tag is saved first, then the APE tag, and the ID3v1
  // tag is appended last.
  auto withScript = [](std::function<fs::path(const fs::path&)> make, std::string script) {
    return [=](const fs::path& dir) {
      const auto path = make(dir);
      fixtures::mutagen(path, script);
      return path;
    };
  };
  // One script serves FLAC, Ogg Vorbis and Opus. FLAC has picture blocks of its own, while the Ogg
  // formats carry the same structure as base64 text in a comment. The two ARTIST values check that
  // an edit replaces both and not just the first.
  const std::string vorbisExtras = R"py(
import base64
from mutagen.flac import Picture
f = mutagen.File(path)
f['CUSTOM'] = 'keep me'
f['ARTIST'] = ['Old artist', 'Another old artist']
p = Picture()
p.type, p.mime, p.desc, p.data = 4, 'image/jpeg', 'back', b'\xff\xd8 back cover'
if hasattr(f, 'add_picture'):
    f.add_picture(p)
else:
    f['METADATA_BLOCK_PICTURE'] = [base64.b64encode(p.write()).decode()]
f.save()
)py";
  // Comment names are case-insensitive, so "custom" finds the CUSTOM field. The value prints as a
  // Python list, hence the brackets in the expected "['keep me']".
  const std::string vorbisKept = R"py(
import base64
from mutagen.flac import Picture
f = mutagen.File(path)
pictures = f.pictures if hasattr(f, 'pictures') else [Picture(base64.b64decode(b)) for b in f.get('metadata_block_picture', [])]
print(f['custom'])
print([p.desc for p in pictures if p.type == 4])
)py";
  // The part of the artist that fits the ID3v1 field: "An artist whose name is longer", exactly 30
  // bytes with no trailing space.
  const std::string cutArtist = kLongArtist.substr(0, 30);
  // The expected outputs are what Python prints, with quotes, brackets and byte escapes included.
  // MP4 covers carry no picture type, so the m4a row counts them and expects one. The WAV script
  // walks the INFO chunks, each padded to an even length: 7 bytes of data advance it by 8 + 7 + 1
  // = 16.
  return {
      {"mp3 with ID3v2.3", withScript(audio("mp3", {}, true), id3Extras(3, 0)), kId3Kept, "b'\\x00\\x01keep me'",
       "['back']"},
      {"mp3 with ID3v2.4", withScript(audio("mp3", {{"title", "Old"}}), id3Extras(4, 0)), kId3Kept,
       "b'\\x00\\x01keep me'", "['back']"},
      {"mp3 with ID3v2.4, APE and ID3v1", withScript(withScript(audio("mp3", {}, true), id3Extras(4, 0)), kApeExtras),
       kApeKept, "keep me b'TAG'", "['Cover Art (Back)'] '" + cutArtist + "'"},
      {"tagless mp3", audio("mp3", {}, true), "", "", ""},
      {"flac with pictures", withScript(audio("flac", {{"title", "Old"}}), vorbisExtras), vorbisKept, "['keep me']",
       "['back']"},
      {"m4a", withScript(audio("m4a", {{"title", "Old"}}), R"py(
from mutagen.mp4 import MP4FreeForm
f = mutagen.File(path)
f['----:org.example:CUSTOM'] = [MP4FreeForm(b'keep me')]
f.save()
)py"),
       "f = mutagen.File(path)\nprint(bytes(f['----:org.example:CUSTOM'][0]))\nprint(len(f['covr']))\n", "b'keep me'",
       "1", false},
      {"ogg vorbis", withScript(audio("ogg", {{"title", "Old"}}), vorbisExtras), vorbisKept, "['keep me']", "['back']"},
      {"opus", withScript(audio("opus", {{"title", "Old"}}), vorbisExtras), vorbisKept, "['keep me']", "['back']"},
      {"wav with LIST INFO",
       audio("wav", {{"title", "Old title"}, {"artist", "Old artist"}, {"genre", "Polka"}, {"comment", "Old"}}), R"py(
import struct
data = open(path, 'rb').read()
at = data.index(b'INFO') + 4
end = at - 4 + struct.unpack('<I', data[at - 8:at - 4])[0]
out = []
while at + 8 <= end:
    key, size = data[at:at + 4].decode(), struct.unpack('<I', data[at + 4:at + 8])[0]
    out.append('%s=%s' % (key, data[at + 8:at + 8 + size].rstrip(b'\0').decode()))
    at += 8 + size + (size & 1)
print([o for o in out if o.startswith('ISFT')] != [])
print(' '.join(o for o in out if not o.startswith('ISFT')))
)py",
       "True", "IART=" + kLongArtist + " ICMT=First comment IGNR=Jazz; Blues INAM=" + kLongTitle},
      {"aiff", withScript(audio("aiff", {}, true), R"py(
from mutagen.aiff import AIFF
from mutagen.id3 import PRIV, APIC
f = AIFF(path)
f.add_tags()
f.tags.add(PRIV(owner='kestrune.test', data=b'\x00\x01keep me'))
f.tags.add(APIC(encoding=3, mime='image/jpeg', type=4, desc='back', data=b'\xff\xd8 back cover'))
f.save()
)py"),
       "f = mutagen.File(path)\nprint(f.tags.getall('PRIV')[0].data)\nprint([p.desc for p in f.tags.getall('APIC') if "
       "p.type == 4])\n",
       "b'\\x00\\x01keep me'", "['back']"},
      {"ape with ID3v1",
       [=](const fs::path& dir) {
         // ffmpeg can read Monkey's Audio but not write it, so the audio is made as a tagless WAV,
         // encoded with jmac and tagged afterwards. The WAV is then dropped, leaving the encoded
         // file alone in the row's folder.
         const auto wav = audio("wav", {}, true)(dir);
         const auto ape = dir / "song.ape";
         std::string errors;
         EXPECT_EQ(fixtures::run({"jmac", "c2", wav.string(), ape.string()}, nullptr, &errors), 0) << errors;
         fs::remove(wav);
         fixtures::mutagen(ape, kApeExtras);
         return ape;
       },
       kApeKept, "keep me b'TAG'", "['Cover Art (Back)'] '" + cutArtist + "'"},
  };
}

TEST(TagFormatsTest, EveryFieldEditedClearedAndEditedAgainInEveryFormat) {
  const fs::path root = fixtures::testFolder();
  // The same picture goes into the first and third steps, so "new" in the last step also shows
  // that a cover can be added again after it was removed.
  const CoverBytes front = fixtures::makePng(root, 8, "blue");
  for (const auto& row : rows()) {
    SCOPED_TRACE(row.name);
    const fs::path dir = root / row.name;
    // Files from an earlier run would otherwise carry their tags and pictures into this one.
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path path = row.make(dir);
    // Taken after the row's scripts have added their tags and before the first edit, so it is the
    // baseline for each later step.
    const std::string audio = packetDigest(path);
    // Two empty digests would compare equal, and the audio checks below would then pass without
    // having compared anything.
    ASSERT_FALSE(audio.empty());
    EXPECT_TRUE(writesTagsInto(path.string()));
    for (const auto& step : steps(front)) {
      SCOPED_TRACE(step.name);
      // A throw ends the whole test, including the remaining rows, since the next steps'
      // expectations build on this edit having been made.
      ASSERT_NO_THROW(writeTagChanges(path.string(), step.changes));
      EXPECT_EQ(ours(path, front, row.listsArtists), step.ours(row.listsArtists));
      // The newline is the one Python's print adds after the line.
      EXPECT_EQ(theirs(path, front), step.theirs + "\n");
      EXPECT_EQ(packetDigest(path), audio);
      // Checked right after the first edit, while the back covers must still be there. Both lines
      // of the output count at this point.
      if (!row.kept.empty() && step.name == "edited")
        EXPECT_EQ(fixtures::mutagen(path, row.kept), row.unnamed + "\n" + row.afterCover + "\n");
    }
    if (!row.kept.empty()) {
      // After all the steps just the first line is compared, cut at the newline: what no edit
      // named must have survived the clearing and the second round as well.
      const std::string kept = fixtures::mutagen(path, row.kept);
      EXPECT_EQ(kept.substr(0, kept.find('\n')), row.unnamed);
    }
  }
}

}  // namespace
}  // namespace kz::local
