/*
 * Builds error reports and user feedback as Sentry envelopes and posts them, after taking secrets,
 * paths, hosts and IP addresses out of their free text. Once run has put the log tap in place, log
 * lines are scrubbed and kept as a short trail, which capture attaches to an error report, until
 * close empties it. capture and sendFeedback share meta for the common fields, feedbackEndpoint
 * for the target and post for the request. Log lines can arrive on any thread, so the trail has a
 * lock of its own, and the compiled patterns, shared by every caller, have another.
 */
#include "app/telemetry.hpp"

#include <mutex>
#include <sys/random.h>
#include <sys/utsname.h>

#include <fmt/format.h>
#include <glib.h>

#include "base/error.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "base/log_tap.hpp"
#include "base/loop.hpp"
#include "base/product.hpp"
#include "base/redact.hpp"
#include "base/text.hpp"
#include "base/uri.hpp"
#include "net/http_client.hpp"

namespace app {

namespace {

// Counted in UTF-16 units, not bytes: a character outside the basic plane, such as most emoji,
// takes two.
constexpr std::size_t kFeedbackUnits = 4000;
constexpr base::Duration kFeedbackLimit = std::chrono::seconds(20);

// One step of scrubbing. The replacement is a GRegex template, in which \1 stands for the first
// group of the match.
struct Rule {
  std::string pattern;
  std::string replacement;
  bool caseless;
};

// The order matters, since each rule works on what the ones before it left. The lyrics rule has to
// find its host by name, so it must come before the rule that turns hosts into [host]. The path
// rules run on to a quote or the end of the line, because paths may hold spaces; the rest of an
// unquoted line goes with them.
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
    // Escaped so that a dot in the host matches only a dot. The rule keeps the address up to the
    // question mark and drops the query, which would tell what is being played:
    // host/get?artist_name=X becomes host/get.
    char* escaped = g_regex_escape_string(lyricsHost.c_str(), -1);
    rules.push_back(
        {fmt::format(R"(((?:https?://)?(?:[\w-]+\.)*{}[^?#\s"\x27]*)\?[^#\s"\x27]*)", escaped), R"(\1)", true});
    g_free(escaped);
  }
  // Catches the same search fields where they stand without the lyrics host, as in a query logged
  // by itself.
  rules.push_back({R"((artist_name|track_name|album_name)=[^&\s"\x27]*)", R"(\1=[redacted])", true});
  // Change sockets (ws, wss) carry host names as much as requests do.
  rules.push_back({R"((?:https?|wss?)://[^/\s"]+)", "[host]", false});
  rules.push_back({R"(\b\d{1,3}(?:\.\d{1,3}){3}(?::\d+)?\b)", "[ip]", false});
  return rules;
}

// Gives two hex digits for each byte, so 16 bytes make the 32 digits of an event id.
std::string randomHex(std::size_t bytes) {
  std::vector<unsigned char> buffer(bytes);
  std::size_t filled = 0;
  while (filled < bytes) {
    // getrandom may give fewer bytes than asked, or fail when a signal interrupts it, so the loop
    // goes on from what is already filled.
    const auto got = ::getrandom(buffer.data() + filled, bytes - filled, 0);
    if (got > 0) filled += static_cast<std::size_t>(got);
  }
  std::string out;
  for (auto byte : buffer) out += fmt::format("{:02x}", byte);
  return out;
}

// UTC with milliseconds, which GLib's format string here leaves out and are added by hand: 1500
// gives 1970-01-01T00:00:01.500Z.
std::string isoTime(std::int64_t ms) {
  GDateTime* time = g_date_time_new_from_unix_utc(ms / 1000);
  gchar* seconds = g_date_time_format(time, "%Y-%m-%dT%H:%M:%S");
  std::string out = fmt::format("{}.{:03}Z", seconds ? seconds : "", ms % 1000);
  g_free(seconds);
  g_date_time_unref(time);
  return out;
}

// The kernel's release as uname gives it, or an empty text when the call fails.
std::string osVersion() {
  struct utsname name{};
  return ::uname(&name) == 0 ? std::string(name.release) : std::string();
}

}  // namespace

AppInfo AppInfo::load() { return {std::string(base::productVersion()), KESTRUNE_BUILD_NUMBER}; }

// Version 1.4.0 with build 212 reads "1.4.0 (212)"; a build number that is empty or repeats the
// version is left out.
std::string AppInfo::versionText() const {
  if (buildNumber.empty() || buildNumber == version) return version;
  return version + " (" + buildNumber + ")";
}

std::string AppInfo::release() const { return "kestrune@" + version + (buildNumber.empty() ? "" : "+" + buildNumber); }

std::string crashReportAddress() { return KESTRUNE_CRASH_REPORT_ADDRESS; }
std::string lyricsServiceHost() { return KESTRUNE_LYRICS_HOST; }
std::string supportEmail() { return KESTRUNE_SUPPORT_EMAIL; }

namespace {

/// The rules compiled once for each lyrics host: reports scrub every log line they keep, from any thread.
const std::vector<GRegex*>& compiledRules(const std::string& lyricsHost) {
  static std::mutex lock;
  // Kept to the end of the process: a report may be scrubbed while it exits.
  static auto* const compiled = new std::map<std::string, std::vector<GRegex*>>();
  // Nothing may log while this is held: the line could come back through keepBreadcrumb and scrub
  // to this same mutex on the same thread.
  std::lock_guard held(lock);
  auto [found, fresh] = compiled->try_emplace(lyricsHost);
  if (fresh) {
    for (const auto& rule : rulesFor(lyricsHost)) {
      GRegex* regex =
          g_regex_new(rule.pattern.c_str(), static_cast<GRegexCompileFlags>(rule.caseless ? G_REGEX_CASELESS : 0),
                      static_cast<GRegexMatchFlags>(0), nullptr);
      // The rules are fixed and compile; one that would not is left out rather than logged, since the log's own
      // lines pass through here.
      if (regex) found->second.push_back(regex);
    }
  }
  // The reference stays good after the lock is released: a std::map does not move its entries when
  // others are added, and a list is filled only once, under the lock.
  return found->second;
}

/// The text with every match replaced, or none when the text cannot be read (not UTF-8).
std::optional<std::string> replaced(GRegex* regex, const std::string& text, const std::string& replacement) {
  GError* error = nullptr;
  // The patterns are compiled without the raw flag, so GLib checks that the text is UTF-8 and
  // gives null with an error when it is not.
  gchar* out = g_regex_replace(regex, text.c_str(), static_cast<gssize>(text.size()), 0, replacement.c_str(),
                               static_cast<GRegexMatchFlags>(0), &error);
  if (!out) {
    g_clear_error(&error);
    return std::nullopt;
  }
  std::string result = out;
  g_free(out);
  return result;
}

}  // namespace

// Runs the log's redaction, then the fixed rules, then one pattern for each of ownHosts, each on
// the result of the one before. If any step cannot read the text, the whole of it is given up for
// "[unreadable]".
std::string scrub(const std::string& text, const std::string& lyricsHost, const std::vector<std::string>& ownHosts) {
  // Every secret the log's own redaction knows (access and refresh tokens, scrobbling keys, passwords in URLs, bearer
  // and server token headers) goes first; the rules below only add to it.
  std::string out = base::redact(text);
  const auto rules = rulesFor(lyricsHost);
  const auto& regexes = compiledRules(lyricsHost);
  // A text a rule cannot read (not UTF-8) is not sent at all rather than sent unscrubbed.
  for (std::size_t i = 0; i < regexes.size() && i < rules.size(); ++i) {
    auto next = replaced(regexes[i], out, rules[i].replacement);
    if (!next) return "[unreadable]";
    out = std::move(*next);
  }
  // This computer's own names and addresses, wherever they stand alone (a URL's host is gone by now).
  for (const auto& host : ownHosts) {
    // An empty name would make a pattern that matches between characters and strews [host] through
    // the text.
    if (host.empty()) continue;
    gchar* escaped = g_regex_escape_string(host.c_str(), static_cast<gint>(host.size()));
    // The name must not be part of a longer word: for the host nas, "nas:80" becomes "[host]:80",
    // while "nas2" and "my-nas" stay. A dot may follow, so "nas.local" becomes "[host].local".
    const std::string pattern = std::string(R"((?<![\w.:-]))") + escaped + R"((?![\w-]))";
    g_free(escaped);
    GRegex* regex = g_regex_new(pattern.c_str(), G_REGEX_CASELESS, static_cast<GRegexMatchFlags>(0), nullptr);
    if (!regex) continue;
    auto next = replaced(regex, out, "[host]");
    // Released before the result is looked at, so that the early return does not leak it.
    g_regex_unref(regex);
    if (!next) return "[unreadable]";
    out = std::move(*next);
  }
  return out;
}

// Works on a copy. The message and the strings directly inside data are scrubbed; other fields and
// deeper values are passed on as they are, and so is a breadcrumb that is not an object.
base::Json scrubBreadcrumb(const base::Json& breadcrumb, const std::vector<std::string>& ownHosts) {
  base::Json out = breadcrumb;
  if (!out.is_object()) return out;
  if (auto found = out.find("message"); found != out.end() && found->is_string())
    *found = scrub(found->get<std::string>(), lyricsServiceHost(), ownHosts);
  if (auto data = out.find("data"); data != out.end() && data->is_object()) {
    for (auto& [key, value] : data->items())
      if (value.is_string()) value = scrub(value.get<std::string>(), lyricsServiceHost(), ownHosts);
  }
  return out;
}

// Scrubs a copy of the event, skipping parts that are absent or of another shape. Only exceptions,
// breadcrumbs and the request are gone through; tags and other fields stay as they are, so a new
// field with free text needs its own step here.
base::Json scrubEvent(const base::Json& event, const std::vector<std::string>& ownHosts) {
  base::Json out = event;
  if (!out.is_object()) return out;
  // Changes the value in place and leaves anything but a string alone, so numbers in a frame keep
  // their type.
  auto scrubText = [&](base::Json& value) {
    if (value.is_string()) value = scrub(value.get<std::string>(), lyricsServiceHost(), ownHosts);
  };
  if (auto exception = out.find("exception"); exception != out.end() && exception->is_object()) {
    if (auto values = exception->find("values"); values != exception->end() && values->is_array()) {
      for (auto& item : *values) {
        if (!item.is_object()) continue;
        if (auto value = item.find("value"); value != item.end()) scrubText(*value);
        // The trail of calls carries names and paths as much as the message does.
        if (auto trace = item.find("stacktrace"); trace != item.end() && trace->is_object()) {
          if (auto frames = trace->find("frames"); frames != trace->end() && frames->is_array())
            for (auto& frame : *frames)
              if (frame.is_object())
                for (auto& [key, value] : frame.items()) scrubText(value);
        }
      }
    }
  }
  if (auto crumbs = out.find("breadcrumbs"); crumbs != out.end()) {
    // Breadcrumbs may come as a bare list or as an object with the list under "values", the form
    // capture writes; both are handled.
    auto* list = crumbs->is_object() && crumbs->contains("values") ? &(*crumbs)["values"] : &*crumbs;
    if (list->is_array())
      for (auto& crumb : *list) crumb = scrubBreadcrumb(crumb, ownHosts);
  }
  if (auto request = out.find("request"); request != out.end() && request->is_object()) {
    if (auto url = request->find("url"); url != request->end()) scrubText(*url);
    if (auto query = request->find("query_string"); query != request->end() && query->is_string()) {
      // Scrubbed as "?" and the query, so that the rule for query parameters sees its first one.
      auto text = scrub("?" + query->get<std::string>(), lyricsServiceHost(), ownHosts);
      // The rule makes "?t=abc" into "?t=[redacted]", and the added mark is taken off again. It is
      // checked for first because an unreadable query comes back as "[unreadable]", without one.
      if (!text.empty() && text.front() == '?') text.erase(text.begin());
      *query = text;
    }
    if (auto fragment = request->find("fragment"); fragment != request->end()) scrubText(*fragment);
  }
  return out;
}

// Turns the report address into the URL to post to: the user part is the key and the path is the
// project. With key abc and path /42, the path becomes /api/42/envelope/ and the query carries
// sentry_key=abc. Without a host, key or project there is no endpoint.
std::optional<std::string> feedbackEndpoint(const std::string& address) {
  auto uri = base::Uri::parse(address);
  if (!uri || uri->host.empty()) return std::nullopt;
  // Only what stands before a colon is the key. With no colon, find gives npos and substr takes
  // the whole user part.
  const auto key = uri->userInfo.substr(0, uri->userInfo.find(':'));
  auto project = uri->path;
  while (!project.empty() && project.front() == '/') project.erase(project.begin());
  if (key.empty() || project.empty()) return std::nullopt;
  base::Uri endpoint{
      .scheme = uri->scheme, .host = uri->host, .port = uri->port, .path = "/api/" + project + "/envelope/"};
  return endpoint.withQuery({{"sentry_key", key}, {"sentry_version", "7"}}).toString();
}

std::string feedbackText(const std::string& text, const std::string& lyricsHost) {
  // Scrubbed before it is cut: a cut made first could split a secret or an address so that its
  // pattern no longer matches the piece that is left.
  const auto scrubbed = scrub(base::text::trimmed(text), lyricsHost);
  return std::string(base::text::cutToUtf16(scrubbed, kFeedbackUnits));
}

// An envelope is three lines of JSON: its header, the item's header and the event itself. The line
// breaks part them, so each must be dumped on a single line.
std::string feedbackEnvelope(const std::optional<std::string>& email, const std::string& text,
                             const FeedbackMeta& meta) {
  base::Json header = {{"event_id", meta.eventId}, {"sent_at", isoTime(meta.sentAtMs)}, {"dsn", meta.address}};
  base::Json item = {{"type", "feedback"}};
  base::Json event = base::Json::object();
  event["event_id"] = meta.eventId;
  event["type"] = "feedback";
  // Seconds with a fraction, where the header's sent_at is text: 1500 ms is 1.5 here.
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
  // The email is meant for a reply, so it goes in as typed, only trimmed and not scrubbed; a blank
  // one is left out.
  if (email && !base::text::trim(*email).empty()) feedback["contact_email"] = base::text::trimmed(*email);
  feedback["source"] = "in-app";
  event["contexts"] = {{"feedback", feedback}, {"os", {{"name", meta.osName}, {"version", meta.osVersion}}}};
  return base::json::dump(header) + "\n" + base::json::dump(item) + "\n" + base::json::dump(event);
}

// The client may be null; post then makes one when it first sends.
Telemetry::Telemetry(bool allowed, std::string address, std::shared_ptr<net::HttpClient> client)
    : allowed_(allowed), address_(std::move(address)), client_(std::move(client)) {}

Telemetry::~Telemetry() = default;

// Runs the body in every case. When reports can be sent, the tap is in place before the body
// starts, so its log lines are in the trail if it fails; the tap stays after the body ends, until
// close.
base::Task<> Telemetry::run(std::function<base::Task<>()> body) {
  // Without the user's leave, or without an address to send to, there is nothing to report to: nothing is kept.
  if (!sending()) {
    co_await body();
    co_return;
  }
  if (!tap_) {
    // The callbacks hold this object weakly: it owns the tap, and a strong pointer back would keep
    // both alive.
    auto weak = base::weakFrom(this);
    tap_ = std::make_unique<base::LogTap>(
        [weak](std::string_view line) {
          if (auto self = weak.lock()) self->keepBreadcrumb(line);
        },
        [weak](const std::exception_ptr& error) {
          // Dropped tasks may end on any thread; the report is made on the UI thread.
          base::post([weak, text = base::describe(error)] {
            if (auto self = weak.lock()) self->capture("unobserved", text, {}, std::nullopt);
          });
        });
  }
  try {
    co_await body();
  } catch (const std::exception& failure) {
    capture("start", failure.what(), {}, std::nullopt);
    // The report does not swallow the failure: the caller still gets it.
    throw;
  }
}

void Telemetry::close() {
  allowed_ = false;
  // The tap goes before the trail is emptied; the other way round, a line logged in between would
  // be kept.
  tap_.reset();
  std::lock_guard lock(breadcrumbsLock_);
  breadcrumbs_.clear();
}

void Telemetry::keepBreadcrumb(std::string_view line) {
  // Scrubbed before it is kept: what a report might carry never holds a secret, even in memory.
  auto crumb = scrubBreadcrumb(base::Json{{"timestamp", static_cast<double>(base::wallMs()) / 1000.0},
                                          {"category", "log"},
                                          {"level", "info"},
                                          {"message", std::string(line)}});
  // Taken only now, so that the slower scrubbing does not hold up other threads that are logging.
  std::lock_guard lock(breadcrumbsLock_);
  breadcrumbs_.push_back(std::move(crumb));
  // One entry is added at a time, so dropping the oldest one is enough to keep the limit.
  if (breadcrumbs_.size() > kBreadcrumbs) breadcrumbs_.erase(breadcrumbs_.begin());
}

std::vector<base::Json> Telemetry::breadcrumbs() const {
  // Returns a copy made under the lock, so capture can go through it while new lines arrive.
  std::lock_guard lock(breadcrumbsLock_);
  return breadcrumbs_;
}

// Each call makes a new event id and time, so it is called once per report and the result is used
// for both the header and the event.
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
  // The feature is marked before capture runs, so a report that is not sent, or fails, is not
  // tried again for the next error of that feature.
  if (!reported_.insert(feature).second) return;
  capture(feature, error, trace, feature);
}

