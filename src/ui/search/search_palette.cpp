/*
 * Runs the search dialog: it connects the query field, the library scope and the result model,
 * lays out what the model reports, and passes the user's choices on. Typing goes to the model;
 * changes in the model, the library filter or the saved radios come back as setState, and the next
 * build reads the model afresh. Keys go through PaletteKeys, while taps and menus on a row go to
 * HitActor. Callbacks given to rows, tabs and the header hold the state weakly and test it before
 * acting, since they may run after the palette has closed.
 */
#include "ui/search/search_palette.hpp"

#include <fmt/format.h>

#include "app/app_state.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "books/bookshelf.hpp"
#include "core/combined_backend.hpp"
#include "state/library_filter.hpp"
#include "state/playlists_store.hpp"
#include "state/saved_radios.hpp"
#include "theme/fx_theme.hpp"
#include "ui/books/book_actions.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/dialog.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/labels.hpp"
#include "ui/fx/menu.hpp"
#include "ui/fx/states.hpp"
#include "ui/fx/view_helpers.hpp"
#include "ui/search/hit_actor.hpp"
#include "ui/search/palette_keys.hpp"
#include "ui/search/palette_scope.hpp"
#include "ui/search/palette_tabs.hpp"
#include "ui/search/result_row.hpp"
#include "ui/shell/nav_sections.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/focus.hpp"
#include "view/input.hpp"
#include "view/keyboard.hpp"
#include "view/layout.hpp"
#include "view/navigator.hpp"
#include "view/provide.hpp"
#include "view/scroll.hpp"
#include "view/semantics.hpp"
#include "view/stage.hpp"
#include "view/text.hpp"
#include "view/text_field.hpp"

