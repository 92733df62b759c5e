/*
 * Shows a command's keyboard shortcut in a settings row and records a new one in place. The row is
 * idle, recording, or asking whether to take a combination from another command; recording and
 * asking exclude each other. A click or an activation key starts recording, the next usable
 * combination is looked up in the keymap, and it is then stored, dropped as unchanged, or turned
 * into a question. Losing the focus ends recording, so state and focus have to change together.
 * The keys shown are read from the settings on each build, never from a copy kept by the row.
 */
#include "ui/settings_pages/command_row.hpp"

#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "commands/command_table.hpp"
#include "commands/key_combo.hpp"
#include "commands/keymap.hpp"
#include "state/app_settings.hpp"
#include "ui/fx/focusable.hpp"
#include "ui/fx/tip.hpp"
#include "ui/settings_kit/controls.hpp"
#include "ui/settings_kit/rows.hpp"
#include "ui/settings_kit/style.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/focus.hpp"
#include "view/input.hpp"
#include "view/keyboard.hpp"
#include "view/semantics.hpp"
#include "view/stack.hpp"
#include "view/stage.hpp"
#include "view/text.hpp"

namespace settings_pages {

namespace {

// Used for the cell itself and for the width the row reserves for its control, so the two agree.
constexpr double kCellWidth = 150;
constexpr double kCellHeight = 28;
constexpr double kCellRadius = 7;
constexpr double kRingGap = 3;
// Also serves as a marker: the cell compares its text with this to decide against the mono face.
constexpr const char* kNotAssigned = "Not assigned";

/// A combination the user asked for that another command holds.
struct Conflict {
  // Kept in the keymap's own form, as assignCombo takes it; comboText turns it into what the user
  // reads.
  std::string combo;
  std::string ownerId;
};

/// True at the start of an arrow (U+2190 to U+2193, "←↑→↓").
bool arrowAt(const std::string& text, std::size_t i) {
  // An arrow is three bytes in UTF-8, E2 86 and then 90 to 93. The length test comes first so that
  // the two bytes after i are never read past the end.
  return i + 2 < text.size() && static_cast<unsigned char>(text[i]) == 0xE2 &&
         static_cast<unsigned char>(text[i + 1]) == 0x86 && static_cast<unsigned char>(text[i + 2]) >= 0x90 &&
         static_cast<unsigned char>(text[i + 2]) <= 0x93;
}

/// A combination in the mono face with its arrows in the text face: the mono face's arrows are wider than their
/// cell and run into the "+" before them.
std::vector<view::Span> comboRuns(const std::string& text, const view::TextStyle& arrows) {
  // "Ctrl+←" gives two runs: "Ctrl+" without a style, then a hair space and the arrow with the
  // arrow style. "Ctrl+F" gives one run without a style, and a lone "←" one run with a style and
  // no hair space.
  std::vector<view::Span> runs;
  std::string plain;
  for (std::size_t i = 0; i < text.size();) {
    if (arrowAt(text, i)) {
      // The exchange empties the collected text as it is handed over, so the next run starts
      // afresh.
      if (!plain.empty()) runs.push_back({.text = std::exchange(plain, {})});
      // A hair space keeps the arrow clear of a "+" before it.
      runs.push_back({.text = (i > 0 ? "\u200A" : "") + text.substr(i, 3), .style = arrows});
      i += 3;
    } else {
      // Copying byte by byte is fine for other multi-byte characters, since a run is only cut at
      // an arrow.
      plain += text[i++];
    }
  }
  if (!plain.empty()) runs.push_back({.text = plain});
  return runs;
}

/// The first of the keys, shown in the cell, the reset tip and the conflict line.
std::string firstText(const std::vector<std::string>& keys) {
  // With no keys this is "Not assigned", so a command without defaults offers "Reset to Not
  // assigned".
  return keys.empty() ? kNotAssigned : commands::comboText(keys.front());
}

std::string joinedTexts(const std::vector<std::string>& keys) {
  std::string out;
  for (const auto& key : keys) out += (out.empty() ? "" : ", ") + commands::comboText(key);
  return out;
}

class CommandRowState : public view::State<CommandRowView> {
 public:
  view::View build(view::Context& c) override {
    // Kept in a field because the key and button handlers, which run after the build, need the
    // same settings.
    settings_ = c.watchService<state::AppSettings>();
    const auto& command = commands::commandById(view().commandId);
    const auto& keymap = settings_->keymap();
    // What counts is that the keymap has an entry for the command, not whether its keys differ
    // from the defaults. Without an entry the reset action is empty.
    const bool modified = keymap.contains(view().commandId);
    const std::vector<std::string> defaults(command.keys.begin(), command.keys.end());
    view::View row = view::View(kit::KitRow{.title = std::string(command.label),
                                            .modified = modified,
                                            .onReset = modified ? view::Action([this] { reset(); }) : view::Action(),
                                            .resetTooltip = "Reset to " + firstText(defaults),
                                            .control = cell(commands::keysOf(command, keymap)),
                                            .controlWidth = kCellWidth,
                                            .density = kit::KitDensity::compact,
                                            .below = statusLine(),
                                            .keepsResetSlot = true})
                         .withHandle(rowHandle_);
    // While it records, every key is the recording's, and Escape answers the question while one is asked: the
    // window's own keys (Escape closing it, Ctrl+F going to the search) are looked at before the focused view.
    return view::KeyHandler{.onKey =
                                [this](const view::KeyEvent& event) {
                                  // Takes releases as well as presses; onKey swallows both while
                                  // recording.
                                  if (recording_) return onKey(event);
                                  // Limited to focus within this row, so that a question left open
                                  // here does not take Escape from another part of the window.
                                  if (conflict_ && event.key == "Escape" && focusInRow()) return onKey(event);
                                  // Tab itself is not consumed. It has to go on and move the
                                  // focus, and the question is dropped afterwards if the focus has
                                  // left the row.
                                  if (conflict_ && event.key == "Tab") dropConflictOnceFocusLeaves();
                                  return false;
                                },
                            .phase = view::KeyPhase::early,
                            .child = std::move(row)};
  }

