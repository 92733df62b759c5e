// The online services at scale, each round twice. Scrobbling: 10,000 plays queued while the keyring is locked, then
// sent to both stand-ins once it opens (10 imports to ListenBrainz, 200 scrobbles to Last.fm at its pace), timed
// against a bare HTTP client posting the same bodies at the same pace. Lookups: covers for 1,000 albums searched
// through the program's real limits (MusicBrainz a request a second, Apple's search 20 in any minute) while
// suggestions run beside them, on a clock sped up 60 times that the stand-ins judge by too. Figures: the flush's
// time over the bare client's, requests that broke a documented window, the lookups' virtual time against the
// least the limits allow, the longest the UI thread was held, and what a second round leaves in unshared memory
// over the first, with the heap in use beside it.
//
// The stand-ins answer in a child process (this program started again with a flag), so that this process holds
// the program alone: the 20 MB of requests they keep in a flush round, and the pages their threads free, are the
// child's. They judge windows on the same sped clock, its origin handed over (the monotonic clock is the machine's),
// and report their counts and arrivals through a pipe when asked, between the measured parts.
//
// The stand-ins judge a window by when requests reach them, on the sped clock, so a millisecond that the way from
// the limit to the service adds to one request more than to the next counts as 60: the worst shortfall is printed
// in real milliseconds beside the breaches. Measured with stamps at the limit's release, the socket write and the
// arrival, MusicBrainz's breaches came from either way (a new connection or a busy loop held one request 5 to 19 ms
// before its write, or its arrival 8.5 ms after), so its limit counts the gap from the answer before, which no delay
// on the way can shorten.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <malloc.h>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <glib-unix.h>
#include <glib.h>

#include "artwork/apple_art.hpp"
#include "artwork/artwork_finder.hpp"
#include "artwork/musicbrainz_art.hpp"
#include "base/allocator.hpp"
#include "base/async.hpp"
#include "base/clock.hpp"
#include "base/loop.hpp"
#include "base/product.hpp"
#include "base/rate_limiter.hpp"
#include "base/window_limiter.hpp"
#include "net/http_client.hpp"
#include "scrobble/lastfm_scrobbler.hpp"
#include "scrobble/listenbrainz_scrobbler.hpp"
#include "scrobble/scrobble_fixture.hpp"
#include "suggestions/suggestion_finder.hpp"
#include "support/artwork_stand_ins.hpp"
#include "support/bench.hpp"
#include "support/child_process.hpp"
#include "support/scrobble_stand_ins.hpp"