namespace ui::search {

using view::Box;
using view::View;

namespace {

constexpr double kFullWidth = 680;
constexpr double kFullHeight = 640;
constexpr double kSlimWidth = 480;
// The heights are upper limits; layout lowers them to what the window leaves.
constexpr double kSlimHeight = 600;
// Used both to draw a group's heading and to add up the list's height in results.
constexpr double kHeadingHeight = 30;
/// Between the footer's key hints, and between them and its count of results.
constexpr double kHintGap = 14;
constexpr double kCountGap = 16;

}  // namespace

// Gives an empty function when there is no page area, so a caller has to test it before calling.
// The area is held weakly: once it is gone, a call does nothing. Opening a page is a task, spawned
// here because the returned function has nobody to wait for it.
std::function<void(shell::PageView page, std::string name)> pagesOf(view::Context& context) {
  auto area = context.service<shell::PageArea>();
  if (!area) return {};
  return [weak = std::weak_ptr(area)](shell::PageView page, std::string name) {
    if (auto held = weak.lock()) base::spawn(held->open(std::move(page), std::move(name)));
  };
}

// One short side is enough: 1000 by 500 is slim, while 720 by 520 is not.
bool slimIn(view::Size window) { return window.width < 720 || window.height < 520; }

// Owns the model, the scope, the actor and the key handling for one open palette. They are made in
// init, and all but the scope are let go in dispose, so late callbacks may find them null.
class SearchPaletteState final : public view::State<SearchPalette> {
 protected:
  // The order matters: the model's filter captures scope_, the actor takes the model and the
  // scope, and the keys take the model, the actor and the scroll controller, so each must exist
  // before the next is made.
  void init() override {
    const auto& options = view().options;
    appState_ = context().service<app::AppState>();
    filter_ = context().service<state::LibraryFilter>();
    radios_ = context().service<state::SavedRadios>();
    scope_ =
        std::make_shared<PaletteScope>(appState_, filter_, context().service<state::PlaylistsStore>(), options.addTo);
    // Taken once, here, and held weakly: searches, shelf books and saved radios all stay with the
    // library that was open when the palette started, without keeping it alive.
    std::weak_ptr<core::CombinedBackend> library = appState_ ? appState_->library() : nullptr;
    // Opened on the composers scope, the palette reports composers as present whatever the shell's
    // own check says. The closures handed over capture what they need rather than this state, so
    // the model can call them on its own.
    model_ = base::make<PaletteModel>(
        [library](std::string query, int limit) -> base::Task<kz::SearchResults> {
          auto held = library.lock();
          // The error comes out through the returned task, so a library that has gone reaches the
          // model the same way as a search that fails.
          if (!held) return failed(std::make_exception_ptr(std::runtime_error("No library is open")));
          return held->search(std::move(query), limit, std::nullopt);
        },
        PaletteModel::Options{
            .scope = options.scope,
            .here = options.here,
            .addMode = options.addTo.has_value(),
            .hasComposers = options.scope == SearchScope::composers || ui::shell::hasComposers(context(), false),
            .hasBooks = ui::shell::hasBooks(context(), false),
            .bookLibraries = audiobooks::BookActions::libraries(context()),
            .shelfBooks = shelfBooks(library, context().service<books::Bookshelf>()),
            .radios = savedRadios(library, radios_),
            .inScope = [scope = scope_](const Hit& hit) { return scope->inScope(hit); }});
    // Tells the model the starting value; toggleScope does so again after each switch.
    model_->setNarrowed(scope_->narrowing());
    // Unlike the searches above, the actor asks the app state for the library at each call instead
    // of keeping the one found in init.
    actor_ = base::make<HitActor>(
        HitActor::Parts{.palette = base::sharedFrom(this),
                        .options = options,
                        .model = model_,
                        .scope = scope_,
                        .playlists = context().service<state::PlaylistsStore>(),
                        .library = [weak = std::weak_ptr(appState_)]() -> std::shared_ptr<core::CombinedBackend> {
                          auto held = weak.lock();
                          return held ? held->library() : nullptr;
                        }});
    std::weak_ptr<SearchPaletteState> weak = base::sharedFrom(this);
    // Ctrl+Tab walks the dialog's controls; Enter on one of them presses it rather than acting on the hit.
    PaletteKeys::Focus focus{.move =
                                 [weak](bool backwards) {
                                   // The mounted test comes before context() is used, as the key
                                   // may arrive when the state has left the tree.
                                   if (auto held = weak.lock(); held && held->mounted())
                                     view::moveFocus(held->context().stage(), backwards);
                                 },
                             .onControl =
                                 [weak] {
                                   auto held = weak.lock();
                                   return held && held->mounted() && held->focusOnControl();
                                 }};
    // scroll_ is the same controller the result list uses, which lets key handling and the list
    // work on one scroll position.
    keys_ = std::make_unique<PaletteKeys>(model_, actor_, scroll_, std::move(focus));
    // These listeners capture a bare `this`. That holds because the subscriptions are members and
    // dispose clears them first, so no change calls into a disposed state.
    changes_ = model_->changed.listen([this] { setState(); });
    if (filter_) filterChanges_ = filter_->listen([this] { setState(); });
    if (radios_) radioChanges_ = radios_->listen([this] { setState(); });
  }

  // Listeners go first, so that nothing asks for a rebuild during the teardown. The keys follow,
  // as they hold the actor and the model, then the actor, then the model.
  void dispose() override {
    changes_ = {};
    filterChanges_ = {};
    radioChanges_ = {};
    keys_.reset();
    actor_.reset();
    model_.reset();
  }

  View build(view::Context& c) override {
    // The slim form and the list's height depend on the room offered, which is known only when
    // layout runs, hence a builder instead of a finished view.
    return view::LayoutBuilder{.builder = [this](view::Context& inner, const view::Constraints& limits) {
      return layout(inner, view::Size{limits.maxWidth, limits.maxHeight});
    }};
  }

 private:
  /// The shelf's books whose title or author holds the query as one piece of text.
  static std::function<std::vector<kz::Album>(const std::string&)> shelfBooks(
      std::weak_ptr<core::CombinedBackend> library, std::shared_ptr<books::Bookshelf> shelf) {
    // With no shelf the model gets an empty function rather than one that returns no books.
    if (!shelf) return {};
    return [library, shelf](const std::string& query) {
      std::vector<kz::Album> out;
      auto held = library.lock();
      if (!held) return out;
      // A blank query becomes an empty string, which is found at 0 in any text, so it yields every
      // book of the shelf.
      const auto wanted = base::text::lowerTrimmed(query);
      for (const auto& book : shelf->booksFor(*held)) {
        // The newline keeps title and author apart. For the title "Dune" by "Frank", "nefr" would
        // match if the two were simply joined; with the newline between them it does not.
        if (base::text::toLower(book.book.title + "\n" + book.book.author).find(wanted) == std::string::npos) continue;
        out.push_back(book.book.asAlbum());
      }
      return out;
    };
  }

