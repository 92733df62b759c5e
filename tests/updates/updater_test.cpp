// The updater against a loopback HTTPS update service whose feed is signed by a key made for the test: the check,
// the download with its progress, verification, reuse, and installing through the real scripts with stand-in
// pkexec and apt-get on the search path; and every failure, which leaves no file behind and runs nothing.
#include "updates/updater.hpp"

#include <chrono>
#include <csignal>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

#include <fmt/format.h>
#include <glib.h>
#include <gtest/gtest.h>

#include "base/async.hpp"
#include "base/digest.hpp"
#include "base/files.hpp"
#include "base/json.hpp"
#include "base/loop.hpp"
#include "base/preferences.hpp"
#include "base/temporary_files.hpp"
#include "base/text.hpp"
#include "state/app_settings.hpp"
#include "support/temp_folder.hpp"
#include "support/update_service.hpp"

namespace updates {
namespace {

namespace fs = std::filesystem;
using support::Answer;
using support::SigningKey;
using support::UpdateService;

// Drives the updater from check to install inside one temporary folder. The fixture puts stub
// programs first on the search path, publishes a signed feed, and builds updaters whose quit is
// counted and whose launch is recorded, so most of the flow is judged by state, counters and
// requests. The installer tests run the real scripts instead, and judge them by the files which
// the stubs write to the records folder. A test publishes first, then overrides single answers,
// then makes its updater. The closing tests check target detection, feed parsing and addresses
// without the service.
const SigningKey& signingKey() {
  // Built at first use and kept for the whole run, so the signatures publishFeed() makes and the
  // public key config() hands out belong to one pair.
  static const SigningKey key;
  return key;
}

void write(const fs::path& path, const std::string& text, unsigned mode = 0644) {
  fs::create_directories(path.parent_path());
  // The unnamed stream closes at the end of this statement, so the text is in the file before the
  // mode changes or a script reads it.
  std::ofstream(path, std::ios::binary) << text;
  // Set explicitly because a new file's mode depends on the umask and an existing file keeps its
  // old one; the stubs need their execute bits.
  fs::permissions(path, static_cast<fs::perms>(mode));
}

unsigned modeOf(const fs::path& path) {
  struct stat info{};
  ::stat(path.c_str(), &info);
  // Drops the file type bits, so the result compares directly with values such as 0755.
  return info.st_mode & 0777;
}

/// Polls until `done` holds, for at most `limit`.
bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30)) {
  // A steady clock keeps a change of the system time from stretching or cutting the wait. This
  // loop blocks the thread without running the main loop, so it suits conditions another process
  // brings about; updater states are awaited with base::runUntil.
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

/// A process standing in for the running program, which the installer waits for.
class StandInProgram {
 public:
  // The lifetime is handed to sleep in seconds. The default outlasts a test, which then ends the
  // process itself; a short one lets it end on its own.
  explicit StandInProgram(const std::string& lifetime = "600") {
    const gchar* argv[] = {"/bin/sleep", lifetime.c_str(), nullptr};
    GPid pid = 0;
    // G_SPAWN_DO_NOT_REAP_CHILD keeps the process a direct child of the test. Without it GLib
    // starts the program through an intermediate process, and the waitpid calls below would have
    // nothing to collect.
    if (!g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid,
                       nullptr))
      throw std::runtime_error("cannot start the stand-in program");
    pid_ = pid;
  }
  ~StandInProgram() { end(); }
  long pid() const { return pid_; }
  void end() {
    // Makes a second call, and the destructor after end() or reap(), do nothing. It also matters
    // for kill, which takes pid 0 to mean the caller's whole process group.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    // Cleared only after waitpid: until then the ended child is a zombie that still has its /proc
    // entry. Since pid() gives 0 from here on, callers read the pid before ending the program.
    pid_ = 0;
  }
  /// Waits for it to end by itself.
  void reap() {
    // Sends no signal, so the call blocks for as long as the process still has to live.
    if (pid_ <= 0) return;
    ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

 private:
  long pid_ = 0;
};

std::string sha512(const std::string& bytes) { return base::digestHex(base::DigestKind::sha512, bytes); }

/// Runs an installer to its end here, as the detached start would (the program it waits for has ended already);
/// true when it installed.
bool runToEnd(const InstallCommand& command) {
  // The array borrows the command's strings, which stay alive because the call below is
  // synchronous. The executable takes the first place, so an index into command.arguments is one
  // less than the index here.
  std::vector<const char*> argv{command.executable.c_str()};
  for (const auto& argument : command.arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  gint status = 0;
  // No search path flag is given, so the executable has to be a path. The child inherits the
  // environment, which is how the script finds the stubs and the stubs find RECORDS.
  if (!g_spawn_sync(nullptr, const_cast<gchar**>(argv.data()), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr,
                    nullptr, &status, nullptr))
    throw std::runtime_error("cannot start the installer");
  // True only for exit status 0; another status or death by a signal gives false, and the null
  // error pointer discards the reason.
  return g_spawn_check_wait_status(status, nullptr);
}

// GoogleTest builds a new fixture for each test, so the folder, service, settings and counters
// start afresh. The process environment is shared by all tests, which is why TearDown has to put
// it back.
class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Kept for TearDown and for the test that narrows the path for a while; the fallback covers a
    // run without PATH.
    oldPath_ = g_getenv("PATH") != nullptr ? g_getenv("PATH") : "/usr/bin:/bin";
    // Writes down its arguments, one per line, and whether the program still has a /proc entry,
    // and only then refuses or runs the command. A refused call therefore still leaves its record.
    // The command runs with the test's own rights, as nothing here raises them.
    write(bin() / "pkexec",
          "#!/bin/sh\n"
          "printf '%s\\n' \"$@\" > \"$RECORDS/pkexec\"\n"
          "if [ -d \"/proc/$STAND_IN_PROGRAM\" ]; then echo alive > \"$RECORDS/program\"; "
          "else echo gone > \"$RECORDS/program\"; fi\n"
          "[ -e \"$RECORDS/refuse\" ] && exit 126\n"
          "exec \"$@\"\n",
          0755);
    // The third argument is the package, after "install" and "-y". It is copied at once because
    // the script deletes its own copy afterwards, and the test wants to compare the bytes.
    write(bin() / "apt-get",
          "#!/bin/sh\n"
          "printf '%s\\n' \"$@\" > \"$RECORDS/apt-get.args\"\n"
          "cp \"$3\" \"$RECORDS/installed.deb\"\n"
          "echo \"$DEBIAN_FRONTEND\" > \"$RECORDS/frontend\"\n",
          0755);
    write(bin() / "relaunch", "#!/bin/sh\ntouch \"$RECORDS/relaunched\"\n", 0755);
    fs::create_directories(records());
    // The stubs' folder goes first, so they hide programs of the same name while real tools such
    // as dpkg-deb are still found further along.
    g_setenv("PATH", (bin().string() + ":" + oldPath_).c_str(), TRUE);
    g_setenv("RECORDS", records().c_str(), TRUE);
    // In-memory preferences keep stored settings out of the test. Automatic updates start switched
    // on, so a check goes straight on to the download unless a test turns them off.
    base::runSync(settings_->load(base::Preferences::inMemory()));
    // Together with the executable below, this makes inputs() describe an installed package: the
    // list has to exist and the running file has to be the packaged one. The contents of both play
    // no part, so they are empty.
    write(folder_.path() / "kestrune.list", "");
    write(executable(), "", 0755);
  }
  void TearDown() override {
    g_setenv("PATH", oldPath_.c_str(), TRUE);
    g_unsetenv("RECORDS");
    g_unsetenv("STAND_IN_PROGRAM");
  }

  fs::path bin() const { return folder_.path() / "bin"; }
  fs::path records() const { return folder_.path() / "records"; }
  fs::path downloads() const { return folder_.path() / "downloads"; }
  fs::path executable() const { return folder_.path() / "lib" / "kestrune" / "kestrune"; }
  bool recorded(const std::string& name) const { return fs::exists(records() / name); }
  std::string record(const std::string& name) const { return base::readFile(records() / name); }

  /// A Debian package of `package` at `version`, made by dpkg-deb.
  std::string debianPackage(const std::string& package = "kestrune", const std::string& version = "1.1.0") {
    // The tree is named after the package, so two packages built in one test do not mix, while
    // building the same one again overwrites its files.
    const auto root = folder_.path() / ("deb-" + package);
    write(root / "DEBIAN" / "control", "Package: " + package + "\nVersion: " + version +
                                           "\nArchitecture: all\nMaintainer: Test <test@example.org>\n"
                                           "Description: a test package\n");
    // Large enough for a hundred steps of progress in the service's pieces.
    std::string payload(300'000, '\0');
    // A fixed pattern that repeats every 251 bytes: byte 0 is 0, byte 1 is 7919 % 251 = 138, byte
    // 2 is 15838 % 251 = 25. Lost or shifted bytes would show in the comparison.
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>((i * 7919) % 251);
    write(root / "usr" / "share" / package / "payload", payload);
    const auto out = folder_.path() / (package + ".deb");
    // -Znone stores the payload uncompressed. The repeating pattern would otherwise shrink to a
    // small file, too short for the hundred progress steps.
    const std::string command = "dpkg-deb -Znone --build " + root.string() + " " + out.string();
    const gchar* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    gint status = 0;
    if (!g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_STDOUT_TO_DEV_NULL, nullptr, nullptr,
                      nullptr, nullptr, &status, nullptr) ||
        status != 0)
      throw std::runtime_error("dpkg-deb failed");
    return base::readFile(out);
  }

  // What the feed announces and what the service sends. Digest and size left unset are computed
  // from the bytes; a test sets one of them to announce something that does not match the file.
  struct Release {
    std::string version = "1.1.0";
    std::string file = "kestrune_1.1.0_amd64.deb";
    std::string bytes;
    std::optional<std::string> sha512;
    std::optional<std::int64_t> size;
  };

  /// The feed's text for a release, signed; the file served beside it in pieces.
  std::string publish(const Release& release) {
    // The record sits under "deb", the key a packaged copy looks for. With 11 bytes such as "new
    // program" and no overrides, the feed says size 11 and the digest of those bytes.
    const auto feed = base::json::dump(
        base::Json{{"version", release.version},
                   {"deb",
                    {{"file", release.file},
                     {"sha512", release.sha512.value_or(sha512(release.bytes))},
                     {"size", release.size.value_or(static_cast<std::int64_t>(release.bytes.size()))}}}});
    publishFeed(feed);
    // A later answer for the same path takes this one's place, so tests call publish() first and
    // then swap in the answer they want to see fail.
    service_.answer("/updates/1/" + release.file, Answer{.body = release.bytes, .pieces = 1000});
    return feed;
  }
  // Signs exactly the text that is served, since one changed byte would break the signature. Any
  // text is accepted, so a test can serve a correctly signed feed that cannot be parsed.
  void publishFeed(const std::string& feed) {
    service_.answer(kFeed, Answer{.body = feed});
    service_.answer(std::string(kFeed) + ".sig", Answer{.body = signingKey().sign(feed)});
  }

  // The default process id is a placeholder for tests that only record the install command. Tests
  // that run a script pass the id of a real process, because the script waits for it.
  TargetInputs inputs(long pid = 4242) const {
    TargetInputs in;
    in.executable = executable();
    in.packagedExecutable = executable();
    in.dpkgList = folder_.path() / "kestrune.list";
    in.packagedLauncher = (bin() / "relaunch").string();
    in.processId = pid;
    // Hides the real environment, so a test run started from an AppImage is not mistaken for one.
    in.environment = [](const std::string&) { return std::nullopt; };
    return in;
  }

  // Each call gives a fresh configuration that a test may bend before it hands it to make(). The
  // target is fixed here from inputs(), so a test with other inputs has to assign c.target anew.
  UpdaterConfig config(long pid = 4242) {
    UpdaterConfig c;
    c.origins = {service_.origin()};
    c.publicKey = signingKey().publicKey();
    c.target = UpdateTarget::linux(inputs(pid));
    c.client = service_.clientOptions();
    c.downloadDir = downloads();
    // Records the command instead of starting it. The installer tests replace this with
    // launchDetached.
    c.launch = [this](const InstallCommand& command) { launched_.push_back(command); };
    return c;
  }

  // The default version is older than the 1.1.0 that publish() announces, so a check finds an
  // update. The settings object is shared with the fixture, so changing it in a test reaches an
  // updater already made.
  std::shared_ptr<Updater> make(UpdaterConfig c, std::string version = "1.0.0") {
    auto updater = base::make<Updater>(std::move(version), settings_, std::move(c));
    // Counts the request and returns at once without ending anything. The test plays the shutdown
    // itself by calling installOnQuit() afterwards.
    updater->quit = [this] {
      ++quits_;
      return base::completed();
    };
    return updater;
  }

  // A folder that was never created counts as empty, as a check can fail before a download starts.
  bool leftNothing() const {
    if (!fs::exists(downloads())) return true;
    return fs::is_empty(downloads());
  }
  // Counts requests for the file's address in the feed's folder. The target of a redirect has
  // another path and is not counted.
  int fileRequests(const std::string& file) const {
    const auto asked = service_.asked();
    return static_cast<int>(std::count(asked.begin(), asked.end(), "/updates/1/" + file));
  }

  // The 1 is the major version of the running copy, 1.0.0, as feedUrl() derives it; the file name
  // is the one feedFileName() gives.
  static constexpr const char* kFeed = "/updates/1/latest-linux.json";
  support::TempFolder folder_;
  UpdateService service_;
  std::shared_ptr<state::AppSettings> settings_ = base::make<state::AppSettings>();
  std::vector<InstallCommand> launched_;
  int quits_ = 0;
  std::string oldPath_;
};

