#include "eq/eq_output_watcher.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <functional>
#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/glib-mainloop.h>
#include <pulse/introspect.h>
#include <pulse/subscribe.h>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/async.hpp"
#include "base/clock.hpp"
#include "base/completer.hpp"
#include "base/log.hpp"
#include "base/text.hpp"

namespace eq {

namespace {

constexpr base::Duration kDebounce{250};
constexpr base::Duration kPollPeriod{5000};
/// A sound server that has stopped answering would hold its client forever; one that has not answered by then
/// counts as gone.
constexpr base::Duration kAnswerLimit{3000};

// One connection to the sound server, driven by the UI thread's loop: it connects, answers questions and reports
// the server's events without ever waiting on the server. A connection that fails, or leaves a question unanswered
// past the limit, is dropped: its open questions fail, and whoever follows it is told once, through the loop.
class Connection final : public base::Object {
 public:
  ~Connection() override { close(); }

  /// A connection whose server has said it is ready; with `events`, already subscribed to the server's events, so
  /// that no change after the answer to a later question goes unheard. Fails when the server cannot be reached or
  /// does not answer in time.
  static base::Task<std::shared_ptr<Connection>> open(bool events);

  /// The output in use: the server's default sink, then that sink's facts. Fails when the connection is down or
  /// the server does not answer in time.
  base::Task<std::optional<EqOutput>> output();

  /// Calls `event` for each event about a sink, a card or the server itself (on a connection opened for events),
  /// and `ended` once when the connection is of no more use.
  void follow(std::function<void()> event, std::function<void()> ended);

  /// Disconnects; open questions end with base::Cancelled and nothing is reported afterwards. Idempotent.
  void close();

 private:
  // A question in flight: what libpulse calls back with, and what the connection cancels when it closes first.
  struct Question {
    Connection* owner = nullptr;
    pa_operation* operation = nullptr;
    virtual ~Question() = default;
    virtual void fail(const std::string& why) = 0;
  };
  template <class T>
  struct Asked final : Question {
    base::Completer<T> answer;
    T gathered{};
    void fail(const std::string& why) override { answer.fail(std::make_exception_ptr(std::runtime_error(why))); }
  };

  void start();
  /// Asks for the events of sinks, cards and the server; the server takes it before any later question.
  void subscribe();
  base::Task<std::optional<EqOutput>> read();
  base::Task<std::string> defaultSink();
  base::Task<std::optional<SinkFacts>> sinkFacts(const std::string& name);
  /// The answer of `task`, unless the limit passes first: then the connection is dropped.
  template <class T>
  base::Task<T> limited(base::Task<T> task);
  template <class T>
  base::Task<T> asked(std::unique_ptr<Asked<T>> question);
  /// Forgets an answered question.
  void settle(Question* question);
  /// Fails everything open, closes, and tells the follower.
  void drop(const std::string& why);
  std::string errorText() const;

  static void onState(pa_context* context, void* data);
  static void onEvent(pa_context* context, pa_subscription_event_type_t type, uint32_t index, void* data);
  static void onServerInfo(pa_context* context, const pa_server_info* info, void* data);
  static void onSinkInfo(pa_context* context, const pa_sink_info* info, int last, void* data);

