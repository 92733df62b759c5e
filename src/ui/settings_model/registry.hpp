// The settings window's pages as data: an ordered list of pages, each an ordered list of groups, each an ordered
// list of typed rows. Every row that carries a value reads and writes it through a getter and a setter into the
// settings (or another service) and knows its default, so what a page shows, what search finds, what counts as
// changed and what a reset restores all come from this one description. No row keeps a value of its own.
//
// Rows are plain aggregates (`SwitchRow`, `ChoiceRow<T>`, `NumberRow`, `OrderRow<T>`, `CompoundRow`, `PanelRow`,
// `FactRow`, `ControlRow`, `CommandRow`) that convert to `Row`, a cheap shared handle, by themselves:
//
//   SwitchRow{.info = {.key = "queue.pinned", .title = "Keep the queue open"},
//             .get = [](const state::AppSettings& s) { return s.queuePinned(); },
//             .set = [](state::AppSettings& s, bool on) { return s.setQueuePinned(on); }}
//
// A built description is immutable; the window builds one per opening. UI thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "base/task.hpp"
#include "kz_core/enum_names.hpp"
#include "state/app_settings.hpp"
#include "ui/fx/icon.hpp"
#include "view/color.hpp"
#include "view/core.hpp"
#include "windows/placement.hpp"

namespace settings {

/// The pages of the settings window, in the order they are listed.
enum class SettingsPage { sources, playback, audio, library, window, commands, updates, feedback, about };
/// How a choice row offers its options: a drop-down select, segmented buttons, or a grid of cards.
enum class RowKind { drop, seg, cards };

using Shown = std::function<bool(view::Context&)>;
using ViewBuilder = std::function<view::View(view::Context&)>;

/// A small pill under a row ("Uses the internet").
struct SettingNotice {
  std::string text;
  std::optional<fx::FxIconData> icon;
  /// Shown when absent or true.
  Shown shown;
};

/// Why a row cannot be used now; the row is dimmed and this note stands under it.
struct SettingBlock {
  std::string reason;
  /// A link with this label runs the action; shown only when both are given.
  std::string actionLabel;
  std::function<base::Task<>(state::AppSettings&)> action;
};

class Row;
class ChoiceAccess;

namespace detail {
struct RowModel;
}

/// What every row has, whatever its kind.
struct RowInfo {
  /// Dotted and unique across the registry; the dialog, search and links address rows by it.
  std::string key;
  std::string title;
  std::string description;
  /// Lower-case search words and phrases.
  std::vector<std::string> keywords;
  std::vector<SettingNotice> notices;
  /// Drawn in a well under the row.
  std::vector<Row> children;
  /// Hides the row and its children when it answers false.
  Shown shown;
  /// Replaces the description when it gives a text.
  std::function<std::optional<std::string>(view::Context&)> liveDescription;
  /// A block while the row cannot be used, else none.
  std::function<std::optional<SettingBlock>(const state::AppSettings&)> blocked;
};

/// One row of the registry, of any kind; a shared, immutable handle. Empty means none.
class Row {
 public:
  Row() = default;
  template <class K>
    requires requires(const K& k) { k.info; }
  Row(K kind);  // NOLINT: every row kind converts to Row by itself

  explicit operator bool() const { return node_ != nullptr; }
  const RowInfo& info() const;
  const std::string& key() const { return info().key; }
  const std::string& title() const { return info().title; }

  /// The current value differs from the default (never for panels, facts and controls).
  bool isModified(const state::AppSettings& settings) const;
  /// Hands the default to the setter; the write finishes later.
  void reset(state::AppSettings& settings) const;
  /// Whether the children take input now.
  bool childrenOn(const state::AppSettings& settings) const;
  /// What search matches besides the title: the description, the keywords, and a choice's option labels.
  std::vector<std::string> searchText() const;
  /// The rows that carry values: the row itself (not a compound one, whose parts stand in its place), then its
  /// children's leaves, depth first.
  std::vector<Row> leaves() const;
  /// Every row reached from this one, each before the rows under it: itself, a compound row's parts, children.
  std::vector<Row> tree() const;
  /// The parts of a compound row; empty for the rest.
  const std::vector<Row>& parts() const;

