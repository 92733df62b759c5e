// One search of the artwork services and what it finds: the finds released in the order of the services' tiers, the
// services still searching and those that failed, and one error when every service failed.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/object.hpp"
#include "base/signal.hpp"
#include "net/cancellation.hpp"

namespace artwork {

/// The names of the services and of the sources of their finds, as searches and finds name them.
inline constexpr const char* kAppleMusic = "Apple Music";
inline constexpr const char* kMusicBrainz = "MusicBrainz";
inline constexpr const char* kCoverArtArchive = "Cover Art Archive";
inline constexpr const char* kWikimediaCommons = "Wikimedia Commons";

/// One find.
struct ArtworkCandidate {
  /// Where it was found: "Apple Music", "Cover Art Archive", "Wikimedia Commons".
  std::string source;
  /// A small rendition to show, and the picture itself (both http or https).
  std::string previewUrl;
  std::string fullUrl;
  /// The picture's size, when the service gave it (both or neither).
  std::optional<int> width;
  std::optional<int> height;
  /// What it is, for example the release's title and year.
  std::string label;
  /// The author and licence of a picture that needs credit, joined with " · ".
  std::optional<std::string> credit;

  friend bool operator==(const ArtworkCandidate&, const ArtworkCandidate&) = default;
};

/// A failure with a text for the user and whether trying again may help.
class ArtworkSearchError : public base::UserError {
 public:
  ArtworkSearchError(const std::string& text, bool mayRetry) : base::UserError(text), mayRetry_(mayRetry) {}
  bool mayRetry() const { return mayRetry_; }
  std::string text() const { return what(); }

 private:
  bool mayRetry_;
};

/// The text of a search whose every service could not be reached, and of a download that could not be.
inline constexpr const char* kUnreachable = "Could not reach the artwork services. Check your connection.";

/// UI thread only. Made by `ArtworkFinder`, which runs its services and reports to it; listeners are told of every
/// change and read the new state.
class ArtworkSearch : public base::Object, public base::ChangeNotifier {
 public:
  /// One service of the search. Finds of a service are released once every service of a lower tier is done, so
  /// that the better services' finds come first whatever order the answers arrive in.
  struct Service {
    std::string name;
    int tier = 0;
  };

  explicit ArtworkSearch(std::vector<Service> services);

  /// The finds released so far, in release order.
  std::vector<ArtworkCandidate> found() const { return found_; }
  /// The names of the services not done yet, and of those that failed.
  std::vector<std::string> searching() const;
  std::vector<std::string> failed() const;
  /// Only when the search has services and every one failed: "Could not reach the artwork services. Check your
  /// connection." when each may be tried again, else the last service's error or "The artwork services could not
  /// be searched.".
  const std::optional<ArtworkSearchError>& error() const { return error_; }
  bool done() const;
  bool stopped() const { return stopped_; }

  /// Stops a search that is not done: every service is done, nothing more is released. Does nothing once done.
  void stop();

  /// Stops the services' requests when the search is stopped.
  const net::Cancellation& cancellation() const { return cancellation_; }

  /// For the finder: finds of the service at `index`, released now or held for their turn (a picture already found
  /// is dropped); the service's end, with its failure or none.
  void add(std::size_t index, std::vector<ArtworkCandidate> finds);
  void finish(std::size_t index, std::optional<ArtworkSearchError> failure = std::nullopt);

 private:
  struct Part {
    Service service;
    bool done = false;
    std::optional<ArtworkSearchError> failure;
    std::vector<ArtworkCandidate> held;
  };

  bool releasable(const Part& part) const;
  /// Releases the held finds whose turn has come; true when any were.
  bool release();
  void settle();

  std::vector<Part> parts_;
  std::vector<ArtworkCandidate> found_;
  std::optional<ArtworkSearchError> error_;
  /// The failures in the order the services ended.
  std::vector<ArtworkSearchError> failures_;
  net::Cancellation cancellation_;
  bool stopped_ = false;
};

}  // namespace artwork
