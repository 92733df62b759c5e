/*
 * Builds the bodies and the footer that the lyrics card puts together, and the helpers they share.
 * The message and the link are drawn straight from their fields. The plain lyrics and the footer
 * keep a state, because one waits for its first frame to take the focus and the other for the
 * service's answer on removal. The text drawn for plain lyrics and the text copied from the
 * footer's menu both come from lyricsText, so they match. The menu's callbacks into the footer and
 * the delayed focus requests check that their view still exists when they run.
 */
#include "ui/lyrics/lyrics_parts.hpp"

#include "base/loop.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/focusable.hpp"
#include "ui/fx/lyric_rows.hpp"
#include "ui/fx/menu.hpp"
#include "ui/fx/scrolling.hpp"
#include "ui/fx/toast_hosts.hpp"
#include "ui/lyrics/lyrics_card.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/focus.hpp"
#include "view/host.hpp"
#include "view/input.hpp"
#include "view/keyboard.hpp"
#include "view/layout.hpp"
#include "view/scroll.hpp"
#include "view/semantics.hpp"
#include "view/stage.hpp"
#include "view/text.hpp"

namespace ui::lyrics {

using view::Box;
using view::View;

namespace {

/// One placeholder line of the loading and empty messages.
struct Bar {
  double height;
  // A share of the available width, not a length: 0.72 of a body 320 wide is 230.4.
  double width;
  double opacity;
};
constexpr Bar kBars[] = {{18, 0.72, 0.12}, {18, 0.58, 0.12}, {26, 0.84, 0.34},
                         {18, 0.64, 0.12}, {18, 0.46, 0.12}, {18, 0.70, 0.08}};
// Credits up to this height are shown whole; longer ones scroll within it, so they cannot crowd
// out the lyrics.
constexpr double kCreditsHeight = 64;

View skeletonBars(view::Context& context) {
  const auto text = theme::fxOf(context).colors.text;
  // Hidden from assistive technology, which would find nothing to read in the bars; the message's
  // label speaks for them.
  return view::Semantics{
      .hidden = true,
      .child = view::LayoutBuilder{.builder = [text](view::Context&, const view::Constraints& limits) -> View {
        // An unbounded width would make the bars infinitely wide, so 320 stands in for it.
        const double width = std::isfinite(limits.maxWidth) ? limits.maxWidth : 320;
        std::vector<View> bars;
        for (const auto& bar : kBars)
          bars.push_back(Box{.width = width * bar.width,
                             .height = bar.height,
                             .fill = text.withOpacity(bar.opacity),
                             .radius = bar.height > 18 ? 7.0 : 6.0});
        return view::Column{.children = std::move(bars), .gap = 16, .cross = view::CrossAxis::start, .shrink = true};
      }}};
}

}  // namespace

// The break goes before each line but the first, so none is added at the end and empty lines
// survive: "a", "" and "b" give "a\n\nb". No lines give an empty string; the lyrics pointer itself
// must not be null.
std::string lyricsText(const kz::Lyrics& lyrics) {
  std::string text;
  for (std::size_t i = 0; i < lyrics->lines.size(); ++i) {
    if (i > 0) text += "\n";
    text += lyrics->lines[i].text;
  }
  return text;
}

View LyricsMessage::build(view::Context& context) const {
  const auto& fx = theme::fxOf(context);
  std::vector<View> column;
  if (skeleton) column.push_back(skeletonBars(context));
  // The wide gap parts the bars from a title and is left out when the bars stand without one.
  if (skeleton && title) column.push_back(view::Gap{26});
  if (title) column.push_back(view::Text{*title, fx.body.withWeight(600)});
  if (text) {
    column.push_back(view::Gap{10});
    column.push_back(view::Text{*text, fx.body.withWeight(400).withColor(fx.colors.muted).withHeight(1.5)});
  }
  if (!actions.empty()) {
    column.push_back(view::Gap{18});
    column.push_back(view::Wrap{.children = actions, .spacing = 8, .runSpacing = 8, .crossAlign = 0});
  }
  View body = Box{.padding = view::Insets::all(24),
                  .child = view::Column{
                      .children = std::move(column), .main = view::MainAxis::center, .cross = view::CrossAxis::start}};
  // An empty label adds no semantics node; the texts in the column then speak for themselves.
  if (!label.empty()) body = view::Semantics{.role = view::Role::text, .label = label, .child = body};
  return body;
}

View QuietLink::build(view::Context&) const {
  // The builder runs later and may outlive this description, so it takes a copy of the label
  // instead of `this`.
  const auto label = this->label;
  return fx::FxFocusable{.onTap = onTap,
                         .builder = [label](view::Context& c, bool ring) -> View {
                           auto style = theme::fxOf(c).small;
                           style.underline = true;
                           return fx::withFocusRing(c, Box{.padding = {2, 1, 2, 1}, .child = view::Text{label, style}},
                                                    ring, 4);
                         },
                         .label = label};
}

// ---- plain lyrics ----

namespace {

class PlainLyricsState final : public view::State<PlainLyrics> {
 protected:
  void init() override {
    auto weak = std::static_pointer_cast<PlainLyricsState>(shared_from_this());
    // The handle has no element until the first build, so the focus is asked for after the frame.
    // wantsFocus is called only then: its answer counts at that moment, and an empty function
    // means no.
    context().afterFrame([weak = std::weak_ptr(weak)] {
      auto held = weak.lock();
      if (!held || !held->mounted() || !held->view().wantsFocus || !held->view().wantsFocus()) return;
      if (auto* e = held->focus_.element(); e && e->focusNode()) e->focusNode()->request(false);
    });
  }

