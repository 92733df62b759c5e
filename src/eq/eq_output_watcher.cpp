#include "eq/eq_output_watcher.hpp"

#include <array>
#include <csignal>
#include <stdexcept>
#include <string>
#include <sys/prctl.h>
#include <vector>

#include <gio/gio.h>

#include "base/async.hpp"
#include "base/clock.hpp"
#include "base/completer.hpp"
#include "base/log.hpp"
#include "base/text.hpp"

namespace eq {

namespace {

constexpr base::Duration kDebounce{250};
constexpr base::Duration kPollPeriod{5000};
/// A sound server that has stopped answering holds its client; one that has not answered by then is stopped.
constexpr base::Duration kCommandLimit{3000};

struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GPtr = std::unique_ptr<T, Unref>;

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// A client started for the watcher ends with the program, however the program ends.
void endWithParent(gpointer /*unused*/) { ::prctl(PR_SET_PDEATHSIG, SIGTERM); }

// Starts `pactl` with `arguments`: found on the search path, no shell, the program's environment with LC_ALL=C,
// standard output piped, standard error dropped. Throws when it cannot be started.
GPtr<GSubprocess> startPactl(const std::vector<std::string>& arguments) {
  GPtr<GSubprocessLauncher> launcher(
      g_subprocess_launcher_new(GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_SILENCE)));
  g_subprocess_launcher_setenv(launcher.get(), "LC_ALL", "C", TRUE);
  g_subprocess_launcher_set_child_setup(launcher.get(), endWithParent, nullptr, nullptr);
  std::vector<const char*> argv{"pactl"};
  for (const auto& argument : arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  GError* raw = nullptr;
  GPtr<GSubprocess> child(g_subprocess_launcher_spawnv(launcher.get(), argv.data(), &raw));
  if (!child) {
    ErrorPtr error(raw);
    throw std::runtime_error(error ? error->message : "pactl could not be started");
  }
  return child;
}

struct Finished {
  int status = -1;
  std::string output;
};

void onCommunicated(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<base::Completer<Finished>> done(static_cast<base::Completer<Finished>*>(data));
  auto* child = G_SUBPROCESS(source);
  GBytes* bytes = nullptr;
  GError* raw = nullptr;
  const bool ok = g_subprocess_communicate_finish(child, result, &bytes, nullptr, &raw);
  ErrorPtr error(raw);
  Finished finished;
  if (bytes != nullptr) {
    gsize size = 0;
    const auto* text = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    finished.output.assign(text == nullptr ? "" : text, size);
    g_bytes_unref(bytes);
  }
  if (!ok) {
    done->fail(std::make_exception_ptr(std::runtime_error(error ? error->message : "pactl failed")));
    return;
  }
  finished.status = g_subprocess_get_if_exited(child) ? g_subprocess_get_exit_status(child) : -1;
  done->complete(std::move(finished));
}

// Runs `pactl` with `arguments` to its end; one stopped for taking too long ends with a status that is not 0.
base::Task<Finished> runPactl(std::vector<std::string> arguments) {
  auto child = startPactl(arguments);
  base::Completer<Finished> done;
  auto task = done.task();
  g_subprocess_communicate_async(child.get(), nullptr, nullptr, onCommunicated,
                                 new base::Completer<Finished>(std::move(done)));
  const auto limit = base::after(kCommandLimit, [process = child.get()] { g_subprocess_force_exit(process); });
  co_return co_await std::move(task);
}

// The watcher that follows the sound server's event stream, and polls while that stream is down.
class PactlWatcher final : public EqOutputWatcher {
 public:
  explicit PactlWatcher(EqOutput first) : EqOutputWatcher(std::move(first)) {}
  ~PactlWatcher() override { stopChild(); }

  void subscribe();
  void dispose() override;

 private:
  // What a line read carries back: the watcher, and which child it read from.
  struct LineRead {
    std::weak_ptr<PactlWatcher> watcher;
    int generation;
  };

  void readLine();
  static void onLine(GObject* source, GAsyncResult* result, gpointer data);
  void line(std::string_view text);
  void ended();
  void soon();
  base::Task<> readSoon();
  void pollUntilBack();
  base::Task<> recoveryTick();
  void stopChild();

