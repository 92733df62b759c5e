// The server on a thread of its own, against real sockets: routing and the thread it runs on, posted work, body
// limits, cutting silent clients, streaming at the reader's pace, files in ranges, several threads on one port, and
// stopping under load.
#include "net/threaded_server.hpp"

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "base/error.hpp"
#include "base/loop.hpp"
#include "net/http_client.hpp"
#include "net/server_parts.hpp"
#include "support/socket_client.hpp"

namespace net {
namespace {

using namespace std::chrono_literals;
using testing::SocketClient;

/// Waits, without blocking the UI loop's work for long, until `done` holds or `limit` passes.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  // The condition is tried before the clock, so one that already holds succeeds whatever the
  // limit. The limit is looked at between tries and can't interrupt a `done` that blocks.
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    // The predicate never holds, so this spends its 5 ms running the UI loop. Sleeping here
    // instead would hold up work posted to this thread while the test waits.
    base::runUntil([] { return false; }, 5ms);
  }
  return true;
}

// Handlers report where they ran in their answers, and the table compares status, body and the
// common header. The test's own thread is the UI thread, so `/ui` can be answered only while this
// thread runs its loop.
TEST(ThreadedServerTest, RunsHandlersOnItsThreadAndReachesTheUiOnlyByPosting) {
  int uiValue = 41;  // UI-thread state, read only by work posted there
  std::vector<ThreadedRoute> routes;
  routes.push_back({.methods = {"GET", "HEAD"}, .prefix = "/who", .handler = [](ServerRequest request, Reply reply) {
                      const char* where = base::isUiThread() ? "ui" : "server";
                      reply.send(ServerResponse::text(200, request.remoteAddress + " " + where));
                    }});
  routes.push_back({.methods = {"POST"}, .prefix = "/v1", .handler = [](ServerRequest request, Reply reply) {
                      std::string joined;
                      // The brackets show where one segment ends. Decoding happens once:
                      // "a%2541%20b" becomes "a%41 b", and the "%41" this leaves is not decoded
                      // again into "A".
                      for (const auto& segment : request.pathSegments()) joined += "[" + segment + "]";
                      reply.send(ServerResponse::text(202, joined + request.body));
                    }});
  routes.push_back({.prefix = "/ui", .handler = [&uiValue](ServerRequest, Reply reply) {
                      // The reply moves to the UI thread along with the work, and the handler
                      // returns without touching `uiValue`. The plain int needs no lock because
                      // its increments happen on that one thread: 41 becomes 42, then 43 for the
                      // second request.
                      answerOnUiThread(std::move(reply), [&uiValue] {
                        EXPECT_TRUE(base::isUiThread());
                        return ServerResponse::text(200, std::to_string(++uiValue));
                      });
                    }});
  routes.push_back({.prefix = "/fails", .handler = [](ServerRequest, Reply) { throw std::runtime_error("broken"); }});
  // The reply is destroyed unanswered when the handler returns. The client must still get a 500,
  // the same answer as for a handler that throws, rather than wait without end.
  routes.push_back({.prefix = "/dropped", .handler = [](ServerRequest, Reply) {}});
  routes.push_back({.prefix = "/ui-fails", .handler = [](ServerRequest, Reply reply) {
                      // This exception is thrown on the UI thread, after the handler has returned,
                      // so it has to travel back through the reply to become a 500.
                      answerOnUiThread(std::move(reply), []() -> ServerResponse { throw std::runtime_error("no"); });
                    }});
  routes.push_back({.prefix = "/raw", .handler = [](ServerRequest request, Reply reply) {
                      reply.send(ServerResponse::text(200, request.rawPath + " " + request.path));
                    }});
  ThreadedServer server({.commonHeaders = {{"Cache-Control", "no-store"}}}, std::move(routes));
  auto client = base::make<HttpClient>();
  struct Case {
    std::string method, path, body;
    int status;
    std::string answer;
  };
  // "/v10" is a 404 although it starts with the text "/v1": a prefix matches whole segments. PUT
  // on "/who" finds its route but not its method, hence 405 and not 404.
  const Case cases[] = {
      {"GET", "/who", "", 200, "127.0.0.1 server"},
      {"POST", "/v1/commands/a%2541%20b", "!", 202, "[v1][commands][a%41 b]!"},
      {"GET", "/ui", "", 200, "42"},
      {"GET", "/ui", "", 200, "43"},
      {"PUT", "/who", "", 405, "Method not allowed."},
      {"GET", "/v10", "", 404, "Not found."},
      {"GET", "/fails", "", 500, "The server failed to answer."},
      {"GET", "/dropped", "", 500, "The server failed to answer."},
      {"GET", "/ui-fails", "", 500, "The server failed to answer."},
  };
  for (const auto& c : cases) {
    // Waits by running the UI loop, which the `/ui` cases depend on: their answers are made on
    // this very thread, so a wait that blocked it would never end.
    const Response answer =
        base::runSync(client->send({.method = c.method, .url = server.baseUrl() + c.path, .body = c.body}));
    EXPECT_EQ(answer.status, c.status) << c.method << " " << c.path;
    EXPECT_EQ(answer.body, c.answer) << c.method << " " << c.path;
    // Checked for the refusals and failures too, so the common headers must reach answers that no
    // handler made.
    EXPECT_EQ(answer.headers.get("Cache-Control"), "no-store") << c.method << " " << c.path;
  }
  const Response head = base::runSync(client->send({.method = "HEAD", .url = server.baseUrl() + "/who"}));
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");

  // The path as sent, byte for byte, beside the decoded one that routes; a decoding that climbs out is refused.
  const std::pair<std::string, std::string> raw[] = {
      {"/raw/a%2Fb/c%2541%20d/./x/../e", "200 /raw/a%2Fb/c%2541%20d/e /raw/a/b/c%41 d/e"},
      {"/raw/a%2F..%2F..%2Fetc", "400"},
      {"/raw/a%00b", "400"},
  };
  // A raw socket, so that no client library tidies or re-encodes the path before the server sees
  // it.
  SocketClient sent(server.port());
  // In the first path the dot segments "./x/.." vanish from both forms, while "%2F" stays encoded
  // in the raw one and becomes a slash in the decoded one. The second decodes to
  // "/raw/a/../../etc", which would leave the route, and the third holds a null byte; both get
  // 400.
  for (const auto& [path, expected] : raw) {
    ASSERT_TRUE(sent.send("GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n"));
    const auto answer = sent.readAnswer();
    ASSERT_TRUE(answer) << path;
    // The body counts only for a 200; a refusal is compared by its status alone.
    EXPECT_EQ(answer->status == 200 ? "200 " + answer->body : std::to_string(answer->status), expected) << path;
  }
}

