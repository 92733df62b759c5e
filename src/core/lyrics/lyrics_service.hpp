// The lyrics of the track shown in the lyrics card, and the one place that finds the lyrics of any track: first the
// lyrics the user added, then the track's own source (its file's tags or side files, or its server), then, where
// allowed, the public online service behind a persistent cache. Synced online lyrics are also kept as .srt files.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/clock.hpp"
#include "base/object.hpp"
#include "base/signal.hpp"
#include "base/task.hpp"
#include "core/lyrics/lrclib.hpp"
#include "core/lyrics/online_lyrics_cache.hpp"
#include "core/lyrics/srt_lyrics_files.hpp"
#include "core/lyrics/user_lyrics.hpp"
#include "kz_core/lyrics.hpp"
#include "kz_core/track.hpp"

namespace core {
class CombinedBackend;
}

namespace core::lyrics {

/// What the card may offer when nothing was found.
enum class OnlineSearch {
  unavailable,  ///< the track cannot be asked online at all
  offered,      ///< it could be, but online search is off and the user has not asked for this track
  asked,        ///< the online service was asked (or would have been) and had nothing either
};

struct LyricsIdle {};
struct LyricsLoading {};
struct LyricsFound {
  kz::Lyrics lyrics;
};
struct LyricsNone {
  OnlineSearch search = OnlineSearch::unavailable;
};
struct LyricsFailed {
  std::exception_ptr error;
  /// The error's message.
  std::string message() const;
  /// Whether the error is an `E` (`LrclibPaused`, `LrclibException`, `base::TimeoutError` ...).
  template <class E>
  bool is() const {
    try {
      if (error) std::rethrow_exception(error);
    } catch (const E&) {
      return true;
    } catch (...) {
    }
    return false;
  }
};

/// What the lyrics card shows: a shared, immutable value. Two states are the same object only when `sameAs` says
/// so; the service notifies only when its state becomes another object.
class LyricsState {
 public:
  using Value = std::variant<LyricsIdle, LyricsLoading, LyricsFound, LyricsNone, LyricsFailed>;

  /// The idle state (one constant object).
  LyricsState();
  explicit LyricsState(Value value);
  /// The loading state (one constant object).
  static LyricsState loading();

  const Value& value() const { return *value_; }
  template <class S>
  bool is() const {
    return std::holds_alternative<S>(*value_);
  }
  /// The state as one of its kinds, or null when it is another.
  template <class S>
  const S* as() const {
    return std::get_if<S>(value_.get());
  }
  bool sameAs(const LyricsState& other) const { return value_ == other.value_; }

 private:
  std::shared_ptr<const Value> value_;
};

/// What lyrics are filed under: the combined library's source id (every connected source's), the track's tagged id
/// and its media key.
struct LyricsKey {
  std::string sourceId;
  std::string trackId;
  std::string mediaKey;

