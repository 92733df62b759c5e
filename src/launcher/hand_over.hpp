// Handing a start to a copy of the program that already runs: which files and link the command line names, and
// the one D-Bus call that offers them (or a plain request to come forward) to that copy's link inbox.
#pragma once

#include <optional>
#include <string>
#include <vector>

typedef struct _GVariant GVariant;

namespace launcher {

inline constexpr const char* kApplicationId = "audio.tolvaren.kestrune";
inline constexpr const char* kBusName = "audio.tolvaren.kestrune";
inline constexpr const char* kObjectPath = "/audio/tolvaren/kestrune";
inline constexpr const char* kInterface = "audio.tolvaren.Kestrune";
inline constexpr int kCallTimeoutMs = 3000;
/// A longer argument is never a link or a file.
inline constexpr std::size_t kLongestArgument = 4096;
inline constexpr std::size_t kMostFiles = 500;

/// What a start offers the running copy.
struct Offer {
  /// Absolute paths of existing regular files, at most 500, each valid UTF-8 (D-Bus strings must be).
  std::vector<std::string> files;
  /// The first "kestrune:" argument, unchanged.
  std::optional<std::string> link;
};

/// The files and the link the arguments (after the program name) name; relative paths against `currentFolder`.
Offer offerOf(const std::vector<std::string>& arguments, const std::string& currentFolder);

/// The method the offer calls: "OpenFiles", "OpenLink" or "ShowHidden".
std::string methodFor(const Offer& offer);

/// Whether a reply (none for no answer) means the running copy took the start.
bool takenBy(GVariant* reply, bool hadLink);

/// Offers the start to a running copy on the session bus; true when it was taken. Blocks for at most 3 s.
bool handOver(const Offer& offer);

}  // namespace launcher
