/*
 * Builds two setting groups for the Library page, each with one switch that is off by default and
 * carries the internet notice. The caller gets contributions rather than finished groups: a page,
 * the id of the group to follow and a function that makes the group when asked. The switches hold
 * no value themselves and go through the getters and setters of state::AppSettings.
 */
#include "ui/settings_pages/suggestion_groups.hpp"

#include "state/app_settings.hpp"
#include "ui/settings_pages/artwork_groups.hpp"

namespace settings_pages {

namespace {

using settings::SettingGroup;
using settings::SwitchRow;

/// Hides the offer at the end of a playlist first, since the switch has answered it whichever way it goes.
base::Task<> setSuggestions(std::shared_ptr<state::AppSettings> settings, bool on) {
  // The awaits run one after the other, so the offer is hidden before the online setting changes.
  // The shared pointer is taken by value and so lives in the coroutine, which keeps the settings
  // alive until both are done.
  co_await settings->hideSuggestOffer();
  co_await settings->setSuggestOnline(on);
}

SettingGroup playlistsGroup() {
  return SettingGroup{
      .id = "playlists",
      .title = "Playlists",
      .rows = {SwitchRow{
          .info = {.key = "suggestions.online",
                   .title = "Not in your library yet",
                   .description = "Ends each playlist with similar artists you don’t have, sending a few of its "
                                  "artists’ names to MusicBrainz and ListenBrainz.",
                   .keywords = {"suggestions", "suggest", "music you don't have", "recommend", "recommendations",
                                "similar artists", "discover", "listenbrainz", "musicbrainz", "playlist", "internet",
                                "privacy"},
                   .notices = {internetNotice()}},
          .get = [](const state::AppSettings& s) { return s.suggestOnline(); },
          .set = [](state::AppSettings& s, bool on) { return setSuggestions(base::sharedFrom(&s), on); },
          .defaultValue = false}}};
}

// No offer has to be hidden here, so the setter's own task is returned as it is.
SettingGroup radioGroup() {
  return SettingGroup{
      .id = "radio",
      .title = "Radio",
      .rows = {
          SwitchRow{.info = {.key = "radio.online",
                             .title = "Similar artists",
                             .description = "Lets a radio play artists you have that are like the one it started from, "
                                            "sending that name to MusicBrainz and ListenBrainz.",
                             .keywords = {"radio", "station", "instant mix", "mix", "similar artists", "recommend",
                                          "listenbrainz", "musicbrainz", "internet", "privacy"},
                             .notices = {internetNotice()}},
                    .get = [](const state::AppSettings& s) { return s.radioOnline(); },
                    .set = [](state::AppSettings& s, bool on) { return s.setRadioOnline(on); },
                    .defaultValue = false}}};
}

}  // namespace

// The order hangs on ids: "playlists" here must match the id in playlistsGroup, or the radio group
// loses its anchor. The facts are ignored and the optional is always filled.
std::vector<settings::GroupContribution> suggestionGroups() {
  return {{.page = settings::SettingsPage::library,
           .after = "artwork",
           .make = [](const settings::SettingsFacts&) { return std::optional(playlistsGroup()); }},
          {.page = settings::SettingsPage::library, .after = "playlists", .make = [](const settings::SettingsFacts&) {
             return std::optional(radioGroup());
           }}};
}

}  // namespace settings_pages
