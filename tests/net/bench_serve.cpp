// Serving files from the server's own thread against lighttpd on the same files in the same run: 64 clients at once
// reading a 200 MB file, then 1,000 small files, over loopback; what 64 readers that stop reading cost in memory;
// and whether the UI thread's frames stay on time while the server is busy. Beside them on the small files, a bare
// libsoup server: the most that any server built on this libsoup can do here.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <limits>
#include <map>
#include <pthread.h>
#include <random>
#include <sstream>
#include <sys/resource.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>
#include <glib.h>

#include "base/loop.hpp"
#include "net/server_parts.hpp"
#include "net/soup_glue.hpp"
#include "net/threaded_server.hpp"
#include "support/bench.hpp"
#include "support/lighttpd.hpp"
#include "support/private_home.hpp"
#include "support/socket_client.hpp"
#include "support/temp_folder.hpp"

namespace {

using namespace std::chrono_literals;
using net::testing::SocketClient;

constexpr int kClients = 64;
constexpr std::size_t kLargeBytes = 200u << 20;
constexpr int kSmallFiles = 1000;
// As a server of files to many devices at once would run.
constexpr int kServerThreads = 8;
// The names of our server's threads and of the bare server's, by which their processor time is found.
constexpr std::string_view kOwnThreads = "bench server";
constexpr std::string_view kBareThreads = "bare libsoup";

void makeFiles(const std::filesystem::path& root) {
  std::mt19937_64 random(7);
  {
    std::vector<std::uint64_t> block((1u << 20) / 8);
    std::ofstream large(root / "large.bin", std::ios::binary);
    for (std::size_t written = 0; written < kLargeBytes; written += block.size() * 8) {
      for (auto& word : block) word = random();
      large.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
    }
  }
  std::filesystem::create_directories(root / "small");
  for (int i = 0; i < kSmallFiles; ++i) {
    std::string bytes(1024 + random() % (31 * 1024), '\0');
    for (auto& byte : bytes) byte = static_cast<char>(random());
    std::ofstream(root / "small" / fmt::format("{:04}.bin", i), std::ios::binary) << bytes;
  }
}

/// The clients stand for devices elsewhere: on this machine they yield to the UI thread and the servers, so that
/// the frames measure what serving costs the UI thread and not what the load's own threads take.
void yieldToOthers() { ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10); }

/// Bytes moved and seconds taken by one load.
struct Load {
  double bytes = 0;
  double requests = 0;
  double seconds = 0;
  /// When the first client was done, in seconds from the start: well before `seconds` when some clients were
  /// served faster than others.
  double firstDone = 0;
  bool ok = true;
};

/// Every client reads the large file once, at the same time as the others.
Load readLarge(int port) {
  std::atomic<std::uint64_t> bytes = 0;
  std::atomic<bool> ok = true;
  Load load;
  load.seconds = support::millisecondsOf([&] {
                   std::vector<std::thread> clients;
                   for (int i = 0; i < kClients; ++i)
                     clients.emplace_back([&] {
                       yieldToOthers();
                       SocketClient client(port);
                       const auto answer = client.send("GET /large.bin HTTP/1.1\r\nHost: x\r\n\r\n")
                                               ? client.readAnswer(false, false, 300s)
                                               : std::nullopt;
                       if (!answer || answer->status != 200 || answer->bodyBytes != kLargeBytes) ok = false;
                       if (answer) bytes += answer->bodyBytes;
                     });
                   for (auto& client : clients) client.join();
                 }) /
                 1000;
  load.bytes = static_cast<double>(bytes);
  load.requests = kClients;
  load.ok = ok;
  return load;
}

