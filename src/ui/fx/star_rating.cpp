/*
 * Shows a rating as stars and lets the pointer, the keys and assistive technology change it.
 * Ratings count half stars from 0 to 10, and the owner keeps the value: a change goes out through
 * onChanged and comes back with a new view. Until then asked_ remembers what was asked for, so
 * that fast key steps add up. A control with a picker size opens larger stars in an overlay on
 * hover; others preview the rating in place. The picker holds a StarRating of its own, whose
 * choices go straight to the owner.
 */
#include "ui/fx/star_rating.hpp"

#include <algorithm>
#include <cmath>

#include "base/clock.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/icons.hpp"
#include "ui/fx/menu_placement.hpp"
#include "ui/fx/shadow.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/keyboard.hpp"
#include "view/layout.hpp"
#include "view/overlay.hpp"
#include "view/paint.hpp"
#include "view/semantics.hpp"
#include "view/stack.hpp"
#include "view/text.hpp"

namespace fx {

using view::Box;
using view::Color;
using view::View;

namespace {

constexpr Color kLit = 0xFFA68BFF;
constexpr Color kUnlit = 0xFF8C8995;
constexpr double kPreviewOpacity = 0.75;
constexpr double kSinglePicker = 26;
// How long the picker stays after the pointer leaves, which gives it time to cross from the
// control to the card.
constexpr base::Duration kPickerLinger{120};
constexpr double kPickerEdge = 4;

// Out-of-range ratings go to the nearer end and fractions to the nearest half star: 12 gives 10,
// 6.6 gives 7.
int rounded(double rating) { return static_cast<int>(std::lround(std::clamp(rating, 0.0, 10.0))); }

// Five stars with four gaps between them: 88 for size 16 and gap 2.
double rowWidth(double size, double gap) { return 5 * size + 4 * gap; }

const FxIconData& starIcon() {
  static const FxIconData icon = namedIcon("star");
  return icon;
}

void paintStar(view::Canvas& canvas, StarGlyph glyph, Color color, double size) {
  FxIconData filled = starIcon();
  // Marks all the paths as filled on a copy, so that the shared icon keeps its outline form.
  for (int i = 0; i < static_cast<int>(filled.paths.size()); ++i) filled.filled.push_back(i);
  switch (glyph) {
    case StarGlyph::filled:
      paintFxIcon(canvas, filled, color, size);
      break;
    case StarGlyph::outline:
      paintFxIcon(canvas, starIcon(), color, size);
      break;
    case StarGlyph::half:
      canvas.save();
      // The clip holds for the fill alone. It is lifted before the outline is drawn, or the right
      // half of the star would have no edge.
      canvas.clipRect({0, 0, size / 2, size});
      paintFxIcon(canvas, filled, color, size);
      canvas.restore();
      paintFxIcon(canvas, starIcon(), color, size);
      break;
  }
}

/// The glyphs and colours of five stars at the shown value `b`.
StarGlyphs fiveStars(int b, bool preview, double size, double gap) {
  StarGlyphs stars{.size = size, .gap = gap};
  for (int i = 0; i < 5; ++i) {
    // Star i stands for the values 2i + 1 (half) and 2i + 2 (full). For b = 7 the first three are
    // filled, the fourth is a half (7 = 2 × 3 + 1) and the fifth an outline.
    stars.glyphs.push_back(b >= 2 * i + 2 ? StarGlyph::filled : b == 2 * i + 1 ? StarGlyph::half : StarGlyph::outline);
    // A half star counts as lit: for b = 7 the fourth star has 6 < 7, the fifth 8 < 7 does not
    // hold.
    const bool lit = 2 * i < b;
    stars.colors.push_back(lit ? (preview ? kLit.withOpacity(kPreviewOpacity) : kLit) : kUnlit);
  }
  return stars;
}

class StarRatingState;

/// The pop-up picker of a rating: larger stars and a clear button, centred on the control.
View starPicker(view::Context& c, double value, double pickerSize, const std::function<void(double)>& pick,
                view::Point anchor, view::Size area, const view::Action& hold, const view::Action& leave) {
  const auto& fx = theme::fxOf(c);
  const double gap = std::round(pickerSize / 6);
  // Adds up the card below: padding, border, stars, gap, divider, gap and clear button. Keep the
  // two in step. Stars of 26 have a gap of 4 and a row of 146, so the card is 205 wide and 42
  // high.
  const double width = 14 + 2 + rowWidth(pickerSize, gap) + 10 + 1 + 4 + 28;
  const double height = 12 + 2 + 28;
  // Centred on the anchor, then kept kPickerEdge away from the sides of the area.
  const double left = clampLowWins(anchor.x - width / 2, kPickerEdge, area.width - width - kPickerEdge);
  const double top = clampLowWins(anchor.y - height / 2, kPickerEdge, area.height - height - kPickerEdge);
  // The button has no action while there is no rating to clear.
  View clear = FxIconButton{.icon = crossIcon(),
                            .onTap = rounded(value) >= 1 ? view::Action([pick] { pick(0); }) : view::Action(),
                            .tooltip = "Clear rating",
                            .box = 28,
                            .iconSize = 14};
  // The StarRating in the card is given neither a picker size nor the single form, so hovering it
  // previews a rating and does not open a further picker.
  View card =
      Box{.width = width,
          .height = height,
          .padding = {10, 6, 4, 6},
          .fill = fx.colors.raised,
          .radius = 12,
          .border = {1, fx.colors.border},
          .shadows = {boxShadow(0x99000000, {0, 6}, 18)},
          .child = view::Row{
              .children = {
                  StarRating{.value = value, .onChanged = pick, .size = pickerSize, .gap = gap, .showUnrated = true},
                  view::Gap{10}, Box{.width = 1, .height = 18.2, .fill = fx.colors.border}, view::Gap{4}, clear}}};
  // Entering the card stops the closing timer that started when the pointer left the control;
  // leaving the card starts it again.
  card = view::MouseRegion{.onEnter = hold, .onExit = leave, .child = card};
  return view::Stack{.children = {view::Positioned{.left = left, .top = top, .child = card}},
                     .fit = view::StackFit::expand};
}

class StarRatingState final : public view::State<StarRating> {
 protected:
  // The picker's entry lives in the overlay and not below this control, so it has to be removed by
  // hand.
  void dispose() override { closePicker(); }

