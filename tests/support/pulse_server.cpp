/*
 * Runs the sound server and the recorder as child processes and shares one way to start and stop
 * them. Both constructors return only after polling has shown that the child works: the server by
 * a `pactl info` that succeeds, the recorder by the first bytes in its file. The server's address
 * is built from its runtime folder, handed to the daemon as its socket, and exported to clients
 * only once it answers.
 */
#include "support/pulse_server.hpp"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <signal.h>
#include <stdexcept>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/child_process.hpp"

namespace support {

namespace {

GPid spawn(std::vector<std::string> arguments, int outputFd) {
  // These pointers lead into `arguments`, which must stay unchanged until the spawn has returned.
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  GPid pid = 0;
  GError* error = nullptr;
  // DO_NOT_REAP_CHILD leaves the pid valid for stopChild; a negative `outputFd` means the output
  // is thrown away.
  const auto flags = GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDERR_TO_DEV_NULL |
                                 (outputFd < 0 ? G_SPAWN_STDOUT_TO_DEV_NULL : 0));
  const bool ok = g_spawn_async_with_fds(nullptr, argv.data(), nullptr, flags, endWithTest, thisProcess(), &pid, -1,
                                         outputFd, -1, &error);
  if (!ok) {
    const std::string text = error->message;
    g_error_free(error);
    throw std::runtime_error("could not start " + arguments[0] + ": " + text);
  }
  return pid;
}

void stopChild(GPid& pid) {
  // Zero means nothing runs, so an explicit stop followed by the destructor ends the child once.
  if (pid == 0) return;
  endChild(pid);
  g_spawn_close_pid(pid);
  pid = 0;
}

bool answers(const std::string& address) {
  std::string command = "pactl --server=" + address + " info";
  gint status = 0;
  gchar* out = nullptr;
  gchar* errors = nullptr;
  const bool ran = g_spawn_command_line_sync(command.c_str(), &out, &errors, &status, nullptr);
  g_free(out);
  g_free(errors);
  return ran && g_spawn_check_wait_status(status, nullptr);
}

}  // namespace

PulseServer::PulseServer() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  folder_ = std::filesystem::path(runtime ? runtime : std::filesystem::temp_directory_path().c_str()) / "pulse";
  std::filesystem::create_directories(folder_);
  const auto socket = folder_ / "native";
  address_ = "unix:" + socket.string();
  setenv("PULSE_RUNTIME_PATH", folder_.c_str(), 1);
  pid_ = spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--system=no",
                "--log-target=stderr", "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + socket.string(),
                "-L", std::string("module-null-sink rate=44100 channels=2 sink_name=") + kSink, "-L",
                std::string("module-always-sink")},
               -1);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!answers(address_)) {
    if (std::chrono::steady_clock::now() > deadline) {
      // No destructor runs for a constructor that throws, so the child has to be ended here.
      stopChild(pid_);
      throw std::runtime_error("the test sound server did not start");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  setenv("PULSE_SERVER", address_.c_str(), 1);
  setenv("PULSE_SINK", kSink, 1);
}

PulseServer::~PulseServer() {
  stopChild(pid_);
  unsetenv("PULSE_SERVER");
  unsetenv("PULSE_SINK");
}

// A stopped process keeps its sockets open but reads nothing, so clients wait instead of seeing a
// lost connection.
PulseServer::Frozen::Frozen(GPid pid) : pid_(pid) { ::kill(pid_, SIGSTOP); }

PulseServer::Frozen::~Frozen() { ::kill(pid_, SIGCONT); }

void PulseServer::addSink(const std::string& name) const {
  const auto command = "pactl --server=" + address_ +
                       " load-module module-null-sink rate=44100 channels=2 sink_name=" + name + " > /dev/null";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("could not add the sink " + name);
}

PulseRecorder::PulseRecorder(const PulseServer& server, std::filesystem::path file, const std::string& sink, int rate) {
  // Truncation matters: bytes left from an earlier recording would pass the wait below at once.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("could not create " + file.string());
  try {
    // Raw samples go straight to the file: at 44100 Hz, two channels of two bytes make 176,400
    // bytes a second.
    pid_ = spawn({"parec", "--server=" + server.address(), "--device=" + sink + ".monitor", "--format=s16le",
                  "--rate=" + std::to_string(rate), "--channels=2", "--raw", "--latency-msec=20"},
                 fd);
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  // The monitor delivers silence at once; the first bytes show that the recording runs.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::error_code error;
  // A failed size query does not return 0, so the error is checked too and keeps the wait going.
  while (std::filesystem::file_size(file, error) == 0 || error) {
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("the recorder did not start");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

PulseRecorder::~PulseRecorder() { stop(); }

void PulseRecorder::stop() { stopChild(pid_); }

}  // namespace support
