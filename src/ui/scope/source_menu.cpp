/*
 * Shows the source menu as a panel under its anchor, with a barrier behind it that closes it on a
 * press outside. Each build reconciles the filter with the libraries, derives the model and the
 * groups from it, and registers the keyboard stops anew while the lines are made. Clicks and keys
 * don't change the view directly: they change the library filter, the settings or the query, whose
 * notices bring the next build. The session carries what outlives one build, such as the fade, the
 * default open groups and the closing mark, and it is what actions use to close the menu.
 */
#include "ui/scope/source_menu.hpp"

#include <algorithm>

#include "app/app_state.hpp"
#include "app/local_folders.hpp"
#include "app/server_reopening.hpp"
#include "backends/local/local_backend.hpp"
#include "base/text.hpp"
#include "core/combined_backend.hpp"
#include "shell/issue_text.hpp"
#include "shell/scope_model.hpp"
#include "state/app_settings.hpp"
#include "state/library_filter.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/icons.hpp"
#include "ui/fx/marks.hpp"
#include "ui/fx/menu.hpp"
#include "ui/fx/tip.hpp"
#include "ui/scope/source_menu_lines.hpp"
#include "ui/scope/source_menu_session.hpp"
#include "ui/scope/source_menu_stops.hpp"
#include "ui/scope/source_tokens.hpp"
#include "ui/shell/screens.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/focus.hpp"
#include "view/host.hpp"
#include "view/input.hpp"
#include "view/keyboard.hpp"
#include "view/layout.hpp"
#include "view/paint.hpp"
#include "view/provide.hpp"
#include "view/scroll.hpp"
#include "view/semantics.hpp"
#include "view/stack.hpp"
#include "view/stage.hpp"
#include "view/text.hpp"
#include "view/text_field.hpp"

namespace ui::scope {

using ::shell::GroupView;
using ::shell::ScopeModel;
using ::shell::ScopeServer;
using ::shell::ScopeSource;
using view::Box;
using view::View;

namespace {

constexpr double kLongListHeight = 380;
// The panel is offered at least this height, even where the window has less left below the anchor.
constexpr double kMinHeight = 120;
/// What the filter field and the footer take of the panel's height at most.
constexpr double kFooterRoom = 150;
// A rule between groups is 1 px high with a margin of 5 above and below: 1 + 5 + 5 = 11. Keep it
// in step with the box made in build.
constexpr double kRuleRoom = 11;
// What listHeight counts for an issue notice without its address line.
constexpr double kNoticeRoom = 60;

Color libraryColor(const std::string& name, int index) { return fx::FxLibraryColors::forLibrary(name, index); }

// The model, the groups and the stops are those of the latest build. listHeight, the footer and
// the key handlers read them, so they must be filled before the panel is put together.
class SourceMenuState final : public view::State<SourceMenuView> {
 protected:
  void init() override {
    auto& session = *view().session;
    session.fade = std::make_shared<view::Animation>(context(), kMenuFadeIn);
    fadeListening_ = session.fade->listen([this] { setState(); });
    session.fade->forward();
    query_ = std::make_shared<view::TextController>();
    queryListening_ = query_->listen([this] {
      // Once the session is closing, changes no longer rebuild the panel; only the fade does.
      if (!view().session->closing) setState();
    });
    listenTo(session.appState.get());
    listenTo(session.filter.get());
    listenTo(session.settings.get());
    // The folders' scans change the rescan line.
    if (session.appState) listenTo(session.appState->folders().localFolders().get());
    // The stops exist only after the first build, so the focus has to wait for the end of that
    // frame.
    context().afterFrame([this] { firstFocus(); });
  }

  // The subscriptions' callbacks hold a bare `this`, so they end here, with the mounted state.
  void dispose() override {
    listening_.clear();
    fadeListening_ = {};
    queryListening_ = {};
  }

