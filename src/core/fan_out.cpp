/*
 * Works out which libraries each source is asked about and sorts out what a failed answer means.
 * filterFor() runs once per source before it is asked, noteFailure() takes the failure of each
 * source as it comes, and checkOffline() is for the case that no source was asked at all.
 */
#include "core/fan_out.hpp"

#include "base/log.hpp"
#include "core/combined_ids.hpp"
#include "net/http_error.hpp"

namespace core {

kz::LibraryFilter filterFor(const std::string& tag, const kz::MusicBackend& source, const LibraryIds& libraryIds,
                            const std::set<std::string>& librariesOff) {
  kz::LibraryFilter chosen;
  if (libraryIds) {
    chosen.emplace();
    for (const auto& id : *libraryIds)
      if (ids::tagOf(id) == tag) chosen->insert(ids::untag(id));
  }
  std::set<std::string> off;
  for (const auto& id : librariesOff)
    if (ids::tagOf(id) == tag) off.insert(ids::untag(id));
  // No value means the source is not narrowed at all, while an empty set means none of its
  // libraries is wanted, and fanOut() then skips the source unless everySource is set.
  if (off.empty()) return chosen;
  std::set<std::string> from;
  if (chosen) {
    from = std::move(*chosen);
  } else {
    // A filter can name only what is wanted, so "all but some" is spelled out: with libraries a,
    // b, c and b turned off, the answer is {a, c}.
    for (const auto& library : source.libraries()) from.insert(library.id);
  }
  std::set<std::string> out;
  for (const auto& id : from)
    if (!off.contains(id)) out.insert(id);
  return out;
}

bool isNetworkFailure(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const net::HttpError& error) {
    return error.kind() == net::HttpErrorKind::Network || error.kind() == net::HttpErrorKind::Timeout ||
           error.kind() == net::HttpErrorKind::Tls;
  } catch (const base::TimeoutError&) {
    return true;
  } catch (...) {
    return false;
  }
}

namespace detail {

void noteFailure(const std::shared_ptr<FirstFailure>& first, std::exception_ptr failure, const FanOutCall& call,
                 const std::shared_ptr<kz::MusicBackend>& source) {
  // A cancelled request says nothing about the source, so it is neither kept as the first failure
  // nor reported.
  if (base::isCancelled(failure)) return;
  const bool network = isNetworkFailure(failure);
  if (!first->failure) {
    first->failure = network ? std::make_exception_ptr(SourceUnreachable(source->displayName(), false)) : failure;
  }
  base::log("{} did not answer a listing: {}", source->displayName(), base::describe(failure));
  if (call.onFailure) call.onFailure(failure);
  if (network && call.onUnreachable) call.onUnreachable(source);
}

void checkOffline(const FanOutCall& call) {
  if (!call.libraryIds) return;
  for (const auto& id : *call.libraryIds) {
    auto tag = ids::tagOf(id);
    // Ids without a tag belong to no saved server and are passed over.
    if (!tag) continue;
    auto offline = call.offlineNames.find(*tag);
    if (offline != call.offlineNames.end()) throw SourceUnreachable(offline->second, call.signedOutTags.contains(*tag));
  }
}

}  // namespace detail
}  // namespace core
