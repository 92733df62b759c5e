// Crash reports and feedback, sent only when the user allows it and only to the address this build was given
// (a build setting; unset, nothing is ever sent and feedback fails as "server"). Everything sent is first scrubbed
// of tokens, passwords, paths, host names and addresses. A failing feature is reported once per run under its key.
// Also the package information: the version text shown to the user and the release name reports carry.
// UI thread only.
#pragma once

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/json_fwd.hpp"
#include "base/object.hpp"
#include "base/task.hpp"

namespace net {
class HttpClient;
}

namespace base {
class LogTap;
}

namespace app {

/// The version and build number this program was made with.
struct AppInfo {
  std::string version;
  std::string buildNumber;

  /// This build's own.
  static AppInfo load();
  /// The version alone when the build number is empty or the same; else "1.2.0 (45)".
  std::string versionText() const;
  /// "kestrune@" and the version, then "+" and the build number when there is one.
  std::string release() const;
};

/// The crash-report address this build was given; empty when none.
std::string crashReportAddress();
/// Where users may write to the makers when feedback cannot be sent (a build setting).
std::string supportEmail();
/// The host of the public lyrics service whose queries are cut from reports; empty when none.
std::string lyricsServiceHost();

/// Applies the scrub rules, in order, to a text. `lyricsHost` empty skips the lyrics-service rule. `ownHosts`, this
/// computer's names and addresses, become "[host]" wherever they stand alone.
std::string scrub(const std::string& text, const std::string& lyricsHost = lyricsServiceHost(),
                  const std::vector<std::string>& ownHosts = {});

/// A report (in the crash-report service's event form) with the scrub rules applied to the text of each exception,
/// each breadcrumb, and the request's address, query and fragment.
base::Json scrubEvent(const base::Json& event, const std::vector<std::string>& ownHosts = {});
/// A breadcrumb with its message scrubbed and each text among its data; other values stay as they are.
base::Json scrubBreadcrumb(const base::Json& breadcrumb, const std::vector<std::string>& ownHosts = {});

/// How many of the latest log lines a report carries as its breadcrumbs.
inline constexpr std::size_t kBreadcrumbs = 100;

/// Nothing to send; this build has no address to send to; the service refused; the request failed or timed out.
enum class FeedbackError { empty, unconfigured, server, network };

struct FeedbackMeta {
  std::string eventId;
  std::string address;
  std::string release;
  std::string environment = "production";
  /// Milliseconds since the epoch.
  std::int64_t sentAtMs = 0;
  std::string osName = "linux";
  std::string osVersion;
  std::map<std::string, std::string> tags;
};

/// The envelope endpoint of a crash-report address ("https://KEY@host/PROJECT"), or none.
std::optional<std::string> feedbackEndpoint(const std::string& address);
/// The trimmed, scrubbed text, cut to 4000 UTF-16 units without splitting a pair.
std::string feedbackText(const std::string& text, const std::string& lyricsHost = lyricsServiceHost());
/// The three lines of a feedback envelope.
std::string feedbackEnvelope(const std::optional<std::string>& email, const std::string& text,
                             const FeedbackMeta& meta);

class Telemetry : public base::Object {
 public:
  /// `address` empty means nothing is ever sent. `client` is made on first use when null.
  Telemetry(bool allowed, std::string address = crashReportAddress(),
            std::shared_ptr<net::HttpClient> client = nullptr);
  ~Telemetry() override;

  /// Runs the body (the start routine) under crash reporting when the user allows it: from then on the latest log
  /// lines are kept, scrubbed, as breadcrumbs, and every failure that nothing else catches (a task failure no
  /// awaiter saw, the body's own) is reported with them. Not allowed, or with no address to send to, the body simply
  /// runs and nothing is kept.
  /// The choice holds for the whole run.
  base::Task<> run(std::function<base::Task<>()> body);

  bool sending() const { return allowed_ && feedbackEndpoint(address_).has_value(); }
  /// Sends no more reports in this run and drops the breadcrumbs kept (the user turned reports off). Feedback the
  /// user writes still goes.
  void close();
  /// Sends the failure unless the feature already reported one in this run; the key is kept either way.
  void reportOnce(const std::string& feature, const std::string& error, const std::string& trace = {});
  /// The kinds of the saved servers ("jellyfin+subsonic", or "local"), tagged on every later report.
  void setSource(std::string tag) { source_ = std::move(tag); }
  const std::optional<std::string>& source() const { return source_; }
  /// This computer's host names and addresses, scrubbed from every later report and feedback.
  void setOwnHosts(std::vector<std::string> hosts) { ownHosts_ = std::move(hosts); }
  const std::set<std::string>& reported() const { return reported_; }
  /// The breadcrumbs kept so far, oldest first, each already scrubbed.
  std::vector<base::Json> breadcrumbs() const;
  /// Sends the user's feedback; none when it was sent. Never fails.
  base::Task<std::optional<FeedbackError>> sendFeedback(std::string text, std::optional<std::string> email);

 private:
  base::Task<bool> post(std::string endpoint, std::string envelope);
  FeedbackMeta meta() const;
  /// Sends one report of the failure, with the breadcrumbs, scrubbed; `feature` tags it when given.
  void capture(const std::string& type, const std::string& error, const std::string& trace,
               const std::optional<std::string>& feature);
  void keepBreadcrumb(std::string_view line);

  bool allowed_;
  std::string address_;
  std::shared_ptr<net::HttpClient> client_;
  std::set<std::string> reported_;
  std::optional<std::string> source_;
  std::vector<std::string> ownHosts_;
  /// Filled from whatever thread logs, hence the lock.
  mutable std::mutex breadcrumbsLock_;
  std::vector<base::Json> breadcrumbs_;
  std::unique_ptr<base::LogTap> tap_;
};

}  // namespace app