  View build(view::Context& context) override {
    auto& session = *view().session;
    const auto library = session.appState ? session.appState->library() : nullptr;
    const auto box = session.anchor();
    // Queued before the early return below, so that a gone anchor or library, which builds
    // nothing, still reaches followAnchor and closes the menu.
    context.afterFrame([this] { followAnchor(); });
    if (!library || !box) return View();
    lastBox_ = *box;
    // This comes before the model is made, because the model takes each source's on state from the
    // filter.
    session.filter->reconcile(library->libraries(), ::shell::downTags(*session.appState));
    model_ = ScopeModel::of(*session.appState, *library, *session.filter, libraryColor);
    const bool longMode = model_.isLong();
    // Short mode has no filter field, so a query left over from long mode must not go on hiding
    // lines there.
    const auto text = longMode ? std::string(base::text::trim(query_->text())) : std::string();
    // Decided once for each session, by the first build that gets this far. Later changes to the
    // servers then don't fold or unfold groups while the menu is open.
    if (!session.defaultOpen) session.defaultOpen = ::shell::defaultExpanded(model_.servers, model_.sources);
    std::set<std::string> openTags;
    // A stored set replaces the defaults as a whole, even when it is empty: then the user has
    // folded every group.
    if (session.settings && session.settings->sourcesOpen())
      openTags =
          std::set<std::string>(session.settings->sourcesOpen()->begin(), session.settings->sourcesOpen()->end());
    else
      openTags = *session.defaultOpen;
    groups_ = ::shell::buildGroups(model_.servers, model_.sources, openTags, text);
    // The builders below add their stops as they run, so they are called in the order of the panel
    // from top to bottom: field, groups, footer.
    stops_.clear();

    // The filter field is the first stop, as it stands above the groups: Down in it goes to the first header.
    View filter = longMode ? filterField() : View();
    std::vector<View> list;
    for (std::size_t g = 0; g < groups_.size(); ++g) {
      if (g > 0) list.push_back(Box{.height = 1, .margin = {0, 5, 0, 5}, .fill = kMenuRule});
      groupRows(list, groups_[g], longMode, text.empty());
    }
    if (groups_.empty() && !text.empty())
      list.push_back(
          Box{.padding = {12, 10, 12, 10},
              .child = view::Text{"No sources match \u201C" + text + "\u201D", SourceTokens::ui(13, 16, kMenuMuted)}});

    std::vector<View> panel;
    if (longMode) panel.push_back(filter);
    View column =
        Box{.padding = {6, 6, 6, 6},
            .child = view::Column{.children = std::move(list), .cross = view::CrossAxis::stretch, .shrink = true}};
    // The list scrolls within the room it has: at most 380 px in long mode, else what the window leaves.
    const double room =
        longMode ? kLongListHeight : placeSourceMenu(*box, context.stage().windowSize()).maxHeight - kFooterRoom;
    View scrolling = view::Scroll{.segments = {view::Piece{.child = column}}, .controller = scroll_};
    scrolling = view::Provide<view::ScrollbarStyle>{
        .value = {.thickness = 4, .radius = 8, .thumb = 0xFF34343C, .margin = 3}, .child = scrolling};
    // The list is as tall as its content or the room, whichever is less. Low in the window the
    // room can turn negative, as with 120 - 150 = -30; the inner max then still keeps one line in
    // view.
    panel.push_back(Box{.height = std::min(std::max(room, kMenuLine), listHeight()), .child = scrolling});
    panel.push_back(footer());

    const auto window = context.stage().windowSize();
    const auto place = placeSourceMenu(*box, window);
    const double opacity = session.fade ? session.fade->curved(view::curves::easeOut) : 1;
    View card =
        Box{.width = kMenuWidth,
            .maxHeight = place.maxHeight,
            .fill = 0xFF1B1B21,
            .radius = 12,
            .border = {1, 0xFF2E2E36},
            .shadows = {{.color = 0x8C000000, .offset = {0, 18}, .blur = 44}},
            .clip = true,
            .child = view::Column{.children = std::move(panel), .cross = view::CrossAxis::stretch, .shrink = true}};
    card = view::Semantics{.label = "Source menu",
                           .child = view::FocusScope{
                               .child = view::KeyHandler{
                                   .onKey = [this](const view::KeyEvent& e) { return onPanelKey(e); }, .child = card}}};
    auto self = view().session;
    // The early phase lets Escape close the menu before the focused field or line can take it.
    // This handler wraps the barrier as well as the card, while the card's own handler sees only
    // keys from within the panel.
    return view::KeyHandler{
        .onKey = [this](const view::KeyEvent& e) { return onGlobalKey(e); },
        .phase = view::KeyPhase::early,
        .child = view::Stack{
            .children = {view::Positioned::fill(view::Barrier{
                             .onPressWith =
                                 [self](view::Button button) { self->close(false, button == view::Button::secondary); },
                             .child = Box{}}),
                         view::Positioned{.left = place.left,
                                          .top = place.top,
                                          .child = view::Opacity{.opacity = opacity, .child = card}}},
            .fit = view::StackFit::expand}};
  }