  pa_glib_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  base::Completer<bool> ready_;
  std::vector<std::unique_ptr<Question>> questions_;
  std::function<void()> onEvent_;
  std::function<void()> onEnded_;
  base::Timer dropSoon_;
  base::Timer endedSoon_;
};

base::Task<std::shared_ptr<Connection>> Connection::open(bool events) {
  auto connection = base::make<Connection>();
  connection->start();
  (void)co_await connection->limited(connection->ready_.task());
  if (events) connection->subscribe();
  co_return connection;
}

void Connection::start() {
  // The loop's default context is the UI thread's: libpulse's sockets and timers become sources of that loop.
  loop_ = pa_glib_mainloop_new(nullptr);
  context_ = pa_context_new(pa_glib_mainloop_get_api(loop_), "Kestrune");
  if (context_ == nullptr) throw std::runtime_error("the sound server's client could not be made");
  pa_context_set_state_callback(context_, onState, this);
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    const auto why = errorText();
    close();
    throw std::runtime_error(why);
  }
}

template <class T>
base::Task<T> Connection::limited(base::Task<T> task) {
  try {
    co_return co_await base::withTimeout(std::move(task), kAnswerLimit);
  } catch (const base::TimeoutError&) {
    // Handled below, outside the handler, so that dropping may end the awaited work.
  }
  drop("the sound server did not answer within 3 s");
  throw std::runtime_error("the sound server did not answer within 3 s");
}

base::Task<std::optional<EqOutput>> Connection::output() { co_return co_await limited(read()); }

base::Task<std::optional<EqOutput>> Connection::read() {
  const std::string sink = co_await defaultSink();
  if (sink.empty()) co_return std::nullopt;
  co_return linuxOutputFrom(sink, co_await sinkFacts(sink));
}

template <class T>
base::Task<T> Connection::asked(std::unique_ptr<Asked<T>> question) {
  auto answer = question->answer.task();
  if (question->operation == nullptr) throw std::runtime_error(errorText());
  question->owner = this;
  questions_.push_back(std::move(question));
  return answer;
}

base::Task<std::string> Connection::defaultSink() {
  if (context_ == nullptr) throw std::runtime_error("the connection to the sound server is closed");
  auto question = std::make_unique<Asked<std::string>>();
  question->operation = pa_context_get_server_info(context_, onServerInfo, question.get());
  return asked(std::move(question));
}

base::Task<std::optional<SinkFacts>> Connection::sinkFacts(const std::string& name) {
  if (context_ == nullptr) throw std::runtime_error("the connection to the sound server is closed");
  auto question = std::make_unique<Asked<std::optional<SinkFacts>>>();
  question->operation = pa_context_get_sink_info_by_name(context_, name.c_str(), onSinkInfo, question.get());
  return asked(std::move(question));
}

void Connection::subscribe() {
  pa_context_set_subscribe_callback(context_, onEvent, this);
  const auto mask =
      pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_CARD | PA_SUBSCRIPTION_MASK_SERVER);
  if (pa_operation* subscribed = pa_context_subscribe(context_, mask, nullptr, nullptr)) {
    pa_operation_unref(subscribed);
  } else {
    drop(errorText());
    throw std::runtime_error(errorText());
  }
}

void Connection::follow(std::function<void()> event, std::function<void()> ended) {
  onEvent_ = std::move(event);
  onEnded_ = std::move(ended);
  if (context_ == nullptr) drop("the connection to the sound server is closed");
}

void Connection::settle(Question* question) {
  const auto found = std::find_if(questions_.begin(), questions_.end(),
                                  [&](const std::unique_ptr<Question>& q) { return q.get() == question; });
  if (found == questions_.end()) return;
  pa_operation_unref((*found)->operation);
  questions_.erase(found);
}

void Connection::drop(const std::string& why) {
  auto ended = std::move(onEnded_);
  ready_.fail(std::make_exception_ptr(std::runtime_error(why)));
  for (auto& question : questions_) question->fail(why);
  close();
  if (ended) endedSoon_ = base::after(base::Duration(0), std::move(ended));
}

void Connection::close() {
  dropSoon_.cancel();
  endedSoon_.cancel();
  onEvent_ = nullptr;
  onEnded_ = nullptr;
  if (context_ != nullptr) {
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    for (auto& question : questions_) {
      pa_operation_cancel(question->operation);
      pa_operation_unref(question->operation);
    }
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
  }
  // Questions still open end with Cancelled as their completers go.
  questions_.clear();
  ready_ = base::Completer<bool>();
  if (loop_ != nullptr) {
    pa_glib_mainloop_free(loop_);
    loop_ = nullptr;
  }
}

std::string Connection::errorText() const {
  if (context_ == nullptr) return "the connection to the sound server is closed";
  return std::string("the sound server could not be reached: ") + pa_strerror(pa_context_errno(context_));
}

void Connection::onState(pa_context* context, void* data) {
  auto* self = static_cast<Connection*>(data);
  switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
      self->ready_.complete(true);
      break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED: {
      // Not from inside libpulse's own call: the connection is taken apart through the loop.
      const auto why = self->errorText();
      self->dropSoon_ = base::after(base::Duration(0), [self, why] { self->drop(why); });
      break;
    }
    default:
      break;
  }
}

