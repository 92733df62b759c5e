#include "app/telemetry.hpp"

#include <sys/random.h>
#include <sys/utsname.h>

#include <fmt/format.h>
#include <glib.h>

#include "base/json.hpp"
#include "base/log.hpp"
#include "base/product.hpp"
#include "base/text.hpp"
#include "base/uri.hpp"
#include "net/http_client.hpp"

namespace app {

namespace {

constexpr std::size_t kFeedbackUnits = 4000;
constexpr base::Duration kFeedbackLimit = std::chrono::seconds(20);

struct Rule {
  std::string pattern;
  std::string replacement;
  bool caseless;
};

std::vector<Rule> rulesFor(const std::string& lyricsHost) {
  std::vector<Rule> rules = {
      {R"(X-Plex-Token=[^&\s"]+)", "X-Plex-Token=[redacted]", true},
      {R"(([?&])(t|s|p|u|password|token|api_key|apikey)=[^&\s"]+)", R"(\1\2=[redacted])", true},
      {R"(Token="[^"]*")", R"(Token="[redacted]")", true},
      {R"(\\\\[^"\x27\r\n]+)", "[path]", false},
      {R"(\b[A-Za-z]:\\[^"\x27\r\n]+)", "[path]", false},
      {R"(/(?:home|Users|Volumes|mnt|media)/[^"\x27\r\n]*)", "[path]", false},
  };
  if (!lyricsHost.empty()) {
    char* escaped = g_regex_escape_string(lyricsHost.c_str(), -1);
    rules.push_back(
        {fmt::format(R"(((?:https?://)?(?:[\w-]+\.)*{}[^?#\s"\x27]*)\?[^#\s"\x27]*)", escaped), R"(\1)", true});
    g_free(escaped);
  }
  rules.push_back({R"((artist_name|track_name|album_name)=[^&\s"\x27]*)", R"(\1=[redacted])", true});
  // Change sockets (ws, wss) carry host names as much as requests do.
  rules.push_back({R"((?:https?|wss?)://[^/\s"]+)", "[host]", false});
  rules.push_back({R"(\b\d{1,3}(?:\.\d{1,3}){3}(?::\d+)?\b)", "[ip]", false});
  return rules;
}

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

std::string randomHex(std::size_t bytes) {
  std::vector<unsigned char> buffer(bytes);
  std::size_t filled = 0;
  while (filled < bytes) {
    const auto got = ::getrandom(buffer.data() + filled, bytes - filled, 0);
    if (got > 0) filled += static_cast<std::size_t>(got);
  }
  std::string out;
  for (auto byte : buffer) out += fmt::format("{:02x}", byte);
  return out;
}

std::string isoTime(std::int64_t ms) {
  GDateTime* time = g_date_time_new_from_unix_utc(ms / 1000);
  gchar* seconds = g_date_time_format(time, "%Y-%m-%dT%H:%M:%S");
  std::string out = fmt::format("{}.{:03}Z", seconds ? seconds : "", ms % 1000);
  g_free(seconds);
  g_date_time_unref(time);
  return out;
}

std::string osVersion() {
  struct utsname name{};
  return ::uname(&name) == 0 ? std::string(name.release) : std::string();
}

}  // namespace

AppInfo AppInfo::load() { return {std::string(base::productVersion()), KESTRUNE_BUILD_NUMBER}; }

std::string AppInfo::versionText() const {
  if (buildNumber.empty() || buildNumber == version) return version;
  return version + " (" + buildNumber + ")";
}

std::string AppInfo::release() const { return "kestrune@" + version + (buildNumber.empty() ? "" : "+" + buildNumber); }

std::string crashReportAddress() { return KESTRUNE_CRASH_REPORT_ADDRESS; }
std::string lyricsServiceHost() { return KESTRUNE_LYRICS_HOST; }

std::string scrub(const std::string& text, const std::string& lyricsHost, const std::vector<std::string>& ownHosts) {
  std::string out = text;
  auto rules = rulesFor(lyricsHost);
  // This computer's own names and addresses, wherever they stand alone (a URL's host is gone by now).
  for (const auto& host : ownHosts) {
    if (host.empty()) continue;
    gchar* escaped = g_regex_escape_string(host.c_str(), static_cast<gint>(host.size()));
    rules.push_back({std::string(R"((?<![\w.:-]))") + escaped + R"((?![\w-]))", "[host]", true});
    g_free(escaped);
  }
  for (const auto& rule : rules) {
    GError* error = nullptr;
    GRegex* regex =
        g_regex_new(rule.pattern.c_str(), static_cast<GRegexCompileFlags>(rule.caseless ? G_REGEX_CASELESS : 0),
                    static_cast<GRegexMatchFlags>(0), &error);
    if (!regex) {
      base::log("a scrub rule does not compile: {}", error ? error->message : "");
      g_clear_error(&error);
      continue;
    }
    gchar* replaced = g_regex_replace(regex, out.c_str(), static_cast<gssize>(out.size()), 0, rule.replacement.c_str(),
                                      static_cast<GRegexMatchFlags>(0), &error);
    g_regex_unref(regex);
    if (replaced) {
      out = replaced;
      g_free(replaced);
    } else {
      // A text the rule cannot read (not UTF-8) is not sent at all rather than sent unscrubbed.
      g_clear_error(&error);
      return "[unreadable]";
    }
  }
  return out;
}

std::string messageOf(FeedbackError error) {
  switch (error) {
    case FeedbackError::empty:
      return "Write something to send first.";
    case FeedbackError::unconfigured:
      return "This build of Kestrune has no address to send feedback to, so nothing was sent.";
    case FeedbackError::server:
      return "The feedback service did not take the message. Try again later.";
    case FeedbackError::network:
      return "The feedback could not be sent. Check the connection and try again.";
  }
  return {};
}