  static std::function<std::vector<state::SavedRadio>()> savedRadios(std::weak_ptr<core::CombinedBackend> library,
                                                                     std::shared_ptr<state::SavedRadios> radios) {
    if (!radios) return {};
    // Reads the saved radios anew at each call. If the library or the radios have gone, the list
    // is empty.
    return [library, weak = std::weak_ptr(radios)] {
      auto held = library.lock();
      auto saved = weak.lock();
      return held && saved ? saved->visibleFor(*held, false) : std::vector<state::SavedRadio>{};
    };
  }

  static base::Task<kz::SearchResults> failed(std::exception_ptr error) {
    std::rethrow_exception(error);
    // Never reached, but it makes this function a coroutine. Without it the exception would leave
    // the call itself instead of being carried by the task.
    co_return kz::SearchResults{};
  }

  /// Whether the focus is on one of the palette's controls rather than in its query field (or nowhere).
  bool focusOnControl() { return context().stage().focused() && !context().stage().focusInTextField(); }

  /// A click on a tab or on the chip takes the focus from the query field: it goes back there, so that typing goes
  /// on. Pressed from the keyboard, the control keeps it.
  void keepTyping() {
    if (context().stage().keyboardFocus()) return;
    auto* field = fieldView_.element();
    // The handle gives the element built for the query field, and the first tab stop inside it
    // takes the focus. Without an element or a stop, the focus stays where it is.
    const auto stops = field ? view::tabStopsIn(*field) : std::vector<view::FocusNode*>{};
    if (!stops.empty()) stops.front()->request(false);
  }

  /// How many libraries a search reaches: those on in the sidebar while narrowed, else all of them.
  std::size_t searchedLibraries() const {
    // With three libraries of which two are on, this gives 2 while narrowed and 3 otherwise. From
    // 2 upwards, rows name their library and the footer counts the libraries.
    const auto all = scope_->libraries();
    if (!scope_->narrowing()) return all.size();
    return static_cast<std::size_t>(
        std::ranges::count_if(all, [this](const kz::Library& library) { return scope_->selects(library); }));
  }

  void toggleScope() {
    // The scope switches first because the model is then told the new value read from it, and the
    // model must know it before it searches again.
    scope_->toggle();
    model_->setNarrowed(scope_->narrowing());
    model_->searchAgain();
    keepTyping();
  }

  // --- views ---------------------------------------------------------------------------------------------------

  View layout(view::Context& c, view::Size window) {
    const auto& fx = theme::fxOf(c);
    const bool slim = slimIn(window);
    const bool centered = view().options.centered;
    const auto inset = slim       ? view::Insets::all(12)
                       : centered ? view::Insets::all(24)
                                  : view::Insets{.left = 24, .top = 96, .right = 24, .bottom = 24};
    // A window 700 high, not centred, leaves 700 - 96 - 24 = 580, which is under the full 640 and
    // so is used. The inner max keeps the height from turning negative in a window smaller than
    // the insets.
    const double maxHeight =
        std::min(slim ? kSlimHeight : kFullHeight, std::max(0.0, window.height - inset.top - inset.bottom));
    // The height of everything but the results: 46 or 58 is the header's and 40 the footer's, as
    // set in those methods, and 2 is for the hairlines. A change of height there has to be made
    // here too. In the full form this is 144, so a height of 580 leaves 436 for the results.
    const double chrome = (slim ? 46 + 38 : 58 + 44 + 40) + 2;
    // The results are offered at least 80, however low the window is.
    std::vector<View> column{header(c, slim), Box{.height = 1, .fill = fx.colors.hairline}, tabs(slim),
                             results(c, slim, std::max(80.0, maxHeight - chrome))};
    if (!slim) {
      column.push_back(Box{.height = 1, .fill = fx.colors.hairline});
      column.push_back(footer());
    }
    // Wraps the whole column, query field included, and listens in the early phase. Once dispose
    // has cleared keys_, events are reported as not handled.
    View body = view::KeyHandler{
        .onKey = [this](const view::KeyEvent& event) { return keys_ && keys_->onKey(event); },
        .phase = view::KeyPhase::early,
        .child = Box{
            .maxWidth = slim ? kSlimWidth : kFullWidth,
            .maxHeight = maxHeight,
            .child = view::Column{.children = std::move(column), .cross = view::CrossAxis::stretch, .shrink = true}}};
    return fx::FxDialog{.child = std::move(body),
                        .inset = inset,
                        .align = centered ? view::Alignment::center() : view::Alignment::topCenter(),
                        .label = "Search"};
  }

