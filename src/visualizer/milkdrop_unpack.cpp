// Unpacking the shipped presets' archive, on a worker.
#include <archive.h>
#include <archive_entry.h>
#include <memory>
#include <stdexcept>

#include "visualizer/milkdrop_presets.hpp"
#include "visualizer/new_files.hpp"

namespace visualizer {

namespace fs = std::filesystem;

namespace {

/// Files are put in place this many at a time, with one flush of the disk each; progress goes out after each batch.
constexpr std::size_t kBatch = 200;

struct ArchiveDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
using Archive = std::unique_ptr<archive, ArchiveDeleter>;

/// One regular file of the archive.
struct Entry {
  std::string name;
  std::string bytes;
};

std::vector<Entry> regularFiles(const std::string& bytes) {
  Archive reader(archive_read_new());
  archive_read_support_filter_xz(reader.get());
  archive_read_support_format_tar(reader.get());
  if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
    throw std::runtime_error(archive_error_string(reader.get()) ? archive_error_string(reader.get())
                                                                : "not an archive");
  std::vector<Entry> files;
  archive_entry* entry = nullptr;
  for (;;) {
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status < ARCHIVE_WARN) throw std::runtime_error(archive_error_string(reader.get()));
    if (archive_entry_filetype(entry) != AE_IFREG) continue;
    const char* name = archive_entry_pathname_utf8(entry);
    if (!name) name = archive_entry_pathname(entry);
    Entry file{name ? name : "", {}};
    char buffer[64 * 1024];
    for (;;) {
      const auto got = archive_read_data(reader.get(), buffer, sizeof buffer);
      if (got < 0) throw std::runtime_error(archive_error_string(reader.get()));
      if (got == 0) break;
      file.bytes.append(buffer, static_cast<std::size_t>(got));
    }
    files.push_back(std::move(file));
  }
  return files;
}

}  // namespace

void unpackPresets(const std::string& archive, const fs::path& folder,
                   const std::function<void(std::int64_t, std::int64_t)>& progress) {
  const auto files = regularFiles(archive);
  const auto total = static_cast<std::int64_t>(files.size());
  progress(0, total);
  std::vector<NewFile> batch;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto& file = files[i];
    if (auto target = presetTarget(folder, file.name)) batch.push_back({std::move(*target), file.bytes, {}});
    if (batch.size() < kBatch && i + 1 < files.size()) continue;
    // A file the user changed meanwhile stays; one that cannot be written fails the unpack, so that the next start
    // tries again.
    for (const auto& outcome : putNewFiles(batch))
      if (outcome.kind == NewFileOutcome::failed) throw std::runtime_error(outcome.error);
    batch.clear();
    progress(static_cast<std::int64_t>(i + 1), total);
  }
}

}  // namespace visualizer
