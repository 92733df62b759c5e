/*
 * Merges the genres of one artist's albums into a single list, lets the user take genres off or
 * add them, and writes the result album by album. Genres are compared by kz::genreKey, so
 * spellings that share a key are one genre. showArtistGenres first checks that the albums' sources
 * take genre edits; the dialog then gathers the edits in a GenreChoice, drawn over the counts from
 * presentGenres. On save, genresAfter works out the new list for each album and skips those that
 * would not change.
 */
#include "ui/info/artist_genres.hpp"

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include "app/app_state.hpp"
#include "base/async.hpp"
#include "base/error.hpp"
#include "base/text.hpp"
#include "core/combined_backend.hpp"
#include "kz_core/genre_key.hpp"
#include "kz_core/metadata_edit.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/dialog.hpp"
#include "ui/fx/icons.hpp"
#include "ui/fx/suggestions.hpp"
#include "ui/fx/text_input.hpp"
#include "ui/fx/toggles.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/focus.hpp"
#include "view/layout.hpp"
#include "view/navigator.hpp"
#include "view/text.hpp"
#include "view/text_controller.hpp"

namespace ui::info {

using view::Box;
using view::View;

namespace {

constexpr double kWidth = 460, kPadding = 24;

/// The album's genres trimmed, each spelling once, in their order.
std::vector<std::string> spellingsOf(const kz::Album& album) {
  std::vector<std::string> out;
  for (const auto& genre : album->genres) {
    auto text = base::text::trimmed(genre);
    if (std::find(out.begin(), out.end(), text) == out.end()) out.push_back(std::move(text));
  }
  return out;
}

}  // namespace

base::OrderedMap<std::string, PresentGenre> presentGenres(const std::vector<kz::Album>& albums) {
  // Two different counts for one key: how many albums use each exact spelling, and how many albums
  // have the genre at all. They part ways when one album holds two spellings of the same key.
  struct Count {
    base::OrderedMap<std::string, std::size_t> spellings;
    std::size_t albums = 0;
  };
  base::OrderedMap<std::string, Count> counts;
  for (const auto& album : albums) {
    // Made anew for each album, so an album holding "Rock" and "rock" under one key adds one to
    // each spelling but just one to the album count.
    std::set<std::string> keys;
    for (const auto& spelling : spellingsOf(album)) {
      const auto key = kz::genreKey(spelling);
      if (key.empty()) continue;
      auto& count = counts[key];
      ++count.spellings[spelling];
      if (keys.insert(key).second) ++count.albums;
    }
  }
  base::OrderedMap<std::string, PresentGenre> out;
  for (const auto& [key, count] : counts) {
    // An entry in counts is made together with its first spelling, so begin() is valid here. The
    // strict comparison lets the first met win a tie: with "Rock" 2, "rock" 2 and "ROCK" 1, "Rock"
    // stays.
    const auto* best = &*count.spellings.begin();
    for (const auto& entry : count.spellings)
      if (entry.second > best->second) best = &entry;
    out.insert_or_assign(key, PresentGenre{.name = best->first, .albums = count.albums});
  }
  return out;
}

// Builds the new list from the stored genres first and the additions after, while `keys` gathers
// the keys the album will have. The list is returned only if those differ from the keys it has
// now.
std::optional<std::vector<std::string>> genresAfter(const kz::Album& album, const GenreChoice& choice) {
  std::set<std::string> keys;
  std::vector<std::string> genres;
  for (const auto& genre : album->genres) {
    const auto key = kz::genreKey(genre);
    // Genres without letters or digits all share the empty key; each is kept as stored, never taken off.
    if (key.empty()) {
      genres.push_back(genre);
      continue;
    }
    // A taken-off key is skipped before the insert, so `keys` holds just what stays. Of several
    // stored genres with one key the first is kept.
    if (choice.takenOff.contains(key) || !keys.insert(key).second) continue;
    genres.push_back(genre);
  }
  // An addition whose key the album already has is passed over, so the album keeps its own
  // spelling.
  for (const auto& [key, spelling] : choice.added)
    if (keys.insert(key).second) genres.push_back(spelling);
  std::set<std::string> before;
  for (const auto& genre : album->genres)
    if (auto key = kz::genreKey(genre); !key.empty()) before.insert(std::move(key));
  // Sets are compared, so neither order nor a repeated spelling counts as a change. An album with
  // Rock and Jazz, Jazz taken off and Blues added, gives Rock and Blues. If Rock alone is added,
  // the sets are equal and the answer is none.
  if (before == keys) return std::nullopt;
  return genres;
}

// Needs at least one name, since the sentence starts with them. One name gives "its API"; two give
// "A and B cannot change genres through their APIs."
std::string notEditableText(const std::vector<std::string>& sources) {
  std::string names;
  for (const auto& source : sources) names += (names.empty() ? "" : " and ") + source;
  return names +
         (sources.size() > 1 ? " cannot change genres through their APIs." : " cannot change genres through its API.") +
         " Edit the tags in the files and rescan.";
}

namespace {

struct ArtistGenresDialog {
  std::string artist;
  std::vector<kz::Album> albums;
  std::vector<std::string> suggestions;
  std::shared_ptr<view::StateBase> createState() const;
};

// Holds the edits until Save. A key is never in both halves of the choice: adding a genre clears
// its removal, and taking it off clears its addition.
class ArtistGenresDialogState final : public view::State<ArtistGenresDialog> {
 public:
  /// Keys of the genres every album carries once saved.
  std::set<std::string> taken() {
    std::set<std::string> out;
    for (const auto& [key, spelling] : choice_.added) out.insert(key);
    // A present genre counts when its albums reach the full number and it is not taken off. With 5
    // albums, one carried by 3 gets in only through the additions above.
    for (const auto& [key, genre] : present())
      if (genre.albums >= view().albums.size() && !choice_.takenOff.contains(key)) out.insert(key);
    return out;
  }
  // True while an edit is pending. Undoing the last one, with Keep or Don't add, makes it false
  // and turns Save off again.
  bool changed() const { return !choice_.takenOff.empty() || !choice_.added.empty(); }