  void updated(const StarRating& previous) override {
    // The owner has answered once it shows the last rating asked for, and has refused (or kept another) once it
    // shows none of those asked for; while it still shows one asked for on the way, the keys go on from the last.
    const int shown = rounded(view().value);
    // With 3, 4 and 5 asked for, an owner showing 3 or 4 is still on its way and the list stays.
    // Showing 5 settles it, and showing 2 means the owner went elsewhere; both clear the list.
    if (!asked_.empty() && (shown == asked_.back() || std::find(asked_.begin(), asked_.end(), shown) == asked_.end()))
      asked_.clear();
    // The picker's builder reads the picker size without testing it, so the picker must close as
    // soon as the control no longer has one.
    if (!picks()) {
      closePicker();
    } else if (picker_) {
      // The rebuild waits for the end of the frame, by which time the state or its picker may be
      // gone, so both are looked up again.
      context().afterFrame([self = weak()] {
        if (auto s = self.lock(); s && s->picker_) s->picker_->rebuild();
      });
    }
  }

  View build(view::Context& c) override {
    const auto& r = view();
    const bool editable = static_cast<bool>(r.onChanged);
    const double shownValue = preview_ ? *preview_ : r.value;
    const int b = rounded(shownValue);
    const double w = r.single ? r.size : rowWidth(r.size, r.gap);
    View stars;
    // An unrated control that shows nothing still takes up its full size, so the layout holds and
    // the pointer can find it. Hover or focus brings out the stars.
    if (b < 1 && !r.showUnrated && !preview_ && !focused_) {
      stars = Box{.width = w, .height = r.size};
    } else if (r.single) {
      std::vector<View> row;
      if (b >= 1) {
        const auto& fx = theme::fxOf(c);
        // The single form writes the rating as a figure, such as "3½" for 7, because its one star
        // is drawn filled from a rating of 1 upwards and cannot tell halves.
        row.push_back(view::Text{starsFigure(shownValue),
                                 fx.row.withSize(12).withHeight(16.0 / 12).withWeight(600).withColor(fx.colors.muted),
                                 {.wrap = false}});
        row.push_back(view::Gap{r.gap + 1});
      }
      row.push_back(StarGlyphs{.glyphs = {b < 1 ? StarGlyph::outline : StarGlyph::filled},
                               .colors = {b < 1 ? kUnlit : kLit},
                               .size = r.size,
                               .gap = r.gap});
      stars = view::Row{.children = row, .shrink = true};
    } else {
      stars = fiveStars(b, preview_.has_value(), r.size, r.gap);
    }
    if (focused_) stars = Box{.radius = 4, .border = {1, kLit}, .child = stars};
    if (r.alignLeft) stars = Box{.align = view::Alignment::centerLeft(), .child = stars};

    // Taken from the owner's rating and not from the preview, so that moving the pointer does not
    // change what is announced.
    const int value = rounded(r.value);
    // The slider's node is around its focus, so that assistive technology hears the focus land on "Rating".
    const auto said = [&](View child) {
      return View(view::Semantics{
          .role = view::Role::slider,
          .label = "Rating",
          .value = starsText(value),
          .enabled = editable,
          .range = view::SemanticsRange{.current = static_cast<double>(value), .min = 0, .max = 10, .step = 1},
          .onIncrease = editable ? view::Action([this] { stepBy(1); }) : view::Action(),
          .onDecrease = editable ? view::Action([this] { stepBy(-1); }) : view::Action(),
          .onSetValue = editable ? std::function<void(double)>([this](double v) { setTo(rounded(v)); }) : nullptr,
          .child = std::move(child)});
    };
    // Without onChanged there is no focus, hover or press handling, so the handlers below can call
    // onChanged untested.
    if (!editable) return said(stars);
    // The tap handler gets no position, so the press stores it in pressAt_ and released() works
    // from that.
    return said(view::Focusable{.onKey = [this](const view::KeyEvent& e) { return onKey(e); },
                                .builder = [stars, this](view::Context&, bool, bool) -> View {
                                  return view::MouseRegion{
                                      .onExit = [this] { pointerLeft(); },
                                      .onHover = [this](view::Point p) { hovered(p); },
                                      .cursor = view::Cursor::click,
                                      .child = view::Gestures{.onTap = [this] { released(); },
                                                              .onPress = [this](view::Point at) { pressAt_ = at; },
                                                              .child = stars}};
                                },
                                .onFocusChange =
                                    [this](bool focused) {
                                      setState([&] { focused_ = focused; });
                                      if (view().onFocusChange) view().onFocusChange(focused);
                                    },
                                .tabStop = r.tabStop});
  }

