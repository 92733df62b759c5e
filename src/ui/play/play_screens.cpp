/*
 * Builds the dialogs and toasts behind the play actions and binds them to the view an action
 * starts from. Binding looks up the toast host, navigator, library and app state once and keeps
 * weak pointers, so a prompt called later finds out for itself whether its target still exists.
 * Each prompt pushes a dialog through one shared coroutine and waits; the buttons and rows inside
 * answer by popping the navigator with a value, which becomes the task's result. An empty pop, or
 * a navigator that is gone, gives no answer.
 */
#include "ui/play/play_screens.hpp"

#include <fmt/format.h>

#include "app/app_state.hpp"
#include "app/server_source.hpp"
#include "core/combined_backend.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/art.hpp"
#include "ui/fx/dialog.hpp"
#include "ui/fx/focusable.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/text_input.hpp"
#include "ui/fx/toast_hosts.hpp"
#include "ui/fx/toggles.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/layout.hpp"
#include "view/scroll.hpp"
#include "view/semantics.hpp"
#include "view/text.hpp"
#include "view/text_field.hpp"
#include "view/toasts.hpp"

namespace ui::play {

using view::Box;
using view::View;

namespace {

constexpr double kNameFieldWidth = 360;
constexpr double kConfirmWidth = 400;
constexpr double kDialogPadding = 24;

/// Closes the dialog on top of `dialogs` with `result`.
void close(const std::weak_ptr<view::NavigatorState>& dialogs, std::any result = {}) {
  // Does nothing once the navigator is gone. The result has to hold the type the dialog was opened
  // for, such as std::string for the name prompt, because std::any does not convert between types.
  if (auto held = dialogs.lock()) held->pop(std::move(result));
}

/// The dialog's frame: a title, the body and, when given, a row of pills, `width` wide inside its padding.
View dialogFrame(view::Context& c, const std::string& title, double width, std::vector<View> body,
                 std::vector<View> pills = {}) {
  const auto& fx = theme::fxOf(c);
  std::vector<View> column{view::Text{title, fx.heading, view::kSingleLine}};
  column.insert(column.end(), body.begin(), body.end());
  // The chooser passes no pills, since pressing a row is already its answer, and so gets neither
  // the row nor the gap above it.
  if (!pills.empty()) {
    column.push_back(view::Gap{24});
    column.push_back(view::Row{.children = std::move(pills), .gap = 8, .main = view::MainAxis::end});
  }
  return fx::FxDialog{
      .child = Box{.width = width,
                   .padding = view::Insets::all(kDialogPadding),
                   .child = view::Column{.children = column, .cross = view::CrossAxis::stretch, .shrink = true}},
      .role = view::Role::alertDialog,
      .label = title};
}

/// One row of the chooser: a picture, a title and a second line, highlighted on hover, pressed to choose.
struct ChooserRow {
  View picture;
  std::string title;
  std::string detail;
  view::Action onTap;
  bool autofocus = false;