/// Every client reads each small file once over one kept connection, starting at a place of its own.
Load readSmall(int port) {
  std::atomic<std::uint64_t> bytes = 0;
  std::atomic<bool> ok = true;
  const auto start = std::chrono::steady_clock::now();
  std::atomic<std::int64_t> firstDoneUs = std::numeric_limits<std::int64_t>::max();
  Load load;
  load.seconds =
      support::millisecondsOf([&] {
        std::vector<std::thread> clients;
        for (int c = 0; c < kClients; ++c)
          clients.emplace_back([&, c] {
            yieldToOthers();
            SocketClient client(port);
            const auto done = [&] {
              const auto us =
                  std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start)
                      .count();
              for (auto was = firstDoneUs.load(); us < was && !firstDoneUs.compare_exchange_weak(was, us);) {
              }
            };
            for (int i = 0; i < kSmallFiles; ++i) {
              const int file = (c * 997 + i) % kSmallFiles;
              const auto answer = client.send(fmt::format("GET /small/{:04}.bin HTTP/1.1\r\nHost: x\r\n\r\n", file))
                                      ? client.readAnswer(false, false, 60s)
                                      : std::nullopt;
              if (!answer || answer->status != 200) {
                ok = false;
                return;
              }
              bytes += answer->bodyBytes;
            }
            done();
          });
        for (auto& client : clients) client.join();
      }) /
      1000;
  load.firstDone = static_cast<double>(firstDoneUs.load()) / 1e6;
  load.bytes = static_cast<double>(bytes);
  load.requests = static_cast<double>(kClients) * kSmallFiles;
  load.ok = ok;
  return load;
}

/// Runs `work` on a thread of its own while the UI thread ticks at 60 frames a second, and gives the work's result
/// with the 99th percentile of the time between ticks, in ms.
template <class F>
auto withFrames(F work, double& p99) {
  struct Ticks {
    std::vector<double> gaps;
    gint64 last = 0;
  } ticks;
  ticks.last = g_get_monotonic_time();
  const guint ticker = g_timeout_add(
      16,
      [](gpointer data) -> gboolean {
        auto* state = static_cast<Ticks*>(data);
        const gint64 now = g_get_monotonic_time();
        state->gaps.push_back(static_cast<double>(now - state->last) / 1000);
        state->last = now;
        return G_SOURCE_CONTINUE;
      },
      &ticks);
  std::atomic<bool> done = false;
  decltype(work()) result{};
  std::thread runner([&] {
    result = work();
    done = true;
  });
  base::runUntil([&] { return done.load(); }, 600s);
  runner.join();
  g_source_remove(ticker);
  std::sort(ticks.gaps.begin(), ticks.gaps.end());
  p99 = ticks.gaps.empty() ? 0 : ticks.gaps[std::min(ticks.gaps.size() - 1, ticks.gaps.size() * 99 / 100)];
  return result;
}

/// The processor time each of a server's threads (those named `server`) has taken so far, in ms, by thread id.
std::map<int, double> serverThreadsCpuMs(std::string_view server) {
  std::map<int, double> threads;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    if (name != server) continue;
    std::string stat;
    std::getline(std::ifstream(task.path() / "stat"), stat);
    // The fields after the name, which may hold spaces, start after its closing parenthesis: utime and stime are
    // the 14th and 15th.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; fields >> field && i <= 15; ++i)
      if (i >= 14) ticks += std::stod(field);
    threads[std::stoi(task.path().filename().string())] = ticks * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
  }
  return threads;
}

/// The processor time a server's threads have taken so far, in ms.
double serverCpuMs(std::string_view server) {
  double total = 0;
  for (const auto& [thread, ms] : serverThreadsCpuMs(server)) total += ms;
  return total;
}

/// How evenly a load spread over the server's threads: the busiest thread's processor time since `before` over the
/// mean of all of them (1 when even). The load ends only when its last client is served, so a thread that has more
/// connections than the others holds the whole load back.
double busiestOverMean(const std::map<int, double>& before, std::string_view server) {
  double total = 0, busiest = 0;
  const auto now = serverThreadsCpuMs(server);
  for (const auto& [thread, ms] : now) {
    const auto was = before.find(thread);
    const double used = ms - (was != before.end() ? was->second : 0);
    total += used;
    busiest = std::max(busiest, used);
  }
  return total > 0 ? busiest * static_cast<double>(now.size()) / total : 0;
}

double residentMb() { return support::memoryOf(getpid()).value_or(support::Memory{}).resident; }

