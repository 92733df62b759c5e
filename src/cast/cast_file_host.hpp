// The files one speaker fetches during one cast: local files served from disk, server streams relayed as they
// come, and tracks the speaker cannot play converted to WAV first. Serving runs on a threaded HTTP server of its
// own thread ("cast files"); this side, on the UI thread, decides what is served and hands the server entries of a
// token and a source. Only the speaker's address is served, only GET and HEAD, only what this cast registered.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.hpp"
#include "base/completer.hpp"
#include "base/object.hpp"
#include "base/task.hpp"
#include "cast/cast_format.hpp"
#include "cast/cast_records.hpp"
#include "net/ranges.hpp"

namespace net {
class HttpClient;
class ThreadedServer;
}  // namespace net

namespace cast {

/// The host's part in a local address's text, as IPv4: an IPv4-mapped IPv6 address gives its IPv4 form.
std::string plainAddress(std::string_view address);

/// The part of a resource of `size` bytes a Range header asks of the host: one "bytes=first-last" range, a suffix
/// or none; a first past the last, or past the end, is unsatisfiable, and so is anything asked of an empty file.
net::ServedRange castRange(std::optional<std::string_view> header, std::uint64_t size);

/// Reads `length` bytes at `offset` of a remote source with a range request: none unless the server answers 206,
/// at most `length` bytes, and none when a read waits longer than 5 s.
base::Task<std::optional<std::string>> readRemoteRange(std::shared_ptr<net::HttpClient> client, std::string url,
                                                       std::uint64_t offset, std::size_t length);

class CastFileHost : public base::Object, public CastFiles {
 public:
  struct Worker;

  /// Finds the local address facing the speaker at `host`:`port`, makes `folder` and starts serving there. Throws
  /// a socket error ("No network to reach …", the last failure to connect, "No server on …").
  static base::Task<std::shared_ptr<CastFileHost>> open(CastAbility ability, std::filesystem::path folder,
                                                        std::string host, int port);

  CastFileHost(CastAbility ability, std::filesystem::path folder, std::string address, std::string speaker);
  ~CastFileHost() override;

  /// Registers the item (fresh tokens each time) and answers what the speaker is to fetch. Throws when the
  /// track cannot be read or converted, or needs a WAV this speaker does not take.
  base::Task<CastLoad> prepare(CastItem item) override;
  /// True once the speaker has made any request here; false when `limit` passes first.
  base::Task<bool> reached(base::Duration limit) override;
  /// Withdraws served entries the loads do not use, beyond the 8 most recent; the conversions behind the loads
  /// stay.
  void keepOnly(const std::vector<CastLoad>& loads) override;
  /// Stops serving (open answers are cut), stops every conversion and deletes every converted file.
  base::Task<> close() override;

  /// "http://address:port".
  const std::string& base() const { return base_; }
  const std::filesystem::path& folder() const { return folder_; }
  /// How many conversions the host keeps now, finished or not.
  std::size_t conversions() const { return converted_.size(); }

 private:
  struct Conversion {
    std::string key;
    std::shared_ptr<CastConversion> conversion;
  };

  base::Task<> start();
  std::string token();
  std::string add(std::string source, std::optional<std::string> contentType, std::string_view name);
  std::optional<std::string> artUrl(const std::optional<std::string>& art);
  base::Task<std::filesystem::path> convert(std::string uri, int rate);
  static base::Task<> drop(std::shared_ptr<CastConversion> conversion);

  CastAbility ability_;
  std::filesystem::path folder_;
  std::string address_;
  std::string speaker_;
  std::string base_;
  std::shared_ptr<net::HttpClient> http_;
  std::unique_ptr<net::ThreadedServer> server_;
  std::shared_ptr<Worker> worker_;
  /// Newest use last.
  std::vector<Conversion> converted_;
  /// Sources of the current and lined-up loads, whose conversions are never evicted.
  std::set<std::string> inUse_;
  /// Token and source, oldest registration first.
  std::vector<std::pair<std::string, std::string>> served_;
  std::shared_ptr<base::Completer<>> reachedSignal_;
  bool closed_ = false;
};

}  // namespace cast
