/*
 * Describes two groups of the Playback page as data: each has an account panel, a switch and a row
 * for waiting plays. The callbacks capture no state; they look the scrobbler up through the
 * context at each call, so rows appear and go as the account changes. The panels that sign in live
 * in scrobble_panels, and the conditions here have to agree with theirs for the switch to appear
 * beside a connected account. The registry receives both groups through scrobbleGroups, which also
 * fixes their order.
 */
#include "ui/settings_pages/scrobble_groups.hpp"

#include "scrobble/lastfm_scrobbler.hpp"
#include "scrobble/listenbrainz_scrobbler.hpp"
#include "ui/fx/icon.hpp"
#include "ui/settings_pages/artwork_groups.hpp"
#include "ui/settings_pages/scrobble_panels.hpp"

namespace settings_pages {

namespace {

using settings::FactRow;
using settings::PanelRow;
using settings::SettingGroup;
using settings::SwitchRow;

/// The count of waiting plays, shown while there is one.
template <class S>
FactRow waitingRow(std::string key, std::string description) {
  // Works for any scrobbler type that has a waiting() count. The two callbacks are separate calls,
  // so each looks the service up and checks it for null. With 3 plays queued the row is shown and
  // reads "3 plays"; with 0, or with no scrobbler, shown returns false and the row stays hidden.
  return FactRow{.info = {.key = std::move(key),
                          .title = "Waiting to send",
                          .description = std::move(description),
                          .keywords = {"offline", "queue", "pending", "scrobble"},
                          .shown =
                              [](view::Context& context) {
                                auto scrobbler = context.watchService<S>();
                                return scrobbler && scrobbler->waiting() > 0;
                              }},
                 .fact = [](view::Context& context) {
                   auto scrobbler = context.watchService<S>();
                   return playsWaiting(scrobbler ? scrobbler->waiting() : 0);
                 }};
}

SettingGroup listenBrainzGroup() {
  return SettingGroup{
      .id = "listenbrainz",
      .title = "ListenBrainz",
      .description = "Keep a record of what you play on ListenBrainz, the open music listening site.",
      .rows = {
          PanelRow{
              .info = {.key = "listenbrainz.account",
                       .title = "ListenBrainz account",
                       .keywords = {"listenbrainz", "scrobble", "scrobbling", "scrobbler", "last.fm", "lastfm", "token",
                                    "user token", "api key", "key", "account", "connect", "listens", "history"}},
              .panel = [](view::Context&) { return view::View(ListenBrainzAccountPanel{}); }},
          SwitchRow{.info = {.key = "listenbrainz.send",
                             .title = "Send your listens",
                             .description = "A track counts once you have heard half of it or four minutes, "
                                            "whichever comes first. If your server already sends your plays to "
                                            "ListenBrainz, turn this off so none count twice.",
                             .keywords = {"listenbrainz", "scrobble", "scrobbling", "now playing", "listens", "history",
                                          "pause", "privacy"},
                             .notices = {internetNotice()},
                             .shown =
                                 [](view::Context& context) {
                                   // This is the opposite of the test by which
                                   // ListenBrainzAccountPanel picks its form, so the switch is
                                   // there just when that panel shows the connected account. A
                                   // change to one condition needs the same change in the other.
                                   auto scrobbler = context.watchService<scrobble::ListenBrainzScrobbler>();
                                   return scrobbler && scrobbler->token() && !scrobbler->refused();
                                 }},
                    .get = [](const state::AppSettings& s) { return s.listenBrainzOn(); },
                    .set = [](state::AppSettings& s, bool on) { return s.setListenBrainzOn(on); },
                    .defaultValue = true},
          waitingRow<scrobble::ListenBrainzScrobbler>(
              "listenbrainz.waiting", "Played while ListenBrainz couldn’t be reached. They go as soon as it can be.")}};
}

SettingGroup lastFmGroup() {
  return SettingGroup{
      .id = "lastfm",
      .title = "Last.fm",
      .description = "Scrobble what you play to your Last.fm profile.",
      .rows = {
          PanelRow{
              .info = {.key = "lastfm.account",
                       .title = "Last.fm account",
                       .keywords = {"last.fm", "lastfm", "last fm", "audioscrobbler", "scrobble", "scrobbling",
                                    "scrobbler", "api key", "shared secret", "secret", "key", "account", "connect"}},
              .panel = [](view::Context&) { return view::View(LastFmAccountPanel{}); }},
          SwitchRow{.info = {.key = "lastfm.send",
                             .title = "Send your scrobbles",
                             .description = "A track over 30 seconds counts once you have heard half of it or four "
                                            "minutes, whichever comes first. If your server already scrobbles to "
                                            "Last.fm, turn this off so none count twice.",
                             .keywords = {"last.fm", "lastfm", "scrobble", "scrobbling", "now playing", "history",
                                          "pause", "privacy"},
                             .notices = {internetNotice()},
                             .shown =
                                 [](view::Context& context) {
                                   auto scrobbler = context.watchService<scrobble::LastFmScrobbler>();
                                   // A key alone is not a connection: the session is what the
                                   // user's consent adds, so all three tests must hold.
                                   // LastFmAccountPanel uses the same tests to choose between form
                                   // and connected row, but it looks for a sign-in under way
                                   // first, which this condition leaves out.
                                   return scrobbler && scrobbler->key() && scrobbler->session() &&
                                          !scrobbler->refused();
                                 }},
                    .get = [](const state::AppSettings& s) { return s.lastFmOn(); },
                    .set = [](state::AppSettings& s, bool on) { return s.setLastFmOn(on); },
                    .defaultValue = true},
          waitingRow<scrobble::LastFmScrobbler>(
              "lastfm.waiting", "Played while Last.fm couldn’t be reached. They go as soon as it can be.")}};
}

}  // namespace

// Each entry names the group it follows by id, so "listenbrainz" here must stay equal to the id
// set in listenBrainzGroup, or the Last.fm group loses its anchor. Neither maker reads the facts,
// and both return a group every time; hiding is left to the single rows, through their shown
// callbacks.
std::vector<settings::GroupContribution> scrobbleGroups() {
  // Last.fm follows ListenBrainz, which follows the resume group.
  return {{.page = settings::SettingsPage::playback,
           .after = "resume",
           .make = [](const settings::SettingsFacts&) { return std::optional(listenBrainzGroup()); }},
          {.page = settings::SettingsPage::playback,
           .after = "listenbrainz",
           .make = [](const settings::SettingsFacts&) { return std::optional(lastFmGroup()); }}};
}

}  // namespace settings_pages