  void add(const std::string& text) {
    const auto trimmed = base::text::trimmed(text);
    const auto key = kz::genreKey(trimmed);
    if (key.empty()) return;
    setState([&] {
      // Adding a present genre first undoes its removal. If it is on 3 of 5 albums it also joins
      // the additions, under the name its chip shows and not as typed; if it is on all 5 there is
      // nothing left to add.
      if (const auto* found = present().get(key)) {
        choice_.takenOff.erase(key);
        if (found->albums < view().albums.size()) choice_.added.insert_or_assign(key, found->name);
      } else {
        choice_.added.insert_or_assign(key, trimmed);
      }
      field_->setText("");
      error_.reset();
    });
    // Focus returns to the field so that several genres can be entered one after another.
    focusField();
  }

 protected:
  void init() override { field_ = std::make_shared<view::TextController>(); }

  View build(view::Context& c) override {
    const auto& fx = theme::fxOf(c);
    const auto count = view().albums.size();
    const auto line = "Changes apply to " +
                      (count == 1 ? std::string("their album") : "all " + std::to_string(count) + " of their albums") +
                      ". Each album keeps its other genres.";
    std::vector<View> column{view::Text{"Genres for " + view().artist, fx.heading, view::kSingleLine}, view::Gap{6},
                             view::Text{line, fx.row.withSize(13).withColor(fx.colors.muted)}, view::Gap{16}};
    if (auto chips = chipRow(); !chips.empty())
      column.push_back(view::Column{
          .children = {view::Wrap{.children = std::move(chips), .spacing = 6, .runSpacing = 6}, view::Gap{16}},
          .cross = view::CrossAxis::stretch,
          .shrink = true});
    column.push_back(addField());
    if (error_) {
      column.push_back(view::Gap{12});
      column.push_back(view::Text{*error_, fx.row.withColor(fx.colors.danger)});
    }
    column.push_back(view::Gap{24});
    // An empty action switches its button off. While a save runs neither Cancel nor Save responds,
    // so a second save cannot start from here; Save also needs a pending change.
    view::Action cancel, save;
    if (!busy_) cancel = [this] { close(false); };
    if (!busy_ && changed()) save = [this] { base::spawn(this->save()); };
    column.push_back(
        view::Row{.children = {fx::FxPill{.label = "Cancel", .onTap = cancel},
                               fx::FxPill{.label = busy_ ? "Saving\u2026" : "Save", .onTap = save, .primary = true}},
                  .gap = 8,
                  .main = view::MainAxis::end});
    return fx::FxDialog{.child = Box{.width = kWidth,
                                     .padding = view::Insets::all(kPadding),
                                     .child = view::Column{.children = std::move(column),
                                                           .cross = view::CrossAxis::stretch,
                                                           .shrink = true}},
                        .label = "Genres for " + view().artist};
  }

