#include "ui/sources/add_server.hpp"

#include "app/app_state.hpp"
#include "base/text.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/dialog.hpp"
#include "ui/fx/source_mark.hpp"
#include "ui/settings_kit/controls.hpp"
#include "ui/settings_kit/input.hpp"
#include "ui/settings_kit/pressable.hpp"
#include "ui/settings_kit/style.hpp"
#include "ui/sources/server_kinds.hpp"
#include "view/animated.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/navigator.hpp"
#include "view/provide.hpp"
#include "view/semantics.hpp"
#include "view/text.hpp"
#include "view/text_field.hpp"

namespace sources {

using view::Box;
using view::Color;
using view::Insets;
using view::View;

namespace {

constexpr double kBodyWidth = 440;
constexpr double kFieldHeight = 44;
constexpr double kFieldFont = 14;

base::Task<> runAction(base::Task<std::optional<ServerAction>> shown) {
  auto action = co_await std::move(shown);
  if (action && *action) co_await (*action)();
}

base::Task<> callPlain(std::function<void()> fn) {
  if (fn) fn();
  co_return;
}

/// One kind as a block: its logo, name and description; a chevron while it is to be picked, "Change" once
/// picked when it may be changed.
View kindBlock(const ServerKind& kind, bool picked, bool changeable, view::Action onTap) {
  const auto name = kind.name;
  const auto desc = picked ? std::string() : kind.desc;
  const auto mark = kind.kind;
  const bool showChange = picked && changeable && onTap;
  return kit::KitPressable{
      .onTap = picked && !showChange ? view::Action() : onTap,
      .builder = [name, desc, mark, picked, showChange](view::Context& c, bool hovered) -> View {
        const auto& fx = theme::fxOf(c);
        std::vector<View> text = {view::Text{name, kit::kitStyle(14, {.weight = 600})}};
        if (!desc.empty()) {
          text.push_back(view::Gap{2});
          text.push_back(view::Text{desc, kit::kitDesc()});
        }
        std::vector<View> line = {
            kit::KitIconTile{
                .content = fx::SourceMark{.kind = mark, .size = 22}, .size = 40, .radius = 10, .bordered = true},
            view::Gap{14},
            view::Expanded{.child = view::Column{.children = text, .cross = view::CrossAxis::start, .shrink = true}}};
        if (!picked) {
          line.push_back(fx::FxIcon{.icon = fx::namedIcon("chevron-right"), .size = 16, .color = fx.colors.faint});
        } else if (showChange) {
          line.push_back(
              view::Text{"Change", kit::kitStyle(12.5, {.color = hovered ? 0xFFD9D0FF : 0xFFB9A8FF, .weight = 500})});
        }
        return view::AnimatedBox{.box = Box{.padding = Insets::symmetric(14, 12),
                                            .fill = hovered ? Color(0xFF1F1F26) : Color(0xFF17171C),
                                            .radius = 12,
                                            .border = {1, hovered ? Color(0xFF34343E) : Color(0xFF26262E)},
                                            .child = view::Row{.children = line, .cross = view::CrossAxis::center}},
                                 .duration = base::Duration(120)};
      },
      .ringRadius = 12,
      .label = picked ? name + ": change" : name};
}

View field(const std::string& label, View input) {
  return view::Column{.children = {kit::KitFieldLabel{.label = label}, view::Gap{8}, std::move(input)},
                      .cross = view::CrossAxis::stretch,
                      .shrink = true};
}

class AddServerDialogState final : public view::State<AddServerDialog> {
 protected:
  void init() override {
    const auto& o = view().options;
    offered_ = offeredKinds(o.kinds, static_cast<bool>(o.onPlex));
    if (o.editing) {
      picked_ = o.editing->saved.kind;
    } else if (offered_.size() == 1) {
      picked_ = offered_.front().kind;
    }
    url_ = std::make_shared<view::TextController>(o.editing && o.editing->saved.url ? *o.editing->saved.url : "");
    user_ = std::make_shared<view::TextController>(o.editing && o.editing->saved.user ? *o.editing->saved.user : "");
    password_ = std::make_shared<view::TextController>();
  }