void Connection::onEvent(pa_context* /*context*/, pa_subscription_event_type_t type, uint32_t /*index*/, void* data) {
  auto* self = static_cast<Connection*>(data);
  const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
  if (facility != PA_SUBSCRIPTION_EVENT_SINK && facility != PA_SUBSCRIPTION_EVENT_CARD &&
      facility != PA_SUBSCRIPTION_EVENT_SERVER)
    return;
  if (self->onEvent_) self->onEvent_();
}

void Connection::onServerInfo(pa_context* /*context*/, const pa_server_info* info, void* data) {
  auto* question = static_cast<Asked<std::string>*>(data);
  question->answer.complete(info != nullptr && info->default_sink_name != nullptr ? info->default_sink_name : "");
  question->owner->settle(question);
}

void Connection::onSinkInfo(pa_context* /*context*/, const pa_sink_info* info, int last, void* data) {
  auto* question = static_cast<Asked<std::optional<SinkFacts>>*>(data);
  if (info != nullptr) {
    SinkFacts facts;
    if (info->description != nullptr) facts.description = info->description;
    if (info->active_port != nullptr && info->active_port->name != nullptr) facts.port = info->active_port->name;
    if (const char* form = pa_proplist_gets(info->proplist, "device.form_factor")) facts.formFactor = form;
    question->gathered = std::move(facts);
  }
  // The last call has no sink: the end of the list, or an error (a sink gone since the server named it).
  if (last == 0) return;
  question->answer.complete(std::move(question->gathered));
  question->owner->settle(question);
}

// The watcher that follows the sound server's events, and polls while the connection is down.
class ServerWatcher final : public EqOutputWatcher {
 public:
  explicit ServerWatcher(EqOutput first) : EqOutputWatcher(std::move(first)) {}
  ~ServerWatcher() override {
    if (server_) server_->close();
  }

  void follow(std::shared_ptr<Connection> server);
  void dispose() override;

 private:
  void soon();
  base::Task<> readSoon();
  void ended();
  void pollUntilBack();
  base::Task<> recoveryTick();

  std::shared_ptr<Connection> server_;
  base::Timer debounce_;
  base::Timer recovery_;
  bool recoveryBusy_ = false;
};

void ServerWatcher::follow(std::shared_ptr<Connection> server) {
  server_ = std::move(server);
  const auto self = base::weakFrom(this);
  server_->follow(
      [self] {
        if (auto watcher = self.lock()) watcher->soon();
      },
      [self] {
        if (auto watcher = self.lock()) watcher->ended();
      });
}

void ServerWatcher::soon() {
  debounce_ = base::after(kDebounce, [this] { base::spawn(readSoon()); });
}

base::Task<> ServerWatcher::readSoon() {
  const auto server = server_;
  if (!server) co_return;
  try {
    if (auto output = co_await server->output()) report(*output);
  } catch (const base::Cancelled&) {
    // The connection was closed meanwhile.
  } catch (const std::exception& error) {
    if (!disposed_) base::log("the output in use could not be read: {}", error.what());
  }
}

void ServerWatcher::ended() {
  if (server_) server_->close();
  server_.reset();
  if (!disposed_) pollUntilBack();
}

void ServerWatcher::pollUntilBack() {
  recovery_ = base::every(kPollPeriod, [this] {
    if (!recoveryBusy_) base::spawn(recoveryTick());
  });
}

base::Task<> ServerWatcher::recoveryTick() {
  recoveryBusy_ = true;
  std::shared_ptr<Connection> server;
  std::optional<EqOutput> output;
  try {
    server = co_await Connection::open(true);
    output = co_await server->output();
  } catch (const std::exception&) {
    // The server is still away; the next tick asks again.
  }
  recoveryBusy_ = false;
  if (!output || disposed_) {
    if (server) server->close();
    co_return;
  }
  recovery_.cancel();
  report(*output);
  follow(std::move(server));
}

void ServerWatcher::dispose() {
  if (disposed_) return;
  disposed_ = true;
  debounce_.cancel();
  recovery_.cancel();
  if (server_) server_->close();
  server_.reset();
}

