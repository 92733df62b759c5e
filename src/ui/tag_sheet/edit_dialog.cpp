/*
 * Opens the dialog that edits the details, rating and pictures of a track, an album or an artist,
 * and sends several tracks to the sheet window instead. The dialog first works out which fields
 * all its items can edit and which values they share, then gathers edits in text controllers and
 * optionals without writing anything. A review page lists the differences, and only its Save
 * writes them: details first, grouped by library, then ratings, then pictures. What has been
 * written is reported to the application even if a later step fails. A finished save closes the
 * dialog with the changes sent, while a failed one returns to editing with an error. Long steps
 * keep the state alive or hold it weakly, and check that it is still mounted before touching it.
 */
#include "ui/tag_sheet/edit_dialog.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "app/app_state.hpp"
#include "base/digest.hpp"
#include "base/error.hpp"
#include "base/files.hpp"
#include "base/text.hpp"
#include "base/uri.hpp"
#include "base/worker.hpp"
#include "core/artist_photos.hpp"
#include "core/combined_backend.hpp"
#include "kz_core/local/tag_writer.hpp"
#include "theme/fx_theme.hpp"
#include "theme/text_styles.hpp"
#include "ui/editors/artwork_picker.hpp"
#include "ui/fx/art.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/dialog.hpp"
#include "ui/fx/format_badge.hpp"
#include "ui/fx/icons.hpp"
#include "ui/fx/labels.hpp"
#include "ui/fx/scrolling.hpp"
#include "ui/fx/star_rating.hpp"
#include "ui/fx/view_helpers.hpp"
#include "ui/info/info_artwork.hpp"
#include "ui/info/info_files.hpp"
#include "ui/info/info_frame.hpp"
#include "ui/info/info_lyrics.hpp"
#include "ui/info/inspector.hpp"
#include "ui/shell/shell_lyrics.hpp"
#include "ui/tag_sheet/picture_file.hpp"
#include "ui/tag_sheet/sheet_window.hpp"
#include "view/box.hpp"
#include "view/context_ref.hpp"
#include "view/flex.hpp"
#include "view/keyboard.hpp"
#include "view/navigator.hpp"
#include "view/picture.hpp"
#include "view/provide.hpp"
#include "view/scroll.hpp"
#include "view/semantics.hpp"
#include "view/stage.hpp"
#include "view/text.hpp"

namespace ui::tag_sheet {

using kz::ItemKind;
using kz::MetadataField;
using view::View;

namespace {

/// The combined library the application state composed.
std::shared_ptr<core::CombinedBackend> libraryOf(view::Context& context) {
  // Null when no application state is provided, so callers have to allow for a missing library.
  auto app = context.service<app::AppState>();
  return app ? app->library() : nullptr;
}

// The same height for each page, so the dialog does not jump when the user changes tabs or opens
// the review.
constexpr double kPageHeight = 460;
/// Said of the rows whose edits the item's source cannot store.
constexpr const char* kKeptHere = "Kept on this device: the source can\u2019t store it.";
constexpr double kHeaderArt = 56;
/// The dialog's margin at either side, which its header, its pages and its footer share so that their edges line up.
constexpr double kSide = 28;
constexpr double kPhotoWell = 112;
constexpr double kFindPill = 32;
constexpr int kArtworkPixels = 520;

/// The fields of each kind in the order their rows stand.
const std::vector<MetadataField>& fieldOrder(ItemKind kind) {
  using F = MetadataField;
  // Built once and returned by reference. Only fields named here can get a row, whatever the
  // library allows. The rating is not among them, as it has its own row and its own write.
  static const std::vector<F> track{
      F::title,      F::sortTitle, F::artist,       F::album,        F::albumArtist, F::year,       F::trackNumber,
      F::discNumber, F::genres,    F::composer,     F::narrator,     F::series,      F::seriesPart, F::conductor,
      F::lyricist,   F::grouping,  F::discSubtitle, F::originalYear, F::moods,       F::comment,    F::bpm};
  static const std::vector<F> album{F::title,       F::sortTitle,    F::albumArtist, F::compilation, F::year,
                                    F::genres,      F::summary,      F::narrator,    F::series,      F::seriesPart,
                                    F::releaseType, F::originalYear, F::label};
  static const std::vector<F> artist{F::title, F::sortTitle, F::summary};
  return kind == ItemKind::track ? track : kind == ItemKind::album ? album : artist;
}

const std::vector<std::string> kReleaseTypes{"Album",      "EP",    "Single", "Live", "Compilation",
                                             "Soundtrack", "Remix", "DJ-mix", "Demo", "Other"};

std::string emptyTextFor(MetadataField field) {
  switch (field) {
    case MetadataField::title:
      return "Untitled";
    case MetadataField::sortTitle:
      return "Same as title";
    case MetadataField::artist:
    case MetadataField::albumArtist:
      return "Unknown artist";
    case MetadataField::album:
      return "Unknown album";
    default:
      return "Not set";
  }
}

// Gives "A" for one name, "A and B" for two and "A, B and C" for three. No names give an empty
// string.
std::string joinNames(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += i + 1 == names.size() ? " and " : ", ";
    out += names[i];
  }
  return out;
}

// One editable row. Copies share the same controller, so the text lives in one place however the
// struct is passed around.
struct FieldState {
  MetadataField field;
  std::shared_ptr<view::TextController> controller;
  /// What the controller held at the start: the shared value, or empty for a mixed field.
  std::string initial;
  // True when the items hold different values. The row then starts empty, and text left empty
  // means "leave each item as it is".
  bool mixed = false;
  // How many different values the items hold. An item without the field counts as holding an empty
  // text.
  int distinct = 0;
  /// The value every item held, for the review's "before".
  std::string before;
};

enum class Page { details, artwork, files, lyrics };

std::string pageName(Page page) {
  switch (page) {
    case Page::details:
      return "Details";
    case Page::artwork:
      return "Artwork";
    case Page::files:
      return "Files";
    case Page::lyrics:
      return "Lyrics";
  }
  return "";
}

// Holds the dialog's unsaved edits. Starting values are worked out once in `init` and stay fixed,
// so "changed" can be decided at any time by comparing the current input with them.
class EditDialogState final : public view::State<EditDialog> {
  // The order matters: the library is needed to find the allowed fields, the fields and the
  // library decide the pages, and the format check comes last because it resets the fields when it
  // finds a file that takes no tags.
  void init() override {
    library_ = libraryOf(context());
    app_ = context().service<app::AppState>();
    lyrics_ = LyricsScope::of(context());
    const auto& v = view();
    std::set<MetadataField> allowed;
    // Marks the first item, whose fields are taken whole. An empty `allowed` could not serve as
    // that mark, since it may also mean that the items so far have nothing in common.
    bool first = true;
    for (const auto& target : v.targets) {
      auto fields = library_ ? library_->editableFieldsFor(target.id, v.kind) : std::set<MetadataField>{};
      if (first) {
        allowed = std::move(fields);
        first = false;
      } else {
        // Keeps only the fields that all items can edit: {title, year, genres} and {title, genres}
        // leave {title, genres}. The algorithm needs sorted input, which `std::set` provides, and
        // an output that does not overlap its inputs, hence the second set.
        std::set<MetadataField> both;
        std::set_intersection(allowed.begin(), allowed.end(), fields.begin(), fields.end(),
                              std::inserter(both, both.begin()));
        allowed = std::move(both);
      }
    }
    for (auto field : fieldOrder(v.kind)) {
      if (!allowed.contains(field)) continue;
      std::set<std::string> values;
      for (const auto& target : v.targets) {
        auto it = target.values.find(field);
        // A missing value is entered as an empty text, so one item with the year 1999 and one
        // without a year make the field mixed.
        values.insert(it == target.values.end() ? "" : textOf(it->second));
      }
      FieldState state{.field = field};
      state.mixed = values.size() > 1;
      state.distinct = static_cast<int>(values.size());
      // There is a value to read here, because a field can be allowed only if there was at least
      // one target.
      state.before = state.mixed ? "" : *values.begin();
      state.initial = state.before;
      // The compilation mark is a yes-or-no choice kept in `compilation_`. Its controller stays
      // empty and its text is not read for changes.
      if (field == MetadataField::compilation) {
        compilationBefore_ = state.before == "true";
        compilationMixed_ = state.mixed;
      }
      state.controller =
          std::make_shared<view::TextController>(field == MetadataField::compilation ? "" : state.initial);
      // Redraws the dialog as text changes, which keeps the change marks, the revert buttons and
      // the review button up to date.
      subscriptions_.push_back(state.controller->listen([this] { setState(); }));
      fields_.push_back(std::move(state));
    }
    std::set<double> ratings;
    // An item without a rating counts as 0, so unrated items and items rated 0 are not seen as
    // different.
    for (const auto& target : v.targets) ratings.insert(target.rating.value_or(0));
    ratingMixed_ = ratings.size() > 1;
    // Needs at least one target. `showEditMetadata` returns before it opens the dialog when there
    // are none.
    ratingBefore_ = ratingMixed_ ? 0 : *ratings.begin();
    // The order of the inline editors is asked for through a callback, so it follows the current
    // page and the review state rather than those at the start.
    editing_ = std::make_shared<info::InspectorEditing>([this] { return inlineOrder(); });

    pages_.push_back(Page::details);
    // An artist gets only the details page, which carries its pictures as well. An album gets the
    // files page even without known paths, and the lyrics page needs a single track and a lyrics
    // service.
    if (v.kind != ItemKind::artist) {
      pages_.push_back(Page::artwork);
      if (!paths().empty() || v.kind == ItemKind::album) pages_.push_back(Page::files);
      if (v.kind == ItemKind::track && v.targets.size() == 1 && lyrics_) pages_.push_back(Page::lyrics);
    }
    if (auto files = writtenFiles(); !files.empty()) base::spawn(checkFormats(std::move(files)));
  }