// Builds the event, scrubs it and starts the sending without waiting for it, so the caller learns
// nothing of the outcome.
void Telemetry::capture(const std::string& type, const std::string& error, const std::string& trace,
                        const std::optional<std::string>& feature) {
  if (!sending()) return;
  auto meta = this->meta();
  if (feature) meta.tags["feature"] = *feature;
  base::Json header = {{"event_id", meta.eventId}, {"sent_at", isoTime(meta.sentAtMs)}, {"dsn", meta.address}};
  base::Json tags = base::Json::object();
  for (const auto& [name, value] : meta.tags) tags[name] = value;
  base::Json exception = {{"type", type}, {"value", error}};
  // The whole trace goes in as the "function" of a single frame, which is where scrubEvent looks
  // for it.
  if (!trace.empty()) exception["stacktrace"] = {{"frames", base::Json::array({{{"function", trace}}})}};
  base::Json crumbs = base::Json::array();
  for (auto& crumb : breadcrumbs()) crumbs.push_back(std::move(crumb));
  base::Json event = {{"event_id", meta.eventId},
                      {"timestamp", static_cast<double>(meta.sentAtMs) / 1000.0},
                      {"platform", "native"},
                      {"level", "error"},
                      {"release", meta.release},
                      {"environment", meta.environment},
                      {"tags", tags},
                      {"exception", {{"values", base::Json::array({exception})}}}};
  if (!crumbs.empty()) event["breadcrumbs"] = {{"values", std::move(crumbs)}};
  // Every report passes the scrub rules last, whatever went into it.
  event = scrubEvent(event, ownHosts_);
  auto envelope = base::json::dump(header) + "\n" + base::json::dump(base::Json{{"type", "event"}}) + "\n" +
                  base::json::dump(event);
  // A report that cannot be sent is logged and dropped here: left to fail unseen, it would itself be reported, and
  // with the service out of reach that would go on for ever.
  base::spawn([](std::shared_ptr<Telemetry> self, std::string endpoint, std::string body) -> base::Task<> {
    try {
      co_await self->post(std::move(endpoint), std::move(body));
    } catch (const base::Cancelled&) {
      throw;
    } catch (const std::exception&) {
    }
  }(std::static_pointer_cast<Telemetry>(shared_from_this()), *feedbackEndpoint(address_), std::move(envelope)));
}

