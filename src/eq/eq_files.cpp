/*
 * Both file operations run on a worker and are awaited by the caller; reading lets its errors
 * through, while writing catches and logs them.
 */
#include "eq/eq_files.hpp"

#include "base/files.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "base/worker.hpp"

namespace eq {

std::string_view eqFileName(std::string_view path) {
  const auto slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

base::Task<EqFileRead> readCorrectionFile(std::filesystem::path path) {
  co_return co_await base::runInWorker([path = std::move(path)] {
    const auto text = base::readFile(path);
    if (!base::text::isValidUtf8(text)) throw EqFileError("the file is not UTF-8 text");
    return EqFileRead{std::string(eqFileName(path.string())), parseEqFile(text)};
  });
}

base::Task<void> writeCorrectionFile(EqCorrectionPtr correction, std::filesystem::path path) {
  try {
    // The text is built in the lambda's capture, before the worker starts, so the worker touches
    // only its own text and path, not the correction.
    co_await base::runInWorker(
        [text = exportParametricEq(correction->bands), path = std::move(path)] { base::writeFileAtomic(path, text); });
  } catch (const std::exception& error) {
    base::log("the correction could not be written: {}", error.what());
  }
}

}  // namespace eq