// Follows the ordinary course with two updaters over one folder: the first downloads, the second
// finds the file and goes on to the restart.
TEST_F(UpdaterTest, DownloadsAVerifiedUpdateWithProgressInWholePercentsAndReusesIt) {
  const auto deb = debianPackage();
  publish({.bytes = deb});
  // The file itself is reached through a redirect that stays on the service.
  service_.answer("/updates/1/kestrune_1.1.0_amd64.deb",
                  Answer{.status = 302, .headers = {{"Location", "/files/kestrune_1.1.0_amd64.deb"}}});
  service_.answer("/files/kestrune_1.1.0_amd64.deb", Answer{.body = deb, .pieces = 1000});
  auto updater = make(config());
  std::vector<int> percents;
  std::vector<UpdateState> states;
  auto watch = updater->listen([&] {
    states.push_back(updater->state());
    // Adds an entry for each notification during the download. Comparing the list with 0 to 100
    // below therefore proves that no percent is skipped and that none is announced twice.
    if (updater->state() == UpdateState::downloading) percents.push_back(updater->percent());
  });
  EXPECT_EQ(updater->state(), UpdateState::idle);
  base::runSync(updater->checkNow(), std::chrono::seconds(30));

  ASSERT_EQ(updater->state(), UpdateState::downloaded) << updater->error().value_or("");
  EXPECT_EQ(updater->version(), "1.1.0");
  std::vector<int> everyPercent(101);
  for (int i = 0; i <= 100; ++i) everyPercent[static_cast<std::size_t>(i)] = i;
  EXPECT_EQ(percents, everyPercent);
  EXPECT_EQ(states.front(), UpdateState::checking);
  const auto file = downloads() / "kestrune_1.1.0_amd64.deb";
  EXPECT_EQ(updater->downloadedPath(), file);
  EXPECT_EQ(base::readFile(file), deb);
  // One entry means that the temporary file of the download is gone and only the finished one is
  // left.
  EXPECT_EQ(std::distance(fs::directory_iterator(downloads()), fs::directory_iterator()), 1);
  EXPECT_TRUE(settings_->updateCheckedAt());

  // A later run finds the verified file and downloads nothing.
  auto later = make(config());
  base::runSync(later->checkNow(), std::chrono::seconds(30));
  EXPECT_EQ(later->state(), UpdateState::downloaded);
  // Still the single request of the first updater.
  EXPECT_EQ(fileRequests("kestrune_1.1.0_amd64.deb"), 1);

  // A package installs only on a restart asked for: an ordinary quit starts nothing.
  base::runSync(later->installOnQuit());
  EXPECT_TRUE(launched_.empty());
  // Only asks the program to quit; the installer is started by installOnQuit() below, once the
  // restart has been asked for.
  base::runSync(later->restartNow());
  EXPECT_EQ(quits_, 1);
  base::runSync(later->installOnQuit());
  ASSERT_EQ(launched_.size(), 1u);
  EXPECT_EQ(launched_[0].executable, "/bin/sh");
  // Places in the package script's arguments: 4 is the downloaded file, 5 the digest the script
  // checks again before installing, and 6 is "1" because the program should start again.
  EXPECT_EQ(launched_[0].arguments.at(4), file.string());
  EXPECT_EQ(launched_[0].arguments.at(5), sha512(deb));
  EXPECT_EQ(launched_[0].arguments.at(6), "1");
}