  View build(view::Context& context) override {
    const auto& fx = theme::fxOf(context);
    const std::string text = lyricsText(view().lyrics);
    const auto style = fx::lyricLineStyle(18, 500, fx.colors.text);
    // Not a tab stop: the focus comes through the request after the first frame or through a
    // press, which focusOnPress turns into a request.
    View focusable =
        View(view::Focusable{
                 .builder = [text, style](view::Context&, bool, bool) -> View {
                   return fx::SmoothWheel{.builder = [text, style](
                                                         view::Context&,
                                                         const std::shared_ptr<fx::SmoothWheelController>& controller) {
                     return View(view::Scroll{.segments = {view::Piece{.child = Box{.padding = {20, 20, 20, 28},
                                                                                    .child = view::Text{text, style}}}},
                                              .controller = controller});
                   }};
                 },
                 .tabStop = false})
            .withHandle(focus_);
    return view::Semantics{.role = view::Role::group, .label = "Lyrics text", .child = focusOnPress(focusable, focus_)};
  }

 private:
  view::Handle<view::StateBase> focus_;
};

// ---- the footer ----

class LyricsFooterState final : public view::State<LyricsFooter> {
 protected:
  // The footer draws without waiting for the service; the Remove entry joins the menu later if the
  // answer is yes.
  void init() override { base::spawn(checkRemovable()); }