  // Add mode is tested first, then the search within one place, then the general text.
  std::string queryHint(bool slim) const {
    const auto& options = view().options;
    if (options.addTo) {
      return slim ? "Add to " + (*options.addTo)->title
                  : "Find artists, albums or tracks to add to " + (*options.addTo)->title;
    }
    // Relies on the model reporting inHere only when options.here is set, as the name is read
    // without a test.
    if (model_->inHere()) return "Search " + options.here->name;
    return slim ? "Search" : "Search artists, albums, tracks, playlists, radios";
  }

  View header(view::Context& c, bool slim) {
    const auto& fx = theme::fxOf(c);
    std::weak_ptr<SearchPaletteState> weak = base::sharedFrom(this);
    std::vector<View> cells{
        fx::FxIcon{.icon = fx::namedIcon("search"), .size = slim ? 16.0 : 18.0, .color = fx.colors.faint},
        view::Gap{12}};
    const auto style = fx.body.withSize(slim ? 14.5 : 17).withWeight(400).withColor(fx.colors.text);
    // The text lives in field_, a member of the state, so it survives the rebuilds that each
    // change of the model sets off.
    const View field = view::TextField{.controller = field_,
                                       .style = style,
                                       .hint = queryHint(slim),
                                       .hintStyle = style.withColor(fx.colors.faint),
                                       .caretColor = fx.colors.accent,
                                       .autofocus = true,
                                       .label = "Search",
                                       .onChanged = [weak](const std::string& text) {
                                         if (auto held = weak.lock(); held && held->model_)
                                           held->model_->setQuery(text);
                                       }};
    // The handle is what keepTyping uses to find the field again.
    cells.push_back(view::Expanded{.child = field.withHandle(fieldView_)});
    // The slim header has a button to close in place of the "esc" cap, and no scope chip.
    if (slim) {
      cells.push_back(fx::FxIconButton{.icon = fx::namedIcon("x"),
                                       .onTap =
                                           [weak] {
                                             if (auto held = weak.lock(); held && held->mounted())
                                               held->actor_->close();
                                           },
                                       .tooltip = "Close (Esc)"});
    } else {
      if (auto chip = scopeChip()) {
        cells.push_back(view::Gap{10});
        cells.push_back(*chip);
      }
      cells.push_back(view::Gap{10});
      cells.push_back(fx::FxKbd{.keys = "esc"});
    }
    return Box{.height = slim ? 46.0 : 58.0,
               .padding = view::Insets::horizontal(slim ? 12 : 18),
               .child = view::Row{.children = std::move(cells), .cross = view::CrossAxis::center}};
  }

  std::optional<View> scopeChip() {
    const auto all = scope_->libraries();
    // With fewer than two libraries there is nothing to narrow, so no chip is shown.
    if (all.size() < 2) return std::nullopt;
    const bool narrow = scope_->narrowing();
    std::vector<kz::Library> shown;
    for (const auto& library : all)
      if (!narrow || scope_->selects(library)) shown.push_back(library);
    // Narrowed to one library the chip carries its name; narrowed to two of three it reads "2
    // libraries".
    const auto label = !narrow             ? std::string("All libraries")
                       : shown.size() == 1 ? shown.front().name
                                           : fmt::format("{} libraries", shown.size());
    std::weak_ptr<SearchPaletteState> weak = base::sharedFrom(this);
    // Stays empty when the scope cannot be switched; the chip then only shows which libraries are
    // searched.
    view::Action toggle;
    if (scope_->toggles()) {
      toggle = [weak] {
        if (auto held = weak.lock(); held && held->mounted()) held->toggleScope();
      };
    }
    // The tip tells what a press will do, not what is in force now, so it is the reverse of the
    // label.
    return View(LibraryChip{.libraries = std::move(shown),
                            .label = label,
                            .tip = narrow ? "Search all libraries" : "Search only the libraries on in the sidebar",
                            .onToggle = std::move(toggle)});
  }