TEST(ThreadedServerTest, PostedWorkRunsInOrderBeforeTheRequestsThatFollowIt) {
  // The entries live on the server's thread: posted work changes them, handlers read them.
  auto entries = std::make_shared<std::vector<int>>();
  std::vector<ThreadedRoute> routes;
  // The handler reads the vector without a lock. That holds because, once the server runs, nothing
  // but posted work and this handler touches it, on the one thread.
  routes.push_back({.prefix = "/entries", .handler = [entries](ServerRequest, Reply reply) {
                      std::string listed;
                      for (const int entry : *entries) listed += std::to_string(entry) + ",";
                      reply.send(ServerResponse::text(200, listed));
                    }});
  ThreadedServer server({}, std::move(routes));
  std::string expected;
  for (int i = 0; i < 200; ++i) {
    // Nothing waits for these posts to run, so the request below may arrive while they are still
    // queued. It must still see all of them done.
    server.post([entries, i] { entries->push_back(i); });
    expected += std::to_string(i) + ",";
  }
  // Depends on the order as well: it removes the 0 only if the first push came before the others
  // and all pushes that matter came before it.
  server.post([entries] { entries->erase(entries->begin()); });
  SocketClient client(server.port());
  ASSERT_TRUE(client.send("GET /entries HTTP/1.1\r\nHost: x\r\n\r\n"));
  const auto answer = client.readAnswer();
  ASSERT_TRUE(answer);
  // Skipping two characters drops "0,", the entry erased last, so the list must run from "1," to
  // "199,".
  EXPECT_EQ(answer->body, expected.substr(2));
}

