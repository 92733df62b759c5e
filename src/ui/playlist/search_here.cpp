/*
 * Splits the lower-cased query at whitespace and scans the tracks once, keeping each position
 * whose joined text contains every word as a substring.
 */
#include "ui/playlist/search_here.hpp"

#include "base/text.hpp"

namespace ui::playlist {

std::vector<std::size_t> SearchHere::matches(const std::vector<kz::Track>& tracks, const std::string& query) {
  std::vector<std::string> words;
  std::string word;
  // The added space ends the last word, which would otherwise never be stored.
  for (const char c : base::text::toLower(query) + " ") {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word += c;
    }
  }
  std::vector<std::size_t> found;
  if (words.empty()) return found;
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    const auto& track = tracks[i];
    // Words hold no spaces, so none matches across two fields.
    const auto text = base::text::toLower(track->title + " " + track->artistName + " " + track->albumTitle);
    bool all = true;
    for (const auto& w : words) all = all && text.find(w) != std::string::npos;
    if (all) found.push_back(i);
  }
  return found;
}

}  // namespace ui::playlist