  View build(view::Context& context) const {
    // Local copies for the builders below: these run after this call has returned, when this row
    // value may no longer exist, so they must not capture `this`.
    const auto picture = this->picture;
    const auto title = this->title;
    const auto detail = this->detail;
    return fx::FxFocusable{
        .onTap = onTap,
        .builder = [picture, title, detail](view::Context&, bool ring) -> View {
          // Focus and hover arrive from two nested builders: the outer one hands in `ring`, the
          // inner one `hovered`, and both are drawn on the same row.
          return view::Hover{
              .builder = [=](view::Context& c, bool hovered) -> View {
                const auto& fx = theme::fxOf(c);
                std::vector<View> lines{view::Text{title, fx.rowTitle, view::kSingleLine}};
                // Without a detail the title is the only line and sits centred in the row's
                // height; the spoken label then leaves out the comma as well.
                if (!detail.empty()) lines.push_back(view::Text{detail, fx.rowSub, view::kSingleLine});
                View row = Box{
                    .height = kChooserRow,
                    .padding = view::Insets::horizontal(8),
                    .fill = hovered ? fx.colors.hover : view::Color::transparent,
                    .radius = fx.radii.field,
                    .child = view::Row{
                        .children = {Box{.width = kChooserArt, .height = kChooserArt, .child = picture}, view::Gap{12},
                                     view::Expanded{.child = view::Column{.children = lines,
                                                                          .main = view::MainAxis::center,
                                                                          .cross = view::CrossAxis::start}}},
                        .cross = view::CrossAxis::center}};
                return fx::withFocusRing(c, row, ring, fx.radii.field);
              },
              .cursor = view::Cursor::click};
        },
        .label = detail.empty() ? title : title + ", " + detail,
        .autofocus = autofocus};
  }
};

/// "New playlist…"'s picture: a bordered box with a plus.
View newPlaylistPicture(view::Context& c) {
  const auto& fx = theme::fxOf(c);
  return Box{.align = view::Alignment::center(),
             .radius = 4,
             .border = {1, fx.colors.border},
             .child = fx::FxIcon{.icon = fx::namedIcon("plus"), .size = 16, .color = fx.colors.muted}};
}

View chooser(view::Context& c, std::weak_ptr<view::NavigatorState> dialogs,
             std::weak_ptr<core::CombinedBackend> library, const std::vector<kz::Playlist>& choices,
             const std::string& label) {
  const auto& fx = theme::fxOf(c);
  // Locked for this build only. If the library is gone the playlists are still listed and can be
  // chosen, just without their pictures.
  const auto held = library.lock();
  // The first row has the focus at once, so that Enter makes a new playlist.
  std::vector<View> rows{ChooserRow{.picture = newPlaylistPicture(c),
                                    .title = "New playlist…",
                                    .onTap = [dialogs] { close(dialogs, ::shell::PlaylistChoice{}); },
                                    .autofocus = true}};
  for (const auto& p : choices) {
    std::optional<std::string> uri;
    // The uri stays empty without a thumb or a library, and the art is then given only its icon.
    if (p->thumb && held) uri = held->imageUri(*p->thumb, 64);
    // This answer carries the playlist, while the first row's PlaylistChoice is empty: that
    // difference is how the caller tells an existing playlist from a new one. The key ties each
    // row to its playlist's id instead of its position.
    rows.push_back(
        View(ChooserRow{.picture = fx::FxArt{.uri = uri, .radius = 4, .icon = fx::namedIcon("list-music")},
                        .title = p->title,
                        .detail = fmt::format("{} {}", p->trackCount, p->trackCount == 1 ? "track" : "tracks"),
                        .onTap = [dialogs, p] { close(dialogs, ::shell::PlaylistChoice{p}); }})
            .keyed(p->id));
  }
  View list = view::Column{.children = rows, .cross = view::CrossAxis::stretch, .shrink = true};
  // The count includes the "New playlist…" row, so six playlists still fit without scrolling. From
  // seven on there are eight or more rows and the list gets a fixed height of 7 × 44 + 22 = 330,
  // where the half row at the bottom shows that more follows.
  if (static_cast<int>(rows.size()) > kChooserRowsShown)
    list = Box{.height = kChooserRowsShown * kChooserRow + kChooserRow / 2,
               .child = view::Scroll{.segments = {view::Piece{.child = list}}}};
  return dialogFrame(c, "Add to playlist", kChooserWidth,
                     {view::Gap{4}, view::Text{label, fx.small, view::kSingleLine}, view::Gap{12}, list});
}

/// Opens a dialog on the window's navigator; none when it is gone or the dialog was dismissed.
template <class R>
base::Task<std::optional<R>> openDialog(std::weak_ptr<view::NavigatorState> dialogs,
                                        std::function<View(view::Context&)> builder) {
  // The lock lives in the coroutine's frame, so the navigator stays alive until the dialog is
  // answered. The parameters are taken by value for the same reason: references could dangle
  // across the wait.
  auto held = dialogs.lock();
  if (!held || !held->mounted()) co_return std::nullopt;
  co_return co_await held->pushFor<R>(fx::fxDialogRoute(std::move(builder)));
}

// Frame shared by the name prompt and the new-playlist form. `saved` is called when Save is
// pressed, not when the dialog is built, so it reads the field as it stands at that moment; Cancel
// pops an empty result. The width is the field's 360 plus the padding on both sides, 408.
View cancelAndSave(view::Context& c, const std::string& title, std::vector<View> body,
                   std::weak_ptr<view::NavigatorState> dialogs, std::function<std::any()> saved) {
  return dialogFrame(
      c, title, kNameFieldWidth + 2 * kDialogPadding, std::move(body),
      {fx::FxPill{.label = "Cancel", .onTap = [dialogs] { close(dialogs); }},
       fx::FxPill{.label = "Save", .onTap = [dialogs, saved] { close(dialogs, saved()); }, .primary = true}});
}

/// The new-playlist form: the name field and, with two or more places, the chips that choose one.
struct NewPlaylistForm {
  std::weak_ptr<view::NavigatorState> dialogs;
  // Pairs of source tag and shown name. The tag goes into the answer; the name is only for the
  // chip.
  std::vector<std::pair<std::string, std::string>> homes;
  std::shared_ptr<view::StateBase> createState() const;
};

// Holds what the user has typed and picked while the form is open, and turns it into one
// NewPlaylist answer.
class NewPlaylistFormState final : public view::State<NewPlaylistForm> {
 protected:
  void init() override {
    // The first place is chosen from the start. With a single place no chips appear, yet its tag
    // is still part of the answer; with none `home_` stays empty and the playlist is returned
    // without a place.
    if (!view().homes.empty()) home_ = view().homes.front().first;
  }
  View build(view::Context& c) override {
    const auto& fx = theme::fxOf(c);
    const auto dialogs = view().dialogs;
    // Shared by Enter and Save, so both give the same answer. It captures the state itself and
    // therefore sees the latest text and the latest chip, not those of the build that made it.
    const auto answer = [this]() -> std::any { return ::shell::NewPlaylist{.name = field_->text(), .home = home_}; };
    std::vector<View> body{view::Gap{16}, fx::FxTextField{.controller = field_,
                                                          .label = "Name",
                                                          .autofocus = true,
                                                          .onSubmit = [dialogs, answer](const std::string&) {
                                                            close(dialogs, answer());
                                                          }}};
    if (view().homes.size() >= 2) {
      std::vector<View> chips;
      for (const auto& [tag, name] : view().homes) {
        // A tap stores the tag through setState, and the rebuild moves the check mark, as exactly
        // the chip whose tag equals `home_` is drawn as selected. Tapping the selected chip again
        // leaves it selected.
        chips.push_back(View(fx::FxChip{.label = name,
                                        .selected = home_ == tag,
                                        .onTap = [this, tag] { setState([&] { home_ = tag; }); },
                                        .leading = home_ == tag ? View(fx::FxIcon{.icon = fx::namedIcon("check"),
                                                                                  .size = 14,
                                                                                  .color = fx.colors.accent})
                                                                : View()})
                            .keyed(tag));
      }
      body.push_back(view::Gap{16});
      body.push_back(view::Text{"Save in", fx.label});
      body.push_back(view::Gap{8});
      body.push_back(view::Wrap{.children = chips, .spacing = 8, .runSpacing = 8});
    }
    return cancelAndSave(c, "New playlist", std::move(body), dialogs, answer);
  }