  /// The row's description when it is a K, else null.
  template <class K>
  const K* as() const;
  /// The value operations of a choice row, whatever its value type; null for other kinds.
  const ChoiceAccess* choice() const;
  /// The panel of a panel or command row; empty for the rest.
  ViewBuilder panel() const;

  /// The same row (not merely an equal one).
  friend bool operator==(const Row& a, const Row& b) { return a.node_ == b.node_; }

 private:
  std::shared_ptr<const detail::RowModel> node_;
};

// ---- the kinds of rows ----

struct SwitchRow {
  RowInfo info;
  std::function<bool(const state::AppSettings&)> get;
  std::function<base::Task<>(state::AppSettings&, bool)> set;
  bool defaultValue = false;
};

/// One choice of a choice row.
template <class T>
struct SettingOption {
  T value;
  std::string label;
  /// The row's description while this option is current (drop and seg rows), and the card's text (cards).
  std::string description;
  /// Shown in its segment.
  std::optional<fx::FxIconData> icon;
  /// Shown beside the label in the drop-down menu.
  std::optional<view::Color> swatch;
  /// The picture on the option's card, given whether the card is selected.
  std::function<view::View(view::Context&, bool selected)> picture;
};

/// The text a value of a choice row shows when no option has it.
inline std::string valueText(bool value) { return value ? "true" : "false"; }
inline std::string valueText(const std::string& value) { return value; }
template <class N>
  requires(std::is_arithmetic_v<N> && !std::is_same_v<N, bool>)
std::string valueText(N value) {
  return std::to_string(value);
}
template <class E>
  requires std::is_enum_v<E>
std::string valueText(E value) {
  return std::string(kz::nameOf(value));
}

/// The type-erased value operations of a choice row, for the views that draw and pick its options.
class ChoiceAccess {
 public:
  struct Option {
    std::string label;
    std::string description;
    std::optional<fx::FxIconData> icon;
    std::optional<view::Color> swatch;
    std::function<view::View(view::Context&, bool selected)> picture;
  };
  virtual ~ChoiceAccess() = default;
  virtual RowKind kind() const = 0;
  virtual std::vector<Option> options() const = 0;
  /// The option whose value is current; none when no option has it.
  virtual std::optional<std::size_t> currentIndex(const state::AppSettings& settings) const = 0;
  virtual std::optional<std::size_t> defaultIndex() const = 0;
  /// Writes the option's value through the setter.
  virtual void pickIndex(state::AppSettings& settings, std::size_t index) const = 0;
  /// The label of the current value, or its own text form when no option has it.
  virtual std::string currentLabel(const state::AppSettings& settings) const = 0;
  /// The label of the default, or its own text form.
  virtual std::string defaultLabel() const = 0;
  /// The description of the current option, or none.
  virtual std::optional<std::string> currentDescription(const state::AppSettings& settings) const = 0;
};

template <class T>
struct ChoiceRow {
  RowInfo info;
  RowKind kind = RowKind::drop;
  std::vector<SettingOption<T>> options;
  std::function<T(const state::AppSettings&)> get;
  std::function<base::Task<>(state::AppSettings&, T)> set;
  T defaultValue{};
  /// Whether the children take input with this value; always when absent.
  std::function<bool(const T&)> childrenWhen;

