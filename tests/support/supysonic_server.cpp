/*
 * Runs a real supysonic server on a small generated music library and puts an HTTP gate in front
 * of it. The constructor works in a fixed order: audio files, configuration, user and scan, server
 * process, gate, then a wait until the server answers. Clients talk to the gate, which logs each
 * request, checks its salted token and repeats it to supysonic with the plain password. `stop` and
 * `resume` close and reopen just the gate, while the process behind it runs on until the
 * destructor.
 */
#include "support/supysonic_server.hpp"

#include <chrono>
#include <csignal>
#include <fstream>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "base/async.hpp"
#include "base/digest.hpp"
#include "base/loop.hpp"
#include "base/uri.hpp"
#include "support/audio_fixtures.hpp"
#include "support/child_process.hpp"

namespace support {
namespace {

// Binds to port 0 so that the system picks a number, reads it back and closes the socket, leaving
// the number for supysonic-server to bind. The result is 0 when the bind fails.
int freePort() {
  GSocket* socket = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr);
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  GSocketAddress* any = g_inet_socket_address_new(loopback, 0);
  int port = 0;
  if (g_socket_bind(socket, any, TRUE, nullptr)) {
    GSocketAddress* bound = g_socket_get_local_address(socket, nullptr);
    port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
    g_object_unref(bound);
  }
  g_object_unref(any);
  g_object_unref(loopback);
  g_socket_close(socket, nullptr);
  g_object_unref(socket);
  return port;
}

/// Runs a supysonic command in `folder`, where its configuration file lies.
void runIn(const std::filesystem::path& folder, std::vector<std::string> command) {
  // The shell gets the folder as `$1` and the command as the remaining arguments, so spaces or
  // quotes in either need no escaping. `shift` drops the folder and `exec` replaces the shell with
  // the command.
  std::vector<std::string> argv = {"sh", "-c", "cd \"$1\" && shift && exec \"$@\"", "sh", folder.string()};
  argv.insert(argv.end(), command.begin(), command.end());
  std::string out, err;
  // A failed ASSERT leaves only this function: the test is marked as failed, but the constructor
  // goes on with its next step.
  ASSERT_EQ(fixtures::run(argv, &out, &err), 0) << command[0] << " " << command[1] << ": " << err << out;
}

base::Task<net::ServerResponse> refuse() {
  // The HTTP status is 200 even for a refusal, because the Subsonic protocol reports its errors in
  // the body.
  co_return net::ServerResponse::json(
      200,
      R"({"subsonic-response":{"status":"failed","version":"1.16.1","error":{"code":40,"message":"Wrong username or password"}}})");
}

/// Checks the salted token and passes the request on with the password.
base::Task<net::ServerResponse> passOn(std::shared_ptr<net::HttpClient> client, int port, std::string password,
                                       net::ServerRequest request) {
  base::QueryParams params;
  std::string token, salt;
  // `t` and `s` are taken out and all other parameters, the user name among them, are passed on in
  // their order.
  for (const auto& [key, value] : request.query) {
    if (key == "t")
      token = value;
    else if (key == "s")
      salt = value;
    else
      params.emplace_back(key, value);
  }
  // The token must be the MD5 of password and salt in hex: for password "pw" and salt "x1", that
  // of "pwx1". A request without a token fails as well, since an empty text equals no digest.
  if (salt.empty() || token != base::digestHex(base::DigestKind::md5, password + salt)) co_return co_await refuse();
  params.emplace_back("p", password);
  net::Request out;
  // Only path and query go to supysonic, not the client's headers or body. On the way back,
  // status, body and Content-Type are kept.
  out.url = "http://127.0.0.1:" + std::to_string(port) + request.path + "?" + base::uri::buildQuery(params);
  auto answer = co_await client->send(std::move(out));
  net::ServerResponse response;
  response.status = answer.status;
  if (auto type = answer.headers.get("Content-Type")) response.headers.set("Content-Type", *type);
  response.body = std::move(answer.body);
  co_return response;
}

}  // namespace

