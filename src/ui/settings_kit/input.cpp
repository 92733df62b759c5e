/*
 * Draws a text field in a frame that lights up on focus, and limits how many characters it
 * accepts. The text lives in the caller's controller; the state here adds just the focus flag.
 * Each edit passes through the length check first, and goes on to the caller's `onChange` if it
 * fits. A focus change updates the flag, which rebuilds the frame, and is then passed on to the
 * caller.
 */
#include "ui/settings_kit/input.hpp"

#include <glib.h>

#include "base/object.hpp"
#include "ui/settings_kit/style.hpp"
#include "view/animated.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/paint.hpp"

namespace kit {

using view::Box;
using view::Color;
using view::Insets;
using view::View;

namespace {

constexpr Color kGround = 0xFF0E0E12;
constexpr Color kFocusedBorder = 0xFF7C5CFF;
constexpr Color kRestBorder = 0xFF2C2C35;
constexpr Color kGlow = 0x337C5CFF;
constexpr Color kHintInk = 0xFF6E6E7A;
/// The line box of the field's text, as a factor of its size.
constexpr double kLineFactor = 1.45;
// Fields at least this high get the roomier look: rounder corners and wider side padding.
constexpr double kLarge = 44;

class KitInputState final : public view::State<KitInput> {
 protected:
  View build(view::Context&) override {
    const auto& in = view();
    const bool single = in.maxLines == 1;
    const bool large = in.height >= kLarge;
    const auto style = in.mono ? kitStyle(in.fontSize, {.mono = true, .tracking = 0.04})
                               : kitStyle(in.fontSize, {.height = kLineFactor});
    // What the callbacks need is copied out of `in`, because they run after this build, when the
    // view behind that reference may have been replaced. The controller is held weakly so that the
    // field's callback does not keep it alive.
    std::weak_ptr<view::TextController> controller = in.controller;
    const auto maxLength = in.maxLength;
    const auto change = in.onChange;
    const auto focusChange = in.onFocusChange;
    View field = view::TextField{.controller = in.controller,
                                 .style = style,
                                 .hint = in.hint,
                                 .hintStyle = style.withColor(kHintInk),
                                 .obscured = in.obscure,
                                 .multiline = !single,
                                 .maxLines = single ? 1 : in.maxLines,
                                 .caretColor = kFocusedBorder,
                                 .enabled = in.enabled,
                                 .autofocus = in.autofocus,
                                 .label = in.label,
                                 .onChanged =
                                     [controller, maxLength, change](const std::string& text) {
                                       if (maxLength) {
                                         const auto cut = firstCharacters(text, *maxLength);
                                         // Comparing byte sizes is enough, since `cut` is a prefix
                                         // of `text`: equal sizes mean nothing was removed. With a
                                         // limit of 3, "abcd" gives "abc" and 3 differs from 4.
                                         if (cut.size() != text.size()) {
                                           // The shortened text goes back into the controller and
                                           // this call ends without passing the overlong text to
                                           // `onChange`.
                                           if (auto c = controller.lock()) c->setText(cut);
                                           return;
                                         }
                                       }
                                       if (change) change(text);
                                     },
                                 .onSubmit = in.onSubmit,
                                 .onKey = in.onKey,
                                 .onFocusChange =
                                     [self = base::weakFrom(this), focusChange](bool focused) {
                                       // The state may be gone when the event arrives, hence the
                                       // weak pointer. The caller is told of the focus change
                                       // either way. The flag is set inside setState so that the
                                       // frame is built again with it.
                                       if (auto s = self.lock()) s->setState([&] { s->focused_ = focused; });
                                       if (focusChange) focusChange(focused);
                                     }};
    std::vector<view::Shadow> glow;
    if (focused_) glow.push_back({.color = kGlow, .spread = 3});
    Box box{.fill = kGround,
            .radius = large ? 12.0 : 9.0,
            .border = {1, focused_ ? kFocusedBorder : kRestBorder},
            .shadows = glow};
    // Only a single line has a fixed height; a field of several lines takes its height from its
    // content and the padding below.
    if (single) box.height = in.height;
    // An addon is shown in single-line fields only, and `icon` is not drawn beside it. The row
    // stretches the addon to the full height of the frame, so the box has to clip it at the
    // rounded corners. The padding moves to the text part, letting the addon reach the edge.
    if (single && in.addon) {
      box.clip = true;
      box.child = view::Row{.children = {view::Expanded{.child = Box{.padding = Insets::horizontal(12),
                                                                     .align = view::Alignment::centerLeft(),
                                                                     .child = field}},
                                         in.addon},
                            .cross = view::CrossAxis::stretch};
    } else {
      // A single line needs no vertical padding, as it is centred in a fixed height. The left side
      // gets 14 only in a large field without an icon; with one it stays at 12.
      box.padding = Insets{.left = large && !in.icon ? 14.0 : 12.0,
                           .top = single ? 0.0 : 10.0,
                           .right = large ? 14.0 : 12.0,
                           .bottom = single ? 0.0 : 10.0};
      if (single) box.align = view::Alignment::centerLeft();
      // A field of several lines is never shorter than its fewest lines, and a press anywhere on them reaches it.
      if (!single && in.minLines > 1) field = Box{.minHeight = in.minLines * in.fontSize * kLineFactor, .child = field};
      box.child = in.icon ? View(view::Row{.children = {fx::FxIcon{.icon = *in.icon, .size = 16, .color = 0xFF85858F},
                                                        view::Gap{12}, view::Expanded{.child = field}},
                                           .cross = view::CrossAxis::center})
                          : field;
    }
    return view::AnimatedBox{.box = box, .duration = base::Duration(120)};
  }

 private:
  // Written by the focus callback alone; it chooses the border colour and whether the glow is
  // drawn.
  bool focused_ = false;
};

}  // namespace

std::shared_ptr<view::StateBase> KitInput::createState() const { return std::make_shared<KitInputState>(); }

// Counts UTF-8 code points, not bytes, so a letter is not cut in half: two characters of "héllo"
// are the three bytes of "hé". A letter with a separate combining accent counts as two. A negative
// count gives an empty string, and a count beyond the end gives the whole text.
std::string firstCharacters(const std::string& text, int count) {
  if (count < 0) return {};
  const char* start = text.c_str();
  const char* end = start;
  const char* limit = start + text.size();
  for (int i = 0; i < count && end < limit; ++i) end = g_utf8_next_char(end);
  return std::string(start, end);
}

}  // namespace kit
