// Reading tags from real files made by ffmpeg and tagged by mutagen.
#include "tags/read.hpp"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "support/audio_fixtures.hpp"
#include "tags/errors.hpp"

namespace tags {
namespace {

namespace fs = std::filesystem;

// Makes audio files with known tags and compares the AudioMetadata that readMetadata returns with
// the values put in. One parameterised test runs the same basic tags through a list of formats;
// the others go into the details of ID3, APE, FLAC, MP4 and Matroska. The Python scripts see the
// audio file as `path` and open pictures lying next to it, so a picture has to be written to `dir`
// before its script runs. The last test feeds in files that can't be read and checks that the
// exception carries the path.
class ReadTest : public ::testing::Test {
 protected:
  fs::path dir = fixtures::testFolder();
};

struct FormatCase {
  // Also serves as the suffix of the test's name, so it must be unique in the list and hold
  // nothing but letters, digits and underscores.
  std::string extension;
  // The rate expected back, not one passed to makeAudio. Opus works at 48000 Hz, hence the
  // different value in its row.
  int sampleRate;
  // Compared exactly with what was read; the two rows that name a codec tell AAC from ALAC.
  std::string codec;
};

class ReadEachFormat : public ReadTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(ReadEachFormat, ReadsTheBasicTagsAndProperties) {
  const FormatCase& c = GetParam();
  const auto path = fixtures::makeAudio(dir, "tone",
                                        {.extension = c.extension,
                                         .seconds = 2.0,
                                         .metadata = {{"title", "Tone Ä"},
                                                      {"artist", "Someone"},
                                                      {"album", "Album"},
                                                      {"date", "1999"},
                                                      {"genre", "Rock"},
                                                      {"track", "3"}}});
  const AudioMetadata m = readMetadata(path.string());
  EXPECT_EQ(m.title, "Tone Ä");
  EXPECT_EQ(m.artist, "Someone");
  EXPECT_EQ(m.album, "Album");
  EXPECT_EQ(m.year, 1999);
  EXPECT_EQ(m.genres, std::vector<std::string>{"Rock"});
  // WAV is left out of this one check; its other tags are still compared.
  if (c.extension != "wav") EXPECT_EQ(m.trackNumber, 3);
  // Must be an ASSERT: the next line dereferences the optional.
  ASSERT_TRUE(m.durationMs);
  // Lossy encoders add padding and work in whole frames, so the length is not exactly 2000 ms. An
  // MP3 frame at 44100 Hz lasts 1152 / 44100 s, about 26 ms, so 120 ms leaves room for about four.
  EXPECT_NEAR(static_cast<double>(*m.durationMs), 2000, 120);
  EXPECT_EQ(m.sampleRate, c.sampleRate);
  EXPECT_EQ(m.channels, 2);
  // The bound pins the unit to bits per second: a value in kilobits, such as 128, would fail.
  EXPECT_TRUE(m.bitrate && *m.bitrate > 1000) << c.extension;
  EXPECT_EQ(m.codec, c.codec);
}

INSTANTIATE_TEST_SUITE_P(Formats, ReadEachFormat,
                         ::testing::Values(FormatCase{"mp3", 44100, ""}, FormatCase{"flac", 44100, ""},
                                           FormatCase{"ogg", 44100, ""}, FormatCase{"opus", 48000, ""},
                                           FormatCase{"m4a", 44100, "aac"}, FormatCase{"alac", 44100, "alac"},
                                           FormatCase{"wav", 44100, ""}, FormatCase{"aiff", 44100, ""},
                                           FormatCase{"webm", 48000, ""}, FormatCase{"oga", 44100, ""},
                                           FormatCase{"wma", 44100, ""}, FormatCase{"aac", 44100, ""}),
                         [](const auto& info) { return info.param.extension; });

TEST_F(ReadTest, Id3v24FramesMapToTheirFields) {
  // Made without tags, so that the values checked below can come only from the script.
  const auto path = fixtures::makeAudio(dir, "rich", {.tagless = true});
  const auto png = fixtures::makePng(dir);
  const auto jpeg = fixtures::makeJpeg(dir);
  fixtures::writeBytes(dir / "front.png", png);
  fixtures::writeBytes(dir / "back.jpg", jpeg);
  // The frames mix text encodings on purpose: 0 is Latin-1, 1 is UTF-16 with a byte order mark and
  // 3 is UTF-8. The names of the TXXX frames differ in case for the same reason, as programs write
  // them both ways.
  fixtures::mutagen(path, R"py(
from mutagen.id3 import *
from mutagen.id3._frames import *
t = ID3()
t.add(TIT2(encoding=3, text=["Title"]))
t.add(TPE1(encoding=3, text=["A & B"]))
t.add(TXXX(encoding=3, desc="ARTISTS", text=["A", "B"]))
t.add(TPE2(encoding=1, text=["Ünïcode Band"]))
t.add(TALB(encoding=0, text=["Caf\xe9"]))
t.add(TRCK(encoding=3, text=["4/9"]))
t.add(TPOS(encoding=3, text=["2/3"]))
t.add(TDRC(encoding=3, text=["2004-05-06"]))
t.add(TDOR(encoding=3, text=["1970"]))
t.add(TCON(encoding=3, text=["(17)", "Jazz"]))
t.add(TCOM(encoding=3, text=["Comp One", "Comp Two"]))
t.add(TPE3(encoding=3, text=["Cond"]))
t.add(TIPL(encoding=3, people=[["producer", "Prod"], ["mix", "Mixer Person"]]))
t.add(TMCL(encoding=3, people=[["piano", "Pianist"]]))
t.add(TIT1(encoding=3, text=["The Work"]))
t.add(MVNM(encoding=3, text=["Allegro"]))
t.add(MVIN(encoding=3, text=["2/4"]))
t.add(GRP1(encoding=3, text=["Group"]))
t.add(TSST(encoding=3, text=["Disc Sub"]))
t.add(TMOO(encoding=3, text=["Calm", "Warm"]))
t.add(TBPM(encoding=3, text=["121"]))
t.add(TPUB(encoding=3, text=["Label"]))
t.add(COMM(encoding=3, lang="eng", desc="iTunNORM", text=["00000"]))
t.add(COMM(encoding=3, lang="eng", desc="", text=["Main comment"]))
t.add(USLT(encoding=3, lang="eng", desc="", text="Line one\nLine two"))
t.add(TXXX(encoding=3, desc="REPLAYGAIN_TRACK_GAIN", text=["-6.50 dB"]))
t.add(TXXX(encoding=3, desc="replaygain_album_peak", text=["0.988"]))
t.add(TXXX(encoding=3, desc="MusicBrainz Album Type", text=["ep"]))
t.add(TXXX(encoding=3, desc="SERIES", text=["Saga"]))
t.add(TXXX(encoding=3, desc="SERIES-PART", text=["2.5"]))
t.add(APIC(encoding=3, mime="image/png", type=3, desc="front", data=open(path.rsplit("/", 1)[0] + "/front.png", "rb").read()))
t.add(APIC(encoding=0, mime="image/jpeg", type=4, desc="back", data=open(path.rsplit("/", 1)[0] + "/back.jpg", "rb").read()))
t.add(CHAP(element_id="c0", start_time=0, end_time=400, sub_frames=[TIT2(encoding=3, text=["Intro"])]))
t.add(CHAP(element_id="c1", start_time=400, end_time=900, sub_frames=[TIT2(encoding=3, text=["Main"])]))
t.save(path)
)py");
  const AudioMetadata m = readMetadata(path.string(), {.getImage = true});
  EXPECT_EQ(m.title, "Title");
  // The display artist stays as written and is not split at the ampersand; the list of artists
  // comes from the TXXX frame named ARTISTS.
  EXPECT_EQ(m.artist, "A & B");
  EXPECT_EQ(m.artists, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(m.albumArtist, "Ünïcode Band");
  // The script stores é as the single Latin-1 byte 0xE9; it has to come out as two bytes of UTF-8.
  EXPECT_EQ(m.album, "Café");
  // "4/9" is one frame but fills two fields, as do "2/3" for the disc and "2/4" for the movement.
  EXPECT_EQ(m.trackNumber, 4);
  EXPECT_EQ(m.trackTotal, 9);
  EXPECT_EQ(m.discNumber, 2);
  EXPECT_EQ(m.discTotal, 3);
  // The date is kept whole while the year is taken from its front; the original year has its own
  // frame, TDOR, and must not replace it.
  EXPECT_EQ(m.date, "2004-05-06");
  EXPECT_EQ(m.year, 2004);
  EXPECT_EQ(m.originalYear, 1970);
  // "(17)" is a number in the ID3v1 genre list, where 17 is Rock; "Jazz" is plain text. Both forms
  // may stand in one frame.
  EXPECT_EQ(m.genres, (std::vector<std::string>{"Rock", "Jazz"}));
  EXPECT_EQ(m.work, "The Work");
  EXPECT_EQ(m.movementName, "Allegro");
  EXPECT_EQ(m.movementNumber, 2.0);
  EXPECT_EQ(m.movementCount, 4);
  EXPECT_EQ(m.grouping, "Group");
  EXPECT_EQ(m.discSubtitle, "Disc Sub");
  EXPECT_EQ(m.moods, (std::vector<std::string>{"Calm", "Warm"}));
  EXPECT_EQ(m.bpm, 121);
  EXPECT_EQ(m.label, "Label");
  // The tag has two COMM frames. The one described as iTunNORM holds volume data and must not be
  // taken for the user's comment.
  EXPECT_EQ(m.comment, "Main comment");
  EXPECT_EQ(m.lyrics, "Line one\nLine two");
  ASSERT_TRUE(m.replayGain);
  // The unit is dropped and the number parsed: "-6.50 dB" gives -6.5. The peak below has no unit,
  // and its frame name is in lower case.
  EXPECT_EQ(m.replayGain->trackGain, -6.5);
  EXPECT_EQ(m.replayGain->albumPeak, 0.988);
  // A value the tag lacks stays empty instead of turning into 0, which would be a valid gain.
  EXPECT_FALSE(m.replayGain->albumGain);
  EXPECT_EQ(m.releaseType, "ep");
  EXPECT_EQ(m.series, "Saga");
  EXPECT_EQ(m.seriesPart, 2.5);
  const std::vector<Credit> credits = {{"composer", "Comp One", ""},  {"composer", "Comp Two", ""},
                                       {"conductor", "Cond", ""},     {"producer", "Prod", ""},
                                       {"mixer", "Mixer Person", ""}, {"performer", "Pianist", "piano"}};
  // Looks for each credit anywhere in the list, so the test does not fix their order. The role
  // "mix" is expected as "mixer", and the piano of the TMCL frame becomes the detail of a
  // performer.
  for (const auto& c : credits) EXPECT_NE(std::find(m.credits.begin(), m.credits.end(), c), m.credits.end()) << c.name;
  // Stops the test on a wrong count, because the lines below index into the list.
  ASSERT_EQ(m.pictures.size(), 2u);
  EXPECT_EQ(m.pictures[0].pictureType, PictureType::coverFront);
  EXPECT_EQ(m.pictures[0].mimetype, "image/png");
  EXPECT_EQ(m.pictures[0].description, "front");
  EXPECT_EQ(m.pictures[0].bytes, png);
  EXPECT_EQ(m.pictures[1].pictureType, PictureType::coverBack);
  EXPECT_EQ(m.pictures[1].bytes, jpeg);
  // Chapter starts are in milliseconds, and the titles come from the TIT2 frame nested in each
  // CHAP frame.
  EXPECT_EQ(m.chapters, (std::vector<Chapter>{{0, "Intro"}, {400, "Main"}}));

  EXPECT_TRUE(readMetadata(path.string()).pictures.empty());  // pictures only when asked for
}

TEST_F(ReadTest, OlderId3VersionsAndTagsAtTheEnd) {
  // ID3v2.3 in UTF-16 with unsynchronisation; an ID3v1-only file; an APE tag on an MP3.
  const auto v23 = fixtures::makeAudio(dir, "v23", {.tagless = true});
  fixtures::mutagen(v23, R"py(
from mutagen.id3 import *
from mutagen.id3._frames import *
t = ID3()
t.add(TIT2(encoding=1, text=["\xff\u00ff\u4e2d Title"]))
t.add(TYER(encoding=1, text=["1987"]))
t.add(TPE1(encoding=1, text=["One/Two"]))
t.add(APIC(encoding=1, mime="image/jpeg", type=3, desc="", data=b"\xff\xd8\xff\x00\xff\xe0" * 50))
t.save(path, v2_version=3)
)py");
  // mutagen does not unsynchronise; set the flag on a tag that has no 0xFF bytes needing it is legal too, so check
  // that the text survives either way.
  AudioMetadata m = readMetadata(v23.string(), {.getImage = true});
  // The UTF-8 bytes of U+00FF twice and U+4E2D. In UTF-16 these put 0xFF bytes into the text, next
  // to the byte order mark that has one too.
  EXPECT_EQ(m.title, "\xc3\xbf\xc3\xbf\xe4\xb8\xad Title");
  EXPECT_EQ(m.year, 1987);
  // ID3v2.3 uses the slash to separate artists, but names can contain one, so the text is kept
  // whole.
  EXPECT_EQ(m.artist, "One/Two");
  ASSERT_EQ(m.pictures.size(), 1u);
  // Six bytes 50 times. Each six hold one FF 00 pair, so wrongly undoing unsynchronisation would
  // drop 50 zeros and leave 250 bytes.
  EXPECT_EQ(m.pictures[0].bytes.size(), 300u);

  const auto v1 = fixtures::makeAudio(dir, "v1", {.tagless = true});
  // Saving with v1=2 writes both kinds of tag, and the delete at the end takes the ID3v2 one away
  // again, leaving just the 128 bytes at the end of the file.
  fixtures::mutagen(v1, R"py(
from mutagen.id3 import *
from mutagen.id3._frames import *
t = ID3()
t.add(TIT2(encoding=0, text=["Old Title"]))
t.add(TPE1(encoding=0, text=["Old Artist"]))
t.add(TRCK(encoding=0, text=["7"]))
t.add(TCON(encoding=0, text=["Blues"]))
t.save(path, v1=2)
from mutagen.id3 import delete
delete(path, delete_v1=False, delete_v2=True)
)py");
  m = readMetadata(v1.string());
  EXPECT_EQ(m.title, "Old Title");
  EXPECT_EQ(m.artist, "Old Artist");
  EXPECT_EQ(m.trackNumber, 7);
  // Blues is number 0 in the ID3v1 genre list, so a zero there must not be read as "no genre".
  EXPECT_EQ(m.genres, std::vector<std::string>{"Blues"});
  // The length comes from the audio and has to be found even though no ID3v2 tag leads the file.
  EXPECT_TRUE(m.durationMs);

  const auto ape = fixtures::makeAudio(dir, "ape", {.tagless = true});
  fixtures::mutagen(ape, R"py(
from mutagen.apev2 import APEv2
t = APEv2()
t["Title"] = "Ape Title"
t["Album Artist"] = "Ape Band"
t["Track"] = "5/10"
t["Artist"] = "X\0Y"
t.save(path)
)py");
  m = readMetadata(ape.string());
  EXPECT_EQ(m.title, "Ape Title");
  EXPECT_EQ(m.albumArtist, "Ape Band");
  EXPECT_EQ(m.trackNumber, 5);
  EXPECT_EQ(m.trackTotal, 10);
  // An APE item separates its values with a zero byte. They are joined with "; " for display and
  // kept apart in the list.
  EXPECT_EQ(m.artist, "X; Y");
  EXPECT_EQ(m.artists, (std::vector<std::string>{"X", "Y"}));
}

TEST_F(ReadTest, FlacCommentsAndPictures) {
  const auto path = fixtures::makeAudio(dir, "rich", {.extension = "flac", .tagless = true});
  const auto png = fixtures::makePng(dir);
  fixtures::writeBytes(dir / "front.png", png);
  fixtures::mutagen(path, R"py(
from mutagen.flac import FLAC, Picture
f = FLAC(path)
f["TITLE"] = "Flac Title"
f["ARTIST"] = ["A", "B"]
f["ALBUMARTIST"] = "Band"
f["TRACKNUMBER"] = "2"
f["TRACKTOTAL"] = "11"
f["DISCNUMBER"] = "1/2"
f["DATE"] = "2010-01-02"
f["ORIGINALYEAR"] = "1960"
f["GENRE"] = ["Rock", "Pop"]
f["PERFORMER"] = ["Ann (violin)", "Plain Name"]
f["REPLAYGAIN_ALBUM_GAIN"] = "+1.25 dB"
f["COMPILATION"] = "1"
f["MOVEMENTNAME"] = "Largo"
f["MOVEMENT"] = "3"
f["MOVEMENTTOTAL"] = "5"
f["WORK"] = "Opus"
f["LABEL"] = "Lbl"
f["CHAPTER001"] = "00:00:00.000"
f["CHAPTER001NAME"] = "Start"
f["CHAPTER002"] = "00:01:02.500"
f["CHAPTER002NAME"] = "Later"
p = Picture()
p.type = 3
p.mime = "image/png"
p.desc = "cover"
p.width = 8
p.height = 8
p.depth = 24
p.data = open(path.rsplit("/", 1)[0] + "/front.png", "rb").read()
f.add_picture(p)
f.save()
)py");
  const AudioMetadata m = readMetadata(path.string(), {.getImage = true});
  EXPECT_EQ(m.title, "Flac Title");
  EXPECT_EQ(m.artist, "A; B");
  EXPECT_EQ(m.artists, (std::vector<std::string>{"A", "B"}));
  // Totals arrive in both customary ways here: the track total under a key of its own, the disc
  // total behind a slash in "1/2".
  EXPECT_EQ(m.trackNumber, 2);
  EXPECT_EQ(m.trackTotal, 11);
  EXPECT_EQ(m.discNumber, 1);
  EXPECT_EQ(m.discTotal, 2);
  EXPECT_EQ(m.year, 2010);
  EXPECT_EQ(m.originalYear, 1960);
  EXPECT_EQ(m.genres, (std::vector<std::string>{"Rock", "Pop"}));
  EXPECT_TRUE(m.compilation);
  EXPECT_EQ(m.movementName, "Largo");
  EXPECT_EQ(m.movementNumber, 3.0);
  EXPECT_EQ(m.movementCount, 5);
  EXPECT_EQ(m.work, "Opus");
  EXPECT_EQ(m.label, "Lbl");
  ASSERT_TRUE(m.replayGain);
  // The leading plus sign has to be accepted; number parsers such as std::from_chars refuse it.
  EXPECT_EQ(m.replayGain->albumGain, 1.25);
  // "Ann (violin)" is split into the name and the instrument in brackets; without brackets the
  // whole text is the name and the detail stays empty.
  EXPECT_NE(std::find(m.credits.begin(), m.credits.end(), Credit{"performer", "Ann", "violin"}), m.credits.end());
  EXPECT_NE(std::find(m.credits.begin(), m.credits.end(), Credit{"performer", "Plain Name", ""}), m.credits.end());
  // "00:01:02.500" is 62 seconds and 500 ms, so 62 * 1000 + 500 = 62500.
  EXPECT_EQ(m.chapters, (std::vector<Chapter>{{0, "Start"}, {62500, "Later"}}));
  ASSERT_EQ(m.pictures.size(), 1u);
  EXPECT_EQ(m.pictures[0].bytes, png);
  // Width and colour depth match the fields the script set in the picture block.
  EXPECT_EQ(m.pictures[0].width, 8u);
  EXPECT_EQ(m.pictures[0].colorDepth, 24u);
  EXPECT_EQ(m.bitDepth, 16);
}

TEST_F(ReadTest, Mp4ItemsFreeformAndMediaKind) {
  const auto path = fixtures::makeAudio(dir, "book", {.extension = "m4a", .tagless = true});
  const auto png = fixtures::makePng(dir);
  fixtures::writeBytes(dir / "front.png", png);
  fixtures::mutagen(path, R"py(
from mutagen.mp4 import MP4, MP4Cover, MP4FreeForm
f = MP4(path)
f["\xa9nam"] = ["Chapter One"]
f["\xa9ART"] = ["Author"]
f["aART"] = ["Author"]
f["\xa9wrt"] = ["Writer"]
f["trkn"] = [(1, 12)]
f["disk"] = [(2, 3)]
f["\xa9day"] = ["2015-06-01T00:00:00Z"]
f["\xa9gen"] = ["Audiobook; Fantasy"]
f["tmpo"] = [90]
f["cpil"] = True
f["stik"] = [2]
f["\xa9wrk"] = ["Big Work"]
f["\xa9mvn"] = ["Mvt"]
f["\xa9mvi"] = [2]
f["\xa9mvc"] = [6]
f["shwm"] = [1]
f["----:com.apple.iTunes:SERIES"] = [MP4FreeForm(b"Saga")]
f["----:com.apple.iTunes:SERIES-PART"] = [MP4FreeForm(b"3")]
f["----:com.apple.iTunes:replaygain_track_gain"] = [MP4FreeForm(b"-3.0 dB")]
f["----:com.apple.iTunes:CONDUCTOR"] = [MP4FreeForm(b"Maestro")]
f["covr"] = [MP4Cover(open(path.rsplit("/", 1)[0] + "/front.png", "rb").read(), imageformat=MP4Cover.FORMAT_PNG)]
f.save()
)py");
  const AudioMetadata m = readMetadata(path.string(), {.getImage = true});
  EXPECT_EQ(m.title, "Chapter One");
  EXPECT_EQ(m.artist, "Author");
  // An MP4 file stores number and total as a pair of integers, so no text is split here.
  EXPECT_EQ(m.trackNumber, 1);
  EXPECT_EQ(m.trackTotal, 12);
  EXPECT_EQ(m.discNumber, 2);
  EXPECT_EQ(m.discTotal, 3);
  EXPECT_EQ(m.year, 2015);
  // The script stores a single string, "Audiobook; Fantasy", and the reader splits it at the
  // semicolon.
  EXPECT_EQ(m.genres, (std::vector<std::string>{"Audiobook", "Fantasy"}));
  EXPECT_EQ(m.bpm, 90);
  EXPECT_TRUE(m.compilation);
  // The stik item holds a number, and 2 stands for an audiobook.
  EXPECT_EQ(m.mediaKind, "audiobook");
  EXPECT_EQ(m.work, "Big Work");
  EXPECT_EQ(m.movementName, "Mvt");
  EXPECT_EQ(m.movementNumber, 2.0);
  EXPECT_EQ(m.movementCount, 6);
  // SERIES has no item code of its own in MP4; it is a freeform item found by its name, and its
  // value is raw bytes that are read as text.
  EXPECT_EQ(m.series, "Saga");
  EXPECT_EQ(m.seriesPart, 3.0);
  ASSERT_TRUE(m.replayGain);
  EXPECT_EQ(m.replayGain->trackGain, -3.0);
  EXPECT_NE(std::find(m.credits.begin(), m.credits.end(), Credit{"composer", "Writer", ""}), m.credits.end());
  EXPECT_NE(std::find(m.credits.begin(), m.credits.end(), Credit{"conductor", "Maestro", ""}), m.credits.end());
  ASSERT_EQ(m.pictures.size(), 1u);
  EXPECT_EQ(m.pictures[0].mimetype, "image/png");
  EXPECT_EQ(m.pictures[0].bytes, png);
  EXPECT_EQ(m.codec, "aac");
}

TEST_F(ReadTest, Mp4ChaptersComeFromTheContainer) {
  const fs::path meta = dir / "chapters.txt";
  {
    // The inner block closes the stream, which flushes the text to disk before ffmpeg opens the
    // file.
    std::ofstream out(meta);
    // With a time base of 1/1000 the START and END values are milliseconds, so the second chapter
    // starts at 700 in the result too.
    out << ";FFMETADATA1\ntitle=Book\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=700\ntitle=First\n"
           "[CHAPTER]\nTIMEBASE=1/1000\nSTART=700\nEND=1500\ntitle=Second\n";
  }
  const auto tone = fixtures::makeAudio(dir, "tone", {.extension = "m4a", .seconds = 1.5});
  const auto path = dir / "book.m4b";
  // Input 1 is the text file, and tags and chapters are taken from it while the audio of input 0
  // is copied unchanged. An exit status other than 0 ends the test, as there would be no proper
  // file to read.
  ASSERT_EQ(
      fixtures::run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", tone.string(), "-i", meta.string(),
                     "-map_metadata", "1", "-map_chapters", "1", "-c", "copy", "-f", "mp4", path.string()}),
      0);
  const AudioMetadata m = readMetadata(path.string());
  EXPECT_EQ(m.title, "Book");
  EXPECT_EQ(m.chapters, (std::vector<Chapter>{{0, "First"}, {700, "Second"}}));
}

TEST_F(ReadTest, MatroskaCoverAttachmentsArePictures) {
  const auto tone = fixtures::makeAudio(dir, "tone", {.extension = "webm"});
  const auto png = fixtures::makePng(dir);
  fixtures::writeBytes(dir / "cover.png", png);
  const auto path = dir / "song.mka";
  // ffmpeg has to be told the attachment's MIME type, which is set here on the attachment stream;
  // the audio is copied.
  ASSERT_EQ(fixtures::run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", tone.string(), "-attach",
                           (dir / "cover.png").string(), "-metadata:s:t", "mimetype=image/png", "-c", "copy",
                           "-metadata", "title=Covered", path.string()}),
            0);
  const AudioMetadata m = readMetadata(path.string(), {.getImage = true});
  EXPECT_EQ(m.title, "Covered");
  ASSERT_EQ(m.pictures.size(), 1u);
  EXPECT_EQ(m.pictures[0].bytes, png);
  EXPECT_EQ(m.pictures[0].mimetype, "image/png");
  // Nothing in the command states a picture type; an attachment named cover.png is reported as the
  // front cover.
  EXPECT_EQ(m.pictures[0].pictureType, PictureType::coverFront);
}

