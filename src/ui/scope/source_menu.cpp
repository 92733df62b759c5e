#include "ui/scope/source_menu.hpp"

#include <algorithm>

#include "app/app_state.hpp"
#include "backends/local/local_backend.hpp"
#include "base/completer.hpp"
#include "base/loop.hpp"
#include "base/text.hpp"
#include "core/combined_backend.hpp"
#include "shell/issue_text.hpp"
#include "shell/scope_model.hpp"
#include "state/app_settings.hpp"
#include "state/library_filter.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/marks.hpp"
#include "ui/fx/menu.hpp"
#include "ui/fx/tip.hpp"
#include "ui/scope/source_tokens.hpp"
#include "ui/shell/screens.hpp"
#include "view/animated.hpp"
#include "view/animation.hpp"
#include "view/box.hpp"
#include "view/context_ref.hpp"
#include "view/flex.hpp"
#include "view/focus.hpp"
#include "view/host.hpp"
#include "view/input.hpp"
#include "view/keyboard.hpp"
#include "view/layout.hpp"
#include "view/overlay.hpp"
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

constexpr base::Duration kFadeIn{90};
constexpr base::Duration kFadeOut{70};
constexpr double kLine = 32;
constexpr double kLongListHeight = 380;
constexpr double kMinHeight = 120;
/// What the filter field and the footer take of the panel's height at most.
constexpr double kFooterRoom = 150;
constexpr double kRuleRoom = 11;
constexpr double kNoticeRoom = 60;
constexpr Color kRing = 0xFF8B7CFF;
constexpr Color kHoverFill = 0xFF25252C;
constexpr Color kRule = 0xFF2A2A31;
constexpr Color kMuted = 0xFF9C9CA6;
constexpr Color kWarn = 0xFFFF9F43;
constexpr Color kSoftWarn = 0xFFFFC48F;

const fx::FxIconData kChevron{{"m9 18 6-6-6-6"}, {}};
const fx::FxIconData kWarning{
    {"M10.3 3.9L1.8 18a2 2 0 0 0 1.7 3h17a2 2 0 0 0 1.7-3L13.7 3.9a2 2 0 0 0-3.4 0z", "M12 9v4", "M12 17h.01"}, {}};
const fx::FxIconData kChecklist{{"M13 5h8", "M13 12h8", "M13 19h8", "m3 17 2 2 4-4", "m3 7 2 2 4-4"}, {}};
const fx::FxIconData kRefresh{{"M3 12a9 9 0 0 1 9-9 9.75 9.75 0 0 1 6.74 2.74L21 8", "M21 3v5h-5",
                               "M21 12a9 9 0 0 1-9 9 9.75 9.75 0 0 1-6.74-2.74L3 16", "M8 16H3v5"},
                              {}};
const fx::FxIconData kSliders{
    {"M4 6h10", "M18 6h2", "M4 12h4", "M12 12h8", "M4 18h12", "M14 6a2 2 0 1 0 4 0a2 2 0 1 0 -4 0",
     "M8 12a2 2 0 1 0 4 0a2 2 0 1 0 -4 0", "M16 18a2 2 0 1 0 4 0a2 2 0 1 0 -4 0"},
    {}};
const fx::FxIconData kMagnifier{{"m21 21-4.34-4.34", "M3 11a8 8 0 1 0 16 0a8 8 0 1 0 -16 0"}, {}};
const fx::FxIconData kCopy{{"M10 8h10a2 2 0 0 1 2 2v10a2 2 0 0 1 -2 2h-10a2 2 0 0 1 -2 -2v-10a2 2 0 0 1 2 -2z",
                            "M4 16c-1.1 0-2-.9-2-2V4c0-1.1.9-2 2-2h10c1.1 0 2 .9 2 2"},
                           {}};

Color libraryColor(const std::string& name, int index) { return fx::FxLibraryColors::forLibrary(name, index); }

bool isKey(const view::KeyEvent& e, std::initializer_list<const char*> names) {
  return std::any_of(names.begin(), names.end(), [&](const char* n) { return e.key == n; });
}