  friend auto operator<=>(const LyricsKey&, const LyricsKey&) = default;
};

/// A value that changes whenever the content of the sources changes (the library's version and the local folders'
/// revision).
using LyricsGeneration = std::pair<std::int64_t, std::int64_t>;

/// What the service is made of; every part but `generation` is needed.
struct LyricsServiceParts {
  /// The combined library now, or null when there is none.
  std::function<std::shared_ptr<CombinedBackend>()> library;
  /// The "lyrics.online" setting.
  std::function<bool()> online;
  std::shared_ptr<Lrclib> lrclib;
  std::shared_ptr<OnlineLyricsCache> cache;
  /// Unset means it never changes.
  std::function<LyricsGeneration()> generation;
  std::shared_ptr<SrtLyricsFiles> srt;
  std::shared_ptr<UserLyrics> user;
};

/// UI thread only. Made by the library shell on first use and disposed with it; listeners hear of every change of
/// `state`.
class LyricsService : public base::Object, public base::ChangeNotifier {
 public:
  /// How long an automatic online lookup waits, so that skipping through tracks sends no requests.
  static constexpr base::Duration kOnlineDelay{400};
  /// How soon the shown track is looked up again while the user's lyrics cannot be read.
  static constexpr base::Duration kAskAgain{10'000};
  /// How many answers are kept in memory.
  static constexpr std::size_t kAnswersKept = 50;
  /// How long the user's lyrics and the track's source may take together.
  static constexpr base::Duration kLibraryTimeout{20'000};

  explicit LyricsService(LyricsServiceParts parts);
  ~LyricsService() override;

  /// Makes the track (or none) the shown one and looks its lyrics up unless they are shown already.
  void show(std::optional<kz::Track> track);
  const LyricsState& state() const { return state_; }
  /// The shown track, or none.
  const std::optional<kz::Track>& track() const { return track_; }
  /// The combined library the service looks in now, or null.
  std::shared_ptr<CombinedBackend> library() const;

  /// Looks the track up ahead of time; failures leave no trace.
  base::Task<> prefetch(kz::Track track);
  /// Forgets which track is shown, so that its next show sets its state again; pending answers are ignored.
  void release();
  /// Looks the shown track up again.
  void retry();
  /// Allows the online service for the shown track and looks it up again.
  void searchOnline();

  /// The lyrics of any track, from the answers kept or a lookup; `online` allows the online service for it.
  base::Task<std::optional<kz::Lyrics>> lyricsOf(kz::Track track, bool online = false);
  /// The "lyrics.online" setting, and whether the track could be asked online at all.
  std::pair<bool, bool> onlineFor(const kz::Track& track) const;

  /// Keeps lyrics the user gives (beside the file, or in the program's store) and looks the track up again. None
  /// when the user kept an existing .lrc file. Throws a `base::UserError` without a library.
  base::Task<std::optional<AddedLyrics>> addLyrics(kz::Track track, std::string text, UserLyricsFrom from,
                                                   ReplaceQuestion replace);
  /// Takes the user's lyrics of the track away and looks it up again.
  base::Task<RemovedLyrics> removeAdded(kz::Track track);
  /// Whether the track has lyrics of the user's to take away.
  base::Task<bool> canRemove(kz::Track track);

  /// Drops the answers for the track, and for tracks of the other audio files given, so that they are looked up
  /// again; the shown track is looked up again at once when it is one of them.
  void forget(const kz::Track& track, const std::vector<std::string>& alsoAudio = {});
  /// Looks the shown track up again when the library, its content or the online setting changed.
  void backendChanged();
  /// Ends the service: no state is set and nobody is told after it.
  void dispose();

  /// The key the track's answers are filed under in this library.
  static LyricsKey keyFor(const std::shared_ptr<CombinedBackend>& library, const kz::Track& track);
  /// The key the user's lyrics of the track are filed under: they follow a local file's path and a server's own id.
  static UserKey userKeyFor(const std::shared_ptr<CombinedBackend>& library, const kz::Track& track);

 private:
  using Lookup = base::Task<std::optional<kz::Lyrics>>;
  struct Flight {
    std::uint64_t id;
    Lookup lookup;
  };
  struct LastSeen {
    std::optional<std::string> sourceId;
    LyricsGeneration generation;
    bool online;
    friend bool operator==(const LastSeen&, const LastSeen&) = default;
  };

  bool moved();
  void showTrack(std::optional<kz::Track> track, bool again = false);
  base::Task<> awaitShow(LyricsKey key, kz::Track track, std::uint64_t show, bool quiet);
  Lookup fetch(LyricsKey key, std::shared_ptr<CombinedBackend> library, kz::Track track);
  base::Task<std::optional<kz::Lyrics>> settle(LyricsKey key, std::uint64_t flight, std::uint64_t epoch, Lookup lookup);
  base::Task<std::optional<kz::Lyrics>> lookup(LyricsKey key, std::shared_ptr<CombinedBackend> library, kz::Track track,
                                               std::uint64_t epoch);
  base::Task<std::optional<kz::Lyrics>> fromLibrary(std::shared_ptr<CombinedBackend> library, kz::Track track);
  base::Task<std::optional<kz::Lyrics>> fromLrclib(LyricsKey key, kz::Track track, std::uint64_t epoch);
  std::optional<kz::Lyrics> keep(const kz::Track& track, std::optional<kz::Lyrics> lyrics);
  bool asksOnline(const LyricsKey& key, const kz::Track& track) const;
  bool wantsOnline(const LyricsKey& key, const kz::Track& track, std::uint64_t epoch) const;
  LyricsState stateOf(const LyricsKey& key, const kz::Track& track, const std::optional<kz::Lyrics>& lyrics) const;
  void set(LyricsState state);
  void askAgainLater();

  std::optional<std::optional<kz::Lyrics>> answerOf(const LyricsKey& key);
  void remember(const LyricsKey& key, std::optional<kz::Lyrics> lyrics);
  void drop(const LyricsKey& key);
  bool online() const;

  LyricsServiceParts parts_;
  LyricsState state_;
  std::optional<kz::Track> track_;
  std::optional<LyricsKey> current_;
  std::uint64_t show_ = 0;
  std::uint64_t epoch_ = 0;
  std::uint64_t nextFlight_ = 0;
  std::list<std::pair<LyricsKey, std::optional<kz::Lyrics>>> answers_;  // least recently used first
  std::map<LyricsKey, Flight> inFlight_;
  std::set<LyricsKey> askedOnline_;
  std::set<LyricsKey> requested_;
  std::optional<LyricsKey> prefetchKey_;
  std::optional<LyricsKey> quietKey_;
  std::optional<LastSeen> lastSeen_;
  base::Timer askAgain_;
  bool askAgainPending_ = false;
  bool disposed_ = false;
};

}  // namespace core::lyrics