  /// The label of the first option with the value, else the value's own text form.
  std::string labelOf(const T& value) const {
    for (const auto& option : options)
      if (option.value == value) return option.label;
    return valueText(value);
  }
  /// The description of the current option, or none.
  std::optional<std::string> descOf(const state::AppSettings& settings) const {
    const T current = get(settings);
    for (const auto& option : options)
      if (option.value == current) return option.description.empty() ? std::nullopt : std::optional(option.description);
    return std::nullopt;
  }
  void pick(state::AppSettings& settings, T value) const { base::spawn(set(settings, std::move(value))); }
};

struct NumberRow {
  RowInfo info;
  std::function<double(const state::AppSettings&)> get;
  std::function<base::Task<>(state::AppSettings&, double)> set;
  double defaultValue = 0;
  double minimum = 0;
  double maximum = 100;
  double step = 1;
  std::string unit;
  int decimals = 0;
  /// The number with `decimals` fixed digits, trailing zeros and point dropped, and the minus sign for "-".
  std::string format(double value) const;
};

/// An ordered list of items; it stands only as a part of a compound row.
template <class T>
struct OrderRow {
  RowInfo info;
  std::function<std::vector<T>(const state::AppSettings&)> get;
  std::function<base::Task<>(state::AppSettings&, std::vector<T>)> set;
  std::vector<T> defaultOrder;
};

/// Several rows shown as one, with one control made from them.
struct CompoundRow {
  RowInfo info;
  std::vector<Row> parts;
  ViewBuilder control;
};

/// A panel drawn in place of the whole row.
struct PanelRow {
  RowInfo info;
  ViewBuilder panel;
};

/// A short read-only text at the right.
struct FactRow {
  RowInfo info;
  std::function<std::string(view::Context&)> fact;
};

/// A custom control at the right.
struct ControlRow {
  RowInfo info;
  ViewBuilder control;
};

/// The panel of one command: changed while the key map holds an entry for it; reset removes that entry.
struct CommandRow {
  RowInfo info;
  std::string commandId;
  ViewBuilder panel;
};

// ---- groups, pages and search ----

struct SettingGroup {
  /// Unique within its page; the dialog keys the group's block by it.
  std::string id;
  /// A group without a title has no section head.
  std::string title;
  std::string description;
  std::vector<Row> rows;
  /// Drawn only when absent or true.
  Shown shown;
  /// At the right end of the section head.
  ViewBuilder trailing;
  /// At the top of the group's card.
  ViewBuilder preview;
  /// The rows stand in a card; false for a single panel that draws its own frame.
  bool boxed = true;

  std::vector<Row> leaves() const;
  std::vector<Row> tree() const;
  /// The key of the row that stands for `key` on screen: the row itself, or the compound row holding it.
  std::optional<std::string> anchorOf(const std::string& key) const;
};

struct SettingPageDef {
  SettingsPage page = SettingsPage::sources;
  std::string title;
  fx::FxIconData icon;
  std::string description;
  std::vector<SettingGroup> groups;
  /// Shows the title, description, changed count and page reset.
  bool header = true;
  /// Drawn behind the whole page.
  ViewBuilder backdrop;

  /// The leaves of every group, in order.
  std::vector<Row> rows() const;
  /// How many of `rows` differ from their defaults, shown or not.
  int modifiedCount(const state::AppSettings& settings) const;
  /// Resets every leaf that differs from its default, shown or not.
  void reset(state::AppSettings& settings) const;
};

/// One row found by search or by key; the page and group point into the list searched, which outlives it.
struct SettingHit {
  const SettingPageDef* page = nullptr;
  const SettingGroup* group = nullptr;
  Row row;
};

/// Every row whose words hold all the words of `query` (case ignored), those with every word in the title first;
/// walk order otherwise. Shown tests are not applied here.
std::vector<SettingHit> searchSettings(const std::vector<SettingPageDef>& pages, std::string_view query);
/// The first row with the key, pages, groups and row trees in order.
std::optional<SettingHit> findRow(const std::vector<SettingPageDef>& pages, const std::string& key);

// ---- what the program hands the registry ----

/// Facts of the desktop read once when the window opens; what they rule out is left out of the description.
struct SettingsFacts {
  /// Second windows (the mini player) can be opened.
  bool secondWindows = false;
  /// The desktop's displays while second windows can be opened; the mini player's screen choice offers them.
  std::vector<windows::DisplayInfo> displays;
  /// The tray icon has started.
  bool trayStarted = false;
  /// This copy is installed, so it can register itself with the desktop.
  bool installedCopy = false;
  /// Asks again whether this copy is installed; the launch-at-login row asks each time it is drawn. When absent,
  /// `installedCopy` stands.
  std::function<bool()> installedNow;

