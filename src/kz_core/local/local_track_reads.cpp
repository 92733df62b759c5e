// Track rows made into tracks with their credits: short lists row by row, long ones in chunks made into records on
// a few threads while the statement's thread reads on.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_set>

#include <fmt/format.h>

#include "base/text.hpp"
#include "kz_core/ids.hpp"
#include "kz_core/local/local_reads.hpp"
#include "kz_core/local/local_rows.hpp"

namespace kz::local {
namespace {

constexpr std::size_t kCreditSlice = 500;
constexpr std::size_t kCreditsOneSweepAbove = 2000;

/// Rows copied out of a statement with the values of the columns a track is made of, so that another thread can
/// make them records. The rows of one chunk share two buffers, so that copying a row allocates nothing.
class RawRows {
  struct Slot {
    base::ColumnType type = base::ColumnType::null;
    std::size_t offset = 0, size = 0;
    union {
      std::int64_t integer = 0;
      double real;
    };
  };

 public:
  /// `count` is the statement's column count; only the columns `used` are copied (the others stay NULL).
  RawRows(int count, const std::vector<int>& used, std::size_t rows) : count_(count), used_(&used) {
    slots_.reserve(static_cast<std::size_t>(count) * rows);
  }

  void capture(base::Statement& s) {
    const std::size_t first = slots_.size();
    slots_.resize(first + static_cast<std::size_t>(count_));
    for (int i : *used_) {
      Slot& slot = slots_[first + static_cast<std::size_t>(i)];
      slot.type = s.columnType(i);
      switch (slot.type) {
        case base::ColumnType::integer:
          slot.integer = s.columnInt(i);
          break;
        case base::ColumnType::real:
          slot.real = s.columnReal(i);
          break;
        case base::ColumnType::text:
        case base::ColumnType::blob: {
          // Read in place: this thread is the one that every row waits for.
          const std::string_view value = s.columnView(i);
          slot.offset = text_.size();
          slot.size = value.size();
          text_ += value;
          break;
        }
        case base::ColumnType::null:
          break;
      }
    }
  }
  std::size_t size() const { return count_ > 0 ? slots_.size() / static_cast<std::size_t>(count_) : 0; }
  bool empty() const { return slots_.empty(); }
  /// Forgets the rows and keeps the room they took, for the next chunk.
  void clear() {
    slots_.clear();
    text_.clear();
  }

  /// One captured row, read like a statement's row.
  class Row {
   public:
    Row(const RawRows& rows, std::size_t index) : rows_(rows), first_(index * static_cast<std::size_t>(rows.count_)) {}
    bool isNull(int i) const { return slot(i).type == base::ColumnType::null; }
    base::ColumnType columnType(int i) const { return slot(i).type; }
    std::int64_t columnInt(int i) const {
      const Slot& v = slot(i);
      return v.type == base::ColumnType::integer ? v.integer
             : v.type == base::ColumnType::real  ? static_cast<std::int64_t>(v.real)
                                                 : 0;
    }
    double columnReal(int i) const {
      const Slot& v = slot(i);
      return v.type == base::ColumnType::real      ? v.real
             : v.type == base::ColumnType::integer ? static_cast<double>(v.integer)
                                                   : 0.0;
    }
    std::string columnText(int i) const {
      const Slot& v = slot(i);
      if (v.type == base::ColumnType::text || v.type == base::ColumnType::blob)
        return rows_.text_.substr(v.offset, v.size);
      if (v.type == base::ColumnType::integer) return std::to_string(v.integer);
      if (v.type == base::ColumnType::real) return fmt::format("{}", v.real);
      return {};
    }

   private:
    const Slot& slot(int i) const { return rows_.slots_[first_ + static_cast<std::size_t>(i)]; }
    const RawRows& rows_;
    std::size_t first_;
  };
  Row row(std::size_t index) const { return Row(*this, index); }

 private:
  int count_;
  const std::vector<int>* used_;
  std::vector<Slot> slots_;
  std::string text_;
};

/// The column positions of a tracks row, found once per statement.
struct TrackColumns {
  int id, title, sortTitle, artist, artistId, albumArtist, albumArtists, artists, album, albumId, duration, path,
      libraryId, artPath, trackNo, discNo, year, codec, bitrate, sampleRate, bitDepth, rating, gain, albumGain, peak,
      albumPeak, lastPlayed, playCount, added, genres, work, movementName, movementNo, movementCount, grouping, series,
      seriesPart, discSubtitle, originalYear, moods, comment, bpm;