  /// The files an edit writes into: those of the tracks whose source keeps its tags in the files.
  std::vector<std::string> writtenFiles() const {
    // For an album the files are those of its tracks, since the album target itself is not a file.
    // Items whose owner does not write tags are left out, so the format of their files cannot lock
    // the details.
    if (!library_ || view().kind == ItemKind::artist) return {};
    std::vector<std::string> out;
    const auto& list = view().kind == ItemKind::album ? view().tracks : view().targets;
    for (const auto& target : list) {
      if (!target.track || !(*target.track)->file) continue;
      if (auto owner = library_->ownerOf(target.id); owner && owner->writesTags())
        out.push_back(*(*target.track)->file);
    }
    return out;
  }

  /// Files of a format that takes no tags (WebM) make the details read-only, so that no edit is typed in vain.
  base::Task<> checkFormats(std::vector<std::string> files) {
    // Taken before the wait, so the check does not keep a closed dialog alive. The files are
    // examined on a worker because the list may be long and the UI thread must stay free.
    auto self = base::weakFrom(this);
    const bool refused = co_await base::runInWorker([files = std::move(files)] {
      return std::any_of(files.begin(), files.end(),
                         [](const std::string& f) { return kz::local::refusesTagWrites(f); });
    });
    auto s = self.lock();
    if (!refused || !s || !s->mounted()) co_return;
    s->setState([&] {
      s->unwritable_ = true;
      // The check runs while the dialog is already usable, so anything typed meanwhile is put
      // back. The rating and staged pictures are left alone.
      for (auto& f : s->fields_) f.controller->setText(f.initial);
      s->compilation_.reset();
      s->editing_->close();
    });
  }

  // ---- what changed ----

  std::vector<MetadataField> inlineOrder() const {
    // An empty order means that there is nothing to step through, as on the review and the other
    // pages. Compilation and release type are left out because their rows are a check and a
    // choice, not inline text editors.
    std::vector<MetadataField> out;
    if (reviewing_ || pages_[static_cast<std::size_t>(page_)] != Page::details) return out;
    for (const auto& f : fields_)
      if (f.field != MetadataField::compilation && f.field != MetadataField::releaseType) out.push_back(f.field);
    return out;
  }

  // Decides for the whole dialog what counts as an edit: the row marks, the review and the saved
  // changes all rely on it.
  bool changed(const FieldState& f) const {
    // Ticking the box and unticking it again is no change, unless the items differed: then either
    // answer is a change for some of them.
    if (f.field == MetadataField::compilation)
      return compilation_.has_value() && (compilationMixed_ || *compilation_ != compilationBefore_);
    const std::string now = base::text::trimmed(f.controller->text());
    // For a mixed field an empty text means "keep each one", so a mixed field cannot be cleared
    // for all items from here.
    if (f.mixed) return !now.empty();
    // Lists are compared by their entries, so a difference in the raw text that leaves the entries
    // the same is not a change.
    if (isListField(f.field)) return info::listEntries(f.controller->text()) != info::listEntries(f.initial);
    return now != base::text::trimmed(f.initial);
  }

  // The same rule as for the compilation mark: picking the starting value again is no change
  // unless the items differed.
  bool ratingChanged() const { return rating_.has_value() && (ratingMixed_ || *rating_ != ratingBefore_); }

  bool anyChange() const {
    // A staged picture counts as a change by being there at all, including one that stands for
    // removal.
    if (ratingChanged() || artwork_ || background_) return true;
    return std::any_of(fields_.begin(), fields_.end(), [&](const FieldState& f) { return changed(f); });
  }

  void revert(MetadataField field) {
    for (auto& f : fields_) {
      if (f.field != field) continue;
      if (field == MetadataField::compilation) {
        setState([&] { compilation_.reset(); });
      } else {
        // No `setState` is needed here, since the listener added in `init` redraws when the text
        // changes. The compilation mark has no such listener on its value, hence the explicit call
        // above.
        f.controller->setText(f.initial);
      }
    }
  }

  /// The changes to send, each field's text turned into its value; a text that is no number fails.
  kz::MetadataChanges changes() const {
    // Throws when a text cannot be turned into the field's value. `review` calls it just to find
    // that out early, and `save` calls it again for the values it sends.
    kz::MetadataChanges out;
    for (const auto& f : fields_) {
      if (!changed(f)) continue;
      if (f.field == MetadataField::compilation) {
        // The optional holds a value here, because `changed` is true for this field only when it
        // does.
        out.insert_or_assign(f.field, *compilation_);
      } else {
        out.insert_or_assign(f.field, valueFromText(f.field, f.controller->text()));
      }
    }
    return out;
  }

  // Unlike `writtenFiles`, this takes each known file whether or not its source writes tags. It
  // serves for display: the locations, the files page and the wording of the read-only note.
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    const auto& list = view().kind == ItemKind::album ? view().tracks : view().targets;
    for (const auto& target : list)
      if (target.track && (*target.track)->file) out.push_back(*(*target.track)->file);
    return out;
  }

  // ---- actions ----

  void close(std::optional<kz::MetadataChanges> result) {
    // An owner that passed `onClose` gets the result and decides what to do with the dialog.
    // Otherwise the dialog pops its own route, with the changes wrapped in `std::any` for whoever
    // awaits it, or with nothing when cancelled.
    editing_->close();
    if (view().onClose) {
      view().onClose(std::move(result));
    } else if (mounted()) {
      if (result)
        view::navigatorOf(context(), true).pop(std::any(std::move(*result)));
      else
        view::navigatorOf(context(), true).pop();
    }
  }

