/*
 * Answers questions about the settings rows by walking their trees. A `Row` forwards to its shared
 * node and gives a neutral answer when it has none, so callers need not test for empty handles.
 * Two walks carry the rest: `leaves` puts a compound row's parts in its place and feeds the
 * changed count and the page reset, while `tree` keeps the compound row too and feeds search and
 * lookup by key. Values are read from the settings passed in on each call.
 */
#include "ui/settings_model/registry.hpp"

#include <glib.h>

#include "base/text.hpp"
#include "commands/keymap.hpp"
#include "ui/settings_kit/row_controls.hpp"

namespace settings {

namespace detail {

// One shared empty list, so that `parts` can return a reference that stays valid for rows without
// parts.
const std::vector<Row>& noRows() {
  static const std::vector<Row> none;
  return none;
}

const std::vector<Row>& RowModel::parts() const { return noRows(); }

// The mere presence of an entry counts as a change; its combinations are not compared with the
// defaults.
bool commandModified(const state::AppSettings& settings, const std::string& id) {
  return settings.keymap().contains(id);
}

void resetCommand(state::AppSettings& settings, const std::string& id) {
  // With no entry there is nothing to undo, so no write is started.
  if (!settings.keymap().contains(id)) return;
  // The defaults come back from any command that took one of them since, so no combination runs two commands.
  base::spawn(settings.setKeymap(commands::resetCombos(settings.keymap(), id)));
}

bool KindModel<CompoundRow>::isModified(const state::AppSettings& s) const {
  // Looks through each part's leaves, so a changed child row under a part counts as well. The
  // compound row's own children are not looked at here.
  for (const auto& part : row.parts)
    for (const auto& leaf : part.leaves())
      if (leaf.isModified(s)) return true;
  return false;
}

void KindModel<CompoundRow>::reset(state::AppSettings& s) const {
  // Hands every leaf its default, changed or not, unlike the page's reset, which skips unchanged
  // ones.
  for (const auto& part : row.parts)
    for (const auto& leaf : part.leaves()) leaf.reset(s);
}

}  // namespace detail

const RowInfo& Row::info() const {
  // An empty handle gets this blank info, which keeps the references returned by `key` and `title`
  // valid.
  static const RowInfo none;
  return node_ ? node_->info() : none;
}

bool Row::isModified(const state::AppSettings& settings) const { return node_ && node_->isModified(settings); }

void Row::reset(state::AppSettings& settings) const {
  if (node_) node_->reset(settings);
}

// Unlike `isModified`, an empty handle answers true here.
bool Row::childrenOn(const state::AppSettings& settings) const { return !node_ || node_->childrenOn(settings); }

std::vector<std::string> Row::searchText() const {
  std::vector<std::string> out;
  if (!node_) return out;
  const auto& i = info();
  if (!i.description.empty()) out.push_back(i.description);
  out.insert(out.end(), i.keywords.begin(), i.keywords.end());
  node_->addOptionLabels(out);
  return out;
}

// A compound row with parts p and q and a child c gives p, q, c, while `tree` gives the compound
// row first and then the same three. Panel, fact and control rows are included too; they report no
// change and their reset does nothing, so counts and resets are unaffected.
std::vector<Row> Row::leaves() const {
  std::vector<Row> out;
  if (!node_) return out;
  if (as<CompoundRow>()) {
    for (const auto& part : parts()) {
      auto more = part.leaves();
      out.insert(out.end(), more.begin(), more.end());
    }
  } else {
    out.push_back(*this);
  }
  for (const auto& child : info().children) {
    auto more = child.leaves();
    out.insert(out.end(), more.begin(), more.end());
  }
  return out;
}

std::vector<Row> Row::tree() const {
  std::vector<Row> out;
  if (!node_) return out;
  out.push_back(*this);
  // No test of the kind is needed: `parts` is empty for rows that are not compound.
  for (const auto& part : parts()) {
    auto more = part.tree();
    out.insert(out.end(), more.begin(), more.end());
  }
  for (const auto& child : info().children) {
    auto more = child.tree();
    out.insert(out.end(), more.begin(), more.end());
  }
  return out;
}

const std::vector<Row>& Row::parts() const { return node_ ? node_->parts() : detail::noRows(); }

const ChoiceAccess* Row::choice() const { return node_ ? node_->choice() : nullptr; }

ViewBuilder Row::panel() const { return node_ ? node_->panel() : ViewBuilder(); }

std::string NumberRow::format(double value) const { return kit::kitFormatNumber(value, decimals); }

std::vector<Row> SettingGroup::leaves() const {
  std::vector<Row> out;
  for (const auto& row : rows) {
    auto more = row.leaves();
    out.insert(out.end(), more.begin(), more.end());
  }
  return out;
}

std::vector<Row> SettingGroup::tree() const {
  std::vector<Row> out;
  for (const auto& row : rows) {
    auto more = row.tree();
    out.insert(out.end(), more.begin(), more.end());
  }
  return out;
}

namespace {

std::optional<std::string> anchorIn(const Row& row, const std::string& key) {
  if (row.key() == key) return row.key();
  // A key found under a part answers with the compound row's key, since the parts are shown as one
  // row. The row's own children are searched below and answer for themselves.
  if (row.as<CompoundRow>()) {
    for (const auto& part : row.parts())
      for (const auto& leaf : part.leaves())
        if (leaf.key() == key) return row.key();
  }
  for (const auto& child : row.info().children)
    if (auto found = anchorIn(child, key)) return found;
  return std::nullopt;
}

std::string lowered(std::string_view text) { return base::text::toLower(text); }

/// The pieces of `text` between runs of Unicode white space.
std::vector<std::string> wordsOf(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  const char* at = text.c_str();
  const char* end = at + text.size();
  while (at < end) {
    const char* next = g_utf8_find_next_char(at, end);
    // GLib gives null once the end is reached, which happens on the last character.
    if (!next) next = end;
    const gunichar c = g_utf8_get_char_validated(at, next - at);
    // The two highest values are GLib's marks for invalid and incomplete UTF-8; such bytes stay in
    // the word instead of being tested as characters.
    if (c < 0xFFFFFFFE && base::text::isWhiteSpace(c)) {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word.append(at, next);
    }
    at = next;
  }
  // The last word has no white space after it to close it.
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

}  // namespace

std::optional<std::string> SettingGroup::anchorOf(const std::string& key) const {
  for (const auto& row : rows)
    if (auto found = anchorIn(row, key)) return found;
  return std::nullopt;
}

std::vector<Row> SettingPageDef::rows() const {
  std::vector<Row> out;
  for (const auto& group : groups) {
    auto more = group.leaves();
    out.insert(out.end(), more.begin(), more.end());
  }
  return out;
}

int SettingPageDef::modifiedCount(const state::AppSettings& settings) const {
  int count = 0;
  // Counts leaves, so a compound row with two changed parts adds 2.
  for (const auto& row : rows())
    if (row.isModified(settings)) ++count;
  return count;
}

void SettingPageDef::reset(state::AppSettings& settings) const {
  // The test keeps setters from running, and writes from starting, for rows already at their
  // default.
  for (const auto& row : rows())
    if (row.isModified(settings)) row.reset(settings);
}

std::vector<SettingHit> searchSettings(const std::vector<SettingPageDef>& pages, std::string_view query) {
  const auto words = wordsOf(lowered(query));
  // A query that is empty or only white space finds nothing rather than everything.
  if (words.empty()) return {};
  std::vector<SettingHit> first;
  std::vector<SettingHit> second;
  for (const auto& page : pages) {
    for (const auto& group : page.groups) {
      for (const auto& row : group.tree()) {
        const std::string title = lowered(row.title());
        // Page and group titles are searched as well, so "audio vol" finds a row "Volume" on a
        // page "Audio". It lands in `second`, because "audio" is not in the row's title.
        std::string haystack = page.title + " " + group.title;
        for (const auto& text : row.searchText()) haystack += " " + text;
        haystack = lowered(haystack);
        bool all = true;
        bool inTitle = true;
        // Words match as substrings, each on its own and in any order. One word found in neither
        // text rules the row out.
        for (const auto& word : words) {
          const bool titled = title.find(word) != std::string::npos;
          if (!titled) inTitle = false;
          if (!titled && haystack.find(word) == std::string::npos) {
            all = false;
            break;
          }
        }
        if (!all) continue;
        (inTitle ? first : second).push_back({.page = &page, .group = &group, .row = row});
      }
    }
  }
  // Each list is in walk order already, so joining them needs no sort.
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

std::optional<SettingHit> findRow(const std::vector<SettingPageDef>& pages, const std::string& key) {
  for (const auto& page : pages)
    for (const auto& group : page.groups)
      for (const auto& row : group.tree())
        if (row.key() == key) return SettingHit{.page = &page, .group = &group, .row = row};
  return std::nullopt;
}

}  // namespace settings