  /// The positions of the columns a track is made from.
  std::vector<int> used() const {
    std::vector<int> out;
    for (int i : {id,      title,      sortTitle,    artist,       artistId,   albumArtist,   albumArtists,
                  artists, album,      albumId,      duration,     path,       libraryId,     artPath,
                  trackNo, discNo,     year,         codec,        bitrate,    sampleRate,    bitDepth,
                  rating,  gain,       albumGain,    peak,         albumPeak,  lastPlayed,    playCount,
                  added,   genres,     work,         movementName, movementNo, movementCount, grouping,
                  series,  seriesPart, discSubtitle, originalYear, moods,      comment,       bpm})
      if (i >= 0) out.push_back(i);
    return out;
  }

  explicit TrackColumns(const Columns& c)
      : id(c["id"]),
        title(c["title"]),
        sortTitle(c["sort_title"]),
        artist(c["artist"]),
        artistId(c["artist_id"]),
        albumArtist(c["album_artist"]),
        albumArtists(c["album_artists"]),
        artists(c["artists"]),
        album(c["album"]),
        albumId(c["album_id"]),
        duration(c["duration_ms"]),
        path(c["path"]),
        libraryId(c["library_id"]),
        artPath(c["art_path"]),
        trackNo(c["track_no"]),
        discNo(c["disc_no"]),
        year(c["year"]),
        codec(c["codec"]),
        bitrate(c["bitrate"]),
        sampleRate(c["sample_rate"]),
        bitDepth(c["bit_depth"]),
        rating(c["rating"]),
        gain(c["gain"]),
        albumGain(c["album_gain"]),
        peak(c["peak"]),
        albumPeak(c["album_peak"]),
        lastPlayed(c["last_played"]),
        playCount(c["play_count"]),
        added(c["added"]),
        genres(c["genres"]),
        work(c["work"]),
        movementName(c["movement_name"]),
        movementNo(c["movement_no"]),
        movementCount(c["movement_count"]),
        grouping(c["grouping_tag"]),
        series(c["series"]),
        seriesPart(c["series_part"]),
        discSubtitle(c["disc_subtitle"]),
        originalYear(c["original_year"]),
        moods(c["moods"]),
        comment(c["comment"]),
        bpm(c["bpm"]) {}
};

/// One track row made into track fields; `lib` gives the row's library.
template <class Row, class Lib>
TrackData trackData(Row& rows, const TrackColumns& c, Lib& lib) {
  TrackData t;
  t.id = idOf(kTrack, rows.columnInt(c.id));
  t.title = text(rows, c.title);
  t.sortTitle = optText(rows, c.sortTitle).value_or(t.title);
  t.artistName = text(rows, c.artist);
  const auto artistRow = optInteger(rows, c.artistId);
  t.artistId = prefixed(kArtist, artistRow);
  t.albumArtist = optText(rows, c.albumArtist);
  const auto albumArtistNames = LocalDb::splitArtists(optText(rows, c.albumArtists));
  for (std::size_t i = 0; i < albumArtistNames.size(); ++i)
    t.albumArtists.push_back({albumArtistNames[i], i == 0 ? t.artistId : std::nullopt});
  if (auto names = optText(rows, c.artists)) {
    const std::string firstAlbumArtist =
        !albumArtistNames.empty() ? albumArtistNames.front() : t.albumArtist.value_or("");
    for (auto& name : LocalDb::splitArtists(*names)) {
      const bool isAlbumArtist = base::text::equalsIgnoringCase(name, firstAlbumArtist);
      t.artists.push_back({std::move(name), isAlbumArtist ? t.artistId : std::nullopt});
    }
  }
  t.albumTitle = text(rows, c.album);
  t.albumId = prefixed(kAlbum, optInteger(rows, c.albumId));
  t.duration = std::chrono::milliseconds(c.duration < 0 ? 0 : rows.columnInt(c.duration));
  t.mediaKey = text(rows, c.path);
  t.file = t.mediaKey;
  t.library = lib(c.libraryId < 0 ? 0 : rows.columnInt(c.libraryId));
  t.thumb = optText(rows, c.artPath);
  t.index = optInt(rows, c.trackNo);
  t.discNumber = optInt(rows, c.discNo);
  t.year = optYear(rows, c.year);
  t.codec = optText(rows, c.codec);
  t.bitrate = optInt(rows, c.bitrate);
  t.sampleRate = optInt(rows, c.sampleRate);
  t.bitDepth = optInt(rows, c.bitDepth);
  t.rating = optReal(rows, c.rating);
  t.gain = optReal(rows, c.gain);
  t.albumGain = optReal(rows, c.albumGain);
  t.peak = optReal(rows, c.peak);
  t.albumPeak = optReal(rows, c.albumPeak);
  t.lastPlayedMs = optInteger(rows, c.lastPlayed);
  t.playCount = optInt(rows, c.playCount);
  t.addedMs = optInteger(rows, c.added);
  t.genres = splitGenres(optText(rows, c.genres));
  t.work = optText(rows, c.work);
  t.movementName = optText(rows, c.movementName);
  t.movementNumber = optInt(rows, c.movementNo);
  t.movementCount = optInt(rows, c.movementCount);
  t.grouping = optText(rows, c.grouping);
  t.series = optText(rows, c.series);
  t.seriesPart = optReal(rows, c.seriesPart);
  t.discSubtitle = optText(rows, c.discSubtitle);
  t.originalYear = optYear(rows, c.originalYear);
  t.moods = LocalDb::splitArtists(optText(rows, c.moods));
  t.comment = optText(rows, c.comment);
  t.bpm = optInt(rows, c.bpm);
  return t;
}

/// Makes captured rows into tracks on a few threads while the statement's own thread goes on reading; the
/// chunks keep their order. The credits are only looked up and copied, never changed, since one track can stand
/// in several rows (a playlist may hold it twice).
class ChunkMapper {
 public:
  using Credits = std::map<std::int64_t, std::vector<Credit>>;