 private:
  // A null notifier is skipped, so parts of the session that may be missing need no check by the
  // caller.
  template <class Notifier>
  void listenTo(const Notifier* notifier) {
    if (notifier)
      listening_.push_back(notifier->listen([this] {
        if (!view().session->closing) setState();
      }));
  }

  /// The height of the groups' list: its lines, rules and notices.
  double listHeight() const {
    // Starts with the column's padding, 6 above and 6 below. Two groups with three shown libraries
    // each and no notices give 12 + 4 lines + 11 + 4 lines, that is 23 plus eight times kMenuLine.
    // A change to the layout of the lines or notices has to be matched here, or the list gets the
    // wrong height.
    double height = 12;
    for (std::size_t g = 0; g < groups_.size(); ++g) {
      height += kMenuLine + (g > 0 ? kRuleRoom : 0) + static_cast<double>(groups_[g].shown.size()) * kMenuLine;
      // The 15 is the line for the server's address.
      if (groups_[g].showIssue) height += kNoticeRoom + (groups_[g].server.address ? 15 : 0);
    }
    // With no groups, one line is counted for the text that nothing matches.
    return groups_.empty() ? 12 + kMenuLine : height;
  }

  /// Follows the anchor after each frame: a moved anchor moves the panel; a gone one (or a gone library) closes it.
  void followAnchor() {
    // The callback runs after the frame, by which time the menu may have been taken down.
    if (!mounted()) return;
    auto& session = *view().session;
    const auto box = session.anchor();
    if (!box || !session.appState || !session.appState->library()) {
      session.close(false, true);
      return;
    }
    // build notes the box it placed the panel by in `lastBox_`, so an anchor at rest causes no
    // further rebuild.
    if (!(*box == lastBox_) && !session.closing) setState();
  }

  // Moves the focus into the menu only when the session has `keyboard` set. It goes to the first
  // line, not to the filter field.
  void firstFocus() {
    if (!mounted()) return;
    if (!view().session->keyboard) return;
    if (const auto lines = stops_.lines(); !lines.empty()) stops_.focus(lines.front());
  }

  bool onGlobalKey(const view::KeyEvent& e) {
    if (e.action != view::KeyAction::down || e.key != "Escape") return false;
    // While a menu such as "Copy path" is open above the panel, Escape is left to that one, so one
    // press closes one layer.
    if (fx::FxMenuHost::menuOpen() || view().session->closing) return false;
    fx::FxMenuHost::consumeEscape(e);
    view().session->close(true, false);
    return true;
  }

