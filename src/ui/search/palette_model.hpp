// What the search palette shows, apart from how it is drawn: the scopes (tabs), the typed query with its pause before
// the combined library is asked, the groups of hits cut from the last answer, the selected row, the results area's
// state and each row's add-to-playlist outcome. Everything runs on the UI thread.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "base/object.hpp"
#include "base/signal.hpp"
#include "base/task.hpp"
#include "books/book_rules.hpp"
#include "kz_core/search_results.hpp"
#include "state/saved_radios.hpp"
#include "state/setting_enums.hpp"

namespace ui::search {

/// The tabs, in tab order.
enum class SearchScope { here, all, artists, composers, albums, books, tracks, playlists, radios };

/// The scope that follows a library section, in the full window and the collapsed player alike: its own kind where
/// the palette has one; the sections that mix kinds (home, genres, starred), or none, take all.
SearchScope scopeFor(std::optional<state::NavSection> section);

/// One search result: exactly one of artist, album, track, playlist and radio is set.
struct Hit {
  std::optional<kz::Artist> artist;
  std::optional<kz::Album> album;
  std::optional<kz::Track> track;
  std::optional<kz::Playlist> playlist;
  std::optional<state::SavedRadio> radio;
  bool composer = false;
  /// The album is an audiobook.
  bool book = false;
  std::optional<std::size_t> position;  ///< the track's index on the page behind the palette (the "In …" tab)

  static Hit ofArtist(kz::Artist artist, bool composer = false);
  static Hit ofAlbum(kz::Album album, bool book = false);
  static Hit ofTrack(kz::Track track, std::optional<std::size_t> position = std::nullopt);
  static Hit ofPlaylist(kz::Playlist playlist);
  static Hit ofRadio(state::SavedRadio radio);

  /// The artist's name, else the album's, track's or playlist's title, else the radio's name.
  std::string name() const;
  /// The picture id of whichever item the hit holds.
  std::optional<std::string> thumb() const;
  /// The hit's library; none for playlists and radios.
  std::optional<kz::Library> library() const;
  /// Unique per item ("track ID", "album ID", "artist ID", "radio ID", "playlist ID"): keys the add state.
  std::string key() const;
};

/// Whether the radio's name and its seed's artist hold a word beginning with each word of the query, words being
/// runs of letters and digits; a query without words finds nothing.
bool radioMatches(const state::SavedRadio& radio, std::string_view query);

/// A heading and its hits, in display order.
struct HitGroup {
  std::string heading;
  std::vector<Hit> hits;
};

/// What the results area shows, in the order the states are tested.
enum class ResultsState {
  typeToSearchHere,  ///< the page tab with a blank query
  noHereMatches,     ///< the page tab with no matching tracks
  error,             ///< the last search failed (tested before the prompt, so a failed first search shows)
  typeToSearch,      ///< nothing searched yet
  loading,           ///< searching, with no answer held
  noResults,         ///< an answer with nothing in the current tab
  list,
};

/// The page behind the palette, searched locally in its own tab.
struct SearchHere {
  /// The page's name (a playlist's title).
  std::string name;
  /// The page's picture, shown on its tab.
  std::optional<std::string> art;
  /// The page's tracks in page order, also those the library filter hides; empty once the page has gone.
  std::function<kz::TrackList()> tracks;
  /// Selects the row at a position of `tracks` and scrolls it into view.
  std::function<void(std::size_t)> show;
  /// Plays from the row; a row the library filter hides is only revealed.
  std::function<void(std::size_t)> playFrom;
};

/// Indexes of the tracks in which every word of the query (lower-cased, split on white space) appears in the
/// lower-cased title, artist line and album title; no words match nothing.
std::vector<std::size_t> hereMatches(const kz::TrackList& tracks, std::string_view query);

/// The outcome of an add shown on a row: a success earns the check mark, a failure keeps the plus.
struct AddOutcome {
  std::string message;
  bool added = false;
};

class PaletteModel : public base::Object {
 public:
  /// Runs one combined-library search with the text as typed and a row limit per source.
  using Search = std::function<base::Task<kz::SearchResults>(std::string query, int limit)>;