  // `page` is a place in `pages_`, not a `Page` value. The open inline editor is closed first, as
  // its row is about to leave the screen.
  void goTo(int page) {
    editing_->close();
    setState([&] { page_ = page; });
  }

  void review() {
    editing_->close();
    // Converts the fields only to see whether they convert. A bad number is reported in the footer
    // and keeps the user on the editing page, where it can be corrected.
    try {
      (void)changes();
    } catch (...) {
      setState([&] { error_ = base::describe(std::current_exception()); });
      return;
    }
    setState([&] {
      error_.clear();
      reviewing_ = true;
    });
  }

  // Writes the edits in three stages that are not undone if a later one fails. Each call is
  // awaited before the next begins, so the first failure stops everything after it.
  base::Task<> save() {
    // Keeps the state alive across the waits below, even if the dialog is removed while a write is
    // running.
    auto held = std::static_pointer_cast<EditDialogState>(shared_from_this());
    editing_->close();
    // A second press during a save does nothing, so the same edit is not sent twice at once.
    if (saving_ || !library_) co_return;
    kz::MetadataChanges sent;
    try {
      // Converted before `saving_` is set, so a text that does not convert leaves the dialog
      // usable with the error shown.
      sent = changes();
    } catch (...) {
      setState([&] { error_ = base::describe(std::current_exception()); });
      co_return;
    }
    setState([&] {
      saving_ = true;
      error_.clear();
    });
    const auto kind = view().kind;
    // One edit per library, in the order the items first name it.
    std::vector<std::pair<std::string, std::vector<const EditTarget*>>> groups;
    // Targets from libraries A, B, A become the groups A with the first and third target, then B
    // with the second. The groups point into the view's targets instead of copying them.
    for (const auto& target : view().targets) {
      auto at = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == target.libraryId; });
      if (at == groups.end()) {
        groups.push_back({target.libraryId, {}});
        at = groups.end() - 1;
      }
      at->second.push_back(&target);
    }
    std::set<std::string> touched;
    std::exception_ptr failure;
    try {
      for (const auto& [libraryId, targets] : groups) {
        std::vector<std::string> ids, genres;
        for (const auto* target : targets) {
          ids.push_back(target->id);
          // Collects the genres the items had before the edit, each once and in the order first
          // met: {Rock, Pop} and {Pop, Jazz} give Rock, Pop, Jazz.
          for (const auto& genre : target->genres)
            if (std::find(genres.begin(), genres.end(), genre) == genres.end()) genres.push_back(genre);
        }
        // Nothing is sent when only the rating or a picture was changed. The ids are still noted
        // below as touched, which covers the rating writes that follow.
        if (!sent.empty())
          co_await library_->updateMetadata(kz::MetadataEdit{
              .kind = kind, .ids = ids, .libraryId = libraryId, .changes = sent, .genresBefore = genres});
        touched.insert(ids.begin(), ids.end());
      }
      // Ratings are written one item at a time, outside the metadata edit, and not grouped by
      // library.
      if (ratingChanged())
        for (const auto& target : view().targets) co_await library_->setRating(target.id, *rating_);
      if (artwork_ || background_) {
        // Pictures go per library too, to the items that carry them.
        std::vector<std::pair<std::string, std::vector<std::string>>> pictureGroups;
        // These may be album ids rather than the ids of the targets, so the grouping has to be
        // done afresh.
        for (const auto& [id, libraryId] : pictureItems()) {
          auto at = std::find_if(pictureGroups.begin(), pictureGroups.end(),
                                 [&](const auto& g) { return g.first == libraryId; });
          if (at == pictureGroups.end()) {
            pictureGroups.push_back({libraryId, {}});
            at = pictureGroups.end() - 1;
          }
          at->second.push_back(id);
        }
        const auto pictureOfKind = pictureKind();
        for (const auto& [libraryId, ids] : pictureGroups) {
          // Staged pictures are sent as they are: bytes replace the picture, and an entry without
          // bytes is how a removal is sent.
          if (artwork_)
            co_await library_->updateArtwork(
                kz::ArtworkEdit{.kind = pictureOfKind, .ids = ids, .libraryId = libraryId, .image = artwork_->bytes});
          if (background_)
            co_await library_->updateBackground(kz::ArtworkEdit{
                .kind = pictureOfKind, .ids = ids, .libraryId = libraryId, .image = background_->bytes});
          touched.insert(ids.begin(), ids.end());
        }
      }
    } catch (...) {
      // Kept instead of handled here, so that the application is told about the finished writes on
      // both the good and the bad path.
      failure = std::current_exception();
    }
    // What was written stays written: the lists follow it even when a later step failed.
    if (app_ && !touched.empty()) app_->tracksEdited(touched);
    if (!mounted()) co_return;
    if (failure) {
      // Returns to the editing page. The edits themselves are not cleared, so another save sends
      // the whole set again, including the parts that went through.
      setState([&] {
        saving_ = false;
        reviewing_ = false;
        error_ = "Save failed: " + base::describe(failure);
      });
      co_return;
    }
    // Added after the metadata edits have been sent, so it is part of the dialog's result but
    // never of `updateMetadata`. `saving_` stays true, which keeps the controls off while the
    // dialog closes.
    if (ratingChanged()) sent.insert_or_assign(MetadataField::rating, *rating_);
    close(std::move(sent));
  }

  /// Reads a chosen or dropped picture off the UI thread and stages it; one that does not decode stages nothing.
  base::Task<> stagePicture(std::string path, bool background) {
    // Keeps the state alive while the file is read. `reading_` meanwhile marks the picture as busy
    // and holds back the review button.
    auto held = std::static_pointer_cast<EditDialogState>(shared_from_this());
    setState([&] { reading_ = true; });
    auto loaded = co_await loadPicture(std::move(path));
    if (!mounted()) co_return;
    setState([&] {
      reading_ = false;
      // Assigned in any case, so a picture that loads without a problem also clears an earlier
      // message.
      error_ = loaded.problem;
      // When nothing was loaded, a picture staged earlier stays in place.
      if (loaded.picture) (background ? background_ : artwork_) = std::move(loaded.picture);
    });
  }

  /// Looks the picture up online in the artwork picker and stages the one chosen, kept in the private temporary
  /// folder until the dialog saves it.
  base::Task<> findOnline(bool background) {
    auto held = std::static_pointer_cast<EditDialogState>(shared_from_this());
    // The search words come from the first target, from whichever of track, album or artist it
    // carries.
    const auto& first = view().targets.front();
    std::string artist;
    std::optional<std::string> album;
    if (first.track) {
      artist = (*first.track)->artistName;
      album = (*first.track)->albumTitle;
    } else if (first.album) {
      artist = (*first.album)->artistName;
      album = (*first.album)->title;
    } else if (first.artist) {
      artist = (*first.artist)->name;
    }
    // For a track the search is for its album's cover, since the picker is asked only for album or
    // artist pictures.
    const ItemKind kind = view().kind == ItemKind::artist ? ItemKind::artist : ItemKind::album;
    if (kind == ItemKind::artist) album.reset();
    auto picked = co_await editors::showArtworkPicker(context(), artist, kind, album, background);
    if (!picked || !mounted()) co_return;
    // Hashing and writing run on a worker with their own copy of the bytes, so the UI thread does
    // not wait for the disk.
    const std::string path = co_await base::runInWorker([bytes = picked->bytes] {
      const std::string data(bytes.begin(), bytes.end());
      const auto folder = base::privateTempDir() / "picked-artwork";
      base::ensureFolder(folder);
      // The name is the first 24 hex digits of the content's hash plus an extension found from the
      // bytes. The same picture gets the same file again, and different pictures do not overwrite
      // one another.
      const auto file = folder / (base::digestHex(base::DigestKind::sha256, data).substr(0, 24) +
                                  core::ArtistPhotos::extensionOf(bytes));
      base::writeFileAtomic(file, data);
      return file.string();
    });
    // From here on an online picture takes the same path as a chosen or dropped file, with the
    // same checks and messages.
    if (mounted()) co_await stagePicture(path, background);
  }

  base::Task<> choosePicture(bool background) {
    auto held = std::static_pointer_cast<EditDialogState>(shared_from_this());
    // The patterns are listed in lower and upper case because matching may depend on case. An
    // empty answer means the user chose nothing, and of several files only the first is used.
    auto chosen = co_await context().stage().host().chooseFiles(
        view::FileChoice{.title = background ? "Choose a background" : "Choose artwork",
                         .patterns = {"*.jpg", "*.jpeg", "*.png", "*.webp", "*.JPG", "*.JPEG", "*.PNG", "*.WEBP"},
                         .filterName = "Images"});
    if (chosen.empty() || !mounted()) co_return;
    co_await stagePicture(chosen.front(), background);
  }

  // Wraps a step as a view action that holds the state weakly. A press that arrives after the
  // dialog has closed does nothing, and the action does not keep the state alive.
  template <class F>
  view::Action later(F step) {
    return [weak = std::weak_ptr(std::static_pointer_cast<EditDialogState>(shared_from_this())), step] {
      if (auto held = weak.lock(); held && held->mounted()) step(*held);
    };
  }

  // ---- pages ----

  /// Whether an edit of the field stays on this device for some of the items, their source unable to store it.
  bool keptHere(const FieldState& f) const {
    // Without a library no row is marked. Otherwise the field counts as kept here as soon as one
    // item is not stored by its source: with 3 items of which 2 are stored, 2 < 3 gives true.
    if (!library_) return false;
    std::vector<std::string> ids;
    ids.reserve(view().targets.size());
    for (const auto& target : view().targets) ids.push_back(target.id);
    return core::savedOnSource(library_, view().kind, ids, {f.field}).size() < ids.size();
  }

  static View keptNote(view::Context& context, view::Insets padding) {
    const auto& fx = theme::fxOf(context);
    return view::Box{.padding = padding,
                     .child = view::Text{kKeptHere, fx.row.withSize(12).withColor(fx.colors.faint)}};
  }

  /// `noted`: the row says under it that an edit stays on this device.
  View fieldRow(view::Context& context, const FieldState& f, bool noted) {
    const auto label = fieldLabel(f.field);
    const bool isChanged = changed(f);
    std::optional<std::string> tip;
    // For a mixed field, reverting has no single value to go back to, so the tip speaks of keeping
    // each item's own.
    if (isChanged) tip = f.mixed ? "Keep each one as it is" : "Back to " + (f.before.empty() ? "(empty)" : f.before);
    View child;
    // The check and the choice rows are given no read-only flag, so a plain readout replaces them
    // when the files take no tags. The list and text rows below stay and are told through
    // `editable`.
    if (unwritable_ && (f.field == MetadataField::compilation || f.field == MetadataField::releaseType)) {
      const std::string shown = f.field == MetadataField::compilation ? (compilationBefore_ ? "Yes" : "No")
                                : f.before.empty()                    ? "Not set"
                                                                      : f.before;
      child = info::InspectorReadout{.value = f.mixed ? "Mixed" : shown};
    } else if (f.field == MetadataField::compilation) {
      // Shows the user's choice if there is one, else the starting value. The "mixed" look goes
      // away once the user has picked an answer, although the items themselves still differ.
      child = info::InspectorCheck{.title = "Compilation",
                                   .text = "Various artists",
                                   .value = compilation_.value_or(compilationBefore_),
                                   .onChanged = [this](bool on) { setState([&] { compilation_ = on; }); },
                                   .mixed = compilationMixed_ && !compilation_,
                                   .mixedNote = "\u00B7 albums differ"};
    } else if (f.field == MetadataField::releaseType) {
      child = info::InspectorOption{.label = label,
                                    .controller = f.controller,
                                    .choices = kReleaseTypes,
                                    .emptyText = "Not set",
                                    .mixed = f.mixed};
    } else if (isListField(f.field)) {
      child = info::InspectorTags{.field = f.field,
                                  .label = label,
                                  .controller = f.controller,
                                  .emptyText = emptyTextFor(f.field),
                                  .mixed = f.mixed,
                                  .mixedCount = f.distinct,
                                  .editable = !unwritable_,
                                  .names = isNamesField(f.field)};
    } else {
      const bool number = isNumberField(f.field);
      // Number fields are plain text until `valueFromText` converts them, so what is typed here
      // may still be refused by `review`.
      child = info::InspectorText{.field = f.field,
                                  .label = label,
                                  .controller = f.controller,
                                  .emptyText = emptyTextFor(f.field),
                                  .mixed = f.mixed,
                                  .mixedCount = f.distinct,
                                  .mono = number,
                                  .multiline = f.field == MetadataField::summary || f.field == MetadataField::comment,
                                  .numeric = number,
                                  .editable = !unwritable_};
    }
    View note;
    if (noted) note = keptNote(context, {8, 0, 0, 4});
    // The revert action is empty for an unchanged row. It captures the field's name and not the
    // `FieldState`, and `revert` looks the row up again when pressed.
    return info::InspectorRow{
        .label = label,
        .child = child,
        .changed = isChanged,
        .onRevert = isChanged ? later([field = f.field](EditDialogState& s) { s.revert(field); }) : view::Action(),
        .revertTip = tip,
        .note = note};
  }

  // Returns an empty view for an artist, which `details` tests before adding the row. The row does
  // not depend on `unwritable_`, so a rating can still be given when the files take no tags.
  View ratingRow() {
    if (view().kind == ItemKind::artist) return View();
    const bool isChanged = ratingChanged();
    return info::InspectorRow{
        .label = "Rating",
        .child = info::InspectorStars{.value = rating_.value_or(ratingBefore_),
                                      .onChanged = [this](double value) { setState([&] { rating_ = value; }); },
                                      .mixed = ratingMixed_ && !rating_},
        .changed = isChanged,
        .onRevert =
            isChanged ? later([](EditDialogState& s) { s.setState([&] { s.rating_.reset(); }); }) : view::Action(),
        .revertTip = isChanged ? std::optional<std::string>(ratingMixed_ ? "Keep each one as it is"
                                                                         : "Back to " + fx::starsText(ratingBefore_))
                               : std::nullopt};
  }

  View details(view::Context& context) {
    std::vector<View> rows;
    rows.reserve(fields_.size() + 2);
    // Where every row stays on this device (a source that stores nothing) that is said once, above the rows;
    // else under each row that stays here.
    std::vector<bool> kept;
    kept.reserve(fields_.size());
    for (const auto& f : fields_) kept.push_back(keptHere(f));
    // The emptiness test is needed because `all_of` is true for an empty list, and the note would
    // then stand above no rows at all.
    const bool allKept = !kept.empty() && std::all_of(kept.begin(), kept.end(), [](bool k) { return k; });
    if (allKept) rows.push_back(keptNote(context, {8, 0, 0, 8}));
    // When all rows stay on this device, the single note above replaces the one under each row.
    for (std::size_t i = 0; i < fields_.size(); ++i) rows.push_back(fieldRow(context, fields_[i], kept[i] && !allKept));
    if (auto rating = ratingRow()) rows.push_back(rating);
    std::vector<View> sections;
    if (view().kind == ItemKind::artist) sections.push_back(artistWells(context));
    if (fields_.empty()) {
      const auto& fx = theme::fxOf(context);
      rows.push_back(view::Box{.padding = {108, 8, 0, 8},
                               .child = view::Text{"Nothing here can be edited.", fx.row.withColor(fx.colors.muted)}});
    }
    if (unwritable_ && !fields_.empty()) {
      const auto& fx = theme::fxOf(context);
      const std::string text =
          paths().size() == 1
              ? "This file\u2019s format can\u2019t hold tags written here, so its details are read-only."
              : "Some of these files are of a format that can\u2019t hold tags written here, so the "
                "details are read-only.";
      // Inserted at the front, so it stands above the "kept here" note that may already be the
      // first row.
      rows.insert(rows.begin(), view::Box{.padding = {8, 0, 0, 8},
                                          .child = view::Text{text, fx.row.withSize(12).withColor(fx.colors.muted)}});
    }
    sections.push_back(info::InspectorSection{.title = "Details", .rows = std::move(rows)});
    // Keyed by the joined paths, which ties the location view to this particular set of files.
    if (view().kind == ItemKind::track && !paths().empty())
      sections.push_back(info::InspectorSection{
          .title = "Location",
          .rows = {View(info::InfoLocation{.paths = paths()}).keyed(base::text::join(paths(), "\n"))}});
    return scrolling(std::move(sections));
  }

  // The common frame of the dialog's scrolling pages, with the side margin that the header and the
  // footer use too.
  static View scrolling(std::vector<View> children) {
    return view::Scroll{
        .segments = {view::Piece{
            .child = view::Box{
                .padding = {kSide, 12, kSide, 16},
                .child = view::Column{
                    .children = std::move(children), .gap = 16, .cross = view::CrossAxis::stretch, .shrink = true}}}}};
  }

  // Looks only at the first target, so with several items the picture shown is the first one's.
  // Nothing is returned when it has no picture or there is no library to resolve the id.
  std::optional<std::string> currentArtUri(bool background) const {
    const auto& target = view().targets.front();
    const auto& id = background ? target.background : target.picture;
    if (!id || !library_) return std::nullopt;
    return library_->imageUri(*id, kArtworkPixels);
  }

  // A staged entry wins over the library's picture. One with bytes is shown from its file, one
  // without bytes is a removal and shows nothing, and with no entry at all the saved picture is
  // shown.
  View pictureOf(const std::optional<StagedPicture>& staged, bool background, double radius) const {
    if (staged) {
      if (!staged->bytes) return View();
      return view::Picture{.uri = base::uri::fromPath(staged->path), .radius = radius};
    }
    if (auto uri = currentArtUri(background)) return fx::FxArt{.uri = uri, .radius = radius};
    return View();
  }

  /// A track's picture is its album's where the track cannot carry one of its own (the local folders keep covers
  /// per album).
  ItemKind pictureKind() const {
    if (view().kind != ItemKind::track || !library_) return view().kind;
    const auto& first = view().targets.front();
    // Falls back to the album only if the first target has an album id, since `pictureItems` then
    // reads that id. Without track data or an album id the answer stays "track", and the library
    // may go on to refuse it.
    if (library_->canSetArtworkOf(first.id, ItemKind::track) || !first.track || !(*first.track)->albumId)
      return ItemKind::track;
    return ItemKind::album;
  }

  /// The items a picture edit goes to, with their libraries, each once.
  std::vector<std::pair<std::string, std::string>> pictureItems() const {
    // Two tracks of the same album in the same library give one entry, so the cover is written
    // once. The library id is part of the comparison, so equal ids in different libraries stay
    // apart.
    std::vector<std::pair<std::string, std::string>> out;
    const bool albums = view().kind == ItemKind::track && pictureKind() == ItemKind::album;
    for (const auto& target : view().targets) {
      std::pair<std::string, std::string> item{albums ? *(*target.track)->albumId : target.id, target.libraryId};
      if (std::find(out.begin(), out.end(), item) == out.end()) out.push_back(std::move(item));
    }
    return out;
  }

  /// Whether the library takes (or removes) a picture for every item it would go to.
  bool picturesAllow(bool (core::CombinedBackend::*can)(const std::string&, ItemKind) const) const {
    // Asks about the items that would really be written, with the matching kind. For a track whose
    // cover belongs to its album, that is the album's id and not the track's. A single refusal
    // turns the controls off.
    const auto items = pictureItems();
    return library_ && std::all_of(items.begin(), items.end(),
                                   [&](const auto& item) { return ((*library_).*can)(item.first, pictureKind()); });
  }
  bool canSet(bool) const { return picturesAllow(&core::CombinedBackend::canSetArtworkOf); }
  bool canRemove() const { return picturesAllow(&core::CombinedBackend::canRemoveArtworkOf); }

  View artworkPage() {
    const bool settable = canSet(false);
    // A staged picture decides this before the saved one does: after a staged removal there is
    // nothing left to remove, even though the library still has its picture.
    const bool hasPicture = artwork_ ? artwork_->bytes.has_value() : currentArtUri(false).has_value();
    std::optional<std::string> note;
    // A staged change is mentioned ahead of the source's limits, so the last note shows only while
    // nothing is staged.
    if (artwork_ && !artwork_->bytes)
      note = "Removed when you save";
    else if (artwork_)
      note = "Replaced when you save";
    else if (!settable)
      note = "This source can\u2019t take new artwork.";
    // Reverting resets the optional, which means "leave the picture as it is", while removing
    // stores an empty `StagedPicture`, which means "delete it on save". Actions the library would
    // refuse are left empty.
    return view::Box{
        .padding = {20, 20, 20, 20},
        .child = info::ArtworkPanel{
            .art = pictureOf(artwork_, false, 10),
            .busy = reading_,
            .title = view().kind == ItemKind::album ? "Album cover" : "Front cover",
            .detail = artwork_ && artwork_->bytes ? std::optional(artwork_->detail) : std::nullopt,
            .note = note,
            .noteIsChange = artwork_.has_value(),
            .onRevert =
                artwork_ ? later([](EditDialogState& s) { s.setState([&] { s.artwork_.reset(); }); }) : view::Action(),
            .onFind = settable ? later([](EditDialogState& s) { base::spawn(s.findOnline(false)); }) : view::Action(),
            .onChoose =
                settable ? later([](EditDialogState& s) { base::spawn(s.choosePicture(false)); }) : view::Action(),
            .onDrop = settable ? std::function<void(const std::string&)>(
                                     [this](const std::string& path) { base::spawn(stagePicture(path, false)); })
                               : nullptr,
            .onRemove = hasPicture && canRemove()
                            ? later([](EditDialogState& s) { s.setState([&] { s.artwork_ = StagedPicture{}; }); })
                            : view::Action()}};
  }

  View artistWells(view::Context& context) {
    const auto& fx = theme::fxOf(context);
    // One answer serves both the photo and the background well.
    const bool settable = canSet(false);
    // Builds either well from the same code. The reference `staged` picks the matching member, and
    // the handlers pick it again from the flag when they run, because they are called after this
    // build has returned. The photo's radius of 56 is half of the 112 well, which makes it a
    // circle.
    auto well = [&](bool background) -> View {
      auto& staged = background ? background_ : artwork_;
      const bool has = staged ? staged->bytes.has_value() : currentArtUri(background).has_value();
      return info::ArtworkWell{
          .child = pictureOf(staged, background, background ? 9 : 56),
          .busy = reading_,
          .onPick = settable ? later([background](EditDialogState& s) { base::spawn(s.choosePicture(background)); })
                             : view::Action(),
          .onDrop = settable ? std::function<void(const std::string&)>([this, background](const std::string& path) {
            base::spawn(stagePicture(path, background));
          })
                             : nullptr,
          .onRemove = has && canRemove() ? later([background](EditDialogState& s) {
            s.setState([&] { (background ? s.background_ : s.artwork_) = StagedPicture{}; });
          })
                                         : view::Action(),
          .width = background ? 420.0 : kPhotoWell,
          .height = kPhotoWell,
          .radius = background ? 9.0 : 56.0,
          .noun = background ? "background" : "photo",
          .title = background ? "Background image" : "Add photo",
          .hint = background ? "Drop an image, or click to choose" : "",
          .icon = background ? fx::namedIcon("image") : fx::personIcon(),
          .removeAtBottom = background};
    };
    std::vector<View> notes;
    // Notes appear only for staged pictures, so an untouched photo and background leave the lower
    // column empty.
    if (artwork_)
      notes.push_back(view::Text{artwork_->bytes ? "New photo when you save" : "Photo removed when you save",
                                 fx.row.withSize(12.5).withColor(fx.colors.accentSoft)});
    if (background_)
      notes.push_back(
          view::Text{background_->bytes ? "New background when you save" : "Background removed when you save",
                     fx.row.withSize(12.5).withColor(fx.colors.accentSoft)});
    // The photo can be looked up online too; backgrounds cannot, as no service searched here has wide artist
    // pictures.
    View photo = well(false);
    // Offered only where a new photo can be stored. The button is inactive while a picture is
    // being read.
    if (settable)
      photo = view::Column{.children = {photo, view::Gap{10},
                                        fx::FxPill{.label = "Find online\u2026",
                                                   .onTap = reading_ ? view::Action() : later([](EditDialogState& s) {
                                                     base::spawn(s.findOnline(false));
                                                   }),
                                                   .icon = fx::searchIcon(),
                                                   .height = kFindPill,
                                                   .compact = true}},
                           .cross = view::CrossAxis::center,
                           .shrink = true};
    return view::Column{
        .children = {view::Row{.children = {photo, view::Gap{20}, view::Expanded{.child = well(true)}},
                               .cross = view::CrossAxis::start},
                     view::Column{.children = std::move(notes), .cross = view::CrossAxis::start, .shrink = true}},
        .gap = 8,
        .cross = view::CrossAxis::stretch,
        .shrink = true};
  }

  // An album lists its tracks under their common folder. A track shows its audio properties and
  // its full location.
  View filesPage(view::Context& context) {
    std::vector<View> sections;
    const auto all = paths();
    if (view().kind == ItemKind::album) {
      if (!all.empty())
        sections.push_back(View(info::InfoLocation{.paths = all, .folderOnly = true, .bare = true})
                               .keyed(base::text::join(all, "\n")));
      std::vector<info::InfoFile> files;
      for (const auto& target : view().tracks) {
        // Targets without track data are skipped. A track without a file is listed under its
        // title, and one without an index gets an empty number.
        if (!target.track) continue;
        const auto& track = *target.track;
        files.push_back(info::InfoFile{.name = track->file ? info::splitPath(*track->file).second : track->title,
                                       .number = track->index ? std::to_string(*track->index) : "",
                                       .track = track});
      }
      sections.push_back(info::InfoFileList{.files = std::move(files)});
      return scrolling(std::move(sections));
    }
    // A track dialog has this page only when `paths()` found something, which requires a target
    // that carries its track.
    const auto& track = *view().targets.front().track;
    std::vector<View> rows;
    const auto& fx = theme::fxOf(context);
    // Each row is added only if its value is known, and the whole section is left out when there
    // are none. A duration of zero counts as unknown.
    if (track->codec)
      rows.push_back(info::InspectorRow{
          .label = "Format",
          .child = view::Box{
              .height = 30, .align = view::Alignment::centerLeft(), .child = fx::FormatBadge::track(track, 11)}});
    if (track->duration.count() > 0)
      rows.push_back(info::InspectorRow{
          .label = "Duration",
          .child = info::InspectorReadout{.value = fx::formatDuration(track->duration), .mono = true}});
    if (track->bitrate)
      rows.push_back(info::InspectorRow{
          .label = "Bit rate",
          .child = info::InspectorReadout{.value = std::to_string(*track->bitrate) + " kbit/s", .mono = true}});
    if (track->sampleRate)
      rows.push_back(info::InspectorRow{
          .label = "Sample rate",
          .child = info::InspectorReadout{.value = std::to_string(*track->sampleRate) + " Hz", .mono = true}});
    (void)fx;
    if (!rows.empty()) sections.push_back(info::InspectorSection{.title = "Audio", .rows = std::move(rows)});
    if (!all.empty())
      sections.push_back(info::InspectorSection{
          .title = "Location", .rows = {View(info::InfoLocation{.paths = all}).keyed(base::text::join(all, "\n"))}});
    return scrolling(std::move(sections));
  }

  // Reached only for a single track and with a lyrics service present, as `init` adds the page
  // under those conditions.
  View lyricsPage() {
    const auto& track = *view().targets.front().track;
    std::optional<std::string> source;
    if (library_) {
      auto owner = library_->ownerOf(track->id);
      // The source is named only for tracks that are not owned by the local library. Local ones
      // leave the name empty.
      if (owner && owner != library_->local()) source = owner->displayName();
    }
    return scrolling({info::InfoLyrics{.track = track, .service = lyrics_, .sourceName = source}});
  }

  // ---- the review ----

  std::string landing(MetadataField field) const {
    const auto where = landingsOf(library_, view().kind, view().targets, field);
    return joinNames(where);
  }

  // Shows what `save` is about to send. It uses the same `changed` tests, so a row appears here
  // exactly when its field would be written.
  View reviewPage(view::Context& context) {
    const auto& fx = theme::fxOf(context);
    std::vector<View> rows;
    // Adds one row that reads "before → after" with the destination below it. An empty side is
    // written as "(empty)", so clearing a field can be seen.
    auto line = [&](const std::string& label, const std::string& before, const std::string& after,
                    const std::string& where) {
      rows.push_back(info::InspectorRow{
          .label = label,
          .child = view::Column{
              .children = {view::Box{.minHeight = 30,
                                     .align = view::Alignment::centerLeft(),
                                     .child = view::Text{(before.empty() ? "(empty)" : before) + "  \u2192  " +
                                                             (after.empty() ? "(empty)" : after),
                                                         fx.row.withSize(13.5).withColor(fx.colors.text),
                                                         {.maxLines = 3, .ellipsis = true}}},
                           view::Box{.padding = {0, 0, 0, 8},
                                     .child = view::Text{"Saved to " + where,
                                                         fx.row.withSize(12).withColor(fx.colors.faint)}}},
              .cross = view::CrossAxis::start,
              .shrink = true}});
    };
    for (const auto& f : fields_) {
      if (!changed(f)) continue;
      std::string after;
      // The choice is a flag and not text, so both sides are put into words here and in the
      // matching case below.
      if (f.field == MetadataField::compilation)
        after = *compilation_ ? "Various artists" : "Not a compilation";
      else
        after = isListField(f.field) ? base::text::join(info::listEntries(f.controller->text()), "; ")
                                     : base::text::trimmed(f.controller->text());
      std::string before = f.mixed ? "Mixed" : f.before;
      if (f.field == MetadataField::compilation && !f.mixed)
        before = compilationBefore_ ? "Various artists" : "Not a compilation";
      line(fieldLabel(f.field), before, after, landing(f.field));
    }
    if (ratingChanged())
      line("Rating", ratingMixed_ ? "Mixed" : fx::starsText(ratingBefore_), fx::starsText(*rating_),
           landing(MetadataField::rating));
    auto pictureLine = [&](const std::optional<StagedPicture>& staged, const std::string& label) {
      if (!staged) return;
      // The address comparison tells which member was passed, so callers must pass `artwork_` or
      // `background_` itself and not a copy. A removal has no bytes and therefore reads "A picture
      // → (empty)".
      line(label, currentArtUri(&staged == &background_) ? "A picture" : "", staged->bytes ? staged->detail : "",
           ratingless());
    };
    pictureLine(artwork_, view().kind == ItemKind::artist ? "Photo" : "Artwork");
    pictureLine(background_, "Background");
    return scrolling({info::InspectorSection{.title = "Review changes", .rows = std::move(rows)}});
  }

  /// Where pictures land: the source, or this device when it only keeps them here.
  std::string ratingless() const {
    if (!library_) return "this device";
    std::vector<std::string> where;
    for (const auto& target : view().targets) {
      // Being kept on this device is tested first, so it wins whoever owns the item. Repeated
      // places are named once: two local items and one kept here give "the files and this device".
      std::string place = library_->keepsPicture(target.id, view().kind)      ? "this device"
                          : library_->ownerOf(target.id) == library_->local() ? "the files"
                                                                              : ownerName(target.id);
      if (std::find(where.begin(), where.end(), place) == where.end()) where.push_back(place);
    }
    return joinNames(where);
  }

  std::string ownerName(const std::string& id) const {
    auto owner = library_ ? library_->ownerOf(id) : nullptr;
    return owner ? owner->displayName() : "this device";
  }

  // ---- frame ----

  View header(view::Context& context) {
    const auto& fx = theme::fxOf(context);
    const auto& v = view();
    std::string kindName = v.kind == ItemKind::track ? "Track" : v.kind == ItemKind::album ? "Album" : "Artist";
    std::string sub = kindName;
    // The source named is that of the first target, even if the dialog covers items from several.
    if (library_ && !v.targets.empty()) sub += " \u00B7 " + ownerName(v.targets.front().id);
    View art;
    // Shows the saved picture and not the staged one, so the header changes only after a save.
    if (auto uri = currentArtUri(false))
      art = view::Box{
          .width = kHeaderArt,
          .height = kHeaderArt,
          .child = fx::FxArt{
              .uri = uri, .radius = v.kind == ItemKind::artist ? 28.0 : 8.0, .oval = v.kind == ItemKind::artist}};
    else
      art = view::Box{.width = kHeaderArt,
                      .height = kHeaderArt,
                      .child = fx::FxArt{.radius = 8,
                                         .icon = v.kind == ItemKind::artist ? fx::personIcon() : fx::discIcon(),
                                         .oval = v.kind == ItemKind::artist}};
    return view::Box{
        .padding = {kSide, 24, kSide, 16},
        .child =
            view::Row{.children = {
                          art, view::Gap{16},
                          view::Expanded{.child = view::Column{.children = {view::Semantics{.role = view::Role::heading,
                                                                                            .label = v.title,
                                                                                            .child = view::Text{v.title,
                                                                                                                fx.heading,
                                                                                                                {.maxLines =
                                                                                                                     1,
                                                                                                                 .ellipsis =
                                                                                                                     true}}},
                                                                            view::Gap{2},
                                                                            view::Text{sub, fx.small, {.maxLines = 1}}},
                                                               .cross = view::CrossAxis::start,
                                                               .shrink = true}},
                          fx::FxIconButton{.icon = fx::crossIcon(),
                                           .onTap = saving_ ? view::Action()
                                                            : later([](EditDialogState& s) { s.close(std::nullopt); }),
                                           .tooltip = "Close"}}}};
  }

  View footer(view::Context& context) {
    const auto& fx = theme::fxOf(context);
    std::vector<View> row;
    View status;
    if (!error_.empty())
      status = view::Semantics{
          .role = view::Role::text,
          .label = error_,
          .child =
              view::Text{error_, fx.row.withSize(12.5).withColor(fx.colors.danger), {.maxLines = 2, .ellipsis = true}}};
    // Added even when there is no error, because the expanding cell is what pushes the buttons to
    // the right edge.
    row.push_back(view::Expanded{.child = status});
    // Saving is possible only from the review. Both of its buttons go inactive while a save runs,
    // so the user cannot go back in the middle of the writes.
    if (reviewing_) {
      row.push_back(fx::FxPill{.label = "Back", .onTap = saving_ ? view::Action() : later([](EditDialogState& s) {
                                                  s.setState([&] { s.reviewing_ = false; });
                                                })});
      row.push_back(
          fx::FxPill{.label = saving_ ? "Saving\u2026" : "Save",
                     .onTap = saving_ ? view::Action() : later([](EditDialogState& s) { base::spawn(s.save()); }),
                     .primary = true});
    } else {
      row.push_back(fx::FxPill{.label = "Cancel", .onTap = later([](EditDialogState& s) { s.close(std::nullopt); })});
      // Inactive until something differs from the starting values, and while a picture is being
      // read, as that picture would be missing from the review.
      row.push_back(
          fx::FxPill{.label = "Review changes\u2026",
                     .onTap = anyChange() && !reading_ ? later([](EditDialogState& s) { s.review(); }) : view::Action(),
                     .primary = true});
    }
    return view::Box{.padding = {kSide, 14, kSide, 20}, .child = view::Row{.children = std::move(row), .gap = 8}};
  }

  View build(view::Context& context) override {
    std::vector<std::string> tabs;
    // No tabs are shown during the review, nor for an artist, whose dialog has a single page.
    if (!reviewing_)
      for (auto page : pages_) tabs.push_back(pageName(page));
    if (view().kind == ItemKind::artist) tabs.clear();
    View body;
    if (reviewing_) {
      body = reviewPage(context);
    } else {
      switch (pages_[static_cast<std::size_t>(page_)]) {
        case Page::details:
          body = details(context);
          break;
        case Page::artwork:
          body = artworkPage();
          break;
        case Page::files:
          body = filesPage(context);
          break;
        case Page::lyrics:
          body = lyricsPage();
          break;
      }
    }
    const std::string frameTitle = view().kind == ItemKind::track   ? "Track info"
                                   : view().kind == ItemKind::album ? "Album info"
                                                                    : "Artist info";
    return view::KeyHandler{
        .onKey =
            [this](const view::KeyEvent& e) {
              // Escape takes one step back: from the review to editing, and from editing to
              // closing without a result. During a save the key is reported as not handled, so it
              // cannot close the dialog from here.
              if (e.action != view::KeyAction::down || e.key != "Escape" || saving_) return false;
              if (reviewing_) {
                setState([&] { reviewing_ = false; });
              } else {
                close(std::nullopt);
              }
              return true;
            },
        .child = info::InspectorScope{
            .editing = editing_,
            .child = info::InfoFrame{.title = frameTitle,
                                     .header = header(context),
                                     .tabs = tabs,
                                     .index = page_,
                                     .onTab = saving_ ? std::function<void(int)>() : [this](int i) { goTo(i); },
                                     .body = view::Box{.height = kPageHeight, .child = body},
                                     .footer = footer(context)}}};
  }

  std::shared_ptr<core::CombinedBackend> library_;
  std::shared_ptr<app::AppState> app_;
  std::shared_ptr<core::lyrics::LyricsService> lyrics_;
  // Knows which inline editor is open. It is closed before the page changes, a review, a save or
  // the dialog's end.
  std::shared_ptr<info::InspectorEditing> editing_;
  std::vector<FieldState> fields_;
  // The listeners capture `this`, so their subscriptions are kept in the state and end with it.
  std::vector<base::Subscription> subscriptions_;
  std::vector<Page> pages_;
  // An index into `pages_`. A track with lyrics but no known file has the pages details, artwork
  // and lyrics, so 2 means lyrics there although `Page::files` has that number in the enum.
  int page_ = 0;
  bool reviewing_ = false;
  bool saving_ = false;
  // Shared by the photo and the background, so reading one marks both as busy.
  bool reading_ = false;
  /// A file the edit would write into takes no tags: the details only show.
  bool unwritable_ = false;
  std::string error_;
  // The user's answer, empty until the box is touched. `revert` empties it again.
  std::optional<bool> compilation_;
  // False for a mixed field as well, so it has meaning only together with `compilationMixed_`.
  bool compilationBefore_ = false;
  bool compilationMixed_ = false;
  // Empty until the user sets stars, which keeps "not touched" apart from a chosen rating of 0.
  std::optional<double> rating_;
  double ratingBefore_ = 0;
  bool ratingMixed_ = false;
  // Empty for no change, holding bytes for a new picture, and holding an entry without bytes for a
  // removal. `background_` follows the same rule.
  std::optional<StagedPicture> artwork_;
  std::optional<StagedPicture> background_;
};

}  // namespace

