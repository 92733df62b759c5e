/*
 * Separates an artist entry whose name joins several artists, either by editing metadata at the
 * source or by keeping a split on this device. openFor reads the artist's albums and tracks and
 * settles the path in a plan; the dialog's state collects the names and carries the plan out
 * through write or keep. Album edits go before track edits, and touched_ gathers the ids that went
 * through, so the lists can be updated even when a later edit fails. If the joined artist was
 * turned off, the separated names are turned off in its place. The dialog returns the names on
 * success and nothing when cancelled, and the menu entries offer both the separation and the
 * undoing of splits kept on the device.
 */
#include "ui/editors/separate_artists.hpp"

#include <algorithm>

#include "app/app_state.hpp"
#include "base/error.hpp"
#include "base/text.hpp"
#include "core/combined_backend.hpp"
#include "core/combined_ids.hpp"
#include "kz_core/ids.hpp"
#include "kz_core/metadata_edit.hpp"
#include "kz_core/names.hpp"
#include "state/artist_splits.hpp"
#include "state/library_listings.hpp"
#include "state/turned_off.hpp"
#include "theme/fx_theme.hpp"
#include "ui/browse/navigation.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/dialog.hpp"
#include "ui/fx/icons.hpp"
#include "ui/fx/tag_field.hpp"
#include "ui/fx/toast_hosts.hpp"
#include "view/box.hpp"
#include "view/context_ref.hpp"
#include "view/flex.hpp"
#include "view/navigator.hpp"
#include "view/text.hpp"
#include "view/text_controller.hpp"

namespace ui::editors {

using view::Box;
using view::View;

namespace {

constexpr double kMaxWidth = 520;

// The separator goes in only once there is text before it: "A" and "B" with "; " give "A; B", and
// an empty list gives an empty string.
std::string joined(const std::vector<std::string>& names, std::string_view by) {
  std::string out;
  for (const auto& name : names) out += (out.empty() ? "" : std::string(by)) + name;
  return out;
}

/// The edits of one kind grouped by library and new names, in first-seen order.
struct EditGroup {
  std::string libraryId;
  std::vector<std::string> names;
  std::vector<std::string> ids;
};

// Names must match in order too: A, B and B, A form two groups. Two albums of one library that
// both become A, B share a group, and so a single metadata edit.
void addTo(std::vector<EditGroup>& groups, const std::string& libraryId, std::vector<std::string> names,
           const std::string& id) {
  auto group = std::find_if(groups.begin(), groups.end(),
                            [&](const EditGroup& g) { return g.libraryId == libraryId && g.names == names; });
  // insert may reallocate the vector, so the iterator it returns replaces the old one before the
  // id is added.
  if (group == groups.end())
    group = groups.insert(groups.end(), EditGroup{.libraryId = libraryId, .names = std::move(names)});
  group->ids.push_back(id);
}

class SeparateArtistsDialogState final : public view::State<SeparateArtistsDialog> {
 protected:
  void init() override {
    // Joined with the same ';' the tag field uses as its separator, so the suggested names show up
    // as separate tags.
    names_ = std::make_shared<view::TextController>(joined(kz::suggestedSplit(view().plan.artist->name), "; "));
    // Whether "Separate" is available depends on the names in the field, so each change of the
    // text needs a rebuild.
    heard_ = names_->listen([this] {
      if (mounted()) setState();
    });
    // The dialog does not wait for the suggestions; they are filled in when the read completes.
    base::spawn(readKnown());
  }

  // The listener captures this, so it must not outlast the state.
  void dispose() override { heard_.reset(); }