 private:
  // Counted on first use and then kept. The numbers describe the albums as they were handed in, so
  // chips don't change places while the user edits.
  const base::OrderedMap<std::string, PresentGenre>& present() {
    if (!present_) present_ = presentGenres(view().albums);
    return *present_;
  }

  std::vector<View> chipRow() {
    const auto count = view().albums.size();
    // Present genres by album count, the order first met among equals; then the added ones not present.
    std::vector<std::pair<std::string, PresentGenre>> shown(present().begin(), present().end());
    // Positions are sorted instead of the pairs, because std::sort doesn't keep the order of
    // equals. Falling back to the position does: album counts 2, 5, 2 give the order 1, 0, 2.
    std::vector<std::size_t> order(shown.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return shown[a].second.albums != shown[b].second.albums ? shown[a].second.albums > shown[b].second.albums : a < b;
    });
    std::vector<View> chips;
    // Makes a chip's small button. The edit runs inside setState so the chips and Save are
    // redrawn, and while a save is running the button has no action.
    const auto button = [this](const fx::FxIconData& icon, std::string tip, std::function<void()> act) -> View {
      view::Action tap;
      if (!busy_) tap = [this, act] { setState(act); };
      return fx::FxIconButton{.icon = icon, .onTap = tap, .tooltip = std::move(tip), .box = 20, .iconSize = 12};
    };
    for (const auto i : order) {
      const auto& [key, genre] = shown[i];
      const bool off = choice_.takenOff.contains(key);
      std::string figure;
      // With 5 albums, a genre on 3 of them shows "3/5", and "5/5" once it is added to every
      // album. A taken-off genre still shows the count it had. For a single album the figure is
      // left out.
      if (count > 1)
        figure = std::to_string(choice_.added.contains(key) ? count : genre.albums) + "/" + std::to_string(count);
      View trailing = off ? button(fx::resetIcon(), "Keep", [this, key] { choice_.takenOff.erase(key); })
                          : button(fx::crossIcon(), "Take off every album", [this, key] {
                              // Both halves change together: a key left in the additions would be
                              // put back by genresAfter even though it is taken off.
                              choice_.takenOff.insert(key);
                              choice_.added.erase(key);
                            });
      chips.push_back(
          View(fx::FxChip{.label = genre.name, .selected = !off, .count = figure, .trailing = trailing}).keyed(key));
    }
    const auto& fx = theme::fxOf(context());
    for (const auto& [key, spelling] : choice_.added) {
      // A present genre that is being added to the remaining albums already has its chip from the
      // loop above.
      if (present().contains(key)) continue;
      chips.push_back(
          View(fx::FxChip{.label = spelling,
                          .selected = true,
                          .leading = Box{.width = 6, .height = 6, .fill = fx.colors.lime, .circle = true},
                          .trailing = button(fx::crossIcon(), "Don't add", [this, key] { choice_.added.erase(key); })})
              .keyed("+" + key));
    }
    return chips;
  }

  View addField() {
    // Genres that every album will carry are handed over to be skipped. They are genre keys, which
    // is why keyOf turns a suggestion into its key as well.
    const auto skip = taken();
    View field = View(fx::FxTextField{.controller = field_,
                                      .hint = "Add a genre to every album",
                                      .enabled = !busy_,
                                      .onSubmit = [this](const std::string& text) { add(text); }})
                     .withHandle(fieldHandle_);
    return fx::FxSuggestions{.controller = field_,
                             .focus = focus_,
                             .items = view().suggestions,
                             .onPicked = [this](const std::string& text) { add(text); },
                             .field = field,
                             .skip = skip,
                             .keyOf = [](const std::string& t) { return kz::genreKey(t); }};
  }

  void focusField() {
    // The handle sits on the text field's view, and the element that owns the focus node may lie
    // further down. The search goes level by level and stops at the first node; if the field is
    // not mounted nothing happens.
    std::vector<view::Element*> pending;
    if (auto* e = fieldHandle_.element()) pending.push_back(e);
    while (!pending.empty()) {
      auto* e = pending.front();
      pending.erase(pending.begin());
      if (auto* node = e->focusNode()) {
        node->request(false);
        return;
      }
      e->forEachChild([&](view::Element& child) { pending.push_back(&child); });
    }
  }

  void close(bool saved) {
    if (mounted()) view::navigatorOf(context(), true).pop(saved);
  }