SupysonicServer::SupysonicServer(std::filesystem::path folder, std::string user, std::string password,
                                 std::vector<SupysonicSong> songs)
    : folder_(std::move(folder)),
      password_(std::move(password)),
      client_(base::make<net::HttpClient>()),
      requests_(std::make_shared<std::vector<net::ServerRequest>>()) {
  const auto music = folder_ / "music";
  std::filesystem::create_directories(folder_ / "cache");
  for (const auto& song : songs) {
    const auto albumDir = music / song.album;
    // Songs of one album share a folder, so the cover is made just once, with the first of them.
    if (!std::filesystem::exists(albumDir)) {
      std::filesystem::create_directories(albumDir);
      fixtures::writeBytes(albumDir / "cover.jpg", fixtures::makeJpeg(folder_, 16, "green"));
    }
    std::vector<std::pair<std::string, std::string>> metadata = {{"title", song.title},
                                                                 {"artist", song.artist},
                                                                 {"album_artist", song.artist},
                                                                 {"album", song.album},
                                                                 {"track", std::to_string(song.track)}};
    // A song without a genre gets no genre tag at all, rather than an empty one.
    if (!song.genre.empty()) metadata.emplace_back("genre", song.genre);
    fixtures::makeAudio(albumDir, std::to_string(song.track) + " " + song.title,
                        {.extension = "mp3", .seconds = song.seconds, .metadata = std::move(metadata)});
  }
  // A server started again in the same folder (a repeated suite) starts from an empty database.
  std::filesystem::remove(folder_ / "supysonic.db");
  {
    // The block closes the stream, so the whole file is written before the first command reads it.
    std::ofstream config(folder_ / "supysonic.conf");
    config << "[base]\ndatabase_uri = sqlite:///" << (folder_ / "supysonic.db").string() << "\n"
           << "[webapp]\ncache_dir = " << (folder_ / "cache").string() << "\nmount_webui = no\nlog_level = ERROR\n"
           << "[daemon]\nsocket = " << (folder_ / "daemon.sock").string() << "\nrun_watcher = no\n";
  }
  runIn(folder_, {"supysonic-cli", "user", "add", user, "--password", password_});
  runIn(folder_, {"supysonic-cli", "folder", "add", "Music", music.string()});
  // Scanning in the foreground returns when the scan is done, so the server starts with a complete
  // library.
  runIn(folder_, {"supysonic-cli", "folder", "scan", "--foreground", "Music"});

  port_ = freePort();
  GSubprocessLauncher* launcher =
      g_subprocess_launcher_new(static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE));
  // The server is started in the folder for the same reason as the commands: its configuration is
  // found there.
  g_subprocess_launcher_set_cwd(launcher, folder_.c_str());
  g_subprocess_launcher_set_child_setup(launcher, endWithTest, thisProcess(), nullptr);
  const auto portText = std::to_string(port_);
  GError* error = nullptr;
  process_ = g_subprocess_launcher_spawn(launcher, &error, "supysonic-server", "-S", "waitress", "-h", "127.0.0.1",
                                         "-p", portText.c_str(), nullptr);
  g_object_unref(launcher);
  if (process_ == nullptr) {
    ADD_FAILURE() << "supysonic-server did not start: " << error->message;
    g_error_free(error);
    // Leaves without a gate, which is why `stop` and the destructor test `gate_` first.
    return;
  }

  // Port 0 asks for any free port. `port_` must be set by now, as the gate's route copies it.
  openGate(0);

  // Up once its own ping answers.
  const auto ping = "http://127.0.0.1:" + portText + "/rest/ping?u=" + base::uri::escape(user) +
                    "&p=" + base::uri::escape(password_) + "&v=1.16.1&c=test&f=json";
  // A Python server under a loaded machine may take its time to start: give it a minute.
  bool up = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!up && std::chrono::steady_clock::now() < deadline) {
    net::Request request;
    request.url = ping;
    try {
      // The ping goes straight to supysonic and not through the gate, so it needs no token and
      // does not show up in the recorded requests. While the server is not yet listening, the
      // attempt throws and is repeated after a short pause.
      up = base::runSync(client_->send(request), std::chrono::seconds(5)).status == 200;
    } catch (const std::exception&) {
      base::runSync(base::sleepFor(std::chrono::milliseconds(100)));
    }
  }
  // Reports a failure without throwing, so the destructor still runs and ends the process.
  if (!up) ADD_FAILURE() << "supysonic-server did not answer on port " << port_;
}

void SupysonicServer::openGate(int port) {
  gate_ = base::make<net::HttpServer>(net::HttpServerOptions{.port = port});
  gate_->route(
      "", "/",
      [client = client_, port = port_, password = password_, requests = requests_](net::ServerRequest request) {
        requests->push_back(request);
        return passOn(client, port, password, std::move(request));
      });
}

void SupysonicServer::stop() {
  // `stoppedPort_` doubles as the mark for being stopped: a second `stop` does nothing, and
  // neither does `resume` without a `stop` before it.
  if (!gate_ || stoppedPort_) return;
  stoppedPort_ = gate_->port();
  gate_->close();
}

void SupysonicServer::resume() {
  if (!stoppedPort_) return;
  // The gate returns on the same port, so addresses that clients already hold work again.
  openGate(*stoppedPort_);
  stoppedPort_.reset();
}

SupysonicServer::~SupysonicServer() {
  // The gate closes first, so no new request is passed to a server that is shutting down. Waiting
  // after the signal makes sure that the process has ended before its folder is used again.
  if (gate_) gate_->close();
  if (process_ != nullptr) {
    g_subprocess_send_signal(process_, SIGTERM);
    g_subprocess_wait(process_, nullptr, nullptr);
    g_object_unref(process_);
  }
}

std::vector<std::string> SupysonicServer::methods() const {
  std::vector<std::string> out;
  for (const auto& request : *requests_) {
    const auto slash = request.path.rfind('/');
    // "/rest/ping" gives "ping". Without a slash, `rfind` gives npos, which plus 1 wraps to 0, and
    // the whole path is kept.
    out.push_back(request.path.substr(slash + 1));
  }
  return out;
}

}  // namespace support
