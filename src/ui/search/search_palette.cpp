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
#include "ui/fx/art.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/dialog.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/labels.hpp"
#include "ui/fx/menu.hpp"
#include "ui/fx/states.hpp"
#include "ui/fx/tip.hpp"
#include "ui/fx/view_helpers.hpp"
#include "ui/search/hit_actor.hpp"
#include "ui/search/palette_keys.hpp"
#include "ui/search/palette_scope.hpp"
#include "ui/search/result_row.hpp"
#include "ui/shell/nav_sections.hpp"
#include "view/animated.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/keyboard.hpp"
#include "view/layout.hpp"
#include "view/navigator.hpp"
#include "view/provide.hpp"
#include "view/scroll.hpp"
#include "view/semantics.hpp"
#include "view/stack.hpp"
#include "view/text.hpp"
#include "view/text_field.hpp"

namespace ui::search {

using view::Box;
using view::View;

namespace {

constexpr double kFullWidth = 680;
constexpr double kFullHeight = 640;
constexpr double kSlimWidth = 480;
// The kind tabs: their spacing, inner padding and widest size, and the cover on the playlist's or album's own.
constexpr double kTabGap = 4;
constexpr double kTabPadding = 11;
constexpr double kTabMaxWidth = 220;
constexpr double kTabArt = 16;
constexpr double kTabArtGap = 6;
constexpr double kEdgeFade = 28;
constexpr double kSlimHeight = 600;
constexpr double kHeadingHeight = 30;
/// Between the footer's key hints, and between them and its count of results.
constexpr double kHintGap = 14;
constexpr double kCountGap = 16;

}  // namespace

SearchScope scopeFor(std::optional<state::NavSection> section) {
  if (!section) return SearchScope::all;
  switch (*section) {
    case state::NavSection::albums:
      return SearchScope::albums;
    case state::NavSection::artists:
      return SearchScope::artists;
    case state::NavSection::composers:
      return SearchScope::composers;
    case state::NavSection::tracks:
    case state::NavSection::favorites:
      return SearchScope::tracks;
    default:
      return SearchScope::all;
  }
}

std::function<void(shell::PageView page, std::string name)> pagesOf(view::Context& context) {
  auto area = context.service<shell::PageArea>();
  if (!area) return {};
  return [weak = std::weak_ptr(area)](shell::PageView page, std::string name) {
    if (auto held = weak.lock()) base::spawn(held->open(std::move(page), std::move(name)));
  };
}

bool slimIn(view::Size window) { return window.width < 720 || window.height < 520; }

class SearchPaletteState final : public view::State<SearchPalette> {
 protected:
  void init() override {
    const auto& options = view().options;
    appState_ = context().service<app::AppState>();
    filter_ = context().service<state::LibraryFilter>();
    radios_ = context().service<state::SavedRadios>();
    scope_ = std::make_shared<PaletteScope>(appState_, filter_, context().service<state::PlaylistsStore>());
    std::weak_ptr<core::CombinedBackend> library = appState_ ? appState_->library() : nullptr;
    model_ = base::make<PaletteModel>(
        [library](std::string query, int limit) -> base::Task<kz::SearchResults> {
          auto held = library.lock();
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
    model_->setNarrowed(scope_->narrowing());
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
    keys_ = std::make_unique<PaletteKeys>(model_, actor_, scroll_);
    changes_ = model_->changed.listen([this] { setState(); });
    if (filter_) filterChanges_ = filter_->listen([this] { setState(); });
    if (radios_) radioChanges_ = radios_->listen([this] { setState(); });
  }

  void dispose() override {
    changes_ = {};
    filterChanges_ = {};
    radioChanges_ = {};
    keys_.reset();
    actor_.reset();
    model_.reset();
  }

  View build(view::Context& c) override {
    return view::LayoutBuilder{.builder = [this](view::Context& inner, const view::Constraints& limits) {
      return layout(inner, view::Size{limits.maxWidth, limits.maxHeight});
    }};
  }

 private:
  /// The shelf's books whose title or author holds the query as one piece of text.
  static std::function<std::vector<kz::Album>(const std::string&)> shelfBooks(
      std::weak_ptr<core::CombinedBackend> library, std::shared_ptr<books::Bookshelf> shelf) {
    if (!shelf) return {};
    return [library, shelf](const std::string& query) {
      std::vector<kz::Album> out;
      auto held = library.lock();
      if (!held) return out;
      const auto wanted = base::text::lowerTrimmed(query);
      for (const auto& book : shelf->booksFor(*held)) {
        if (base::text::toLower(book.book.title + "\n" + book.book.author).find(wanted) == std::string::npos) continue;
        out.push_back(book.book.asAlbum());
      }
      return out;
    };
  }

  static std::function<std::vector<state::SavedRadio>()> savedRadios(std::weak_ptr<core::CombinedBackend> library,
                                                                     std::shared_ptr<state::SavedRadios> radios) {
    if (!radios) return {};
    return [library, weak = std::weak_ptr(radios)] {
      auto held = library.lock();
      auto saved = weak.lock();
      return held && saved ? saved->visibleFor(*held, false) : std::vector<state::SavedRadio>{};
    };
  }

  static base::Task<kz::SearchResults> failed(std::exception_ptr error) {
    std::rethrow_exception(error);
    co_return kz::SearchResults{};
  }

  void toggleScope() {
    scope_->toggle();
    model_->setNarrowed(scope_->narrowing());
    model_->searchAgain();
  }

  // --- views ---------------------------------------------------------------------------------------------------

  View layout(view::Context& c, view::Size window) {
    const auto& fx = theme::fxOf(c);
    const bool slim = slimIn(window);
    const bool centered = view().options.centered;
    const auto inset = slim       ? view::Insets::all(12)
                       : centered ? view::Insets::all(24)
                                  : view::Insets{.left = 24, .top = 96, .right = 24, .bottom = 24};
    const double maxHeight =
        std::min(slim ? kSlimHeight : kFullHeight, std::max(0.0, window.height - inset.top - inset.bottom));
    const double chrome = (slim ? 46 + 38 : 58 + 44 + 40) + 2;
    std::vector<View> column{header(c, slim), Box{.height = 1, .fill = fx.colors.hairline}, tabs(c, slim),
                             results(c, slim, std::max(80.0, maxHeight - chrome))};
    if (!slim) {
      column.push_back(Box{.height = 1, .fill = fx.colors.hairline});
      column.push_back(footer());
    }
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

  std::string queryHint(bool slim) const {
    const auto& options = view().options;
    if (options.addTo) {
      return slim ? "Add to " + (*options.addTo)->title
                  : "Find artists, albums or tracks to add to " + (*options.addTo)->title;
    }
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
    cells.push_back(view::Expanded{.child = view::TextField{.controller = field_,
                                                            .style = style,
                                                            .hint = queryHint(slim),
                                                            .hintStyle = style.withColor(fx.colors.faint),
                                                            .caretColor = fx.colors.accent,
                                                            .autofocus = true,
                                                            .label = "Search",
                                                            .onChanged = [weak](const std::string& text) {
                                                              if (auto held = weak.lock(); held && held->model_)
                                                                held->model_->setQuery(text);
                                                            }}});
    if (slim) {
      cells.push_back(fx::FxIconButton{.icon = fx::namedIcon("x"),
                                       .onTap =
                                           [weak] {
                                             if (auto held = weak.lock(); held && held->mounted())
                                               held->actor_->close();
                                           },
                                       .tooltip = "Close (Esc)"});
    } else {
      if (auto chip = scopeChip(c)) {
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

  std::optional<View> scopeChip(view::Context& c) {
    const auto all = scope_->libraries();
    if (all.size() < 2) return std::nullopt;
    const bool narrow = scope_->narrowing();
    std::vector<kz::Library> shown;
    for (const auto& library : all)
      if (!narrow || scope_->selects(library)) shown.push_back(library);
    const auto label = !narrow             ? std::string("All libraries")
                       : shown.size() == 1 ? shown.front().name
                                           : fmt::format("{} libraries", shown.size());
    const bool toggles = scope_->toggles();
    std::vector<View> dots;
    for (std::size_t i = 0; i < shown.size() && i < 4; ++i) {
      dots.push_back(Box{.width = 7,
                         .height = 7,
                         .margin = view::Insets{.left = i == 0 ? 0.0 : -2.0},
                         .fill = fx::libraryColor(c, shown[i]),
                         .circle = true});
    }
    std::weak_ptr<SearchPaletteState> weak = base::sharedFrom(this);
    // The fill and the label brighten over 120 ms while the pointer is over the chip.
    auto pill = [dots, label](view::Context&, bool hovered) {
      return View(view::AnimatedValue{
          .value = hovered ? 1.0 : 0.0,
          .duration = std::chrono::milliseconds(120),
          .builder = [dots, label](view::Context& inner, double lit) -> View {
            const auto& look = theme::fxOf(inner);
            auto children = dots;
            children.push_back(view::Gap{7});
            children.push_back(view::Flexible{.child = view::Text{label,
                                                                  look.small.withSize(12).withColor(view::Color::lerp(
                                                                      look.colors.muted, look.colors.text, lit)),
                                                                  view::kSingleLine}});
            return Box{
                .height = 28,
                .maxWidth = kTabMaxWidth,
                .padding = view::Insets::horizontal(10),
                .fill = view::Color::lerp(view::Color::transparent, look.colors.panel, lit),
                .radius = 14,
                .border = {.width = 1, .color = look.colors.border},
                .child = view::Row{.children = std::move(children), .cross = view::CrossAxis::center, .shrink = true}};
          }});
    };
    if (!toggles) return View(pill(c, false));
    return View(fx::FxTip{
        .text = narrow ? "Search all libraries" : "Search only the libraries on in the sidebar",
        .side = fx::TipSide::bottom,
        .child =
            view::Semantics{.role = view::Role::button,
                            .label = label,
                            .onPress =
                                [weak] {
                                  if (auto held = weak.lock(); held && held->mounted()) held->toggleScope();
                                },
                            .child = view::Tap{.onTap =
                                                   [weak] {
                                                     if (auto held = weak.lock(); held && held->mounted())
                                                       held->toggleScope();
                                                   },
                                               .child = view::Hover{.builder = pill, .cursor = view::Cursor::click}}}});
  }

  View tabs(view::Context& c, bool slim) {
    const auto& fx = theme::fxOf(c);
    std::weak_ptr<SearchPaletteState> weak = base::sharedFrom(this);
    std::vector<View> children;
    // What the tabs take side by side at their natural widths, and which of them is the playlist's or album's own.
    double tabsWidth = 0;
    std::optional<std::size_t> hereTab;
    for (const auto scope : model_->scopes()) {
      const bool current = scope == model_->scope();
      const bool here = scope == SearchScope::here;
      auto style = fx.small.withSize(12.5).withWeight(current ? 600 : 500);
      if (here) hereTab = children.size();
      tabsWidth += (children.empty() ? 0.0 : kTabGap) +
                   std::min(kTabMaxWidth, view::measureText(model_->label(scope), style).width + 2 * kTabPadding +
                                              (here ? kTabArt + kTabArtGap : 0.0));
      style = style.withColor(here ? fx.colors.accentSoft : current ? fx.colors.text : fx.colors.muted);
      std::vector<View> inside;
      if (here) {
        inside.push_back(Box{.width = kTabArt,
                             .height = kTabArt,
                             .child = fx::FxArt{.uri = view().options.here ? view().options.here->art : std::nullopt,
                                                .radius = 3,
                                                .icon = fx::namedIcon("list-music")}});
        inside.push_back(view::Gap{kTabArtGap});
      }
      inside.push_back(view::Flexible{.child = view::Text{model_->label(scope), style, view::kSingleLine}});
      const auto fill = here      ? fx.colors.accent.withOpacity(current ? 0.28 : 0.12)
                        : current ? fx.colors.hover
                                  : view::Color::transparent;
      View tab =
          View(view::Semantics{.role = view::Role::tab,
                               .label = model_->label(scope),
                               .selected = current,
                               .onPress =
                                   [weak, scope] {
                                     if (auto held = weak.lock(); held && held->model_) held->model_->setScope(scope);
                                   },
                               .child = view::Tap{.onTap =
                                                      [weak, scope] {
                                                        if (auto held = weak.lock(); held && held->model_)
                                                          held->model_->setScope(scope);
                                                      },
                                                  .child = Box{.height = 28,
                                                               .maxWidth = kTabMaxWidth,
                                                               .padding = view::Insets::horizontal(kTabPadding),
                                                               .fill = fill,
                                                               .radius = 8,
                                                               .child = view::Row{.children = std::move(inside),
                                                                                  .cross = view::CrossAxis::center,
                                                                                  .shrink = true}}}})
              .keyed(model_->label(scope));
      children.push_back(current ? tab.withHandle(currentTab_) : tab);
    }
    if (slim) {
      // The tabs may be wider than a narrow window: the chosen one scrolls into view, also when the palette opens
      // in a kind far along the row.
      if (shownScope_ != model_->scope()) {
        // At once as the palette opens, gliding when the kind changes.
        const bool glide = shownScope_.has_value();
        shownScope_ = model_->scope();
        c.afterFrame([weak, glide] {
          auto held = weak.lock();
          if (!held || !held->mounted()) return;
          if (auto* tab = held->currentTab_.element()) held->tabScroll_->revealView(*tab, glide);
        });
      }
      View row = view::Scroll{.segments = {view::Piece{
                                  .child = view::Row{.children = std::move(children), .gap = kTabGap, .shrink = true}}},
                              .controller = tabScroll_,
                              .horizontal = true,
                              .scrollbar = false};
      return Box{.height = 38, .padding = view::Insets::horizontal(10), .child = withEdgeFades(c, std::move(row))};
    }
    // The hint gives way first when the tabs need the room; then the playlist's or album's tab ellipsizes.
    const auto hintStyle = fx.small.withSize(11.5);
    const fx::FxKbd key{.keys = "tab"};
    const double hintWidth =
        2 * kTabGap + key.width(fx) + kTabGap + 6 + kTabGap + view::measureText("to filter", hintStyle).width;
    return Box{
        .height = 44,
        .padding = view::Insets::horizontal(14),
        .child = view::LayoutBuilder{.builder = [children = std::move(children), hereTab, tabsWidth, hintWidth,
                                                 hintStyle, key](view::Context&, const view::Constraints& box) -> View {
          auto cells = children;
          if (tabsWidth + hintWidth <= box.maxWidth) {
            cells.push_back(view::Spacer{});
            cells.push_back(key);
            cells.push_back(view::Gap{6});
            cells.push_back(view::Text{"to filter", hintStyle});
          } else if (hereTab) {
            cells[*hereTab] = View(view::Flexible{.child = cells[*hereTab]});
          }
          return view::Row{.children = std::move(cells), .gap = kTabGap, .cross = view::CrossAxis::center};
        }}};
  }

  /// The narrow tab row scrolls; a fade at either end says that more tabs lie beyond it, so that none is cut off
  /// hard mid-word.
  View withEdgeFades(view::Context& c, View row) {
    // The card is a shade lighter than the panel colour near its top, where the tabs are.
    const auto panel = view::Color::lerp(theme::fxOf(c).colors.panel, view::Color::white, 0.02);
    auto fade = [panel](bool right) {
      return View(
          view::Barrier{.ignore = true,
                        .child = Box{.gradient = view::Gradient{
                                         .from = right ? view::Alignment::centerLeft() : view::Alignment::centerRight(),
                                         .to = right ? view::Alignment::centerRight() : view::Alignment::centerLeft(),
                                         .stops = {{0, panel.withOpacity(0)}, {1, panel}}}}});
    };
    return view::Stack{
        .children = {std::move(row),
                     view::Listen{.notifier = tabScroll_,
                                  .builder = [scroll = tabScroll_, fade](view::Context&) -> View {
                                    std::vector<View> ends;
                                    if (scroll->offset() > 0.5)
                                      ends.push_back(view::Positioned{
                                          .left = 0, .top = 0, .bottom = 0, .width = kEdgeFade, .child = fade(false)});
                                    if (scroll->offset() < scroll->maxOffset() - 0.5)
                                      ends.push_back(view::Positioned{
                                          .top = 0, .right = 0, .bottom = 0, .width = kEdgeFade, .child = fade(true)});
                                    return view::Stack{.children = std::move(ends), .fit = view::StackFit::expand};
                                  }}},
        .fit = view::StackFit::expand};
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
    const double rowHeight = slim ? ResultRow::kSlimHeight : ResultRow::kHeight;
    const auto groups = model_->groups();
    std::vector<View> segments;
    double content = 12;
    std::size_t offset = 0;
    std::weak_ptr<SearchPaletteState> weak = base::sharedFrom(this);
    const auto library = appState_ ? appState_->library() : nullptr;
    const auto query = field_->text();
    std::size_t hitCount = 0;
    for (const auto& group : groups) hitCount += group.hits.size();
    const auto selectedIndex = std::min(model_->index(), hitCount - 1);
    for (const auto& group : groups) {
      segments.push_back(view::Piece{.child = Box{.height = kHeadingHeight,
                                                  .padding = view::Insets{.left = 10, .top = 10, .bottom = 4},
                                                  .child = fx::FxLabel{.text = group.heading}}});
      content += kHeadingHeight + rowHeight * static_cast<double>(group.hits.size());
      auto hits = group.hits;
      const auto first = offset;
      segments.push_back(view::Items{
          .count = hits.size(),
          .extent = rowHeight,
          .builder = [this, weak, hits, first, slim, query, library, selectedIndex](view::Context&, std::size_t i) {
            const auto& hit = hits[i];
            const auto at = first + i;
            auto step = [weak](std::function<void(SearchPaletteState&)> fn) -> view::Action {
              return [weak, fn] {
                if (auto held = weak.lock(); held && held->mounted() && held->model_) fn(*held);
              };
            };
            ResultRow row{.hit = hit,
                          .slim = slim,
                          .query = query,
                          .selected = at == selectedIndex,
                          .image = hit.thumb() && library ? library->imageUri(*hit.thumb(), 68) : std::nullopt,
                          .onActivate = step([hit](SearchPaletteState& s) { s.actor_->activate(hit); }),
                          .onHover = step([at](SearchPaletteState& s) { s.model_->setIndex(at); }),
                          .onOpenArtist = [weak](const kz::Artist& artist) {
                            if (auto held = weak.lock(); held && held->mounted() && held->actor_)
                              held->actor_->openArtist(artist);
                          }};
            if (view().options.addTo) {
              const auto* outcome = model_->outcome(hit);
              row.add = RowAdd{.busy = model_->adding(hit),
                               .outcome = outcome ? std::optional(*outcome) : std::nullopt,
                               .playlist = (*view().options.addTo)->title};
            } else {
              if (hit.track && !hit.position)
                row.onOpen = step([hit](SearchPaletteState& s) { s.actor_->openHit(hit); });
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
            return View(Box{.padding = view::Insets::horizontal(8), .child = row}).keyed(hit.key());
          }});
      offset += group.hits.size();
    }
    segments.push_back(view::Piece{.child = view::Gap{8}});
    return Box{.height = std::min(content, maxHeight),
               .child = view::Scroll{.segments = std::move(segments), .controller = scroll_}};
  }

  View footer() {
    const auto& options = view().options;
    std::vector<KeyHint> hints{KeyHint{.keys = {"↑", "↓"}, .label = "move"}};
    auto hint = [&](std::string keys, std::string label) {
      hints.push_back(KeyHint{.keys = {std::move(keys)}, .label = std::move(label)});
    };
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
    if (model_->inHere() && !base::text::isBlank(field_->text())) {
      count = counted(model_->hereHits().second);
    } else if (!model_->inHere() && model_->hasResults()) {
      count = counted(model_->flat().size());
      auto all = scope_->libraries();
      std::size_t searched = all.size();
      if (scope_->narrowing()) {
        searched = 0;
        for (const auto& library : all) searched += scope_->selects(library) ? 1 : 0;
      }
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
                     if (!count.empty()) room -= view::measureText(count, countStyle).width + kCountGap;
                     std::vector<View> shown;
                     for (const auto& h : hints) {
                       const double needs = h.width(look) + (shown.empty() ? 0 : kHintGap);
                       if (needs > room) break;
                       room -= needs;
                       if (!shown.empty()) shown.push_back(view::Gap{kHintGap});
                       shown.push_back(h);
                     }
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
  std::shared_ptr<view::TextController> field_ = std::make_shared<view::TextController>();
  std::shared_ptr<view::ScrollController> scroll_ = std::make_shared<view::ScrollController>();
  /// The tab row of the narrow layout, the tab of the kind shown and the kind last scrolled into view.
  std::shared_ptr<view::ScrollController> tabScroll_ = std::make_shared<view::ScrollController>();
  view::Handle<> currentTab_;
  std::optional<SearchScope> shownScope_;
  base::Subscription changes_;
  base::Subscription filterChanges_;
  base::Subscription radioChanges_;
};

std::shared_ptr<view::StateBase> SearchPalette::createState() const { return std::make_shared<SearchPaletteState>(); }

base::Task<> showSearchPalette(view::Context& context, SearchPaletteOptions options) {
  return fx::untilClosed(
      fx::showFxDialog<bool>(context, [options](view::Context&) { return View(SearchPalette{options}); }));
}

}  // namespace ui::search
