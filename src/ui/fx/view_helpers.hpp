// Small functions many screens share: how lengths of time and counts are printed, which album summaries are worth
// showing, the colour of a library, and which track columns and sorts a list uses when no source lists composers.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kz_core/library.hpp"
#include "state/track_columns.hpp"
#include "view/color.hpp"

namespace view {
class Context;
}

namespace fx {

/// Minutes and two-digit seconds ("3:07"), with hours in front from one hour on ("1:02:03").
std::string formatDuration(std::chrono::milliseconds duration);

/// A length without seconds: "45min", "2h", "2h 5min".
std::string formatLength(std::chrono::milliseconds duration);

/// A count with its thousands grouped by commas ("12,345", "-1,000").
std::string groupedNumber(std::int64_t value);

/// A count in plain digits and the word for one after exactly one, the word for many after any other count ("1 track",
/// "0 tracks", "1234 tracks").
std::string countOf(std::int64_t count, std::string_view one, std::string_view many);

/// The trimmed summary, or none when it is blank or a text that video sources attach to automatic uploads.
std::optional<std::string> displaySummary(const std::optional<std::string>& text);

/// The colour of a library by its name and its place among the libraries of the music source shown (the
/// kz::MusicBackend service); a library that is not listed counts as the first.
view::Color libraryColor(view::Context& context, const kz::Library& library);

/// Whether any source of the music shown lists composers; true while there is none to ask.
bool listsComposers(view::Context& context);

/// The sort kept for a track list (its "view.<key>.sort" setting), else `fallback`; a composer sort falls back when
/// no source lists composers.
state::TrackSort savedSort(view::Context& context, const std::string& key,
                           state::TrackSort fallback = state::TrackSort::unsorted());

/// The track columns to draw: the visible ones of the settings (state::AppSettings, rebuilding with them when
/// `listen`), without the composer column when no source lists composers.
std::vector<state::TrackColumn> drawnColumns(view::Context& context, bool listen = true);

}  // namespace fx