  bool installedAtThisMoment() const { return installedNow ? installedNow() : installedCopy; }
};

/// Makes one page that another part of the program owns (commands, updates, feedback, about).
using PageMaker = std::function<SettingPageDef(const SettingsFacts&)>;

/// A group another part of the program owns, placed on one of the pages built here.
struct GroupContribution {
  SettingsPage page = SettingsPage::sources;
  /// Placed right after the group with this id; first on the page when empty or not found.
  std::string after;
  std::function<std::optional<SettingGroup>(const SettingsFacts&)> make;
};

/// What the program adds to the pages the settings window builds itself. A page or group that no one contributes
/// is simply not there. The equalizer's group and player-bar row are not given here: the page builders include
/// them and place them themselves.
struct SettingsContributions {
  std::map<SettingsPage, PageMaker> pages;
  std::vector<GroupContribution> groups;
};

// ---- inside Row ----

namespace detail {

struct RowModel {
  virtual ~RowModel() = default;
  virtual const RowInfo& info() const = 0;
  virtual const std::type_info& type() const = 0;
  virtual const void* value() const = 0;
  virtual bool isModified(const state::AppSettings& settings) const = 0;
  virtual void reset(state::AppSettings& settings) const = 0;
  virtual bool childrenOn(const state::AppSettings&) const { return true; }
  virtual const std::vector<Row>& parts() const;
  virtual const ChoiceAccess* choice() const { return nullptr; }
  virtual ViewBuilder panel() const { return {}; }
  virtual void addOptionLabels(std::vector<std::string>&) const {}
};

template <class K>
struct KindModel : RowModel {
  explicit KindModel(K k) : row(std::move(k)) {}
  K row;
  const RowInfo& info() const override { return row.info; }
  const std::type_info& type() const override { return typeid(K); }
  const void* value() const override { return &row; }
  bool isModified(const state::AppSettings&) const override { return false; }
  void reset(state::AppSettings&) const override {}
};

bool commandModified(const state::AppSettings& settings, const std::string& id);
void resetCommand(state::AppSettings& settings, const std::string& id);

template <>
struct KindModel<SwitchRow> : RowModel {
  explicit KindModel(SwitchRow k) : row(std::move(k)) {}
  SwitchRow row;
  const RowInfo& info() const override { return row.info; }
  const std::type_info& type() const override { return typeid(SwitchRow); }
  const void* value() const override { return &row; }
  bool isModified(const state::AppSettings& s) const override { return row.get(s) != row.defaultValue; }
  void reset(state::AppSettings& s) const override { base::spawn(row.set(s, row.defaultValue)); }
  bool childrenOn(const state::AppSettings& s) const override { return row.get(s); }
};

template <>
struct KindModel<NumberRow> : RowModel {
  explicit KindModel(NumberRow k) : row(std::move(k)) {}
  NumberRow row;
  const RowInfo& info() const override { return row.info; }
  const std::type_info& type() const override { return typeid(NumberRow); }
  const void* value() const override { return &row; }
  bool isModified(const state::AppSettings& s) const override { return row.get(s) != row.defaultValue; }
  void reset(state::AppSettings& s) const override { base::spawn(row.set(s, row.defaultValue)); }
};

template <class T>
struct KindModel<ChoiceRow<T>> : RowModel, ChoiceAccess {
  explicit KindModel(ChoiceRow<T> k) : row(std::move(k)) {}
  ChoiceRow<T> row;
  const RowInfo& info() const override { return row.info; }
  const std::type_info& type() const override { return typeid(ChoiceRow<T>); }
  const void* value() const override { return &row; }
  bool isModified(const state::AppSettings& s) const override { return !(row.get(s) == row.defaultValue); }
  void reset(state::AppSettings& s) const override { base::spawn(row.set(s, row.defaultValue)); }
  bool childrenOn(const state::AppSettings& s) const override {
    return !row.childrenWhen || row.childrenWhen(row.get(s));
  }
  const ChoiceAccess* choice() const override { return this; }
  void addOptionLabels(std::vector<std::string>& out) const override {
    for (const auto& option : row.options) out.push_back(option.label);
  }