namespace {

using namespace std::chrono_literals;
using support::ArtworkStandIns;
using Service = ArtworkStandIns::Service;

constexpr int kAlbums = 1000;
constexpr int kSpeed = 60;
constexpr int kAppleWindow = 20;
constexpr base::Duration kAppleMinute{60'000};

/// Time that runs 60 times faster than the real clock from `start`: the limits wait a sixtieth of what they ask, and
/// the stand-ins judge requests by the same time.
struct SpedClock {
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  base::TimePoint now() const {
    const auto real = std::chrono::steady_clock::now() - start;
    return base::TimePoint(std::chrono::duration_cast<base::Duration>(real * kSpeed));
  }
  std::function<base::TimePoint()> nowFn() const {
    return [this] { return now(); };
  }
  static std::function<base::Task<>(base::Duration)> delayFn() {
    return [](base::Duration wait) {
      // Rounded up: a limit never waits less than it asked for.
      return base::sleepFor(base::Duration((wait.count() + kSpeed - 1) / kSpeed));
    };
  }
};

constexpr int kPlays = 10'000;
constexpr const char* kToken = "6f1c2c1e-5a43-4a37-9f43-8b8d3b2f7a10";
constexpr const char* kApiKey = "0123456789abcdef0123456789abcdef";
constexpr const char* kSecret = "fedcba9876543210fedcba9876543210";
constexpr const char* kSession = "session-key-0001";
constexpr const char* kUser = "rosa";
constexpr const char* kRadioToken = "0b7a6c2e-1111-4222-8333-944455556666";

// What goes through the pipes: commands as lines, answers as lines, and texts of any bytes as their length on a
// line of its own followed by the bytes.

std::string readLine(std::FILE* from) {
  std::string line;
  int c = 0;
  while ((c = std::fgetc(from)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
  if (c == EOF) throw std::runtime_error("the stand-ins' process ended");
  return line;
}

void writeField(std::FILE* to, std::string_view bytes) {
  std::fprintf(to, "%zu\n", bytes.size());
  std::fwrite(bytes.data(), 1, bytes.size(), to);
}

std::string readField(std::FILE* from) {
  const auto size = static_cast<std::size_t>(std::stoull(readLine(from)));
  std::string bytes(size, '\0');
  if (std::fread(bytes.data(), 1, size, from) != size) throw std::runtime_error("the stand-ins' process ended");
  return bytes;
}

/// The requests that carried plays, as they arrived.
std::vector<support::SeenRequest> carrying(const std::vector<support::SeenRequest>& seen, std::string_view marker) {
  std::vector<support::SeenRequest> out;
  for (const auto& request : seen)
    if (request.method == "POST" &&
        (request.path.find(marker) != std::string::npos || request.body.find(marker) != std::string::npos))
      out.push_back(request);
  return out;
}

/// Requests as the bare client needs them: their headers and bodies.
void writeRequests(std::FILE* to, const std::vector<support::SeenRequest>& requests) {
  std::fprintf(to, "%zu\n", requests.size());
  for (const auto& request : requests) {
    std::fprintf(to, "%zu\n", request.headers.fields().size());
    for (const auto& [name, value] : request.headers.fields()) {
      writeField(to, name);
      writeField(to, value);
    }
    writeField(to, request.body);
  }
}

std::vector<support::SeenRequest> readRequests(std::FILE* from) {
  std::vector<support::SeenRequest> out(static_cast<std::size_t>(std::stoull(readLine(from))));
  for (auto& request : out) {
    request.method = "POST";
    const auto fields = std::stoull(readLine(from));
    for (unsigned long long i = 0; i < fields; ++i) {
      auto name = readField(from);
      auto value = readField(from);
      request.headers.add(std::move(name), std::move(value));
    }
    request.body = readField(from);
  }
  return out;
}

void writeArrivals(std::FILE* to, const std::vector<base::TimePoint>& arrivals) {
  for (const auto& at : arrivals) std::fprintf(to, "%lld ", static_cast<long long>(at.time_since_epoch().count()));
  std::fprintf(to, "\n");
}

std::vector<base::TimePoint> readArrivals(std::FILE* from) {
  std::istringstream words(readLine(from));
  std::vector<base::TimePoint> out;
  long long ms = 0;
  while (words >> ms) out.emplace_back(base::Duration(ms));
  return out;
}

constexpr const char* kServeStandIns = "--serve-stand-ins";

/// The child's side: the stand-ins of the round the bench is in, made, read and let go on its commands.
class StandInsChild {
 public:
  explicit StandInsChild(std::FILE* answers) : answers_(answers) {}

  /// Takes what came on the command pipe and carries out each whole line; false once the pipe has closed.
  bool take(int fd) {
    char bytes[4096];
    const auto got = ::read(fd, bytes, sizeof bytes);
    if (got <= 0) return false;
    pending_.append(bytes, static_cast<std::size_t>(got));
    for (auto end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n')) {
      const std::string command = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      carryOut(command);
      std::fflush(answers_);
    }
    return true;
  }

 private:
  void carryOut(const std::string& line) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "flush") {
      listenBrainz_ = std::make_unique<support::ListenBrainzStandIn>(kToken, kUser);
      lastFm_ = std::make_unique<support::LastFmStandIn>(kApiKey, kSecret, kSession, kUser);
      bareBrainz_ = std::make_unique<support::ListenBrainzStandIn>(kToken, kUser);
      bareFm_ = std::make_unique<support::LastFmStandIn>(kApiKey, kSecret, kSession, kUser);
      std::fprintf(answers_, "%s %s %s %s\n", listenBrainz_->address().c_str(), lastFm_->address().c_str(),
                   bareBrainz_->address().c_str(), bareFm_->address().c_str());
    } else if (command == "flush-counts") {
      std::fprintf(answers_, "%zu %zu %zu %zu\n", listenBrainz_->listens().size(), lastFm_->scrobbles().size(),
                   bareBrainz_->listens().size(), bareFm_->scrobbles().size());
    } else if (command == "flush-requests") {
      std::fprintf(answers_, "requests\n");
      writeRequests(answers_, carrying(listenBrainz_->requests(), "submit-listens"));
      writeRequests(answers_, carrying(lastFm_->requests(), "track.scrobble"));
    } else if (command == "flush-close") {
      listenBrainz_.reset();
      lastFm_.reset();
      bareBrainz_.reset();
      bareFm_.reset();
      std::fprintf(answers_, "closed\n");
    } else if (command == "lookups") {
      long long origin = 0;
      words >> origin;
      openLookups(std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(origin)));
    } else if (command == "lookups-report") {
      std::fprintf(answers_, "%d %d %d %d\n", services_->requests(Service::apple),
                   services_->requests(Service::musicBrainz), services_->breaches(Service::apple),
                   services_->breaches(Service::musicBrainz));
      writeArrivals(answers_, services_->arrivals(Service::apple));
      writeArrivals(answers_, services_->arrivals(Service::musicBrainz));
    } else if (command == "lookups-forget") {
      // The stand-ins keep every request they took; that is theirs, not the program's.
      services_->forgetSeen();
      std::fprintf(answers_, "forgotten\n");
    } else {
      std::fprintf(answers_, "unknown\n");
    }
  }

  void openLookups(std::chrono::steady_clock::time_point origin) {
    clock_.start = origin;
    services_ = std::make_unique<ArtworkStandIns>(clock_.nowFn());
    radio_ = std::make_unique<support::ListenBrainzStandIn>(kRadioToken, "nadia");
    for (int round = 1; round <= 2; ++round)
      for (int i = 0; i < kAlbums; ++i) {
        const std::string n = std::to_string(round) + "-" + std::to_string(i);
        services_->addAlbum("Artist " + n, "Album " + n, "2001", "apple-" + n, "archive-" + n);
      }
    const auto nadia = services_->addDiscography("Nadia Reyes", {});
    std::vector<std::pair<std::string, std::string>> similar;
    for (int i = 0; i < 8; ++i) {
      const auto made = services_->addDiscography("Similar " + std::to_string(i), {"Record " + std::to_string(i)});
      similar.emplace_back(made.artistId, "Similar " + std::to_string(i));
    }
    radio_->addSimilar(nadia.artistId, similar);
    std::fprintf(answers_, "%s %s %s %s %s\n", services_->appleAddress().c_str(),
                 services_->musicBrainzAddress().c_str(), services_->coverArtAddress().c_str(),
                 services_->commonsAddress().c_str(), radio_->address().c_str());
  }

  std::FILE* answers_;
  std::string pending_;
  std::unique_ptr<support::ListenBrainzStandIn> listenBrainz_, bareBrainz_, radio_;
  std::unique_ptr<support::LastFmStandIn> lastFm_, bareFm_;
  SpedClock clock_;
  std::unique_ptr<ArtworkStandIns> services_;
};

/// Serves the bench's commands from its input, answering on its output, until the input closes (the bench is done,
/// or gone). The artwork stand-ins answer on this process's loop, the scrobbling ones on threads of their own.
int serveStandIns() {
  // Only answers go to the bench's pipe: whatever else would be printed goes to the error output.
  const int answersFd = ::dup(STDOUT_FILENO);
  if (answersFd < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) return 1;
  std::FILE* answers = ::fdopen(answersFd, "w");
  if (answers == nullptr) return 1;
  struct Serving {
    StandInsChild child;
    bool ended = false;
  } serving{StandInsChild(answers)};
  g_unix_fd_add(
      STDIN_FILENO, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
      [](gint fd, GIOCondition, gpointer data) -> gboolean {
        auto* serving = static_cast<Serving*>(data);
        if (serving->child.take(fd)) return G_SOURCE_CONTINUE;
        serving->ended = true;
        return G_SOURCE_REMOVE;
      },
      &serving);
  (void)base::runUntil([&] { return serving.ended; }, std::chrono::hours(1));
  std::fclose(answers);
  return 0;
}

/// The stand-ins' process, a child of this one that ends with it. Asked only between the measured parts: a
/// question waits for its answer without turning the loop.
class StandInsProcess {
 public:
  StandInsProcess() {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<const gchar*> argv = {self.c_str(), kServeStandIns, nullptr};
    gint in = -1;
    gint out = -1;
    GError* error = nullptr;
    if (!g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(argv.data()), nullptr, G_SPAWN_DO_NOT_REAP_CHILD,
                                  support::endWithTest, support::thisProcess(), &pid_, &in, &out, nullptr, &error)) {
      const std::string why = error->message;
      g_error_free(error);
      throw std::runtime_error("the stand-ins' process did not start: " + why);
    }
    commands_ = ::fdopen(in, "w");
    answers_ = ::fdopen(out, "r");
  }
  ~StandInsProcess() {
    // The closed input ends the child.
    std::fclose(commands_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    std::fclose(answers_);
    g_spawn_close_pid(pid_);
  }
  StandInsProcess(const StandInsProcess&) = delete;
  StandInsProcess& operator=(const StandInsProcess&) = delete;

  /// Sends `command` and gives the first line of its answer; the rest, if any, is read from `answers`.
  std::string ask(const std::string& command) {
    std::fprintf(commands_, "%s\n", command.c_str());
    std::fflush(commands_);
    return readLine(answers_);
  }
  std::FILE* answers() { return answers_; }

 private:
  GPid pid_ = 0;
  std::FILE* commands_ = nullptr;
  std::FILE* answers_ = nullptr;
};

void printStretches(const char* phase, int round, const support::HoldMeter& meter) {
  const auto& longest = meter.longestStretch();
  const auto& busiest = meter.busiestStretch();
  std::printf("%s %d: longest stretch %.2f ms (%.2f running, %.2f ready), busiest %.2f ms (%.2f running, %.2f ready)\n",
              phase, round, longest.wall, longest.running, longest.ready, busiest.wall, busiest.running, busiest.ready);
}

struct Round {
  base::Duration virtualTime{0};
  base::Duration least{0};
  int breaches = 0;
  double held = 0;
  double unshared = 0;
  double inUse = 0;
};

/// The least virtual time `count` requests need under a window of `perWindow` in `window`.
base::Duration leastFor(int count, int perWindow, base::Duration window) {
  if (count <= 0) return base::Duration(0);
  return window * ((count - 1) / perWindow);
}

/// Unshared memory of this process by where it lies, in MB, from /proc/self/smaps: the main arena (the brk heap,
/// the UI thread's), the other threads' arenas (heaps mapped at 64 MiB boundaries) and the rest (stacks, blocks
/// mapped apart, libraries' own writes).
void printWhere(const char* phase, int round) {
  std::FILE* smaps = std::fopen("/proc/self/smaps", "r");
  if (smaps == nullptr) return;
  constexpr unsigned long kArenaAlignment = 64ul << 20;
  enum { mainArena, threadArenas, elsewhere };
  double in[3] = {};
  int where = elsewhere;
  char line[512];
  while (std::fgets(line, sizeof line, smaps)) {
    unsigned long start = 0, end = 0;
    unsigned long long kb = 0;
    if (std::sscanf(line, "%lx-%lx ", &start, &end) == 2) {
      const std::string_view text(line);
      const bool named = text.find('/') != std::string_view::npos || text.find('[') != std::string_view::npos;
      where = text.find("[heap]") != std::string_view::npos ? mainArena
              : !named && start % kArenaAlignment == 0      ? threadArenas
                                                            : elsewhere;
    } else if (std::sscanf(line, "Private_Clean: %llu kB", &kb) == 1 ||
               std::sscanf(line, "Private_Dirty: %llu kB", &kb) == 1) {
      in[where] += static_cast<double>(kb) / 1024;
    }
  }
  std::fclose(smaps);
  std::printf("%s %d: unshared %.2f MB in the main arena, %.2f MB in the threads' arenas, %.2f MB elsewhere\n", phase,
              round, in[mainArena], in[threadArenas], in[elsewhere]);
}

/// Unshared memory in MB once the allocator has handed back the pages it only keeps free, which a later round may
/// or may not fit into: a reading of them would be the allocator's slack, not what the program keeps. A library's
/// clean pages count here only while the stand-ins' process, which maps the same files, has not touched them too,
/// which moves a reading by a megabyte or so either way.
double unsharedNow(const char* phase, int round) {
  const auto untrimmed = support::memoryOf(getpid());
  malloc_trim(0);
  const auto memory = support::memoryOf(getpid());
  if (untrimmed && memory)
    std::printf("unshared %.2f MB, %.2f MB once the free pages are handed back\n", untrimmed->unshared,
                memory->unshared);
  printWhere(phase, round);
  return memory ? memory->unshared : 0;
}

/// The heap as the allocator counts it, in MB: what is in use, and what it keeps free for later; answers what is in
/// use, the part of the unshared memory that the program's blocks themselves take.
double printHeap(const char* phase, int round) {
  const auto info = mallinfo2();
  const double inUse = static_cast<double>(info.uordblks) / (1024 * 1024);
  std::printf("%s %d: heap %.2f MB in use, %.2f MB kept free\n", phase, round, inUse,
              static_cast<double>(info.fordblks) / (1024 * 1024));
  return inUse;
}

/// How far short of their window the requests that broke it arrived, in the test's time: the worst shortfall,
/// over the `from`th arrival on. The limits keep the starts apart, so a shortfall is what the way from the limit to
/// the service added to the earlier request over the later one, sped up with the clock.
base::Duration worstShortfall(const std::vector<base::TimePoint>& arrivals, std::size_t from, std::size_t perWindow,
                              base::Duration window) {
  base::Duration worst{0};
  for (std::size_t i = std::max(from, perWindow); i < arrivals.size(); ++i) {
    const auto apart = std::chrono::duration_cast<base::Duration>(arrivals[i] - arrivals[i - perWindow]);
    if (apart < window) worst = std::max(worst, window - apart);
  }
  return worst;
}

/// What the artwork stand-ins have counted so far.
struct Counted {
  int apple = 0;
  int musicBrainz = 0;
  int breaches = 0;
  std::vector<base::TimePoint> appleArrivals;
  std::vector<base::TimePoint> musicBrainzArrivals;
};

Counted countedBy(StandInsProcess& standIns) {
  std::istringstream words(standIns.ask("lookups-report"));
  Counted out;
  int appleBreaches = 0;
  int brainzBreaches = 0;
  words >> out.apple >> out.musicBrainz >> appleBreaches >> brainzBreaches;
  out.breaches = appleBreaches + brainzBreaches;
  out.appleArrivals = readArrivals(standIns.answers());
  out.musicBrainzArrivals = readArrivals(standIns.answers());
  return out;
}

base::Task<> suggestBeside(std::shared_ptr<suggestions::SuggestionFinder> finder, std::shared_ptr<bool> done) {
  try {
    co_await finder->suggest({"Nadia Reyes"}, base::completed(std::set<std::string>()),
                             [](std::vector<suggestions::Suggestion>) {});
  } catch (const std::exception& error) {
    std::fprintf(stderr, "suggestions failed: %s\n", error.what());
  }
  *done = true;
}

using Searches = std::vector<std::shared_ptr<artwork::ArtworkSearch>>;

/// Starts a round's searches 50 at a time with a turn of the loop between: all 1,000 in one turn held the thread
/// over 5 ms by themselves, a burst of the bench's making (a user starts one search at a time).
base::Task<> startSearches(std::shared_ptr<artwork::ArtworkFinder> finder, std::shared_ptr<Searches> searches,
                           int round, std::shared_ptr<bool> all) {
  searches->reserve(kAlbums);
  for (int i = 0; i < kAlbums; ++i) {
    searches->push_back(finder->search("Album " + std::to_string(round) + "-" + std::to_string(i),
                                       "Artist " + std::to_string(round) + "-" + std::to_string(i)));
    if (i % 50 == 49) co_await base::sleepFor(base::Duration(1));
  }
  *all = true;
}

Round lookups(SpedClock& clock, StandInsProcess& standIns, const std::shared_ptr<artwork::ArtworkFinder>& finder,
              const std::shared_ptr<suggestions::SuggestionFinder>& suggester, int round) {
  Round out;
  const Counted before = countedBy(standIns);
  support::HoldMeter meter;
  const auto started = clock.now();
  auto searches = std::make_shared<Searches>();
  auto allStarted = std::make_shared<bool>(false);
  base::spawn(startSearches(finder, searches, round, allStarted));
  // Suggestions share MusicBrainz's one limit with the searches.
  auto suggested = std::make_shared<bool>(false);
  base::spawn(suggestBeside(suggester, suggested));
  const bool finished = base::runUntil(
      [&] {
        return *suggested && *allStarted &&
               std::all_of(searches->begin(), searches->end(), [](const auto& search) { return search->done(); });
      },
      std::chrono::minutes(10));
  if (!finished) std::fprintf(stderr, "the lookups did not finish in 10 minutes\n");
  out.virtualTime = std::chrono::duration_cast<base::Duration>(clock.now() - started);
  out.held = meter.longestRunning();
  printStretches("lookups", round, meter);
  const Counted after = countedBy(standIns);
  const int apple = after.apple - before.apple;
  const int brainz = after.musicBrainz - before.musicBrainz;
  out.least = std::max(leastFor(apple, kAppleWindow, kAppleMinute), leastFor(brainz, 1, artwork::kMusicBrainzGap));
  out.breaches = after.breaches - before.breaches;
  const auto appleShort =
      worstShortfall(after.appleArrivals, static_cast<std::size_t>(before.apple), kAppleWindow, kAppleMinute);
  const auto brainzShort = worstShortfall(after.musicBrainzArrivals, static_cast<std::size_t>(before.musicBrainz), 1,
                                          std::chrono::seconds(1));
  std::printf("round %d: %d breaches; worst shortfall Apple %lld ms, MusicBrainz %lld ms (%.1f and %.1f real ms)\n",
              round, out.breaches, static_cast<long long>(appleShort.count()),
              static_cast<long long>(brainzShort.count()), static_cast<double>(appleShort.count()) / kSpeed,
              static_cast<double>(brainzShort.count()) / kSpeed);
  searches->clear();
  (void)standIns.ask("lookups-forget");
  (void)base::runUntil([] { return false; }, base::Duration(200));
  out.unshared = unsharedNow("lookups", round);
  out.inUse = printHeap("lookups", round);
  std::printf("round %d: %d Apple and %d MusicBrainz requests, %.0f s virtual, %.0f s least\n", round, apple, brainz,
              static_cast<double>(out.virtualTime.count()) / 1000, static_cast<double>(out.least.count()) / 1000);
  return out;
}

struct Flush {
  double ours = 0;
  double bare = 0;
  double held = 0;
  double unshared = 0;
  double inUse = 0;
};

/// Whether the secret store reads the opened keyring, asking until it does (for at most 20 s).
base::Task<bool> secretsReadable(std::shared_ptr<app::SecretStore> secrets) {
  for (int tries = 0; tries < 200; ++tries) {
    if ((co_await secrets->lookup("listenbrainz.token")).value) co_return true;
    co_await base::sleepFor(std::chrono::milliseconds(100));
  }
  co_return false;
}

base::Task<> postAll(std::shared_ptr<net::HttpClient> http, std::shared_ptr<base::RateLimiter> pace,
                     std::vector<net::Request> requests, std::shared_ptr<int> left) {
  for (auto& request : requests) {
    auto sent = std::make_shared<net::Request>(std::move(request));
    (void)co_await pace->run<net::Response>([http, sent] { return http->send(*sent); });
  }
  --*left;
}

/// The same bodies, with the same headers, posted by a bare client at the services' pace.
double postBare(const std::vector<support::SeenRequest>& listens, const std::string& listenBrainz,
                const std::vector<support::SeenRequest>& scrobbles, const std::string& lastFm) {
  const auto asRequests = [](const std::vector<support::SeenRequest>& seen, const std::string& url) {
    std::vector<net::Request> out;
    for (const auto& request : seen) {
      net::Request made{.method = "POST", .url = url, .headers = request.headers, .body = request.body};
      made.contentType = request.headers.get("Content-Type").value_or("");
      made.headers.remove("Content-Type");
      made.headers.remove("Content-Length");
      made.headers.remove("Host");
      out.push_back(std::move(made));
    }
    return out;
  };
  auto http = base::make<net::HttpClient>(net::HttpClientOptions{.timeout = 60s});
  auto left = std::make_shared<int>(2);
  const double ms = support::millisecondsOf([&] {
    base::spawn(postAll(http, std::make_shared<base::RateLimiter>(base::Duration(0)),
                        asRequests(listens, listenBrainz + "/1/submit-listens"), left));
    base::spawn(postAll(http, std::make_shared<base::RateLimiter>(scrobble::LastFmScrobbler::kGap),
                        asRequests(scrobbles, lastFm), left));
    (void)base::runUntil([&] { return *left == 0; }, std::chrono::minutes(10));
  });
  return ms;
}

Flush flushRound(StandInsProcess& standIns, int round) {
  using scrobble::testing::playNumber;
  Flush out;
  {
    std::istringstream addresses(standIns.ask("flush"));
    std::string listenBrainz, lastFm, bareBrainz, bareFm;
    addresses >> listenBrainz >> lastFm >> bareBrainz >> bareFm;
    scrobble::testing::ScrobbleWorld world;
    world.keychain->secrets = {{"listenbrainz.token", kToken},
                               {"lastfm.apiKey", kApiKey},
                               {"lastfm.secret", kSecret},
                               {"lastfm.session", kSession}};
    world.keychain->locked = true;
    base::runSync(world.preferences->setText("listenbrainz.user", kUser));
    base::runSync(world.preferences->setText("lastfm.user", kUser));
    auto brainz = base::make<scrobble::ListenBrainzScrobbler>(world.preferences, world.secrets, world.queue,
                                                              scrobble::ListenBrainzOptions{.address = listenBrainz});
    auto fm = base::make<scrobble::LastFmScrobbler>(world.preferences, world.secrets, world.queue,
                                                    scrobble::LastFmOptions{.address = lastFm});
    base::runSync(brainz->load());
    base::runSync(fm->load());
    for (int n = 0; n < kPlays; ++n) {
      const auto play = playNumber(round * 100'000 + n);
      brainz->played(play);
      fm->played(play);
    }
    base::runSync(brainz->lastSave(), std::chrono::minutes(2));
    base::runSync(fm->lastSave(), std::chrono::minutes(2));

    // The keyring opens: everything queued goes. The secret store asks the keyring again only a second after its
    // last refusal, and the scrobblers' retries while it was locked keep renewing that refusal, so a round could
    // wait a scrobbler's next retry (15 s) for the store to look again. The round is timed from the moment the store
    // reads the secrets once more: what it measures is the sending.
    world.keychain->locked = false;
    if (!base::runSync(secretsReadable(world.secrets), std::chrono::seconds(30)))
      std::fprintf(stderr, "the secret store never read the opened keyring\n");
    support::HoldMeter meter;
    bool sent = false;
    // A scrobbler counts a play as sent once the service has answered for it, so nothing waiting means the
    // stand-ins hold every play; they are asked how many once the time is taken.
    out.ours = support::millisecondsOf([&] {
      base::spawn(brainz->load());
      base::spawn(fm->load());
      sent = base::runUntil([&] { return brainz->waiting() == 0 && fm->waiting() == 0; }, std::chrono::minutes(10));
    });
    out.held = meter.longestRunning();
    printStretches("flush", round, meter);
    std::size_t listens = 0, scrobbles = 0, bareListens = 0, bareScrobbles = 0;
    std::istringstream(standIns.ask("flush-counts")) >> listens >> scrobbles;
    if (!sent || listens < kPlays || scrobbles < kPlays)
      std::fprintf(stderr, "the flush did not end: %zu listens, %zu scrobbles\n", listens, scrobbles);
    (void)standIns.ask("flush-requests");
    {
      const auto listenRequests = readRequests(standIns.answers());
      const auto scrobbleRequests = readRequests(standIns.answers());
      std::printf("flush %d: %zu imports and %zu scrobble requests in %.0f ms\n", round, listenRequests.size(),
                  scrobbleRequests.size(), out.ours);
      out.bare = postBare(listenRequests, bareBrainz, scrobbleRequests, bareFm);
    }
    std::istringstream(standIns.ask("flush-counts")) >> listens >> scrobbles >> bareListens >> bareScrobbles;
    std::printf("bare %d: %zu listens and %zu scrobbles taken in %.0f ms\n", round, bareListens, bareScrobbles,
                out.bare);
  }
  (void)standIns.ask("flush-close");
  (void)base::runUntil([] { return false; }, base::Duration(200));
  out.unshared = unsharedNow("flush", round);
  out.inUse = printHeap("flush", round);
  std::printf("flush %d: %.2f MB unshared\n", round, out.unshared);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  // The program's own allocator settings: with the stand-ins in a process of their own, this one holds only what
  // the program would.
  base::useProgramAllocator();
  if (argc > 1 && std::string_view(argv[1]) == kServeStandIns) return serveStandIns();
  const double startLoad = support::loadAverage();
  StandInsProcess standIns;
  const Flush firstFlush = flushRound(standIns, 1);
  const Flush secondFlush = flushRound(standIns, 2);
  support::reportFigure("flush_over_bare_client",
                        std::max(firstFlush.ours / firstFlush.bare, secondFlush.ours / secondFlush.bare), "x",
                        support::Better::lower, 1.2);
  support::reportFigure("flush_ui_hold", std::max(firstFlush.held, secondFlush.held), "ms", support::Better::lower, 8);
  support::reportFigure("flush_unshared_growth", secondFlush.unshared - firstFlush.unshared, "MB",
                        support::Better::lower, 2);
  support::reportFigure("flush_heap_in_use_growth", secondFlush.inUse - firstFlush.inUse, "MB", support::Better::lower,
                        2);

  SpedClock clock;
  std::istringstream addresses(standIns.ask("lookups " + std::to_string(clock.start.time_since_epoch().count())));
  std::string apple, musicBrainz, coverArt, commons, listenBrainz;
  addresses >> apple >> musicBrainz >> coverArt >> commons >> listenBrainz;

  const std::string userAgent = base::userAgent("bench");
  auto http = base::make<net::HttpClient>(net::HttpClientOptions{.timeout = 60s, .userAgent = userAgent});
  auto musicBrainzLimit = artwork::musicBrainzLimit(clock.nowFn(), SpedClock::delayFn());
  auto appleLimit = std::make_shared<base::WindowLimiter>(clock.nowFn(), SpedClock::delayFn());
  auto finder = base::make<artwork::ArtworkFinder>(
      http,
      std::vector<std::shared_ptr<artwork::ArtworkSource>>{
          base::make<artwork::AppleArt>(http, appleLimit, artwork::AppleArtOptions{.address = apple}),
          base::make<artwork::MusicBrainzArt>(
              http, musicBrainzLimit,
              artwork::MusicBrainzArtOptions{.musicBrainz = musicBrainz, .coverArt = coverArt, .commons = commons})},
      userAgent);
  auto suggester = base::make<suggestions::SuggestionFinder>(
      http, musicBrainzLimit,
      suggestions::SuggestionFinderOptions{
          .musicBrainz = musicBrainz, .listenBrainz = listenBrainz, .coverArt = coverArt});

  const double load = support::loadAverage();
  std::printf("load %.1f at the start of the flushes\n", startLoad);
  const Round first = lookups(clock, standIns, finder, suggester, 1);
  const Round second = lookups(clock, standIns, finder, suggester, 2);
  std::printf("load %.1f (one-minute average at the start)\n", load);
  support::reportFigure("lookups_window_breaches", first.breaches + second.breaches, "count", support::Better::lower,
                        0);
  const double ratio = static_cast<double>(std::max(first.virtualTime.count() * second.least.count(),
                                                    second.virtualTime.count() * first.least.count())) /
                       static_cast<double>(first.least.count() * second.least.count());
  support::reportFigure("lookups_time_over_least", ratio, "x", support::Better::lower, 1.1);
  support::reportFigure("lookups_ui_hold", std::max(first.held, second.held), "ms", support::Better::lower, 8);
  support::reportFigure("lookups_unshared_growth", second.unshared - first.unshared, "MB", support::Better::lower, 2);
  support::reportFigure("lookups_heap_in_use_growth", second.inUse - first.inUse, "MB", support::Better::lower, 2);
  finder->close();
  suggester->close();
  return 0;
}
