/*
 * Finds albums that share a title with the one shown, words the notice about them and, once the
 * user agrees, has the library merge them. The button of the notice starts merge(), which asks the
 * owning source whether it can merge at all, shows what would change and then awaits the library's
 * mergeAlbums. The text helpers keep no state, so the notice and the confirmation can call them
 * freely. The state itself holds one flag, merging_, which is set from the user's yes until the
 * library call has ended.
 */
#include "ui/editors/album_merge.hpp"

#include <algorithm>

#include "app/app_state.hpp"
#include "base/error.hpp"
#include "base/text.hpp"
#include "core/combined_backend.hpp"
#include "kz_core/ids.hpp"
#include "theme/fx_theme.hpp"
#include "ui/editors/editor_dialog.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/dialog.hpp"
#include "ui/fx/toast_hosts.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/layout.hpp"
#include "view/text.hpp"

namespace ui::editors {

using view::Box;
using view::View;

namespace {

constexpr int kSearchLimit = 40;
constexpr std::size_t kListedAlbums = 6;

// Two titles count as the same when their keys are equal: " Blue " and "BLUE" both give "blue",
// while an extra word or another sign inside the title keeps them apart.
std::string keyOf(std::string_view title) { return base::text::foldCase(base::text::trim(title)); }

// Expects a key from keyOf, not a raw title: the bracketed literal is in lower case and would miss
// otherwise. Placeholder titles are shared by unrelated albums, so matching on them would offer to
// merge music that does not belong together.
bool untitled(const std::string& key) {
  return key.empty() || key == "[unknown album]" || key == keyOf("Unknown album");
}

std::string trimmed(std::string_view text) { return std::string(base::text::trim(text)); }

class SameTitledAlbumsState final : public view::State<SameTitledAlbums> {
 protected:
  View build(view::Context& context) override {
    const auto& fx = theme::fxOf(context);
    // While merging_ is set the pill gets an empty action, so a second merge cannot be started
    // from it during the first.
    return Box{
        .padding = {32, 0, 32, 4},
        .child = view::Wrap{
            .children = {view::Text{sameTitledLine(view().album, view().others), fx.row.withColor(fx.colors.muted)},
                         fx::FxPill{.label = merging_ ? "Merging\u2026" : "Merge into one",
                                    .onTap = merging_ ? view::Action() : view::Action([this] { base::spawn(merge()); }),
                                    .height = 28,
                                    .compact = true}},
            .spacing = 12,
            .runSpacing = 6,
            .crossAlign = 0}};
  }

 private:
  base::Task<> merge() {
    auto appState = context().service<app::AppState>();
    auto toasts = fx::toastHostOf(context());
    auto library = appState ? appState->library() : nullptr;
    if (!library) co_return;
    // Copied before the first wait, because a rebuild may give the state another view while a
    // dialog is open; the merge then still concerns the albums the user was asked about.
    const auto album = view().album;
    const auto others = view().others;
    const auto onMerged = view().onMerged;
    auto owner = core::ownerFor(library, album->id);
    // A source that cannot merge gets an explanation with a single OK, and the method ends there,
    // before merging_ is touched.
    if (!owner->canMergeAlbums()) {
      const std::string name = owner->displayName();
      co_await fx::untilClosed(fx::showFxDialog<bool>(context(), [name](view::Context& c) -> View {
        return EditorDialog{
            .title = "Merging not available",
            .width = 420,
            .body = {mutedLine(c, name + " does not support merging albums through its API. Give "
                                         "their tracks the same album artist in the files and rescan.")},
            .actions = {answerPill(c, "OK", true, true)}};
      }));
      co_return;
    }
    const std::string consequences = mergeConsequences(*owner, album, others.size() + 1);
    std::vector<std::string> lines;
    std::vector<kz::Album> all{album};
    all.insert(all.end(), others.begin(), others.end());
    // The shown album comes first. With 8 albums in all, 6 get a line each and a last line says
    // "and 2 more"; with 6 or fewer there is no such line.
    for (std::size_t i = 0; i < all.size() && i < kListedAlbums; ++i)
      lines.push_back("\u00B7 " + describedAlbum(all[i]));
    if (all.size() > kListedAlbums)
      lines.push_back("\u00B7 and " + std::to_string(all.size() - kListedAlbums) + " more");
    const bool yes =
        co_await fx::answeredYes(fx::showFxDialog<bool>(context(), [consequences, lines](view::Context& c) {
          std::vector<View> listed;
          listed.reserve(lines.size());
          for (const auto& line : lines) listed.push_back(mutedLine(c, line));
          return View(EditorDialog{
              .title = "Merge into one album?",
              .width = 420,
              .body = {view::Text{consequences, theme::fxOf(c).row.withSize(13.5)},
                       view::Column{.children = std::move(listed), .cross = view::CrossAxis::stretch, .shrink = true}},
              .actions = {answerPill(c, "Cancel", false, false), answerPill(c, "Merge", true, true)}});
        }));
    if (!yes || !mounted()) co_return;
    setState([&] { merging_ = true; });
    std::vector<std::string> otherIds;
    otherIds.reserve(others.size());
    for (const auto& other : others) otherIds.push_back(other->id);
    try {
      const auto merged = co_await library->mergeAlbums(album->id, otherIds);
      // The callback runs ahead of the reports below and is skipped when the notice is no longer
      // mounted. The toasts go through the host fetched at the start, so they do not depend on
      // that.
      if (mounted() && onMerged) onMerged(merged.albumId);
      std::vector<std::string> messages;
      if (merged.failed == 1)
        messages.push_back("1 track could not be written, so it stays on its album: " +
                           merged.firstFailure.value_or(""));
      else if (merged.failed > 1)
        messages.push_back(
            std::to_string(merged.failed) +
            " tracks could not be written, so they stay on their albums: " + merged.firstFailure.value_or(""));
      if (merged.mergedInLibraryOnly == 1)
        messages.push_back(
            "1 track is merged in this library only: its file cannot take an album artist, so other players still "
            "show it apart");
      else if (merged.mergedInLibraryOnly > 1)
        messages.push_back(std::to_string(merged.mergedInLibraryOnly) +
                           " tracks are merged in this library only: their files cannot take an album artist, so "
                           "other players still show them apart");
      // Up to two messages, one on failed writes and one on merges in the library only, share one
      // toast: "A" and "B" become "A. B.". With neither, no toast is shown.
      if (!messages.empty()) {
        std::string text;
        for (const auto& message : messages) text += (text.empty() ? "" : ". ") + message;
        fx::showToast(toasts, text + ".");
      }
    } catch (...) {
      // Cancellation is passed on rather than reported, which also skips the two steps after this
      // block. Other errors become a toast, and those steps still run.
      if (base::isCancelled(std::current_exception())) throw;
      fx::showToast(toasts, "Merge failed: " + base::describe(std::current_exception()));
    }
    if (mounted()) setState([&] { merging_ = false; });
    // Reached after a failed merge too, since some tracks may have changed before the error.
    appState->tracksEdited();
  }