  View tabs(bool slim) {
    std::vector<KindTabs::Tab> shown;
    for (const auto scope : model_->scopes()) shown.push_back({.scope = scope, .label = model_->label(scope)});
    std::weak_ptr<SearchPaletteState> weak = base::sharedFrom(this);
    return KindTabs{.tabs = std::move(shown),
                    .current = model_->scope(),
                    .hereArt = view().options.here ? view().options.here->art : std::nullopt,
                    .slim = slim,
                    .onPick = [weak](SearchScope scope) {
                      auto held = weak.lock();
                      if (!held || !held->mounted() || !held->model_) return;
                      // The scope is set before the focus moves back, so typing goes on under the
                      // new tab.
                      held->model_->setScope(scope);
                      held->keepTyping();
                    }};
  }

  View prompt(view::Context& c, std::string text) {
    const auto& fx = theme::fxOf(c);
    return Box{.height = 120,
               .padding = view::Insets::all(20),
               .align = view::Alignment::center(),
               .child = view::Text{std::move(text), fx.small.withSize(13), {.align = view::TextAlign::center}}};
  }

  View results(view::Context& c, bool slim, double maxHeight) {
    const auto& options = view().options;
    // Every state but the list returns its own placeholder here; the code below can count on there
    // being a list to draw.
    switch (model_->state()) {
      case ResultsState::typeToSearchHere:
        return prompt(c, "Type to search " + options.here->name + ".");
      case ResultsState::noHereMatches:
        return Box{.height = 160,
                   .child = fx::FxEmpty{.title = "No tracks match", .message = "Tab searches everywhere."}};
      case ResultsState::typeToSearch:
        if (options.addTo)
          return prompt(c, "Type to find an artist, album or track to add to \"" + (*options.addTo)->title + "\".");
        return prompt(c, scope_->ids() ? "Type to search the libraries on in the sidebar."
                                       : "Type to search across every library.");
      case ResultsState::error:
        return Box{.height = 180, .child = fx::FxError{.error = model_->error()}};
      case ResultsState::loading:
        return Box{.height = 120, .child = fx::FxLoading{}};
      case ResultsState::noResults:
        return Box{.height = 160,
                   .child = fx::FxEmpty{.title = "No results", .message = "Try fewer words, or another type above."}};
      case ResultsState::list:
        break;
    }
    // Serves as the extent of each item and in the height sum, so it has to equal the height
    // ResultRow gives itself.
    const double rowHeight = slim ? ResultRow::kSlimHeight : ResultRow::kHeight;
    const auto groups = model_->groups();
    std::vector<View> segments;
    // Starts with room for the closing gap of 8 and 4 to spare. Two groups of 3 and 5 full rows
    // come to 12 + 2 * 30 + 8 * 46 = 440; with 436 on offer, the list scrolls.
    double content = 12;
    // Turns a row's place in its group into its place in the whole list, which is what the model's
    // index counts. After a group of 3, the next group's first row is number 3.
    std::size_t offset = 0;
    std::weak_ptr<SearchPaletteState> weak = base::sharedFrom(this);
    const auto library = appState_ ? appState_->library() : nullptr;
    const auto query = field_->text();
    std::size_t hitCount = 0;
    for (const auto& group : groups) hitCount += group.hits.size();
    // Keeps the highlight on the last row when the index lies past the end. With no hits at all
    // the subtraction wraps to the largest value, but then there is no row to compare with.
    const auto selectedIndex = std::min(model_->index(), hitCount - 1);
    const bool namesLibrary = searchedLibraries() >= 2;
    for (const auto& group : groups) {
      segments.push_back(view::Piece{.child = Box{.height = kHeadingHeight,
                                                  .padding = view::Insets{.left = 10, .top = 10, .bottom = 4},
                                                  .child = fx::FxLabel{.text = group.heading}}});
      content += kHeadingHeight + rowHeight * static_cast<double>(group.hits.size());
      // A copy for the builder to capture: it runs when a row is needed, after `groups` has gone
      // out of scope.
      auto hits = group.hits;
      const auto first = offset;
      segments.push_back(view::Items{
          .count = hits.size(),
          .extent = rowHeight,
          .builder = [this, weak, hits, first, slim, query, library, selectedIndex, namesLibrary](view::Context&,
                                                                                                  std::size_t i) {
            const auto& hit = hits[i];
            const auto at = first + i;
            // Wraps an action so that it runs only while the palette is mounted and its model is
            // there. The action receives the state as an argument and so needs no `this` of its
            // own.
            auto step = [weak](std::function<void(SearchPaletteState&)> fn) -> view::Action {
              return [weak, fn] {
                if (auto held = weak.lock(); held && held->mounted() && held->model_) fn(*held);
              };
            };
            // Hovering sets the model's index, so pointer and arrow keys move one and the same
            // highlight. The image is asked for at 68, twice the art size of a full row.
            ResultRow row{.hit = hit,
                          .slim = slim,
                          .query = query,
                          .selected = at == selectedIndex,
                          .image = hit.thumb() && library ? library->imageUri(*hit.thumb(), 68) : std::nullopt,
                          .namesLibrary = namesLibrary,
                          .onActivate = step([hit](SearchPaletteState& s) { s.actor_->activate(hit); }),
                          .onHover = step([at](SearchPaletteState& s) { s.model_->setIndex(at); }),
                          .onOpenArtist = [weak](const kz::Artist& artist) {
                            if (auto held = weak.lock(); held && held->mounted() && held->actor_)
                              held->actor_->openArtist(artist);
                          }};
            if (view().options.addTo) {
              // The pointer is null while there is no outcome; the value is copied into the row,
              // which then doesn't depend on the model's storage.
              const auto* outcome = model_->outcome(hit);
              row.add = RowAdd{.busy = model_->adding(hit),
                               .outcome = outcome ? std::optional(*outcome) : std::nullopt,
                               .playlist = (*view().options.addTo)->title};
            } else {
              // Tracks that carry a position get no double click action.
              if (hit.track && !hit.position)
                row.onOpen = step([hit](SearchPaletteState& s) { s.actor_->openHit(hit); });
              // The entries are made when the menu is asked for, not when the row is built. The
              // button and the secondary click both use menuOf, so they offer the same entries.
              row.menu = [weak, hit] {
                auto held = weak.lock();
                return held && held->mounted() && held->actor_ ? held->actor_->menuOf(hit)
                                                               : std::vector<fx::FxMenuEntry>{};
              };
              row.onMenu = [weak, hit](view::Point point) {
                auto held = weak.lock();
                if (!held || !held->mounted() || !held->actor_) return;
                base::spawn(fx::showFxMenu(held->context(), point, held->actor_->menuOf(hit)));
              };
            }
            // Keyed by the hit, so a row is told apart by what it shows rather than by its place
            // when the results change.
            return View(Box{.padding = view::Insets::horizontal(8), .child = row}).keyed(hit.key());
          }});
      offset += group.hits.size();
    }
    segments.push_back(view::Piece{.child = view::Gap{8}});
    // A short list makes the palette shorter; a longer one stops at maxHeight and scrolls.
    return Box{.height = std::min(content, maxHeight),
               .child = view::Scroll{.segments = std::move(segments), .controller = scroll_}};
  }