  bool onPanelKey(const view::KeyEvent& e) {
    // Takes every key while another menu is open above the panel, so that typing there doesn't end
    // up in the query.
    if (fx::FxMenuHost::menuOpen()) return true;
    if (e.action == view::KeyAction::up) return false;
    if (e.key == "Down" || e.key == "Up") {
      const auto lines = stops_.lines();
      if (lines.empty()) return false;
      // Down enters the list at its first line and Up at its last.
      stops_.focus(e.key == "Down" ? lines.front() : lines.back());
      return true;
    }
    // The cast matters: the bytes of a UTF-8 letter are above 127 and would be negative as a
    // signed char. The letter é starts with 0xC3 = 195 and counts as text, while Return's 13 and
    // Delete's 127 don't.
    const bool printable = !e.text.empty() && static_cast<unsigned char>(e.text[0]) > 31 && e.text[0] != 127;
    // Typing on any line goes to the filter. Shift is let through, as it belongs to plain text;
    // Control, Super and Alt mark shortcuts.
    if (model_.isLong() && printable && !e.modifiers.control && !e.modifiers.super && !e.modifiers.alt) {
      // The text is appended by hand because the field has no focus yet when this key arrives; the
      // focus moves there for the keys that follow.
      query_->setText(query_->text() + e.text);
      if (auto* node = stops_.nodeOf(MenuStops::kFilter)) node->request(true);
      return true;
    }
    return false;
  }

  std::vector<kz::Library> allLibraries() const {
    auto library = view().session->appState ? view().session->appState->library() : nullptr;
    return library ? library->libraries() : std::vector<kz::Library>{};
  }

  // Actions keep a library's id and look it up here when they run, so they work on the current
  // list and do nothing for a library that has gone since the build.
  std::optional<kz::Library> found(const std::string& id) const {
    for (const auto& library : allLibraries())
      if (library.id == id) return library;
    return std::nullopt;
  }

  // Shows just these libraries. Ids that no longer exist are dropped, and if none is left the
  // filter stays as it was instead of ending up with nothing selected.
  void only(const std::vector<std::string>& ids) {
    std::vector<kz::Library> chosen;
    for (const auto& id : ids)
      if (auto library = found(id)) chosen.push_back(*library);
    if (!chosen.empty()) view().session->filter->only(chosen, allLibraries());
  }

  // The session's defaults go along with the change, because until a set is stored they are what
  // the groups on screen follow; the tag alone would not tell which other groups are open.
  void setOpen(const std::string& tag, bool open) {
    auto& session = *view().session;
    if (!session.settings) return;
    state::TextSet defaults;
    for (const auto& t : session.defaultOpen.value_or(std::set<std::string>{})) defaults.insert(t);
    base::spawn(session.settings->setSourceGroupOpen(tag, open, defaults));
  }

  // Adds a group's header, then its issue notice, then its shown libraries. Headers fold only in
  // long mode with an empty query; while a query is set they get no click or arrow actions.
  void groupRows(std::vector<View>& list, const GroupView& group, bool longMode, bool emptyQuery) {
    const auto& server = group.server;
    const bool foldable = longMode && emptyQuery;
    const bool offline = server.shownOffline();
    const auto label = ::shell::kindLabel(server.kind);
    std::vector<std::string> parts = {server.name};
    // A kind that repeats the name is not spoken twice: a server named "Home" with the kind label
    // "Home" that is offline reads "Home, offline".
    if (label && *label != server.name) parts.push_back(*label);
    if (offline) parts.push_back("offline");
    // Taken from the model and not from `group.shown`, so that choosing only this group takes in
    // libraries that folding or the query hides.
    std::vector<std::string> members;
    for (const auto& source : model_.sources)
      if (source.group == server.tag) members.push_back(source.id);
    const bool open = group.open;
    const auto tag = server.tag;
    StopActions actions;
    if (foldable) {
      actions.onClick = [this, tag, open] { setOpen(tag, !open); };
      actions.onPress = actions.onClick;
      // Right only opens and Left only closes, where a click toggles. Repeating an arrow on a
      // group already in that state writes nothing to the settings.
      actions.onRight = [this, tag, open] {
        if (!open) setOpen(tag, true);
      };
      actions.onLeft = [this, tag, open] {
        if (open) setOpen(tag, false);
      };
    }
    view::Action onlyGroup;
    if (!members.empty()) onlyGroup = [this, members] { only(members); };
    actions.onOnly = onlyGroup;
    const auto spoken = base::text::join(parts, ", ");
    // Stop ids carry a prefix for their sort: h for a header, r for a library, x for a notice's
    // button, f for the footer. A tag and a library id that happen to be equal therefore stay two
    // stops.
    list.push_back(stops_.stop(
        "h:" + tag, groupSaid(spoken, foldable, open),
        [=](bool hovered, bool ring) { return groupLine(group, longMode, open, onlyGroup, hovered, ring); }, actions));
    if (group.showIssue) list.push_back(issueNotice(server, longMode));
    const bool folders = server.kind == ::shell::SourceKind::folders;
    for (const auto& source : group.shown) list.push_back(libraryRow(source, longMode, folders, offline));
  }