 private:
  // Created once per state, not per build: choosing a chip rebuilds the form, and a new controller
  // there would lose the typed name.
  std::shared_ptr<view::TextController> field_ = std::make_shared<view::TextController>();
  std::optional<std::string> home_;
};

std::shared_ptr<view::StateBase> NewPlaylistForm::createState() const {
  return std::make_shared<NewPlaylistFormState>();
}

// A finished yes in the form of a task, so that confirmMany can return the same type whether or
// not it asks.
base::Task<bool> sayYes() { co_return true; }

/// The nearest state above `context`: while it is mounted, the view counts as shown.
std::weak_ptr<view::StateBase> anchorOf(view::Context& context) {
  // The result is weak and does not keep the view alive. With no state above, it is empty and the
  // view counts as not shown.
  auto* state = context.ancestorState<view::StateBase>();
  if (!state) return {};
  return std::static_pointer_cast<view::StateBase>(state->shared_from_this());
}

std::weak_ptr<view::NavigatorState> dialogsOf(view::Context& context) {
  // A context with no navigator to offer is not an error here: the logic_error becomes an empty
  // pointer, and a dialog opened on it ends at once with no answer.
  try {
    auto& navigator = view::navigatorOf(context, true);
    return std::static_pointer_cast<view::NavigatorState>(navigator.shared_from_this());
  } catch (const std::logic_error&) {
    return {};
  }
}

// Bundles the prompts for one starting view. The context is used only while binding; the returned
// functions capture what was found in it, because they may be called after that view has gone.
class ProgramPlayScreens final : public ::shell::PlayScreens {
 public:
  ::shell::PlayPrompts bind(view::Context& context) override {
    const auto host = fx::toastHostOf(context);
    const auto anchor = anchorOf(context);
    const auto dialogs = dialogsOf(context);
    auto appState = context.service<app::AppState>();
    std::weak_ptr<core::CombinedBackend> library = appState ? appState->library() : nullptr;
    // Held weakly, like the library, so that prompts kept by a long-running action do not extend
    // the life of the app state.
    std::weak_ptr<app::AppState> weakState = appState;
    return ::shell::PlayPrompts{
        .say = [host](std::string text, base::Duration time) { say(host, std::move(text), time); },
        .shown =
            [anchor] {
              auto held = anchor.lock();
              return held && held->mounted();
            },
        .choosePlaylist = [dialogs, library](
                              std::vector<kz::Playlist> choices,
                              std::string label) { return choosePlaylist(dialogs, library, choices, label); },
        .promptForName = [dialogs](std::string title, std::string initial,
                                   std::string label) { return promptForName(dialogs, title, initial, label); },
        .confirmMany = [dialogs](int count, std::string what,
                                 std::string playlist) { return confirmMany(dialogs, count, what, playlist); },
        .promptForNewPlaylist =
            [dialogs, library, weakState] {
              // The places are read when the prompt is called, not when it is bound, so a server
              // added in between is offered. If either object is gone the list stays empty and the
              // form asks only for a name.
              auto held = library.lock();
              auto heldState = weakState.lock();
              std::vector<std::pair<std::string, std::string>> homes;
              if (held && heldState) homes = playlistHomeNames(*heldState, *held);
              return promptForNewPlaylist(dialogs, library, homes);
            }};
  }

