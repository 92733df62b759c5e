// What the command line and later launches hand the program: links of its own scheme ("kestrune:") and audio
// files, picked out of argument lists by the same rules at the first start and at every later one.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace links {

/// The audio file extensions the program opens, in order.
const std::vector<std::string>& audioExtensions();
/// The same without the dots, for the file managers' entries.
std::vector<std::string> fileManagerExtensions();

/// The most files taken from one argument list.
inline constexpr std::size_t kMostFiles = 500;
/// A longer link (after trimming) is no link.
inline constexpr std::size_t kLongestLink = 4096;

struct AppLink {
  enum class Kind { open, pair };
  Kind kind = Kind::open;
  /// For a pair link, the whole trimmed text.
  std::optional<std::string> pairing;
  friend bool operator==(const AppLink&, const AppLink&) = default;
};

/// The link a text is, or none when it is not of the scheme. A "pair" link that is no valid pairing link of a KZ
/// Server is an open link.
std::optional<AppLink> parseAppLink(const std::string& text);
/// The first argument that is a link.
std::optional<AppLink> linkFromArgs(const std::vector<std::string>& arguments);
/// The absolute, normalised paths of the existing audio files the arguments name ("file:" URIs too), each once,
/// at most 500. Options ("-…") are never files.
std::vector<std::string> audioFilesFromArgs(const std::vector<std::string>& arguments);
/// Whether the program was started at login: the argument "--at-login" or KESTRUNE_AT_LOGIN=1.
bool launchedAtLogin(const std::vector<std::string>& arguments);

}  // namespace links
