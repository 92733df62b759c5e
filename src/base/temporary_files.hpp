// The temporary files the program writes beside the files they replace, and the removal of those that a writer
// which died (a crash, a kill, a power cut) left behind.
//
// A temporary is hidden and says whose it is: ".song.flac.kestrune-4242-1a2b3c4d.tmp" is a copy of "song.flac"
// written by process 4242. Its writer holds an advisory lock on it for as long as it is open, so a sweep in any
// process can tell a leftover (unlocked) from a file being written (locked), also one of a second running copy of
// the program. Only names of this form are ever removed: a user's own "song.tmp" is never touched.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

namespace base {

/// A temporary sibling, open for writing and locked while `fd` is open.
struct TemporaryFile {
  int fd = -1;
  std::filesystem::path path;
};

/// Creates a fresh temporary sibling of `target`, exclusively and with `mode` (the umask applies). The caller closes
/// the descriptor only after the file was renamed into place or removed. Throws std::filesystem::filesystem_error.
TemporaryFile createTemporarySibling(const std::filesystem::path& target, unsigned mode);

/// The writer's process id when `fileName` is the name of one of the program's temporaries.
std::optional<long> temporaryWriter(std::string_view fileName);

/// What a look at a possible leftover found.
enum class Leftover {
  removed,    ///< its writer was gone, and it is gone now
  inUse,      ///< its writer is alive: left alone
  notOurs,    ///< not a temporary of the program, or no longer there
  unremoved,  ///< a leftover that could not be removed (logged once; later looks do not try again)
};

/// Removes one of the program's temporaries when nothing writes it any more. Blocking; never throws.
Leftover removeLeftover(const std::filesystem::path& file);

/// Removes the leftovers in a folder and every folder below it; links are not followed. Gives how many went.
std::size_t removeLeftovers(const std::filesystem::path& folder);

/// The same for the program's own folders: data, configuration and cache.
std::size_t removeProgramLeftovers();

/// Removes what copies of the program that ended without cleaning up (killed, or crashed) left in a folder: each
/// entry named by `prefix`, its copy's process id and a dash ("presetview-4242-…"), a folder with all it holds,
/// when that process is gone. This copy's entries and those of live copies stay, as do names of no copy. Blocking;
/// never throws. Gives how many went.
std::size_t removeWhatEndedCopiesLeft(const std::filesystem::path& folder, std::string_view prefix);

}  // namespace base