 private:
  static void say(const std::weak_ptr<view::ToastsState>& host, std::string text, base::Duration time) {
    const auto shown = host.lock();
    if (!shown || !shown->mounted()) return;
    // There is no context here to take a theme from, hence the built-in one for the text's style.
    const auto& fx = theme::builtInTheme();
    shown->show(view::Text{std::move(text), fx.row.withSize(13).withWeight(500)}, time);
  }
};

// Adapter from the kit's interface to the shell's play actions: it passes everything on and keeps
// no state of its own.
class ProgramPlayRunner final : public fx::PlayRunner {
 public:
  void run(view::Context& context, fx::PlayAction action, fx::TrackLoader load, std::string label,
           std::optional<std::string> thumb, std::set<std::string> picked) override {
    ::shell::runFrom(context, action, std::move(load), std::move(label),
                     {.picked = std::move(picked), .thumb = std::move(thumb)});
  }
};

}  // namespace

std::shared_ptr<::shell::PlayScreens> playScreens() { return std::make_shared<ProgramPlayScreens>(); }

std::shared_ptr<fx::PlayRunner> playRunner() { return std::make_shared<ProgramPlayRunner>(); }

base::Task<std::optional<::shell::PlaylistChoice>> choosePlaylist(std::weak_ptr<view::NavigatorState> dialogs,
                                                                  std::weak_ptr<core::CombinedBackend> library,
                                                                  std::vector<kz::Playlist> choices,
                                                                  std::string label) {
  // The builder owns copies of its arguments, since it runs for as long as the dialog is open,
  // well after this function has returned.
  return openDialog<::shell::PlaylistChoice>(dialogs, [dialogs, library, choices, label](view::Context& c) {
    return chooser(c, dialogs, library, choices, label);
  });
}

base::Task<std::optional<std::string>> promptForName(std::weak_ptr<view::NavigatorState> dialogs, std::string title,
                                                     std::string initial, std::string label) {
  // The proposed name opens selected, so that typing a new one replaces it.
  auto field = std::make_shared<view::TextController>(initial);
  field->selectAll();
  // The controller is made outside the builder and shared with it, so the text survives rebuilds
  // of the dialog. Enter and Save both answer with a std::string, unaltered even when it is empty.
  return openDialog<std::string>(dialogs, [dialogs, field, title, label](view::Context& c) {
    return cancelAndSave(
        c, title,
        {view::Gap{16}, fx::FxTextField{.controller = field,
                                        .label = label,
                                        .autofocus = true,
                                        .onSubmit = [dialogs](const std::string& text) { close(dialogs, text); }}},
        dialogs, [field]() -> std::any { return field->text(); });
  });
}

base::Task<bool> confirmMany(std::weak_ptr<view::NavigatorState> dialogs, int count, std::string what,
                             std::string playlist) {
  // The limit itself still passes without a question; one track more opens the dialog.
  if (count <= ::shell::kConfirmAbove) return sayYes();
  const auto title = fmt::format("Add {} tracks?", count);
  const auto text = fmt::format("That is every track of {} not already in \"{}\".", what, playlist);
  const auto add = fmt::format("Add {}", count);
  // For 40 tracks the title is "Add 40 tracks?" and the button "Add 40". Cancel answers with an
  // explicit false here, unlike the other dialogs, and answeredYes reduces the optional answer to
  // a plain bool.
  return fx::answeredYes(openDialog<bool>(dialogs, [dialogs, title, text, add](view::Context& c) {
    const auto& fx = theme::fxOf(c);
    return dialogFrame(c, title, kConfirmWidth,
                       {view::Gap{12}, view::Text{text, fx.row.withSize(13.5).withColor(fx.colors.muted)}},
                       {fx::FxPill{.label = "Cancel", .onTap = [dialogs] { close(dialogs, false); }},
                        View(fx::FxPill{.label = add, .onTap = [dialogs] { close(dialogs, true); }, .primary = true})
                            .keyed("addMany.confirm")});
  }));
}

base::Task<std::optional<::shell::NewPlaylist>> promptForNewPlaylist(
    std::weak_ptr<view::NavigatorState> dialogs, std::weak_ptr<core::CombinedBackend> library,
    std::vector<std::pair<std::string, std::string>> homes) {
  (void)library;
  // The builder only wraps the values in a form view; the text and the chosen place live in that
  // form's state.
  return openDialog<::shell::NewPlaylist>(
      dialogs, [dialogs, homes](view::Context&) { return View(NewPlaylistForm{.dialogs = dialogs, .homes = homes}); });
}

// An ordinary function, not a coroutine: everything needed is taken from the context before the
// task is returned, so the context need not outlive this call. Without a library no places are
// offered.
base::Task<std::optional<::shell::NewPlaylist>> promptForNewPlaylist(view::Context& context) {
  auto appState = context.service<app::AppState>();
  const auto library = appState ? appState->library() : nullptr;
  std::vector<std::pair<std::string, std::string>> homes;
  if (library) homes = playlistHomeNames(*appState, *library);
  return promptForNewPlaylist(dialogsOf(context), library, homes);
}

std::vector<std::pair<std::string, std::string>> playlistHomeNames(const app::AppState& appState,
                                                                   const core::CombinedBackend& library) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& tag : library.playlistHomes()) {
    // The local folders have no entry to look up among the servers, so their name is fixed here.
    if (tag == "f") {
      out.emplace_back(tag, "Folders");
      continue;
    }
    std::optional<std::string> name;
    for (const auto& server : appState.servers()) {
      if (server->saved.tag != tag) continue;
      // An empty label counts as none: a server saved with "" is shown under its own name.
      name = server->saved.label && !server->saved.label->empty() ? *server->saved.label : server->ownName();
    }
    // Falls back to the combined library's name when the loop has found none, for example when no
    // saved server has this tag, so that each place gets an entry.
    out.emplace_back(tag, name.value_or(library.nameOf(tag)));
  }
  return out;
}

}  // namespace ui::play