TEST_F(UpdaterTest, AFileOfTheWrongSizeIsDownloadedAgain) {
  const auto deb = debianPackage();
  publish({.bytes = deb});
  // The start of the right file under its final name, as a broken download might leave it. The
  // size differs from the feed's, so it must not be reused.
  write(downloads() / "kestrune_1.1.0_amd64.deb", deb.substr(0, 1000));
  // With automatic updates off the check stops at "available", which lets the test see that
  // checking alone requests no file.
  base::runSync(settings_->setAutoUpdate(false));
  auto updater = make(config());
  base::runSync(updater->checkNow(), std::chrono::seconds(30));
  ASSERT_EQ(updater->state(), UpdateState::available);
  EXPECT_EQ(fileRequests("kestrune_1.1.0_amd64.deb"), 0);

  // Switching automatic updates on downloads it once; off and on again while downloading starts nothing more.
  base::runSync(settings_->setAutoUpdate(true));
  // The download has begun by the time the setting is stored, so the two switches below fall into
  // a running download.
  EXPECT_EQ(updater->state(), UpdateState::downloading);
  base::runSync(settings_->setAutoUpdate(false));
  base::runSync(settings_->setAutoUpdate(true));
  ASSERT_TRUE(base::runUntil([&] { return updater->state() == UpdateState::downloaded; }, std::chrono::seconds(30)));
  EXPECT_EQ(fileRequests("kestrune_1.1.0_amd64.deb"), 1);
  EXPECT_EQ(base::readFile(downloads() / "kestrune_1.1.0_amd64.deb"), deb);
  // A download started by the setting must not restart the program by itself.
  EXPECT_EQ(quits_, 0);
}