TEST(ThreadedServerTest, SeveralThreadsShareThePortAndKeepEachConnectionOnOne) {
  std::mutex lock;
  std::set<std::thread::id> serving;  // the threads that ran a handler
  std::vector<ThreadedRoute> routes;
  routes.push_back({.prefix = "/where", .handler = [&](ServerRequest request, Reply reply) {
                      // With three threads this handler can run on several at once, so the shared
                      // set is guarded; the stream is local and needs no lock.
                      std::ostringstream where;
                      where << std::this_thread::get_id();
                      {
                        std::lock_guard guard(lock);
                        serving.insert(std::this_thread::get_id());
                      }
                      // The body is the thread's id followed directly by the path, which is how
                      // the loop below can split it at "/where/". Running on the UI thread is
                      // reported as a 500, since a failed expectation there would not end the
                      // client's wait.
                      reply.send(ServerResponse::text(base::isUiThread() ? 500 : 200, where.str() + request.path));
                    }});
  ThreadedServer server({.threads = 3}, std::move(routes));
  std::promise<std::thread::id> posted;
  server.post([&posted] { posted.set_value(std::this_thread::get_id()); });
  // Blocks without running the UI loop, so the posted work has to run on a server thread for this
  // to return at all.
  const auto postedOn = posted.get_future().get();
  EXPECT_NE(postedOn, std::this_thread::get_id());

  // Each connection asks three times at once; its answers come in order, all from the thread that took it.
  std::set<std::string> threadsSeen;
  for (int c = 0; c < 16; ++c) {
    SocketClient client(server.port());
    // All three requests are written before any answer is read, so the server holds several from
    // one connection and must neither reorder them nor spread them over its threads.
    ASSERT_TRUE(
        client.send("GET /where/1 HTTP/1.1\r\nHost: x\r\n\r\nGET /where/2 HTTP/1.1\r\nHost: x\r\n\r\n"
                    "GET /where/3 HTTP/1.1\r\nHost: x\r\n\r\n"));
    std::string first;
    for (int i = 1; i <= 3; ++i) {
      const auto answer = client.readAnswer();
      ASSERT_TRUE(answer);
      ASSERT_EQ(answer->status, 200);
      const auto at = answer->body.find("/where/");
      EXPECT_EQ(answer->body.substr(at), "/where/" + std::to_string(i));
      // The first answer names the connection's thread; the later two must repeat it.
      if (i == 1) first = answer->body.substr(0, at);
      EXPECT_EQ(answer->body.substr(0, at), first) << "connection " << c;
    }
    threadsSeen.insert(first);
  }
  // Asks for more than one thread and not for all three, so an uneven spread of the connections
  // still passes.
  EXPECT_GT(threadsSeen.size(), 1u) << "sixteen connections all went to one thread";
  {
    // The server is still running, so even this read takes the lock.
    std::lock_guard guard(lock);
    EXPECT_LE(serving.size(), 3u);
  }

  // A port in use is refused whether the new server has one thread or several, and the running one is untouched.
  for (const int threads : {1, 2}) {
    try {
      // The constructor has to throw. Threads of one server share a port, and the round with two
      // threads makes sure that this sharing doesn't let a second server join the first one's
      // port.
      ThreadedServer taken({.port = server.port(), .threads = threads}, {});
      FAIL() << "bound a port in use with " << threads << " threads";
    } catch (const base::UserError& error) {
      // The options name no address, so the message shows the default, 127.0.0.1.
      EXPECT_EQ(std::string(error.what()),
                "Can't listen on 127.0.0.1:" + std::to_string(server.port()) + ": the port is in use.");
    }
  }
  // A fresh connection, made after both refused servers are gone, shows that the first one still
  // listens and not merely that its old connections live on.
  SocketClient after(server.port());
  ASSERT_TRUE(after.send("GET /where/after HTTP/1.1\r\nHost: x\r\n\r\n"));
  const auto answer = after.readAnswer();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
}

