/*
 * Finds album covers and artist photos by way of MusicBrainz ids. `find` takes one of two paths:
 * `findCovers` searches release groups and asks the cover archive for each match, while
 * `findPhotos` searches artists, reads each one's links and asks Commons about the linked files.
 * Both narrow the search answer with `matches` and release pictures one by one, so the user sees
 * the first before the last is fetched. The static readers (`coverIn`, `commonsFile`, `photoIn`)
 * return none for an entry without a usable picture, and the loops go on to the next.
 */
#include "artwork/musicbrainz_art.hpp"

#include <utility>

#include "base/json.hpp"
#include "base/text.hpp"
#include "base/uri.hpp"
#include "base/uuid.hpp"
#include "net/http_client.hpp"
#include "net/http_error.hpp"

namespace artwork {

namespace {

/// The host whose file pages artists' image links name.
constexpr std::string_view kCommonsHost = "commons.wikimedia.org";

/// The text of an HTML fragment (Commons gives authors as links): tags dropped, the common entities read, spaces
/// collapsed.
std::string plainText(const std::string& html) {
  // Works in three passes: tags out, entities read, spaces collapsed. "<a href='x'>Ann</a>  Lee "
  // becomes "Ann Lee".
  std::string out;
  bool inTag = false;
  for (char c : html) {
    if (c == '<')
      inTag = true;
    else if (c == '>')
      inTag = false;
    else if (!inTag)
      out += c;
  }
  // Read after the tags are gone, so that a "<" written as an entity is kept as text and not taken
  // for the start of a tag.
  static const std::pair<std::string_view, std::string_view> kEntities[] = {
      {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&nbsp;", " "}};
  for (const auto& [entity, text] : kEntities) {
    for (auto at = out.find(entity); at != std::string::npos; at = out.find(entity, at + text.size()))
      out.replace(at, entity.size(), text);
  }
  std::string collapsed;
  for (char c : out) {
    const bool space = c == ' ' || c == '\n' || c == '\t' || c == '\r';
    // Drops leading spaces and repeats; line breaks and tabs count as spaces. One space may remain
    // at the end, which the loop below removes.
    if (space && (collapsed.empty() || collapsed.back() == ' ')) continue;
    collapsed += space ? ' ' : c;
  }
  while (!collapsed.empty() && collapsed.back() == ' ') collapsed.pop_back();
  return collapsed;
}

// "1969-09-26" gives "1969"; a missing date or one under four characters gives an empty text,
// which the caller leaves out of the label.
std::string yearOf(const base::Json& item, std::string_view key) {
  const auto date = base::json::str(item, key);
  return date && date->size() >= 4 ? date->substr(0, 4) : std::string();
}

/// The ids of the best matches of a search answer's list: a score of at least the least, or the very name asked for.
std::vector<std::pair<std::string, std::string>> matches(const base::Json& list, const std::string& wanted,
                                                         std::string_view nameKey, std::size_t most,
                                                         const std::function<std::string(const base::Json&)>& label) {
  // Pairs of id and label, in the order of the answer. `label` is called for accepted entries
  // only.
  std::vector<std::pair<std::string, std::string>> found;
  for (const auto& item : list) {
    const auto id = base::json::str(item, "id");
    const auto name = base::json::str(item, nameKey);
    // Ids go into paths: only ids of MusicBrainz's own form.
    if (!id || !name || !base::isUuid(*id)) continue;
    // An entry without a score counts as 0, so it has to match by name.
    const auto score = base::json::integer(item, "score").value_or(0);
    if (score < MusicBrainzArt::kLeastScore && !namesMatch(wanted, *name)) continue;
    found.emplace_back(*id, label(item));
    // Compared after adding, so `most` must be at least 1.
    if (found.size() == most) break;
  }
  return found;
}

}  // namespace

MusicBrainzArt::MusicBrainzArt(std::shared_ptr<net::HttpClient> http, std::shared_ptr<base::RateLimiter> limiter,
                               MusicBrainzArtOptions options)
    : http_(std::move(http)), limiter_(std::move(limiter)), options_(std::move(options)) {}

// Builds one quoted term of the search's query language: field "artist" and text The "5" give
// artist:"The \"5\"". Unescaped, a quote in a title would end the phrase and the rest would be
// read as query syntax.
std::string MusicBrainzArt::phrase(const std::string& field, const std::string& text) {
  std::string escaped;
  for (char c : text) {
    if (c == '"' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return field + ":\"" + escaped + "\"";
}

// Sends at once and leaves the status unchecked. Limits are the caller's business, and
// `findCovers` has to see a 404 itself.
base::Task<net::Response> MusicBrainzArt::ask(std::string url, net::Cancellation cancellation) {
  co_return co_await http_->send(net::Request{
      .url = std::move(url), .headers = {{"Accept", "application/json"}}, .cancellation = cancellation, .quiet = true});
}

base::Task<std::string> MusicBrainzArt::askMusicBrainz(std::string url, net::Cancellation cancellation) {
  // The request may wait in the limiter, so the closure holds the source alive until it has run.
  // This needs the source to be owned by a shared pointer, as the finder's sources are.
  auto self = base::sharedFrom(this);
  const net::Response response =
      co_await limiter_->run<net::Response>([self, url, cancellation] { return self->ask(url, cancellation); },
                                            [cancellation] { return cancellation.cancelled(); });
  response.requireOk();
  co_return response.body;
}

base::Task<> MusicBrainzArt::find(ArtworkQuery query, Release release, net::Cancellation cancellation) {
  // May be retried, in the same words as an unreachable service.
  if (closed_) throw ArtworkSearchError(std::string(kMusicBrainz) + " could not be reached.", true);
  if (query.album) {
    co_await findCovers(std::move(query), std::move(release), cancellation);
  } else {
    co_await findPhotos(std::move(query), std::move(release), cancellation);
  }
}

std::optional<ArtworkCandidate> MusicBrainzArt::coverIn(const std::string& answer, const std::string& label) {
  const base::Json json = base::json::parse(answer);
  const base::Json* images = base::json::array(json, "images");
  if (!images || images->empty()) return std::nullopt;
  // Points into `json`, so it is good only while this function runs.
  const base::Json* chosen = nullptr;
  for (const auto& image : *images) {
    if (base::json::flag(image, "front").value_or(false)) {
      chosen = &image;
      break;
    }
  }
  // No picture is marked as the front, so the first stands in; the list is known not to be empty.
  if (!chosen) chosen = &images->front();
  const auto full = base::json::str(*chosen, "image");
  if (!full || !fetchable(*full)) return std::nullopt;
  // The full picture serves as the preview when no thumbnail can be used.
  std::string preview = *full;
  if (const base::Json* thumbnails = base::json::object(*chosen, "thumbnails")) {
    // The first size present and fetchable wins: with "250" and "small" given, "250" is taken.
    for (const char* size : {"500", "large", "250", "small"}) {
      if (const auto thumb = base::json::str(*thumbnails, size); thumb && fetchable(*thumb)) {
        preview = *thumb;
        break;
      }
    }
  }
  return ArtworkCandidate{.source = kCoverArtArchive, .previewUrl = preview, .fullUrl = *full, .label = label};
}

// Asks MusicBrainz once, then the cover archive once per match, one after another. For "Abbey
// Road" by "The Beatles" the query is releasegroup:"Abbey Road" AND artist:"The Beatles".
base::Task<> MusicBrainzArt::findCovers(ArtworkQuery query, Release release, net::Cancellation cancellation) {
  const std::string url =
      options_.musicBrainz + "/ws/2/release-group/?" +
      base::uri::buildQuery({{"query", phrase("releasegroup", *query.album) + " AND " + phrase("artist", query.artist)},
                             {"fmt", "json"},
                             {"limit", "10"}});
  const base::Json answer = base::json::parse(co_await askMusicBrainz(url, cancellation));
  const base::Json* groups = base::json::array(answer, "release-groups");
  // An answer without the list is a failure of the service; an empty list is a search that found
  // nothing.
  if (!groups) throw base::JsonError("the answer has no release groups");
  // Of the ten results asked for, at most `kMostGroups` are followed, since each costs a further
  // request.
  const auto found = matches(*groups, *query.album, "title", kMostGroups, [](const base::Json& group) {
    std::string label = base::json::str(group, "title").value_or("");
    if (const auto year = yearOf(group, "first-release-date"); !year.empty()) label += " · " + year;
    return label;
  });
  for (const auto& [id, label] : found) {
    // Goes straight through `ask`, without the limiter that MusicBrainz requests wait in. The id
    // has passed `isUuid`, so it can be put into the path as it is.
    const net::Response response = co_await ask(options_.coverArt + "/release-group/" + id, cancellation);
    // A release group without pictures is answered 404.
    if (response.status == 404) continue;
    // Any other bad status ends the whole loop. Covers released before it stay in the search.
    response.requireOk();
    if (auto cover = coverIn(response.body, label)) release({std::move(*cover)});
  }
}

std::optional<std::string> MusicBrainzArt::commonsFile(const std::string& url) {
  const auto uri = base::Uri::parse(url);
  if (!uri || (uri->scheme != "https" && uri->scheme != "http") || uri->host != kCommonsHost) return std::nullopt;
  // The decoded path is tested, so a slash written as "%2F" is refused below like a plain one.
  const auto path = uri->decodedPath();
  static constexpr std::string_view kPrefix = "/wiki/File:";
  if (!path || !path->starts_with(kPrefix) || path->size() == kPrefix.size()) return std::nullopt;
  if (path->find('/', kPrefix.size()) != std::string::npos) return std::nullopt;
  // Cuts "/wiki/", six characters, and keeps "File:", which the Commons query needs in its title
  // and `photoIn` relies on.
  return path->substr(6);
}

// `file` must start with "File:", as `commonsFile` returns it: five characters are cut from it
// without a check.
std::optional<ArtworkCandidate> MusicBrainzArt::photoIn(const std::string& answer, const std::string& file,
                                                        const std::string& commons, const std::string& label) {
  const base::Json json = base::json::parse(answer);
  const base::Json* query = base::json::object(json, "query");
  const base::Json* pages = query ? base::json::object(*query, "pages") : nullptr;
  if (!pages) return std::nullopt;
  // Pages are keyed by an id not known beforehand, so all are walked and the first with a usable
  // picture is returned.
  for (const auto& [key, page] : pages->items()) {
    const base::Json* infos = base::json::array(page, "imageinfo");
    if (!infos || infos->empty()) continue;
    const base::Json& info = infos->front();
    // The rendition asked for when the original is wider, else the original.
    auto full = base::json::str(info, "thumburl");
    // Size and address are taken from the same rendition. When the address falls back to the
    // original, both numbers are replaced too, so that the size shown is that of the picture
    // fetched.
    auto width = base::json::integer(info, "thumbwidth");
    auto height = base::json::integer(info, "thumbheight");
    if (!full) {
      full = base::json::str(info, "url");
      width = base::json::integer(info, "width");
      height = base::json::integer(info, "height");
    }
    if (!full || !fetchable(*full)) continue;
    // The preview is asked for by file name at 300 pixels wide; the name is escaped, as it may
    // hold spaces or a question mark.
    ArtworkCandidate photo{
        .source = kWikimediaCommons,
        .previewUrl = commons + "/wiki/Special:FilePath/" + base::uri::escape(file.substr(5)) + "?width=300",
        .fullUrl = *full,
        .label = label};
    // Set together or not at all, because `sizeOf` trusts a candidate that has both and probes the
    // picture otherwise.
    if (width && height && *width > 0 && *height > 0) {
      photo.width = static_cast<int>(*width);
      photo.height = static_cast<int>(*height);
    }
    std::vector<std::string> credit;
    if (const base::Json* meta = base::json::object(info, "extmetadata")) {
      for (const char* field : {"Artist", "LicenseShortName"}) {
        const base::Json* entry = base::json::object(*meta, field);
        const auto value = entry ? base::json::str(*entry, "value") : std::nullopt;
        // Tested after cleaning: a value made only of tags or spaces would leave an empty piece in
        // the credit.
        if (value && !plainText(*value).empty()) credit.push_back(plainText(*value));
      }
    }
    // Author "Ann Lee" and licence "CC BY 4.0" give "Ann Lee · CC BY 4.0". With neither, the
    // credit stays unset.
    if (!credit.empty()) photo.credit = base::text::join(credit, " · ");
    return photo;
  }
  return std::nullopt;
}

// Needs three kinds of request: the artist search, each match's links, and the file's details for
// each link to a Commons image. The first two wait in the MusicBrainz limiter, the last in
// `commons_`.
base::Task<> MusicBrainzArt::findPhotos(ArtworkQuery query, Release release, net::Cancellation cancellation) {
  const std::string url =
      options_.musicBrainz + "/ws/2/artist/?" +
      base::uri::buildQuery({{"query", phrase("artist", query.artist)}, {"fmt", "json"}, {"limit", "5"}});
  const base::Json answer = base::json::parse(co_await askMusicBrainz(url, cancellation));
  const base::Json* artists = base::json::array(answer, "artists");
  if (!artists) throw base::JsonError("the answer has no artists");
  const auto found = matches(*artists, query.artist, "name", kMostArtists, [](const base::Json& artist) {
    std::string label = base::json::str(artist, "name").value_or("");
    // The note tells artists of the same name apart: "Nirvana (US band)". An empty one adds no
    // brackets.
    if (const auto more = base::json::str(artist, "disambiguation"); more && !more->empty())
      label += " (" + *more + ")";
    return label;
  });
  for (const auto& [id, label] : found) {
    // The search answer is not used for links; they are requested here for each artist with
    // "url-rels".
    const base::Json artist =
        base::json::parse(co_await askMusicBrainz(options_.musicBrainz + "/ws/2/artist/" + id + "?" +
                                                      base::uri::buildQuery({{"inc", "url-rels"}, {"fmt", "json"}}),
                                                  cancellation));
    const base::Json* relations = base::json::array(artist, "relations");
    // An artist without links is no failure, so the next match gets its turn.
    if (!relations) continue;
    for (const auto& relation : *relations) {
      // A relation without a type compares as unequal and is skipped like one of another type.
      if (base::json::str(relation, "type") != std::optional<std::string>("image")) continue;
      const base::Json* target = base::json::object(relation, "url");
      const auto resource = target ? base::json::str(*target, "resource") : std::nullopt;
      const auto file = resource ? commonsFile(*resource) : std::nullopt;
      // Image links may lead to other sites; those are passed over without a request.
      if (!file) continue;
      // `iiurlwidth` asks for a rendition no wider than `kLongestSide`, which `photoIn` prefers to
      // the original. "extmetadata" brings the author and licence for the credit.
      const std::string infoUrl = options_.commons + "/w/api.php?" +
                                  base::uri::buildQuery({{"action", "query"},
                                                         {"format", "json"},
                                                         {"prop", "imageinfo"},
                                                         {"iiprop", "url|size|extmetadata"},
                                                         {"iiurlwidth", std::to_string(kLongestSide)},
                                                         {"titles", *file}});
      auto self = base::sharedFrom(this);
      // A limiter of its own, so that Commons requests do not use up MusicBrainz's turns.
      const net::Response response = co_await commons_.run<net::Response>(
          [self, infoUrl, cancellation] { return self->ask(infoUrl, cancellation); },
          [cancellation] { return cancellation.cancelled(); });
      response.requireOk();
      // Released under the artist's label, so several photos of one artist carry the same text.
      if (auto photo = photoIn(response.body, *file, options_.commons, label)) release({std::move(*photo)});
    }
  }
}

}  // namespace artwork