TEST_F(UpdaterTest, UpdateNowDownloadsAndRestarts) {
  // Need not be a real package, since the install command is only recorded here.
  publish({.bytes = "new program"});
  base::runSync(settings_->setAutoUpdate(false));
  auto updater = make(config());
  // Nothing is downloaded yet, so this must have no effect; the count is still 0 after the check
  // below.
  base::runSync(updater->restartNow());
  base::runSync(updater->checkNow(), std::chrono::seconds(30));
  ASSERT_EQ(updater->state(), UpdateState::available);
  EXPECT_EQ(quits_, 0);
  // Covers download and restart in one call, in contrast to the automatic download, which stops at
  // "downloaded".
  base::runSync(updater->updateNow(), std::chrono::seconds(30));
  EXPECT_EQ(updater->state(), UpdateState::downloaded);
  EXPECT_EQ(quits_, 1);
}

TEST_F(UpdaterTest, NoNewerVersionAndCopiesThatCannotUpdate) {
  // The feed names the version that is already running, so a valid signature and file must still
  // lead to no download.
  publish({.version = "1.0.0", .bytes = "same"});
  auto updater = make(config(), "1.0.0");
  base::runSync(updater->checkNow(), std::chrono::seconds(30));
  EXPECT_EQ(updater->state(), UpdateState::none);

  auto c = config();
  auto in = inputs();
  // Neither the packaged path nor inside an AppImage, which makes the copy a development build.
  // Checking and fetching the changelog then leave its state alone.
  in.executable = folder_.path() / "elsewhere" / "kestrune";
  c.target = UpdateTarget::linux(in);
  auto dev = make(std::move(c));
  EXPECT_EQ(dev->state(), UpdateState::dev);
  base::runSync(dev->checkNow());
  EXPECT_FALSE(base::runSync(dev->fetchChangelog()));
  EXPECT_EQ(dev->state(), UpdateState::dev);
}

