// Lyrics of Plex tracks as the server hands them out: the lyrics stream to read among a media part's streams, and
// the document it answers (Plex XML, Plex JSON, or the file's own LRC or plain text) as server lyrics. Pure; no
// server needed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/json_fwd.hpp"
#include "kz_core/lyrics.hpp"

namespace backends::plex {

/// The lyrics stream to read: a local ".lrc" first, then another ".lrc", then another local file, then anything
/// else; the first of the best kind. None when no stream is a lyrics stream with a text key.
std::optional<base::Json> plexLyricsStream(const std::vector<base::Json>& streams);

/// The lyrics of a lyrics document answered for `stream`; none for an HTML page or a document without lines.
std::optional<kz::Lyrics> plexLyrics(const std::string& text, const base::Json& stream);

}  // namespace backends::plex