TEST(ThreadedServerTest, RefusesBodiesPastTheRoutesLimitBeforeReadingThem) {
  std::atomic<int> handled = 0;
  std::vector<ThreadedRoute> routes;
  auto echo = [&handled](ServerRequest request, Reply reply) {
    // Counted before the reply is sent, so a client that has its answer can rely on the count
    // including its request.
    ++handled;
    reply.send(ServerResponse::text(200, std::to_string(request.body.size())));
  };
  // The route's own limit of 1000 replaces the server's 100,000, which `/large` falls back on.
  routes.push_back({.prefix = "/small", .handler = echo, .maxBodyBytes = 1000});
  routes.push_back({.prefix = "/large", .handler = echo});
  ThreadedServer server(
      {.maxBodyBytes = 100'000, .jsonRefusals = true, .commonHeaders = {{"Cache-Control", "no-store"}}},
      std::move(routes));
  // Chunk sizes are hexadecimal: "4000" announces 16,384 bytes. One such chunk is past the limit
  // of `/small` and well within that of `/large`.
  const std::string chunk = "4000\r\n" + std::string(0x4000, 'z') + "\r\n";
  struct Case {
    std::string name, path, fields, body;
    bool endless;
    std::string status;
  };
  // The limit itself is allowed: 1000 bytes pass and 1001 do not. The two cases that say too much
  // send no body, so a server that waited for one before refusing would leave the client without
  // its 413. 100000000000 also doesn't fit in 32 bits, where a cut-off value could look small
  // enough.
  const Case cases[] = {
      {"fits", "/small", "Content-Length: 1000\r\n", std::string(1000, 'a'), false, "200"},
      {"said too long", "/small", "Content-Length: 1001\r\nExpect: 100-continue\r\n", "", false, "413"},
      {"said far too long", "/large", "Content-Length: 100000000000\r\n", "", false, "413"},
      {"chunks past the limit", "/small", "Transfer-Encoding: chunked\r\n", chunk, true, "413"},
      {"chunks within the larger limit", "/large", "Transfer-Encoding: chunked\r\n", chunk + "0\r\n\r\n", false, "200"},
  };
  for (const auto& c : cases) {
    SocketClient client(server.port());
    ASSERT_TRUE(client.send("POST " + c.path + " HTTP/1.1\r\nHost: x\r\n" + c.fields + "\r\n" + c.body)) << c.name;
    // An endless body goes on until the server answers; the refusal's connection is then ended.
    for (int i = 0; c.endless && i < 200 && client.send(chunk); ++i) {
    }
    const auto answer = client.readAnswer(false, true, 10s);
    ASSERT_TRUE(answer) << c.name;
    // Twelve characters cover "HTTP/1.1 " and the three digits of the status.
    EXPECT_EQ(answer->head.substr(0, 12), "HTTP/1.1 " + c.status) << c.name << ": " << answer->head;
    EXPECT_NE(answer->head.find("Cache-Control: no-store"), std::string::npos) << c.name;
    // With `jsonRefusals` the server's own refusals carry a JSON object instead of plain text.
    if (c.status == "413") EXPECT_EQ(answer->body, R"({"error": "The request body is too large."})") << c.name;
  }
  // The two are "fits" and the chunked body within the larger limit.
  EXPECT_EQ(handled, 2) << "refused bodies never reach a handler";
}

// The time limit covers the client's part, sending a whole request, and not the handler's. Three
// quiet connections must be cut, while a fourth waits on a held reply and a fifth keeps asking in
// time.
TEST(ThreadedServerTest, CutsAClientThatSendsNothingInTimeButNotAHandlerThatTakesLong) {
  std::optional<Reply> waiting;  // server thread only
  std::atomic<bool> asked = false;
  std::vector<ThreadedRoute> routes;
  routes.push_back({.prefix = "/slow", .handler = [&](ServerRequest, Reply reply) {
                      // Keeping the reply leaves the request open after the handler returns. It is
                      // stored before `asked` is set, so the test's later post finds it in place.
                      waiting.emplace(std::move(reply));
                      asked = true;
                    }});
  routes.push_back({.prefix = "/quick",
                    .handler = [&](ServerRequest, Reply reply) { reply.send(ServerResponse::text(200, "quick")); }});
  ThreadedServer server({.requestLimit = 300ms}, std::move(routes));
  SocketClient slow(server.port());
  ASSERT_TRUE(slow.send("GET /slow HTTP/1.1\r\nHost: x\r\n\r\n"));
  // Makes sure that the slow request has arrived whole before the time limit is put to the test;
  // otherwise it might count as an unfinished one.
  ASSERT_TRUE(waitFor([&] { return asked.load(); }));

  // Silent from the start, stopped halfway through a request, and quiet on a kept connection after an answer.
  const auto start = std::chrono::steady_clock::now();
  SocketClient silent(server.port());
  SocketClient halfway(server.port());
  // Stops in the middle of a field's name, so the server has some bytes but no complete request.
  ASSERT_TRUE(halfway.send("GET /slow HTTP/1.1\r\nHo"));
  SocketClient kept(server.port());
  ASSERT_TRUE(kept.send("GET /quick HTTP/1.1\r\nHost: x\r\n\r\n"));
  const auto quick = kept.readAnswer();
  ASSERT_TRUE(quick);
  EXPECT_EQ(quick->body, "quick");
  const auto answered = std::chrono::steady_clock::now();
  for (SocketClient* client : {&silent, &halfway, &kept}) {
    const auto [got, ended] = client->readToEnd(10s);
    EXPECT_TRUE(ended) << (client == &kept ? "kept" : "new");
    // Nothing is sent before the close, not even an error answer.
    EXPECT_EQ(got, "");
  }
  // The limit is 300 ms; the 50 ms of slack allow for the server's timer and this clock starting
  // at slightly different moments.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);
  EXPECT_GE(std::chrono::steady_clock::now() - answered, 250ms) << "the kept connection was cut before its time";

  // A connection whose requests keep coming in time is never cut, however long it lasts in all.
  SocketClient busy(server.port());
  // Five pauses of 100 ms add up to 500 ms, past the 300 ms limit, though no single gap reaches
  // it. A limit on the connection's whole life would cut it partway.
  for (int i = 0; i < 6; ++i) {
    if (i > 0) std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(busy.send("GET /quick HTTP/1.1\r\nHost: x\r\n\r\n"));
    const auto again = busy.readAnswer();
    ASSERT_TRUE(again) << "cut at request " << i;
    EXPECT_EQ(again->body, "quick");
  }

  // The request that arrived whole is answered, well past the limit.
  server.post([&] { waiting->send(ServerResponse::text(200, "late")); });
  const auto answer = slow.readAnswer();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, "late");
  server.stop();
}

/// A long body made piece by piece, counting the pieces asked for and whether it is still alive.
struct Counted {
  // Atomic because the body updates both counts on the server's thread while the test reads them
  // from its own.
  std::atomic<int> asked = 0;
  std::atomic<int> alive = 0;
};

class CountedBody final : public BodySource {
 public:
  CountedBody(std::shared_ptr<Counted> counts, int pieces) : counts_(std::move(counts)), pieces_(pieces) {
    ++counts_->alive;
  }
  ~CountedBody() override { --counts_->alive; }
  // A copy would not raise `alive` but its destructor would lower it, so the count would no longer
  // say whether a body is left.
  CountedBody(const CountedBody&) = delete;
  CountedBody& operator=(const CountedBody&) = delete;

  void next(PieceSink sink) override {
    // The shared count doubles as this body's position. One `Counted` can therefore serve one
    // streaming body at a time, and `asked` must go back to 0 before the next body starts.
    const int at = counts_->asked++;
    // The request after the last piece is answered with the end, so a body read to its end is
    // asked `pieces_` + 1 times.
    if (at == pieces_) {
      sink.end();
      return;
    }
    // Each piece is one repeated letter, going round the alphabet: piece 0 is all 'a', piece 25
    // all 'z' and piece 26 'a' again.
    sink.give(std::string(kPiece, static_cast<char>('a' + at % 26)));
  }
  static constexpr std::size_t kPiece = 64 * 1024;