  View build(view::Context& context) override {
    const auto& fx = theme::fxOf(context);
    const auto names = list();
    // A single name would only rename the artist, so at least two are needed. The busy check stops
    // a second run from starting while one is under way.
    const bool canSeparate = !busy_ && names.size() >= 2;
    // Popping without a value leaves the dialog's result empty, which the menu entry takes as
    // nothing separated.
    const auto close = [&context] { view::navigatorOf(context, true).pop(); };
    std::vector<View> footer;
    if (error_)
      footer.push_back(view::Expanded{.child = view::Text{*error_, fx.row.withColor(fx.colors.warn)}});
    else
      footer.push_back(view::Expanded{.child = Box{}});
    // While busy, this and the close button get an empty action, so neither can pop the dialog
    // between edits already sent and those still to come.
    footer.push_back(fx::FxPill{.label = "Cancel", .onTap = busy_ ? view::Action() : view::Action(close)});
    footer.push_back(
        fx::FxPill{.label = busy_ ? "Separating\u2026" : "Separate",
                   .onTap = canSeparate ? view::Action([this] { base::spawn(separate()); }) : view::Action(),
                   .primary = true});
    View column = view::Column{
        .children = {view::Row{.children = {view::Expanded{.child = Box{}},
                                            fx::FxIconButton{.icon = fx::crossIcon(),
                                                             .onTap = busy_ ? view::Action() : view::Action(close),
                                                             .tooltip = "Close"}}},
                     view::Gap{4},
                     fx::FxTagField{.controller = names_,
                                    .suggestions = suggestions_,
                                    .hint = "Add an artist",
                                    .separator = ';',
                                    .label = "Artists"},
                     view::Gap{10}, view::Text{separationWhere(view().plan), fx.small}, view::Gap{20},
                     view::Row{.children = std::move(footer), .gap = 8, .cross = view::CrossAxis::center}},
        .cross = view::CrossAxis::stretch,
        .shrink = true};
    return fx::FxDialog{.child = Box{.maxWidth = kMaxWidth, .padding = view::Insets::all(20), .child = column},
                        .role = view::Role::dialog,
                        .label = "Separate artists"};
  }

 private:
  // The controller's text is the one source of the names; build and separate both parse it here,
  // so what enables the button is also what gets applied.
  std::vector<std::string> list() const { return kz::splitNames({names_->text()}); }

  base::Task<> readKnown() {
    const auto& artist = view().plan.artist;
    std::vector<std::string> names;
    try {
      names = co_await knownArtists(browse::listingsOf(context().service<app::AppState>()), artist->library.id);
    } catch (...) {
      // Other failures only cost the suggestions, since names can still be typed, so they end the
      // read without a message.
      if (base::isCancelled(std::current_exception())) throw;
      co_return;
    }
    // The dialog may have closed during the read, and its view and state must not be used after
    // that.
    if (!mounted()) co_return;
    const auto key = core::ids::keyOf(artist->name);
    // The joined artist is itself among the library's artists; suggesting it would offer the very
    // name being taken apart.
    std::erase_if(names, [&](const std::string& name) { return base::text::foldCase(name) == key; });
    setState([&] { suggestions_ = std::move(names); });
  }

  base::Task<> separate() {
    setState([&] {
      busy_ = true;
      error_.reset();
    });
    // The names, plan and services are copied into the coroutine before its first await, so the
    // later steps don't rely on a view that may be gone by then.
    const auto names = list();
    const auto plan = view().plan;
    auto appState = context().service<app::AppState>();
    auto splits = context().service<state::ArtistSplits>();
    auto turnedOff = context().service<state::TurnedOff>();
    auto library = appState ? appState->library() : nullptr;
    // Starts with the joined artist, so its entry is reported as edited even when the first edit
    // fails.
    touched_ = {plan.artist->id};
    try {
      if (!library) throw std::runtime_error("No library is open.");
      // Read before anything changes, so it tells how the artist stood before the separation.
      const bool wasOff = turnedOff && turnedOff->isOff(kz::ItemKind::artist, plan.artist->id);
      if (plan.write) {
        try {
          co_await write(library, plan, names);
        } catch (...) {
          // What was written stays written: the lists show it.
          appState->tracksEdited(touched_);
          // Rethrown so the outer handler still shows the error in the dialog.
          throw;
        }
        appState->tracksEdited(touched_);
        co_await library->refreshArtists({touched_.begin(), touched_.end()});
      } else {
        co_await keep(*library, splits, plan.artist, names);
      }
      // Reached only when write or keep finished without throwing, so a failed separation leaves
      // the turned-off items alone.
      if (wasOff) co_await turnOff(*library, turnedOff, plan.artist, names);
    } catch (...) {
      if (base::isCancelled(std::current_exception())) throw;
      const auto text = "Could not separate: " + base::describe(std::current_exception());
      if (mounted())
        setState([&] {
          // Clearing busy_ makes the buttons usable again, and the names are still in the field,
          // so the user can retry or cancel.
          busy_ = false;
          error_ = text;
        });
      co_return;
    }
    if (mounted()) view::navigatorOf(context(), true).pop(names);
  }

