// What the search palette does with a hit when it is chosen: opens its page, plays it, queues it, starts its radio,
// shows it on the page behind the palette or adds it to the playlist being filled, as a click, Enter with the
// modifiers held, or the hit's menu asks. Every action but an add closes the palette first. UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "base/object.hpp"
#include "base/task.hpp"
#include "shell/play_actions.hpp"
#include "ui/fx/menu.hpp"
#include "ui/search/palette_model.hpp"
#include "ui/search/palette_scope.hpp"
#include "ui/search/search_palette.hpp"
#include "view/core.hpp"
#include "view/events.hpp"

namespace state {
class PlaylistsStore;
}

namespace ui::search {

class HitActor : public base::Object {
 public:
  struct Parts {
    /// The palette's own view state: where the actions run from, and what they close.
    std::weak_ptr<view::StateBase> palette;
    SearchPaletteOptions options;
    /// Keeps the busy and done marks of adds.
    std::weak_ptr<PaletteModel> model;
    std::shared_ptr<PaletteScope> scope;
    std::shared_ptr<state::PlaylistsStore> playlists;
    /// The combined library as it is now; null without one.
    std::function<std::shared_ptr<core::CombinedBackend>()> library;
  };

  explicit HitActor(Parts parts);

  /// A click on the row, or its add button.
  void activate(const Hit& hit);
  /// Enter on the selected hit, with the modifiers held.
  void enter(const Hit& hit, const view::Modifiers& held);
  /// The hit's page: an artist's, an album's (a track's album) or a playlist's.
  void openHit(const Hit& hit);
  /// A credited artist of an album row: its page, in the caller's place or on the nearest navigator.
  void openArtist(const kz::Artist& artist);
  std::vector<fx::FxMenuEntry> menuOf(const Hit& hit);
  void close();

 private:
  /// Whether the palette is still on screen.
  bool live() const;
  view::Context& context() const;
  ::shell::TrackLoader loaderFor(const Hit& hit) const;
  void playHit(const Hit& hit);
  void queueHit(const Hit& hit, ::shell::PlayAction action);
  void playRadio(const Hit& hit);
  void radioHit(const Hit& hit);
  void showHere(const Hit& hit, bool play);
  void addHit(const Hit& hit);
  base::Task<> runAdd(::shell::PlaySite site, kz::Playlist playlist, Hit hit);

  Parts parts_;
};

}  // namespace ui::search
