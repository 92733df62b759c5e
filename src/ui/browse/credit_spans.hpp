// Finding the credited artists inside a printed artist line, so that each name shown becomes a link to its artist
// and the rest of the line (the "feat.", the "&") stays plain text.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "kz_core/artist_ref.hpp"
#include "view/text.hpp"

namespace ui::browse {

/// Makes the link of one credited name from the text as the line spells it.
using LinkMaker = std::function<view::Span(const std::string& text, const kz::ArtistRef& ref)>;

/// The line cut into plain spans and links. Each reference is looked for in list order, after the previous match,
/// as a whole word (no letter or digit right before or after it), ignoring case and taking every character of the
/// name literally. When every reference is found the line keeps its own spelling and text; otherwise the names
/// themselves are listed as links separated by ", ". No references give no spans.
std::vector<view::Span> creditSpans(const std::string& line, const std::vector<kz::ArtistRef>& refs,
                                    const LinkMaker& link);

/// The references whose names are not blank after trimming.
std::vector<kz::ArtistRef> namedRefs(const std::vector<kz::ArtistRef>& refs);

}  // namespace ui::browse
