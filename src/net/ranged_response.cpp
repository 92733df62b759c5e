#include "net/ranged_response.hpp"

#include <fmt/format.h>
#include <gio/gio.h>

#include "base/completer.hpp"
#include "base/object.hpp"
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

// An open file read from a start offset for a number of bytes; the reads run in GIO's thread pool.
class FilePieces : public base::Object {
 public:
  FilePieces(glue::Ref<GFileInputStream> stream, std::uint64_t left) : stream_(std::move(stream)), left_(left) {}

  base::Task<std::string> next() {
    base::Completer<std::string> done;
    auto task = done.task();
    if (left_ == 0) {
      done.complete(std::string());
      return task;
    }
    struct Read {
      std::shared_ptr<FilePieces> self;
      base::Completer<std::string> done;
    };
    const gsize want = static_cast<gsize>(std::min<std::uint64_t>(left_, kFilePieceBytes));
    g_input_stream_read_bytes_async(
        G_INPUT_STREAM(stream_.get()), want, G_PRIORITY_DEFAULT, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Read> read(static_cast<Read*>(data));
          GError* rawError = nullptr;
          GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &rawError);
          const glue::ErrorPtr error(rawError);
          if (bytes == nullptr || g_bytes_get_size(bytes) == 0) {
            if (bytes != nullptr) g_bytes_unref(bytes);
            // The file shrank or failed under us: the answer cannot be completed.
            read->done.fail(std::make_exception_ptr(std::runtime_error("the served file ended early")));
            return;
          }
          gsize size = 0;
          const auto* start = static_cast<const char*>(g_bytes_get_data(bytes, &size));
          std::string piece(start, size);
          g_bytes_unref(bytes);
          read->self->left_ -= std::min<std::uint64_t>(read->self->left_, size);
          read->done.complete(std::move(piece));
        },
        new Read{base::sharedFrom(this), std::move(done)});
    return task;
  }

 private:
  glue::Ref<GFileInputStream> stream_;
  std::uint64_t left_;
};

struct Opened {
  glue::Ref<GFileInputStream> stream;
  std::uint64_t size = 0;
};

// Opens the file and finds its size in GIO's thread pool; none when it cannot be opened.
base::Task<std::shared_ptr<Opened>> openFile(std::string path) {
  base::Completer<std::shared_ptr<Opened>> done;
  auto task = done.task();
  GTask* job = g_task_new(
      nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<base::Completer<std::shared_ptr<Opened>>> done(
            static_cast<base::Completer<std::shared_ptr<Opened>>*>(data));
        std::shared_ptr<Opened> opened(static_cast<Opened*>(g_task_propagate_pointer(G_TASK(result), nullptr)));
        done->complete(std::move(opened));
      },
      new base::Completer<std::shared_ptr<Opened>>(std::move(done)));
  g_task_set_task_data(job, g_strdup(path.c_str()), g_free);
  g_task_run_in_thread(job, [](GTask* job, gpointer, gpointer data, GCancellable*) {
    GFile* file = g_file_new_for_path(static_cast<const char*>(data));
    GFileInputStream* stream = g_file_read(file, nullptr, nullptr);
    g_object_unref(file);
    GFileInfo* info = stream != nullptr
                          ? g_file_input_stream_query_info(stream, G_FILE_ATTRIBUTE_STANDARD_SIZE, nullptr, nullptr)
                          : nullptr;
    if (info == nullptr) {
      if (stream != nullptr) g_object_unref(stream);
      g_task_return_pointer(job, nullptr, nullptr);
      return;
    }
    auto* opened =
        new Opened{glue::Ref<GFileInputStream>(stream), static_cast<std::uint64_t>(g_file_info_get_size(info))};
    g_object_unref(info);
    g_task_return_pointer(job, opened, [](gpointer p) { delete static_cast<Opened*>(p); });
  });
  g_object_unref(job);
  return task;
}

}  // namespace

ServerResponse rangedResponse(const ServerRequest& request, std::string bytes, std::string contentType) {
  const auto header = request.headers.get("Range");
  const ServedRange range = rangeToServe(rangeHeader(request, header), bytes.size());
  ServerResponse response = headFor(range, bytes.size(), std::move(contentType));
  if (range.kind != ServedRange::Kind::Unsatisfiable)
    response.body = range.kind == ServedRange::Kind::Part ? bytes.substr(range.first, range.length) : std::move(bytes);
  return response;
}

base::Task<ServerResponse> fileResponse(ServerRequest request, std::string path, std::string contentType) {
  std::shared_ptr<Opened> opened = co_await openFile(path);
  if (!opened) co_return ServerResponse::text(404, "Not found.");
  const auto header = request.headers.get("Range");
  const ServedRange range = rangeToServe(rangeHeader(request, header), opened->size);
  ServerResponse response = headFor(range, opened->size, std::move(contentType));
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