  View footer() {
    const auto& options = view().options;
    std::vector<KeyHint> hints{KeyHint{.keys = {"↑", "↓"}, .label = "move"}};
    // Makes a hint with a single key cap: "Ctrl ↵" is one string in one cap, while the "move" hint
    // has two.
    auto hint = [&](std::string keys, std::string label) {
      hints.push_back(KeyHint{.keys = {std::move(keys)}, .label = std::move(label)});
    };
    // With a hit selected, its kind decides the hints below; without one, the current tab does.
    // The hints only describe the keys, and acting on them is left to PaletteKeys, so the wording
    // has to follow what happens there.
    const auto selected = model_->selected();
    if (options.addTo) {
      hint("↵", "add to " + (*options.addTo)->title);
    } else if (model_->inHere()) {
      hint("↵", "show in playlist");
      hint("Ctrl ↵", "play from here");
      hint("⇧↵", "add to queue");
      hint("Alt ↵", "play next");
    } else {
      const auto scope = model_->scope();
      // A selected radio gives "play" for both Enter and Ctrl Enter and no queue hints. A selected
      // album gives "open", "start radio", "add to queue" and "play next".
      const bool plays =
          selected ? selected->track || selected->radio : scope == SearchScope::tracks || scope == SearchScope::radios;
      const bool ctrlPlays = selected ? selected->playlist || selected->book || selected->radio
                                      : scope == SearchScope::playlists || scope == SearchScope::books;
      const bool queues =
          selected ? !selected->radio && !selected->book : scope != SearchScope::radios && scope != SearchScope::books;
      hint("↵", plays ? "play" : "open");
      hint("Ctrl ↵", ctrlPlays ? "play" : "start radio");
      if (queues) {
        hint("⇧↵", "add to queue");
        hint("Alt ↵", "play next");
      }
    }
    auto counted = [](std::size_t n) { return fmt::format("{} {}", n, n == 1 ? "result" : "results"); };
    std::string count;
    // While searching within one place, a blank query shows no count.
    if (model_->inHere() && !base::text::isBlank(field_->text())) {
      count = counted(model_->hereHits().second);
    } else if (!model_->inHere() && model_->hasResults()) {
      count = counted(model_->flat().size());
      const auto searched = searchedLibraries();
      // Added from two libraries upwards, as in "12 results in 2 libraries".
      if (searched >= 2) count += fmt::format(" in {} libraries", searched);
    }
    // The count keeps its room; of the hints, those that fit beside it, in their order, so that none is cut.
    return Box{.height = 40,
               .padding = view::Insets::horizontal(16),
               .child = view::LayoutBuilder{
                   .builder = [hints = std::move(hints), count](view::Context& lc, const view::Constraints& c) -> View {
                     const auto& look = theme::fxOf(lc);
                     const auto countStyle = look.mono.withColor(look.colors.faint);
                     double room = c.maxWidth;
                     // The count's width is set aside before any hint is placed. With 400 to fill
                     // and a count 100 wide, 400 - 100 - 16 = 284 is left for hints.
                     if (!count.empty()) room -= view::measureText(count, countStyle).width + kCountGap;
                     std::vector<View> shown;
                     for (const auto& h : hints) {
                       // The gap counts from the second hint on. With 284 left, hints of 90 and
                       // 110 leave 194 and then 70; a third of 80 needs 94 and is dropped.
                       const double needs = h.width(look) + (shown.empty() ? 0 : kHintGap);
                       // Stops at the first hint that does not fit instead of trying later,
                       // shorter ones, so what is shown is an unbroken start of the list.
                       if (needs > room) break;
                       room -= needs;
                       if (!shown.empty()) shown.push_back(view::Gap{kHintGap});
                       shown.push_back(h);
                     }
                     // The expanded part takes the spare width and so pushes the count to the
                     // right end.
                     std::vector<View> row{view::Expanded{
                         .child = view::Row{.children = std::move(shown), .cross = view::CrossAxis::center}}};
                     if (!count.empty()) row.push_back(view::Text{count, countStyle, {.maxLines = 1, .wrap = false}});
                     return view::Row{.children = std::move(row), .cross = view::CrossAxis::center};
                   }}};
  }

