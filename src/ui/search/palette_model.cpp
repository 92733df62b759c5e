/*
 * Keeps what the palette shows: the query, the chosen scope, the last answer, the selected index
 * and the marks of adds. A new text goes from setQuery() through a pause to send() and run(),
 * whose answer is stored only if the text is still in the field. Rows are not stored: groups()
 * derives them from the answer on each call, and flat(), selected() and the arrow moves build on
 * it, so the index always counts through the groups in their shown order. The scope for the page
 * behind the palette skips the answer and matches that page's own tracks. Changes are told through
 * the changed signal.
 */
#include "ui/search/palette_model.hpp"

#include <algorithm>
#include <utility>

#include <glib.h>

#include "base/text.hpp"

namespace ui::search {

SearchScope scopeFor(std::optional<state::NavSection> section) {
  if (!section) return SearchScope::all;
  switch (*section) {
    case state::NavSection::albums:
      return SearchScope::albums;
    case state::NavSection::artists:
      return SearchScope::artists;
    case state::NavSection::composers:
      return SearchScope::composers;
    case state::NavSection::tracks:
      return SearchScope::tracks;
    case state::NavSection::radios:
      return SearchScope::radios;
    case state::NavSection::books:
      return SearchScope::books;
    // These sections have no scope of their own, so the search opens on everything.
    case state::NavSection::home:
    case state::NavSection::genres:
    case state::NavSection::favorites:
      return SearchScope::all;
  }
  return SearchScope::all;
}

Hit Hit::ofArtist(kz::Artist artist, bool composer) {
  Hit hit;
  hit.artist = std::move(artist);
  hit.composer = composer;
  return hit;
}

Hit Hit::ofAlbum(kz::Album album, bool book) {
  Hit hit;
  hit.album = std::move(album);
  hit.book = book;
  return hit;
}

// A position marks the hit as a row of the page behind the palette; a track from a search has
// none.
Hit Hit::ofTrack(kz::Track track, std::optional<std::size_t> position) {
  Hit hit;
  hit.track = std::move(track);
  hit.position = position;
  return hit;
}

Hit Hit::ofPlaylist(kz::Playlist playlist) {
  Hit hit;
  hit.playlist = std::move(playlist);
  return hit;
}

Hit Hit::ofRadio(state::SavedRadio radio) {
  Hit hit;
  hit.radio = std::move(radio);
  return hit;
}

// Each factory sets just one of the five kinds, so the order of these tests does not matter for
// hits made by them.
std::string Hit::name() const {
  if (artist) return (*artist)->name;
  if (album) return (*album)->title;
  if (track) return (*track)->title;
  if (playlist) return (*playlist)->title;
  if (radio) return radio->name;
  return {};
}

std::optional<std::string> Hit::thumb() const {
  if (artist) return (*artist)->thumb;
  if (album) return (*album)->thumb;
  if (track) return (*track)->thumb;
  if (playlist) return (*playlist)->thumb;
  if (radio) return radio->seed.thumb;
  return std::nullopt;
}

std::optional<kz::Library> Hit::library() const {
  if (artist) return (*artist)->library;
  if (album) return (*album)->library;
  if (track) return (*track)->library;
  return std::nullopt;
}

// Names the hit in the add marks and outcomes. The prefix keeps kinds apart: a track and an album
// that both have id 7 give "track 7" and "album 7".
std::string Hit::key() const {
  if (track) return "track " + (*track)->id;
  if (album) return "album " + (*album)->id;
  if (artist) return "artist " + (*artist)->id;
  if (radio) return "radio " + radio->id;
  if (playlist) return "playlist " + (*playlist)->id;
  return {};
}

namespace {

// Splits at white space only, so punctuation stays in the word: "ac/dc  live" gives "ac/dc" and
// "live", while wordsOf() gives "ac", "dc" and "live". A run of spaces adds no empty word.
std::vector<std::string> words(std::string_view lowered) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < lowered.size()) {
    const auto space = lowered.find_first_of(" \t\n\r\f\v", start);
    const auto end = space == std::string_view::npos ? lowered.size() : space;
    if (end > start) out.emplace_back(lowered.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

/// The runs of letters and digits of a lower-cased text.
std::vector<std::string> wordsOf(std::string_view lowered) {
  std::vector<std::string> out;
  std::string word;
  const auto end = [&] {
    if (!word.empty()) out.push_back(std::move(word));
    // A moved-from string has no promised content, so it is emptied before the next word is
    // gathered.
    word.clear();
  };
  // The loop has no step of its own because decodeAt() moves the offset past the character it
  // reads.
  for (std::size_t at = 0; at < lowered.size();) {
    const auto c = base::text::decodeAt(lowered, at);
    if (g_unichar_isalnum(gunichar(c)))
      base::text::appendUtf8(word, c);
    else
      end();
  }
  // The last word has no separator after it to end it.
  end();
  return out;
}

bool credits(const kz::Track& track, const kz::Artist& artist) {
  const auto name = base::text::lowerTrimmed(artist->name);
  return std::ranges::any_of(track.contributorsAs(kz::CreditRole::composer), [&](const kz::Credit& credit) {
    // A credit may lack an id, so an equal name, ignoring case and outer spaces, is enough.
    return (credit.id && *credit.id == artist->id) || base::text::lowerTrimmed(credit.name) == name;
  });
}

bool sameArtist(const kz::Artist& a, const kz::Artist& b) {
  return a->id == b->id || base::text::lowerTrimmed(a->name) == base::text::lowerTrimmed(b->name);
}

}  // namespace

bool radioMatches(const state::SavedRadio& radio, std::string_view query) {
  const auto wanted = wordsOf(base::text::toLower(query));
  // Without this, a query of punctuation alone would match every radio, since all_of is true for
  // an empty list.
  if (wanted.empty()) return false;
  auto text = radio.name;
  if (radio.seed.artistName) text += " " + *radio.seed.artistName;
  const auto own = wordsOf(base::text::toLower(text));
  // Every word of the query must begin some word of the radio, in any order: "ja ni" finds "Night
  // Jazz", but "azz" does not.
  return std::ranges::all_of(wanted, [&](const std::string& word) {
    return std::ranges::any_of(own, [&](const std::string& mine) { return mine.starts_with(word); });
  });
}

std::vector<std::size_t> hereMatches(const kz::TrackList& tracks, std::string_view query) {
  const auto wanted = words(base::text::toLower(query));
  std::vector<std::size_t> out;
  if (wanted.empty()) return out;
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    const auto& track = tracks[i];
    // Looser than radioMatches(): a word may stand anywhere in the text, so "ight" finds "Night",
    // and the words may come from different fields. The spaces between the fields keep one word
    // from matching across two of them.
    const auto text = base::text::toLower(track->title + " " + track->artistName + " " + track->albumTitle);
    if (std::ranges::all_of(wanted, [&](const std::string& word) { return text.find(word) != std::string::npos; }))
      out.push_back(i);
  }
  return out;
}

PaletteModel::PaletteModel(Search search, Options options)
    : search_(std::move(search)), options_(std::move(options)), scope_(options_.scope) {
  // Without a page behind the palette there is nothing to match there.
  if (scope_ == SearchScope::here && !options_.here) scope_ = SearchScope::all;
  // A palette opened on composers must offer that scope, or show() would turn down the very group
  // that was asked for.
  if (scope_ == SearchScope::composers) options_.hasComposers = true;
}

PaletteModel::~PaletteModel() = default;

void PaletteModel::setQuery(std::string text) {
  query_ = std::move(text);
  // Stops the earlier text from being sent if its pause is not over yet.
  debounce_.cancel();
  if (base::text::isBlank(query_)) {
    // Nothing is searched for an empty field, and a failure of an earlier text no longer applies to anything.
    results_.reset();
    loading_ = false;
    error_ = nullptr;
    changed.emit();
    return;
  }
  // Set before the pause, not when the search is sent, so the wait counts as loading too. The old
  // answer is kept, and its rows stay up meanwhile.
  loading_ = true;
  changed.emit();
  debounce_ = base::after(kPause, [this, text = query_] { send(text); });
}

void PaletteModel::send(std::string text) { base::spawn(run(std::move(text), narrowed_ ? kNarrowedLimit : kLimit)); }

namespace {

/// Awaits one search and hands its outcome to the palette if it is still open; a closed palette is not kept alive.
base::Task<> awaitSearch(
    std::weak_ptr<PaletteModel> palette, base::Task<kz::SearchResults> pending, std::string text,
    std::function<void(PaletteModel&, std::optional<kz::SearchResults>, std::exception_ptr)> take) {
  std::optional<kz::SearchResults> answer;
  std::exception_ptr failure;
  try {
    answer = co_await std::move(pending);
  } catch (...) {
    failure = std::current_exception();
  }
  auto self = palette.lock();
  if (!self) co_return;
  // An answer or a failure for a text that is no longer in the field is dropped: the newer text has its own search.
  if (self->query() != text) co_return;
  take(*self, std::move(answer), failure);
}

}  // namespace

// Not a coroutine itself: it calls search_ while the model surely exists and returns a task that
// holds the model only weakly across the wait. The text is copied into the search because it is
// moved on afterwards.
base::Task<> PaletteModel::run(std::string text, int limit) {
  auto pending = search_(text, limit);
  return awaitSearch(base::weakFrom(this), std::move(pending), std::move(text),
                     [](PaletteModel& self, std::optional<kz::SearchResults> answer, std::exception_ptr failure) {
                       self.loading_ = false;
                       if (failure) {
                         // The earlier answer is left in place; state() reports the error ahead of
                         // it.
                         self.error_ = failure;
                       } else {
                         self.results_ = std::move(answer);
                         self.error_ = nullptr;
                         // The new answer brings new rows, so the old index would point at an
                         // unrelated hit.
                         self.index_ = 0;
                       }
                       self.changed.emit();
                     });
}

// The order here is the order in which nextScope() and previousScope() walk. Add mode leaves out
// the page, books, playlists and radios.
std::vector<SearchScope> PaletteModel::scopes() const {
  std::vector<SearchScope> out;
  if (options_.here && !options_.addMode) out.push_back(SearchScope::here);
  out.push_back(SearchScope::all);
  out.push_back(SearchScope::artists);
  if (options_.hasComposers) out.push_back(SearchScope::composers);
  out.push_back(SearchScope::albums);
  // Tests the scope the palette was opened with, not the current one, so the books scope stays on
  // offer after the user moves away from it.
  if (!options_.addMode && (options_.hasBooks || options_.scope == SearchScope::books))
    out.push_back(SearchScope::books);
  out.push_back(SearchScope::tracks);
  if (!options_.addMode) {
    out.push_back(SearchScope::playlists);
    out.push_back(SearchScope::radios);
  }
  return out;
}

void PaletteModel::setScope(SearchScope scope) {
  scope_ = scope;
  // The answer is the same but its rows are filtered anew, so the selection starts again at the
  // top. No search is sent.
  index_ = 0;
  changed.emit();
}

void PaletteModel::nextScope() {
  const auto offered = scopes();
  auto at = std::ranges::find(offered, scope_);
  // Wraps from the last scope to the first, and also starts at the first when the current scope is
  // not on offer.
  setScope(at == offered.end() || at + 1 == offered.end() ? offered.front() : *(at + 1));
}

void PaletteModel::previousScope() {
  const auto offered = scopes();
  auto at = std::ranges::find(offered, scope_);
  setScope(at == offered.end() || at == offered.begin() ? offered.back() : *(at - 1));
}

std::string PaletteModel::label(SearchScope scope) const {
  switch (scope) {
    case SearchScope::here:
      return "In " + (options_.here ? options_.here->name : std::string());
    case SearchScope::all:
      return "All";
    case SearchScope::artists:
      return "Artists";
    case SearchScope::composers:
      return "Composers";
    case SearchScope::albums:
      return "Albums";
    case SearchScope::books:
      return "Books";
    case SearchScope::tracks:
      return "Tracks";
    case SearchScope::playlists:
      return "Playlists";
    case SearchScope::radios:
      return "Radios";
  }
  return {};
}

ResultsState PaletteModel::state() const {
  if (scope_ == SearchScope::here) {
    if (base::text::isBlank(query_)) return ResultsState::typeToSearchHere;
    if (groups().empty()) return ResultsState::noHereMatches;
  } else {
    // A failure is tested before the prompt: a first search that failed has no results either.
    if (error_ && !base::text::isBlank(query_)) return ResultsState::error;
    if (!results_ && !loading_) return ResultsState::typeToSearch;
    // Only a first search shows as loading; while a changed text is searched, the previous answer
    // still counts as the list.
    if (loading_ && !results_) return ResultsState::loading;
  }
  return flat().empty() ? ResultsState::noResults : ResultsState::list;
}

std::pair<std::vector<Hit>, std::size_t> PaletteModel::hereHits() const {
  if (!options_.here || !options_.here->tracks) return {};
  // Fetched once, so that the indices found match the list they are used on.
  const auto tracks = options_.here->tracks();
  const auto matches = hereMatches(tracks, query_);
  std::vector<Hit> hits;
  // The cap limits the hits but not the count returned beside them. Each hit keeps its place in
  // the page's list: for matches at 4 and 9 the second hit has position 9, not 1.
  for (std::size_t i = 0; i < matches.size() && i < kHereCap; ++i)
    hits.push_back(Hit::ofTrack(tracks[matches[i]], matches[i]));
  return {std::move(hits), matches.size()};
}

// Needs an answer to be there; groups() checks that before calling.
std::vector<Hit> PaletteModel::composerHits() const {
  const auto& bookLibraries = options_.bookLibraries;
  std::vector<Hit> out;
  for (const auto& composer : results_->composers) {
    if (bookLibraries.contains(composer->library.id)) continue;
    // Someone already found as an artist is not listed a second time as a composer.
    if (std::ranges::any_of(results_->artists, [&](const kz::Artist& a) { return sameArtist(a, composer); })) continue;
    // A composer credited only on audiobooks of the answer is a book's author, not a composer of music.
    bool credited = false;
    bool onMusic = false;
    for (const auto& track : results_->tracks) {
      if (!credits(track, composer)) continue;
      credited = true;
      onMusic = onMusic || !books::isBookTrack(track, bookLibraries);
    }
    // A composer with no credited track in the answer stays, as nothing speaks against it, and so
    // does one with a book and a single music track.
    if (credited && !onMusic) continue;
    out.push_back(Hit::ofArtist(composer, true));
  }
  return out;
}

// Gathers books from the albums found, the albums of tracks found and the shelf. The same id is
// taken once, from whichever source comes first.
std::vector<Hit> PaletteModel::bookHits() const {
  const auto& bookLibraries = options_.bookLibraries;
  std::vector<Hit> out;
  std::set<std::string> taken;
  auto take = [&](kz::Album album) {
    if (taken.insert(album->id).second) out.push_back(Hit::ofAlbum(std::move(album), true));
  };
  for (const auto& album : results_->albums)
    if (books::isBookAlbum(album, bookLibraries)) take(album);
  // A matching track brings in its whole book, even when the album itself was not among the
  // results.
  for (const auto& track : results_->tracks)
    if (track->albumId && books::isBookTrack(track, bookLibraries)) take(kz::Album::ofTrack(track));
  if (options_.shelfBooks && !base::text::trim(query_).empty())
    for (auto& album : options_.shelfBooks(query_)) take(std::move(album));
  return out;
}

// Saved radios are matched here and are not part of the search's answer, yet groups() lists them
// only once there is one.
std::vector<Hit> PaletteModel::radioHits() const {
  std::vector<Hit> out;
  if (!options_.radios) return out;
  for (auto& radio : options_.radios())
    if (radioMatches(radio, query_)) out.push_back(Hit::ofRadio(std::move(radio)));
  return out;
}

bool PaletteModel::show(SearchScope scope, const std::vector<SearchScope>& offered) const {
  return (scope_ == SearchScope::all || scope_ == scope) && std::ranges::find(offered, scope) != offered.end();
}

std::vector<HitGroup> PaletteModel::groups() const {
  std::vector<HitGroup> out;
  if (inHere()) {
    auto hits = hereHits().first;
    if (!hits.empty()) out.push_back({label(SearchScope::here), std::move(hits)});
    return out;
  }
  if (!results_) return out;
  const auto offered = scopes();
  auto add = [&](SearchScope scope, std::vector<Hit> candidates) {
    if (!show(scope, offered)) return;
    HitGroup group{label(scope), {}};
    for (auto& hit : candidates) {
      if (group.hits.size() == kGroupCap) break;
      // Hits outside the library scope are skipped before they count towards the cap, so they take
      // no place from later ones.
      if (options_.inScope && !options_.inScope(hit)) continue;
      group.hits.push_back(std::move(hit));
    }
    if (!group.hits.empty()) out.push_back(std::move(group));
  };
  const bool books = std::ranges::find(offered, SearchScope::books) != offered.end();
  // Worked out even when another scope is chosen, because the ids decide what the album and track
  // groups leave out. When books are not offered, as in add mode, their albums and tracks stay in
  // the ordinary groups.
  const auto shelved = books ? bookHits() : std::vector<Hit>{};
  std::set<std::string> bookIds;
  for (const auto& hit : shelved) bookIds.insert((*hit.album)->id);
  std::vector<Hit> artists, albums, tracks, playlists;
  for (const auto& artist : results_->artists) artists.push_back(Hit::ofArtist(artist));
  for (const auto& album : results_->albums)
    if (!bookIds.contains(album->id)) albums.push_back(Hit::ofAlbum(album));
  for (const auto& track : results_->tracks) {
    // The album test catches tracks of a book known only from the shelf, which isBookTrack() alone
    // may not recognise.
    if (books &&
        (books::isBookTrack(track, options_.bookLibraries) || (track->albumId && bookIds.contains(*track->albumId))))
      continue;
    tracks.push_back(Hit::ofTrack(track));
  }
  for (const auto& playlist : results_->playlists) playlists.push_back(Hit::ofPlaylist(playlist));
  // The order of these calls is the order of the groups, and so of the indices the arrows move
  // through.
  add(SearchScope::artists, std::move(artists));
  add(SearchScope::composers, composerHits());
  add(SearchScope::albums, std::move(albums));
  add(SearchScope::books, shelved);
  add(SearchScope::tracks, std::move(tracks));
  add(SearchScope::playlists, std::move(playlists));
  add(SearchScope::radios, radioHits());
  return out;
}

std::vector<Hit> PaletteModel::flat() const {
  std::vector<Hit> out;
  for (auto& group : groups())
    for (auto& hit : group.hits) out.push_back(std::move(hit));
  return out;
}

std::optional<Hit> PaletteModel::selected() const {
  auto hits = flat();
  if (hits.empty()) return std::nullopt;
  // The list can shrink without the index being changed, so the index is clamped: 7 with three
  // hits selects the last, hit 2.
  return hits[std::min(index_, hits.size() - 1)];
}

void PaletteModel::setIndex(std::size_t index) {
  if (index == index_) return;
  index_ = index;
  changed.emit();
}

bool PaletteModel::moveDown() {
  const auto count = flat().size();
  if (count == 0) return false;
  // Clamped first, then wrapped: with five hits, index 4 goes to 0, and so does a leftover index
  // of 9.
  setIndex((std::min(index_, count - 1) + 1) % count);
  return true;
}

bool PaletteModel::moveUp() {
  const auto count = flat().size();
  if (count == 0) return false;
  // Adding count - 1 steps back without going below zero in an unsigned type: with five hits, 0
  // gives 4 % 5 = 4.
  setIndex((std::min(index_, count - 1) + count - 1) % count);
  return true;
}

// Null when no outcome has been kept for the hit. The pointer leads into the model's own map, so
// the caller does not own it.
const AddOutcome* PaletteModel::outcome(const Hit& hit) const {
  auto at = outcomes_.find(hit.key());
  return at == outcomes_.end() ? nullptr : &at->second;
}

// The insert tests and marks in one step, and gives false while an add of the same hit is running.
// Each true must be followed by endAdd(), or the hit stays busy and can not be added again.
bool PaletteModel::beginAdd(const Hit& hit) {
  if (!adding_.insert(hit.key()).second) return false;
  changed.emit();
  return true;
}

void PaletteModel::endAdd(const Hit& hit, std::optional<AddOutcome> outcome) {
  adding_.erase(hit.key());
  // Without an outcome, as when the user declined, the result of an earlier add of the same hit
  // stays.
  if (outcome) outcomes_[hit.key()] = std::move(*outcome);
  changed.emit();
}

}  // namespace ui::search