// Provides a scope that carries only the service function. Descendants read that, not the child.
View LyricsScope::build(view::Context&) const {
  return view::Provide<LyricsScope>{.value = LyricsScope{.service = service}, .child = child};
}

// Calls the function each time, so the answer reflects the service at that moment. It is null
// without a scope, without a function, or when the function itself returns null.
std::shared_ptr<core::lyrics::LyricsService> LyricsScope::of(view::Context& context) {
  if (const auto* scope = context.read<LyricsScope>(); scope && scope->service) return scope->service();
  return nullptr;
}

// Any selection that is not empty will do. Whether a source accepts edits is asked only in
// `showEditMetadata`, which explains a refusal to the user.
bool canEditTracks(view::Context&, std::size_t count) { return count >= 1; }

// Chooses the verb and the pronoun by number: one source "does not support ... its API", while two
// are joined as "A and B do not support ... their API".
std::string refusalText(const std::vector<std::string>& sources) {
  const bool one = sources.size() == 1;
  return joinNames(sources) + " " + (one ? "does" : "do") + " not support editing metadata through " +
         (one ? "its" : "their") + " API. Edit the tags in the files and rescan.";
}

// Names each destination once, in the order the targets first lead to it. Without a library the
// only destination is this device.
std::vector<std::string> landingsOf(const std::shared_ptr<core::CombinedBackend>& library, ItemKind kind,
                                    const std::vector<EditTarget>& targets, MetadataField field) {
  std::vector<std::string> out;
  auto add = [&](std::string place) {
    if (std::find(out.begin(), out.end(), place) == out.end()) out.push_back(std::move(place));
  };
  for (const auto& target : targets) {
    if (!library) {
      add("this device");
      continue;
    }
    // Asked for one item at a time, so the result is empty exactly when this item's source does
    // not store the field.
    const auto stored = core::savedOnSource(library, kind, {target.id}, {field});
    auto owner = library->ownerOf(target.id);
    if (field == MetadataField::rating) {
      // Ratings go to the source that owns the item; without one they are kept here.
      if (!owner)
        add("this device");
      else
        add(owner == library->local() ? "your library" : owner->displayName());
      continue;
    }
    // An item without an owner is also reported as kept on this device, which ensures that `owner`
    // is not null in the branches below.
    if (stored.empty() || !owner)
      add("this device");
    else if (owner == library->local())
      add("the files");
    else
      add(owner->displayName());
  }
  return out;
}