  bool merging_ = false;
};

}  // namespace

base::Task<std::vector<kz::Album>> sameTitledAlbums(std::shared_ptr<core::CombinedBackend> library, kz::Album album) {
  const auto key = keyOf(album->title);
  if (!library || untitled(key)) co_return std::vector<kz::Album>{};
  kz::SearchResults found;
  try {
    found = co_await library->search(trimmed(album->title), kSearchLimit, std::nullopt);
  } catch (...) {
    if (base::isCancelled(std::current_exception())) throw;
    co_return std::vector<kz::Album>{};
  }
  std::vector<kz::Album> out;
  for (const auto& other : found.albums) {
    // A search can return near matches, so the whole title is compared again by key. The others
    // must come from the album's own library, and the album itself is left out by its id.
    if (keyOf(other->title) != key || other->library.id != album->library.id || other->id == album->id) continue;
    // Keeps the first hit of an id, so that the number in the notice and the ids handed to the
    // merge count an album once.
    if (std::any_of(out.begin(), out.end(), [&](const kz::Album& kept) { return kept->id == other->id; })) continue;
    out.push_back(other);
  }
  co_return out;
}

std::string andList(const std::vector<std::string>& names) {
  if (names.empty()) return {};
  if (names.size() == 1) return names.front();
  // Four names show 3 and then the last: "A, B, C and D". Five show 3 and count the rest, 5 - 3 =
  // 2; that count is never below 2, so the plural "others" fits.
  const std::size_t shown = names.size() >= 5 ? 3 : names.size() - 1;
  std::string out;
  for (std::size_t i = 0; i < shown; ++i) out += (i ? ", " : "") + names[i];
  if (names.size() >= 5) return out + " and " + std::to_string(names.size() - 3) + " others";
  return out + " and " + names.back();
}

std::string sameTitledLine(const kz::Album& album, const std::vector<kz::Album>& others) {
  std::string line = std::to_string(others.size()) + " more " + (others.size() == 1 ? "album" : "albums") + " called " +
                     albumTitleOrUnknown(album->title);
  std::vector<std::string> names;
  for (const auto& other : others) {
    auto name = trimmed(other->artistName);
    // Blank artists are left out and equal ones named once, while the number in front still counts
    // albums: three others by "Ada", "Ada " and "" read "3 more albums called Blue, by Ada".
    if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
  }
  if (!names.empty()) line += ", by " + andList(names);
  return line;
}

std::string describedAlbum(const kz::Album& album) {
  auto artist = trimmed(album->artistName);
  std::string out = artist.empty() ? std::string("No artist") : artist;
  if (album->year) out += " \u00B7 " + std::to_string(*album->year);
  if (album->trackCount)
    out += " \u00B7 " + std::to_string(*album->trackCount) + (*album->trackCount == 1 ? " track" : " tracks");
  return out;
}

std::string mergeConsequences(const kz::MusicBackend& owner, const kz::Album& album, std::size_t albums) {
  const std::string n = std::to_string(albums);
  const std::string title = albumTitleOrUnknown(album->title);
  // Tested before writesTags(), so a Plex source gets its own wording whatever it says about tags.
  // `albums` includes the shown one, which is why merge() passes others.size() + 1.
  if (kz::source_ids::kindOf(owner.sourceId()) == kz::SourceKind::plex)
    return "The " + n + " albums called " + title +
           " become this one, with all their tracks. This changes the library on " + owner.displayName() +
           ", so Plexamp and other apps show one album too. You can split them again from Plex Web.";
  if (owner.writesTags())
    return "The " + n + " albums called " + title +
           " become one. This writes Various Artists as the album artist, and " + title +
           " as the album, into the tags of every one of their tracks.";
  return "The " + n + " albums called " + title +
         " become this one, with all their tracks. This changes the library on " + owner.displayName() +
         ", so other apps show one album too.";
}

std::shared_ptr<view::StateBase> SameTitledAlbums::createState() const { return base::make<SameTitledAlbumsState>(); }

}  // namespace ui::editors