  struct Options {
    SearchScope scope = SearchScope::all;
    std::optional<SearchHere> here;
    bool addMode = false;
    bool hasComposers = false;
    /// The sidebar shows the Books page: audiobooks get their own group, apart from albums and tracks.
    bool hasBooks = false;
    /// The libraries the user marked as holding audiobooks.
    books::LibraryIds bookLibraries;
    /// The shelf's books whose title or author holds the query, as albums, in shelf order.
    std::function<std::vector<kz::Album>(const std::string& query)> shelfBooks;
    /// The saved radios whose source is connected, by name.
    std::function<std::vector<state::SavedRadio>()> radios;
    /// True when the search is narrowed to some libraries: each source is asked for more rows and hits outside
    /// `inScope` are dropped.
    std::function<bool(const Hit&)> inScope;
  };

  static constexpr base::Duration kPause{180};
  static constexpr int kLimit = 6;
  static constexpr int kNarrowedLimit = 24;
  static constexpr std::size_t kGroupCap = 6;
  static constexpr std::size_t kHereCap = 200;

  PaletteModel(Search search, Options options);
  ~PaletteModel() override;

  /// Called on every edit of the query field.
  void setQuery(std::string text);
  const std::string& query() const { return query_; }
  /// Asks again for the current text (after the library scope changed).
  void searchAgain() { setQuery(query_); }
  /// Whether searches ask for the narrowed row limit.
  void setNarrowed(bool narrowed) { narrowed_ = narrowed; }

  std::vector<SearchScope> scopes() const;
  SearchScope scope() const { return scope_; }
  void setScope(SearchScope scope);
  void nextScope();
  void previousScope();
  std::string label(SearchScope scope) const;
  bool inHere() const { return scope_ == SearchScope::here && options_.here.has_value(); }

  bool loading() const { return loading_; }
  bool hasResults() const { return results_.has_value(); }
  const std::exception_ptr& error() const { return error_; }
  ResultsState state() const;

  std::vector<HitGroup> groups() const;
  std::vector<Hit> flat() const;
  /// Matching tracks of the page on screen (at most 200) and the number of all matches.
  std::pair<std::vector<Hit>, std::size_t> hereHits() const;

  std::size_t index() const { return index_; }
  /// The selected hit, with the index clamped; none when there are no hits.
  std::optional<Hit> selected() const;
  void setIndex(std::size_t index);
  /// Arrow keys: wrap past either end. False when there are no hits (the key is passed on).
  bool moveDown();
  bool moveUp();

  bool adding(const Hit& hit) const { return adding_.contains(hit.key()); }
  const AddOutcome* outcome(const Hit& hit) const;
  /// Marks the hit busy; false when an add for it is already running.
  bool beginAdd(const Hit& hit);
  void endAdd(const Hit& hit, std::optional<AddOutcome> outcome);

  /// Emitted whenever what the palette shows has changed.
  base::Signal<> changed;

 private:
  void send(std::string text);
  base::Task<> run(std::string text, int limit);
  std::vector<Hit> composerHits() const;
  std::vector<Hit> bookHits() const;
  std::vector<Hit> radioHits() const;
  bool show(SearchScope scope, const std::vector<SearchScope>& offered) const;

  Search search_;
  Options options_;
  SearchScope scope_;
  std::string query_;
  base::Timer debounce_;
  std::optional<kz::SearchResults> results_;
  bool loading_ = false;
  bool narrowed_ = false;
  std::exception_ptr error_;
  std::size_t index_ = 0;
  std::map<std::string, AddOutcome> outcomes_;
  std::set<std::string> adding_;
};

}  // namespace ui::search
