/*
 * Runs a fake file manager through plain files in one temporary folder, which the shell script and
 * the test both use. A daemon appends its process id to `daemons`, and waiting, quitting and the
 * final clean-up all work from that list. The mere presence of `held` or `stubborn` changes what a
 * quit does, so the test can switch it while a script is already running.
 */
#include "support/thunar_stand_in.hpp"

#include <chrono>
#include <csignal>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <glib.h>

namespace support {

namespace fs = std::filesystem;

ThunarStandIn::ThunarStandIn() {
  bin_ = folder_.path() / "bin";
  fs::create_directories(bin_);
  const auto script = bin_ / "thunar";
  // The folder's path is written into the script itself, so it finds its state files without any
  // variable being passed to it.
  std::ofstream(script) << "#!/bin/sh\nstate='" << folder_.path().string()
                        << "'\ncase \"$1\" in\n"
                           "  --daemon) echo $$ >> \"$state/daemons\"; while :; do sleep 0.05; done ;;\n"
                           "  --quit) while [ -e \"$state/held\" ]; do sleep 0.02; done\n"
                           "    [ -e \"$state/stubborn\" ] && exit 0\n"
                           "    for p in $(cat \"$state/daemons\"); do kill $p 2>/dev/null; done; exit 0 ;;\n"
                           "esac\n";
  fs::permissions(script, fs::perms(0755));
  oldPath_ = g_getenv("PATH") != nullptr ? g_getenv("PATH") : "";
  const char* bus = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  oldBus_ = bus != nullptr ? std::optional<std::string>(bus) : std::nullopt;
  g_setenv("PATH", (bin_.string() + ":" + oldPath_).c_str(), TRUE);
  g_setenv("DBUS_SESSION_BUS_ADDRESS", kOwnBus, TRUE);
}

ThunarStandIn::~ThunarStandIn() {
  // Killed directly rather than through "--quit", which a `held` or `stubborn` file would block.
  for (const auto pid : daemons()) ::kill(pid, SIGKILL);
  g_setenv("PATH", oldPath_.c_str(), TRUE);
  if (oldBus_)
    g_setenv("DBUS_SESSION_BUS_ADDRESS", oldBus_->c_str(), TRUE);
  else
    g_unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

std::vector<pid_t> ThunarStandIn::daemons() const {
  std::vector<pid_t> out;
  std::ifstream file(folder_.path() / "daemons");
  for (pid_t pid = 0; file >> pid;) out.push_back(pid);
  return out;
}

bool ThunarStandIn::awaitDaemons(std::size_t count) const {
  // At most 500 rounds of 10 ms, reading the file afresh each time.
  for (int i = 0; i < 500 && daemons().size() < count; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return daemons().size() >= count;
}

pid_t ThunarStandIn::startDaemon(const std::optional<std::string>& bus) {
  std::vector<std::string> strings;
  char** own = g_get_environ();
  for (char** entry = own; entry != nullptr && *entry != nullptr; ++entry)
    if (!g_str_has_prefix(*entry, "DBUS_SESSION_BUS_ADDRESS=")) strings.emplace_back(*entry);
  g_strfreev(own);
  if (bus) strings.push_back("DBUS_SESSION_BUS_ADDRESS=" + *bus);
  std::vector<char*> env;
  // Pointers are taken only once the list is complete: a later push_back could move the strings
  // and leave them dangling.
  for (auto& entry : strings) env.push_back(entry.data());
  env.push_back(nullptr);
  const std::string program = (bin_ / "thunar").string();
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("--daemon"), nullptr};
  // Counted before the spawn: with 2 daemons noted, the wait below is for a third, whose id is
  // then the last.
  const auto before = daemons().size();
  if (!g_spawn_async(nullptr, argv, env.data(), G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, nullptr))
    throw std::runtime_error("the stand-in thunar could not be started");
  if (!awaitDaemons(before + 1)) throw std::runtime_error("the stand-in thunar did not start");
  return daemons().back();
}

void ThunarStandIn::makeStubborn() { std::ofstream(folder_.path() / "stubborn") << ""; }

void ThunarStandIn::holdQuit(bool held) {
  if (held)
    std::ofstream(folder_.path() / "held") << "";
  else
    fs::remove(folder_.path() / "held");
}

}  // namespace support
