/*
 * Draws an artist as a list row and supplies the actions behind it. The row's state reads the
 * library and the artist's off state while building, then hands a plate builder copies of what it
 * draws, to be styled by hover and keyboard ring. The actions are closures that hold their owning
 * view weakly and do nothing, or give no entries, once it is gone or unmounted. All the row itself
 * remembers is whether the keyboard is on its stars, which keeps the trailing controls visible.
 */
#include "ui/tracks/artist_tile.hpp"

#include "app/app_state.hpp"
#include "core/combined_backend.hpp"
#include "state/turned_off.hpp"
#include "theme/fx_theme.hpp"
#include "ui/browse/navigation.hpp"
#include "ui/fx/art.hpp"
#include "ui/fx/focusable.hpp"
#include "ui/fx/item_rating.hpp"
#include "ui/fx/labels.hpp"
#include "ui/fx/marks.hpp"
#include "ui/fx/states.hpp"
#include "ui/fx/view_helpers.hpp"
#include "ui/tracks/item_menus.hpp"
#include "view/animated.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/paint.hpp"
#include "view/semantics.hpp"
#include "view/text.hpp"

namespace ui::tracks {

using view::Box;
using view::View;

namespace {

// The size asked of the library for the photo, about 2.2 times the 36 it is drawn at.
constexpr int kRowArt = 80;
constexpr double kRowArtBox = 36;
constexpr double kOffOpacity = 0.4;

}  // namespace

const fx::FxIconData& artistIcon(bool composer) { return fx::namedIcon(composer ? "file-music" : "user-round"); }

// The first test keeps the selection from running where there is no such service; the artist then
// counts as on. The selector gives just this artist's flag, so a change to another artist leaves
// the result the same.
bool artistOff(view::Context& context, const std::string& id) {
  return context.service<state::TurnedOff>() && context.selectService<state::TurnedOff>([id](state::TurnedOff& off) {
    return off.isOff(kz::ItemKind::artist, id);
  });
}

// The artist is copied into the action, which may be called long after this returns. The owner is
// locked only when the action runs, since its context may be used only while it is mounted.
view::Action ArtistActions::open(const kz::Artist& artist) const {
  return [owner = owner, artist] {
    if (auto state = owner.lock(); state && state->mounted()) base::spawn(browse::openArtist(state->context(), artist));
  };
}

// Gives a function and not a finished list, so the entries are made when asked for and carry the
// rating of that moment.
std::function<std::vector<fx::FxMenuEntry>()> ArtistActions::entries(const kz::Artist& artist) const {
  return [owner = owner, artist, composer = composer] {
    auto state = owner.lock();
    if (!state || !state->mounted()) return std::vector<fx::FxMenuEntry>{};
    return artistMenu(state->context(), artist, composer);
  };
}

std::function<void(view::Point)> ArtistActions::menu(const kz::Artist& artist) const {
  return [owner = owner, artist, composer = composer](view::Point at) {
    if (auto state = owner.lock(); state && state->mounted())
      base::spawn(fx::showFxMenu(state->context(), at, artistMenu(state->context(), artist, composer)));
  };
}

namespace {

class ArtistTileState final : public view::State<ArtistTile> {
 protected:
  View build(view::Context& context) override {
    // The plate below captures by value, so what it needs is copied to locals here. Naming a
    // member or calling `view()` inside it would capture `this` instead.
    const auto artist = view().artist;
    const bool composer = view().composer;
    const bool libraryLine = view().libraryLine;
    const double side = view().side;
    // Asked with the row's own context, so the whole row is built again when its artist is turned
    // on or off.
    const bool off = artistOff(context, artist->id);
    auto library = browse::combinedLibrary(context);
    std::optional<std::string> art;
    if (library && artist->thumb) art = library->imageUri(*artist->thumb, kRowArt);
    const ArtistActions actions{.owner = weakSelf(), .composer = composer};
    const auto open = actions.open(artist);
    const auto menu = actions.menu(artist);
    const auto dot = fx::libraryColor(context, artist->library);
    const bool ratingFocused = ratingFocused_;
    auto self = weakSelf();
    const std::function<void(bool)> ratingFocus = [self](bool focused) {
      // The cast fits because `self` was made from this very state. The lock keeps the state alive
      // during the call, and the mounted test keeps a late focus change from touching a removed
      // row.
      auto state = std::static_pointer_cast<ArtistTileState>(self.lock());
      if (state && state->mounted()) state->setState([&] { state->ratingFocused_ = focused; });
    };
    return fx::FxListRow{
        .label = libraryLine ? artist->name + ", " + artist->library.name : artist->name,
        .onOpen = open,
        .onMenu = menu,
        .side = side,
        .plate = [=](view::Context& inner, bool hovered, bool ring) -> View {
          const auto& fx = theme::fxOf(inner);
          auto nameStyle = fx.rowTitle;
          if (off) nameStyle.color = fx.colors.muted;
          // The name is flexible and kept to a single line, so a long one gives way to the badge
          // instead of pushing it out of the row.
          std::vector<View> name{view::Flexible{.child = view::Text{artist->name, nameStyle, view::kSingleLineLeft}}};
          if (off) {
            name.push_back(view::Gap{8});
            name.push_back(fx::OffBadge{});
          }
          std::vector<View> lines{view::Row{.children = std::move(name)}};
          if (libraryLine)
            lines.push_back(view::Row{.children = {fx::LibraryDot{.color = dot, .size = 6}, view::Gap{6},
                                                   view::Flexible{.child = view::Text{artist->library.name, fx.rowSub,
                                                                                      view::kSingleLineLeft}}}});
          // The stars are the row's next Tab stop: they show while the keyboard is on the row or on them.
          View trailing = view::AnimatedOpacity{
              .opacity = hovered || ring || ratingFocused ? 1.0 : 0.0,
              .duration = fx.motion.hover,
              .child = view::Row{.children = {fx::ItemRating{.id = artist->id,
                                                             .fallback = artist->rating,
                                                             .size = 14,
                                                             .onFocusChange = ratingFocus},
                                              fx::FxMenuButton{.entries = actions.entries(artist)}},
                                 .shrink = true}};
          // Only the pointer fills the row; keyboard focus shows the controls without the fill. An
          // artist turned off has its photo faded to 0.4 and its name muted, while the controls
          // keep their full strength.
          return Box{.padding = view::Insets::horizontal(8),
                     .fill = hovered ? fx.colors.raised : view::Color::transparent,
                     .radius = 8,
                     .child = view::Row{
                         .children = {view::Opacity{.opacity = off ? kOffOpacity : 1.0,
                                                    .child = Box{.width = kRowArtBox,
                                                                 .height = kRowArtBox,
                                                                 .child = fx::FxArt{.uri = art,
                                                                                    .icon = artistIcon(composer),
                                                                                    .oval = true,
                                                                                    .fade = true}}},
                                      view::Gap{12},
                                      view::Expanded{.child = view::Column{.children = std::move(lines),
                                                                           .main = view::MainAxis::center,
                                                                           .cross = view::CrossAxis::stretch}},
                                      view::Gap{12}, trailing}}};
        }};
  }

 private:
  // Goes through the base class because that is the type `ArtistActions::owner` holds.
  std::weak_ptr<view::StateBase> weakSelf() {
    return std::weak_ptr<view::StateBase>(base::sharedFrom(static_cast<view::StateBase*>(this)));
  }

  // Set by the stars' focus callback. `ring` covers focus on the row alone, so without this the
  // controls would fade out as Tab moves from the row to the stars.
  bool ratingFocused_ = false;
};

}  // namespace

std::shared_ptr<view::StateBase> ArtistTile::createState() const { return base::make<ArtistTileState>(); }

}  // namespace ui::tracks