  // Writes the albums one after another and stops at the first failure. What was written is
  // reported to the application in either case; then the dialog closes with true, or stays open
  // with the error and the choice intact.
  base::Task<> save() {
    auto app = context().service<app::AppState>();
    auto library = app ? app->library() : nullptr;
    if (!library) co_return;
    setState([&] {
      busy_ = true;
      error_.reset();
    });
    // Copied before the first wait: the dialog can close while a write is under way, and the loop
    // then reads nothing from the state.
    const auto albums = view().albums;
    const auto choice = choice_;
    std::vector<std::string> written;
    std::exception_ptr failure;
    try {
      for (const auto& album : albums) {
        auto genres = genresAfter(album, choice);
        // An album whose genre keys stay the same gets no write at all.
        if (!genres) continue;
        kz::MetadataChanges changes;
        changes.insert_or_assign(kz::MetadataField::genres, kz::MetadataValue(std::move(*genres)));
        // One edit per album, since each has its own list. The genres it held before go along with
        // the new ones.
        co_await library->updateMetadata(kz::MetadataEdit{.kind = kz::ItemKind::album,
                                                          .ids = {album->id},
                                                          .libraryId = album->library.id,
                                                          .changes = std::move(changes),
                                                          .genresBefore = album->genres});
        // Noted only after the write has finished, so an album whose write throws is not reported
        // as saved.
        written.push_back(album->id);
      }
    } catch (...) {
      // Kept for later, because the finished writes have to be reported before the error is shown.
      failure = std::current_exception();
    }
    // What was written stays written: lists and the map follow it even when a later album failed.
    const auto kept = core::savedOnSource(library, kz::ItemKind::album, written, {kz::MetadataField::genres});
    // Comes before the mounted check, so the lists learn of the change even if the dialog has
    // closed meanwhile.
    if (!kept.empty()) app->tracksEdited(std::set<std::string>(kept.begin(), kept.end()));
    if (!mounted()) co_return;
    if (failure) {
      setState([&] {
        busy_ = false;
        error_ = "Save failed: " + base::describe(failure);
      });
      co_return;
    }
    close(true);
  }

  std::optional<base::OrderedMap<std::string, PresentGenre>> present_;
  GenreChoice choice_;
  std::shared_ptr<view::TextController> field_;
  std::shared_ptr<fx::InputFocus> focus_ = std::make_shared<fx::InputFocus>();
  view::Handle<> fieldHandle_;
  bool busy_ = false;
  std::optional<std::string> error_;
};

std::shared_ptr<view::StateBase> ArtistGenresDialog::createState() const {
  return base::make<ArtistGenresDialogState>();
}

// Answers false however the alert was closed, as nothing can have been saved from it.
base::Task<bool> falseOnceClosed(base::Task<std::optional<bool>> shown) {
  co_await fx::untilClosed(std::move(shown));
  co_return false;
}

}  // namespace

base::Task<bool> showArtistGenres(view::Context& context, std::vector<kz::Album> albums, std::string artist,
                                  std::vector<std::string> suggestions) {
  auto app = context.service<app::AppState>();
  auto library = app ? app->library() : nullptr;
  if (!library) return base::completed(false);
  std::vector<std::string> sources;
  // Gathers the sources that refuse genre edits, each name once: four albums on one such source
  // give one name. An album without a known owner goes under the library's own name.
  for (const auto& album : albums) {
    if (library->editableFieldsFor(album->id, kz::ItemKind::album).contains(kz::MetadataField::genres)) continue;
    auto owner = library->ownerOf(album->id);
    auto name = owner ? owner->displayName() : library->displayName();
    if (std::find(sources.begin(), sources.end(), name) == sources.end()) sources.push_back(std::move(name));
  }
  // One refusing source is enough to hold back the dialog for all the albums, so a save doesn't
  // start on albums that are known to refuse it.
  if (!sources.empty()) {
    const auto text = notEditableText(sources);
    return falseOnceClosed(fx::showFxDialog<bool>(context, [text](view::Context& c) -> View {
      return fx::FxAlertDialog{
          .title = "Editing not available",
          .text = text,
          .actions = {
              fx::FxPill{.label = "OK", .onTap = [&c] { view::navigatorOf(c, true).pop(false); }, .primary = true}}};
    }));
  }
  // The arguments are moved into the builder, which owns them for as long as the dialog needs
  // them, and each run of it copies them into the view. A dialog closed without an answer must
  // still yield a plain bool, which answeredYes makes of it.
  return fx::answeredYes(fx::showFxDialog<bool>(
      context,
      [albums = std::move(albums), artist = std::move(artist), suggestions = std::move(suggestions)](view::Context&)
          -> View { return ArtistGenresDialog{.artist = artist, .albums = albums, .suggestions = suggestions}; }));
}

}  // namespace ui::info