base::Task<bool> Telemetry::post(std::string endpoint, std::string envelope) {
  // Made on the first send when none was given, then kept for later ones.
  if (!client_) client_ = base::make<net::HttpClient>();
  net::Request request;
  request.method = "POST";
  request.url = std::move(endpoint);
  request.body = std::move(envelope);
  request.contentType = "application/x-sentry-envelope";
  request.timeout = kFeedbackLimit;
  try {
    auto response = co_await client_->send(std::move(request));
    // True for 200 to 299. Any other answer is false rather than an exception, which lets
    // sendFeedback tell a refusal by the server from a failed connection.
    co_return response.status >= 200 && response.status <= 299;
  } catch (const std::exception& failure) {
    base::log("a report could not be sent: {}", failure.what());
    throw;
  }
}

// Gives none on success. It does not ask sending(), so feedback the user writes is not held back
// by the setting for reports. A blank text is answered before the address is looked at.
base::Task<std::optional<FeedbackError>> Telemetry::sendFeedback(std::string text, std::optional<std::string> email) {
  auto meta = this->meta();
  if (base::text::trim(text).empty()) co_return FeedbackError::empty;
  auto endpoint = feedbackEndpoint(address_);
  if (!endpoint) co_return FeedbackError::unconfigured;
  try {
    // Scrubbed here with ownHosts_, which feedbackEnvelope does not get; its own pass through
    // feedbackText then trims and cuts the text.
    const bool taken =
        co_await post(*endpoint, feedbackEnvelope(email, scrub(text, lyricsServiceHost(), ownHosts_), meta));
    if (!taken) co_return FeedbackError::server;
  } catch (const std::exception&) {
    co_return FeedbackError::network;
  }
  co_return std::nullopt;
}

}  // namespace app