  /// Writes the new album artists, then the new track artists, group after group; `touched_` follows what was sent.
  base::Task<> write(std::shared_ptr<core::CombinedBackend> library, SeparationPlan plan,
                     std::vector<std::string> names) {
    // Refers into the by-value parameter, which the coroutine's frame keeps alive across the
    // awaits.
    const auto& joinedArtist = plan.artist;
    std::vector<EditGroup> albums;
    for (const auto& album : plan.albums)
      addTo(albums, album->library.id, newAlbumArtists(album, joinedArtist, names), album->id);
    co_await sendEdits(library, kz::ItemKind::album, kz::MetadataField::albumArtist, albums);
    auto owner = core::ownerFor(library, joinedArtist->id);
    // When the source cannot edit track artists, the album edits above are the whole job.
    if (!owner->editableFields(kz::ItemKind::track).contains(kz::MetadataField::artist)) co_return;
    std::vector<EditGroup> tracks;
    const auto key = core::ids::keyOf(joinedArtist->name);
    for (const auto& track : plan.tracks) {
      // A track in the plan that does not credit the joined artist keeps its artists.
      if (!credits(track, joinedArtist)) continue;
      std::vector<std::string> now;
      // A track whose whole artist name is the joined one takes the new names outright. Otherwise
      // its present credits go to creditsWith together with the joined name and its replacements,
      // so the other credited artists are taken into account.
      if (core::ids::keyOf(track->artistName) == key) {
        now = names;
      } else {
        std::vector<std::string> before;
        for (const auto& ref : track->artists) before.push_back(ref.name);
        now = kz::creditsWith(before, joinedArtist->name, names);
      }
      addTo(tracks, track->library.id, std::move(now), track->id);
    }
    co_await sendEdits(library, kz::ItemKind::track, kz::MetadataField::artist, tracks);
  }

  base::Task<> sendEdits(std::shared_ptr<core::CombinedBackend> library, kz::ItemKind kind, kz::MetadataField field,
                         std::vector<EditGroup> groups) {
    for (const auto& group : groups) {
      kz::MetadataEdit edit{.kind = kind, .ids = group.ids, .libraryId = group.libraryId};
      edit.changes.insert_or_assign(field, group.names);
      co_await library->updateMetadata(std::move(edit));
      // Recorded only after the update returns. If the second of three groups throws, touched_
      // holds the ids of the first, and the third is never sent.
      touched_.insert(group.ids.begin(), group.ids.end());
    }
  }

  // The library reference stays valid across the awaits because separate holds the shared pointer
  // in its own frame until this completes.
  static base::Task<> keep(core::CombinedBackend& library, std::shared_ptr<state::ArtistSplits> splits,
                           kz::Artist artist, std::vector<std::string> names) {
    if (!splits) throw std::runtime_error("Separations cannot be kept on this device.");
    // Keyed by the joined artist's id, which is what separateArtistEntries looks up to offer the
    // undo.
    kz::ArtistSplit split{.key = artist->id, .name = artist->name, .libraryId = artist->library.id};
    for (const auto& name : names) {
      auto found = co_await library.artistNamed(name, artist->library);
      std::optional<std::string> id;
      // An id is stored only when the name leads to a different artist that is not made up.
      // Otherwise the part is kept by name alone.
      if (found && (*found)->id != artist->id && !core::ids::isMadeUpArtist((*found)->id)) id = (*found)->id;
      split.names.push_back({.name = name, .id = id});
    }
    // Stored after every lookup has succeeded, so a failed one leaves no half-built split behind.
    splits->set(split);
  }

  static base::Task<> turnOff(core::CombinedBackend& library, std::shared_ptr<state::TurnedOff> turnedOff,
                              kz::Artist artist, std::vector<std::string> names) {
    std::vector<state::OffItem> parts;
    for (const auto& name : names) {
      auto found = co_await library.artistNamed(name, artist->library);
      parts.push_back({.kind = kz::ItemKind::artist,
                       .id = found ? (*found)->id : core::ids::madeUpArtistId(artist->library.id, name),
                       .name = std::string(base::text::trim(name)),
                       .library = artist->library.id});
    }
    // All parts are resolved before either call, so a failed lookup changes nothing. The joined
    // artist is cleared first; should a name resolve to that same artist, the second call still
    // leaves it off.
    turnedOff->set(
        {{.kind = kz::ItemKind::artist, .id = artist->id, .name = artist->name, .library = artist->library.id}}, false);
    turnedOff->set(parts, true);
  }

