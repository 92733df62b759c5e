/*
 * Takes pasted text, previews what the parser makes of it and hands it to the caller's save
 * function. Typing goes through changed(), which cuts the text to the limit and starts a timer;
 * when the timer fires, read() parses the field and the preview redraws. Save parses at once,
 * locks the dialog and waits for the save task, then closes with true or unlocks for more editing.
 * Cancel and Escape share one path, which asks first when the field holds text and closes with
 * false. saving_ and asking_ keep these paths from overlapping.
 */
#include "ui/lyrics/paste_lyrics_dialog.hpp"

#include <optional>

#include "base/clock.hpp"
#include "base/text.hpp"
#include "core/lyrics/user_lyrics_store.hpp"
#include "kz_core/lyrics.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/dialog.hpp"
#include "ui/fx/text_input.hpp"
#include "ui/lyrics/lyrics_alert.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/keyboard.hpp"
#include "view/layout.hpp"
#include "view/navigator.hpp"
#include "view/scroll.hpp"
#include "view/semantics.hpp"
#include "view/text.hpp"
#include "view/text_field.hpp"

namespace ui::lyrics {

using view::Box;
using view::View;

namespace {

// The width of the content; the dialog's box adds 48 for its padding of 24 on both sides, which
// makes 508.
constexpr double kWidth = 460;
/// The field shows at least 8 lines and grows to 12.
constexpr int kFieldLines = 12;
constexpr double kFieldMinHeight = 8 * 20 + 25;
/// The height that holds the whole content with the field and the preview at their largest.
constexpr double kRoomToHug = 660;

/// The number of characters of a UTF-8 text.
std::size_t charactersOf(const std::string& text) {
  std::size_t count = 0;
  // Bytes of the form 10xxxxxx continue a character and are skipped, so "é", the two bytes C3 A9,
  // counts once. A combining mark is a character of its own here.
  for (unsigned char c : text) count += (c & 0xC0) != 0x80;
  return count;
}

/// The first `limit` characters of a text.
std::string firstCharacters(const std::string& text, std::size_t limit) {
  // Counts at the first byte of each character and cuts before the one past the limit, so no
  // character is split. For "aéb" and a limit of 2, the count stands at 2 when "b" is reached at
  // byte 3, and the result is "aé". A shorter text comes back whole.
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && count++ == limit) return text.substr(0, i);
  }
  return text;
}

/// The first lines of the parsed lyrics as the panel will show them.
struct Preview {
  // None both for an empty field and for text the parser finds no lyrics in; `blank` tells the two
  // apart.
  std::optional<kz::Lyrics> parsed;
  bool blank = true;

  View build(view::Context& context) const {
    const auto& fx = theme::fxOf(context);
    const auto kindStyle = fx.small.withSize(11.5).withWeight(600);
    std::vector<View> head = {view::Text{"Preview", fx.small}, view::Spacer{}};
    if (parsed) {
      const bool synced = (*parsed)->synced;
      head.push_back(View(view::Text{synced ? "Synced" : "Not synced",
                                     kindStyle.withColor(synced ? fx.colors.accentSoft : fx.colors.faint)})
                         .keyed("paste.kind"));
    }
    std::vector<View> lines;
    if (!parsed) {
      lines.push_back(
          blank ? view::Text{"The first lines show here as they will in the panel.", fx.body.withColor(fx.colors.faint)}
                : view::Text{"There are no lyrics in this yet.", fx.body.withColor(fx.colors.warn)});
    } else {
      const auto& all = (*parsed)->lines;
      // At most kPreviewLines rows are built; with 9 lines, six show and the closing row says "and
      // 3 more".
      for (std::size_t i = 0; i < all.size() && i < kPreviewLines; ++i) {
        const auto text = base::text::trim(all[i].text);
        if (!text.empty())
          lines.push_back(view::Text{std::string(text), fx.body, view::kSingleLine});
        else if ((*parsed)->synced)
          lines.push_back(view::Text{"• • •", fx.body.withColor(fx.colors.faint)});
        else
          lines.push_back(view::Gap{12});
      }
      if (all.size() > kPreviewLines)
        lines.push_back(view::Text{"and " + std::to_string(all.size() - kPreviewLines) + " more",
                                   fx.small.withColor(fx.colors.faint)});
    }
    return View(view::Column{
                    .children = {view::Row{.children = std::move(head), .cross = view::CrossAxis::center}, view::Gap{6},
                                 Box{.padding = view::Insets::all(12),
                                     .fill = fx.colors.raised,
                                     .radius = 8,
                                     .border = {1, fx.colors.hairline},
                                     .child = view::Column{.children = std::move(lines),
                                                           .gap = 4,
                                                           .cross = view::CrossAxis::stretch,
                                                           .shrink = true}}},
                    .cross = view::CrossAxis::stretch,
                    .shrink = true})
        .keyed("paste.preview");
  }
};