  ChunkMapper(const TrackColumns& columns, Credits& credits, const LocalReads& reads)
      : columns_(columns), credits_(credits), reads_(reads) {
    for (unsigned i = 0; i < kMapThreads; ++i) threads_.emplace_back([this] { work(); });
  }
  ChunkMapper(const ChunkMapper&) = delete;
  ChunkMapper& operator=(const ChunkMapper&) = delete;
  ~ChunkMapper() { stop(); }

  /// Hands over a chunk; waits while too many are waiting, so that memory stays bounded.
  void add(RawRows chunk) {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return waiting_.size() < kMaxWaiting || failure_; });
    waiting_.emplace_back(results_.size(), std::move(chunk));
    results_.emplace_back();
    ready_.notify_one();
  }

  /// An emptied chunk that a thread has finished with, else a new one: reusing their room spares the reading
  /// thread a fresh allocation, and the page faults that come with it, for every chunk.
  RawRows spareOr(int columnCount, const std::vector<int>& used, std::size_t rows) {
    std::lock_guard lock(mutex_);
    if (spare_.empty()) return RawRows(columnCount, used, rows);
    RawRows chunk = std::move(spare_.back());
    spare_.pop_back();
    return chunk;
  }

  /// The tracks of every chunk, in order; throws what a thread failed with.
  std::vector<std::vector<Track>> finish() {
    stop();
    if (failure_) std::rethrow_exception(failure_);
    return std::move(results_);
  }

 private:
  static constexpr unsigned kMapThreads = 3;
  static constexpr std::size_t kMaxWaiting = 8;

  void stop() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    ready_.notify_all();
    for (auto& thread : threads_)
      if (thread.joinable()) thread.join();
  }

  void work() {
    RowLibraries libOf(reads_);
    while (true) {
      std::optional<std::pair<std::size_t, RawRows>> job;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !waiting_.empty() || done_; });
        if (waiting_.empty()) return;
        job.emplace(std::move(waiting_.front()));
        waiting_.pop_front();
      }
      room_.notify_one();
      const RawRows& chunk = job->second;
      std::vector<Track> tracks;
      try {
        tracks.reserve(chunk.size());
        for (std::size_t r = 0; r < chunk.size(); ++r) {
          auto row = chunk.row(r);
          TrackData t = trackData(row, columns_, libOf);
          if (auto it = credits_.find(row.columnInt(columns_.id)); it != credits_.end()) t.contributors = it->second;
          tracks.emplace_back(std::move(t));
        }
      } catch (...) {
        std::lock_guard lock(mutex_);
        if (!failure_) failure_ = std::current_exception();
        room_.notify_all();
        continue;
      }
      job->second.clear();
      std::lock_guard lock(mutex_);
      results_[job->first] = std::move(tracks);
      spare_.push_back(std::move(job->second));
    }
  }

  const TrackColumns& columns_;
  Credits& credits_;
  const LocalReads& reads_;
  std::mutex mutex_;
  std::condition_variable ready_, room_;
  std::deque<std::pair<std::size_t, RawRows>> waiting_;
  std::vector<RawRows> spare_;
  std::vector<std::vector<Track>> results_;
  std::exception_ptr failure_;
  bool done_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace

std::map<std::int64_t, std::vector<Credit>> LocalReads::creditsOf(const std::vector<std::int64_t>& trackIds,
                                                                  bool allRoles) {
  std::map<std::int64_t, std::vector<Credit>> out;
  auto take = [&](base::Statement& s, const std::unordered_set<std::int64_t>* wanted) {
    while (s.step()) {
      const std::int64_t track = s.columnInt(0);
      if (wanted && !wanted->count(track)) continue;
      Credit credit;
      credit.role = creditRoleNamed(s.columnText(1)).value_or(CreditRole::other);
      credit.name = s.columnText(2);
      credit.instrument = optText(s, 3);
      credit.id = prefixed(kArtist, optInteger(s, 4));
      out[track].push_back(std::move(credit));
    }
  };
  constexpr std::string_view kSelect = "SELECT track_id, role, name, instrument, artist_id FROM track_credits WHERE ";
  if (allRoles || trackIds.size() <= kCreditsOneSweepAbove) {
    for (std::size_t from = 0; from < trackIds.size(); from += kCreditSlice) {
      const std::size_t to = std::min(trackIds.size(), from + kCreditSlice);
      std::string places;
      for (std::size_t i = from; i < to; ++i) places += i == from ? "?" : ",?";
      base::Statement s = db_.db().prepare(std::string(kSelect) + (allRoles ? "" : "role = 'composer' AND ") +
                                           "track_id IN (" + places + ") ORDER BY track_id, position");
      for (std::size_t i = from; i < to; ++i) s.bind(static_cast<int>(i - from + 1), trackIds[i]);
      take(s, nullptr);
    }
    return out;
  }
  const std::unordered_set<std::int64_t> wanted(trackIds.begin(), trackIds.end());
  base::Statement s = db_.db().prepare(std::string(kSelect) + "role = 'composer' ORDER BY track_id, position");
  take(s, &wanted);
  return out;
}

std::map<std::int64_t, std::vector<Credit>> LocalReads::allComposerCredits() {
  std::map<std::int64_t, std::vector<Credit>> out;
  base::Statement s = db_.db().prepare(
      "SELECT track_id, role, name, instrument, artist_id FROM track_credits WHERE role = 'composer' "
      "ORDER BY track_id, position");
  while (s.step()) {
    Credit credit;
    credit.role = CreditRole::composer;
    credit.name = s.columnText(2);
    credit.instrument = optText(s, 3);
    credit.id = prefixed(kArtist, optInteger(s, 4));
    out[s.columnInt(0)].push_back(std::move(credit));
  }
  return out;
}

std::vector<Track> LocalReads::tracksOf(base::Statement& rows, bool allCredits) {
  const Columns names(rows);
  const TrackColumns c(names);
  RowLibraries libOf(*this);
  // Rows are held as fields until it is known how their credits are read: in slices of ids for short lists and
  // for all roles, else in one sweep over all composer credits, after which each row becomes its track at once.
  std::vector<TrackData> held;
  std::vector<std::int64_t> ids;
  std::vector<Track> out;
  std::optional<std::map<std::int64_t, std::vector<Credit>>> sweep;
  // Copied, not moved: a track that stands in two rows gets its credits in both.
  auto attach = [](TrackData& t, const std::map<std::int64_t, std::vector<Credit>>& credits, std::int64_t id) {
    if (auto it = credits.find(id); it != credits.end()) t.contributors = it->second;
  };
  // Long lists are made into records on a few threads while this one reads on (see ChunkMapper).
  constexpr std::size_t kChunk = 1024;
  std::optional<ChunkMapper> mapper;
  const int columnCount = rows.columnCount();
  const std::vector<int> used = c.used();
  RawRows chunk(columnCount, used, 0);
  while (rows.step()) {
    if (mapper) {
      chunk.capture(rows);
      if (chunk.size() >= kChunk) {
        mapper->add(std::move(chunk));
        chunk = mapper->spareOr(columnCount, used, kChunk);
      }
      continue;
    }
    const std::int64_t row = rows.columnInt(c.id);
    held.push_back(trackData(rows, c, libOf));
    ids.push_back(row);
    if (!allCredits && ids.size() > kCreditsOneSweepAbove) {
      sweep = allComposerCredits();
      out.reserve(held.size());
      for (std::size_t i = 0; i < held.size(); ++i) {
        attach(held[i], *sweep, ids[i]);
        out.emplace_back(std::move(held[i]));
      }
      held.clear();
      ids.clear();
      mapper.emplace(c, *sweep, *this);
      chunk = RawRows(columnCount, used, kChunk);
    }
  }
  if (mapper) {
    if (!chunk.empty()) mapper->add(std::move(chunk));
    for (auto& part : mapper->finish())
      for (auto& track : part) out.push_back(std::move(track));
    return out;
  }
  auto credits = creditsOf(ids, allCredits);
  out.reserve(held.size());
  for (std::size_t i = 0; i < held.size(); ++i) {
    attach(held[i], credits, ids[i]);
    out.emplace_back(std::move(held[i]));
  }
  return out;
}

}  // namespace kz::local