TEST_F(UpdaterTest, EveryFailureNamesItselfLeavesNoFileAndRunsNothing) {
  const std::string bytes(50'000, 'k');
  // The arranging function may change the service's answers, the updater's configuration, or both.
  struct Case {
    std::string name;
    std::function<void(UpdaterConfig&)> arrange;
    std::string error;
  };
  const std::string file = "kestrune_1.1.0_amd64.deb";
  const std::string path = "/updates/1/" + file;
  // The cases share one service. Those that call publish() first put back the feed, signature and
  // file that an earlier case replaced or removed; the closing ones replace or remove the feed
  // itself.
  const std::vector<Case> cases{
      {"wrong signature",
       [&](UpdaterConfig&) {
         publish({.bytes = bytes});
         // Made with the right key but over another text, so it is the match with the feed's bytes
         // that fails.
         service_.answer(std::string(kFeed) + ".sig", Answer{.body = signingKey().sign("another feed")});
       },
       "The update feed's signature is not valid"},
      {"missing signature",
       [&](UpdaterConfig&) {
         publish({.bytes = bytes});
         service_.remove(std::string(kFeed) + ".sig");
       },
       "The update server sent its feed without a signature"},
      {"another key",
       [&](UpdaterConfig& c) {
         publish({.bytes = bytes});
         static const SigningKey other;
         // Feed and signature fit each other here; the copy just holds the public half of a
         // different pair.
         c.publicKey = other.publicKey();
       },
       "The update feed's signature is not valid"},
      {"wrong digest", [&](UpdaterConfig&) { publish({.bytes = bytes, .sha512 = sha512("other")}); },
       "The downloaded installer did not match the update feed"},
      {"redirect to another host",
       [&](UpdaterConfig&) {
         publish({.bytes = bytes});
         // The same port under another host name. The redirect in the first test, which stays on
         // the service, is followed, so here it is the change of host that is refused.
         service_.answer(
             path,
             Answer{.status = 302,
                    .headers = {{"Location", fmt::format("https://localhost:{}/files/{}", service_.port(), file)}}});
       },
       "The update server sent us to an address outside it"},
      {"redirect to http",
       [&](UpdaterConfig&) {
         publish({.bytes = bytes});
         // Host and port stay the same and only the scheme drops to http, which is enough for a
         // refusal.
         service_.answer(
             path,
             Answer{.status = 307,
                    .headers = {{"Location", fmt::format("http://127.0.0.1:{}/files/{}", service_.port(), file)}}});
       },
       "The update server sent us to an address outside it"},
      {"body past the size, no length",
       [&](UpdaterConfig&) {
         // The feed announces 20,000 bytes while 50,000 are sent, and the digest is that of all
         // 50,000. The size limit has to stop this, as the digest alone would accept it.
         publish({.bytes = bytes, .size = 20'000});
         service_.answer(path, Answer{.body = bytes, .pieces = 1000});
       },
       "The update server sent more than its feed announced"},
      {"body past the size, with its length",
       [&](UpdaterConfig&) {
         publish({.bytes = bytes, .size = 20'000});
         service_.answer(path, Answer{.body = bytes});
       },
       "The update server sent more than its feed announced"},
      {"hang",
       [&](UpdaterConfig& c) {
         publish({.bytes = bytes});
         service_.answer(path, Answer{.hang = true});
         // Shortened so that the case fails after a second instead of using up the configured
         // default.
         c.limits.headers = std::chrono::seconds(1);
       },
       "The update server took too long to answer"},
      {"500", [&](UpdaterConfig&) { service_.answer(kFeed, Answer{.status = 500, .body = "oops"}); },
       "The update server answered 500"},
      {"html",
       [&](UpdaterConfig&) { publishFeed("<!doctype html><html><body>Sign in to the hotel wifi</body></html>"); },
       "The update server sent a feed this version cannot read"},
      {"feed without a package", [&](UpdaterConfig&) { publishFeed(R"({"version": "1.1.0", "file": "k.AppImage"})"); },
       "The update server sent a feed this version cannot read"},
      {"nowhere to go", [&](UpdaterConfig&) { service_.remove(kFeed); }, "The update server answered 404"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // This is the updater's configuration, not the program's settings. It has to be arranged
    // before make(), which moves it into the updater.
    auto settings = config();
    c.arrange(settings);
    auto updater = make(std::move(settings));
    base::runSync(updater->checkNow(), std::chrono::seconds(30));
    EXPECT_EQ(updater->state(), UpdateState::error);
    EXPECT_EQ(updater->error(), c.error);
    // Failures in the middle of a download must put the progress back as well.
    EXPECT_EQ(updater->percent(), 0);
    EXPECT_TRUE(leftNothing());
    // Asks for the restart and then plays the quit, to show that a failed update offers nothing to
    // install.
    base::runSync(updater->restartNow());
    base::runSync(updater->installOnQuit());
    EXPECT_EQ(quits_, 0);
    EXPECT_TRUE(launched_.empty());
    // Takes the folder away so that no case can profit from what an earlier one left.
    fs::remove_all(downloads());
  }
}

TEST_F(UpdaterTest, ABuildWithoutSecureOriginsOrAKeyAsksNothing) {
  // A complete, valid release is on offer, so the configuration alone can be what stops the check.
  publish({.bytes = "x"});
  struct Case {
    std::function<void(UpdaterConfig&)> arrange;
    std::string error;
  };
  // Each case spoils one thing. The third keeps the good https origin and adds an ftp one: a
  // single unusable address rejects the whole list.
  for (const auto& c : std::vector<Case>{
           {[](UpdaterConfig& c) { c.origins.clear(); }, "This copy has no update server set"},
           {[&](UpdaterConfig& c) { c.origins = {"http://127.0.0.1:" + std::to_string(service_.port())}; },
            "The update server's address is not a secure (https) one"},
           {[&](UpdaterConfig& c) { c.origins.push_back("ftp://example.org"); },
            "The update server's address is not a secure (https) one"},
           {[](UpdaterConfig& c) { c.publicKey.clear(); }, "This copy has no key to check updates with"}}) {
    auto settings = config();
    c.arrange(settings);
    auto updater = make(std::move(settings));
    base::runSync(updater->checkNow());
    EXPECT_EQ(updater->error(), c.error);
    EXPECT_FALSE(base::runSync(updater->fetchChangelog()));
  }
  // Checked after the loop, so it covers the checks and changelog requests of all cases together.
  EXPECT_TRUE(service_.asked().empty());
}

TEST_F(UpdaterTest, TheChangelogComesFromTheService) {
  publish({.bytes = "x"});
  service_.answer("/changelog", Answer{.body = R"({"versions": [{"version": "1.1.0", "date": "2025-01-02"}]})"});
  auto updater = make(config());
  // Needs no check beforehand; the address is built from the origin alone, without the major
  // version the feed's address has.
  const auto entries = base::runSync(updater->fetchChangelog(), std::chrono::seconds(30));
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->at(0).version, "1.1.0");
  service_.answer("/changelog", Answer{.status = 500});
  // A server error gives an empty result rather than an exception, even though the call before it
  // succeeded.
  EXPECT_FALSE(base::runSync(updater->fetchChangelog(), std::chrono::seconds(30)));
}

TEST_F(UpdaterTest, TheFallbackOriginAnswersWhenTheFirstDoesNot) {
  publish({.bytes = "new program"});
  auto c = config();
  // Nothing is expected to listen on port 1, so the connection fails quickly and the second origin
  // has to serve both the feed and the file.
  c.origins = {"https://127.0.0.1:1", service_.origin()};
  auto updater = make(std::move(c));
  base::runSync(updater->checkNow(), std::chrono::seconds(30));
  EXPECT_EQ(updater->state(), UpdateState::downloaded) << updater->error().value_or("");
}

TEST_F(UpdaterTest, ADownloadUnderWayIsATemporaryOfTheProgramsThatAStartSweepsIfTheProgramDies) {
  // Four times as long as the part that is sent before the service stalls, so the download stays
  // unfinished while the test looks at it.
  const std::string bytes(200'000, 'u');
  publish({.bytes = bytes});
  service_.answer("/updates/1/kestrune_1.1.0_amd64.deb", Answer{.body = bytes, .pieces = 1000, .stallAfter = 50'000});
  auto c = config();
  // Decides how long the stalled download survives: time enough to inspect the temporary file,
  // then the updater gives up by itself and the test sees the error.
  c.limits.chunk = std::chrono::seconds(2);
  auto updater = make(std::move(c));
  // Started without waiting, because the test has to look into the folder while the download runs.
  base::spawn(updater->checkNow());
  ASSERT_TRUE(base::runUntil(
      [&] {
        // The folder may not exist yet when the first polls run. With the error code the iterator
        // is then simply empty instead of throwing.
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(downloads(), ignored))
          if (entry.file_size(ignored) >= 50'000) return true;
        return false;
      },
      std::chrono::seconds(30)));
  // Named and locked as the program's own: a sweep leaves it to its live writer, and removes it once that is gone.
  for (const auto& entry : fs::directory_iterator(downloads())) {
    EXPECT_TRUE(base::temporaryWriter(entry.path().filename().string())) << entry.path();
    EXPECT_EQ(base::removeLeftover(entry.path()), base::Leftover::inUse) << entry.path();
  }
  ASSERT_TRUE(base::runUntil([&] { return updater->state() == UpdateState::error; }, std::chrono::seconds(30)));
  EXPECT_TRUE(leftNothing());
}

TEST_F(UpdaterTest, APlantedLinkAtTheDownloadsNameIsReplacedNeverFollowed) {
  publish({.bytes = "new program"});
  const auto victim = folder_.path() / "victim";
  write(victim, "keep me");
  fs::create_directories(downloads());
  // The link carries the very name the download will get, so writing through it would change the
  // victim. The victim's 7 bytes also differ from the 11 announced, so it cannot pass for a
  // finished download.
  fs::create_symlink(victim, downloads() / "kestrune_1.1.0_amd64.deb");
  auto updater = make(config());
  base::runSync(updater->checkNow(), std::chrono::seconds(30));
  EXPECT_EQ(updater->state(), UpdateState::downloaded) << updater->error().value_or("");
  EXPECT_EQ(base::readFile(victim), "keep me");
  EXPECT_FALSE(fs::is_symlink(downloads() / "kestrune_1.1.0_amd64.deb"));
  EXPECT_EQ(base::readFile(downloads() / "kestrune_1.1.0_amd64.deb"), "new program");
}

// ---- the installers, run for real ----

TEST_F(UpdaterTest, ThePackageInstallsAfterTheProgramEndsAndStartsItAgain) {
  const auto deb = debianPackage();
  publish({.bytes = deb});
  // The program ends by itself a moment after the installer starts: the installer must wait for it.
  StandInProgram program("2");
  // Tells the pkexec stub which process to look for. It has to be set before the launch, because
  // the installer's processes inherit the environment.
  g_setenv("STAND_IN_PROGRAM", std::to_string(program.pid()).c_str(), TRUE);
  auto c = config(program.pid());
  // Starts the real installer in place of the fixture's recorder.
  c.launch = launchDetached;
  auto updater = make(std::move(c));
  base::runSync(updater->checkNow(), std::chrono::seconds(30));
  ASSERT_EQ(updater->state(), UpdateState::downloaded) << updater->error().value_or("");
  base::runSync(updater->restartNow());
  base::runSync(updater->installOnQuit());
  // Collects the ended process. As a zombie it would keep its /proc entry, and the stub would go
  // on finding the program alive.
  program.reap();

  // The installer runs detached, so there is no child to wait for. The relaunch is its last trace,
  // which means the other records are complete once this one appears.
  ASSERT_TRUE(waitFor([&] { return recorded("relaunched"); }));
  // Written by the pkexec stub: permission was asked for only after the program had ended.
  EXPECT_EQ(record("program"), "gone\n");
  const auto pkexec = record("pkexec");
  const auto asked = base::text::split(pkexec, "\n");
  ASSERT_GE(asked.size(), 5u);
  EXPECT_EQ(asked[0], "/bin/sh");
  EXPECT_EQ(asked[1], "-c");
  const auto apt = record("apt-get.args");
  // The package handed to apt-get is a copy under /var/tmp, not the file in the downloads folder.
  EXPECT_TRUE(apt.starts_with("install\n-y\n/var/tmp/kestrune-update-")) << apt;
  EXPECT_EQ(record("installed.deb"), deb);
  EXPECT_EQ(record("frontend"), "noninteractive\n");
  EXPECT_FALSE(fs::exists(downloads() / "kestrune_1.1.0_amd64.deb"));
  // The root part's own copy is gone.
  const auto copy = base::text::split(apt, "\n").at(2);
  EXPECT_FALSE(fs::exists(std::string(copy)));
}

TEST_F(UpdaterTest, ThePackageScriptGivesUpAndRelaunchesOnlyWhenAsked) {
  struct Case {
    std::string name;
    std::string package;
    bool changed = false;
    bool refuse = false;
    bool noPkexec = false;
    bool relaunch = false;
  };
  // Fields not named stay false, and an empty package name stands for the program's own package.
  for (const auto& c : std::vector<Case>{{.name = "changed file", .changed = true, .relaunch = true},
                                         {.name = "changed file, no relaunch", .changed = true},
                                         {.name = "refused", .refuse = true, .relaunch = true},
                                         {.name = "no pkexec", .noPkexec = true, .relaunch = true},
                                         {.name = "another package", .package = "vendor-player"}}) {
    SCOPED_TRACE(c.name);
    // Also removes the "refuse" file, which would otherwise make the stub refuse in the following
    // cases too.
    fs::remove_all(records());
    fs::create_directories(records());
    const auto bytes = debianPackage(c.package.empty() ? "kestrune" : c.package);
    const auto file = downloads() / "update.deb";
    // The installer is given the digest of the unchanged bytes below, so the added text makes its
    // own check fail.
    write(file, c.changed ? bytes + "tampered" : bytes);
    if (c.refuse) write(records() / "refuse", "");
    if (c.noPkexec) {
      // A search path with the tools the script needs but no pkexec.
      const auto tools = folder_.path() / "tools";
      fs::create_directories(tools);
      // The tools are looked up on the path still in force, so this loop has to run before PATH is
      // replaced. "touch" is there for the relaunch stub.
      for (const char* tool : {"sh", "sha512sum", "setsid", "sleep", "rm", "touch"})
        if (const auto found = g_find_program_in_path(tool)) {
          std::error_code ignored;
          fs::create_symlink(found, tools / tool, ignored);
          // GLib returns a newly allocated string that the caller has to free.
          g_free(found);
        }
      g_setenv("PATH", tools.c_str(), TRUE);
    }
    StandInProgram program;
    // Starting and ending a process gives an id that was real and is now gone, so the script's
    // wait is over at once. The id is read first because end() clears it.
    const long ended = program.pid();
    program.end();
    const auto target = UpdateTarget::linux(inputs(ended));
    EXPECT_FALSE(runToEnd(target.installer(file, c.relaunch, sha512(bytes))));
    // The next round needs the stubs and dpkg-deb again.
    g_setenv("PATH", (bin().string() + ":" + oldPath_).c_str(), TRUE);
    if (c.relaunch) EXPECT_TRUE(waitFor([&] { return recorded("relaunched"); }));
    // Another package reaches the root part, which refuses it before apt-get.
    EXPECT_FALSE(recorded("apt-get.args"));
    // A changed file and a missing pkexec stop the script before it asks for permission; a refusal
    // and a foreign package are met only after that.
    EXPECT_EQ(recorded("pkexec"), !c.changed && !c.noPkexec);
    // A failed install keeps the download, unlike a successful one, which removes it.
    EXPECT_TRUE(fs::exists(file));
  }
}

TEST_F(UpdaterTest, TheAppImageScriptReplacesTheFileAndKeepsItOnAMismatch) {
  const auto image = folder_.path() / "apps" / "Kestrune.AppImage";
  const auto appDir = folder_.path() / "mount";
  write(appDir / "usr" / "bin" / "kestrune", "", 0755);
  // The mismatch comes first, and each round writes image and download anew, so neither result
  // depends on the other.
  for (const bool matches : {false, true}) {
    SCOPED_TRACE(matches ? "matching" : "mismatch");
    fs::remove_all(records());
    fs::create_directories(records());
    // Written without execute bits on purpose: 0755 after a successful replacement shows that the
    // script sets the mode, and 0644 after a mismatch that it left the file alone.
    write(image, "old image", 0644);
    const auto download = downloads() / "Kestrune-1.1.0.AppImage";
    write(download, "new image");
    StandInProgram program;
    const long ended = program.pid();
    program.end();
    auto in = inputs(ended);
    in.executable = appDir / "usr" / "bin" / "kestrune";
    // Both variables are needed, and the executable has to lie inside APPDIR, for the copy to
    // count as an AppImage.
    in.environment = [&](const std::string& name) -> std::optional<std::string> {
      if (name == "APPIMAGE") return image.string();
      if (name == "APPDIR") return appDir.string();
      return std::nullopt;
    };
    const auto target = UpdateTarget::linux(in);
    ASSERT_TRUE(target.appImage());
    ASSERT_TRUE(target.updatable());
    EXPECT_EQ(runToEnd(target.installer(download, false, sha512(matches ? "new image" : "other"))), matches);
    EXPECT_EQ(base::readFile(image), matches ? "new image" : "old image");
    EXPECT_EQ(modeOf(image), matches ? 0755u : 0644u);
    EXPECT_EQ(fs::exists(download), !matches);
    // No staging file stays beside the image.
    EXPECT_EQ(std::distance(fs::directory_iterator(image.parent_path()), fs::directory_iterator()), 1);
  }
}

TEST_F(UpdaterTest, AnAppImageInstallsAtEveryQuit) {
  const auto image = folder_.path() / "apps" / "Kestrune.AppImage";
  const auto appDir = folder_.path() / "mount";
  write(image, "old image", 0755);
  write(appDir / "kestrune", "", 0755);
  // An AppImage's record sits at the top level of the feed, without the "deb" key. The size 3 is
  // the length of "new".
  const std::string feed = base::json::dump(
      base::Json{{"version", "1.1.0"}, {"file", "Kestrune.AppImage"}, {"sha512", sha512("new")}, {"size", 3}});
  publishFeed(feed);
  service_.answer("/updates/1/Kestrune.AppImage", Answer{.body = "new"});
  auto c = config();
  auto in = inputs();
  in.executable = appDir / "kestrune";
  in.environment = [&](const std::string& name) -> std::optional<std::string> {
    if (name == "APPIMAGE") return image.string();
    if (name == "APPDIR") return appDir.string();
    return std::nullopt;
  };
  c.target = UpdateTarget::linux(in);
  auto updater = make(std::move(c));
  EXPECT_TRUE(updater->appImage());
  base::runSync(updater->checkNow(), std::chrono::seconds(30));
  ASSERT_EQ(updater->state(), UpdateState::downloaded) << updater->error().value_or("");
  // No restart was asked for. A package would start nothing here, whereas an AppImage is replaced
  // at an ordinary quit.
  base::runSync(updater->installOnQuit());
  ASSERT_EQ(launched_.size(), 1u);
  // This script takes the image to replace as argument 6, which moves the relaunch flag to 7; it
  // is "0" because the user merely quit.
  EXPECT_EQ(launched_[0].arguments.at(6), image.string());
  EXPECT_EQ(launched_[0].arguments.at(7), "0");
}

TEST(UpdateTarget, TellsHowThisCopyWasInstalled) {
  support::TempFolder folder;
  const auto exe = folder.path() / "usr" / "lib" / "kestrune" / "kestrune";
  const auto list = folder.path() / "kestrune.list";
  const auto image = folder.path() / "apps" / "Other.AppImage";
  // A file in a folder that no one may create files in, not even root.
  const fs::path readOnly = "/proc/version";
  const auto appDir = folder.path() / "mount";
  write(exe, "", 0755);
  write(list, "");
  write(image, "", 0755);
  write(appDir / "kestrune", "", 0755);
  // One way a copy can be started. The dpkgList flag says whether the package list exists; the
  // AppImage cases keep it true to show that the list does not override the AppImage variables.
  struct Case {
    std::string name;
    fs::path executable;
    std::map<std::string, std::string> environment;
    bool dpkgList;
    bool appImage, updatable;
  };
  const std::vector<Case> cases{
      {"package", exe, {}, true, false, true},
      {"package not listed", exe, {}, false, false, false},
      {"a build elsewhere", folder.path() / "build" / "kestrune", {}, true, false, false},
      // Another program's AppImage variables leak into a packaged copy it started.
      {"inherited APPIMAGE", exe, {{"APPIMAGE", image.string()}, {"APPDIR", appDir.string()}}, true, false, true},
      {"APPIMAGE without APPDIR", exe, {{"APPIMAGE", image.string()}}, true, false, true},
      {"AppImage", appDir / "kestrune", {{"APPIMAGE", image.string()}, {"APPDIR", appDir.string()}}, true, true, true},
      {"AppImage in a folder we cannot write",
       appDir / "kestrune",
       {{"APPIMAGE", readOnly.string()}, {"APPDIR", appDir.string()}},
       true,
       true,
       false},
      {"AppImage file gone",
       appDir / "kestrune",
       {{"APPIMAGE", (folder.path() / "gone.AppImage").string()}, {"APPDIR", appDir.string()}},
       true,
       true,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TargetInputs in;
    in.executable = c.executable;
    in.packagedExecutable = exe;
    // A path that does not exist stands for a package that dpkg does not know.
    in.dpkgList = c.dpkgList ? list : folder.path() / "missing.list";
    in.processId = 77;
    in.environment = [&](const std::string& name) -> std::optional<std::string> {
      if (auto found = c.environment.find(name); found != c.environment.end()) return found->second;
      return std::nullopt;
    };
    const auto target = UpdateTarget::linux(in);
    EXPECT_EQ(target.appImage(), c.appImage);
    EXPECT_EQ(target.updatable(), c.updatable);
    // An empty key means that the record is read from the feed's top level. Copies that cannot
    // update still get "deb", as the key depends only on the kind of copy.
    EXPECT_EQ(target.feedKey(), c.appImage ? std::nullopt : std::optional<std::string>("deb"));
    EXPECT_EQ(target.feedFileName(), "latest-linux.json");
  }
  // The write test leaves nothing behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(image.parent_path()), fs::directory_iterator()), 1);
}

TEST(FeedRelease, ReadsOnlyAFeedItCanTrust) {
  // Upper case on purpose: parsing turns the digest into lower case, as the expected value below
  // shows.
  const std::string digest(128, 'A');
  const auto deb = [&](base::Json record) { return base::Json{{"version", "2.0.0"}, {"deb", std::move(record)}}; };
  const base::Json good{{"file", "kestrune_2.0.0_amd64.deb"}, {"sha512", digest}, {"size", 10}};
  const auto release = FeedRelease::parse(deb(good), "deb");
  ASSERT_TRUE(release);
  EXPECT_EQ(*release, (FeedRelease{"2.0.0", "kestrune_2.0.0_amd64.deb", std::string(128, 'a'), 10}));
  // Without a key the file, digest and size are looked for at the top level, where this feed has
  // only its version.
  EXPECT_FALSE(FeedRelease::parse(deb(good), std::nullopt));
  EXPECT_FALSE(FeedRelease::parse(base::Json{{"version", "2.0.0"}}, "deb"));
  // Each pair spoils one field of a good record: names with a separator, with ".." or empty,
  // digests one character short or with a letter that is not hexadecimal, and sizes that are
  // fractional, text or negative.
  for (const auto& [key, value] : std::vector<std::pair<std::string, base::Json>>{{"file", "a/b.deb"},
                                                                                  {"file", "a\\b.deb"},
                                                                                  {"file", "a..deb"},
                                                                                  {"file", ""},
                                                                                  {"file", 3},
                                                                                  {"sha512", std::string(127, 'a')},
                                                                                  {"sha512", std::string(128, 'g')},
                                                                                  {"size", 1.5},
                                                                                  {"size", "10"},
                                                                                  {"size", -1}}) {
    // A fresh copy each time, so that exactly one field is wrong.
    auto record = good;
    record[key] = value;
    EXPECT_FALSE(FeedRelease::parse(deb(record), "deb")) << key << " " << base::json::dump(value);
  }
  EXPECT_TRUE(FeedRelease::parse(base::Json{{"version", "2"}, {"file", "K.AppImage"}, {"sha512", digest}, {"size", 1}},
                                 std::nullopt));
}

TEST(FeedRelease, AddressesAndFolders) {
  // Only the part before the first dot goes into the address, so 1.2.3 and 1.9 would share a
  // folder. An empty version leaves that part empty.
  EXPECT_EQ(feedUrl("1.2.3", "https://u.example"), "https://u.example/updates/1");
  EXPECT_EQ(feedUrl("7", "https://u.example"), "https://u.example/updates/7");
  EXPECT_EQ(feedUrl("", "https://u.example"), "https://u.example/updates/");
  EXPECT_EQ(changelogUrl("https://u.example"), "https://u.example/changelog");
  const auto env = [](std::map<std::string, std::string> values) {
    // The returned function keeps its own copy of the map, so it stays valid after the argument it
    // was built from is gone.
    return [values](const std::string& name) -> std::optional<std::string> {
      if (auto found = values.find(name); found != values.end()) return found->second;
      return std::nullopt;
    };
  };
  // XDG_CACHE_HOME comes before HOME, and HOME gets ".cache" added. A relative XDG_CACHE_HOME
  // counts as unset, which without HOME leaves the private temporary folder.
  EXPECT_EQ(defaultDownloadDir(env({{"XDG_CACHE_HOME", "/c"}, {"HOME", "/h"}})), "/c/kestrune/update");
  EXPECT_EQ(defaultDownloadDir(env({{"HOME", "/h"}})), "/h/.cache/kestrune/update");
  EXPECT_EQ(defaultDownloadDir(env({{"XDG_CACHE_HOME", "relative"}})), base::privateTempDir() / "kestrune-update");
  EXPECT_EQ(defaultDownloadDir(env({})), base::privateTempDir() / "kestrune-update");
}

}  // namespace
}  // namespace updates