// State of the open dialog. The field's controller holds the text; parsed_ is only what the last
// read() made of it and can lag behind while someone types.
class PasteLyricsDialogState final : public view::State<PasteLyricsDialog> {
 protected:
  void init() override { field_ = std::make_shared<view::TextController>(); }

  // The timer's callback holds a bare `this`, so it must not outlive the state.
  void dispose() override { parseTimer_.cancel(); }

  View build(view::Context& context) override {
    const auto& fx = theme::fxOf(context);
    auto weak = self();
    // Turns a member function into a button action. The action holds the state weakly and does
    // nothing once the dialog has closed; while a step runs, `held` keeps the state alive.
    auto act = [weak](void (PasteLyricsDialogState::*step)()) -> view::Action {
      return [weak, step] {
        if (auto held = weak.lock(); held && held->mounted()) (held.get()->*step)();
      };
    };
    std::vector<View> middle = {
        View(view::Text{view().where, fx.small}).keyed("paste.where"), view::Gap{12},
        Box{.minHeight = kFieldMinHeight,
            .child = View(fx::FxTextField{.controller = field_,
                                          .hint = "Paste the lyrics here. A time before a line, like [01:23.45], makes "
                                                  "them synced.",
                                          .multiline = true,
                                          .maxLines = kFieldLines,
                                          .enabled = !saving_,
                                          .autofocus = true,
                                          .onChanged =
                                              [weak](const std::string& text) {
                                                if (auto held = weak.lock(); held && held->mounted())
                                                  held->changed(text);
                                              }})
                         .keyed("paste.text")}};
    // changed() cuts a longer text to exactly the limit, so the note has to show at equality; a
    // test with > would miss every cut.
    if (charactersOf(field_->text()) >= view().limit) {
      middle.push_back(view::Gap{6});
      middle.push_back(View(view::Text{"This is as much as fits. Anything past it was left out.",
                                       fx.small.withColor(fx.colors.warn)})
                           .keyed("paste.limit"));
    }
    middle.push_back(view::Gap{16});
    middle.push_back(Preview{.parsed = parsed_, .blank = blank()});
    if (error_) {
      middle.push_back(view::Gap{12});
      middle.push_back(View(view::Text{*error_, fx.small.withColor(fx.colors.warn)}).keyed("paste.error"));
    }
    // Goes by the text, not by the parse, so Save is ready before the preview's pause is over;
    // save() checks the parse itself.
    const bool canSave = !blank() && !saving_;
    std::vector<View> pills = {
        fx::FxPill{.label = "Cancel", .onTap = saving_ ? view::Action() : act(&PasteLyricsDialogState::cancel)},
        View(fx::FxPill{.label = saving_ ? "Saving…" : "Save",
                        .onTap = canSave ? act(&PasteLyricsDialogState::save) : view::Action(),
                        .primary = true})
            .keyed("paste.save")};
    // The content scrolls only where the window is too short for it; elsewhere the dialog hugs it.
    View content = view::Column{.children = std::move(middle), .cross = view::CrossAxis::stretch, .shrink = true};
    View heading = view::Semantics{
        .role = view::Role::heading, .label = "Paste lyrics", .child = view::Text{"Paste lyrics", fx.heading}};
    View buttons = view::Row{.children = std::move(pills), .gap = 8, .main = view::MainAxis::end};
    View column = view::LayoutBuilder{
        .builder = [content, heading, buttons](view::Context&, const view::Constraints& limits) -> View {
          // With less than kRoomToHug of height, only the middle goes into a scroll view, and the
          // heading and the buttons stay in reach.
          View middle = limits.maxHeight >= kRoomToHug
                            ? content
                            : View(view::Flexible{.child = view::Scroll{.segments = {view::Piece{.child = content}}}});
          return view::Column{.children = {heading, view::Gap{12}, middle, view::Gap{24}, buttons},
                              .cross = view::CrossAxis::stretch,
                              .shrink = true};
        }};
    return view::KeyHandler{
        .onKey =
            [weak](const view::KeyEvent& event) {
              auto held = weak.lock();
              if (!held || !held->mounted() || event.key != "Escape") return false;
              // Only the press cancels, but the key's other events are taken as well, so that the
              // rest of the same keystroke is not passed on.
              if (event.action == view::KeyAction::down) held->cancel();
              return true;
            },
        // As a dialog's own Escape: after the focused view, and after the discard question when it is open.
        .phase = view::KeyPhase::global,
        .child = fx::FxDialog{.child = Box{.width = kWidth + 48, .padding = view::Insets::all(24), .child = column},
                              .role = view::Role::alertDialog,
                              .label = "Paste lyrics"}};
  }

