// The server's store of per-user state that the user's devices share: reading what changed since a revision and
// sending batches of changes.
#include "backends/kzserver/kz_error.hpp"
#include "backends/kzserver/kz_server_backend.hpp"
#include "backends/remote/format_error.hpp"
#include "base/json.hpp"
#include "base/uri.hpp"

namespace backends::kzserver {
namespace {

using base::Json;

// The fraction of a real number is cut off, so 41.0 and 41.9 both give 41. A missing or
// non-numeric "rev" is an error and never a revision of 0, which a caller could not tell from a
// real one. Both callers check beforehand that the answer is an object.
std::int64_t revisionOf(const Json& answer) {
  const auto rev = answer.find("rev");
  if (rev == answer.end() || !rev->is_number()) throw remote::FormatError(kKzUnreadable);
  return rev->is_number_integer() ? rev->get<std::int64_t>() : static_cast<std::int64_t>(rev->get<double>());
}

}  // namespace

base::Task<KzStatePage> KzServerBackend::stateSince(std::string family, std::int64_t revision) {
  const auto answer = co_await requests_->getJson("state/" + base::uri::escape(family),
                                                  base::QueryParams{{"since", std::to_string(revision)}});
  const auto* items = answer.is_object() ? base::json::array(answer, "items") : nullptr;
  if (items == nullptr) throw remote::FormatError(kKzUnreadable);
  KzStatePage page;
  for (const auto& item : *items) {
    // One bad item fails the whole page, so a caller never gets a page with an item left out next
    // to a revision that already counts it.
    if (!item.is_object()) throw remote::FormatError(kKzUnreadable);
    page.items.push_back(item);
  }
  page.rev = revisionOf(answer);
  const auto more = answer.find("more");
  // A missing "more", or one that is not a boolean, reads as false.
  page.more = more != answer.end() && more->is_boolean() && more->get<bool>();
  co_return page;
}

base::Task<std::int64_t> KzServerBackend::stateBatch(std::vector<base::Json> operations) {
  const auto answer = co_await requests_->send("POST", "state/batch", Json{{"operations", std::move(operations)}});
  // The new revision comes only in the body, so an empty answer is an error here.
  if (!answer || !answer->is_object()) throw remote::FormatError(kKzUnreadable);
  co_return revisionOf(*answer);
}

}  // namespace backends::kzserver