TEST_F(ReadTest, BadFilesGiveErrorsThatNameTheFile) {
  const auto notAudio = dir / "notes.mp3";
  // 5000 equal letters contain no signature of an audio format, so the .mp3 extension alone must
  // not be enough.
  fixtures::writeBytes(notAudio, std::vector<std::uint8_t>(5000, 'x'));
  try {
    readMetadata(notAudio.string());
    FAIL() << "read a text file";
  } catch (const NoMetadataParserException& e) {
    // The handler is there to look at the path; EXPECT_THROW would check nothing but the type.
    EXPECT_EQ(e.path(), notAudio.string());
  }

  const auto missing = dir / "missing.flac";
  // A file that can't be opened gives the other exception type, not the one for unknown content.
  EXPECT_THROW(readMetadata(missing.string()), MetadataParserException);

  // Truncated and lying lengths in each container: an error naming the file, never a crash or a huge allocation.
  const auto flac = fixtures::makeAudio(dir, "f", {.extension = "flac"});
  // With the movie atom ahead of the audio, the cut at 600 bytes below falls inside it.
  const auto m4a = fixtures::makeAudio(dir, "m", {.extension = "m4a", .moovFirst = true});
  const auto mp3 = fixtures::makeAudio(dir, "s", {.metadata = {{"title", "x"}}});
  struct Damage {
    fs::path source;
    // Offset at which `bytes` overwrites the file; an empty `bytes` changes nothing.
    std::size_t at;
    std::vector<std::uint8_t> bytes;
    std::size_t keep;  // 0: keep the whole length
  };
  // FLAC: the marker takes 4 bytes and the block header starts with a type byte, so offset 5 is
  // the 24-bit length; STREAMINFO would end at 4 + 4 + 34 = 42, beyond the cut at 20. M4A: byte 3
  // is the low byte of ftyp's big-endian size, so a size of 28 gives offset 28, where the next
  // atom's own size begins. MP3: four 7-bit bytes of 0x7F make 2^28 - 1.
  const std::vector<Damage> damages = {
      {flac, 0, {}, 20},                                                // cut inside STREAMINFO
      {flac, 5, {0xFF, 0xFF, 0xFF}, 0},                                 // STREAMINFO claims 16 MiB
      {m4a, fixtures::readBytes(m4a)[3], {0x7F, 0xFF, 0xFF, 0xFF}, 0},  // the atom after ftyp: larger than the file
      {m4a, 0, {}, 600},                                                // cut inside the movie atom
      {mp3, 6, {0x7F, 0x7F, 0x7F, 0x7F}, 0},                            // ID3 size of 256 MiB
  };
  for (std::size_t i = 0; i < damages.size(); ++i) {
    auto bytes = fixtures::readBytes(damages[i].source);
    std::copy(damages[i].bytes.begin(), damages[i].bytes.end(),
              bytes.begin() + static_cast<std::ptrdiff_t>(damages[i].at));
    if (damages[i].keep) bytes.resize(damages[i].keep);
    // The index keeps the names apart, and the extension stays that of the source.
    const auto path = dir / ("damaged-" + std::to_string(i) + damages[i].source.extension().string());
    fixtures::writeBytes(path, bytes);
    // Either exception type will do, since the damage decides how far the reader gets, but both
    // must carry the path.
    try {
      readMetadata(path.string());
      ADD_FAILURE() << "case " << i << " read without an error";
    } catch (const MetadataParserException& e) {
      EXPECT_EQ(e.path(), path.string()) << i;
    } catch (const NoMetadataParserException& e) {
      EXPECT_EQ(e.path(), path.string()) << i;
    }
  }
}

}  // namespace
}  // namespace tags
