// Moving what is kept per music source from an old source id to a new one, when the rule that forms a source's id
// changes: the databases' rows, the lyrics caches, the artist picture folders, the artists index, preference keys
// and values, and finally the saved servers. Run once during start-up, before any source is opened; every step is
// safe to repeat, so a start that fails half way moves the rest at the next start.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/preferences.hpp"
#include "base/task.hpp"
#include "state/saved_server.hpp"

namespace state {

class AppSettings;

/// Old source id to new source id, in the order found.
using SourceMoves = std::vector<std::pair<std::string, std::string>>;

/// Reads a secret by name: its text, or none.
using SecretReader = std::function<base::Task<std::optional<std::string>>(std::string)>;

/// Gives every Subsonic server a made server id (the one remembered for it, else a new one) and answers the moves
/// of the Subsonic servers whose id is not yet formed from it.
base::Task<SourceMoves> settleSubsonicIds(std::shared_ptr<AppSettings> settings);
SourceMoves subsonicMoves(const AppSettings& settings);
/// The moves of the own servers whose secret holds their key, and forgets what their sync gave under the old id.
base::Task<SourceMoves> settleKzServerIds(std::shared_ptr<AppSettings> settings, SecretReader readSecret);

/// Applies the moves everywhere; nothing at all without moves.
base::Task<> moveSources(SourceMoves moves, std::shared_ptr<AppSettings> settings, std::filesystem::path supportDir);
/// Rewrites preference keys that name an old id as a dotted segment, and texts that hold one as a whole string.
base::Task<> movePreferences(std::shared_ptr<base::Preferences> preferences, SourceMoves moves);

/// Whether a Subsonic server's source id is not settled yet (it is opened under its old id until the next start).
bool owesMove(const SavedServer& server);

/// The text with every whole-string old id replaced (also inside JSON, nested JSON texts included); none when
/// nothing changed.
std::optional<std::string> movedText(const std::string& text, const SourceMoves& moves);
/// The key with the first old id that is a whole dotted segment replaced (longer ids tried first); none otherwise.
std::optional<std::string> movedKey(const std::string& key, const SourceMoves& moves);

/// The id made safe for a folder name: every character outside A-Za-z0-9._- becomes "_".
std::string safeSourceName(const std::string& sourceId);

}  // namespace state
