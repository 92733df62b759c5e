// Putting a batch of new files in place at once, never replacing what is there: each is written to a hidden
// temporary beside its target, one flush of the disk then takes every temporary's bytes down together, and only then
// are they moved in, each while its target is still absent. A stop at any point leaves whole files or none, at the
// cost of one flush per batch rather than one per file. Any thread; blocking.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace visualizer {

/// One file to make: its target and its bytes, or the file to copy them from.
struct NewFile {
  std::filesystem::path target;
  std::string bytes;
  std::optional<std::filesystem::path> source;
};

/// What became of one file.
struct NewFileOutcome {
  enum Kind { saved, already, failed } kind = failed;
  /// Why it failed.
  std::string error;
};

/// Makes the files (their folders too) in one batch; the outcomes are in the order of `files`. File-system errors
/// are the file's own outcome; nothing is thrown for them.
std::vector<NewFileOutcome> putNewFiles(const std::vector<NewFile>& files);

}  // namespace visualizer