 private:
  view::View cell(const std::vector<std::string>& keys) {
    const std::string text = recording_ ? "Press keys…" : firstText(keys);
    // With three keys the cell shows the first and "+2", and the tip lists all three. While
    // recording both are left out, as the cell then shows the prompt.
    const bool more = !recording_ && keys.size() >= 2;
    // The label contains the text in the cell, so it changes with the prompt while recording.
    const std::string label =
        fmt::format("Keyboard shortcut for {}: {}", commands::commandById(view().commandId).label, text);
    const std::string tooltip = more ? joinedTexts(keys) : std::string();
    const bool recording = recording_;
    const auto extra = more ? fmt::format("+{}", keys.size() - 1) : std::string();
    const view::View node = view::Focusable{
        .onKey = [this](const view::KeyEvent& event) { return onKey(event); },
        .builder = [this, text, extra, recording, label, tooltip](view::Context& c, bool, bool ring) -> view::View {
          view::View face = view::Hover{
              .builder = [this, text, extra, recording](view::Context&, bool hovered) -> view::View {
                const bool mono = !recording && text != kNotAssigned;
                const auto style =
                    kit::kitStyle(12.5, {.color = recording ? kit::kDescInk : kit::kInk, .mono = mono, .weight = 500});
                const auto runs = comboRuns(text, kit::kitStyle(12.5, {.color = kit::kInk, .weight = 500}));
                view::View shown = view::Text{text, style, {.ellipsis = true, .wrap = false}};
                // Rich text is needed only when an arrow is present: either there are several
                // runs, or the single run is an arrow and has a style. Everything else stays plain
                // text.
                if (mono && (runs.size() > 1 || (!runs.empty() && runs.front().style)))
                  shown = view::RichText{.spans = runs, .style = style, .options = {.ellipsis = true, .wrap = false}};
                // The combination may shrink and end in an ellipsis, while the "+2" beside it is
                // not flexible and keeps its width.
                std::vector<view::View> line = {view::Flexible{.child = shown}};
                if (!extra.empty()) {
                  line.push_back(view::Gap{6});
                  line.push_back(
                      view::Text{extra, kit::kitStyle(11.5, {.color = kit::kDescInk, .weight = 500}), {.wrap = false}});
                }
                return view::Tap{.onTap = [this] { toggle(); },
                                 .child = view::Box{.width = kCellWidth,
                                                    .height = kCellHeight,
                                                    .padding = view::Insets::horizontal(10),
                                                    .fill = hovered ? view::Color(0xFF25252D) : view::Color(0xFF1C1C22),
                                                    .radius = kCellRadius,
                                                    .border = recording ? view::Border{1.5, kit::kFocusRing}
                                                                        : view::Border{1, 0xFF30303A},
                                                    .child = view::Row{.children = std::move(line),
                                                                       .main = view::MainAxis::center,
                                                                       .cross = view::CrossAxis::center}}};
              },
              .cursor = view::Cursor::click};
          face = fx::withFocusRing(c, face, ring, kCellRadius, false, kRingGap);
          return view::Semantics{.role = view::Role::button,
                                 .label = label,
                                 .tooltip = tooltip,
                                 .onPress = [this] { toggle(); },
                                 .child = face};
        },
        .onFocusChange =
            [this](bool focused) {
              // Gaining the focus changes nothing, so tabbing through the rows does not start a
              // recording.
              if (focused) return;
              // Only the flag is cleared, not through stop(), because the focus has already gone
              // and there is none to release.
              if (recording_) setState([this] { recording_ = false; });
              // The question stays while the focus is on its own buttons; anywhere else it is dropped.
              if (conflict_ && !focusInRow()) setState([this] { conflict_.reset(); });
            }};
    // Always inside the tip, so that the cell keeps its element (and the focus) when the tip comes and goes.
    return fx::FxTip{.text = tooltip,
                     .side = fx::TipSide::top,
                     .show = !tooltip.empty(),
                     .child = view::View(node).withHandle(cellHandle_)};
  }

