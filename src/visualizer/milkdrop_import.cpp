// Adding the presets the user drops: what to copy is worked out on a worker, then copied by batches, each on a
// worker and flushed to the disk once, and the folder scanned again.
#include <algorithm>

#include "base/log.hpp"
#include "base/text.hpp"
#include "base/worker.hpp"
#include "visualizer/milkdrop_presets.hpp"
#include "visualizer/new_files.hpp"

namespace visualizer {

namespace fs = std::filesystem;

namespace {

/// Copies run this many at a time; progress goes out after each batch.
constexpr std::size_t kImportBatch = 16;

constexpr std::string_view kTextureExtensions[] = {".jpg", ".jpeg", ".png", ".bmp", ".tga", ".dds"};

/// What a drop comes to: the copies to make and the presets that are in the folder already.
struct ImportPlan {
  std::vector<NewFile> presets;
  std::vector<NewFile> textures;
  std::int64_t already = 0;
};

bool isTexture(const fs::path& file) {
  const auto extension = base::text::toLower(file.extension().string());
  return std::ranges::find(kTextureExtensions, extension) != std::end(kTextureExtensions);
}

/// Whether `path` is the folder or lies within it (links resolved on both sides).
bool inside(const fs::path& path, const fs::path& folder) {
  std::error_code ec;
  const auto at = fs::weakly_canonical(path, ec);
  if (ec) return false;
  const auto root = fs::weakly_canonical(folder, ec);
  if (ec) return false;
  const auto rel = at.lexically_relative(root);
  return !rel.empty() && *rel.begin() != "..";
}

/// Takes one file for copying to `target`: a preset there, a texture into "textures" under its own name.
void take(ImportPlan& plan, const fs::path& source, fs::path target, const fs::path& folder) {
  if (isPresetFile(source.filename().string()))
    plan.presets.push_back({std::move(target), {}, source});
  else if (isTexture(source))
    plan.textures.push_back({folder / "textures" / source.filename(), {}, source});
}

ImportPlan planOf(const std::vector<std::string>& paths, const fs::path& folder) {
  ImportPlan plan;
  for (const auto& given : paths) {
    const fs::path path = fs::path(given).lexically_normal();
    const bool within = inside(path, folder);
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
      const fs::path own = path.has_filename() ? path.filename() : path.parent_path().filename();
      const fs::path base = folder / own;
      try {
        for (fs::recursive_directory_iterator it(path), end; it != end; ++it) {
          if (!it->is_regular_file() || it->is_symlink()) continue;
          if (within) {
            if (isPresetFile(it->path().filename().string())) ++plan.already;
            continue;
          }
          take(plan, it->path(), base / it->path().lexically_relative(path), folder);
        }
      } catch (const fs::filesystem_error& error) {
        base::log("milkdrop import: {}", error.what());
      }
    } else if (fs::is_regular_file(path, ec)) {
      if (within) {
        if (isPresetFile(path.filename().string())) ++plan.already;
        continue;
      }
      take(plan, path, folder / path.filename(), folder);
    }
  }
  return plan;
}

struct Copied {
  std::int64_t saved = 0;
  std::int64_t already = 0;
  std::int64_t failed = 0;
};

/// Copies the files by batches, each on a worker with one flush of the disk; `progress` after each batch.
base::Task<Copied> copyAll(std::vector<NewFile> files, std::function<void(std::int64_t, std::int64_t)> progress) {
  Copied copied;
  const auto total = static_cast<std::int64_t>(files.size());
  for (std::size_t from = 0; from < files.size(); from += kImportBatch) {
    const auto to = std::min(files.size(), from + kImportBatch);
    std::vector<NewFile> batch(std::make_move_iterator(files.begin() + static_cast<std::ptrdiff_t>(from)),
                               std::make_move_iterator(files.begin() + static_cast<std::ptrdiff_t>(to)));
    const auto outcomes = co_await base::runInWorker([batch = std::move(batch)] { return putNewFiles(batch); });
    for (const auto& outcome : outcomes) {
      if (outcome.kind == NewFileOutcome::failed) base::log("milkdrop import: {}", outcome.error);
      ++(outcome.kind == NewFileOutcome::saved     ? copied.saved
         : outcome.kind == NewFileOutcome::already ? copied.already
                                                   : copied.failed);
    }
    if (progress) progress(static_cast<std::int64_t>(to), total);
  }
  co_return copied;
}

}  // namespace

base::Task<MilkdropImport> MilkdropPresets::import(std::vector<std::string> paths,
                                                   std::function<void(std::int64_t, std::int64_t)> progress) {
  co_await load();
  MilkdropImport result;
  if (!folder_) co_return result;
  const fs::path folder = *folder_;
  auto plan = co_await base::runInWorker([paths = std::move(paths), folder] { return planOf(paths, folder); });
  result.already = plan.already;
  const auto total = static_cast<std::int64_t>(plan.presets.size());
  if (progress) progress(0, total);
  std::weak_ptr<MilkdropPresets> weak = base::sharedFrom(this);
  const auto counted = co_await copyAll(std::move(plan.presets), [weak, progress](std::int64_t done, std::int64_t all) {
    if (progress && !weak.expired()) progress(done, all);
  });
  result.saved = counted.saved;
  result.already += counted.already;
  result.failed = counted.failed;
  result.failedTextures = (co_await copyAll(std::move(plan.textures), {})).failed;
  scan_.reset();
  co_await load();
  co_return result;
}

}  // namespace visualizer
