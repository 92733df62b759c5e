// Keeping an installed copy current: the signed update feed read from the update service on a schedule, the offered
// file downloaded into the download folder while its SHA-512 is computed, and installed by a detached script once
// the program has ended. One per run, made by the start routine; UI thread only.
//
// Nothing the service sends is believed unless the feed's bytes carry a valid Ed25519 signature under the key this
// build was given, every request goes only to the configured https addresses (a redirect may not leave them), and a
// download may not grow past the size the signed feed announced.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "base/json_fwd.hpp"
#include "base/object.hpp"
#include "base/signal.hpp"
#include "base/task.hpp"
#include "net/http_client.hpp"
#include "updates/changelog.hpp"
#include "updates/update_target.hpp"

namespace state {
class AppSettings;
}

namespace updates {

enum class UpdateState { idle, checking, available, downloading, downloaded, none, error, dev };

/// The release a feed offers.
struct FeedRelease {
  std::string version;
  /// A bare file name in the feed's folder.
  std::string file;
  /// 128 lower-case hexadecimal digits.
  std::string sha512;
  std::int64_t size = 0;

  /// The release of a decoded feed: its file record under `key`, or the top level itself when none. Nothing when a
  /// member is missing or of the wrong type, the file name is not a bare one, or the digest is not 128 hex digits.
  static std::optional<FeedRelease> parse(const base::Json& feed, const std::optional<std::string>& key);
  bool operator==(const FeedRelease&) const = default;
};

/// The folder of a version's feed: the origin, "/updates/" and the version's major part.
std::string feedUrl(const std::string& version, const std::string& origin);
std::string changelogUrl(const std::string& origin);
/// "kestrune/update" in the cache folder, or a folder of the private temporary folder when the cache path is not
/// absolute. `environment` gives a variable's value, nothing when unset.
std::filesystem::path defaultDownloadDir(
    const std::function<std::optional<std::string>(const std::string&)>& environment);

/// Whether `signature` (64 bytes) is a valid Ed25519 signature of `message` under `publicKey`, the base64 of the
/// key's DER form. False for a key that is empty or not an Ed25519 one.
bool validSignature(std::string_view message, std::string_view signature, std::string_view publicKey);

/// The waits of the updater's requests.
struct UpdaterLimits {
  base::Duration discovery = std::chrono::seconds(6);
  base::Duration feed = std::chrono::seconds(15);
  base::Duration headers = std::chrono::seconds(30);
  base::Duration chunk = std::chrono::seconds(60);
  base::Duration changelog = std::chrono::seconds(6);
};

/// What the updater is given besides the version and the settings; `ofThisBuild` is the program's own.
struct UpdaterConfig {
  /// The update service's https base addresses, tried in order.
  std::vector<std::string> origins;
  /// The base64 DER form of the Ed25519 key that signs the feed; empty when this build has none.
  std::string publicKey;
  /// The installed-copy test's answer; `UpdateTarget::linux()` when none.
  std::optional<UpdateTarget> target;
  net::HttpClientOptions client;
  /// `defaultDownloadDir` of the environment when none.
  std::optional<std::filesystem::path> downloadDir;
  /// Starts a program detached, so that it outlives this one.
  std::function<void(const InstallCommand&)> launch;
  UpdaterLimits limits;

  static UpdaterConfig ofThisBuild();
};

/// What a verified download waits for, as the status card and the toast say it.
std::string readyToInstallText(bool appImage);

/// Starts the command in a session of its own, reaped by the system, its output thrown away.
void launchDetached(const InstallCommand& command);

class Updater : public base::Object, public base::ChangeNotifier {
 public:
  /// `currentVersion` is the running version ("1.2.3"), empty when unknown.
  Updater(std::string currentVersion, std::shared_ptr<state::AppSettings> settings,
          UpdaterConfig config = UpdaterConfig::ofThisBuild());
  ~Updater() override;

  /// Checks 5 s from now, every hour, after the computer slept, and when the window takes the focus after half an
  /// hour without a check. Nothing for a copy that cannot update itself.
  void start();
  /// One read of the feed; nothing while checking or downloading, or for a copy that cannot update itself.
  base::Task<> checkNow();
  /// Downloads an offered update and restarts once it is verified; restarts when it is downloaded already.
  base::Task<> updateNow();
  /// With a verified download: quits, and the installer runs and starts the program again.
  base::Task<> restartNow();
  /// The window's exit step: starts the installer when a restart was asked for, or for an AppImage whenever a
  /// verified download waits. Never fails.
  base::Task<> installOnQuit();
  /// The update service's changelog, or nothing on any failure and for a copy that cannot update itself.
  base::Task<std::optional<std::vector<ReleaseEntry>>> fetchChangelog();
  /// The main window took the focus.
  void onWindowFocus();
  void dispose();

  /// Quits the program as the window's close does; set by the start routine.
  std::function<base::Task<>()> quit;

  UpdateState state() const { return state_; }
  /// The offered version shown with the state.
  const std::optional<std::string>& version() const { return version_; }
  int percent() const { return percent_; }
  const std::optional<std::string>& error() const { return error_; }
  const std::string& currentVersion() const { return currentVersion_; }
  bool updatable() const { return updatable_; }
  bool appImage() const { return target_.appImage(); }
  /// The verified file waiting to be installed.
  const std::optional<std::filesystem::path>& downloadedPath() const { return downloadedPath_; }
  const std::filesystem::path& downloadDir() const { return downloadDir_; }

 private:
  struct SetOptions {
    std::optional<std::string> version;
    std::optional<int> percent;
    std::optional<std::string> error;
  };

  void set(UpdateState state, SetOptions options = {});
  void recheck();
  void tick();
  void onSettings();
  void requireSettingsOfThisBuild() const;
  base::Task<std::string> findOrigin();
  base::Task<net::Response> get(std::string url, base::Duration limit, std::size_t cap);
  base::Task<net::Stream> openFollowing(std::string url);
  base::Task<> download(bool restartAfter);
  base::Task<std::optional<std::filesystem::path>> verified(FeedRelease release);

  std::string currentVersion_;
  std::shared_ptr<state::AppSettings> settings_;
  UpdaterConfig config_;
  UpdateTarget target_;
  bool updatable_ = false;
  std::shared_ptr<net::HttpClient> client_;
  std::filesystem::path downloadDir_;

  UpdateState state_ = UpdateState::idle;
  std::optional<std::string> version_;
  int percent_ = 0;
  std::optional<std::string> error_;
  std::optional<FeedRelease> release_;
  std::optional<std::filesystem::path> downloadedPath_;
  std::optional<std::string> origin_;
  bool restartAfterDownload_ = false;
  bool restartRequested_ = false;
  bool autoWas_ = true;

  base::Subscription settingsWatch_;
  base::Timer firstCheck_;
  base::Timer hourly_;
  base::Timer ticks_;
  std::int64_t lastTickMs_ = 0;
  bool disposed_ = false;
};

}  // namespace updates

template <>
struct kz::EnumNames<updates::UpdateState> {
  static constexpr std::array<std::string_view, 8> names{"idle",       "checking", "available", "downloading",
                                                         "downloaded", "none",     "error",     "dev"};
};