double loadAverage() {
  double one = 0;
  std::ifstream("/proc/loadavg") >> one;
  return one;
}

/// The benchmark's server: every file under `root`, on `threads` threads.
std::unique_ptr<net::ThreadedServer> fileServer(const std::filesystem::path& root, int threads = kServerThreads) {
  std::vector<net::ThreadedRoute> routes;
  routes.push_back({.methods = {"GET", "HEAD"},
                    .prefix = "/",
                    .handler = [root = root.string()](net::ServerRequest request, net::Reply reply) {
                      if (request.path.find("..") != std::string::npos) {
                        reply.send(net::ServerResponse::text(404, "Not found."));
                        return;
                      }
                      net::serveFile(request, std::move(reply), root + request.path, "application/octet-stream");
                    }});
  return std::make_unique<net::ThreadedServer>(
      net::ThreadedServerOptions{.name = std::string(kOwnThreads), .threads = threads}, std::move(routes));
}

/// The most any server built on this libsoup can do with the small files. As ours, each of its threads has a context
/// of its own pushed as the thread's default and a libsoup server of its own, the threads sharing the port; its one
/// handler answers every request from the small files held in memory: no routing, no file reads, no deadlines, no
/// posted work. The files are read before the threads start and only read after, so the threads share them safely.
class BareLibsoup {
 public:
  /// Listens on a free loopback port with `threads` threads, `nicer` below the calling thread.
  BareLibsoup(const std::filesystem::path& root, int threads, int nicer) {
    for (const auto& file : std::filesystem::directory_iterator(root / "small")) {
      std::ifstream in(file.path(), std::ios::binary);
      files_.emplace("/small/" + file.path().filename().string(),
                     std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    }
    // One thread listens alone, several share the port, as ours do.
    std::vector<GSocket*> shared;
    if (threads > 1) shared = net::parts::listenShared(kAddress, 0, threads);
    std::vector<std::future<int>> bound;
    for (int i = 0; i < threads; ++i) {
      GMainContext* context = g_main_context_new();
      loops_.push_back(g_main_loop_new(context, FALSE));
      g_main_context_unref(context);
      std::promise<int> listening;
      bound.push_back(listening.get_future());
      threads_.emplace_back(&BareLibsoup::serve, this, loops_.back(),
                            shared.empty() ? nullptr : shared[static_cast<std::size_t>(i)], nicer,
                            std::move(listening));
    }
    try {
      for (auto& port : bound) port_ = port.get();
    } catch (...) {
      stop();
      throw;
    }
  }
  ~BareLibsoup() { stop(); }
  BareLibsoup(const BareLibsoup&) = delete;
  BareLibsoup& operator=(const BareLibsoup&) = delete;

  int port() const { return port_; }

 private:
  static constexpr const char* kAddress = "127.0.0.1";

  // One thread: its server, until its loop is told to quit. It takes the reference to `shared`.
  void serve(GMainLoop* loop, GSocket* shared, int nicer, std::promise<int> listening) {
    const net::glue::Ref<GSocket> socket(shared);
    pthread_setname_np(pthread_self(), std::string(kBareThreads).c_str());
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), ::getpriority(PRIO_PROCESS, 0) + nicer);
    GMainContext* context = g_main_loop_get_context(loop);
    g_main_context_push_thread_default(context);
    SoupServer* server = soup_server_new("server-header", nullptr, "raw-paths", TRUE, nullptr);
    soup_server_add_handler(server, nullptr, &BareLibsoup::answer, this, nullptr);
    bool started = false;
    try {
      if (socket) net::parts::listenOn(server, socket.get(), false, kAddress);
      listening.set_value(socket ? net::listeningPort(server) : net::parts::listen(server, kAddress, 0, false));
      started = true;
    } catch (...) {
      listening.set_exception(std::current_exception());
    }
    if (started) g_main_loop_run(loop);
    soup_server_disconnect(server);
    g_object_unref(server);
    // Whatever the closed connections left to run.
    for (int turn = 0; turn < 1000 && g_main_context_iteration(context, FALSE) != FALSE; ++turn) {
    }
    g_main_context_pop_thread_default(context);
  }

  static void answer(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
    const auto& files = static_cast<const BareLibsoup*>(data)->files_;
    const auto file = files.find(path);
    if (file == files.end()) {
      soup_server_message_set_status(message, 404, nullptr);
      return;
    }
    soup_server_message_set_status(message, 200, nullptr);
    // The bytes outlive every answer, so libsoup sends them as they are.
    soup_server_message_set_response(message, "application/octet-stream", SOUP_MEMORY_STATIC, file->second.data(),
                                     file->second.size());
  }

  // Each loop quits from its own thread, at its next turn; a thread that never ran its loop has ended already.
  void stop() {
    for (GMainLoop* loop : loops_) {
      GSource* quit = g_idle_source_new();
      g_source_set_callback(
          quit,
          [](gpointer data) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(data));
            return G_SOURCE_REMOVE;
          },
          loop, nullptr);
      g_source_attach(quit, g_main_loop_get_context(loop));
      g_source_unref(quit);
    }
    for (auto& thread : threads_) thread.join();
    threads_.clear();
    for (GMainLoop* loop : loops_) g_main_loop_unref(loop);
    loops_.clear();
  }

  std::unordered_map<std::string, std::string> files_;
  std::vector<GMainLoop*> loops_;
  std::vector<std::thread> threads_;
  int port_ = 0;
};