// The watcher for a system whose sound server could not be read at start: it polls every 5 s.
class PollingOutputWatcher final : public EqOutputWatcher {
 public:
  PollingOutputWatcher() : EqOutputWatcher(fallbackOutput()) {}

  void startPolling() {
    timer_ = base::every(kPollPeriod, [this] {
      if (!busy_) base::spawn(poll());
    });
  }
  void dispose() override {
    disposed_ = true;
    timer_.cancel();
  }

 private:
  base::Task<> poll() {
    busy_ = true;
    try {
      if (auto output = co_await linuxOutput()) report(*output);
    } catch (const std::exception& error) {
      base::log("the output in use could not be read: {}", error.what());
    }
    busy_ = false;
  }

  base::Timer timer_;
  bool busy_ = false;
};

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

void EqOutputWatcher::report(const EqOutput& output) {
  if (disposed_ || output == current_) return;
  current_ = output;
  changes_.add(output);
}

EqOutput fallbackOutput() { return EqOutput{.id = "default", .name = "This computer", .kind = EqOutputKind::other}; }

base::Task<std::shared_ptr<EqOutputWatcher>> EqOutputWatcher::platform() {
  std::shared_ptr<Connection> server;
  std::optional<EqOutput> first;
  try {
    server = co_await Connection::open(true);
    first = co_await server->output();
  } catch (const std::exception& error) {
    base::log("the output in use could not be read: {}", error.what());
  }
  if (first) {
    auto watcher = base::make<ServerWatcher>(*first);
    watcher->follow(std::move(server));
    co_return watcher;
  }
  if (server) server->close();
  auto watcher = base::make<PollingOutputWatcher>();
  watcher->startPolling();
  co_return watcher;
}

base::Task<std::optional<EqOutput>> linuxOutput() {
  const auto server = co_await Connection::open(false);
  std::optional<EqOutput> output;
  std::exception_ptr failed;
  try {
    output = co_await server->output();
  } catch (...) {
    failed = std::current_exception();
  }
  server->close();
  if (failed) std::rethrow_exception(failed);
  co_return output;
}

std::optional<EqOutput> linuxOutputFrom(std::string_view defaultSink, const std::optional<SinkFacts>& sink) {
  if (defaultSink.empty()) return std::nullopt;
  std::string description(defaultSink);
  std::string port;
  std::string formFactor;
  if (sink) {
    if (!sink->description.empty()) description = sink->description;
    port = sink->port;
    for (const char c : sink->formFactor)
      if (c != '"') formFactor += c;
  }

  EqOutputKind kind;
  if (defaultSink.starts_with("bluez")) {
    kind = EqOutputKind::bluetooth;
  } else if (contains(port, "headphones") || formFactor == "headphone" || formFactor == "headset") {
    kind = EqOutputKind::headphones;
  } else if (formFactor == "speaker") {
    kind = EqOutputKind::speakers;
  } else {
    kind = kindFromName(description + " " + port);
  }
  EqOutput output{.id = std::string(defaultSink), .name = description, .kind = kind};
  if (!port.empty()) output.id += ":" + port;
  if (contains(port, "headphones")) output.name += ", headphones";
  return output;
}

EqOutputKind kindFromName(std::string_view text) {
  struct Row {
    std::vector<std::string_view> words;
    EqOutputKind kind;
  };
  static const std::array<Row, 5> rows{{
      {{"airpods", "buds", "bluetooth", "wh-1000", "wf-1000", "headset"}, EqOutputKind::bluetooth},
      {{"headphone", "hdpn"}, EqOutputKind::headphones},
      {{"hdmi", "displayport", "display audio", "nvidia high definition"}, EqOutputKind::hdmi},
      {{"usb", "dac", "scarlett", "focusrite", "motu", "apogee", "rme", "topping", "fiio"}, EqOutputKind::usb},
      {{"speaker", "realtek", "built-in", "internal"}, EqOutputKind::speakers},
  }};
  const std::string lower = base::text::toLower(text);
  for (const auto& row : rows)
    for (const auto word : row.words)
      if (contains(lower, word)) return row.kind;
  return EqOutputKind::other;
}

}  // namespace eq