 private:
  std::weak_ptr<PasteLyricsDialogState> self() {
    return std::static_pointer_cast<PasteLyricsDialogState>(shared_from_this());
  }

  bool blank() const { return base::text::isBlank(field_->text()); }

  void changed(const std::string& text) {
    // The cut goes back into the field, so what is seen is also what gets parsed and saved.
    if (charactersOf(text) > view().limit) field_->setText(firstCharacters(text, view().limit));
    error_.reset();
    parseTimer_ = base::after(kPreviewPause, [this] { read(); });
    // Redraws ahead of the parse: the Save button, the limit note and the cleared error do not
    // depend on it.
    setState();
  }

  void read() {
    // save() calls this too, and a timer still pending would parse the same text a second time.
    parseTimer_.cancel();
    parsed_ = blank() ? std::nullopt : kz::parseLyrics(field_->text(), kz::LyricsSource::user);
    setState();
  }

  void save() {
    // The preview may still show an earlier text, so the decision to save rests on a fresh parse.
    // Text without lyrics in it ends here, and the preview says so.
    read();
    if (!parsed_ || saving_) return;
    setState([&] {
      saving_ = true;
      error_.reset();
    });
    base::spawn(saveNow(field_->text()));
  }

  base::Task<> saveNow(std::string text) {
    bool saved = false;
    std::optional<std::string> error;
    try {
      saved = co_await view().save(std::move(text));
    } catch (const core::lyrics::UserLyricsStoreException& e) {
      error = e.unreadable() ? "Couldn't save the lyrics. The ones kept on this device can't be read just now."
                             : "Couldn't save the lyrics.";
    } catch (const std::exception&) {
      error = "Couldn't save the lyrics.";
    }
    if (!mounted()) co_return;
    if (saved) {
      view::navigatorOf(context(), true).pop(true);
      co_return;
    }
    // Reached after an exception, with its message, or after a plain false, which carries none:
    // the field then unlocks without an error.
    setState([&] {
      saving_ = false;
      error_ = error;
    });
  }

  void cancel() {
    // While a save runs or the question is open, Cancel and Escape do nothing; closing during a
    // save would lose its answer.
    if (saving_ || asking_) return;
    base::spawn(cancelNow());
  }

  base::Task<> cancelNow() {
    if (!blank()) {
      // One question at a time, however often Cancel or Escape comes while it is open.
      asking_ = true;
      const bool discard = co_await askLyricsAlert(
          context(), {.title = "Discard these lyrics?",
                      .text = "What you pasted has not been saved.",
                      .buttons = {{.label = "Keep editing", .key = "paste.keep"},
                                  {.label = "Discard", .answer = true, .primary = true, .key = "paste.discard"}}});
      // Cleared before the early return, or Cancel would do nothing more after "Keep editing".
      asking_ = false;
      if (!discard) co_return;
    }
    if (mounted()) view::navigatorOf(context(), true).pop(false);
  }

  std::shared_ptr<view::TextController> field_;
  base::Timer parseTimer_;
  std::optional<kz::Lyrics> parsed_;
  bool saving_ = false;
  bool asking_ = false;
  std::optional<std::string> error_;
};

}  // namespace

std::shared_ptr<view::StateBase> PasteLyricsDialog::createState() const { return base::make<PasteLyricsDialogState>(); }

// The builder copies `save` and `where` instead of moving them, so it can run more than once. The
// limit keeps its default.
base::Task<bool> showPasteLyricsDialog(view::Context& context, SaveLyrics save, std::string where) {
  return fx::answeredYes(fx::showFxDialog<bool>(
      context, [save, where](view::Context&) -> View { return PasteLyricsDialog{.where = where, .save = save}; },
      false));
}

}  // namespace ui::lyrics
