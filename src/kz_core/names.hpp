// Splitting and joining artist names: the rules by which joined artist texts become lists of names and back.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kz {

/// Every text split at ";" (with the white space around it), each piece trimmed, empty pieces dropped and pieces
/// equal to an earlier one ignoring case dropped (the first spelling stays), in first-met order. Never fails.
std::vector<std::string> splitNames(const std::vector<std::string>& texts);

/// One display line for a list of names. Fewer than two names give the first name, or an empty text for none.
/// Otherwise `current` is kept when it already names exactly these artists: with `listTag`, every name occurs
/// in it as a whole word (`namesArtist`); without, `ArtistRef::split` of it equals the names in order. Else the
/// names joined by "; ". Never fails.
std::string artistLine(const std::vector<std::string>& names, std::optional<std::string_view> current = std::nullopt,
                       bool listTag = true);

/// True when `text` names `name` as a whole word, ignoring case; letters and digits are word characters.
bool namesArtist(std::string_view text, std::string_view name);

/// `names` with every name equal to `name` (both trimmed, ignoring case) replaced by `parts`; every result
/// trimmed, blanks dropped, and a name equal to an earlier one ignoring case left out (first spelling kept).
std::vector<std::string> creditsWith(const std::vector<std::string>& names, std::string_view name,
                                     const std::vector<std::string>& parts);

/// The parts into which the user would likely separate a joined artist name: split, ignoring case, at ";", "/",
/// "+", at ", " and at the words feat, feat., ft, ft., featuring, with, x, &, and between white space; parts
/// trimmed, empty ones and repeats differing only in case dropped. Fewer than two parts give the trimmed name.
std::vector<std::string> suggestedSplit(std::string_view name);

/// An artist line and the separate artist names it stands for.
struct ArtistCredits {
  std::string line;
  std::vector<std::string> names;
};

/// The artist line and names of a file's artist text and its list of artist names. With fewer than two names,
/// the line is the text, and its names are `ArtistRef::split` of it when that gives two or more (else none).
/// With two or more names, the line is the text when the lower-cased text contains every lower-cased name,
/// else the names joined by ", "; the names are the given ones.
ArtistCredits creditsFor(std::string_view text, const std::vector<std::string>& names);

}  // namespace kz
