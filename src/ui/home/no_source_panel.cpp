/*
 * Shows a message in place of the library when the selected view waits on sources that can't be
 * used. The panel's state asks watchWaitingOn() at each build: an empty answer fades it out,
 * otherwise waitingView() writes the heading, the addresses and the buttons. Whether the sources
 * are signed out, unreachable or being retried decides the wording and which action is offered.
 */
#include "ui/home/no_source_panel.hpp"

#include "app/app_state.hpp"
#include "app/plex_account.hpp"
#include "app/server_reopening.hpp"
#include "base/text.hpp"
#include "shell/issue_text.hpp"
#include "shell/scope_model.hpp"
#include "state/library_filter.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/icon.hpp"
#include "ui/sources/add_server.hpp"
#include "view/animated.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/layout.hpp"
#include "view/provide.hpp"
#include "view/scroll.hpp"
#include "view/semantics.hpp"
#include "view/stack.hpp"
#include "view/text.hpp"

namespace ui::home {

using view::Box;
using view::Color;
using view::View;

namespace {

constexpr base::Duration kFade{220};

/// Opens the add-server dialog over the window, editing `source` when given; Plex signs in through the account.
void openAddServer(view::Context& context, std::shared_ptr<app::ServerSource> source) {
  // Without the application state `onPlex` stays unset, and the dialog opens without that way to
  // sign in. The action holds the state itself, so it can run after this function has returned.
  auto appState = context.service<app::AppState>();
  sources::AddServerOptions options{.editing = std::move(source)};
  if (appState) options.onPlex = [appState] { base::spawn(appState->plex().startSignIn()); };
  base::spawn(sources::showAddServerDialog(context, std::move(options)));
}
// Equal to the outer ring's size, so the emblem is just large enough for its rings.
constexpr double kMark = 168;
constexpr double kButtonHeight = 42;
constexpr double kMargin = 32;
const fx::FxIconData kServerOff{{"M7 2h13a2 2 0 0 1 2 2v4a2 2 0 0 1-2 2h-5",
                                 "M10 10 2.5 2.5C2 2 2 2.5 2 5v3a2 2 0 0 0 2 2h6z", "M22 17v-1a2 2 0 0 0-2-2h-1",
                                 "M4 14a2 2 0 0 0-2 2v4a2 2 0 0 0 2 2h16.5l1-.5.5.5-8-8H4z", "M6 18h.01", "m2 2 20 20"},
                                {}};

/// Rings around a disc with the icon in its middle.
struct Emblem {
  fx::FxIconData icon;
  view::View build(view::Context& context) const {
    const auto& fx = theme::fxOf(context);
    // The larger ring is drawn fainter (0.35 against 0.7), so the rings fade outwards from the
    // disc.
    const auto ring = [&](double size, double opacity) {
      return View(
          Box{.width = size, .height = size, .circle = true, .border = {1, fx.colors.hairline.withOpacity(opacity)}});
    };
    // The order of the children is the order of painting: rings first, then the filled disc, and
    // the icon last, or the disc would cover it.
    return Box{.width = kMark,
               .height = kMark,
               .child = view::Stack{
                   .children = {ring(168, 0.35), ring(128, 0.7),
                                Box{.width = 88,
                                    .height = 88,
                                    .fill = fx.colors.raised,
                                    .circle = true,
                                    .border = {1, fx.colors.hairline}},
                                fx::FxIcon{.icon = icon, .size = 36, .color = fx.colors.warn, .strokeWidth = 1.75}},
                   .align = view::Alignment::center()}};
  }
};

/// A centred column that scrolls when the area is too small, on the panel colour.
View panelPage(view::Context& context, std::vector<View> children) {
  const auto& fx = theme::fxOf(context);
  auto column = View(view::Column{.children = std::move(children), .shrink = true});
  return Box{.fill = fx.colors.panel,
             .child = view::LayoutBuilder{.builder = [column](view::Context&, const view::Constraints& c) -> View {
               // The minimum height is that of the area, which lets a short message sit in the
               // middle while a longer one grows past it and scrolls. An area without a height
               // limit gives 0, since an infinite minimum couldn't be laid out.
               return view::Scroll{
                   .segments = {view::Piece{.child = Box{.minHeight = std::isfinite(c.maxHeight) ? c.maxHeight : 0,
                                                         .padding = view::Insets::all(kMargin),
                                                         .align = view::Alignment::center(),
                                                         .child = column}}}};
             }}};
}

View centredText(const std::string& text, const view::TextStyle& style) {
  return view::Text{text, style, {.align = view::TextAlign::center}};
}

/// The message for the sources the view waits on.
View waitingView(view::Context& context, const std::vector<std::shared_ptr<app::ServerSource>>& sources) {
  // `sources` must not be empty: all_of() is true for an empty list, and the sign-in branch would
  // then take the front of nothing. The panel's build() calls this only with at least one source.
  const auto& fx = theme::fxOf(context);
  // One source being retried is enough to hold back the button for all of them.
  const bool retrying = std::any_of(sources.begin(), sources.end(), [](const auto& s) { return s->retrying; });
  // Only when all are signed out does the panel offer "Sign in". With one signed out and one
  // unreachable it says "Can't reach" and offers "Retry".
  const bool signedOut = std::all_of(sources.begin(), sources.end(), [](const auto& s) { return s->signedOut; });
  std::vector<std::string> addresses;
  // A source without a saved address is skipped here but still named in the heading, so there may
  // be fewer addresses than names, or no address line at all.
  for (const auto& source : sources)
    if (source->saved.url) addresses.push_back(::shell::shownAddress(*source->saved.url));

  auto appState = context.service<app::AppState>();
  auto filter = context.service<state::LibraryFilter>();
  std::vector<View> buttons;
  if (signedOut) {
    // The dialog edits one source at a time, so with several signed out the button starts with the
    // first.
    const auto& first = sources.front();
    buttons.push_back(fx::FxPill{.label = "Sign in",
                                 .onTap = [&context, first] { openAddServer(context, first); },
                                 .prominent = true,
                                 .height = kButtonHeight});
  } else {
    // Stays empty while a retry runs or without the application state; the pill is then shown with
    // no action. Otherwise one tap retries each source of the list separately.
    view::Action retry;
    if (!retrying && appState)
      retry = [appState, sources] {
        for (const auto& source : sources) base::spawn(appState->reopening().retryServer(source));
      };
    buttons.push_back(fx::FxPill{.label = "Retry",
                                 .onTap = retry,
                                 .icon = fx::namedIcon("refresh-cw"),
                                 .prominent = true,
                                 .height = kButtonHeight});
  }
  // Offered in both cases, as the way out that doesn't depend on the sources coming back.
  buttons.push_back(fx::FxPill{.label = "Show all sources",
                               .onTap = filter ? view::Action([filter] { filter->selectAll(); }) : nullptr,
                               .height = kButtonHeight});

  std::vector<View> children = {
      Emblem{.icon = kServerOff}, view::Gap{28},
      view::Semantics{
          .role = view::Role::heading,
          .label = (signedOut ? "Signed out of " : "Can't reach ") + namesOf(sources),
          .child = centredText((signedOut ? "Signed out of " : "Can't reach ") + namesOf(sources), fx.title)}};
  // Tested so that the 10 px gap isn't left behind when there is no address to show.
  if (!addresses.empty()) {
    children.push_back(view::Gap{10});
    children.push_back(
        centredText(base::text::join(addresses, "  \u00B7  "), theme::monoAt(12, Color(0xFF8C8995), 400)));
  }
  children.push_back(view::Gap{28});
  children.push_back(
      view::Wrap{.children = std::move(buttons), .spacing = 12, .runSpacing = 12, .align = view::WrapAlign::center});
  return panelPage(context, std::move(children));
}

class NoSourcePanelState final : public view::State<NoSourcePanel> {
 protected:
  View build(view::Context& context) override {
    // Asked at each build and not stored, so the panel follows the filter and the application
    // state without a copy that could go stale.
    const auto waiting = watchWaitingOn(context);
    View content = waiting.empty() ? View(Box{}) : waitingView(context, waiting);
    // The opacity moves between 0 and 1 over 220 ms, and the barrier's `ignore` is set exactly
    // when there is no message.
    return view::AnimatedOpacity{.opacity = waiting.empty() ? 0.0 : 1.0,
                                 .duration = kFade,
                                 .curve = view::curves::easeOut,
                                 .child = view::Barrier{.ignore = waiting.empty(), .child = content}};
  }
};

}  // namespace

// Both services are watched before the first return, so a caller that gets an empty list is still
// rebuilt when either changes. With no selection, meaning all libraries are in view, nothing
// counts as waited on.
std::vector<std::shared_ptr<app::ServerSource>> watchWaitingOn(view::Context& context) {
  auto filter = context.watchService<state::LibraryFilter>();
  auto appState = context.watchService<app::AppState>();
  if (!filter || !appState || !filter->selection()) return {};
  return ::shell::waitingOn(*appState, *filter);
}

// One name stands alone, two give "A and B", three give "A, B and C", and an empty list gives an
// empty text.
std::string namesOf(const std::vector<std::shared_ptr<app::ServerSource>>& sources) {
  std::vector<std::string> names;
  names.reserve(sources.size());
  // The label the user saved comes first; a source without one goes by its own name.
  for (const auto& source : sources) names.push_back(source->saved.label.value_or(source->ownName()));
  if (names.size() <= 1) return names.empty() ? "" : names.front();
  std::string text;
  // Stops before the last name, which follows " and ". At least two names are left at this point,
  // so back() is never the name already written.
  for (std::size_t i = 0; i + 1 < names.size(); ++i) text += (i ? ", " : "") + names[i];
  return text + " and " + names.back();
}

std::shared_ptr<view::StateBase> NoSourcePanel::createState() const { return std::make_shared<NoSourcePanelState>(); }
}  // namespace ui::home
