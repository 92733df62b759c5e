// Equalizer files on disk: reading one into a correction, and writing a correction out as a parametric filter file.
// The file choosers are the panel's; these are the steps either side of them.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string_view>

#include "base/task.hpp"
#include "eq/eq_import.hpp"

namespace eq {

/// A file that is not UTF-8 text.
class EqFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The last part of a path after "/" or "\".
std::string_view eqFileName(std::string_view path);

/// Reads and parses the file at `path` on a worker. Fails with the file's error when it is missing or unreadable,
/// and with `EqFileError` when it is not UTF-8 text.
base::Task<EqFileRead> readCorrectionFile(std::filesystem::path path);

/// Writes the correction's current bands as a parametric filter file, replacing any file there, on a worker. A
/// failure is logged, not thrown: the user is not told.
base::Task<void> writeCorrectionFile(EqCorrectionPtr correction, std::filesystem::path path);

}  // namespace eq