  GPtr<GSubprocess> child_;
  GPtr<GDataInputStream> lines_;
  GPtr<GCancellable> cancellable_;
  int generation_ = 0;
  base::Timer debounce_;
  base::Timer recovery_;
  bool recoveryBusy_ = false;
};

void PactlWatcher::subscribe() {
  if (disposed_) return;
  stopChild();
  try {
    child_ = startPactl({"subscribe"});
  } catch (const std::exception& error) {
    base::log("pactl subscribe could not start: {}", error.what());
    pollUntilBack();
    return;
  }
  ++generation_;
  cancellable_.reset(g_cancellable_new());
  lines_.reset(g_data_input_stream_new(g_subprocess_get_stdout_pipe(child_.get())));
  readLine();
}

void PactlWatcher::readLine() {
  g_data_input_stream_read_line_async(lines_.get(), G_PRIORITY_DEFAULT, cancellable_.get(), onLine,
                                      new LineRead{base::weakFrom(this), generation_});
}

void PactlWatcher::onLine(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<LineRead> read(static_cast<LineRead*>(data));
  GError* raw = nullptr;
  gsize length = 0;
  char* text = g_data_input_stream_read_line_finish(G_DATA_INPUT_STREAM(source), result, &length, &raw);
  ErrorPtr error(raw);
  std::unique_ptr<char, decltype(&g_free)> owned(text, g_free);
  auto watcher = read->watcher.lock();
  if (!watcher || watcher->disposed_ || read->generation != watcher->generation_) return;
  if (text == nullptr) {
    // The end of the stream, or a failed read: the child is gone or of no more use.
    watcher->ended();
    return;
  }
  watcher->line(std::string_view(text, length));
  if (!watcher->disposed_ && read->generation == watcher->generation_) watcher->readLine();
}

void PactlWatcher::line(std::string_view text) {
  for (const std::string_view kept : {" on sink #", " on card #", " on server #"}) {
    if (text.find(kept) != std::string_view::npos) {
      soon();
      return;
    }
  }
}

void PactlWatcher::ended() {
  stopChild();
  if (!disposed_) pollUntilBack();
}

void PactlWatcher::soon() {
  debounce_ = base::after(kDebounce, [this] { base::spawn(readSoon()); });
}

base::Task<> PactlWatcher::readSoon() {
  try {
    if (auto output = co_await linuxOutput()) report(*output);
  } catch (const std::exception& error) {
    base::log("the output in use could not be read: {}", error.what());
  }
}

void PactlWatcher::pollUntilBack() {
  recovery_ = base::every(kPollPeriod, [this] {
    if (!recoveryBusy_) base::spawn(recoveryTick());
  });
}

base::Task<> PactlWatcher::recoveryTick() {
  recoveryBusy_ = true;
  std::optional<EqOutput> output;
  try {
    output = co_await linuxOutput();
  } catch (const std::exception&) {
    // The server is still away; the next tick asks again.
  }
  recoveryBusy_ = false;
  if (!output || disposed_) co_return;
  recovery_.cancel();
  report(*output);
  subscribe();
}

void PactlWatcher::stopChild() {
  if (cancellable_) g_cancellable_cancel(cancellable_.get());
  if (child_) g_subprocess_send_signal(child_.get(), SIGTERM);
  ++generation_;
  lines_.reset();
  child_.reset();
  cancellable_.reset();
}

void PactlWatcher::dispose() {
  if (disposed_) return;
  disposed_ = true;
  debounce_.cancel();
  recovery_.cancel();
  stopChild();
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
  std::optional<EqOutput> first;
  try {
    first = co_await linuxOutput();
  } catch (const std::exception& error) {
    base::log("the output in use could not be read: {}", error.what());
  }
  if (first) {
    auto watcher = base::make<PactlWatcher>(*first);
    watcher->subscribe();
    co_return watcher;
  }
  auto watcher = base::make<PollingOutputWatcher>();
  watcher->startPolling();
  co_return watcher;
}

base::Task<std::optional<EqOutput>> linuxOutput() {
  const auto sink = co_await runPactl({"get-default-sink"});
  if (sink.status != 0) co_return std::nullopt;
  const auto sinks = co_await runPactl({"list", "sinks"});
  co_return linuxOutputFrom(base::text::trim(sink.output), sinks.status == 0 ? sinks.output : std::string());
}

std::optional<EqOutput> linuxOutputFrom(std::string_view defaultSink, std::string_view sinks) {
  if (defaultSink.empty()) return std::nullopt;
  std::string description(defaultSink);
  std::string port;
  std::string formFactor;
  std::string_view block;
  bool inBlock = false;
  for (std::string_view rest = sinks; !rest.empty();) {
    const auto end = rest.find('\n');
    const std::string_view line = base::text::trim(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    const auto after = [&](std::string_view label) -> std::optional<std::string_view> {
      if (!line.starts_with(label)) return std::nullopt;
      return line.substr(label.size());
    };
    if (auto name = after("Name: ")) {
      block = *name;
      inBlock = block == defaultSink;
      continue;
    }
    if (!inBlock) continue;
    if (auto value = after("Description: ")) {
      description = *value;
    } else if (auto active = after("Active Port: ")) {
      port = *active;
    } else if (auto form = after("device.form_factor = ")) {
      formFactor.clear();
      for (const char c : *form)
        if (c != '"') formFactor += c;
    }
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