  View build(view::Context& context) override {
    const auto& fx = theme::fxOf(context);
    const auto& lyrics = view().lyrics;
    std::vector<View> left = {view::Text{attribution(lyrics, view().server), fx.small, view::kSingleLine}};
    const auto minor = fx.small.withSize(11.5).withColor(fx.colors.faint);
    if (!lyrics->credits.empty()) {
      std::vector<View> credits;
      for (const auto& line : lyrics->credits) credits.push_back(view::Text{line, minor});
      left.push_back(view::Gap{4});
      left.push_back(Box{
          .maxHeight = kCreditsHeight,
          .child = fx::SmoothWheel{
              .builder = [credits](view::Context&, const std::shared_ptr<fx::SmoothWheelController>& controller) {
                return View(view::Scroll{
                    .segments = {view::Piece{
                        .child = view::Column{.children = credits, .cross = view::CrossAxis::start, .shrink = true}}},
                    .controller = controller});
              }}});
    }
    // Instrumental lyrics are left out of the note, as they have no words to time.
    if (!lyrics->synced && !lyrics->instrumental) {
      left.push_back(view::Gap{2});
      left.push_back(view::Text{"Not synced", minor});
    }
    auto weak = std::weak_ptr(std::static_pointer_cast<LyricsFooterState>(shared_from_this()));
    // The menu gets a function instead of a list, so it sees removable_ and the view's fields as
    // they are when it asks. A footer that is gone or unmounted gives an empty menu.
    View menu =
        fx::FxMenuButton{.entries =
                             [weak] {
                               auto held = weak.lock();
                               return held && held->mounted() ? held->entries() : std::vector<fx::FxMenuEntry>{};
                             },
                         .box = 32,
                         .always = true};
    return view::Column{
        .children = {Box{.height = 1, .fill = fx.colors.hairline},
                     Box{.padding = {16, 10, 10, 12},
                         .child = view::Row{.children = {view::Expanded{
                                                             .child = view::Column{.children = std::move(left),
                                                                                   .cross = view::CrossAxis::start,
                                                                                   .shrink = true}},
                                                         view::Gap{8}, menu},
                                            .cross = view::CrossAxis::center}}},
        .cross = view::CrossAxis::stretch,
        .shrink = true};
  }

 private:
  std::vector<fx::FxMenuEntry> entries() {
    // Copied out here because the submenu's function may run after this call and holds no pointer
    // to the state.
    const auto addFile = view().onAddFile;
    const auto paste = view().onPaste;
    std::vector<fx::FxMenuEntry> out = {{.submenu =
                                             [addFile, paste] {
                                               return std::vector<fx::FxMenuEntry>{
                                                   {.label = "Add .lrc file…", .onTap = addFile},
                                                   {.label = "Paste lyrics", .onTap = paste}};
                                             },
                                         .label = "Replace…"}};
    if (removable_) out.push_back({.label = "Remove lyrics I added", .onTap = view().onRemove});
    // Without lines there is nothing to copy, so the divider and the entry are both left out.
    if (!view().lyrics->lines.empty()) {
      out.push_back(fx::kMenuDivider);
      auto weak = std::weak_ptr(std::static_pointer_cast<LyricsFooterState>(shared_from_this()));
      out.push_back({.label = "Copy lyrics", .onTap = [weak] {
                       if (auto held = weak.lock(); held && held->mounted()) held->copy();
                     }});
    }
    return out;
  }

  void copy() {
    auto& c = context();
    c.stage().host().setClipboardText(lyricsText(view().lyrics));
    fx::showToast(fx::toastHostOf(c), "Lyrics copied");
  }

  // Asks the service whether the lyrics of this track can be removed. With no track or no service
  // there is nothing to ask, and removable_ stays false.
  base::Task<> checkRemovable() {
    if (!view().track || !view().service) co_return;
    const bool can = co_await view().service->canRemove(*view().track);
    // The footer can be unmounted during the wait, and setState is for mounted views; an unchanged
    // answer needs no rebuild.
    if (mounted() && can != removable_) setState([&] { removable_ = can; });
  }

  bool removable_ = false;
};

}  // namespace

View focusOnPress(View child, view::Handle<view::StateBase> node) {
  return view::PointerListener{.onEvent =
                                   [node](const view::PointerEvent& event, view::Point) {
                                     // Only the press itself moves the focus; other pointer events
                                     // are ignored.
                                     if (event.kind != view::PointerKind::down) return;
                                     // After the press: the card's focus target, around this one, takes it first.
                                     base::post([node] {
                                       // The posted call looks the element up anew, because the
                                       // view may have been removed since the press.
                                       if (auto* e = node.element(); e && e->focusNode())
                                         e->focusNode()->request(false);
                                     });
                                   },
                               .child = std::move(child)};
}

std::shared_ptr<view::StateBase> PlainLyrics::createState() const { return base::make<PlainLyricsState>(); }
std::shared_ptr<view::StateBase> LyricsFooter::createState() const { return base::make<LyricsFooterState>(); }

}  // namespace ui::lyrics
