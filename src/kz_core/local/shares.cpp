/*
 * Tests folders without blocking the caller and cuts paths down to their share. The folder test
 * runs on a detached thread, hands its answer back through `base::post`, and is given up when the
 * time limit passes first.
 */
#include "kz_core/local/shares.hpp"

#include <filesystem>
#include <thread>

#include "base/async.hpp"
#include "base/completer.hpp"
#include "base/loop.hpp"
#include "base/text.hpp"

namespace kz::local {

base::Task<bool> pathExists(std::string path) {
  base::Completer<bool> answer;
  auto task = answer.task();
  // Not the shared pool: a test that hangs on a dead share must not hold one of its few threads.
  std::thread([path, answer]() mutable {
    bool exists = false;
    try {
      std::error_code error;
      exists = std::filesystem::is_directory(path, error);
    } catch (...) {
      exists = false;
    }
    base::post([answer = std::move(answer), exists] { answer.complete(exists); });
  }).detach();
  try {
    co_return co_await base::withTimeout(std::move(task), kPathTestLimit);
  } catch (...) {
    co_return false;
  }
}

std::optional<std::string> shareRoot(std::string_view path) {
  // "//nas/music/jazz" becomes "\\nas\music\jazz", whose pieces nas, music and jazz give
  // "\\nas\music"; "//nas" has one piece and gives none, as does "C:\music", which lacks the
  // leading pair.
  const std::string text = base::text::replaceAll(base::text::trim(path), "/", "\\");
  if (text.rfind("\\\\", 0) != 0) return std::nullopt;
  std::vector<std::string_view> pieces;
  for (auto piece : base::text::split(std::string_view(text).substr(2), "\\"))
    if (!piece.empty()) pieces.push_back(piece);
  if (pieces.size() < 2) return std::nullopt;
  return "\\\\" + std::string(pieces[0]) + "\\" + std::string(pieces[1]);
}

base::Task<> connectShare(std::string root, std::string password, std::string user) { co_return; }

}  // namespace kz::local