 private:
  std::shared_ptr<Counted> counts_;
  int pieces_;
};

TEST(ThreadedServerTest, StreamsAtTheReadersPaceAndDropsTheBodyWhenTheReaderLeaves) {
  static constexpr int kPieces = 2000;  // 131 MB
  auto counts = std::make_shared<Counted>();
  std::vector<ThreadedRoute> routes;
  routes.push_back({.prefix = "/long", .handler = [counts](ServerRequest, Reply reply) {
                      // The response gives no length for the streamed body, so it goes out
                      // chunked, which the check on the head below confirms.
                      reply.stream(ServerResponse::text(200, ""), std::make_unique<CountedBody>(counts, kPieces));
                    }});
  ThreadedServer server({}, std::move(routes));
  const std::string get = "GET /long HTTP/1.1\r\nHost: x\r\n\r\n";

  // A reader that takes nothing holds the body where the connection's buffers are full.
  {
    SocketClient stalled(server.port(), 64 * 1024);
    ASSERT_TRUE(stalled.send(get));
    int seen = -1;
    // Settled means that two looks, 200 ms apart, find the same count. Starting from -1 keeps the
    // first look from matching, and a count of 0 is not accepted, since the handler may not have
    // started yet.
    ASSERT_TRUE(waitFor([&] {
      const int now = counts->asked;
      const bool still = now == seen && now > 0;
      seen = now;
      if (!still) std::this_thread::sleep_for(200ms);
      return still;
    }));
    // 16 MiB is 256 pieces of 64 KiB, far below the 2000 of the whole body but with room for what
    // the connection's buffers take in.
    EXPECT_LT(counts->asked * CountedBody::kPiece, 16u << 20) << "the server read ahead of the reader";

    // Read at last, it gets every piece in order.
    const auto answer = stalled.readAnswer(false, true, 60s);
    ASSERT_TRUE(answer);
    EXPECT_NE(answer->head.find("Transfer-Encoding: chunked"), std::string::npos) << answer->head;
  }
  // The first body has been read to its end and asks for nothing more, so the position can be
  // reset for the next one.
  counts->asked = 0;
  {
    SocketClient leaving(server.port(), 64 * 1024);
    ASSERT_TRUE(leaving.send(get));
    // More than a piece's worth has come, so the body is surely under way when the socket closes
    // at the end of this block.
    EXPECT_GT(leaving.readSome(CountedBody::kPiece), CountedBody::kPiece);
  }
  // The reader left mid-body: its source goes on the server's thread.
  EXPECT_TRUE(waitFor([&] { return counts->alive == 0; }));
  // Read to its end, the body would have brought the count to 2001. Staying below 2000 shows that
  // it was dropped and not run through for a reader who had left.
  EXPECT_LT(counts->asked, kPieces);
}

/// A file of `size` bytes that no two nearby offsets share, in the temporary folder.
std::string servedFile(const std::string& name, std::size_t size, std::filesystem::path& path) {
  path = std::filesystem::temp_directory_path() / name;
  std::string bytes(size, '\0');
  // The low byte of i * 7 repeats every 256 bytes, so the shifted part changes the pattern every
  // 512: offset 0 holds 0 and offset 512 holds 1. A piece sent from a slightly wrong offset
  // therefore shows up in the comparison.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7) ^ (i >> 9));
  // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
  // before a server opens it.
  std::ofstream(path, std::ios::binary) << bytes;
  return bytes;
}

/// The Content-Range field's value in an answer's head; empty without one.
std::string contentRangeOf(const std::string& head) {
  const auto at = head.find("Content-Range: ");
  // 15 is the length of "Content-Range: "; the value runs from there to the carriage return.
  return at == std::string::npos ? "" : head.substr(at + 15, head.find('\r', at) - at - 15);
}