  // The line below the row: help while recording, the question while one is open, otherwise an
  // empty view.
  view::View statusLine() {
    if (recording_) return view::Text{kRecordingHelp, kit::kitDesc()};
    if (!conflict_) return {};
    const auto& owner = commands::commandById(conflict_->ownerId);
    return view::Row{
        .children = {view::Expanded{.child = view::Text{fmt::format("{} is already assigned to {}.",
                                                                    commands::comboText(conflict_->combo), owner.label),
                                                        kit::kitStyle(12.5, {.color = kit::kWarnInk, .height = 1.45})}},
                     view::Gap{8},
                     kit::KitButton{.label = "Cancel",
                                    .onPress = [this] { setState([this] { conflict_.reset(); }); },
                                    .kind = kit::KitButtonKind::quiet,
                                    .height = 28},
                     view::Gap{6}, kit::KitButton{.label = "Replace", .onPress = [this] { replace(); }, .height = 28}},
        .cross = view::CrossAxis::center};
  }

  // ---- keys and actions ----

  bool onKey(const view::KeyEvent& event) {
    // Comes before the recording test because a question is open only when recording is off.
    // Escape during a recording therefore falls through to the case further down.
    if (conflict_ && event.action == view::KeyAction::down && event.key == "Escape" && !event.modifiers.any()) {
      setState([this] { conflict_.reset(); });
      releaseFocus();
      return true;
    }
    if (!recording_) {
      // The cell is a button too: the activation keys start recording.
      if (event.action == view::KeyAction::down && view::isActivation(event)) {
        toggle();
        return true;
      }
      return false;
    }
    // Releases are swallowed too, so that letting go of a recorded key does not reach anything
    // else.
    if (event.action != view::KeyAction::down) return true;
    const auto combo = commands::comboOf(event);
    // An event that makes no combination is swallowed and the recording goes on.
    if (!combo) return true;
    const std::string& id = view().commandId;
    // The whole combination is compared, modifiers included, which is why Tab and Shift+Tab need
    // separate tests below.
    if (*combo == "Escape") {
      stop();
      return true;
    }
    // These two remove the command's shortcut and so cannot be recorded as one on their own.
    if (*combo == "Backspace" || *combo == "Delete") {
      stop();
      store(commands::clearCombos(settings_->keymap(), id));
      return true;
    }
    // Swallowed without ending the recording: the focus stays on the cell and the prompt remains.
    if (*combo == "Tab" || *combo == "Shift+Tab") return true;
    // Three outcomes: the command already holds the combination and nothing is stored, nobody
    // holds it and it is stored at once, or another command holds it and the user is asked first.
    const auto* owner = commands::commandFor(*combo, settings_->keymap());
    if (owner != nullptr && owner->id == id) {
      stop();
    } else if (owner == nullptr) {
      stop();
      store(commands::assignCombo(settings_->keymap(), id, *combo));
    } else {
      // Nothing is stored yet, and the focus is not released: the cell still has it, so Escape can
      // answer the question. The write happens in replace().
      setState([&] {
        recording_ = false;
        conflict_ = Conflict{*combo, std::string(owner->id)};
      });
    }
    return true;
  }