 private:
  // Used by the timer, the frame callback and the overlay entry, which may outlast this state:
  // they neither keep it alive nor reach it once it is gone.
  std::weak_ptr<StarRatingState> weak() { return std::static_pointer_cast<StarRatingState>(shared_from_this()); }
  // An explicit size wins and the single form falls back to a default. The full row without a size
  // has no picker and is rated in place.
  std::optional<double> pickerSize() const {
    if (view().pickerSize) return view().pickerSize;
    if (view().single) return kSinglePicker;
    return std::nullopt;
  }
  bool picks() const { return pickerSize().has_value() && static_cast<bool>(view().onChanged); }

  /// Left edge of the stars within the control (they may sit centred in a wider box).
  double starsLeft() const {
    if (view().alignLeft || view().single) return 0;
    const double w = rowWidth(view().size, view().gap);
    // A row of 88 in a control 120 wide starts at 16. In a control narrower than the row it starts
    // at 0.
    return std::max(0.0, (context().size().width - w) / 2);
  }

  void hovered(view::Point p) {
    if (picks()) {
      openPicker();
      return;
    }
    const double rating = ratingAt(p.x - starsLeft(), view().size, view().gap);
    // Pointer moves within the same half star change nothing and cause no rebuild.
    if (preview_ != rating) setState([&] { preview_ = rating; });
  }