TEST(ThreadedServerTest, ServesFilesInRangesAndPieces) {
  // Past two of the server's pieces, so that whole answers and ranges cross their edges.
  static constexpr std::size_t kSize = 300'000;
  std::filesystem::path path;
  const std::string bytes = servedFile("threaded-served.bin", kSize, path);
  std::vector<ThreadedRoute> routes;
  routes.push_back({.methods = {"GET", "HEAD"}, .prefix = "/f", .handler = [path](ServerRequest request, Reply reply) {
                      // The extra fields include a wrong "Content-Length: 1" on purpose.
                      // `serveFile` must keep its own length over it, or the client would read a
                      // single byte.
                      serveFile(request, std::move(reply), request.path == "/f/gone" ? "/nonexistent" : path.string(),
                                "audio/flac", {{"transferMode.dlna.org", "Streaming"}, {"Content-Length", "1"}});
                    }});
  ThreadedServer server({}, std::move(routes));
  struct Case {
    std::string method, path, range;
    int status;
    std::string contentRange;  // empty for none
    std::size_t first, length;
  };
  // A last byte past the end is cut to 299999, a start at the size itself is a 416 that names the
  // size, and several ranges give the whole file as a 200. The HEAD case expects no bytes but the
  // fields of its range.
  const Case cases[] = {
      {"GET", "/f/a", "", 200, "", 0, kSize},
      {"GET", "/f/a", "bytes=100000-299999", 206, "bytes 100000-299999/300000", 100000, 200000},
      {"GET", "/f/a", "bytes=131000-131099", 206, "bytes 131000-131099/300000", 131000, 100},
      {"GET", "/f/a", "bytes=-200", 206, "bytes 299800-299999/300000", 299800, 200},
      {"GET", "/f/a", "bytes=0-5000000", 206, "bytes 0-299999/300000", 0, kSize},
      {"GET", "/f/a", "bytes=300000-", 416, "bytes */300000", 0, 0},
      {"GET", "/f/a", "bytes=0-1,5-6", 200, "", 0, kSize},
      {"HEAD", "/f/a", "bytes=500-", 206, "bytes 500-299999/300000", 500, 0},
      {"GET", "/f/gone", "", 404, "", 0, 10},
  };
  // Each piece read at once from memory, then each read on a worker as from a slow disk.
  std::atomic<int> slowReads = 0;
  for (const bool slow : {false, true}) {
    // The hook is shared by the whole process, not by this server alone. It runs on a worker
    // thread, which is why the count is atomic.
    if (slow) parts::setSlowFileReads([&slowReads] { ++slowReads; });
    // One kept connection for all of them.
    SocketClient client(server.port());
    for (const auto& c : cases) {
      const std::string name = c.range + (slow ? " (slow)" : "");
      const std::string range = c.range.empty() ? "" : "Range: " + c.range + "\r\n";
      ASSERT_TRUE(client.send(c.method + " " + c.path + " HTTP/1.1\r\nHost: x\r\n" + range + "\r\n"));
      // The client must be told of a HEAD, whose answer states a length of 299,500 bytes that
      // never follow.
      const auto answer = client.readAnswer(c.method == "HEAD");
      ASSERT_TRUE(answer) << name;
      EXPECT_EQ(answer->status, c.status) << name;
      EXPECT_EQ(contentRangeOf(answer->head), c.contentRange) << name;
      // A 404 carries a message and not the file's bytes, and none of the extra fields are
      // expected on it.
      if (c.status == 404) continue;
      // Compared inside EXPECT_TRUE so that a failure doesn't print hundreds of kilobytes.
      EXPECT_TRUE(answer->body == bytes.substr(c.first, c.length)) << name << ": the bytes differ";
      EXPECT_NE(answer->head.find("transferMode.dlna.org: Streaming"), std::string::npos) << answer->head;
      if (c.method == "HEAD") EXPECT_NE(answer->head.find("Content-Length: 299500"), std::string::npos) << answer->head;
    }
  }
  // The hook holds a reference to the local counter, so it is removed before that goes out of
  // scope; left in place it would also slow the tests that follow.
  parts::setSlowFileReads({});
  // The slow pass makes nine requests, so ten calls can't be reached with one per request: the
  // hook has to run for a file's pieces separately.
  EXPECT_GE(slowReads, 10) << "the slow reads did not go to a worker";
}