  // A second press while recording cancels it and leaves the keymap as it was.
  void toggle() {
    if (recording_) {
      stop();
      return;
    }
    setState([this] {
      // Starting again drops an open question, which keeps recording and asking from being on
      // together.
      conflict_.reset();
      recording_ = true;
    });
    // A click alone need not focus the cell, and recording relies on the focus: its loss is what
    // ends the recording when the user goes elsewhere.
    requestFocus();
  }

  // The flag goes first, so that the focus change caused by the release finds no recording left to
  // end.
  void stop() {
    setState([this] { recording_ = false; });
    releaseFocus();
  }

  void replace() {
    if (!conflict_) return;
    // Copied before the reset below, which destroys the string held in the conflict.
    const auto combo = conflict_->combo;
    setState([this] { conflict_.reset(); });
    releaseFocus();
    store(commands::assignCombo(settings_->keymap(), view().commandId, combo));
  }

  void reset() { store(commands::resetCombos(settings_->keymap(), view().commandId)); }

  // Starts the write and returns without waiting for it. Callers pass a complete keymap, not just
  // the entry that changed.
  void store(commands::Keymap keymap) { base::spawn(settings_->setKeymap(std::move(keymap))); }

  // Searches depth first from the cell's element and returns the first focus node, or null when
  // the cell has no element. The check at the top stops the search in the remaining siblings once
  // one is found.
  view::FocusNode* focusNode() {
    view::FocusNode* node = nullptr;
    std::function<void(view::Element&)> find = [&](view::Element& e) {
      if (node != nullptr) return;
      if (auto* n = e.focusNode()) {
        node = n;
        return;
      }
      e.forEachChild(find);
    };
    if (auto* element = cellHandle_.element()) find(*element);
    return node;
  }
  void requestFocus() {
    if (auto* node = focusNode()) node->request(false);
  }
  /// Whether the focus is now on this row or a view inside it.
  // Tab from the question's own buttons moves the focus on without the cell seeing it: look once the move is done.
  void dropConflictOnceFocusLeaves() {
    // The callback holds only a weak pointer, since the row may be gone by the end of the frame.
    // The question is tested again as well, because it may have been answered in the meantime.
    context().afterFrame([weak = std::weak_ptr(std::static_pointer_cast<CommandRowState>(shared_from_this()))] {
      auto held = weak.lock();
      if (held && held->mounted() && held->conflict_ && !held->focusInRow())
        held->setState([raw = held.get()] { raw->conflict_.reset(); });
    });
  }
  // Walks up from the focused element through its parents until it meets the row. The row includes
  // the line below it, so the Cancel and Replace buttons count as inside. With nothing focused, or
  // with the row not mounted, the answer is false.
  bool focusInRow() {
    const auto* row = rowHandle_.element();
    const auto* focused = mounted() ? context().stage().focused() : nullptr;
    for (const view::Element* e = focused != nullptr ? focused->element() : nullptr; e != nullptr; e = e->parent())
      if (e == row) return true;
    return false;
  }
  void releaseFocus() {
    // Gives up the focus only if the cell has it; a focus that is already on another view is left
    // alone.
    if (auto* node = focusNode(); node != nullptr && node->focused()) node->unfocus();
  }

  // Set by build, so the actions that use it must not run before the first build.
  std::shared_ptr<state::AppSettings> settings_;
  bool recording_ = false;
  std::optional<Conflict> conflict_;
  // Marks the cell, where the search for the focus node begins; the handle after it marks the
  // whole row, against which the focus is tested.
  view::Handle<> cellHandle_;
  view::Handle<> rowHandle_;
};

}  // namespace

std::shared_ptr<view::StateBase> CommandRowView::createState() const { return std::make_shared<CommandRowState>(); }

}  // namespace settings_pages