  void pointerLeft() {
    if (preview_) setState([&] { preview_.reset(); });
    if (picks()) leave();
  }

  /// A press released over the control, at the place it went down (in window coordinates).
  void released() {
    // A tap without a stored press has no place to rate from and is ignored.
    if (!pressAt_) return;
    // From window coordinates to the start of the first star, the origin that ratingAt counts
    // from.
    const double x = pressAt_->x - context().globalRect().x - starsLeft();
    pressAt_.reset();
    // One star cannot be aimed at for a value, so a tap opens the picker. In the full row a press
    // to the right of the last star sets nothing.
    if (view().single) {
      openPicker();
    } else if (x <= rowWidth(view().size, view().gap)) {
      set(ratingAt(x, view().size, view().gap));
    }
  }

  bool onKey(const view::KeyEvent& e) {
    if (e.action == view::KeyAction::up) return false;
    if (e.key == "Right" || e.key == "Up") {
      stepBy(1);
    } else if (e.key == "Left" || e.key == "Down") {
      stepBy(-1);
    } else if (e.key == "Delete" || e.key == "BackSpace") {
      setTo(0);
    } else {
      return false;
    }
    return true;
  }

  /// The rating the next step goes from: the last one asked for while the owner has not yet shown it (keys come
  /// faster than the store's answer), else the one shown.
  int current() const { return asked_.empty() ? rounded(view().value) : asked_.back(); }

  // Goes from the last rating asked for: two quick steps up from 4 ask for 5 and then 6, even if
  // the owner still shows 4.
  void stepBy(int halves) { setTo(current() + halves); }

  /// Keys and assistive technology set the rating as asked (the pointer's second tap on a star clears instead).
  void setTo(int rating) {
    rating = std::clamp(rating, 0, 10);
    // Nothing is sent when the rating would stay the same, as with a step up at 10 or a clear at
    // 0.
    if (rating != current()) ask(rating);
  }

  void set(double rating) {
    int r = rounded(rating);
    // With 8 in force, a tap on the right half of the fourth star gives 8 again and so clears the
    // rating.
    if (r == current()) r = 0;
    ask(r);
  }

  void ask(int rating) {
    // Recorded before the call, because an owner that answers at once may bring updated() in
    // before onChanged returns, and it must find the rating in the list.
    asked_.push_back(rating);
    view().onChanged(rating);
  }

  void openPicker() {
    // Also needed when the picker is open: coming back to the control stops a closing already
    // under way.
    closeTimer_.reset();
    if (picker_) return;
    auto& overlay = view::overlayOf(context(), true);
    if (!context().hasSize()) return;
    const auto box = context().globalRect();
    // With stars held to the left, the centre is that of the star row and not of the wider
    // control.
    const double half = view().alignLeft ? rowWidth(view().size, view().gap) / 2 : box.width / 2;
    // Worked out once on opening, so the picker keeps its place while its contents are rebuilt.
    const view::Point anchor{box.x + half, box.y + box.height / 2};
    // Placed within the overlay's area as it is laid out: an entry just inserted has no size of its own yet.
    picker_ = overlay.insert([self = weak(), anchor](view::Context&) -> View {
      return view::LayoutBuilder{[self, anchor](view::Context& c, const view::Constraints& area) -> View {
        // The overlay may build the entry after the control has gone, in which case it shows
        // nothing.
        auto s = self.lock();
        if (!s || !s->mounted()) return View();
        // Read at each build of the entry, so the picker calls the callback of the current view.
        const auto onChanged = s->view().onChanged;
        return starPicker(
            c, s->view().value, *s->pickerSize(), onChanged, anchor, area.biggest(),
            [self] {
              if (auto s = self.lock()) s->closeTimer_.reset();
            },
            [self] {
              if (auto s = self.lock()) s->leave();
            });
      }};
    });
  }

