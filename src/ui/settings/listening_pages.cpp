// The Sources, Playback and Audio pages.
#include <algorithm>

#include "app/app_state.hpp"
#include "eq/ui/eq_settings.hpp"
#include "kz_core/lan_host.hpp"
#include "ui/settings/pages.hpp"
#include "ui/settings/playing_facts.hpp"
#include "ui/settings/row_makers.hpp"
#include "ui/sources/folders_panel.hpp"
#include "ui/sources/server_panel.hpp"

namespace settings {

using playback::PlayFrom;
using state::AppSettings;

namespace {

// ---- Sources ----

SettingGroup serversGroup() {
  // A single PanelRow stands in for ordinary setting rows: it has no get, set or default, and its
  // panel callback builds a ServerPanel whenever it is called. Everything about adding, renaming
  // or removing a server therefore lives in that panel, and this group supplies the title, text
  // and keywords around it.
  return {.id = "server",
          .title = "Media servers",
          .description =
              "A library of audiobooks plays each album as a book: from where you left off, with chapters, "
              "speed and a sleep timer, beside the queue rather than in it. Albums tagged with the "
              "Audiobook genre, and m4b files, are books wherever they are.",
          .rows = {PanelRow{.info = {.key = "sources.server",
                                     .title = "Servers",
                                     .keywords = {"plex",
                                                  "navidrome",
                                                  "subsonic",
                                                  "jellyfin",
                                                  "emby",
                                                  "kz server",
                                                  "setup code",
                                                  "account",
                                                  "sign in",
                                                  "sign out",
                                                  "disconnect",
                                                  "connect",
                                                  "add",
                                                  "remove",
                                                  "retry",
                                                  "servers",
                                                  "library",
                                                  "libraries",
                                                  "rename",
                                                  "audiobook",
                                                  "audiobooks",
                                                  "book",
                                                  "books",
                                                  "bookshelf",
                                                  "spoken word",
                                                  "library type",
                                                  "hide",
                                                  "turn off",
                                                  "tags",
                                                  "read tags",
                                                  "composer",
                                                  "composers",
                                                  "conductor",
                                                  "conductors",
                                                  "bpm",
                                                  "files",
                                                  "tags from the files",
                                                  "metadata"}},
                            .panel = [](view::Context&) { return view::View(sources::ServerPanel{}); }}},
          .boxed = false};
}

// Built like the servers group, with one PanelRow handing the work to a FoldersPanel, but it also
// fills trailing with a FoldersTotal view and leaves boxed at the type's own default.
SettingGroup foldersGroup() {
  // The callbacks capture nothing and ignore their context argument, so this definition can be
  // copied or outlive the call without holding on to anything; the views they create must find
  // their own state.
  return {
      .id = "folders",
      .title = "Folders and network shares",
      .description = "Changes are picked up while Kestrune is open. Rescan finds what changed while it was closed.",
      .rows = {PanelRow{.info = {.key = "sources.folders",
                                 .title = "Folders and shares",
                                 .keywords = {"folder", "share", "smb", "nas", "network", "unc", "scan", "rescan",
                                              "add", "remove", "rename", "audiobook", "audiobooks", "book", "books"}},
                        .panel = [](view::Context&) { return view::View(sources::FoldersPanel{}); }}},
      .trailing = [](view::Context&) { return view::View(sources::FoldersTotal{}); }};
}

// ---- Playback ----

SettingGroup queueGroup() {
  // Each switch is bound to AppSettings through a pair of member pointers, a getter and its
  // setter, which is enough because one row maps to one whole setting. Rows that change one field
  // of a larger struct, such as the loudness ones, need hand-written lambdas instead. When adding
  // a row, keep the getter and setter of the same setting together, as a mismatched pair of the
  // same types would still compile.
  return {.id = "queue",
          .title = "Queue",
          .rows = {switchOf({.key = "queue.pinned",
                             .title = "Keep the queue open",
                             .description = "Pins it as a column beside the page instead of a panel over it.",
                             .keywords = {"pin", "sidebar", "panel"}},
                            &AppSettings::queuePinned, &AppSettings::setQueuePinned, false),
                   switchOf({.key = "queue.clearOnPlay",
                             .title = "Clear the queue when playing",
                             .description = "Playing an album, a playlist or tracks replaces the queue instead of "
                                            "going to the top of it.",
                             .keywords = {"replace", "keep", "up next", "empty", "top"}},
                            &AppSettings::clearQueueOnPlay, &AppSettings::setClearQueueOnPlay, false)}};
}

// Tracks and books share the PlayFrom type but are stored as two separate settings with opposite
// defaults: tracks begin at the start, books at the last place. Changing one row leaves the other
// as it was.
SettingGroup resumeGroup() {
  // The two options are made once and copied into both rows, so their labels can't drift apart.
  // Only the order differs: each row lists its own default first, {start, left} for tracks and
  // {left, start} for books. If a default changes, swap that row's order too to keep the pattern.
  const SettingOption<PlayFrom> start{.value = PlayFrom::start, .label = "The start"};
  const SettingOption<PlayFrom> left{.value = PlayFrom::lastPlace, .label = "Where you left off"};
  return {
      .id = "resume",
      .title = "Resume",
      .description = "Where a track or a book picks up when you play it again.",
      .rows = {ChoiceRow<PlayFrom>{
                   .info = {.key = "playback.tracksFrom",
                            .title = "Play tracks from",
                            .description = "Where a track you stopped or skipped part of the way through starts the "
                                           "next time. Where each was left is kept on this computer either way.",
                            .keywords = {"resume", "remember position", "continue", "where i left off", "last position",
                                         "progress", "start over"}},
                   .kind = RowKind::seg,
                   .options = {start, left},
                   .get = [](const AppSettings& s) { return s.tracksFrom(); },
                   .set = [](AppSettings& s, PlayFrom v) { return s.setTracksFrom(v); },
                   .defaultValue = PlayFrom::start},
               ChoiceRow<PlayFrom>{
                   .info = {.key = "books.from",
                            .title = "Play books from",
                            .description = "Where a book starts when you play it again. Its place is kept either way, "
                                           "on its server too where it can be.",
                            .keywords = {"resume", "continue", "where i left off", "last position", "start over",
                                         "audiobook", "book"}},
                   .kind = RowKind::seg,
                   .options = {left, start},
                   .get = [](const AppSettings& s) { return s.booksFrom(); },
                   .set = [](AppSettings& s, PlayFrom v) { return s.setBooksFrom(v); },
                   .defaultValue = PlayFrom::lastPlace}}};
}

// This switch governs a feature that sends track details over the network, so its description
// names what is sent and where the result is saved, and a notice with a globe icon marks it as
// well. Keep that text in step with the lookup whenever the lookup changes.
SettingGroup lyricsGroup() {
  return {
      .id = "lyrics",
      .title = "Lyrics",
      .rows = {switchOf(
          {.key = "lyrics.online",
           .title = "Find lyrics online",
           .description = "When a track has no lyrics in your library, Kestrune asks LRCLIB, a free community lyrics "
                          "site, sending the artist, title, album and length. Synced lyrics it finds are saved as "
                          ".srt files: next to the track when Kestrune can write there, and in Kestrune's own "
                          "folder when it can't.",
           .keywords = {"lrclib", "synced", "words", "karaoke", "internet", "privacy"},
           .notices = {SettingNotice{.text = "Uses the internet", .icon = fx::namedIcon("globe")}}},
          &AppSettings::findLyricsOnline, &AppSettings::setFindLyricsOnline, true)}};
}

// ---- Audio ----

playback::LoudnessSettings with(const AppSettings& s, const std::function<void(playback::LoudnessSettings&)>& change) {
  // Declared with plain auto, so this is a copy even if loudness() returns a reference; the edit
  // below never touches the stored settings. Starting from the current values is what lets a row
  // change one field and keep the rest: starting from a fresh LoudnessSettings would reset the
  // other fields each time a single control moved.
  auto next = s.loudness();
  // The callback runs here, before the function returns, and isn't kept. That is why callers can
  // pass lambdas that capture their new value by reference.
  change(next);
  // Nothing is saved yet. The caller has to hand the result to setLoudness, as each setter in the
  // loudness group does.
  return next;
}

// The shown callback returns false whatever the context, yet the row inside is complete: get and
// set read and write exclusiveOutput like any other switch. Its child fact is the constant "Off"
// and consults no player state. No defaultValue is given, so the row relies on the one SwitchRow
// starts with, unlike the loudness switches, which state theirs.
SettingGroup outputGroup() {
  // No output of this system plays exclusively, so the group is never drawn; its row still counts and resets.
  return {.id = "output",
          .title = "Output",
          .rows = {SwitchRow{
              .info = {.key = "output.exclusive",
                       .title = "Exclusive mode",
                       .description = "Kestrune takes your speakers or DAC for itself while it plays, and sends each "
                                      "song exactly as the file is. Other apps can\u2019t play sound through it until "
                                      "you pause.",
                       .keywords = {"wasapi", "bit-perfect", "bit perfect", "bitperfect", "dac", "audiophile",
                                    "resampling", "sample rate", "mixer", "output", "device"},
                       .children = {FactRow{.info = {.key = "output.now",
                                                     .title = "Now playing",
                                                     .description = "Whether each song reaches your speakers or DAC "
                                                                    "exactly as the file is."},
                                            .fact = [](view::Context&) { return std::string("Off"); }}},
                       .blocked = blockedWhileCasting},
              .get = [](const AppSettings& s) { return s.exclusiveOutput(); },
              .set = [](AppSettings& s, bool on) { return s.setExclusiveOutput(on); }}},
          .shown = [](view::Context&) { return false; }};
}

// Four of the five rows edit fields of one LoudnessSettings value. Each setter copies the current
// struct through with(), changes its own field and stores the whole struct again, so moving the
// target from -18 to -14, for example, leaves the on switch, the mode and the clipping choice as
// they were. A new field needs the same treatment.
SettingGroup loudnessGroup() {
  // A two-way choice over a plain bool: false is Track and true is Album, matching the byAlbum
  // field directly. A third mode would need an enum here and in LoudnessSettings, since the option
  // values are the stored values.
  Row mode = ChoiceRow<bool>{
      .info = {.key = "loudness.mode", .title = "Level by", .keywords = {"album gain", "track gain", "replaygain"}},
      .kind = RowKind::seg,
      .options = {{.value = false,
                   .label = "Track",
                   .description = "Every song at the same level, which suits shuffle and playlists."},
                  {.value = true,
                   .label = "Album",
                   .description = "Each album turned up or down as one, so a quiet song stays quiet."}},
      .get = [](const AppSettings& s) { return s.loudness().byAlbum; },
      .set = [](AppSettings& s, bool byAlbum) { return s.setLoudness(with(s, [&](auto& l) { l.byAlbum = byAlbum; })); },
      .defaultValue = false};
  // The row shows LUFS while the setting holds decibels of pre-amplification, so get subtracts 18
  // and set adds it back. Choosing -14 stores 4, and reading 4 shows -14 again. The default of -18
  // stores 0, meaning no pre-amplification, and the limits -30 and -6 correspond to -12 and +12
  // dB. The two 18s must change together, or the value would shift each time it is read back and
  // saved.
  Row target = NumberRow{
      .info = {.key = "loudness.target",
               .title = "Target loudness",
               .description = "How loud leveled tracks play at full volume: \u221214 is Spotify\u2019s level, "
                              "\u221216 Apple Music\u2019s.",
               .keywords = {"lufs", "target", "preamp", "pre-amp", "headroom", "boost", "offset", "spotify",
                            "apple music", "sound check"}},
      // Stored as the pre-amplification: the target minus the −18 LUFS the gains are measured against.
      .get = [](const AppSettings& s) { return s.loudness().preampDb - 18; },
      .set = [](AppSettings& s, double v) { return s.setLoudness(with(s, [&](auto& l) { l.preampDb = v + 18; })); },
      .defaultValue = -18,
      .minimum = -30,
      .maximum = -6,
      .step = 0.5,
      .unit = "LUFS",
      .decimals = 1};
  // The default is written out as true, so resetting this row turns clipping prevention on rather
  // than off.
  Row clip = SwitchRow{
      .info = {.key = "loudness.clip",
               .title = "Prevent clipping",
               .description = "Holds back the boost on a quiet track so it never distorts.",
               .keywords = {"peak", "limiter", "distortion"}},
      .get = [](const AppSettings& s) { return s.loudness().preventClipping; },
      .set = [](AppSettings& s, bool on) { return s.setLoudness(with(s, [&](auto& l) { l.preventClipping = on; })); },
      .defaultValue = true};
  // A read-only row: it has a fact callback and no setter or default, so it stores nothing. The
  // text comes from levelingNowOf, passed by name because its signature already fits the callback.
  Row now = FactRow{.info = {.key = "loudness.now",
                             .title = "Now playing",
                             .description = "What leveling is doing to the playing track."},
                    .fact = levelingNowOf};
  // Only the on switch is a top-level row. The four rows built above are copied in as its
  // children, in the order mode, target, clip, now, which is why they are made first as locals of
  // the common Row type: the list can then mix choice, number, switch and fact rows. The blocked
  // callback is set on the parent alone.
  return {.id = "loudness",
          .title = "Loudness leveling",
          .description =
              "Uses the loudness your library has measured: Plex\u2019s or Jellyfin\u2019s analysis, or "
              "ReplayGain tags.",
          .rows = {SwitchRow{
              .info = {.key = "loudness.on",
                       .title = "Level loudness between tracks",
                       .description = "Plays every track at the same perceived level. One with no measurement plays "
                                      "as it is.",
                       .keywords = {"normalize", "normalise", "normalization", "replaygain", "volume", "gain", "lufs",
                                    "leveling"},
                       .children = {mode, target, clip, now},
                       .blocked = blockedWhileCasting},
              .get = [](const AppSettings& s) { return s.loudness().on; },
              .set = [](AppSettings& s, bool on) { return s.setLoudness(with(s, [&](auto& l) { l.on = on; })); },
              .defaultValue = true}}};
}

// The quality rows' callbacks all come through here for their servers, so the visibility tests and
// the texts work from the same source. It is called anew inside each callback, not once when the
// group is built, so a server added later is seen the next time a callback runs.
std::vector<std::shared_ptr<kz::MusicBackend>> serversOf(view::Context& context) {
  // The service may be absent, in which case this is null and has to be tested before use.
  auto state = context.watchService<app::AppState>();
  // An absent AppState gives the same empty list as having no servers. Callers then need no case
  // of their own: the codec list comes out empty, the fixed codec row is the one shown, and the
  // connection reads "Not connected".
  return state ? state->serverBackends() : std::vector<std::shared_ptr<kz::MusicBackend>>{};
}

/// The codecs the connected servers can transcode to, each once, in the servers' order.
std::vector<kz::StreamCodec> codecsOffered(const std::vector<std::shared_ptr<kz::MusicBackend>>& servers) {
  // A vector with a linear search, not a set, because the order of first appearance matters:
  // codecFixedText uses the front element. With a handful of codecs the repeated search costs next
  // to nothing.
  std::vector<kz::StreamCodec> out;
  // For a first server offering opus and mp3 and a second offering mp3 and opus, the result is
  // opus, mp3: the second adds nothing. This is a union, so a codec is listed as soon as one
  // server has it. The pointers are used without a test, so the list must hold no null entries.
  for (const auto& server : servers)
    for (const auto codec : server->transcodeCodecs())
      if (std::find(out.begin(), out.end(), codec) == out.end()) out.push_back(codec);
  // Empty when there are no servers or none of them transcodes, so callers must check before
  // taking the front.
  return out;
}

/// This computer's names and addresses, read once on a worker; empty until then.
std::shared_ptr<const kz::ThisComputer> thisComputer() {
  // The initializer runs on the first call only, so one load is started however often the row is
  // drawn. Later calls go straight to the return below.
  static auto held = [] {
    // Two levels of pointer: the outer one is a slot shared by this function and the task, the
    // inner one the current value. The slot starts with a default-constructed ThisComputer instead
    // of null, so callers may dereference the result at once, as the connection row does.
    auto computer = std::make_shared<std::shared_ptr<const kz::ThisComputer>>(std::make_shared<kz::ThisComputer>());
    // The slot is passed as a parameter and not captured. A coroutine copies its parameters into
    // its own frame, whereas captures stay in the lambda object, which is a temporary here and
    // would be gone by the time the task resumed after co_await.
    base::spawn([](std::shared_ptr<std::shared_ptr<const kz::ThisComputer>> slot) -> base::Task<> {
      auto found = co_await kz::ThisComputer::load();
      *slot = std::make_shared<const kz::ThisComputer>(std::move(found));
    }(computer));
    // Returned without waiting for the load, so the first caller gets the empty value and isn't
    // held up.
    return computer;
  }();
  // Returns a copy of the inner pointer. Finishing the load swaps in a new object and leaves the
  // old one unmodified, so a caller still holding the earlier pointer keeps a valid, unchanging
  // value.
  return *held;
}

// Shared by the home and away rows, which must offer the same choices and differ only in the
// setting they write and their default: original at home, high away.
std::vector<SettingOption<kz::StreamQuality>> qualityOptions() {
  std::vector<SettingOption<kz::StreamQuality>> out;
  // The list is spelled out from best to smallest, and that is the order of the options. A new
  // StreamQuality value won't appear in either row until it is added here.
  for (const auto q :
       {kz::StreamQuality::original, kz::StreamQuality::high, kz::StreamQuality::medium, kz::StreamQuality::low})
    out.push_back({.value = q, .label = std::string(kz::labelOf(q))});
  return out;
}

// Two rows are titled "Transcode to", and their shown tests are exact opposites, so one of them is
// visible at a time. With two or more codecs on offer the choice appears; with one or none, the
// fact row explains why there is nothing to choose. Change both tests together, or both rows or
// neither could show. Their keys differ, quality.codec and quality.codecFixed, so they remain
// separate rows.
SettingGroup qualityGroup() {
  // The codec choice has a fixed pair of options, Opus and MP3, and uses the servers' list only to
  // decide whether it is visible. Supporting another codec means adding an option here as well.
  // The facts are callbacks, so their text is worked out from the servers of that moment and not
  // frozen when the page is defined.
  return {
      .id = "quality",
      .title = "Streaming quality",
      .description = "Original sends the file as it is. The others ask the server for a smaller copy.",
      .rows = {
          ChoiceRow<kz::StreamQuality>{.info = {.key = "quality.local",
                                                .title = "Quality at home",
                                                .description = "When the server is on your network.",
                                                .keywords = {"bitrate", "transcode", "lan"}},
                                       .kind = RowKind::seg,
                                       .options = qualityOptions(),
                                       .get = [](const AppSettings& s) { return s.localQuality(); },
                                       .set = [](AppSettings& s, kz::StreamQuality q) { return s.setLocalQuality(q); },
                                       .defaultValue = kz::StreamQuality::original},
          ChoiceRow<kz::StreamQuality>{
              .info = {.key = "quality.remote",
                       .title = "Quality away",
                       .description = "When streaming over the internet. Lower is safer on a weak connection.",
                       .keywords = {"bitrate", "transcode", "remote", "mobile", "data"}},
              .kind = RowKind::seg,
              .options = qualityOptions(),
              .get = [](const AppSettings& s) { return s.remoteQuality(); },
              .set = [](AppSettings& s, kz::StreamQuality q) { return s.setRemoteQuality(q); },
              .defaultValue = kz::StreamQuality::high},
          ChoiceRow<kz::StreamCodec>{
              .info = {.key = "quality.codec",
                       .title = "Transcode to",
                       .keywords = {"codec", "opus", "mp3", "format", "gapless", "transcode"},
                       .shown = [](view::Context& c) { return codecsOffered(serversOf(c)).size() >= 2; }},
              .kind = RowKind::seg,
              .options = {{.value = kz::StreamCodec::opus,
                           .label = "Opus",
                           .description = "Joins an album\u2019s tracks with no gap between them."},
                          {.value = kz::StreamCodec::mp3,
                           .label = "MP3",
                           .description = "Every server has it, but it pauses for a moment at each change of track."}},
              .get = [](const AppSettings& s) { return s.transcodeCodec(); },
              .set = [](AppSettings& s, kz::StreamCodec c) { return s.setTranscodeCodec(c); },
              .defaultValue = kz::StreamCodec::opus},
          FactRow{.info = {.key = "quality.codecFixed",
                           .title = "Transcode to",
                           .keywords = {"codec", "opus", "mp3", "format", "transcode"},
                           .shown = [](view::Context& c) { return codecsOffered(serversOf(c)).size() < 2; }},
                  .fact = [](view::Context& c) { return codecFixedText(serversOf(c)); }},
          ControlRow{.info = {.key = "quality.now",
                              .title = "Now playing",
                              .description = "What the playing track streams as.",
                              .keywords = {"codec", "format", "transcode", "opus", "mp3", "flac"}},
                     .control = [](view::Context&) { return view::View(StreamNowControl{}); }},
          FactRow{.info = {.key = "quality.connection",
                           .title = "Connection",
                           .description = "A change of quality applies from the next track."},
                  .fact = [](view::Context& c) { return connectionText(serversOf(c), *thisComputer()); }}}};
}

}  // namespace

// Supplies the text of the fixed codec row, which is visible only while fewer than two codecs are
// on offer. The front element is then the sole one, so naming it alone is enough.
std::string codecFixedText(const std::vector<std::shared_ptr<kz::MusicBackend>>& servers) {
  const auto codecs = codecsOffered(servers);
  // Covers both having no server and having servers that offer no codec. It must come before the
  // lines below, which call front() on both lists, and that is undefined on an empty vector.
  if (servers.empty() || codecs.empty()) return "Nothing · folders play their files as they are";
  // A lone server is called by its display name; with two or more, the phrase "every server"
  // stands in for a list of names.
  const std::string name = servers.size() == 1 ? servers.front()->displayName() : std::string("every server");
  return std::string(kz::labelOf(codecs.front())) + " · the one " + name + " is sure to have";
}

// The computer is passed in instead of fetched here, so the result depends on the arguments alone.
// It may still be the empty placeholder from before the load finished; serverWhere receives it
// either way.
std::string connectionText(const std::vector<std::shared_ptr<kz::MusicBackend>>& servers,
                           const kz::ThisComputer& computer) {
  // Without this return, having no servers would give an empty string and leave the row blank.
  if (servers.empty()) return "Not connected";
  std::string out;
  for (const auto& server : servers) {
    // The separator goes before each entry except the first, so none trails at the end. Testing
    // out for emptiness is reliable because each pass adds at least the space between name and
    // place, even if a display name were empty.
    if (!out.empty()) out += ", ";
    // Each server becomes its name, a space and where it is, so two servers read as "name place,
    // name place" in the order of the list.
    out += server->displayName() + " " + sources::serverWhere(*server, computer);
  }
  return out;
}

// Builds a fresh definition on each call and keeps no state. Like the other two page functions it
// sits outside the unnamed namespace, so other source files can link to it, while the group
// builders stay private to this one.
SettingPageDef sourcesPage() {
  return {
      .page = SettingsPage::sources,
      .title = "Sources",
      .icon = fx::namedIcon("server"),
      .description = "Where Kestrune finds your music. Files are read where they are: nothing is moved or uploaded.",
      .groups = {serversGroup(), foldersGroup()}};
}

// The groups are listed in the order they should appear, and each is made by its own function
// above. A new group has to be added to this list, or it belongs to no page.
SettingPageDef playbackPage() {
  return {.page = SettingsPage::playback,
          .title = "Playback",
          .icon = fx::namedIcon("play"),
          .description =
              "What playing does to the queue, where tracks and books pick up again, where your listens are "
              "sent, and lyrics.",
          .groups = {queueGroup(), resumeGroup(), lyricsGroup()}};
}

// The equalizer's group comes from the eq module, so its rows are changed there and only its
// position is decided here. outputGroup stays in the list although it is never drawn, because its
// row takes part in counting and resetting only as a member of the page.
SettingPageDef audioPage() {
  return {.page = SettingsPage::audio,
          .title = "Audio",
          .icon = fx::namedIcon("headphones"),
          .description =
              "How music sounds: the equalizer, the volume evened out from one track to the next, and how "
              "it streams from your server.",
          .groups = {outputGroup(), eq::ui::eqSettingsGroup(), loudnessGroup(), qualityGroup()}};
}

}  // namespace settings