TEST(ThreadedServerTest, ALargeFileGoesByTheSystemsCopyAndEndsItsConnection) {
  // Over the size the system copies, and past its chunks, so that ranges start and end inside them.
  static constexpr std::size_t kSize = 3 * 1024 * 1024 + 12345;
  std::filesystem::path path;
  const std::string bytes = servedFile("threaded-large.bin", kSize, path);
  std::vector<ThreadedRoute> routes;
  routes.push_back({.prefix = "/f", .handler = [path](ServerRequest request, Reply reply) {
                      serveFile(request, std::move(reply), path.string(), "audio/flac",
                                {{"transferMode.dlna.org", "Streaming"}});
                    }});
  routes.push_back({.prefix = "/other",
                    .handler = [](ServerRequest, Reply reply) { reply.send(ServerResponse::text(200, "served")); }});
  ThreadedServer server({.commonHeaders = {{"X-Served-By", "test"}}}, std::move(routes));
  struct Case {
    std::string range;
    int status;
    std::string contentRange;
    std::size_t first, length;
  };
  // Both ends of a range count: 1000 to 2,500,000 is 2,499,001 bytes. The last 1,500,000 of
  // 3,158,073 bytes start at 1,658,073.
  const Case cases[] = {
      {"", 200, "", 0, kSize},
      {"bytes=1000-2500000", 206, "bytes 1000-2500000/3158073", 1000, 2'499'001},
      {"bytes=-1500000", 206, "bytes 1658073-3158072/3158073", 1'658'073, 1'500'000},
  };
  std::atomic<int> slowReads = 0;
  for (const bool slow : {false, true}) {
    if (slow) parts::setSlowFileReads([&slowReads] { ++slowReads; });
    for (const auto& c : cases) {
      const std::string name = c.range + (slow ? " (slow)" : "");
      // A new connection for each case, since the server ends it after an answer of this kind.
      SocketClient client(server.port());
      const std::string range = c.range.empty() ? "" : "Range: " + c.range + "\r\n";
      ASSERT_TRUE(client.send("GET /f HTTP/1.1\r\nHost: x\r\n" + range + "\r\n"));
      const auto answer = client.readAnswer();
      ASSERT_TRUE(answer) << name;
      EXPECT_EQ(answer->status, c.status) << name;
      EXPECT_EQ(contentRangeOf(answer->head), c.contentRange) << name;
      EXPECT_TRUE(answer->body == bytes.substr(c.first, c.length)) << name << ": the bytes differ";
      // This path must still send the common header and the route's extra field along with its
      // own, and announce the close that is checked next.
      for (const char* field : {"Connection: close", "transferMode.dlna.org: Streaming", "X-Served-By: test",
                                "Accept-Ranges: bytes", "Content-Type: audio/flac"})
        EXPECT_NE(answer->head.find(field), std::string::npos) << name << ": " << answer->head;
      // After the body nothing more may come, and the connection must really end as its head
      // announced.
      EXPECT_EQ(client.readToEnd(10s), std::pair(std::string(), true)) << name;
    }
  }
  parts::setSlowFileReads({});
  EXPECT_GE(slowReads, 6) << "the reads from the disk did not go to a worker";

  // A client that stops reading holds only itself, and stopping the server cuts it: past what the system's socket
  // buffers take.
  std::filesystem::path larger;
  const auto largerSize = servedFile("threaded-larger.bin", 24 * 1024 * 1024, larger).size();
  // The route took its path when it was made, so the larger file is copied over that path instead
  // of being served under a new one.
  std::filesystem::copy_file(larger, path, std::filesystem::copy_options::overwrite_existing);
  SocketClient stalled(server.port(), 64 * 1024);
  ASSERT_TRUE(stalled.send("GET /f HTTP/1.1\r\nHost: x\r\n\r\n"));
  // Bytes have arrived, so the transfer has begun before the second client asks.
  ASSERT_GT(stalled.readSome(1000), 0u);
  SocketClient other(server.port());
  ASSERT_TRUE(other.send("GET /other HTTP/1.1\r\nHost: x\r\n\r\n"));
  const auto served = other.readAnswer(false, true, 10s);
  ASSERT_TRUE(served);
  EXPECT_EQ(served->body, "served");
  server.stop();
  const auto [rest, ended] = stalled.readToEnd(30s);
  EXPECT_TRUE(ended);
  // Part of the file is missing, so the stop ended a transfer that was still under way. At 24 MiB
  // the file is meant to be too large to have slipped wholly into the buffers.
  EXPECT_LT(rest.size(), largerSize);
  std::filesystem::remove(larger);
}

TEST(ThreadedServerTest, AFileWaitingForTheDiskHoldsNoOtherClient) {
  std::filesystem::path path;
  const std::string bytes = servedFile("threaded-slow.bin", 200'000, path);
  std::mutex lock;
  std::condition_variable changed;
  bool released = false;
  int waiting = 0;
  // Stands in for a disk that doesn't answer: the worker announces itself and then sleeps until
  // the test sets `released`. The flag stays set, so later reads pass straight through.
  parts::setSlowFileReads([&] {
    std::unique_lock guard(lock);
    ++waiting;
    changed.notify_all();
    changed.wait(guard, [&] { return released; });
  });
  std::vector<ThreadedRoute> routes;
  routes.push_back({.prefix = "/f", .handler = [path](ServerRequest request, Reply reply) {
                      serveFile(request, std::move(reply), path.string(), "audio/flac");
                    }});
  routes.push_back({.prefix = "/other",
                    .handler = [](ServerRequest, Reply reply) { reply.send(ServerResponse::text(200, "served")); }});
  ThreadedServer server({}, std::move(routes));
  SocketClient reading(server.port());
  ASSERT_TRUE(reading.send("GET /f HTTP/1.1\r\nHost: x\r\n\r\n"));
  {
    std::unique_lock guard(lock);
    // The other client may ask only once a read is truly stuck; asked earlier, it could be
    // answered before there was anything to wait behind.
    ASSERT_TRUE(changed.wait_for(guard, 20s, [&] { return waiting > 0; }));
  }
  // The one server thread answers another client while the read waits.
  SocketClient other(server.port());
  ASSERT_TRUE(other.send("GET /other HTTP/1.1\r\nHost: x\r\n\r\n"));
  const auto answer = other.readAnswer(false, true, 10s);
  {
    std::lock_guard guard(lock);
    // Released before the answer is judged, because a failed ASSERT_TRUE leaves the test at once
    // and would otherwise leave the worker asleep.
    released = true;
  }
  changed.notify_all();
  ASSERT_TRUE(answer) << "a read waiting for the disk held the server's thread";
  EXPECT_EQ(answer->body, "served");
  const auto file = reading.readAnswer();
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->body == bytes);
  // The hook refers to the mutex, condition and flags on this stack, so it goes before they do.
  parts::setSlowFileReads({});
}