/// The niceness of the server's threads over the program's, which lighttpd is given too, so that neither gets more
/// of a busy machine.
int serverNicer(net::ThreadedServer& server) {
  std::promise<int> serverNice;
  server.post([&serverNice] { serverNice.set_value(::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()))); });
  return serverNice.get_future().get() - ::getpriority(PRIO_PROCESS, 0);
}

/// One load of the small files on a server whose threads are named `threads`: the load, the processor time its
/// threads took for it (ms) and how evenly it spread over them (`busiestOverMean`).
struct ThreadedLoad {
  Load load;
  double cpuMs = 0;
  double spread = 0;
};
ThreadedLoad readSmallOn(int port, std::string_view threads) {
  const auto threadsAt = serverThreadsCpuMs(threads);
  const double cpuAt = serverCpuMs(threads);
  ThreadedLoad measured{.load = readSmall(port)};
  measured.cpuMs = serverCpuMs(threads) - cpuAt;
  measured.spread = busiestOverMean(threadsAt, threads);
  return measured;
}

double rateOf(const Load& load) { return load.requests / load.seconds; }

/// How the small files are run alone.
struct SmallOnly {
  int rounds = 5;
  bool ownOnly = false;
  int threads = kServerThreads;
};

/// The small files alone, some rounds on lighttpd, then on the bare libsoup server with as many threads as ours, and
/// then on ours (on ours alone with `ownOnly`), for profiling and for the spread between rounds:
/// `bench_serve small [--rounds N] [--own] [--threads N]`. It reports no figures.
int smallOnly(const std::filesystem::path& root, const std::filesystem::path& scratch, SmallOnly how) {
  const int rounds = how.rounds;
  const bool ownOnly = how.ownOnly;
  const auto server = fileServer(root, how.threads);
  const int nicer = serverNicer(*server);
  const auto peer = ownOnly ? nullptr : std::make_unique<support::Lighttpd>(root, scratch, nicer);
  const auto bare = ownOnly ? nullptr : std::make_unique<BareLibsoup>(root, how.threads, nicer);
  if (peer) readSmall(peer->port());
  if (bare) readSmall(bare->port());
  readSmall(server->port());
  bool ok = true;
  for (int round = 0; round < rounds; ++round) {
    std::string line = fmt::format("round {} (load {:.2f}):", round + 1, loadAverage());
    double peerRate = 0, bareRate = 0;
    if (peer) {
      const double cpuAt = support::cpuMsOf(peer->pid()).value_or(0);
      const Load load = readSmall(peer->port());
      const double cpu = support::cpuMsOf(peer->pid()).value_or(0) - cpuAt;
      peerRate = rateOf(load);
      line += fmt::format(" lighttpd {:.0f} requests/s ({:.1f} µs each, first client done at {:.0f} %);", peerRate,
                          cpu * 1000 / load.requests, 100 * load.firstDone / load.seconds);
      ok = ok && load.ok;
    }
    if (bare) {
      const auto [load, cpu, spread] = readSmallOn(bare->port(), kBareThreads);
      bareRate = rateOf(load);
      line += fmt::format(" bare libsoup {:.0f} requests/s ({:.1f} µs each, busiest thread {:.2f} × the mean);",
                          bareRate, cpu * 1000 / load.requests, spread);
      ok = ok && load.ok;
    }
    const auto [load, cpu, spread] = readSmallOn(server->port(), kOwnThreads);
    line += fmt::format(
        " own {:.0f} requests/s ({:.1f} µs each, busiest thread {:.2f} × the mean, first client done at {:.0f} % of "
        "the time)",
        rateOf(load), cpu * 1000 / load.requests, spread, 100 * load.firstDone / load.seconds);
    if (peer)
      line += fmt::format("; bare over lighttpd {:.2f} ×, own over bare {:.2f} ×", bareRate / peerRate,
                          rateOf(load) / bareRate);
    ok = ok && load.ok;
    fmt::print("{}\n", line);
    std::fflush(stdout);
  }
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const support::PrivateHome home;
  const support::TempFolder scratch;
  const auto root = scratch.path() / "files";
  std::filesystem::create_directories(root);
  makeFiles(root);
  fmt::print("load average at the start: {:.2f}\n", loadAverage());
  if (argc > 1 && std::string_view(argv[1]) == "small") {
    SmallOnly how;
    for (int i = 2; i < argc; ++i) {
      const std::string_view option = argv[i];
      if (option == "--own")
        how.ownOnly = true;
      else if (option == "--rounds" && i + 1 < argc)
        how.rounds = std::max(1, std::atoi(argv[++i]));
      else if (option == "--threads" && i + 1 < argc)
        how.threads = std::max(1, std::atoi(argv[++i]));
    }
    return smallOnly(root, scratch.path(), how);
  }

  const auto ownServer = fileServer(root);
  net::ThreadedServer& server = *ownServer;

  // Readers that ask for the large file and then read nothing more, measured first, before the loads below leave
  // the heap with room that would hide what they cost. One request before the baseline sets up what every server
  // sets up once.
  {
    SocketClient first(server.port());
    first.send("GET /small/0000.bin HTTP/1.1\r\nHost: x\r\n\r\n");
    first.readAnswer(false, false, 10s);
  }
  const double before = residentMb();
  double stalledMb = 0;
  {
    std::vector<std::unique_ptr<SocketClient>> stalled;
    for (int i = 0; i < kClients; ++i) {
      stalled.push_back(std::make_unique<SocketClient>(server.port(), 64 * 1024));
      stalled.back()->send("GET /large.bin HTTP/1.1\r\nHost: x\r\n\r\n");
    }
    // Until what the process holds settles.
    double last = -1;
    for (int i = 0; i < 50; ++i) {
      std::this_thread::sleep_for(200ms);
      const double now = residentMb();
      if (std::abs(now - last) < 0.25) break;
      last = now;
    }
    stalledMb = residentMb() - before;
  }

  double idleP99 = 0;
  withFrames(
      [] {
        std::this_thread::sleep_for(3s);
        return 0;
      },
      idleP99);

  // lighttpd and the bare libsoup server run as far below the program as the server's threads do, so that none
  // gets more of a busy machine.
  const int nicer = serverNicer(server);
  const support::Lighttpd peer(root, scratch.path(), nicer);
  const BareLibsoup bare(root, kServerThreads, nicer);
  fmt::print("the servers at niceness +{} from the program's, the clients at 10\n", nicer);

  // The files are read once by each server before they are measured, so that all find them in the page cache.
  readSmall(peer.port());
  readSmall(bare.port());
  readSmall(server.port());
  // Each load on the peers and then on ours, back to back, so that all meet the same moment of a shared machine;
  // the UI thread ticks through the peers' loads as well, which costs them all the same. Beside the rates, the
  // processor time each server takes for a load, which a busy machine changes far less.
  const auto peerCpu = [&] { return support::cpuMsOf(peer.pid()).value_or(0); };
  double largeP99 = 0, smallP99 = 0, peerLargeP99 = 0, peerSmallP99 = 0, bareSmallP99 = 0;
  double cpuAt = peerCpu();
  const Load peerLarge = withFrames([&] { return readLarge(peer.port()); }, peerLargeP99);
  const double peerLargeCpu = peerCpu() - cpuAt;
  cpuAt = serverCpuMs(kOwnThreads);
  const Load ownLarge = withFrames([&] { return readLarge(server.port()); }, largeP99);
  const double ownLargeCpu = serverCpuMs(kOwnThreads) - cpuAt;
  cpuAt = peerCpu();
  const Load peerSmall = withFrames([&] { return readSmall(peer.port()); }, peerSmallP99);
  const double peerSmallCpu = peerCpu() - cpuAt;
  const auto bareSmall = withFrames([&] { return readSmallOn(bare.port(), kBareThreads); }, bareSmallP99);
  const auto ownSmall = withFrames([&] { return readSmallOn(server.port(), kOwnThreads); }, smallP99);
  fmt::print("load average at the end: {:.2f}\n", loadAverage());
  for (const auto& [name, large, small, largeCpu, smallCpu] :
       {std::tuple("lighttpd", peerLarge, peerSmall, peerLargeCpu, peerSmallCpu),
        std::tuple("own", ownLarge, ownSmall.load, ownLargeCpu, ownSmall.cpuMs)})
    fmt::print(
        "{}: large {:.0f} MB/s ({:.0f} ms of processor time), small {:.0f} requests/s ({:.1f} µs of processor "
        "time each)\n",
        name, large.bytes / large.seconds / 1e6, largeCpu, rateOf(small), smallCpu * 1000 / small.requests);
  fmt::print("bare libsoup: small {:.0f} requests/s ({:.1f} µs of processor time each)\n", rateOf(bareSmall.load),
             bareSmall.cpuMs * 1000 / bareSmall.load.requests);
  fmt::print("the small files' busiest server thread: {:.2f} × the mean of the {} (bare libsoup's {:.2f})\n",
             ownSmall.spread, kServerThreads, bareSmall.spread);
  fmt::print(
      "frames: idle p99 {:.2f} ms, serving the large file {:.2f} ms, the small files {:.2f} ms; while lighttpd "
      "served them {:.2f} and {:.2f} ms, and bare libsoup the small files {:.2f} ms\n",
      idleP99, largeP99, smallP99, peerLargeP99, peerSmallP99, bareSmallP99);

  // The bare server has no target of its own: it shows how much of the small files' target this libsoup leaves to
  // any server built on it, and how much of that ours takes.
  const double largeRatio = (ownLarge.bytes / ownLarge.seconds) / (peerLarge.bytes / peerLarge.seconds);
  const double smallRatio = rateOf(ownSmall.load) / rateOf(peerSmall);
  fmt::print("serve.small.bareLibsoupOverLighttpd {:.2f} x, serve.small.overBareLibsoup {:.2f} x (no targets)\n",
             rateOf(bareSmall.load) / rateOf(peerSmall), rateOf(ownSmall.load) / rateOf(bareSmall.load));
  support::reportFigure("serve.large.overLighttpd", largeRatio, "x", support::Better::higher, 0.8);
  support::reportFigure("serve.small.overLighttpd", smallRatio, "x", support::Better::higher, 0.8);
  support::reportFigure("serve.stalled64.growth", stalledMb, "MB", support::Better::lower, 16);
  support::reportFigure("serve.frame.p99.overIdle", std::max(largeP99, smallP99) - idleP99, "ms",
                        support::Better::lower, 1);
  return ownLarge.ok && ownSmall.load.ok && peerLarge.ok && peerSmall.ok && bareSmall.load.ok ? 0 : 1;
}
