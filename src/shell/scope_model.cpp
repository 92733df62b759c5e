/*
 * Turns the state of servers, libraries and selection into plain values for the source menu and
 * its trigger. `scopeInputs` copies what is needed out of the services, `ScopeModel::from` sorts
 * the libraries into groups, and `summarizeScope` and `buildGroups` derive texts and rows from the
 * result. Sources point to their group by tag rather than by pointer, so the two lists can be
 * copied and passed around separately. `waitingOn` and `downTags` ask the application state
 * directly instead.
 */
#include "shell/scope_model.hpp"

#include <fmt/format.h>

#include "app/app_state.hpp"
#include "app/local_folders.hpp"
#include "app/server_source.hpp"
#include "backends/local/local_backend.hpp"
#include "base/text.hpp"
#include "core/combined_backend.hpp"
#include "core/combined_ids.hpp"
#include "shell/issue_text.hpp"
#include "state/library_filter.hpp"

namespace shell {

namespace {

/// More sources than this bring the source menu's filter field, folding and counts.
constexpr int kShortList = 6;
// The most source colors a summary carries as dots; its tip rows have no such limit.
constexpr std::size_t kDots = 3;

// Judges by the words of the message, so rewording those errors where they are made changes this
// answer. No error counts as an empty text and matches neither phrase.
bool needsSignInFor(const std::optional<std::string>& error) {
  const auto lower = base::text::toLower(error.value_or(""));
  return lower.find("sign in again") != std::string::npos ||
         lower.find("not on this plex account") != std::string::npos;
}

// An id without a tag answers an empty string, which lets callers compare the result with server
// tags directly.
std::string tagOrEmpty(const std::string& id) { return core::ids::tagOf(id).value_or(""); }

}  // namespace

std::optional<std::string> kindLabel(SourceKind kind) {
  // Folders come first because they have no mark to look a label up by. The `other` kind has
  // neither and answers none.
  if (kind == SourceKind::folders) return "Folders";
  const auto mark = kindMark(kind);
  return mark ? app::ServerSource::kindLabel(*mark) : std::nullopt;
}

// The inverse of `kindOf` for the five server kinds; note that navidrome's mark is "subsonic". A
// new server kind has to be added to both, or its servers turn up as `other`.
std::optional<std::string> kindMark(SourceKind kind) {
  switch (kind) {
    case SourceKind::plex:
      return "plex";
    case SourceKind::navidrome:
      return "subsonic";
    case SourceKind::jellyfin:
      return "jellyfin";
    case SourceKind::emby:
      return "emby";
    case SourceKind::kzServer:
      return "kzserver";
    default:
      return std::nullopt;
  }
}

// Unknown and absent marks both fall back to `other`. `folders` is never answered, since that
// group is made by `ScopeModel::from` and not by a saved server.
SourceKind kindOf(const std::optional<std::string>& kindId) {
  if (!kindId) return SourceKind::other;
  if (*kindId == "plex") return SourceKind::plex;
  if (*kindId == "subsonic") return SourceKind::navidrome;
  if (*kindId == "jellyfin") return SourceKind::jellyfin;
  if (*kindId == "emby") return SourceKind::emby;
  if (*kindId == "kzserver") return SourceKind::kzServer;
  return SourceKind::other;
}

// Two of five sources on gives "2/5". A group without sources gives no text instead of "0/0".
std::string GroupView::count() const { return total == 0 ? "" : fmt::format("{}/{}", selected, total); }

// Six sources still make a short list; the seventh makes it long.
bool isLongMode(int sourceCount) { return sourceCount > kShortList; }

bool ScopeModel::isLong() const { return isLongMode(static_cast<int>(sources.size())); }

TriggerSummary ScopeModel::summary() const { return summarizeScope(servers, sources, updating); }

// The pointer leads into `servers`, so it must not be kept beyond the model or past a change of
// that list.
const ScopeServer* ScopeModel::group(const std::string& tag) const {
  for (const auto& server : servers)
    if (server.tag == tag) return &server;
  return nullptr;
}

// Works in two passes: saved servers in their given order, each followed by its own libraries,
// then the libraries that belong to none of them. Sources are appended group by group, so their
// order follows the groups and not `inputs.libraries`.
ScopeModel ScopeModel::from(const ScopeInputs& inputs, const LibraryColor& colorOf) {
  ScopeModel model;
  model.updating = inputs.updating;
  std::set<std::string> savedTags;
  for (const auto& server : inputs.servers) savedTags.insert(server.tag);

  // `index` is the position in `inputs.libraries`, so the number given to `colorOf` does not
  // depend on grouping. No selection means everything is on. The scanner reports its library
  // without a tag, hence the `untag` before comparing, and only folder libraries can be scanning.
  const auto sourceOf = [&](std::size_t index, const std::string& group) {
    const auto& library = inputs.libraries[index];
    const bool folder = core::ids::isFolderItem(library.id);
    return ScopeSource{.id = library.id,
                       .group = group,
                       .name = library.name,
                       .color = colorOf(library.name, static_cast<int>(index)),
                       .on = !inputs.selection || inputs.selection->contains(library.id),
                       .scanning = folder && inputs.scanning && inputs.scanLibraryId == core::ids::untag(library.id)};
  };

  for (const auto& saved : inputs.servers) {
    std::vector<std::size_t> own;
    for (std::size_t i = 0; i < inputs.libraries.size(); ++i)
      if (tagOrEmpty(inputs.libraries[i].id) == saved.tag) own.push_back(i);
    // A connected server whose every library is turned off has nothing to show.
    if (saved.connected && !saved.librariesOff.empty() && own.empty()) continue;
    const bool offline = !saved.connected;
    // Tells whether an offline server is wanted. Its libraries may be absent from the list, so the
    // tags of the selected ids decide: with one id of server A selected, A is waiting and B is
    // not. Without a selection everything is wanted, so any offline server waits.
    bool waiting = false;
    if (offline) {
      waiting = !inputs.selection;
      if (inputs.selection)
        for (const auto& id : *inputs.selection) waiting = waiting || tagOrEmpty(id) == saved.tag;
    }
    // The current error goes before the last one, which fills in when there is none at the moment.
    const auto error = saved.error ? saved.error : saved.lastError;
    // The sign-in mark and the issue are set only while offline, so an old error on a connected
    // server is not shown. An offline server gets an issue even when no error is known.
    model.servers.push_back(
        ScopeServer{.tag = saved.tag,
                    .name = saved.name,
                    .kind = kindOf(saved.kindId),
                    .offline = offline,
                    .retrying = saved.retrying,
                    .waiting = waiting,
                    .offlineSince = saved.offlineSince,
                    .needsSignIn = offline && (saved.signedOut || needsSignInFor(error)),
                    .issue = offline ? std::optional(describeIssue(error)) : std::nullopt,
                    .address = saved.address ? std::optional(shownAddress(*saved.address)) : std::nullopt,
                    .indexing = saved.indexing});
    for (auto i : own) model.sources.push_back(sourceOf(i, saved.tag));
  }

  // Folder libraries are picked out first, whatever their tag. Of the rest, those with a saved
  // server's tag were dealt with above and are skipped, so they do not appear twice.
  std::vector<std::size_t> others, folders;
  for (std::size_t i = 0; i < inputs.libraries.size(); ++i) {
    const auto& id = inputs.libraries[i].id;
    if (core::ids::isFolderItem(id))
      folders.push_back(i);
    else if (!savedTags.contains(tagOrEmpty(id)))
      others.push_back(i);
  }
  // These two groups stand for no saved server, so their connection fields keep their defaults.
  // They are made only when they have libraries, and folders come last.
  if (!others.empty()) {
    model.servers.push_back(ScopeServer{.tag = kOtherTag, .name = inputs.otherName, .kind = SourceKind::other});
    for (auto i : others) model.sources.push_back(sourceOf(i, kOtherTag));
  }
  if (!folders.empty()) {
    model.servers.push_back(ScopeServer{.tag = kFoldersTag, .name = "Folders", .kind = SourceKind::folders});
    for (auto i : folders) model.sources.push_back(sourceOf(i, kFoldersTag));
  }
  model.hasFolders = !folders.empty();
  return model;
}

ScopeInputs scopeInputs(const app::AppState& appState, const core::CombinedBackend& combined,
                        const state::LibraryFilter& filter) {
  ScopeInputs inputs{
      .libraries = combined.libraries(), .otherName = combined.displayName(), .selection = filter.selection()};
  // The libraries come from the `combined` argument, but the reading and scanning state comes from
  // the application's own combined backend, which can be null and is tested before each use.
  const auto& held = appState.combined();
  for (const auto& source : appState.servers()) {
    // A server counts as connected when it has a backend. The label the user saved wins over the
    // server's own name.
    inputs.servers.push_back(
        ScopeInputs::Server{.tag = source->saved.tag,
                            .name = source->saved.label.value_or(source->ownName()),
                            .kindId = source->saved.kind,
                            .connected = source->backend() != nullptr,
                            .retrying = source->retrying,
                            .offlineSince = source->offlineSince(),
                            .error = source->error(),
                            .lastError = source->lastError(),
                            .signedOut = source->signedOut,
                            .address = source->saved.url,
                            .librariesOff = source->saved.librariesOff,
                            .indexing = held && held->artistsPass().of(source->saved.tag).has_value()});
  }
  // Without a local backend the scan fields keep their defaults and no source is marked as
  // scanning.
  if (held && held->local())
    if (auto local = appState.folders().localFolders()) {
      inputs.scanning = local->scanning();
      inputs.updating = local->updating();
      inputs.scanLibraryId = local->scanLibraryId();
    }
  return inputs;
}

// Only the first step touches the services; `from` works on plain values alone.
ScopeModel ScopeModel::of(const app::AppState& appState, const core::CombinedBackend& combined,
                          const state::LibraryFilter& filter, const LibraryColor& colorOf) {
  return from(scopeInputs(appState, combined, filter), colorOf);
}

// Title and detail are first chosen by how many sources are on. The detail may then be replaced,
// with offline servers going before a scan and a scan before reading. The title stays as chosen,
// so the count remains visible while something is going on.
TriggerSummary summarizeScope(const std::vector<ScopeServer>& servers, const std::vector<ScopeSource>& sources,
                              bool updating) {
  const auto groupOf = [&](const std::string& tag) -> const ScopeServer* {
    for (const auto& server : servers)
      if (server.tag == tag) return &server;
    return nullptr;
  };
  // These pointers lead into `sources` and are used only during this call; the summary holds
  // copies.
  std::vector<const ScopeSource*> on;
  for (const auto& source : sources)
    if (source.on) on.push_back(&source);
  const auto n = on.size(), all = sources.size();

  TriggerSummary summary;
  // The order of the cases matters. With no sources at all, `n` equals `all`, but the text must
  // not be "All 0 sources"; and a single source that is also the only one is shown by name instead
  // of "All 1 sources".
  if (n == 0) {
    summary.title = "No sources on";
    summary.detail = "Library is empty";
  } else if (n == 1) {
    summary.title = on[0]->name;
    // A source whose tag matches no group leaves the detail empty.
    const auto* group = groupOf(on[0]->group);
    if (group && group->kind == SourceKind::folders) {
      summary.detail = "Local folder";
    } else if (group) {
      summary.detail = group->name;
      // The kind is added only when it says something new: a server named exactly like its kind is
      // not shown twice.
      const auto label = kindLabel(group->kind);
      if (label && *label != group->name) summary.detail += " · " + *label;
    }
  } else if (n == all) {
    summary.title = fmt::format("All {} sources", all);
    // Each text appears once, so two servers of one kind give a single entry. Kinds without a
    // label use the server's name.
    std::vector<std::string> parts;
    for (const auto& server : servers) {
      const auto text = kindLabel(server.kind).value_or(server.name);
      if (std::find(parts.begin(), parts.end(), text) == parts.end()) parts.push_back(text);
    }
    summary.detail = base::text::join(parts, ", ");
  } else {
    summary.title = fmt::format("{} of {} sources", n, all);
    std::vector<std::string> names;
    names.reserve(on.size());
    for (const auto* source : on) names.push_back(source->name);
    summary.detail = base::text::join(names, ", ");
  }

  const auto ownsOn = [&](const ScopeServer& server) {
    return std::any_of(on.begin(), on.end(), [&](const ScopeSource* s) { return s->group == server.tag; });
  };
  // An offline server is mentioned only when it matters to the selection: it is waited for, or one
  // of its sources is on.
  std::vector<std::string> offline;
  for (const auto& server : servers)
    if (server.shownOffline() && (server.waiting || ownsOn(server))) offline.push_back(server.name);

  if (offline.empty()) {
    // Looks only at sources that are on, and at servers owning one, so work on sources that are
    // off does not disturb the summary.
    const auto scanned = std::find_if(on.begin(), on.end(), [](const ScopeSource* s) { return s->scanning; });
    const auto reading =
        std::find_if(servers.begin(), servers.end(), [&](const ScopeServer& s) { return s.indexing && ownsOn(s); });
    if (scanned != on.end()) {
      summary.detail = (updating ? "Updating " : "Scanning ") + (*scanned)->name;
      summary.busy = true;
    } else if (reading != servers.end()) {
      summary.detail = "Reading " + reading->name;
      summary.busy = true;
    }
  } else {
    // Names the first server and counts the others: one gives "A offline", three give "A +2
    // offline". `keepSuffix` is exactly the end of `detail`.
    summary.keepSuffix = offline.size() == 1 ? " offline" : fmt::format(" +{} offline", offline.size() - 1);
    summary.detail = offline.front() + summary.keepSuffix;
    summary.hasOffline = true;
  }

  for (std::size_t i = 0; i < on.size() && i < kDots; ++i) summary.dots.push_back(on[i]->color);
  for (const auto* source : on) {
    const auto* group = groupOf(source->group);
    summary.tips.push_back(ScopeTipRow{.color = source->color,
                                       .name = source->name,
                                       .group = !group                               ? ""
                                                : group->kind == SourceKind::folders ? "Folder"
                                                                                     : group->name});
  }
  return summary;
}

// A group whose name matches the query shows all its sources; otherwise it shows those whose own
// names match. Groups keep the order of `servers`.
std::vector<GroupView> buildGroups(const std::vector<ScopeServer>& servers, const std::vector<ScopeSource>& sources,
                                   const std::set<std::string>& openTags, const std::string& query) {
  const bool longMode = isLongMode(static_cast<int>(sources.size()));
  // A short list has no filter field, so a query passed along with one is ignored. The query is
  // lowered and trimmed here, and names are lowered when compared.
  const std::string q = longMode ? base::text::lowerTrimmed(query) : "";
  const auto has = [&](const std::string& name) { return base::text::toLower(name).find(q) != std::string::npos; };
  std::vector<GroupView> groups;
  for (const auto& server : servers) {
    std::vector<ScopeSource> members, matching;
    for (const auto& source : sources)
      if (source.group == server.tag) members.push_back(source);
    const bool nameHit = !q.empty() && has(server.name);
    if (q.empty() || nameHit)
      matching = members;
    else
      for (const auto& member : members)
        if (has(member.name)) matching.push_back(member);
    // Leaves out a group that has sources but no match. A server without sources stays while there
    // is no query, or when its name matches, so an offline server can still be seen.
    if (matching.empty() && (!members.empty() || (!q.empty() && !nameHit))) continue;
    // Folding applies only to a long list without a query. With seven sources a group is closed
    // unless its tag is in `openTags`; typing a query opens the groups that remain.
    const bool open = !(longMode && q.empty()) || openTags.contains(server.tag);
    // The counts cover all members, not just the matches, so "2/5" does not change while the user
    // types.
    GroupView group{.server = server,
                    .total = static_cast<int>(members.size()),
                    .selected = static_cast<int>(
                        std::count_if(members.begin(), members.end(), [](const ScopeSource& s) { return s.on; })),
                    .open = open,
                    .showIssue = open && server.shownOffline()};
    // A closed group keeps its counts but passes on no rows.
    if (open) group.shown = std::move(matching);
    groups.push_back(std::move(group));
  }
  return groups;
}

// Opens the groups that need attention or are in use; a connected server with nothing on starts
// folded.
std::set<std::string> defaultExpanded(const std::vector<ScopeServer>& servers,
                                      const std::vector<ScopeSource>& sources) {
  std::set<std::string> tags;
  for (const auto& server : servers) {
    const bool ownsOn = std::any_of(sources.begin(), sources.end(),
                                    [&](const ScopeSource& s) { return s.on && s.group == server.tag; });
    if (server.shownOffline() || ownsOn) tags.insert(server.tag);
  }
  return tags;
}

std::set<std::string> downTags(const app::AppState& appState) {
  std::set<std::string> tags;
  // A missing backend is the same test that sets `connected` in `scopeInputs`.
  for (const auto& source : appState.servers())
    if (!source->backend()) tags.insert(source->saved.tag);
  return tags;
}

// Answers the servers to wait for only when nothing selected is present. With libraries of A and B
// selected and both servers down, both are returned; as soon as one library of A is there the
// answer is empty, even if B is still down.
std::vector<std::shared_ptr<app::ServerSource>> waitingOn(const app::AppState& appState,
                                                          const state::LibraryFilter& filter) {
  const auto& selection = filter.selection();
  const auto library = appState.library();
  // Without a selection no particular server is being waited for.
  if (!selection || !library) return {};
  for (const auto& present : library->libraries())
    if (selection->contains(present.id)) return {};
  std::set<std::string> tags;
  for (const auto& id : *selection) tags.insert(tagOrEmpty(id));
  std::vector<std::shared_ptr<app::ServerSource>> waiting;
  // Servers that are connected but lack the selected library are left out.
  for (const auto& source : appState.servers())
    if (!source->backend() && tags.contains(source->saved.tag)) waiting.push_back(source);
  return waiting;
}

}  // namespace shell