// The parameter is the number of server threads.
class ThreadedServerStopTest : public ::testing::TestWithParam<int> {};

// Brings three requests into different unfinished states, a reply kept by its handler, a reply
// handed to another thread and a body in mid-stream, then stops the server and checks each from
// both sides.
TEST_P(ThreadedServerStopTest, StoppingCutsWhatIsUnderWayAndRunsNothingAfter) {
  auto counts = std::make_shared<Counted>();
  auto kept = std::make_shared<std::vector<Reply>>();  // server thread only; goes with the routes
  // Taken before `kept` is moved into the handler below. From then on the routes own the replies,
  // and this only tells whether they are gone.
  const std::weak_ptr<std::vector<Reply>> watch = kept;
  std::atomic<int> held = 0;
  std::mutex lock;
  std::optional<PostedReply> handedOut;
  std::vector<ThreadedRoute> routes;
  routes.push_back({.prefix = "/hold", .handler = [kept = std::move(kept), &held](ServerRequest, Reply reply) {
                      kept->push_back(std::move(reply));
                      ++held;
                    }});
  routes.push_back({.prefix = "/posted", .handler = [&](ServerRequest, Reply reply) {
                      std::lock_guard guard(lock);
                      // `posted()` uses up the reply and gives a form that the test can answer
                      // from its own thread. The lock covers the handover between the two.
                      handedOut.emplace(std::move(reply).posted());
                    }});
  routes.push_back({.prefix = "/long", .handler = [counts](ServerRequest, Reply reply) {
                      reply.stream(ServerResponse::text(200, ""), std::make_unique<CountedBody>(counts, 100'000));
                    }});
  auto server = std::make_unique<ThreadedServer>(ThreadedServerOptions{.threads = GetParam()}, std::move(routes));
  const int port = server->port();
  SocketClient holding(port);
  SocketClient posted(port);
  SocketClient stalled(port, 64 * 1024);
  ASSERT_TRUE(holding.send("GET /hold HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(posted.send("GET /posted HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(stalled.send("GET /long HTTP/1.1\r\nHost: x\r\n\r\n"));
  // All three must be under way before the stop; on several threads they may get there in any
  // order.
  ASSERT_TRUE(waitFor([&] {
    std::lock_guard guard(lock);
    return held == 1 && handedOut && counts->asked > 0;
  }));

  server->stop();
  // Checked without waiting, so `stop` may not return until the bodies and routes have been
  // destroyed.
  EXPECT_EQ(counts->alive, 0);
  EXPECT_TRUE(watch.expired()) << "the routes, and the replies they kept, went with the server's thread";
  std::atomic<bool> ran = false;
  server->post([&ran] { ran = true; });
  // Answering after the stop has to be harmless for whoever still holds the reply; the answer
  // itself goes nowhere, as the empty read below shows.
  handedOut->send(ServerResponse::text(200, "too late"));
  for (SocketClient* client : {&holding, &posted}) EXPECT_EQ(client->readToEnd(10s), std::pair(std::string(), true));
  // This client had been sent part of a body, so only the end of its connection is checked and not
  // what it read.
  EXPECT_TRUE(stalled.readToEnd(30s).second);
  // Looked at after the sockets have ended, which gives wrongly accepted work some time to show
  // itself.
  EXPECT_FALSE(ran);

  // The port is free again, and a second server on it is refused with a clear error.
  ThreadedServer again({.port = port, .threads = GetParam()}, {});
  EXPECT_EQ(again.port(), port);
  try {
    ThreadedServer taken({.port = port}, {});
    FAIL() << "bound a port in use";
  } catch (const base::UserError& error) {
    EXPECT_EQ(std::string(error.what()), "Can't listen on 127.0.0.1:" + std::to_string(port) + ": the port is in use.");
  }
}

// One thread, and several, where the held, posted and streamed requests may be on different threads.
INSTANTIATE_TEST_SUITE_P(Threads, ThreadedServerStopTest, ::testing::Values(1, 3));

}  // namespace
}  // namespace net

namespace net {
namespace {

TEST(ThreadedServerListenTest, AnAddressOfAnotherComputerIsRefusedWithItsReason) {
  // A documentation address, which no computer has: the bind fails, one thread or several.
  for (const int threads : {1, 2}) {
    try {
      ThreadedServer server({.address = "192.0.2.1", .threads = threads}, {});
      // Unlike FAIL, this doesn't leave the test, so the round with two threads still runs.
      ADD_FAILURE() << "listened on 192.0.2.1 with " << threads << " threads";
    } catch (const base::UserError& error) {
      // The ":0" is the port as the options leave it, since no port was ever bound.
      EXPECT_EQ(std::string(error.what()), "Can't listen on 192.0.2.1:0: that address is not this computer's.")
          << threads << " threads";
    }
  }
}

}  // namespace
}  // namespace net
