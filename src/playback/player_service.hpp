// The player service: the one long-lived owner of the play queue and of everything the rest of the program asks
// about playback (what is queued and current, where it came from, whether it plays, repeats or shuffles, the
// volume). The queue is the player's sequence: each source carries its `QueueEntry` as its tag, so entries move
// with their sources. Every transport call goes through the castable player. UI thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/async.hpp"
#include "base/clock.hpp"
#include "base/completer.hpp"
#include "base/object.hpp"
#include "base/signal.hpp"
#include "base/task.hpp"
#include "books/book.hpp"
#include "books/book_player.hpp"
#include "cast/cast_controller.hpp"
#include "cast/castable_player.hpp"
#include "kz_core/music_backend.hpp"
#include "playback/book_playback.hpp"
#include "playback/heard_track.hpp"
#include "playback/leveller.hpp"
#include "playback/loudness.hpp"
#include "playback/loudness_store.hpp"
#include "playback/parked_queue.hpp"
#include "playback/play_log.hpp"
#include "playback/queue_entry.hpp"
#include "playback/queue_rules.hpp"
#include "playback/radio_mix.hpp"
#include "playback/saved_volume.hpp"
#include "playback/sequence_steps.hpp"
#include "playback/shuffle.hpp"
#include "playback/sleep_timer.hpp"
#include "playback/track_pcm.hpp"
#include "playback/track_places.hpp"
#include "playback/volume_mix.hpp"