/// What a stop does with the pointer and the keys.
struct StopActions {
  view::Action onClick;
  /// A click with Alt held (library rows choose only themselves).
  view::Action onAltClick;
  view::Action onPress;
  view::Action onOnly;
  view::Action onLeft;
  view::Action onRight;
};

class SourceMenuSession;

/// The view in the overlay.
struct SourceMenuView {
  std::shared_ptr<SourceMenuSession> session;
  std::shared_ptr<view::StateBase> createState() const;
};

class SourceMenuSession : public base::Object {
 public:
  SourceMenuSession(std::shared_ptr<app::AppState> appState, AnchorBox anchor,
                    std::shared_ptr<state::LibraryFilter> filter, bool keyboard,
                    std::shared_ptr<state::AppSettings> settings)
      : appState(std::move(appState)),
        anchor(std::move(anchor)),
        filter(std::move(filter)),
        keyboard(keyboard),
        settings(std::move(settings)) {}

  void open(view::Context& context) {
    opener = view::ContextRef(context);
    closeAtOnce_ = std::make_shared<const std::function<void()>>([weak = std::weak_ptr<SourceMenuSession>(shared())] {
      if (auto self = weak.lock()) self->close(false, true);
    });
    fx::FxMenuHost::opened(closeAtOnce_);
    entry_ = view::overlayOf(context, true).insert([self = shared()](view::Context&) {
      return View(SourceMenuView{.session = self});
    });
  }

  /// Closes once: removes the popup's registration, fades unless `atOnce`, then ends with the Escape flag.
  void close(bool escape, bool atOnce) {
    if (closing) return;
    closing = true;
    escaped_ = escape;
    fx::FxMenuHost::closed(closeAtOnce_);
    if (atOnce || !fade) {
      base::post([self = shared()] { self->finish(); });
      return;
    }
    fadeDone_ = fade->onStatus([weak = std::weak_ptr<SourceMenuSession>(shared())](view::Animation::Status status) {
      if (status != view::Animation::Status::dismissed) return;
      base::post([weak] {
        if (auto self = weak.lock()) self->finish();
      });
    });
    fade->setDuration(kFadeOut);
    fade->reverse();
    if (fade->value() <= 0) base::post([self = shared()] { self->finish(); });
  }

  base::Task<bool> closed() { return done_.task(); }

  std::shared_ptr<app::AppState> appState;
  AnchorBox anchor;
  std::shared_ptr<state::LibraryFilter> filter;
  bool keyboard = false;
  std::shared_ptr<state::AppSettings> settings;
  /// The view that opened the menu. The menu lies in the window's overlay, over the navigators, so what it opens on
  /// a navigator (the settings) opens from there, or from what that view was under when it has gone.
  view::ContextRef opener;
  bool closing = false;
  std::shared_ptr<view::Animation> fade;
  /// The groups open by default, computed once while the menu is open.
  std::optional<std::set<std::string>> defaultOpen;

 private:
  std::shared_ptr<SourceMenuSession> shared() {
    return std::static_pointer_cast<SourceMenuSession>(shared_from_this());
  }

  void finish() {
    if (finished_) return;
    finished_ = true;
    fadeDone_ = {};
    if (entry_) entry_->remove();
    entry_.reset();
    done_.complete(escaped_);
  }

  std::shared_ptr<view::OverlayEntry> entry_;
  fx::PopupClose closeAtOnce_;
  base::Completer<bool> done_;
  base::Subscription fadeDone_;
  bool escaped_ = false;
  bool finished_ = false;
};

class SourceMenuState final : public view::State<SourceMenuView> {
 protected:
  void init() override {
    auto& session = *view().session;
    session.fade = std::make_shared<view::Animation>(context(), kFadeIn);
    fadeListening_ = session.fade->listen([this] { setState(); });
    session.fade->forward();
    query_ = std::make_shared<view::TextController>();
    queryListening_ = query_->listen([this] {
      if (!view().session->closing) setState();
    });
    scroll_ = std::make_shared<view::ScrollController>();
    listenTo(session.appState.get());
    listenTo(session.filter.get());
    listenTo(session.settings.get());
    if (session.appState && session.appState->combined())
      if (auto local = session.appState->combined()->local()) localListening_ = watch(*local);
    context().afterFrame([this] { firstFocus(); });
  }

