#include "net/ranged_response.hpp"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <gio/gio.h>

#include "base/object.hpp"
#include "base/worker.hpp"
#include "net/ranges.hpp"
#include "net/soup_glue.hpp"

namespace net {
namespace {

// How much one read of a served file takes.
constexpr gsize kFilePieceBytes = 64 * 1024;

// The status and headers for a part of a resource of `size` bytes.
ServerResponse headFor(const ServedRange& range, std::uint64_t size, std::string contentType) {
  ServerResponse response;
  response.headers.set("Accept-Ranges", "bytes");
  if (range.kind == ServedRange::Kind::Unsatisfiable) {
    response.status = 416;
    response.headers.set("Content-Range", fmt::format("bytes */{}", size));
    return response;
  }
  response.headers.set("Content-Type", std::move(contentType));
  if (range.kind == ServedRange::Kind::Part) {
    response.status = 206;
    response.headers.set("Content-Range",
                         fmt::format("bytes {}-{}/{}", range.first, range.first + range.length - 1, size));
  }
  return response;
}

std::optional<std::string_view> rangeHeader(const ServerRequest& request, const std::optional<std::string>& value) {
  if (!value || (request.method != "GET" && request.method != "HEAD")) return std::nullopt;
  return std::string_view(*value);
}

// The file work under way on the shared pool: opens and reads of served files. A job counts until its function, and
// all it captured, is gone, which is after it has handed its answer to the UI thread's queue; after that the answer
// is the queue's, which lives for the whole run.
class FileWork {
 public:
  static FileWork& get() {
    static auto* work = new FileWork;
    return *work;
  }

  void begin() {
    std::lock_guard lock(mutex_);
    ++running_;
  }
  void end() {
    {
      std::lock_guard lock(mutex_);
      --running_;
    }
    idle_.notify_all();
  }
  void waitIdle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return running_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  int running_ = 0;
};

// A file job: counted from its making until it is destroyed; its function (and the stream it holds) goes first.
template <class F>
struct FileJob {
  struct Counted {
    Counted() { FileWork::get().begin(); }
    Counted(Counted&& other) noexcept : counts(std::exchange(other.counts, false)) {}
    Counted(const Counted&) = delete;
    ~Counted() {
      if (counts) FileWork::get().end();
    }
    bool counts = true;
  };
  Counted counted;
  F fn;
  auto operator()() { return fn(); }
};

template <class F>
auto runFileJob(F fn) {
  return base::runInWorker(FileJob<F>{{}, std::move(fn)});
}

// An open file read from a start offset for a number of bytes; the reads run on the shared worker pool, one at a
// time, since each piece is asked for only once the one before it has come.
class FilePieces : public base::Object {
 public:
  FilePieces(glue::Ref<GFileInputStream> stream, std::uint64_t left) : stream_(std::move(stream)), left_(left) {}

  base::Task<std::string> next() {
    if (left_ == 0) co_return std::string();
    const gsize want = static_cast<gsize>(std::min<std::uint64_t>(left_, kFilePieceBytes));
    std::string piece = co_await runFileJob([stream = glue::share(stream_.get()), want] {
      std::string read;
      if (GBytes* bytes = g_input_stream_read_bytes(G_INPUT_STREAM(stream.get()), want, nullptr, nullptr)) {
        gsize size = 0;
        const auto* start = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        read.assign(start, size);
        g_bytes_unref(bytes);
      }
      return read;
    });
    // The file shrank or failed under us: the answer cannot be completed.
    if (piece.empty()) throw std::runtime_error("the served file ended early");
    left_ -= std::min<std::uint64_t>(left_, piece.size());
    co_return piece;
  }

 private:
  glue::Ref<GFileInputStream> stream_;
  std::uint64_t left_;
};

struct Opened {
  glue::Ref<GFileInputStream> stream;
  std::uint64_t size = 0;
};

// Opens the file and finds its size on the shared worker pool; none when it cannot be opened. The job and its answer
// pass through queues under locks of our own (the pool's, then the UI thread's posted work), which order the
// stream's making before its use on the UI thread where the race checker can see it.
base::Task<std::shared_ptr<Opened>> openFile(std::string path) {
  return runFileJob([path = std::move(path)]() -> std::shared_ptr<Opened> {
    glue::Ref<GFile> file(g_file_new_for_path(path.c_str()));
    glue::Ref<GFileInputStream> stream(g_file_read(file.get(), nullptr, nullptr));
    if (!stream) return nullptr;
    glue::Ref<GFileInfo> info(
        g_file_input_stream_query_info(stream.get(), G_FILE_ATTRIBUTE_STANDARD_SIZE, nullptr, nullptr));
    if (!info) return nullptr;
    return std::make_shared<Opened>(
        Opened{std::move(stream), static_cast<std::uint64_t>(g_file_info_get_size(info.get()))});
  });
}

}  // namespace

void waitForFileWork() { FileWork::get().waitIdle(); }

RangedHead rangedHead(const ServerRequest& request, std::uint64_t size, std::string contentType) {
  const auto header = request.headers.get("Range");
  const ServedRange range = rangeToServe(rangeHeader(request, header), size);
  return {headFor(range, size, std::move(contentType)), range};
}

ServerResponse rangedResponse(const ServerRequest& request, std::string bytes, std::string contentType) {
  auto [response, range] = rangedHead(request, bytes.size(), std::move(contentType));
  if (range.kind != ServedRange::Kind::Unsatisfiable)
    response.body = range.kind == ServedRange::Kind::Part ? bytes.substr(range.first, range.length) : std::move(bytes);
  return response;
}

base::Task<ServerResponse> fileResponse(ServerRequest request, std::string path, std::string contentType) {
  std::shared_ptr<Opened> opened = co_await openFile(path);
  if (!opened) co_return ServerResponse::text(404, "Not found.");
  auto [response, range] = rangedHead(request, opened->size, std::move(contentType));
  if (range.kind == ServedRange::Kind::Unsatisfiable) co_return response;
  response.headers.set("Content-Length", fmt::format("{}", range.length));
  if (request.method == "HEAD" || range.length == 0) co_return response;
  // Seeking a local file does not block.
  if (range.first > 0 && g_seekable_seek(G_SEEKABLE(opened->stream.get()), static_cast<goffset>(range.first),
                                         G_SEEK_SET, nullptr, nullptr) == FALSE)
    co_return ServerResponse::text(500, "The file could not be read.");
  auto pieces = base::make<FilePieces>(std::move(opened->stream), range.length);
  response.stream = [pieces] { return pieces->next(); };
  co_return response;
}

}  // namespace net