namespace playback {

using Micros = player::Micros;
using BackendPtr = std::shared_ptr<kz::MusicBackend>;

/// Callbacks other services fill at start-up; the service only asks them. Unset ones take the defaults noted.
struct PlayerHooks {
  /// The quality for tracks of that source; unset or none: original.
  std::function<std::optional<kz::StreamQuality>(const kz::MusicBackend&)> qualityOf;
  /// The transcoding codec; unset: none.
  std::function<std::optional<kz::StreamCodec>()> codecOf;
  /// Whether a play leaves the track out for that picked set; unset: never.
  std::function<bool(const kz::Track&, const std::set<std::string>&)> isLeftOut;
  /// Whether an artist credited on the track is among the turned-off items; unset: never.
  std::function<bool(const kz::Track&, const TurnedOffItems&)> creditedOff;
  /// Whether new plays replace a queue that has a current entry ("queue.clearOnPlay"); unset: never.
  std::function<bool()> clearsOnPlay;
  /// Whether the track is an audiobook's; unset: never.
  std::function<bool(const kz::Track&)> isBook;
  /// The libraries that hold audiobooks; unset: none.
  std::function<std::set<std::string>()> bookLibraries;
  /// Artists similar to a named one, for radios; unset: none.
  SimilarArtists similarArtists;
  /// Whether music tracks start at their kept place ("playback.tracksFrom"); unset: from the start.
  std::function<PlayFrom()> tracksFrom;
  /// Whether books and their files start where they were left ("books.from"); unset: where they were left.
  std::function<PlayFrom()> booksFrom;
  /// Told when a book starts; unset: nobody.
  std::function<void()> onBookPlays;
  /// A libmpv property (as text) of the player whose current entry is that address, or none; unset: asked of the
  /// service's own player.
  std::function<base::Task<std::optional<std::string>>(std::string, std::string)> propertyReader;
};

/// How many upcoming context entries endless play keeps queued.
inline constexpr int kEndlessAhead = 25;

class PlayerService : public base::Object,
                      public base::ChangeNotifier,
                      public books::BookPlayer,
                      public cast::CastPlayback,
                      private BookHost {
 public:
  explicit PlayerService(std::shared_ptr<cast::CastablePlayer> player);
  ~PlayerService() override;

  /// Subscribes to the player; call once, right after making the service.
  void start();

  PlayerHooks hooks;
  /// Where music tracks were left; without it nothing is kept or resumed.
  std::shared_ptr<TrackPlaces> trackPlaces;
  /// Length of the play and pause fade; zero: none.
  base::Duration fadeTime{0};

  cast::CastablePlayer& player() const { return *player_; }

  // ---- what is queued ----

  /// The entries of the player's sequence, in order.
  Entries loaded() const;
  /// The music queue: the parked one while a book plays, else `loaded`.
  Entries entries() const;
  std::optional<int> currentIndex() const;
  std::optional<QueueEntry> currentEntry() const;
  std::optional<kz::Track> current() const;
  std::optional<QueueEntry> nextEntry() const;
  Entries upcoming() const { return playback::upcoming(entries(), currentIndex()); }
  Entries later() const { return playback::later(entries(), currentIndex()); }
  Entries nextUp() const { return playback::nextUp(entries(), currentIndex(), switchingTo_); }
  bool hasQueue() const;
  /// New plays go after the current entry instead of replacing the queue.
  bool keepsQueue() const;
  std::string contextLabel() const { return playback::contextLabel(entries(), currentIndex()); }
  std::optional<std::string> contextThumb() const { return playback::contextThumb(entries(), currentIndex()); }
  std::optional<std::string> soleSource() const { return playback::soleSource(entries()); }
  const BackendPtr& backend() const { return backend_; }
  /// The combined library of the music queue: the parked queue's while a book plays, else `backend`.
  BackendPtr queueBackend() const { return parked_ && parked_->backend ? parked_->backend : backend_; }
  /// Whether the current entry is an audiobook's.
  bool playsBook() const;
  /// When tracks last started here; the start routine hands over the shared log.
  const std::shared_ptr<PlayLog>& playLog() const { return playLog_; }
  void setPlayLog(std::shared_ptr<PlayLog> log) { playLog_ = std::move(log); }
  const std::vector<kz::Track>& contextTracks() const { return contextTracks_; }

  // ---- how it plays ----

  bool playing() const;
  /// Whether the current entry has opened and its position moved: until then it is no play, and one that libmpv
  /// cannot open never becomes one.
  bool currentStarted() const;
  /// When a play, skip or edit asked last for another entry: a move the player made by itself comes later.
  base::TimePoint askedMoveAt() const { return askedMoveAt_; }
  Micros positionNow() const { return player_->position(); }
  /// The position in the music queue's current entry: the parked one while a book plays.
  Micros queuePosition() const { return parked_ ? parked_->position : positionNow(); }
  /// The entry of `entries` at `currentIndex`.
  std::optional<QueueEntry> queueEntry() const;
  std::optional<Micros> duration() const;
  bool canGoNext() const { return books_->book() || player_->local().hasNext(); }
  bool shuffle() const { return shuffle_; }
  RepeatMode repeat() const { return repeat_; }
  /// The user's volume here, or the speaker's while casting.
  double volume() const { return player_->casting() ? castVolume_ : volume_->volume(); }
  bool endless() const { return endless_; }
  /// The libraries endless play picks from; none: all.
  const kz::LibraryFilter& endlessLibraries() const { return endlessLibraries_; }
  /// The running radio, or null.
  const std::shared_ptr<RadioMix>& radioMix() const { return radioMix_; }

  // ---- starting playback and editing the queue ----

  struct ContextOptions {
    std::optional<bool> shuffled;
    std::optional<int> startAt;
    std::optional<std::string> thumb;
  };
  /// Plays a context, replacing the queue, or after the current entry when the queue is kept.
  base::Task<> playContext(BackendPtr backend, std::vector<kz::Track> tracks, std::string label,
                           std::set<std::string> picked, ContextOptions options);
  /// Plays one track now: inserted after the current entry and jumped to, or alone as "Queue".
  base::Task<> playNow(BackendPtr backend, kz::Track track, std::optional<std::string> from = std::nullopt,
                       std::optional<std::string> fromThumb = std::nullopt);
  /// The track at `index` alone when the queue is kept, else the whole list from there.
  base::Task<> playPicked(BackendPtr backend, std::vector<kz::Track> tracks, std::string label, int index,
                          std::set<std::string> picked = {}, std::optional<std::string> thumb = std::nullopt);
  /// Endless play of random tracks of the libraries (none: all), kept 25 entries ahead; false when they hold nothing
  /// to play.
  base::Task<bool> playEverything(BackendPtr backend, kz::LibraryFilter libraries);
  /// A radio from the seed (starting with `track` when given), kept 25 entries ahead; false when there is nothing
  /// to play.
  base::Task<bool> playRadio(BackendPtr backend, kz::RadioSeed seed, std::optional<kz::Track> track = std::nullopt,
                             std::optional<std::string> label = std::nullopt,
                             kz::LibraryFilter libraries = std::nullopt);
  /// A new library selection: endless play picks from it, and queued entries outside it leave (opened files stay).
  base::Task<> keepToLibraries(kz::LibraryFilter libraries);
  /// Files opened from the desktop: the next entries when a queue exists.
  base::Task<> openFiles(BackendPtr backend, std::vector<kz::Track> tracks);
  base::Task<> addToQueue(BackendPtr backend, std::vector<kz::Track> tracks, std::set<std::string> picked);
  base::Task<> playNext(BackendPtr backend, std::vector<kz::Track> tracks, std::set<std::string> picked);
  base::Task<> playNextEntry(QueueEntry entry);
  /// Removes an entry unless it is the current one.
  base::Task<> remove(QueueEntry entry);
  /// Moves an upcoming entry; both indices count from the entry after the current one.
  base::Task<> moveUpcoming(int from, int to);
  base::Task<> clearUpcoming();
  base::Task<> clearQueue();
  base::Task<> removeTurnedOff(TurnedOffItems items);
  /// Re-reads queued tracks after an edit of those ids (or of anything, with none).
  base::Task<> refreshTracks(std::optional<std::set<std::string>> ids);

  /// Stops the player on that entry at that position; false when the entry is no longer queued.
  base::Task<bool> holdAt(QueueEntry entry, Micros position);
  /// Hands the same queue to the player again, at that entry and position, paused: a player that gave up on
  /// its entries opens them anew. False when the entry is no longer queued.
  base::Task<bool> reopenAt(QueueEntry entry, Micros position);

  /// What a saved queue holds.
  struct Restored {
    std::vector<std::pair<kz::Track, bool>> items;  // track, explicit
    std::optional<std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>>> fromPairs;
    int index = 0;
    std::string label;
    std::optional<std::string> thumb;
    Micros position{0};
    RepeatMode repeat = RepeatMode::off;
    bool shuffle = false;
    bool endless = false;
    kz::LibraryFilter endlessLibraries;
    std::optional<kz::RadioSeed> radio;
    std::optional<std::string> radioLabel;
  };
  /// Rebuilds a saved queue, paused at its place.
  base::Task<> restore(BackendPtr backend, Restored saved);

  // ---- transport ----

  base::Task<> play();
  base::Task<> pause();
  base::Task<> toggle();
  /// Plays the whole library (of that selection) when nothing is queued and no book is loaded; else `play`. False
  /// only when the library had nothing to play.
  base::Task<bool> playOrResume(BackendPtr backend, kz::LibraryFilter libraries);
  /// The play-pause control: `toggle` with a current entry, else `playOrResume` with the selection `libraries`
  /// gives (asked only then). False only when the library had nothing to play.
  base::Task<bool> playPause(BackendPtr backend, std::function<kz::LibraryFilter()> libraries);
  base::Task<> next();
  /// Restarts the entry past 3 s or without a previous one, else goes back one.
  base::Task<> previous();
  base::Task<> seek(Micros position);
  /// Moves the position by a signed amount, within the current entry.
  base::Task<> skipBy(Micros amount);
  base::Task<> skipTo(QueueEntry entry);
  /// Releases the queued file with that media key for a write, then resumes; false when it is not queued near.
  base::Task<bool> letGo(std::string mediaKey, std::function<base::Task<>()> write);

  // ---- modes ----

  base::Task<> setShuffle(bool on);
  base::Task<> setRepeat(RepeatMode mode);
  /// Off, all, one, off.
  base::Task<> cycleRepeat();

  // ---- volume ----

  /// Sets the user volume, 0 to 1 (below 0.005 counts as 0); while casting the speaker's.
  void setVolume(double volume);
  /// Mutes, remembering the volume, or restores the remembered one.
  void toggleMute();
  /// Takes the store of the saved volumes, reads both and applies them.
  void keepVolumeIn(SavedVolume saved);
  /// Saves a pending volume change now.
  void flushVolume() { volume_->flush(); }
  /// The sleep timer's fade factor, 0 to 1, applied to the volume at once.
  void setSleepFade(double factor) {
    volume_->setSleepFade(factor);
    sendVolume();
  }
  /// Reads the speaker's volume while casting.
  base::Task<> refreshCastVolume() override;
  /// Ends casting without playing on here, then fades a playing player to silence over 0.8 s and stops it, for
  /// the quit.
  base::Task<> fadeOutAndStop();
  /// From the quit's fade-out on: nothing new is begun in the background (a loudness measurement).
  bool quitting() const { return steps_->quitting(); }

  // ---- levelling ----

  const LoudnessSettings& loudness() const { return leveller_->settings(); }
  /// New levelling settings; equal ones change nothing.
  void setLoudness(LoudnessSettings settings);
  /// The store whose measurements fill the gains of untagged tracks.
  void setLoudnessStore(std::shared_ptr<LoudnessStore> store) { leveller_->setStore(std::move(store)); }
  /// The track with measured gains where its tags have none.
  kz::Track levelTrack(const kz::Track& track) const { return leveller_->filled(track); }
  /// The level for the current entry, or none.
  std::optional<double> currentLevelDb() const;
  /// The level reached for the current entry after the player's volume cap, or none.
  std::optional<double> currentGainDb() const;
  using MeasuringAlbum = playback::MeasuringAlbum;
  /// The track being measured now (with its album when measured by album); none ends the measuring, and applies
  /// the volume again.
  void setLoudnessMeasuring(std::optional<std::string> trackId, std::optional<MeasuringAlbum> album = std::nullopt);
  const std::optional<std::string>& measuringId() const { return leveller_->measuringId(); }
  const std::optional<MeasuringAlbum>& measuringAlbum() const { return leveller_->measuringAlbum(); }

  /// The stream address of a track at the quality and codec the hooks choose now.
  std::optional<std::string> uriFor(const kz::Track& track) const;
  /// The quality `uriFor` streams the track at: the hook's for the source that owns it.
  kz::StreamQuality qualityNow(const kz::Track& track) const {
    return backend_ ? qualityFor(*backend_, track) : kz::StreamQuality::original;
  }
  /// What names the decode of the stream `uriFor` gives, so that every analysis of the track shares one decode.
  PcmKey pcmKeyOf(const kz::Track& track) const {
    return {
        .trackId = track->id, .quality = qualityNow(track), .codec = hooks.codecOf ? hooks.codecOf() : std::nullopt};
  }
  std::optional<std::string> streamUriOf(const QueueEntry& entry) const;
  /// How the current entry is transcoded: the codec and the quality's bit rate (kbit/s); none when it streams as
  /// it is.
  std::optional<std::pair<kz::StreamCodec, int>> currentTranscode() const;
  /// The codec the player decodes for the current entry ("flac"), or none.
  base::Task<std::optional<std::string>> decodedCodec();

  // ---- casting: the castable player hands transport to a speaker ----

  /// Starts the session the opener makes and moves the current entry to its speaker.
  base::Task<> castTo(cast::CastSessionOpener opener) override;
  /// Takes playback back from the speaker: plays on here when `resume` and the speaker played; `ended` when the
  /// session ended itself. Nothing without a session.
  base::Task<> stopCasting(bool resume, bool ended) override;
  bool casting() const override { return player_->casting(); }
  bool castConnecting() const override { return player_->castConnecting(); }
  bool holdsBook() const override { return playsBook(); }
  void setOnBookPlays(std::function<void()> hook) override { hooks.onBookPlays = std::move(hook); }
  /// What a speaker plays for a queued source: its full-quality stream and tags; none without a library or entry.
  std::optional<cast::CastItem> castItem(const player::Source& source) const;

  // ---- audiobooks, played by `BookPlayback`: the music queue is parked while a book plays ----

  /// Parks the music and plays the book from its place (see PlayBookOptions); false when the book has no files,
  /// its load failed or another book took over meanwhile.
  base::Task<bool> playBook(BackendPtr backend, books::Book book, books::BookPlace place,
                            books::PlayBookOptions options) override {
    return books_->playBook(std::move(backend), std::move(book), place, options);
  }
  base::Task<> playChapter(int index) { return books_->playChapter(index); }
  /// Plays that file from where it was left (or its start).
  base::Task<> playPart(int file) { return books_->playPart(file); }
  base::Task<> playPlace(int file, Micros position) { return books_->playPlace(file, position); }
  /// Moves to a position in the whole book, playing or paused as before.
  base::Task<> seekBook(Micros position) { return books_->seekBook(position); }
  /// 0.5 to 3; nothing without a book.
  base::Task<> setSpeed(double speed) { return books_->setSpeed(speed); }
  double speed() const { return books_->speed(); }
  const std::optional<books::Book>& book() const override { return books_->book(); }
  bool bookOpening() const { return books_->opening(); }
  std::vector<books::Chapter> chapters() const { return books_->chapters(); }
  int chapterAt(int file, Micros position) const { return books_->chapterAt(file, position); }
  std::optional<int> chapterIndex() const { return books_->chapterIndex(); }
  /// Start and end of the chapter as positions in the whole book; (0, 0) outside the list.
  std::pair<Micros, Micros> chapterSpan(int index) const { return books_->chapterSpan(index); }
  Micros bookElapsed() const { return books_->elapsed(); }
  std::optional<int> bookFile() const { return books_->file(); }
  std::optional<books::BookPlace> bookPlace() const override { return books_->place(); }
  bool bookPlaying() const override { return books_->book() && playing(); }
  std::shared_ptr<kz::MusicBackend> bookSource() const override { return books_->book() ? backend_ : nullptr; }
  base::Subscription listenToBooks(std::function<void()> fn) const override { return listen(std::move(fn)); }
  /// The book's sleep timer; made by `start`.
  const std::shared_ptr<SleepTimer>& sleepTimer() const { return books_->sleepTimer(); }

 private:
  std::shared_ptr<QueueEntry> makeEntry(const kz::MusicBackend& via, const kz::Track& track, bool isExplicit,
                                        std::optional<std::string> from, std::optional<std::string> fromThumb) const;
  /// The hook's quality for the source that owns the track within `via` (or `via` itself).
  kz::StreamQuality qualityFor(const kz::MusicBackend& via, const kz::Track& track) const;
  player::Source sourceOf(const kz::MusicBackend& via, std::shared_ptr<QueueEntry> entry) const;
  base::Task<std::vector<player::Source>> slicedSources(BackendPtr via, std::vector<kz::Track> tracks, std::string from,
                                                        std::optional<std::string> fromThumb);
  std::vector<player::Source> sourcesFor(const kz::MusicBackend& via, const std::vector<kz::Track>& tracks,
                                         bool isExplicit, std::optional<std::string> from,
                                         std::optional<std::string> fromThumb) const;
  std::optional<int> at() const;
  std::vector<std::shared_ptr<QueueEntry>> liveEntries() const;
  bool leftOut(const kz::Track& track, const std::set<std::string>& picked) const;

  void notePlaying();
  /// A cast session started, ended or changed: while casting, the speaker's state is followed as the local
  /// player's events are.
  void onCastChange();
  /// Looks up once a run the sample rate and bit depth of a current track that names its codec but not those.
  base::Task<> fillFormat(std::optional<QueueEntry> entry);
  /// A libmpv property of the player playing that address, as the hook or the service's own player answers.
  base::Task<std::optional<std::string>> propertyOf(std::string uri, std::string name);
  void onSequenceState();
  base::Task<> onIndexChanged(std::optional<int> index);
  /// Notes `sources`, about to go in at `index` right after the current entry (see overtakenNext).
  void notePlacedNext(int index, const std::vector<player::Source>& sources);
  /// The noted entries that stand before the current entry while it is the one they were put ahead of: the player
  /// went on to it by itself (a track ended) between their add and their move into place, so they were never
  /// passed. Ids, in queue order. Forgets the notes that can no longer apply.
  std::vector<std::int64_t> overtakenNext();
  /// The service asks the player to go to another entry (or loads a sequence).
  void moveAsked();
  void onPlaybackEvent(const player::PlaybackEvent& event);

  // Every change of the sequence is a step of `steps_`, with indices checked against the sequence as it is when
  // the change runs: libmpv's list and ours would part if two edits interleaved. These four are one edit each, a
  // step of their own; the `InStep` ones are the same edits within a step already begun.
  base::Task<> insertAt(int index, std::vector<player::Source> sources);
  base::Task<> removeAt(int start, int end);
  base::Task<> moveEntry(int from, int to);
  base::Task<> clearAll();
  base::Task<> insertInStep(int index, std::vector<player::Source> sources);
  base::Task<> removeInStep(int start, int end);

  /// Hands a new sequence to the player, in a loading step of its own.
  base::Task<bool> load(std::vector<player::Source> sources, int index, std::optional<Micros> position);
  /// The same in a loading step already begun, which ends once the player has the sequence; `handedOver` runs then,
  /// before its first entry is ready.
  base::Task<bool> loadInStep(StepTurn step, std::vector<player::Source> sources, int index,
                              std::optional<Micros> position, std::function<void()> handedOver);
  /// Removes the entries at those indices (read now, found again by id once the step begins), holding the current
  /// one.
  base::Task<> removeAround(std::vector<int> indices);
  /// The same within a removing or trimming step, for indices read in it.
  base::Task<> removeHolding(std::vector<int> indices);
  base::Task<> heldMoved();
  void releaseHold();
  /// Play next (`next`) or add to queue: explicit entries after the current one or after the last.
  base::Task<> queueExplicit(base::Permit turn, BackendPtr backend, std::vector<kz::Track> tracks,
                             std::set<std::string> picked, bool next);
  /// Within an editing step, after entries meant to play next went in: those the player's own move to its next
  /// entry left before the current one go after it.
  base::Task<> keepAfterCurrent(std::vector<std::int64_t> ids);
  // The plays behind `playContext` and `playNow`, run in the caller's turn.
  base::Task<> startContext(base::Permit turn, BackendPtr backend, std::vector<kz::Track> tracks, std::string label,
                            std::set<std::string> picked, ContextOptions options);
  base::Task<> startNow(base::Permit turn, BackendPtr backend, kz::Track track, std::optional<std::string> from,
                        std::optional<std::string> fromThumb);
  base::Task<> playOnTop(std::vector<kz::Track> tracks, std::string label, std::vector<kz::Track> context,
                         std::optional<std::string> thumb);
  base::Task<> replaceFrom(int start, std::vector<std::shared_ptr<QueueEntry>> fresh);
  base::Task<> pausedIfCompleted();
  /// Loads a new sequence and plays it; a sequence of which nothing opens stays paused. The turn passes on once the
  /// player has the sequence: the wait for its first entry, which a slow server can make long, holds up no one.
  base::Task<> loadAndPlay(std::vector<player::Source> sources, int start, base::Permit turn);
  /// The player's loop mode for the repeat setting; off while a book plays, which never loops.
  player::LoopMode loopMode() const;
  std::vector<kz::Track> shuffled(const std::vector<kz::Track>& tracks, const std::optional<kz::Track>& after);

  kz::LibraryFilter musicOf(const kz::MusicBackend& backend, const kz::LibraryFilter& libraries) const;
  std::vector<kz::Track> playable(const std::vector<kz::Track>& tracks) const;
  base::Task<std::pair<std::vector<kz::Track>, std::chrono::milliseconds>> endlessPool(BackendPtr backend,
                                                                                       kz::LibraryFilter libraries);
  /// Tops endless play up, unless a top-up is on its way already.
  base::Task<> topUp();
  base::Task<> fillAhead();
  void endEndless();
  LastPlayed lastPlayed() const;

  /// Has the leveller follow the player to that entry (`skipped`: by a skip, not by playing on).
  void levelTo(std::optional<QueueEntry> entry, bool skipped);
  /// Whether the player reaches the entry `to` by itself from `from`: the next one, or the first after the last
  /// under repeat all.
  bool handsOver(std::int64_t from, std::int64_t to) const;
  /// Moves to the entry at `index`, its level set at once; a failed move levels the entry that stays.
  base::Task<> skipWithLevel(std::optional<int> index, std::function<base::Task<>()> move);

  void sendVolume();

  // Track places (heard_places.cpp).
  void followHeard();
  /// Has the entry the player goes on to next open at its kept place, when tracks start there.
  void placeNext();
  base::Task<> seekResumed(std::int64_t entryId, Micros place);

  // Parking the music for a book and bringing it back, and queue edits meanwhile, which go to the parked queue
  // (parked_queue.cpp).
  base::Task<bool> backToQueue(bool tell = true);
  /// Explicit entries for the parked queue, made through its library (`given` when it has none).
  void parkTracks(std::vector<kz::Track> tracks, BackendPtr given, bool next);
  void removeParked(std::vector<int> indices);
  void moveParked(int from, int to);
  void playNextParked(const QueueEntry& entry);
  void clearParked(bool upcomingOnly);
  void removeTurnedOffParked(const TurnedOffItems& items);

  // What the book's playback asks of the service.
  std::optional<int> sequenceIndex() const override { return at(); }
  bool isPlaying() const override { return playing(); }
  base::Task<> pauseFaded() override { return pause(); }
  base::Task<> leaveMusic() override;
  void parkQueue() override;
  void playFrom(BackendPtr source) override { backend_ = std::move(source); }
  base::Task<bool> loadBook(BackendPtr source, books::Book book, int file, Micros offset) override;
  base::Task<> backToMusic() override;
  base::Task<std::optional<std::string>> readProperty(std::string uri, std::string name) override {
    return propertyOf(std::move(uri), std::move(name));
  }
  const BackendPtr& source() const override { return backend_; }
  const books::BookHooks& shelfHooks() const override { return bookHooks; }
  PlayFrom booksFrom() const override { return hooks.booksFrom ? hooks.booksFrom() : PlayFrom::lastPlace; }
  void sleepFade(double factor) override { setSleepFade(factor); }
  void bookChanged() override { notifyListeners(); }

  std::shared_ptr<cast::CastablePlayer> player_;
  std::vector<base::Subscription> subscriptions_;
  BackendPtr backend_;
  std::vector<kz::Track> contextTracks_;
  /// Tracks whose missing format was looked up in this run.
  std::set<std::string> formatAsked_;
  bool shuffle_ = false;
  RepeatMode repeat_ = RepeatMode::off;
  int plays_ = 0;
  std::optional<std::int64_t> switchingTo_;
  HeardTrack heard_;
  /// The book while one plays; the music queue waits in `parked_` meanwhile.
  std::shared_ptr<BookPlayback> books_;
  std::optional<Parked> parked_;
  /// What the service is doing to the sequence, one step at a time.
  std::shared_ptr<SequenceSteps> steps_ = base::make<SequenceSteps>();
  /// The entry the service calls current while entries around it leave, and after, until libmpv's index has caught
  /// up with the removal.
  struct Hold {
    std::int64_t id = 0;
    /// libmpv's index when the removal ended; the hold lasts while it stays there.
    std::optional<int> index;
    /// Completed when the hold ends, for a caller that waits for the player to confirm it.
    std::optional<base::Completer<bool>> waiter;
  };
  std::optional<Hold> hold_;
  std::set<std::int64_t> dropOnPass_;
  /// Entries put right after the current one, by id, until the player has gone on past them or the service asked
  /// for another entry: the entry that was current then, and the one they were put ahead of.
  struct PlacedNext {
    std::int64_t behind = 0;
    std::int64_t ahead = 0;
  };
  std::map<std::int64_t, PlacedNext> placedNext_;
  std::optional<int> seenIndex_;
  std::optional<std::int64_t> seenEntryId_;
  std::vector<std::int64_t> seenSequence_;
  Random random_{std::random_device{}()};
  std::shared_ptr<PlayLog> playLog_ = base::make<PlayLog>();
  std::optional<std::string> lastNoted_;
  std::optional<std::int64_t> startedEntry_;
  base::TimePoint askedMoveAt_{};
  bool endless_ = false;
  kz::LibraryFilter endlessLibraries_;
  std::optional<std::chrono::milliseconds> endlessWindow_;
  /// The top-up on its way, while one is.
  base::Task<> toppingUp_;
  std::shared_ptr<RadioMix> radioMix_;
  /// The radio whose first sequence is on its way, until that entry plays: it is topped up from its first move on.
  std::shared_ptr<RadioMix> radioLoading_;
  /// Plays and queue edits take turns in the order they were asked for, each until the player has its change: one
  /// that read the queue while an earlier one was still handing over its sequence would replace that sequence, or
  /// insert and jump by indices it was about to change. A turn spans several steps and may wait for the player and
  /// for a top-up, while the steps begun by the player's own moves (dropping what it passed) and by top-ups must go
  /// on meanwhile: so turns are their own order above the steps, not one with them. Both are waits on the UI thread;
  /// no data here is shared with another thread (a worker reordering the queue gets values and answers values).
  base::FifoLock turns_;
  /// Counts the sequences handed to the player; a load that a newer one overtook leaves the player to it.
  int loadRuns_ = 0;

  std::shared_ptr<VolumeMix> volume_;
  /// The speaker's volume while casting, 0 to 1, and the one unmuting it restores.
  double castVolume_ = 0.0;
  double castUnmuted_ = 0.25;
  std::shared_ptr<Leveller> leveller_;
};

/// The queue entry a player source carries, or null.
std::shared_ptr<QueueEntry> entryOf(const player::Source& source);

}  // namespace playback