  void leave() {
    // Replaces a timer that is still running, so the delay counts from the last time the pointer
    // left.
    closeTimer_.emplace(base::after(kPickerLinger, [self = weak()] {
      if (auto s = self.lock()) s->closePicker();
    }));
  }

  void closePicker() {
    closeTimer_.reset();
    // Callers need not know whether a picker is open; without one only the timer is dropped.
    if (picker_) picker_->remove();
    picker_.reset();
  }

  // The rating under the pointer, shown dimmed in place of the owner's. A control that opens a
  // picker does not set it.
  std::optional<double> preview_;
  /// The ratings asked for that the owner has not shown yet, oldest first.
  std::vector<int> asked_;
  bool focused_ = false;
  std::optional<view::Point> pressAt_;
  std::shared_ptr<view::OverlayEntry> picker_;
  std::optional<base::Timer> closeTimer_;
};

}  // namespace

std::string starsText(double rating) {
  const int r = rounded(rating);
  if (r == 0) return "Not rated";
  std::string text;
  // The whole number is left out when it is zero: 1 reads "½ star", 2 "1 star", 3 "1½ stars" and 7
  // "3½ stars".
  if (r / 2 > 0) text += std::to_string(r / 2);
  if (r % 2 == 1) text += "\u00BD";
  return text + (r > 2 ? " stars" : " star");
}

std::string starsFigure(double rating) {
  if (rounded(rating) == 0) return {};
  auto text = starsText(rating);
  // Cuts the unit off at the last space, so the wording above must go on ending in a space and one
  // word.
  return text.substr(0, text.rfind(' '));
}

int ratingAt(double x, double size, double gap) {
  // Each slot is a star and the gap after it. With size 16 and gap 2, x = 59 falls in slot 3 (from
  // 54), 5 into the star and so in its left half: 7. At x = 63 it is 9 in, which gives 8.
  const int slot = std::clamp(static_cast<int>(std::floor(x / (size + gap))), 0, 4);
  const double within = x - slot * (size + gap);
  // The gap counts with the right half of the star before it. An x left of the row gives 1 and one
  // right of it 10.
  return within >= size / 2 ? slot * 2 + 2 : slot * 2 + 1;
}

View StarGlyphs::build(view::Context&) const {
  // The painter may run after this view is gone, so it holds a copy.
  const auto stars = *this;
  const double n = static_cast<double>(glyphs.size());
  return view::CustomPaint{.painter =
                               [stars](view::Canvas& canvas, view::Size) {
                                 for (std::size_t i = 0; i < stars.glyphs.size(); ++i) {
                                   canvas.save();
                                   canvas.translate(static_cast<double>(i) * (stars.size + stars.gap), 0);
                                   // The colours are read by the glyph's index, so there must be
                                   // at least as many colours as glyphs.
                                   paintStar(canvas, stars.glyphs[i], stars.colors[i], stars.size);
                                   canvas.restore();
                                 }
                               },
                           .size = view::Size{n * size + std::max(0.0, n - 1) * gap, size}};
}

std::shared_ptr<view::StateBase> StarRating::createState() const { return std::make_shared<StarRatingState>(); }

}  // namespace fx