  View libraryRow(const ScopeSource& source, bool longMode, bool folders, bool offline) {
    const auto id = source.id;
    StopActions actions;
    // A plain click or press toggles this library alone; with Alt held the click leaves it as the
    // only one selected.
    actions.onClick = [this, id] {
      if (auto library = found(id)) view().session->filter->toggle(*library, allLibraries());
    };
    actions.onPress = actions.onClick;
    actions.onAltClick = [this, id] { only({id}); };
    actions.onOnly = actions.onAltClick;
    return stops_.stop(
        "r:" + id, librarySaid(source),
        [=, onOnly = actions.onOnly](bool hovered, bool ring) {
          return libraryLine(source, longMode, folders, offline, onOnly, hovered, ring);
        },
        actions);
  }

  View issueNotice(const ScopeServer& server, bool longMode) {
    std::vector<View> lines = {
        view::Text{::shell::issueTitle(server.offlineSince), SourceTokens::issueTitleStyle()},
        view::Text{server.issue.value_or("The server did not respond."), SourceTokens::issueReasonStyle()}};
    if (server.address && !server.address->empty()) lines.push_back(pathLine(*server.address));
    const auto tag = server.tag;
    const bool signIn = server.needsSignIn;
    // Signing in goes before retrying: a server with both flags keeps an enabled sign-in button.
    // Only a plain retry under way turns the button off, and then it has neither action nor tip.
    const bool busy = !signIn && server.retrying;
    StopActions actions;
    if (signIn) {
      actions.onClick = manageSources();
    } else if (!busy) {
      actions.onClick = [this, tag] { retry(tag); };
    }
    actions.onPress = actions.onClick;
    const auto name = server.name;
    const std::string tip = signIn ? "Sign in again in Manage sources" : "Retry";
    const std::string label = signIn ? "Sign in to " + name + " again in Manage sources" : "Retry " + name;
    View button = stops_.stop(
        "x:" + tag, {.role = view::Role::button, .label = label, .tooltip = busy ? "" : tip, .enabled = !busy},
        [=](bool hovered, bool ring) { return issueButton(signIn, busy, tip, hovered, ring); }, actions);
    return Box{.margin = {longMode ? 28.0 : 8.0, 2, 4, 6},
               .padding = {10, 8, 8, 8},
               .fill = 0x14FF9F43,
               .radius = 8,
               .border = {1, 0x33FF9F43},
               .child = view::Row{.children = {view::Expanded{.child = view::Column{.children = std::move(lines),
                                                                                    .gap = 2,
                                                                                    .cross = view::CrossAxis::start,
                                                                                    .shrink = true}},
                                               button},
                                  .gap = 8,
                                  .cross = view::CrossAxis::start}};
  }