  void dispose() override {
    listening_.clear();
    localListening_ = {};
    fadeListening_ = {};
    queryListening_ = {};
  }

  View build(view::Context& context) override {
    auto& session = *view().session;
    const auto library = session.appState ? session.appState->library() : nullptr;
    const auto box = session.anchor();
    context.afterFrame([this] { followAnchor(); });
    if (!library || !box) return View();
    lastBox_ = *box;
    session.filter->reconcile(library->libraries(), ::shell::downTags(*session.appState));
    model_ = ScopeModel::of(*session.appState, *library, *session.filter, libraryColor);
    const bool longMode = model_.isLong();
    const auto text = longMode ? std::string(base::text::trim(query_->text())) : std::string();
    if (!session.defaultOpen) session.defaultOpen = ::shell::defaultExpanded(model_.servers, model_.sources);
    std::set<std::string> openTags;
    if (session.settings && session.settings->sourcesOpen())
      openTags =
          std::set<std::string>(session.settings->sourcesOpen()->begin(), session.settings->sourcesOpen()->end());
    else
      openTags = *session.defaultOpen;
    groups_ = ::shell::buildGroups(model_.servers, model_.sources, openTags, text);
    order_.clear();

    std::vector<View> list;
    for (std::size_t g = 0; g < groups_.size(); ++g) {
      if (g > 0) list.push_back(Box{.height = 1, .margin = {0, 5, 0, 5}, .fill = kRule});
      groupRows(list, groups_[g], longMode, text.empty());
    }
    if (groups_.empty() && !text.empty())
      list.push_back(
          Box{.padding = {12, 10, 12, 10},
              .child = view::Text{"No sources match \u201C" + text + "\u201D", SourceTokens::ui(13, 16, kMuted)}});

    std::vector<View> panel;
    if (longMode) panel.push_back(filterField());
    View column =
        Box{.padding = {6, 6, 6, 6},
            .child = view::Column{.children = std::move(list), .cross = view::CrossAxis::stretch, .shrink = true}};
    // The list scrolls within the room it has: at most 380 px in long mode, else what the window leaves.
    const double room =
        longMode ? kLongListHeight : placeSourceMenu(*box, context.stage().windowSize()).maxHeight - kFooterRoom;
    View scrolling = view::Scroll{.segments = {view::Piece{.child = column}}, .controller = scroll_};
    scrolling = view::Provide<view::ScrollbarStyle>{
        .value = {.thickness = 4, .radius = 8, .thumb = 0xFF34343C, .margin = 3}, .child = scrolling};
    panel.push_back(Box{.height = std::min(std::max(room, kLine), listHeight()), .child = scrolling});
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
  template <class Notifier>
  void listenTo(const Notifier* notifier) {
    if (notifier)
      listening_.push_back(notifier->listen([this] {
        if (!view().session->closing) setState();
      }));
  }
  base::Subscription watch(const kz::MusicBackend& local) {
    if (auto* notifier = dynamic_cast<const base::ChangeNotifier*>(&local))
      return notifier->listen([this] {
        if (!view().session->closing) setState();
      });
    return {};
  }

  /// The height of the groups' list: its lines, rules and notices.
  double listHeight() const {
    double height = 12;
    for (std::size_t g = 0; g < groups_.size(); ++g) {
      height += kLine + (g > 0 ? kRuleRoom : 0) + static_cast<double>(groups_[g].shown.size()) * kLine;
      if (groups_[g].showIssue) height += kNoticeRoom + (groups_[g].server.address ? 15 : 0);
    }
    return groups_.empty() ? 12 + kLine : height;
  }

  /// Follows the anchor after each frame: a moved anchor moves the panel; a gone one (or a gone library) closes it.
  void followAnchor() {
    if (!mounted()) return;
    auto& session = *view().session;
    const auto box = session.anchor();
    if (!box || !session.appState || !session.appState->library()) {
      session.close(false, true);
      return;
    }
    if (!(*box == lastBox_) && !session.closing) setState();
  }

  void firstFocus() {
    if (!mounted()) return;
    if (view().session->keyboard) {
      for (const auto& id : order_)
        if (id != "filter") {
          focus(id);
          return;
        }
    }
  }

  view::FocusNode* nodeOf(const std::string& id) {
    auto found = handles_.find(id);
    if (found == handles_.end() || !found->second.element()) return nullptr;
    view::FocusNode* node = nullptr;
    std::function<void(view::Element&)> find = [&](view::Element& e) {
      if (node) return;
      if (auto* n = e.focusNode()) {
        node = n;
        return;
      }
      e.forEachChild(find);
    };
    find(*found->second.element());
    return node;
  }

  void focus(const std::string& id, bool down = true) {
    if (auto* node = nodeOf(id)) {
      node->request(true);
      if (auto found = handles_.find(id); found != handles_.end() && found->second.element())
        scroll_->revealView(*found->second.element(), true);
    }
    (void)down;
  }

  void moveFrom(const std::string& id, int step) {
    auto at = std::find(order_.begin(), order_.end(), id);
    if (at == order_.end()) return;
    const auto index = static_cast<int>(at - order_.begin()) + step;
    if (index < 0 || index >= static_cast<int>(order_.size())) return;
    focus(order_[static_cast<std::size_t>(index)], step > 0);
  }

  bool onGlobalKey(const view::KeyEvent& e) {
    if (e.action != view::KeyAction::down || e.key != "Escape") return false;
    if (fx::FxMenuHost::menuOpen() || view().session->closing) return false;
    fx::FxMenuHost::consumeEscape(e);
    view().session->close(true, false);
    return true;
  }

  bool onPanelKey(const view::KeyEvent& e) {
    if (fx::FxMenuHost::menuOpen()) return true;
    if (e.action == view::KeyAction::up) return false;
    if (e.key == "Down" || e.key == "Up") {
      std::vector<std::string> stops;
      for (const auto& id : order_)
        if (id != "filter") stops.push_back(id);
      if (stops.empty()) return false;
      focus(e.key == "Down" ? stops.front() : stops.back(), e.key == "Down");
      return true;
    }
    const bool printable = !e.text.empty() && static_cast<unsigned char>(e.text[0]) > 31 && e.text[0] != 127;
    if (model_.isLong() && printable && !e.modifiers.control && !e.modifiers.super && !e.modifiers.alt) {
      query_->setText(query_->text() + e.text);
      if (auto* node = nodeOf("filter")) node->request(true);
      return true;
    }
    return false;
  }

  bool onStopKey(const std::string& id, const StopActions& actions, const view::KeyEvent& e) {
    if (fx::FxMenuHost::menuOpen()) return true;
    const bool press = e.action == view::KeyAction::down;
    const bool held = e.action != view::KeyAction::up;
    if (e.key == "Down" || e.key == "Up") {
      if (held) moveFrom(id, e.key == "Down" ? 1 : -1);
      return true;
    }
    const bool enter = isKey(e, {"Return", "KP_Enter"});
    if (enter && e.modifiers.alt) {
      if (press && actions.onOnly) actions.onOnly();
      return static_cast<bool>(actions.onOnly);
    }
    if ((enter || e.key == "space") && !e.modifiers.any()) {
      if (!actions.onPress) return false;
      if (press) actions.onPress();
      return true;
    }
    if (e.key == "Right" && actions.onRight && held) {
      actions.onRight();
      return true;
    }
    if (e.key == "Left" && actions.onLeft && held) {
      actions.onLeft();
      return true;
    }
    return false;
  }

  /// One keyboard stop: a focusable line that tracks hovering and takes clicks.
  View stop(const std::string& id, std::function<View(bool hovered, bool ring)> builder, StopActions actions,
            std::string label = {}) {
    order_.push_back(id);
    auto& handle = handles_[id];
    const auto clicked = actions.onClick;
    const auto altClicked = actions.onAltClick;
    View focusable =
        view::Focusable{.onKey = [this, id, actions](const view::KeyEvent& e) { return onStopKey(id, actions, e); },
                        .builder =
                            [builder](view::Context&, bool, bool ring) {
                              return View(view::Hover{.builder = [builder, ring](view::Context&, bool hovered) {
                                return builder(hovered, ring);
                              }});
                            }};
    View tappable = view::PointerListener{
        .onEvent =
            [this](const view::PointerEvent& e, view::Point) {
              if (e.kind == view::PointerKind::down) altHeld_ = e.modifiers.alt;
            },
        .child = view::Gestures{.onTap = clicked || altClicked ? view::Action([this, clicked, altClicked] {
                                  if (altHeld_ && altClicked)
                                    altClicked();
                                  else if (clicked)
                                    clicked();
                                })
                                                               : view::Action(),
                                .cursor = clicked ? std::optional(view::Cursor::click) : std::nullopt,
                                .child = focusable}};
    (void)label;
    return tappable.withHandle(handle);
  }

  /// The 32 px look of headers, rows and footer entries.
  View line(bool hovered, bool ring, View content, view::Action onOnly = {}, std::string onlyLabel = {}) {
    std::vector<View> layers = {Box{.height = kLine,
                                    .padding = {8, 0, 8, 0},
                                    .align = view::Alignment::centerLeft(),
                                    .fill = hovered || ring ? kHoverFill : Color::transparent,
                                    .radius = 6,
                                    .child = content}};
    if (onOnly) {
      const bool shown = hovered || ring;
      layers.push_back(view::Positioned{
          .top = 5,
          .right = 6,
          .child = view::Semantics{
              .role = view::Role::button,
              .label = onlyLabel,
              .onPress = onOnly,
              .child = view::Opacity{
                  .opacity = shown ? 1.0 : 0.0,
                  .child = view::Barrier{.ignore = !shown,
                                         .child = view::Hover{.builder = [onOnly](view::Context&, bool over) -> View {
                                           return view::Tap{.onTap = onOnly,
                                                            .child = Box{.height = 22,
                                                                         .padding = {8, 0, 8, 0},
                                                                         .align = view::Alignment::center(),
                                                                         .fill = over ? 0xFF3A3A44 : 0xFF303038,
                                                                         .radius = 5,
                                                                         .child = view::Text{
                                                                             "Only", SourceTokens::onlyButtonStyle()}}};
                                         }}}}}});
    }
    if (ring)
      layers.push_back(
          view::Positioned::fill(view::Barrier{.ignore = true, .child = Box{.radius = 6, .border = {2, kRing}}}));
    return view::Stack{.children = std::move(layers)};
  }

  std::vector<kz::Library> allLibraries() const {
    auto library = view().session->appState ? view().session->appState->library() : nullptr;
    return library ? library->libraries() : std::vector<kz::Library>{};
  }

  std::optional<kz::Library> found(const std::string& id) const {
    for (const auto& library : allLibraries())
      if (library.id == id) return library;
    return std::nullopt;
  }

  void only(const std::vector<std::string>& ids) {
    std::vector<kz::Library> chosen;
    for (const auto& id : ids)
      if (auto library = found(id)) chosen.push_back(*library);
    if (!chosen.empty()) view().session->filter->only(chosen, allLibraries());
  }

  void setOpen(const std::string& tag, bool open) {
    auto& session = *view().session;
    if (!session.settings) return;
    state::TextSet defaults;
    for (const auto& t : session.defaultOpen.value_or(std::set<std::string>{})) defaults.insert(t);
    base::spawn(session.settings->setSourceGroupOpen(tag, open, defaults));
  }

  void groupRows(std::vector<View>& list, const GroupView& group, bool longMode, bool emptyQuery) {
    const auto& server = group.server;
    const bool foldable = longMode && emptyQuery;
    const bool offline = server.shownOffline();
    const auto label = ::shell::kindLabel(server.kind);
    std::vector<std::string> parts = {server.name};
    if (label && *label != server.name) parts.push_back(*label);
    if (offline) parts.push_back("offline");
    std::vector<std::string> members;
    for (const auto& source : model_.sources)
      if (source.group == server.tag) members.push_back(source.id);
    const bool open = group.open;
    const auto tag = server.tag;
    StopActions actions;
    if (foldable) {
      actions.onClick = [this, tag, open] { setOpen(tag, !open); };
      actions.onPress = actions.onClick;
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
    const auto countColor = group.selected == 0 ? Color(0xFF8A8A94) : Color(0xFFD4D4DC);
    list.push_back(stop(
        "h:" + tag,
        [=, this](bool hovered, bool ring) {
          std::vector<View> row;
          if (longMode)
            row.push_back(view::AnimatedValue{
                .value = open ? 1.0 : 0.0,
                .duration = base::Duration(120),
                .builder = [](view::Context&, double t) -> View {
                  return view::Transform{
                      .matrix = view::Matrix::rotation(t * 3.14159265358979323846 / 2),
                      .child =
                          fx::FxIcon{.icon = kChevron, .size = 12, .color = Color(0xFF8A8A94), .strokeWidth = 2.5}};
                }});
          row.push_back(KindTile{.kind = server.kind});
          row.push_back(view::Flexible{.child = view::Text{server.name,
                                                           SourceTokens::groupName(),
                                                           {.maxLines = 1, .ellipsis = true, .wrap = false}}});
          if (offline)
            row.push_back(view::Semantics{
                .role = view::Role::image,
                .label = "Offline",
                .child =
                    fx::FxTip{.text = "Offline",
                              .child = fx::FxIcon{.icon = kWarning, .size = 14, .color = kWarn, .strokeWidth = 2.4}}});
          if (longMode) {
            row.push_back(view::Spacer{});
            row.push_back(Box{.minWidth = 24,
                              .align = view::Alignment::centerRight(),
                              .child = view::Text{group.count(), SourceTokens::count(countColor)}});
          }
          View content = view::Row{.children = std::move(row), .gap = 8};
          return View(view::Semantics{.role = view::Role::button,
                                      .label = base::text::join(parts, ", "),
                                      .value = longMode ? (open ? "expanded" : "collapsed") : "",
                                      .child = line(hovered, ring, content, onlyGroup, "Only " + server.name)});
        },
        actions));
    if (group.showIssue) list.push_back(issueNotice(server, longMode));
    const bool folders = server.kind == ::shell::SourceKind::folders;
    for (const auto& source : group.shown) list.push_back(libraryRow(source, server, longMode, folders, offline));
  }

  View libraryRow(const ScopeSource& source, const ScopeServer& server, bool longMode, bool folders, bool offline) {
    const auto id = source.id;
    StopActions actions;
    actions.onClick = [this, id] {
      if (auto library = found(id)) view().session->filter->toggle(*library, allLibraries());
    };
    actions.onPress = actions.onClick;
    actions.onAltClick = [this, id] { only({id}); };
    actions.onOnly = actions.onAltClick;
    const Color ink = source.on ? Color(0xFFEDEDF2) : offline ? Color(0xFF85858F) : Color(0xFFA6A6B0);
    return stop(
        "r:" + id,
        [=, this](bool hovered, bool ring) {
          std::vector<View> row = {
              view::AnimatedOpacity{.opacity = source.on ? 1.0 : 0.35,
                                    .duration = base::Duration(120),
                                    .child = Box{.width = 8,
                                                 .height = 8,
                                                 .fill = source.color,
                                                 .circle = true,
                                                 .shadows = source.on ? SourceTokens::rowDotGlow(source.color)
                                                                      : std::vector<view::Shadow>{}}},
              view::Flexible{.child = view::Text{source.name,
                                                 SourceTokens::row(ink),
                                                 {.maxLines = 1, .ellipsis = true, .wrap = false}}}};
          if (folders)
            row.push_back(
                Box{.width = 12, .height = 12, .child = source.scanning ? View(SourceSpinner{.size = 12}) : View()});
          View content = Box{.padding = {longMode ? 24.0 : 4.0, 0, 0, 0},
                             .child = view::Row{.children = std::move(row), .gap = 8}};
          return View(view::Semantics{.role = view::Role::checkBox,
                                      .label = source.name,
                                      .checked = source.on,
                                      .child = line(hovered, ring, content, actions.onOnly, "Only " + source.name)});
        },
        actions);
    (void)server;
  }

  View issueNotice(const ScopeServer& server, bool longMode) {
    std::vector<View> lines = {
        view::Text{::shell::issueTitle(server.offlineSince), SourceTokens::issueTitleStyle()},
        view::Text{server.issue.value_or("The server did not respond."), SourceTokens::issueReasonStyle()}};
    if (server.address && !server.address->empty()) lines.push_back(pathLine(*server.address));
    const auto tag = server.tag;
    const bool signIn = server.needsSignIn;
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
    View button = stop(
        "x:" + tag,
        [=](bool hovered, bool ring) -> View {
          View glyph =
              busy ? View(SourceSpinner{.size = 14, .color = kSoftWarn, .stroke = 2})
                   : View(fx::FxIcon{
                         .icon = signIn ? kSliders : kRefresh, .size = 14, .color = kSoftWarn, .strokeWidth = 2});
          View body = Box{.width = 24,
                          .height = 24,
                          .align = view::Alignment::center(),
                          .fill = hovered && !busy ? kHoverFill : Color::transparent,
                          .radius = 6,
                          .child = glyph};
          if (ring)
            body = view::Stack{.children = {body, view::Positioned::fill(Box{.radius = 6, .border = {2, kRing}})}};
          return view::Semantics{
              .role = view::Role::button,
              .label = label,
              .enabled = !busy,
              .child = fx::FxTip{.text = tip, .side = fx::TipSide::bottom, .show = !busy, .child = body}};
        },
        actions);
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
    return view::LayoutBuilder{.builder = [this, address, style](view::Context&, const view::Constraints& c) -> View {
      const double width = c.maxWidth;
      const auto shown = ::shell::middleTruncatePath(
          address, [&](const std::string& text) { return view::measureText(text, style).width <= width; });
      View text = view::Text{shown, style, {.maxLines = 1, .ellipsis = true, .wrap = false}};
      return fx::FxTip{.text = address,
                       .side = fx::TipSide::bottom,
                       .child = view::Gestures{.onSecondaryTap =
                                                   [this, address](view::Point at) {
                                                     base::spawn(fx::showFxMenu(
                                                         context(), at,
                                                         {{.label = "Copy path",
                                                           .icon = kCopy,
                                                           .onTap =
                                                               [this, address] {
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
    if (!open) return nullptr;
    auto self = view().session;
    return [open, self] {
      if (auto* from = self->opener.nearest()) open(*from, std::string("sources"));
      self->close(false, false);
    };
  }

  void retry(const std::string& tag) {
    auto& session = *view().session;
    if (!session.appState) return;
    if (auto source = session.appState->serverByTag(tag)) base::spawn(session.appState->retryServer(source));
  }

  View footer() {
    auto& session = *view().session;
    const bool allOn =
        std::all_of(model_.sources.begin(), model_.sources.end(), [](const ScopeSource& s) { return s.on; });
    std::vector<View> rows;
    auto item = [this](const std::string& id, const fx::FxIconData& icon, const std::string& label, view::Action act) {
      StopActions actions{.onClick = act, .onPress = act};
      const bool enabled = static_cast<bool>(act);
      return stop(
          id,
          [=, this](bool hovered, bool ring) -> View {
            View content =
                view::Row{.children = {fx::FxIcon{.icon = icon, .size = 14, .color = kMuted, .strokeWidth = 2},
                                       view::Text{label, SourceTokens::footerItem(), {.maxLines = 1, .wrap = false}}},
                          .gap = 10};
            return view::Semantics{.role = view::Role::button,
                                   .label = label,
                                   .enabled = enabled,
                                   .child = view::Opacity{.opacity = enabled ? 1.0 : 0.45,
                                                          .child = line(hovered && enabled, ring, content)}};
          },
          actions);
    };
    auto filter = session.filter;
    rows.push_back(item("f:all", kChecklist, "Select all",
                        allOn ? view::Action() : view::Action([filter] { filter->selectAll(); })));
    if (model_.hasFolders) {
      auto local = session.appState && session.appState->combined()
                       ? std::dynamic_pointer_cast<backends::local::LocalBackend>(session.appState->combined()->local())
                       : nullptr;
      view::Action rescan;
      if (!(local && local->scanning())) {
        auto self = view().session;
        rescan = [self] {
          self->close(false, false);
          if (self->appState) base::spawn(self->appState->rescanFolders());
        };
      }
      rows.push_back(item("f:rescan", kRefresh, "Rescan folders", rescan));
    }
    if (auto manage = manageSources()) rows.push_back(item("f:manage", kSliders, "Manage sources\u2026", manage));
    return view::Column{
        .children = {Box{.height = 1, .fill = kRule}, Box{.padding = {6, 6, 6, 6},
                                                          .child = view::Column{.children = std::move(rows),
                                                                                .cross = view::CrossAxis::stretch,
                                                                                .shrink = true}}},
        .cross = view::CrossAxis::stretch,
        .shrink = true};
  }

  View filterField() {
    order_.push_back("filter");
    auto& handle = handles_["filter"];
    View field = view::TextField{.controller = query_,
                                 .style = SourceTokens::ui(13, 16),
                                 .hint = "Filter sources",
                                 .hintStyle = SourceTokens::ui(13, 16, 0xFF85858F),
                                 .caretColor = 0xFFA99BFF,
                                 .label = "Filter sources",
                                 .onKey = [this](const view::KeyEvent& e) {
                                   if (e.action == view::KeyAction::up) return false;
                                   if (isKey(e, {"Down", "Return", "KP_Enter"})) {
                                     moveFrom("filter", 1);
                                     return true;
                                   }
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
            .children = {fx::FxIcon{.icon = kMagnifier, .size = 14, .color = Color(0xFF8A8A94), .strokeWidth = 2},
                         view::Expanded{.child = view::Semantics{.label = "Source filter",
                                                                 .child = View(field).withHandle(handle)}}},
            .gap = 8}};
  }

  std::shared_ptr<view::TextController> query_;
  std::shared_ptr<view::ScrollController> scroll_;
  std::map<std::string, view::Handle<>> handles_;
  std::vector<std::string> order_;
  ScopeModel model_;
  std::vector<GroupView> groups_;
  view::Rect lastBox_;
  bool altHeld_ = false;
  std::vector<base::Subscription> listening_;
  base::Subscription localListening_;
  base::Subscription fadeListening_;
  base::Subscription queryListening_;
};

std::shared_ptr<view::StateBase> SourceMenuView::createState() const { return std::make_shared<SourceMenuState>(); }

}  // namespace

MenuPlace placeSourceMenu(view::Rect anchor, view::Size window) {
  const double right = std::max(kMenuEdge, window.width - kMenuWidth - kMenuEdge);
  const double top = anchor.bottom() + kMenuGap;
  return {.left = std::clamp(anchor.left(), kMenuEdge, right),
          .top = top,
          .maxHeight = std::max(kMinHeight, window.height - top - kMenuEdge)};
}

base::Task<bool> showSourceMenu(view::Context& context, std::shared_ptr<app::AppState> appState, AnchorBox anchor,
                                std::shared_ptr<state::LibraryFilter> filter, bool keyboard,
                                std::shared_ptr<state::AppSettings> settings) {
  auto session = base::make<SourceMenuSession>(std::move(appState), std::move(anchor), std::move(filter), keyboard,
                                               std::move(settings));
  session->open(context);
  return session->closed();
}

}  // namespace ui::scope