std::shared_ptr<view::StateBase> EditDialog::createState() const { return std::make_shared<EditDialogState>(); }

// Filters out the cases in which the dialog cannot help, then opens the window that fits the
// selection. An empty result means that nothing was edited or that the user cancelled.
base::Task<std::optional<kz::MetadataChanges>> showEditMetadata(view::Context& context, std::string title,
                                                                ItemKind kind, std::vector<EditTarget> targets,
                                                                std::vector<EditTarget> tracks) {
  if (targets.empty()) co_return std::nullopt;
  auto library = libraryOf(context);
  // The sources that can edit none of these items.
  std::vector<std::string> refusing;
  bool anyEditable = false;
  for (const auto& target : targets) {
    // One editable target is enough to go on. The names gathered below are used only if there is
    // none.
    if (library && !library->editableFieldsFor(target.id, kind).empty()) {
      anyEditable = true;
      continue;
    }
    auto owner = library ? core::ownerFor(library, target.id) : nullptr;
    const std::string name = owner ? owner->displayName() : "This source";
    // Each source is named once, however many of its items were selected.
    if (std::find(refusing.begin(), refusing.end(), name) == refusing.end()) refusing.push_back(name);
  }
  if (!anyEditable) {
    const std::string text = refusalText(refusing);
    co_await fx::untilClosed(fx::showFxDialog<bool>(context, [text](view::Context& c) -> View {
      return fx::FxAlertDialog{
          .title = "Editing not available",
          .text = text,
          .actions = {
              fx::FxPill{.label = "OK", .onTap = [&c] { view::navigatorOf(c, true).pop(true); }, .primary = true}}};
    }));
    co_return std::nullopt;
  }
  // Two or more tracks go to the sheet window, so the dialog opened below handles a single track,
  // albums or artists.
  if (kind == ItemKind::track && targets.size() >= 2) {
    co_return co_await TagSheetWindow::open(context, std::move(title), std::move(targets));
  }
  // The dialog's route stands over the root navigator, above the shell that holds the lyrics service.
  std::function<std::shared_ptr<core::lyrics::LyricsService>()> lyrics;
  if (auto shellLyrics = context.service<ui::shell::ShellLyrics>())
    lyrics = [weak = std::weak_ptr(shellLyrics)] {
      auto held = weak.lock();
      return held ? held->get() : nullptr;
    };
  // A scope around the caller takes precedence over the shell's service.
  if (const auto* scope = context.read<LyricsScope>(); scope && scope->service) lyrics = scope->service;
  co_return co_await fx::showFxDialog<kz::MetadataChanges>(
      context,
      [title, kind, targets, tracks, lyrics](view::Context&) -> View {
        return LyricsScope{.service = lyrics,
                           .child = EditDialog{.title = title, .kind = kind, .targets = targets, .tracks = tracks}};
      },
      false);
}