  /// The address on one line, shortened in the middle; a secondary click offers to copy it.
  View pathLine(const std::string& address) {
    const auto style = SourceTokens::issuePathStyle();
    // The room for the path is known only at layout, so the shortening happens there, by measuring
    // candidate texts in the same style until one fits. The tip and the copy use the full address.
    return view::LayoutBuilder{.builder = [this, address, style](view::Context&, const view::Constraints& c) -> View {
      const double width = c.maxWidth;
      const auto shown = ::shell::middleTruncatePath(
          address, [&](const std::string& text) { return view::measureText(text, style).width <= width; });
      View text = view::Text{shown, style, view::kSingleLine};
      return fx::FxTip{.text = address,
                       .side = fx::TipSide::bottom,
                       .child = view::Gestures{.onSecondaryTap =
                                                   [this, address](view::Point at) {
                                                     base::spawn(fx::showFxMenu(
                                                         context(), at,
                                                         {{.label = "Copy path",
                                                           .icon = menu_icons::copy,
                                                           .onTap =
                                                               [this, address] {
                                                                 // The copy menu may outlast this panel, so the state
                                                                 // has to be mounted before its context is used.
                                                                 if (mounted())
                                                                   context().stage().host().setClipboardText(address);
                                                               }}},
                                                         {.minWidth = 0, .overPopover = true}));
                                                   },
                                               .child = text}};
    }};
  }

  /// Opens the settings on the sources, from the menu's own place, and closes the menu; none while the program
  /// has no settings window.
  view::Action manageSources() {
    const auto& open = ui::shell::screensOf(context()).openSettings;
    // An empty action tells the footer to leave the line out altogether instead of showing it
    // disabled.
    if (!open) return nullptr;
    auto self = view().session;
    // The action holds the session, not this state. The settings open from the element that opened
    // the menu, before the menu closes; if that element is gone, the menu just closes.
    return [open, self] {
      if (auto* from = self->opener.nearest()) open(*from, std::string("sources"));
      self->close(false, false);
    };
  }

  // Looks the server up by its tag, so nothing happens if it was removed meanwhile. The menu stays
  // open, and the notice shows the progress through `retrying`.
  void retry(const std::string& tag) {
    auto& session = *view().session;
    if (!session.appState) return;
    if (auto source = session.appState->serverByTag(tag))
      base::spawn(session.appState->reopening().retryServer(source));
  }

  View footer() {
    auto& session = *view().session;
    // Also true when there are no sources at all, so "Select all" is disabled then as well.
    const bool allOn =
        std::all_of(model_.sources.begin(), model_.sources.end(), [](const ScopeSource& s) { return s.on; });
    std::vector<View> rows;
    auto item = [this](const std::string& id, const fx::FxIconData& icon, const std::string& label, view::Action act) {
      // An empty action makes the line disabled, so each line's state is set by the action passed
      // in.
      StopActions actions{.onClick = act, .onPress = act};
      const bool enabled = static_cast<bool>(act);
      return stops_.stop(
          id, {.role = view::Role::button, .label = label, .enabled = enabled},
          [=](bool hovered, bool ring) { return footerLine(icon, label, enabled, hovered, ring); }, actions);
    };
    auto filter = session.filter;
    rows.push_back(item("f:all", menu_icons::checklist, "Select all",
                        allOn ? view::Action() : view::Action([filter] { filter->selectAll(); })));
    if (model_.hasFolders) {
      auto local = session.appState ? session.appState->folders().localFolders() : nullptr;
      view::Action rescan;
      // During a scan the line stays but is disabled. The listener on the local folders set up in
      // init brings it back when the scan ends.
      if (!(local && local->scanning())) {
        auto self = view().session;
        rescan = [self] {
          self->close(false, false);
          if (self->appState) base::spawn(self->appState->folders().rescanFolders());
        };
      }
      rows.push_back(item("f:rescan", menu_icons::refresh, "Rescan folders", rescan));
    }
    if (auto manage = manageSources())
      rows.push_back(item("f:manage", menu_icons::sliders, "Manage sources\u2026", manage));
    return view::Column{
        .children = {Box{.height = 1, .fill = kMenuRule}, Box{.padding = {6, 6, 6, 6},
                                                              .child = view::Column{.children = std::move(rows),
                                                                                    .cross = view::CrossAxis::stretch,
                                                                                    .shrink = true}}},
        .cross = view::CrossAxis::stretch,
        .shrink = true};
  }