  std::shared_ptr<view::TextController> names_;
  base::Subscription heard_;
  // A member rather than a result of write, so the ids gathered so far survive when write throws.
  std::set<std::string> touched_;
  std::vector<std::string> suggestions_;
  // Set when separate starts and cleared only on failure; on success the dialog pops while it is
  // still set.
  bool busy_ = false;
  std::optional<std::string> error_;
};

/// Reads what the dialog needs and opens it.
base::Task<std::optional<std::vector<std::string>>> openFor(view::ContextRef own, kz::Artist artist) {
  auto* context = own.get();
  auto appState = context ? context->service<app::AppState>() : nullptr;
  auto library = appState ? appState->library() : nullptr;
  if (!library) co_return std::nullopt;
  // Fetched before the first await, because the context may be gone by the time a failure has to
  // be reported.
  auto toasts = fx::toastHostOf(*context);
  auto owner = core::ownerFor(library, artist->id);
  const auto kind = kz::source_ids::kindOf(owner->sourceId());
  SeparationPlan plan{.artist = artist,
                      .sourceName = owner->displayName(),
                      .toFiles = core::ids::tagOf(artist->id) == std::string(core::ids::kFolders),
                      .refreshWarning = kind == kz::SourceKind::jellyfin || kind == kz::SourceKind::emby};
  const bool albumField = owner->editableFields(kz::ItemKind::album).contains(kz::MetadataField::albumArtist);
  const bool trackField = owner->editableFields(kz::ItemKind::track).contains(kz::MetadataField::artist);
  if (albumField || trackField) {
    try {
      plan.albums = co_await library->albumsForArtist(artist->id);
      // Albums decide which field matters. An artist with albums needs an editable album artist:
      // if only track artists can be edited, the split is kept on the device. An artist without
      // albums needs just the track field.
      plan.write = plan.albums.empty() ? trackField : albumField;
      if (plan.write) plan.tracks = co_await library->tracksForArtist(artist->id);
      // Without albums the tracks are all there is to edit, so at least one must credit the
      // artist; otherwise the plan falls back to the device.
      if (plan.write && plan.albums.empty())
        plan.write = std::any_of(plan.tracks.begin(), plan.tracks.end(),
                                 [&](const kz::Track& track) { return credits(track, artist); });
    } catch (...) {
      if (base::isCancelled(std::current_exception())) throw;
      if (own)
        fx::showToast(toasts, "Could not read " + artist->name + ": " + base::describe(std::current_exception()));
      co_return std::nullopt;
    }
  }
  // The pointer from before the awaits may no longer be valid, so it is fetched again, and no
  // dialog opens if the context has gone.
  context = own.get();
  if (!context) co_return std::nullopt;
  co_return co_await fx::showFxDialog<std::vector<std::string>>(
      *context, [plan](view::Context&) -> View { return SeparateArtistsDialog{.plan = plan}; });
}

}  // namespace

base::Task<std::vector<std::string>> knownArtists(std::shared_ptr<state::LibraryListings> listings,
                                                  std::string libraryId) {
  // Without listings there are simply no suggestions.
  if (!listings) co_return std::vector<std::string>{};
  std::vector<std::string> found;
  for (const auto& each : co_await listings->artists(std::set<std::string>{libraryId})) found.push_back(each->name);
  co_return fx::distinctNames(found);
}

// A track counts by its own artist name or by any single credit. Credits may lack an id, so each
// is matched by id or by name key.
bool credits(const kz::Track& track, const kz::Artist& artist) {
  const auto key = core::ids::keyOf(artist->name);
  if (core::ids::keyOf(track->artistName) == key) return true;
  return std::any_of(track->artists.begin(), track->artists.end(), [&](const kz::ArtistRef& ref) {
    return (ref.id && *ref.id == artist->id) || core::ids::keyOf(ref.name) == key;
  });
}

// Puts the new names where the joined artist stood and keeps the other credits in order: X, "A &
// B", Y separated into A and B becomes X, A, B, Y.
std::vector<std::string> newAlbumArtists(const kz::Album& album, const kz::Artist& joinedArtist,
                                         const std::vector<std::string>& names) {
  const auto artists = album.credits();
  const auto isJoined = [&](const kz::ArtistRef& ref) {
    return (ref.id && *ref.id == joinedArtist->id) || core::ids::sameName(ref.name, joinedArtist->name);
  };
  // With a single credit, or when no credit matches the joined artist, there is no place to fill,
  // so the new names become the whole list.
  if (artists.size() < 2 || std::none_of(artists.begin(), artists.end(), isJoined)) return names;
  std::vector<std::string> out;
  for (const auto& ref : artists) {
    if (isJoined(ref))
      out.insert(out.end(), names.begin(), names.end());
    else
      out.push_back(ref.name);
  }
  return kz::splitNames(out);
}

// The wording follows the path openFor chose: files first, then the source, then this device. With
// three tracks in files it reads "Written to the files of its 3 tracks."
std::string separationWhere(const SeparationPlan& plan) {
  if (plan.write && plan.toFiles)
    return plan.tracks.size() == 1 ? std::string("Written to the file of its one track.")
                                   : "Written to the files of its " + std::to_string(plan.tracks.size()) + " tracks.";
  if (plan.write)
    return "Saved on " + plan.sourceName + "." +
           (plan.refreshWarning ? " A full metadata refresh there puts the files\u2019 artists back." : "");
  // Albums present here mean the album artist could not be edited. When neither field is editable,
  // openFor never reads the albums, so the list is empty and the first wording applies.
  return plan.sourceName + " " +
         (plan.albums.empty() ? "cannot change who a song is by" : "keeps one artist per album") +
         ", so Kestrune keeps this on this device. Other apps still show " + plan.artist->name + ".";
}

std::shared_ptr<view::StateBase> SeparateArtistsDialog::createState() const {
  return base::make<SeparateArtistsDialogState>();
}

// Not a coroutine itself: the context is wrapped in a ContextRef before openFor starts, so no
// plain reference to it is held across an await.
base::Task<std::optional<std::vector<std::string>>> showSeparateArtists(view::Context& context, kz::Artist artist) {
  return openFor(view::ContextRef(context), std::move(artist));
}

std::vector<fx::FxMenuEntry> separateArtistEntries(view::Context& context, kz::Artist artist,
                                                   std::function<void(std::vector<std::string>)> onSeparated,
                                                   std::function<void(std::vector<kz::ArtistSplit>)> onUndone) {
  auto splits = context.service<state::ArtistSplits>();
  if (!splits) return {};
  // A split may be found both under this artist's own id and through naming(); keying by the
  // split's key keeps it once, so it is undone and reported once.
  base::OrderedMap<std::string, kz::ArtistSplit> undoable;
  const auto all = splits->all();
  if (auto own = all.find(artist->id); own != all.end()) undoable.insert_or_assign(own->first, own->second);
  for (const auto& split : splits->naming(artist->id)) undoable.insert_or_assign(split.key, split);
  std::vector<fx::FxMenuEntry> out;
  // An artist already split on this device can only be undone, not separated a second time.
  if (!splits->isSplit(artist->id))
    out.push_back(fx::FxMenuEntry{.label = "Separate artists\u2026",
                                  .icon = fx::personIcon(),
                                  .onTap = [own = view::ContextRef(context), artist, onSeparated] {
                                    // The lambda captures nothing and takes its data as
                                    // parameters: those are copied into the coroutine's frame,
                                    // whereas captures would die with the temporary lambda at the
                                    // first suspension.
                                    base::spawn([](view::ContextRef at, kz::Artist joinedArtist,
                                                   std::function<void(std::vector<std::string>)> told) -> base::Task<> {
                                      auto names = co_await openFor(at, joinedArtist);
                                      // A cancelled dialog or a failed read gives no names, so the
                                      // caller is told only of a separation that went through.
                                      if (names && told) told(*names);
                                    }(own, artist, onSeparated));
                                  }});
  if (!undoable.empty()) {
    std::vector<std::string> keys;
    std::vector<kz::ArtistSplit> values;
    for (const auto& [key, split] : undoable) {
      keys.push_back(key);
      values.push_back(split);
    }
    out.push_back(fx::FxMenuEntry{
        .label = "Undo separation", .icon = fx::namedIcon("undo-2"), .onTap = [splits, keys, values, onUndone] {
          // The keys and splits were copied when the menu was built, so onUndone can still be
          // given the splits after undo has been called on the store.
          splits->undo(keys);
          if (onUndone) onUndone(values);
        }});
  }
  return out;
}

}  // namespace ui::editors