  RowKind kind() const override { return row.kind; }
  std::vector<Option> options() const override {
    std::vector<Option> out;
    out.reserve(row.options.size());
    for (const auto& o : row.options)
      out.push_back(
          {.label = o.label, .description = o.description, .icon = o.icon, .swatch = o.swatch, .picture = o.picture});
    return out;
  }
  std::optional<std::size_t> indexOf(const T& value) const {
    for (std::size_t i = 0; i < row.options.size(); ++i)
      if (row.options[i].value == value) return i;
    return std::nullopt;
  }
  std::optional<std::size_t> currentIndex(const state::AppSettings& s) const override { return indexOf(row.get(s)); }
  std::optional<std::size_t> defaultIndex() const override { return indexOf(row.defaultValue); }
  void pickIndex(state::AppSettings& s, std::size_t index) const override {
    if (index < row.options.size()) row.pick(s, row.options[index].value);
  }
  std::string currentLabel(const state::AppSettings& s) const override { return row.labelOf(row.get(s)); }
  std::string defaultLabel() const override { return row.labelOf(row.defaultValue); }
  std::optional<std::string> currentDescription(const state::AppSettings& s) const override { return row.descOf(s); }
};

template <class T>
struct KindModel<OrderRow<T>> : RowModel {
  explicit KindModel(OrderRow<T> k) : row(std::move(k)) {}
  OrderRow<T> row;
  const RowInfo& info() const override { return row.info; }
  const std::type_info& type() const override { return typeid(OrderRow<T>); }
  const void* value() const override { return &row; }
  bool isModified(const state::AppSettings& s) const override { return row.get(s) != row.defaultOrder; }
  void reset(state::AppSettings& s) const override { base::spawn(row.set(s, row.defaultOrder)); }
};

template <>
struct KindModel<CompoundRow> : RowModel {
  explicit KindModel(CompoundRow k) : row(std::move(k)) {}
  CompoundRow row;
  const RowInfo& info() const override { return row.info; }
  const std::type_info& type() const override { return typeid(CompoundRow); }
  const void* value() const override { return &row; }
  bool isModified(const state::AppSettings& s) const override;
  void reset(state::AppSettings& s) const override;
  const std::vector<Row>& parts() const override { return row.parts; }
};

template <>
struct KindModel<PanelRow> : RowModel {
  explicit KindModel(PanelRow k) : row(std::move(k)) {}
  PanelRow row;
  const RowInfo& info() const override { return row.info; }
  const std::type_info& type() const override { return typeid(PanelRow); }
  const void* value() const override { return &row; }
  bool isModified(const state::AppSettings&) const override { return false; }
  void reset(state::AppSettings&) const override {}
  ViewBuilder panel() const override { return row.panel; }
};

template <>
struct KindModel<CommandRow> : RowModel {
  explicit KindModel(CommandRow k) : row(std::move(k)) {}
  CommandRow row;
  const RowInfo& info() const override { return row.info; }
  const std::type_info& type() const override { return typeid(CommandRow); }
  const void* value() const override { return &row; }
  bool isModified(const state::AppSettings& s) const override { return commandModified(s, row.commandId); }
  void reset(state::AppSettings& s) const override { resetCommand(s, row.commandId); }
  ViewBuilder panel() const override { return row.panel; }
};

}  // namespace detail

template <class K>
  requires requires(const K& k) { k.info; }
Row::Row(K kind) : node_(std::make_shared<detail::KindModel<K>>(std::move(kind))) {}

template <class K>
const K* Row::as() const {
  return node_ && node_->type() == typeid(K) ? static_cast<const K*>(node_->value()) : nullptr;
}

}  // namespace settings

template <>
struct kz::EnumNames<settings::SettingsPage> {
  static constexpr std::array<std::string_view, 9> names = {"sources",  "playback", "audio",    "library", "window",
                                                            "commands", "updates",  "feedback", "about"};
};
