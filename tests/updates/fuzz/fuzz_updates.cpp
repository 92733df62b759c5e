// Feeds arbitrary bytes to the reading of the update service's answers, as the updater reads them: the feed's
// signature checked, the feed's release for each kind of installed copy, and the changelog with its notes' bodies,
// dates and versions.
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "updates/changelog.hpp"
#include "updates/updater.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The key of a test signer: the base64 of an Ed25519 public key's DER form.
  updates::validSignature(bytes, bytes.substr(0, 64), "MCowBQYDK2VwAyEAGb9ECWmEzf6FQbrBZ9w7lshQhqowtrbLDFw4rXAxZuE=");
  const auto json = base::json::tryParse(bytes);
  if (!json) return 0;
  for (const std::optional<std::string>& key : {std::optional<std::string>{}, std::optional<std::string>{"deb"}})
    if (const auto release = updates::FeedRelease::parse(*json, key))
      updates::isNewer(release->version, "1.4.0+build.7");
  try {
    const auto releases = updates::parseChangelog(*json);
    if (!releases) return 0;
    for (const auto& release : *releases) {
      updates::releaseDate(release.date, true);
      updates::releaseDate(release.date, false);
      updates::compareVersions(release.version, "1.4.0");
      for (const auto& note : release.notes)
        if (note.body) updates::bodyBlocks(*note.body);
    }
  } catch (const updates::ChangelogError&) {
  }
  return 0;
}
