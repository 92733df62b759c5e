/*
 * Describes one settings group as data: where it goes, what its single switch says and how that
 * switch reads and writes the app settings. Nothing is looked up online here; the switch only
 * stores the user's choice.
 */
#include "ui/settings_pages/artwork_groups.hpp"

#include "ui/fx/icon.hpp"

namespace settings_pages {

// Built in one place so that the rows showing it keep the same words and icon.
settings::SettingNotice internetNotice() {
  return settings::SettingNotice{.text = "Uses the internet", .icon = fx::namedIcon("globe")};
}

// The position is given by page and by the id of the group before it.
std::vector<settings::GroupContribution> artworkGroups() {
  return {{.page = settings::SettingsPage::library, .after = "format", .make = [](const settings::SettingsFacts&) {
             // The facts are not consulted, so the group is present whatever they say. The switch
             // is off by default, which means that artist and album names are sent only after the
             // user agrees.
             return std::optional(settings::SettingGroup{
                 .id = "artwork",
                 .title = "Artwork",
                 .rows = {settings::SwitchRow{
                     .info = {.key = "artwork.online",
                              .title = "Find artwork online",
                              .description = "Lets Edit metadata look up covers and artist photos, sending artist and "
                                             "album names to Apple Music, MusicBrainz and Wikimedia.",
                              .keywords = {"cover", "album art", "artist image", "photo", "musicbrainz",
                                           "cover art archive", "wikimedia", "wikipedia", "apple", "itunes", "internet",
                                           "privacy"},
                              .notices = {internetNotice()}},
                     .get = [](const state::AppSettings& s) { return s.findArtworkOnline(); },
                     .set = [](state::AppSettings& s, bool on) { return s.setFindArtworkOnline(on); },
                     .defaultValue = false}}});
           }}};
}

}  // namespace settings_pages
