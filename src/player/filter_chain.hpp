// The equaliser's filter text in the form this libmpv can change live. Where libmpv's af-command cannot address
// one filter inside a labelled entry, the chain "@kzeq:lavfi=[a@x=…,b@y=…]:o=[…]" becomes one labelled entry per
// filter ("@kzeq-x:lavfi=[a@x=…]:o=[…],@kzeq-y:…"), and a command for the filter "a@x" goes to the entry "kzeq-x".
#pragma once

#include <string>
#include <string_view>

namespace player {

/// The label of the one entry that carries the whole equaliser chain.
inline constexpr std::string_view kFilterLabel = "kzeq";

/// The chain split into one labelled entry per filter; any other text comes back unchanged.
std::string labelledFilters(std::string_view af);

/// The entry label that a filter instance ("equalizer@b3") gets in `labelledFilters`.
std::string filterLabel(std::string_view target);

/// Whether the libmpv filter text `af` has an entry labelled `label`.
bool hasFilterEntry(std::string_view af, std::string_view label);

}  // namespace player