  std::shared_ptr<PaletteModel> model_;
  std::shared_ptr<PaletteScope> scope_;
  std::shared_ptr<HitActor> actor_;
  std::unique_ptr<PaletteKeys> keys_;
  std::shared_ptr<app::AppState> appState_;
  std::shared_ptr<state::LibraryFilter> filter_;
  std::shared_ptr<state::SavedRadios> radios_;
  // Both controllers are made with the state and not in a build, so the text and the scroll
  // position outlast rebuilds.
  std::shared_ptr<view::TextController> field_ = std::make_shared<view::TextController>();
  std::shared_ptr<view::ScrollController> scroll_ = std::make_shared<view::ScrollController>();
  view::Handle<> fieldView_;
  // Each keeps its listener registered for as long as it is held; assigning an empty one, as
  // dispose does, ends it.
  base::Subscription changes_;
  base::Subscription filterChanges_;
  base::Subscription radioChanges_;
};

std::shared_ptr<view::StateBase> SearchPalette::createState() const { return std::make_shared<SearchPaletteState>(); }

base::Task<> showSearchPalette(view::Context& context, SearchPaletteOptions options) {
  // The options are copied into the builder because it may run after this call has returned. The
  // dialog's own bool is not passed on: the caller can wait for the palette to close but learns
  // nothing else from it.
  return fx::untilClosed(
      fx::showFxDialog<bool>(context, [options](view::Context&) { return View(SearchPalette{options}); }));
}

}  // namespace ui::search