  View build(view::Context& context) override {
    const auto& fx = theme::fxOf(context);
    const auto& o = view().options;
    const bool changeable = !o.editing && offered_.size() >= 2;
    std::vector<View> body;
    if (!picked_) {
      for (const auto& kind : offered_) {
        if (!body.empty()) body.push_back(view::Gap{8});
        body.push_back(kindBlock(kind, false, false, [this, kind] { pick(kind.kind); }));
      }
    } else {
      const auto* kind = kindOf(*picked_);
      if (kind) {
        body.push_back(kindBlock(*kind, true, changeable, [this] {
          setState([this] {
            picked_.reset();
            error_.reset();
          });
        }));
      }
      body.push_back(view::Gap{20});
      body.push_back(field("Server address", kit::KitInput{.controller = url_,
                                                           .hint = kind ? kind->hint : "",
                                                           .autofocus = true,
                                                           .label = "Server address",
                                                           .height = kFieldHeight,
                                                           .fontSize = kFieldFont}));
      body.push_back(view::Gap{14});
      body.push_back(field(
          "Username",
          kit::KitInput{.controller = user_, .label = "Username", .height = kFieldHeight, .fontSize = kFieldFont}));
      body.push_back(view::Gap{14});
      body.push_back(field("Password", kit::KitInput{.controller = password_,
                                                     .onSubmit = [this](const std::string&) { connect(); },
                                                     .label = "Password",
                                                     .obscure = true,
                                                     .height = kFieldHeight,
                                                     .fontSize = kFieldFont}));
      if (error_) {
        body.push_back(view::Gap{14});
        body.push_back(view::Text{*error_, fx.row.withColor(fx.colors.warn)});
      } else if (*picked_ == "jellyfin") {
        body.push_back(view::Gap{14});
        body.push_back(view::Text{
            "Quick Connect signs you in with a code instead, from another Jellyfin app where you are signed in.",
            fx.small.withColor(fx.colors.faint)});
      }
    }
    std::vector<View> actions = {view::Expanded{.child = view::Gap{}}};
    actions.push_back(fx::FxPill{.label = "Cancel", .onTap = [this] { view::navigatorOf(this->context()).pop(); }});
    if (picked_) {
      actions.push_back(view::Gap{8});
      actions.push_back(fx::FxPill{.label = "Connect", .onTap = [this] { connect(); }, .primary = true});
    }
    const std::string title = o.editing ? "Edit connection" : "Add a server";
    View column = view::Column{
        .children = {view::Semantics{
                         .role = view::Role::heading, .label = title, .child = view::Text{title, fx.heading}},
                     view::Gap{18}, view::Column{.children = body, .cross = view::CrossAxis::stretch, .shrink = true},
                     view::Gap{24}, view::Row{.children = actions, .cross = view::CrossAxis::center}},
        .cross = view::CrossAxis::stretch,
        .shrink = true};
    return fx::FxDialog{.child = Box{.width = kBodyWidth + 48, .padding = Insets::all(24), .child = column},
                        .role = view::Role::alertDialog,
                        .label = title};
  }

 private:
  const ServerKind* kindOf(const std::string& id) const {
    for (const auto& kind : serverKinds()) {
      if (kind.kind == id) return &kind;
    }
    return nullptr;
  }

  void pick(const std::string& kind) {
    if (kind == "plex") {
      close(ServerAction([plex = view().options.onPlex] { return callPlain(plex); }));
      return;
    }
    setState([&] {
      picked_ = kind;
      error_.reset();
    });
  }

  void connect() {
    if (!picked_ || busy_) return;
    auto state = context().service<app::AppState>();
    if (!state) return;
    auto address = std::string(base::text::trim(url_->text()));
    auto user = std::string(base::text::trim(user_->text()));
    auto password = password_->text();
    auto editing = view().options.editing;
    if (*picked_ == "subsonic") {
      close(ServerAction([state, address, user, password, editing] {
        return state->connectSubsonic(address, user, password, editing);
      }));
    } else {
      close(ServerAction([state, address, user, password, editing] {
        return state->connectJellyfin(address, user, password, editing);
      }));
    }
  }

  void close(ServerAction action) { view::navigatorOf(context()).pop(std::move(action)); }

  std::vector<ServerKind> offered_;
  std::optional<std::string> picked_;
  std::shared_ptr<view::TextController> url_;
  std::shared_ptr<view::TextController> user_;
  std::shared_ptr<view::TextController> password_;
  std::optional<std::string> error_;
  bool busy_ = false;
};

}  // namespace

std::shared_ptr<view::StateBase> AddServerDialog::createState() const {
  return std::make_shared<AddServerDialogState>();
}

base::Task<> showAddServerDialog(view::Context& context, AddServerOptions options) {
  auto state = context.service<app::AppState>();
  auto shown = fx::showFxDialog<ServerAction>(context, [options, state](view::Context&) -> View {
    View dialog = AddServerDialog{options};
    // The route is built on the root navigator, which may sit above the provider of the application state.
    return state ? View(view::ProvideService<app::AppState>{.service = state, .child = dialog}) : dialog;
  });
  return runAction(std::move(shown));
}

std::string spacedCode(const std::string& code) {
  if (code.size() != 6) return code;
  return code.substr(0, 3) + " " + code.substr(3);
}

}  // namespace sources