  View filterField() {
    const auto& handle = stops_.field();
    View field = view::TextField{.controller = query_,
                                 .style = SourceTokens::ui(13, 16),
                                 .hint = "Filter sources",
                                 .hintStyle = SourceTokens::ui(13, 16, 0xFF85858F),
                                 .caretColor = 0xFFA99BFF,
                                 .label = "Filter sources",
                                 .onKey = [this](const view::KeyEvent& e) {
                                   if (e.action == view::KeyAction::up) return false;
                                   if (isKey(e, {"Down", "Return", "KP_Enter"})) {
                                     // Goes one stop on from the field, which is the first line,
                                     // so Return after typing leads straight to the results.
                                     stops_.moveFrom(MenuStops::kFilter, 1);
                                     return true;
                                   }
                                   // Up is taken here with no effect, as no stop stands above the
                                   // field. If it were passed on, onPanelKey would jump to the
                                   // last line.
                                   return e.key == "Up";
                                 }};
    return Box{
        .height = 32,
        .margin = {8, 8, 8, 2},
        .padding = {10, 0, 10, 0},
        .fill = 0xFF141418,
        .radius = 7,
        .border = {1, 0xFF2A2A31},
        .child = view::Row{
            .children = {fx::FxIcon{.icon = fx::searchIcon(), .size = 14, .color = Color(0xFF8A8A94), .strokeWidth = 2},
                         view::Expanded{.child = view::Semantics{.label = "Source filter",
                                                                 .child = View(field).withHandle(handle)}}},
            .gap = 8}};
  }

  std::shared_ptr<view::TextController> query_;
  std::shared_ptr<view::ScrollController> scroll_ = std::make_shared<view::ScrollController>();
  // Built from `scroll_`, so it has to be declared after it: members are initialised in the order
  // of their declaration.
  MenuStops stops_{scroll_};
  ScopeModel model_;
  std::vector<GroupView> groups_;
  view::Rect lastBox_;
  std::vector<base::Subscription> listening_;
  base::Subscription fadeListening_;
  base::Subscription queryListening_;
};

}  // namespace

std::shared_ptr<view::StateBase> SourceMenuView::createState() const { return std::make_shared<SourceMenuState>(); }

// Puts the panel below the anchor with its left edge on the anchor's, shifted left where it would
// cross the window's right margin. It never flips above the anchor.
MenuPlace placeSourceMenu(view::Rect anchor, view::Size window) {
  // The max keeps the upper bound from falling below kMenuEdge in a window narrower than the menu
  // and its margins; std::clamp is undefined when its bounds are reversed.
  const double right = std::max(kMenuEdge, window.width - kMenuWidth - kMenuEdge);
  const double top = anchor.bottom() + kMenuGap;
  return {.left = std::clamp(anchor.left(), kMenuEdge, right),
          .top = top,
          .maxHeight = std::max(kMinHeight, window.height - top - kMenuEdge)};
}

// This is a plain function, not a coroutine: the menu opens during the call itself, and the
// returned task only stands for its closing.
base::Task<bool> showSourceMenu(view::Context& context, std::shared_ptr<app::AppState> appState, AnchorBox anchor,
                                std::shared_ptr<state::LibraryFilter> filter, bool keyboard,
                                std::shared_ptr<state::AppSettings> settings) {
  auto session = base::make<SourceMenuSession>(std::move(appState), std::move(anchor), std::move(filter), keyboard,
                                               std::move(settings));
  session->open(context);
  return session->closed();
}

}  // namespace ui::scope
