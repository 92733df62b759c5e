// Metadata edits, ratings and play reports of the local-folders source. An edit goes into the audio files through
// the tag-write queue and into the rows at once; an index rebuild then derives albums, artists and credits again.
#include <algorithm>
#include <cmath>
#include <filesystem>

#include <fmt/format.h>

#include "backends/local/local_backend.hpp"
#include "base/async.hpp"
#include "base/clock.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "base/worker.hpp"
#include "kz_core/artist_ref.hpp"
#include "kz_core/ids.hpp"
#include "kz_core/names.hpp"
#include "kz_core/release_type.hpp"
#include "kz_core/series_part.hpp"
#include "tags/read.hpp"

namespace backends::local {

using kz::MetadataField;
using kz::local::LocalDb;
using kz::local::TagChanges;

namespace {

using Changes = kz::MetadataChanges;

// A null pointer means that the map lacks the key, so the field stays as it is. A key that is
// present with a null value still gives a pointer, which is how clearing a field differs from
// leaving it alone. The pointer leads into the map and lasts no longer than its entry.
const kz::MetadataValue* valueOf(const Changes& changes, MetadataField field) {
  auto it = changes.find(field);
  return it == changes.end() ? nullptr : &it->second;
}

// An absent key, a null value and a value of another type all give none here, so a caller that
// must tell "cleared" from "not edited" also asks the map with contains.
std::optional<std::string> textIn(const Changes& changes, MetadataField field) {
  auto* v = valueOf(changes, field);
  if (!v) return std::nullopt;
  if (auto* text = std::get_if<std::string>(v)) return *text;
  return std::nullopt;
}

// An empty list comes back as a list, not as none, so callers treat it as an edit that leaves no
// names.
std::optional<std::vector<std::string>> listIn(const Changes& changes, MetadataField field) {
  auto* v = valueOf(changes, field);
  if (!v) return std::nullopt;
  if (auto* list = std::get_if<std::vector<std::string>>(v)) return *list;
  return std::nullopt;
}

// A real number counts only when it has no fraction: 3.0 gives 3, while 3.5 gives none. Infinity
// equals its own floor, so the finite test has to come first to keep it from the cast.
std::optional<std::int64_t> wholeIn(const Changes& changes, MetadataField field) {
  auto* v = valueOf(changes, field);
  if (!v) return std::nullopt;
  if (auto* n = std::get_if<std::int64_t>(v)) return *n;
  if (auto* d = std::get_if<double>(v); d && std::isfinite(*d) && std::floor(*d) == *d)
    return static_cast<std::int64_t>(*d);
  return std::nullopt;
}

// Whole numbers are widened, so a series part given as 2 reads the same as one given as 2.0.
std::optional<double> realIn(const Changes& changes, MetadataField field) {
  auto* v = valueOf(changes, field);
  if (!v) return std::nullopt;
  if (auto* d = std::get_if<double>(v)) return *d;
  if (auto* n = std::get_if<std::int64_t>(v)) return static_cast<double>(*n);
  return std::nullopt;
}

// None and false are different answers: none leaves the compilation mark alone, false takes it
// off.
std::optional<bool> flagIn(const Changes& changes, MetadataField field) {
  auto* v = valueOf(changes, field);
  if (!v) return std::nullopt;
  if (auto* b = std::get_if<bool>(v)) return *b;
  return std::nullopt;
}

/// The whole number of a present key, 0 (which removes the item) for a cleared one.
std::optional<int> numberIn(const Changes& changes, MetadataField field) {
  // Only a missing key gives none. A present value that is not whole, such as 3.5, ends as 0 just
  // as a null does.
  if (!changes.contains(field)) return std::nullopt;
  return static_cast<int>(wholeIn(changes, field).value_or(0));
}

/// The trimmed text of a present key, a null value giving the empty text.
std::optional<std::string> trimmedIn(const Changes& changes, MetadataField field) {
  if (!changes.contains(field)) return std::nullopt;
  return std::string(base::text::trim(textIn(changes, field).value_or("")));
}

// Order and duplicates stay; only blank entries drop out. For example " calm ", "  " and "live"
// become "calm" and "live".
std::vector<std::string> trimmedEntries(const std::vector<std::string>& list) {
  std::vector<std::string> out;
  for (const auto& entry : list) {
    auto trimmed = base::text::trim(entry);
    if (!trimmed.empty()) out.emplace_back(trimmed);
  }
  return out;
}

// Trims the entries the same way as moreTagsOf, so that the moods column and the file's tag are
// built from the same list. None, for a value that is not a list, ends as NULL in the column.
std::optional<std::string> joinedMoods(const Changes& changes) {
  auto list = listIn(changes, MetadataField::moods);
  if (!list) return std::nullopt;
  return LocalDb::joinMoods(trimmedEntries(*list));
}

// Text that gives no release type ends as the empty text. moreTagsOf passes that on as a present,
// empty change, and mirrorMoreTags turns it into NULL for the row.
std::string releaseTypeText(const std::optional<std::string>& text) {
  return kz::releaseTypeOf({std::string(base::text::trim(text.value_or("")))}).value_or("");
}

// Goes by the extension alone, whatever its case: "Song.M4A" counts, and the file itself is not
// opened.
bool isMp4(const std::string& path) {
  auto extension = base::text::asciiLower(std::filesystem::path(path).extension().string());
  return extension == ".m4a" || extension == ".m4b" || extension == ".mp4";
}

/// The line a row holds unless reading the tags made it up by joining the names with ", ": then the file's own
/// line, when it is the same; none otherwise. Reads the file off the UI thread.
base::Task<std::optional<std::string>> fileLine(std::optional<std::string> rowLine, std::optional<std::string> rowNames,
                                                std::string path, bool album) {
  // Only a line that equals the joined names is in doubt. With the names Ann and Bob, a row line
  // "Ann feat. Bob" is returned at once, while "Ann, Bob" may be the file's own or made up, and
  // only the file can tell.
  auto names = LocalDb::splitArtists(rowNames);
  if (names.size() < 2 || rowLine != base::text::join(names, ", ")) co_return rowLine;
  try {
    // The lambda holds its own copies of the path and the flag and touches neither the database
    // nor the backend, since it runs on another thread.
    auto line = co_await base::runInWorker([path, album] {
      auto tags = ::tags::readMetadata(path);
      return std::string(base::text::trim(album ? tags.albumArtist : tags.artist));
    });
    // The row line has a value here: the test above lets only a line equal to the joined names
    // come this far.
    if (line == *rowLine) co_return rowLine;
  } catch (const std::exception& e) {
    // A file that can't be read counts as one without a line of its own, so the edit goes on and a
    // new line is made from the names.
    base::log("can't read the artist line of a file: {}", e.what());
  }
  co_return std::nullopt;
}

/// The display line to write for new names.
base::Task<std::string> lineFor(std::vector<std::string> names, std::optional<std::string> rowLine,
                                std::optional<std::string> rowNames, std::string path, bool album) {
  // With no name or a single one there is no joined line to preserve, so the file is not read and
  // artistLine gets none to keep.
  std::optional<std::string> keep;
  if (names.size() >= 2) keep = co_await fileLine(rowLine, rowNames, path, album);
  co_return kz::artistLine(names, keep, !isMp4(path));
}

// Asks whether the key is present, not what it holds, because clearing a field changes the index
// as much as setting it. An edit of title, track number, moods, comment or bpm alone goes without
// a rebuild.
bool needsRebuild(const Changes& changes) {
  static constexpr std::array kIndexed = {
      MetadataField::artist,   MetadataField::album,    MetadataField::albumArtist,  MetadataField::compilation,
      MetadataField::year,     MetadataField::genres,   MetadataField::composer,     MetadataField::conductor,
      MetadataField::lyricist, MetadataField::grouping, MetadataField::originalYear, MetadataField::releaseType,
      MetadataField::label,    MetadataField::narrator, MetadataField::series,       MetadataField::seriesPart};
  return std::any_of(kIndexed.begin(), kIndexed.end(), [&](auto field) { return changes.contains(field); });
}

// Rock and Jazz give "Rock; Jazz". None becomes a NULL parameter, which the COALESCE in the
// callers' updates reads as "keep the column"; an empty list gives empty text, which replaces it.
std::optional<std::string> genresLine(const std::optional<std::vector<std::string>>& genres) {
  if (!genres) return std::nullopt;
  return base::text::join(*genres, "; ");
}

}  // namespace

// ---- what can be edited ----

std::set<MetadataField> LocalBackend::editableFields(kz::ItemKind kind) const {
  using F = MetadataField;
  switch (kind) {
    case kz::ItemKind::track:
      return {F::title,      F::artist,   F::album,     F::albumArtist, F::year,     F::genres,       F::trackNumber,
              F::discNumber, F::composer, F::conductor, F::lyricist,    F::grouping, F::discSubtitle, F::originalYear,
              F::moods,      F::comment,  F::bpm,       F::narrator,    F::series,   F::seriesPart};
    // An album's title is written to the album tag of its tracks, not to their titles. The summary
    // goes into no file: editAlbums stores it in the album's row.
    case kz::ItemKind::album:
      return {F::title,       F::albumArtist,  F::compilation, F::year,     F::genres, F::summary,
              F::releaseType, F::originalYear, F::label,       F::narrator, F::series, F::seriesPart};
    // Here the title is the artist's name, and a new one is written into the files of the artist's
    // tracks and albums.
    case kz::ItemKind::artist:
      return {F::title, F::summary};
  }
  return {};
}

// ---- change maps to tag changes ----

std::optional<std::vector<std::string>> LocalBackend::composersIn(const Changes& changes) {
  // A composer list wins even when it is empty, and the narrator is then not used for the
  // composers. Only without such a list does the narrator's text, split into names, take their
  // place.
  if (auto list = listIn(changes, MetadataField::composer)) return kz::splitNames(*list);
  if (auto narrator = textIn(changes, MetadataField::narrator)) return kz::splitNames({*narrator});
  return std::nullopt;
}

TagChanges LocalBackend::bookTagsOf(const Changes& changes) {
  TagChanges out;
  out.series = textIn(changes, MetadataField::series);
  // The key is tested apart from its value: a cleared part becomes the empty text, a change to be
  // written, while an absent key leaves the tag change unset.
  if (changes.contains(MetadataField::seriesPart)) {
    auto part = realIn(changes, MetadataField::seriesPart);
    out.seriesPart = part ? kz::partLabel(*part) : "";
  }
  return out;
}

TagChanges LocalBackend::moreTagsOf(const Changes& changes) {
  using F = MetadataField;
  TagChanges out;
  // The name lists and moods change only when the value is a list; a null there leaves them unset.
  // The texts and numbers below treat a present null as a clearing, giving empty text or 0.
  if (auto list = listIn(changes, F::conductor)) out.conductors = kz::splitNames(*list);
  if (auto list = listIn(changes, F::lyricist)) out.lyricists = kz::splitNames(*list);
  out.grouping = trimmedIn(changes, F::grouping);
  out.discSubtitle = trimmedIn(changes, F::discSubtitle);
  out.comment = trimmedIn(changes, F::comment);
  out.label = trimmedIn(changes, F::label);
  out.year = numberIn(changes, F::year);
  out.trackNumber = numberIn(changes, F::trackNumber);
  out.discNumber = numberIn(changes, F::discNumber);
  out.originalYear = numberIn(changes, F::originalYear);
  out.bpm = numberIn(changes, F::bpm);
  if (auto list = listIn(changes, F::moods)) out.moods = trimmedEntries(*list);
  if (changes.contains(F::releaseType)) out.releaseType = releaseTypeText(textIn(changes, F::releaseType));
  return out;
}

// ---- the database side ----

void LocalBackend::setCredits(std::int64_t trackRow, kz::CreditRole role, const std::vector<std::string>& names) {
  // replaceCredits is given the track's whole set of credits, so the stored ones are read first
  // and those of other roles handed back with the new names. Leaving them out of the list would
  // lose them.
  auto stored = reads().creditsOf({trackRow}, true)[trackRow];
  std::vector<kz::Credit> kept;
  for (const auto& credit : stored)
    if (credit.role != role) kept.push_back({credit.role, credit.name, std::nullopt, credit.instrument});
  std::vector<kz::Credit> fresh;
  fresh.reserve(names.size());
  for (const auto& name : names) fresh.push_back({role, name, std::nullopt, std::nullopt});
  std::vector<kz::Credit> all;
  // Composers go in front, other roles at the end. With composer Ann and conductor Bob stored,
  // setting composer Cy gives Cy, Bob; setting lyricist Dee instead gives Ann, Bob, Dee. An empty
  // list of names removes the role.
  if (role == kz::CreditRole::composer) {
    all = fresh;
    all.insert(all.end(), kept.begin(), kept.end());
  } else {
    all = kept;
    all.insert(all.end(), fresh.begin(), fresh.end());
  }
  main().replaceCredits(trackRow, all);
}

void LocalBackend::mirrorBookTags(std::int64_t trackRow, const Changes& changes) {
  using F = MetadataField;
  if (!changes.contains(F::narrator) && !changes.contains(F::series) && !changes.contains(F::seriesPart)) return;
  // Needs a text value, so a null leaves the column alone. A blank text is trimmed to nothing and
  // stored as NULL, which the last statement of this method relies on.
  if (auto series = textIn(changes, F::series))
    main().db().run("UPDATE tracks SET series = NULLIF(trim(?), '') WHERE id = ?", *series, trackRow);
  // Tests the key, not the value: a cleared part has to reach the column as NULL.
  if (changes.contains(F::seriesPart))
    main().db().run("UPDATE tracks SET series_part = ? WHERE id = ?", realIn(changes, F::seriesPart), trackRow);
  // Keeps the rule that a track without a series has no part number. It must run after both
  // updates: a blank series sent with part 3 first stores the 3, and this takes it out again.
  main().db().run("UPDATE tracks SET series_part = NULL WHERE id = ? AND series IS NULL", trackRow);
}

void LocalBackend::mirrorMoreTags(std::int64_t trackRow, const Changes& changes) {
  using F = MetadataField;
  using Value = std::variant<std::optional<std::string>, std::optional<std::int64_t>>;
  std::vector<std::pair<std::string, Value>> sets;
  // The number columns hold either a positive number or NULL. A cleared value, 0 and a negative
  // one all end as NULL.
  auto positive = [&](F field) -> std::optional<std::int64_t> {
    auto n = wholeIn(changes, field);
    return n && *n > 0 ? n : std::nullopt;
  };
  if (changes.contains(F::grouping))
    sets.emplace_back("grouping_tag", base::text::trimmedOrNone(textIn(changes, F::grouping)));
  if (changes.contains(F::discSubtitle))
    sets.emplace_back("disc_subtitle", base::text::trimmedOrNone(textIn(changes, F::discSubtitle)));
  if (changes.contains(F::year)) sets.emplace_back("year", positive(F::year));
  if (changes.contains(F::trackNumber)) sets.emplace_back("track_no", positive(F::trackNumber));
  if (changes.contains(F::discNumber)) sets.emplace_back("disc_no", positive(F::discNumber));
  if (changes.contains(F::originalYear)) sets.emplace_back("original_year", positive(F::originalYear));
  if (changes.contains(F::moods)) sets.emplace_back("moods", joinedMoods(changes));
  if (changes.contains(F::comment))
    sets.emplace_back("comment", base::text::trimmedOrNone(textIn(changes, F::comment)));
  if (changes.contains(F::bpm)) sets.emplace_back("bpm", positive(F::bpm));
  if (changes.contains(F::releaseType)) {
    auto type = releaseTypeText(textIn(changes, F::releaseType));
    sets.emplace_back("release_type", type.empty() ? std::nullopt : std::optional(type));
  }
  if (changes.contains(F::label)) sets.emplace_back("label", base::text::trimmedOrNone(textIn(changes, F::label)));
  // Without this test an edit that touches none of these columns would build an UPDATE with an
  // empty SET list, which is not valid SQL.
  if (!sets.empty()) {
    std::vector<std::string> assignments;
    assignments.reserve(sets.size());
    for (const auto& [column, value] : sets) assignments.push_back(column + " = ?");
    // Only the column names written out above enter the statement's text; the values are bound.
    auto s = main().db().prepare("UPDATE tracks SET " + base::text::join(assignments, ", ") + " WHERE id = ?");
    // Both loops walk the same list, so placeholders and values stay in step, and the row comes
    // last. With year and bpm edited, the year is bound at 1, the bpm at 2 and the row at 3.
    int index = 0;
    for (const auto& [column, value] : sets) std::visit([&](const auto& v) { s.bind(++index, v); }, value);
    s.bind(++index, trackRow);
    s.run();
  }
  // Conductors and lyricists are credits, not columns of this table. The names are split as in
  // moreTagsOf, so that file and rows agree.
  if (auto list = listIn(changes, F::conductor)) setCredits(trackRow, kz::CreditRole::conductor, kz::splitNames(*list));
  if (auto list = listIn(changes, F::lyricist)) setCredits(trackRow, kz::CreditRole::lyricist, kz::splitNames(*list));
}

// ---- edits ----

base::Task<> LocalBackend::updateMetadata(kz::MetadataEdit edit) {
  switch (edit.kind) {
    case kz::ItemKind::track:
      co_await editTracks(std::move(edit));
      break;
    case kz::ItemKind::album:
      co_await editAlbums(std::move(edit));
      break;
    case kz::ItemKind::artist:
      co_await editArtists(std::move(edit));
      break;
  }
}

// The common end of the three kinds of edit. True means that all is written and any rebuild done;
// false means that the write queue was no longer open, and the caller must not go on to its
// summaries. A failure is raised, not returned.
base::Task<bool> LocalBackend::endEdit(std::vector<TagWrites::FileWrite> writes, std::exception_ptr failure,
                                       bool rebuild) {
  // Carried over when a changed album or album artist gives a track new rows in the rebuild.
  std::vector<std::int64_t> changed;
  // A failure from the gathering stage skips the writing altogether: no file is touched, the list
  // of changed rows stays empty, and the failure is raised at the end without a rebuild.
  if (!failure) {
    auto outcome = co_await tagWrites_->writeAll(std::move(writes));
    if (!outcome.open) co_return false;
    changed = outcome.storedRows();
    failure = outcome.firstFailure();
  }
  if (!failure) {
    if (rebuild) co_await rebuildCarrying(std::move(changed));
    co_return true;
  }
  // The tracks written before the failure keep their new rows: rebuild so that albums and artists agree with them,
  // and so that an album or artist they renamed keeps what it was given, before the failure is raised.
  if (rebuild && !changed.empty()) {
    // A second failure is only logged, so that the caller gets the first one, which tells why the
    // edit did not go through.
    try {
      co_await rebuildCarrying(std::move(changed));
    } catch (const std::exception& e) {
      base::log("the rebuild after a failed edit failed too: {}", e.what());
    }
  }
  std::rethrow_exception(failure);
}

// Lets the event loop run once in each batch of rows, so a long edit does not hold it up. The
// closed flag is read after the pause because the source may close during it; on false, callers
// drop what they have gathered.
base::Task<bool> LocalBackend::breathe(std::size_t read) {
  if (read % kRowsPerTransaction == 0) co_await base::yieldToLoop();
  co_return !closed_;
}

base::Task<> LocalBackend::editTracks(kz::MetadataEdit edit) {
  using F = MetadataField;
  if (!co_await writable()) co_return;
  const auto& changes = edit.changes;
  // What the changes mean is the same for each track, so it is worked out once, before the loop;
  // only the display lines depend on the row and its file.
  const auto composers = composersIn(changes);
  const auto book = bookTagsOf(changes);
  const auto more = moreTagsOf(changes);
  const auto artists = listIn(changes, F::artist);
  const auto albumArtists = listIn(changes, F::albumArtist);
  const auto compilation = flagIn(changes, F::compilation);
  const auto title = textIn(changes, F::title);
  const auto albumTitle = textIn(changes, F::album);
  const auto genres = listIn(changes, F::genres);
  // Nothing is written while the loop runs. The writes are gathered and handed over together, so
  // an error while preparing the last track leaves the earlier ones untouched too.
  std::vector<TagWrites::FileWrite> writes;
  std::exception_ptr failure;
  try {
    std::size_t read = 0;
    for (const auto& id : edit.ids) {
      if (!co_await breathe(++read)) co_return;
      const auto row = kz::local::rowNumberOf(id);
      auto s =
          main().db().prepare("SELECT path, artist, artists, album_artist, album_artists FROM tracks WHERE id = ?");
      s.bind(1, row);
      // An id without a row is passed over, and the other tracks are still edited.
      if (!s.step()) continue;
      const auto path = s.columnText(0);
      const auto rowArtist = s.columnOptionalText(1);
      const auto rowArtists = s.columnOptionalText(2);
      const auto rowAlbumArtist = s.columnOptionalText(3);
      const auto rowAlbumArtists = s.columnOptionalText(4);
      s.reset();  // no read stays open across the awaits below
      TagChanges tags;
      tags.title = title;
      tags.album = albumTitle;
      tags.compilation = compilation;
      tags.genres = genres;
      tags.composers = composers;
      tags.series = book.series;
      tags.seriesPart = book.seriesPart;
      // These stay none unless their names are edited, and the update below then keeps the
      // columns. When set, one text serves both the tag and the row.
      std::optional<std::string> artistLineText;
      std::optional<std::string> albumArtistLine;
      if (artists) {
        tags.artists = *artists;
        artistLineText = co_await lineFor(*artists, rowArtist, rowArtists, path, false);
        tags.artist = artistLineText;
      }
      if (albumArtists) {
        tags.albumArtists = *albumArtists;
        albumArtistLine = co_await lineFor(*albumArtists, rowAlbumArtist, rowAlbumArtists, path, true);
        tags.albumArtist = albumArtistLine;
      }
      tags = tags.then(more);
      // The row's half of the edit, which travels with the tag changes. Capturing by value copies
      // the whole change map, though it is named through a reference here, so the lambda does not
      // depend on this coroutine's frame.
      auto values = [=, this] {
        mirrorBookTags(row, changes);
        mirrorMoreTags(row, changes);
        // A NULL parameter keeps its column, so one statement serves any mix of edited fields. The
        // sort key is given exactly when the title is, which keeps the two in step.
        main().db().run(
            "UPDATE tracks SET title = COALESCE(?, title), sort_title = COALESCE(?, sort_title), artist = "
            "COALESCE(?, artist), album = COALESCE(?, album), album_artist = COALESCE(?, album_artist), genres = "
            "COALESCE(?, genres) WHERE id = ?",
            title, title ? std::optional(LocalDb::sortKey(*title)) : std::nullopt, artistLineText, albumTitle,
            albumArtistLine, genresLine(genres), row);
        if (artists) main().db().run("UPDATE tracks SET artists = ? WHERE id = ?", LocalDb::joinArtists(*artists), row);
        if (albumArtists)
          main().db().run("UPDATE tracks SET album_artists = ? WHERE id = ?", LocalDb::joinArtists(*albumArtists), row);
        // Off is stored as NULL, not 0. COALESCE would read that NULL as "not edited", so the mark
        // needs a statement of its own.
        if (compilation)
          main().db().run("UPDATE tracks SET compilation = ? WHERE id = ?",
                          *compilation ? std::optional<std::int64_t>(1) : std::nullopt, row);
        // Comes after mirrorMoreTags has set the conductors and lyricists; setCredits reads the
        // stored credits again and so keeps them.
        if (composers) setCredits(row, kz::CreditRole::composer, *composers);
      };
      writes.push_back({.trackRow = row, .path = path, .changes = std::move(tags), .values = std::move(values)});
    }
  } catch (...) {
    failure = std::current_exception();
  }
  co_await endEdit(std::move(writes), failure, needsRebuild(changes));
}

base::Task<> LocalBackend::editAlbums(kz::MetadataEdit edit) {
  using F = MetadataField;
  if (!co_await writable()) co_return;
  const auto& changes = edit.changes;
  const auto title = textIn(changes, F::title);
  const auto albumArtists = listIn(changes, F::albumArtist);
  const auto compilation = flagIn(changes, F::compilation);
  const auto genres = listIn(changes, F::genres);
  const auto composers = composersIn(changes);
  const auto book = bookTagsOf(changes);
  const auto more = moreTagsOf(changes);
  // Only these four fields may reach the rows through mirrorMoreTags, matching the four taken from
  // the same set for the tags below. A track number in the changes must not be given to the whole
  // album. Null values are copied too, so clearing works.
  Changes albumMore;
  for (auto field : {F::year, F::originalYear, F::releaseType, F::label})
    if (auto* v = valueOf(changes, field)) albumMore.insert_or_assign(field, *v);
  // One track stands for each album, because the rebuild may move the tracks to a new album row.
  // The summary is stored afterwards in whichever album that track belongs to then.
  std::vector<std::int64_t> firstTracks;
  std::vector<TagWrites::FileWrite> writes;
  std::exception_ptr failure;
  try {
    std::size_t read = 0;
    for (const auto& albumId : edit.ids) {
      auto s = main().db().prepare("SELECT id, path, album_artist, album_artists FROM tracks WHERE album_id = ?");
      s.bind(1, kz::local::rowNumberOf(albumId));
      struct Row {
        std::int64_t id;
        std::string path;
        std::optional<std::string> line, names;
      };
      // The rows are read out in full first, since the loop over them pauses for file reads and
      // for the event loop.
      std::vector<Row> rows;
      while (s.step())
        rows.push_back({s.columnInt(0), s.columnText(1), s.columnOptionalText(2), s.columnOptionalText(3)});
      if (!rows.empty()) firstTracks.push_back(rows.front().id);
      for (const auto& row : rows) {
        if (!co_await breathe(++read)) co_return;
        std::optional<std::string> line;
        if (albumArtists) line = co_await lineFor(*albumArtists, row.line, row.names, row.path, true);
        // The tag and the row can differ here. When the album becomes a compilation without new
        // album artists, the file is given the line it already stands for, while the row's column
        // stays as it is, because the update below uses the other variable.
        std::optional<std::string> albumArtistTag = line;
        // An unset flag and false both fail this comparison; only an edit that turns the mark on
        // gets here.
        if (!albumArtists && compilation == true)
          albumArtistTag = co_await fileLine(row.line, row.names, row.path, true);
        TagChanges tags;
        tags.album = title;
        tags.albumArtist = albumArtistTag;
        tags.albumArtists = albumArtists;
        tags.compilation = compilation;
        tags.year = more.year;
        tags.genres = genres;
        tags.composers = composers;
        tags.series = book.series;
        tags.seriesPart = book.seriesPart;
        tags.originalYear = more.originalYear;
        tags.releaseType = more.releaseType;
        tags.label = more.label;
        auto values = [=, this, id = row.id] {
          mirrorMoreTags(id, albumMore);
          main().db().run(
              "UPDATE tracks SET album = COALESCE(?, album), genres = COALESCE(?, genres), album_artist = "
              "COALESCE(?, album_artist) WHERE id = ?",
              title, genresLine(genres), line, id);
          if (albumArtists)
            main().db().run("UPDATE tracks SET album_artists = ? WHERE id = ?", LocalDb::joinArtists(*albumArtists),
                            id);
          if (compilation)
            main().db().run("UPDATE tracks SET compilation = ? WHERE id = ?",
                            *compilation ? std::optional<std::int64_t>(1) : std::nullopt, id);
          mirrorBookTags(id, changes);
          if (composers) setCredits(id, kz::CreditRole::composer, *composers);
        };
        writes.push_back(
            {.trackRow = row.id, .path = row.path, .changes = std::move(tags), .values = std::move(values)});
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // The closed flag is asked again because the source may have closed during the writes or the
  // rebuild. The summaries come last, once the tracks point at their final albums.
  if (!co_await endEdit(std::move(writes), failure, true) || closed_) co_return;
  const auto summary = textIn(changes, F::summary);
  for (auto first : firstTracks)
    main().db().run(
        "UPDATE albums SET summary = COALESCE(?, summary) WHERE id = (SELECT album_id FROM tracks WHERE id = ?)",
        summary, first);
}

base::Task<> LocalBackend::editArtists(kz::MetadataEdit edit) {
  using F = MetadataField;
  if (!co_await writable()) co_return;
  const auto newName = textIn(edit.changes, F::title);
  std::vector<std::pair<std::int64_t, std::string>> named;  // library row, the name after the edit
  std::vector<TagWrites::FileWrite> writes;
  std::exception_ptr failure;
  try {
    std::size_t read = 0;
    for (const auto& artistId : edit.ids) {
      const auto artistRow = kz::local::rowNumberOf(artistId);
      auto a = main().db().prepare("SELECT library_id, name FROM artists WHERE id = ?");
      a.bind(1, artistRow);
      if (!a.step()) continue;
      const auto library = a.columnInt(0);
      const auto current = a.columnText(1);
      a.reset();
      // Noted before the test for a new name, so an edit of the summary alone still finds its
      // artist below. Such an edit adds no file writes.
      named.emplace_back(library, newName.value_or(current));
      if (!newName) continue;
      const auto& name = *newName;
      // The new name may itself stand for several artists. The display columns get it whole, the
      // name lists get the split.
      const auto split = kz::ArtistRef::split(name);
      // Takes in the artist's own tracks and also each track on an album credited to the artist,
      // whoever performs it. Both places use the same numbered parameter, so it is bound once.
      auto s = main().db().prepare(
          "SELECT id, path, artist, album_artist, album_artists FROM tracks WHERE artist_id = ?1 OR album_id IN "
          "(SELECT album_id FROM album_artists WHERE artist_id = ?1)");
      s.bind(1, artistRow);
      struct Row {
        std::int64_t id;
        std::string path;
        std::optional<std::string> artist, albumArtist, albumArtists;
      };
      std::vector<Row> rows;
      while (s.step())
        rows.push_back({s.columnInt(0), s.columnText(1), s.columnOptionalText(2), s.columnOptionalText(3),
                        s.columnOptionalText(4)});
      for (const auto& row : rows) {
        if (!co_await breathe(++read)) co_return;
        TagChanges tags;
        auto names = LocalDb::splitArtists(row.albumArtists);
        bool artistMatches = false;
        // With a list of album artists only the matching entry changes: renaming Ann to Eve turns
        // Ann and Bob into "Eve; Bob". The track's artist follows only when its whole line is the
        // old name, so "Ann feat. Bob" stays.
        if (!names.empty()) {
          for (auto& n : names)
            if (base::text::equalsIgnoringCase(n, current)) n = name;
          tags.albumArtist = base::text::join(names, "; ");
          tags.albumArtists = names;
          artistMatches = row.artist && base::text::equalsIgnoringCase(*row.artist, current);
          if (artistMatches) tags.artist = name;
        } else {
          // Without a list the album artist is replaced as a whole, and the track's artist goes
          // along when it was the same text.
          tags.albumArtist = name;
          if (row.artist == row.albumArtist) tags.artist = name;
        }
        // Both branches above have set the album artist, so it can be read here. It is copied into
        // the lambda before the tag changes are moved away.
        auto values = [=, this, id = row.id, line = *tags.albumArtist] {
          if (!names.empty()) {
            main().db().run("UPDATE tracks SET album_artist = ?, album_artists = ? WHERE id = ?", line,
                            LocalDb::joinArtists(names), id);
            if (artistMatches)
              main().db().run("UPDATE tracks SET artist = ?, artists = ? WHERE id = ?", name,
                              LocalDb::joinArtists(split), id);
          } else {
            // In an UPDATE the right-hand sides see the row as it was before, so both CASE tests
            // compare the old artist with the old album artist, although the same statement
            // replaces the latter.
            main().db().run(
                "UPDATE tracks SET album_artist = ?1, album_artists = ?2, artist = CASE WHEN artist = album_artist "
                "THEN ?1 ELSE artist END, artists = CASE WHEN artist = album_artist THEN ?2 ELSE artists END WHERE "
                "id = ?3",
                name, LocalDb::joinArtists(split), id);
          }
        };
        writes.push_back(
            {.trackRow = row.id, .path = row.path, .changes = std::move(tags), .values = std::move(values)});
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!co_await endEdit(std::move(writes), failure, true) || closed_) co_return;
  const auto summary = textIn(edit.changes, F::summary);
  // The artist is looked up by library and name, not by the id from the request, since the rebuild
  // derives the artists again and a renamed one may have another row.
  for (const auto& [library, name] : named)
    main().db().run("UPDATE artists SET summary = COALESCE(?, summary) WHERE library_id = ? AND key = lower(?)",
                    summary, library, name);
}

// ---- ratings and plays ----

base::Task<double> LocalBackend::setRating(std::string itemId, double rating) {
  std::string table;
  // The first character of an id tells its kind. An empty id is read as a zero character, so it
  // falls to the default and is refused like an unknown kind.
  switch (itemId.empty() ? '\0' : itemId[0]) {
    case kz::local::kTrack:
      table = "tracks";
      break;
    case kz::local::kAlbum:
      table = "albums";
      break;
    case kz::local::kArtist:
      table = "artists";
      break;
    default:
      throw std::invalid_argument("Cannot rate " + itemId);
  }
  // Stored ratings are whole numbers from 1 to 10: 0.3 gives 1, 7.5 gives 8 and 12 gives 10. Zero
  // or less means no rating, stored as NULL.
  const double value = rating > 0 ? std::round(std::clamp(rating, 1.0, 10.0)) : 0.0;
  // The rounded value is returned even when the database can't be written; nothing is stored then.
  if (!co_await writable()) co_return value;
  main().db().run("UPDATE " + table + " SET rating = ? WHERE id = ?",
                  value > 0 ? std::optional<double>(value) : std::nullopt, kz::local::rowNumberOf(itemId));
  co_return value;
}

base::Task<> LocalBackend::reportPlayback(kz::Track track, kz::PlaybackState state,
                                          std::chrono::milliseconds position) {
  const auto& id = track->id;
  const auto duration = track->duration.count();
  // A play counts from nine tenths of the length: with a duration of 200000, from position 180000
  // on. A duration of 0 never counts, as any position would pass the test otherwise.
  const bool nearEnd = duration > 0 && static_cast<double>(position.count()) >= 0.9 * static_cast<double>(duration);
  if (state == kz::PlaybackState::stopped) {
    // The stopped report carries where the track really ended. Reports while playing come only every few
    // seconds, so a short track played to its end may never have had one in its last tenth: count it here,
    // unless a report while it played already did.
    const bool counted = countedTrackId_ == id;
    // Forgetting the track at its stop lets the next play of the same track count again.
    if (counted) countedTrackId_.reset();
    // The tag-write queue is told of the stop before the early return below, whether or not the
    // play counts.
    tagWrites_->stopped(id);
    if (counted || !nearEnd) co_return;
  } else {
    // Any state but stopped comes here, so the queue goes on treating a paused track as playing.
    tagWrites_->playing(id);
    if (countedTrackId_ == id || !nearEnd) co_return;
    // Set before the wait below, so that another report arriving in the meantime does not count
    // the same play twice.
    countedTrackId_ = id;
  }
  if (!co_await writable()) co_return;
  main().db().run("UPDATE tracks SET play_count = play_count + 1, last_played = ? WHERE id = ?", base::wallMs(),
                  kz::local::rowNumberOf(id));
}

}  // namespace backends::local