std::optional<std::string> feedbackEndpoint(const std::string& address) {
  auto uri = base::Uri::parse(address);
  if (!uri || uri->host.empty()) return std::nullopt;
  const auto key = uri->userInfo.substr(0, uri->userInfo.find(':'));
  auto project = uri->path;
  while (!project.empty() && project.front() == '/') project.erase(project.begin());
  if (key.empty() || project.empty()) return std::nullopt;
  base::Uri endpoint{
      .scheme = uri->scheme, .host = uri->host, .port = uri->port, .path = "/api/" + project + "/envelope/"};
  return endpoint.withQuery({{"sentry_key", key}, {"sentry_version", "7"}}).toString();
}

std::string feedbackText(const std::string& text, const std::string& lyricsHost) {
  const auto scrubbed = scrub(trimmed(text), lyricsHost);
  return std::string(base::text::cutToUtf16(scrubbed, kFeedbackUnits));
}

std::string feedbackEnvelope(const std::optional<std::string>& email, const std::string& text,
                             const FeedbackMeta& meta) {
  base::Json header = {{"event_id", meta.eventId}, {"sent_at", isoTime(meta.sentAtMs)}, {"dsn", meta.address}};
  base::Json item = {{"type", "feedback"}};
  base::Json event = base::Json::object();
  event["event_id"] = meta.eventId;
  event["type"] = "feedback";
  event["timestamp"] = static_cast<double>(meta.sentAtMs) / 1000.0;
  event["platform"] = "other";
  event["level"] = "info";
  event["release"] = meta.release;
  event["environment"] = meta.environment;
  if (!meta.tags.empty()) {
    base::Json tags = base::Json::object();
    for (const auto& [name, value] : meta.tags) tags[name] = value;
    event["tags"] = std::move(tags);
  }
  base::Json feedback = base::Json::object();
  feedback["message"] = feedbackText(text);
  if (email && !trimmed(*email).empty()) feedback["contact_email"] = trimmed(*email);
  feedback["source"] = "in-app";
  event["contexts"] = {{"feedback", feedback}, {"os", {{"name", meta.osName}, {"version", meta.osVersion}}}};
  return base::json::dump(header) + "\n" + base::json::dump(item) + "\n" + base::json::dump(event);
}

Telemetry::Telemetry(bool allowed, std::string address, std::shared_ptr<net::HttpClient> client)
    : allowed_(allowed), address_(std::move(address)), client_(std::move(client)) {}

FeedbackMeta Telemetry::meta() const {
  FeedbackMeta meta{.eventId = randomHex(16),
                    .address = address_,
                    .release = AppInfo::load().release(),
                    .sentAtMs = base::wallMs(),
                    .osVersion = osVersion()};
  if (source_) meta.tags["source"] = *source_;
  return meta;
}

void Telemetry::reportOnce(const std::string& feature, const std::string& error, const std::string& trace) {
  if (!reported_.insert(feature).second || !sending()) return;
  auto meta = this->meta();
  meta.tags["feature"] = feature;
  base::Json header = {{"event_id", meta.eventId}, {"sent_at", isoTime(meta.sentAtMs)}, {"dsn", meta.address}};
  base::Json tags = base::Json::object();
  for (const auto& [name, value] : meta.tags) tags[name] = value;
  base::Json exception = {{"type", feature}, {"value", scrub(error, lyricsServiceHost(), ownHosts_)}};
  if (!trace.empty())
    exception["stacktrace"] = {
        {"frames", base::Json::array({{{"function", scrub(trace, lyricsServiceHost(), ownHosts_)}}})}};
  base::Json event = {{"event_id", meta.eventId},
                      {"timestamp", static_cast<double>(meta.sentAtMs) / 1000.0},
                      {"platform", "native"},
                      {"level", "error"},
                      {"release", meta.release},
                      {"environment", meta.environment},
                      {"tags", tags},
                      {"exception", {{"values", base::Json::array({exception})}}}};
  auto envelope = base::json::dump(header) + "\n" + base::json::dump(base::Json{{"type", "event"}}) + "\n" +
                  base::json::dump(event);
  base::spawn([](std::shared_ptr<Telemetry> self, std::string endpoint, std::string body) -> base::Task<> {
    co_await self->post(std::move(endpoint), std::move(body));
  }(std::static_pointer_cast<Telemetry>(shared_from_this()), *feedbackEndpoint(address_), std::move(envelope)));
}

base::Task<bool> Telemetry::post(std::string endpoint, std::string envelope) {
  if (!client_) client_ = base::make<net::HttpClient>();
  net::Request request;
  request.method = "POST";
  request.url = std::move(endpoint);
  request.body = std::move(envelope);
  request.contentType = "application/x-sentry-envelope";
  request.timeout = kFeedbackLimit;
  try {
    auto response = co_await client_->send(std::move(request));
    co_return response.status >= 200 && response.status <= 299;
  } catch (const std::exception& failure) {
    base::log("a report could not be sent: {}", failure.what());
    throw;
  }
}

base::Task<std::optional<FeedbackError>> Telemetry::sendFeedback(std::string text, std::optional<std::string> email) {
  auto meta = this->meta();
  if (trimmed(text).empty()) co_return FeedbackError::empty;
  auto endpoint = feedbackEndpoint(address_);
  if (!endpoint) co_return FeedbackError::unconfigured;
  try {
    const bool taken =
        co_await post(*endpoint, feedbackEnvelope(email, scrub(text, lyricsServiceHost(), ownHosts_), meta));
    if (!taken) co_return FeedbackError::server;
  } catch (const std::exception&) {
    co_return FeedbackError::network;
  }
  co_return std::nullopt;
}

}  // namespace app