// True only if a result came back. An empty list, a refusal by the sources and a cancel all give
// false.
base::Task<bool> editTracks(view::Context& context, std::string title, std::vector<kz::Track> tracks) {
  std::vector<EditTarget> targets;
  targets.reserve(tracks.size());
  for (const auto& track : tracks) targets.push_back(EditTarget::of(track));
  auto saved = co_await showEditMetadata(context, std::move(title), ItemKind::track, std::move(targets));
  co_return saved.has_value();
}

base::Task<bool> editAlbum(view::Context& context, kz::Album album) {
  // Loading the tracks below suspends, and the view behind `context` may be gone afterwards. The
  // reference can tell, whereas the plain `context` must not be used after the wait.
  const view::ContextRef at(context);
  auto library = libraryOf(context);
  std::vector<EditTarget> tracks;
  try {
    if (library)
      for (const auto& track : co_await library->tracksForAlbum(album->id)) tracks.push_back(EditTarget::of(track));
  } catch (...) {
    // The album is still edited; its files page then lists nothing.
    tracks.clear();
  }
  auto* here = at.get();
  // With no view left to open the dialog from, the edit is given up and reported as not saved.
  if (!here) co_return false;
  std::string title = album->artistName;
  // Gives "Artist · Title", the artist alone if the title is blank, or the title alone with no
  // separator if the artist's name is empty.
  if (!base::text::isBlank(album->title)) title += (title.empty() ? "" : " \u00B7 ") + album->title;
  auto saved = co_await showEditMetadata(*here, title, ItemKind::album, {EditTarget::of(album)}, std::move(tracks));
  co_return saved.has_value();
}

// No tracks are passed along, since an artist's dialog has neither a files page nor files to check
// for their format.
base::Task<bool> editArtist(view::Context& context, kz::Artist artist) {
  auto saved = co_await showEditMetadata(context, artist->name, ItemKind::artist, {EditTarget::of(artist)});
  co_return saved.has_value();
}

}  // namespace ui::tag_sheet
