#include "tags/vorbis_comment.hpp"

#include <algorithm>

#include "tags/bytes.hpp"
#include "tags/text.hpp"

namespace tags {

VorbisComments parseVorbisComments(std::span<const std::uint8_t> data) {
  Cursor c(data);
  VorbisComments out;
  out.vendor = validUtf8(c.text(c.le32()));
  const std::uint32_t count = c.le32();
  if (count > c.remaining() / 4) throw ParseError("The Vorbis comment count is larger than its block");
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::string entry = validUtf8(c.text(c.le32()));
    const auto eq = entry.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    out.comments.emplace_back(entry.substr(0, eq), entry.substr(eq + 1));
  }
  return out;
}

Bytes renderVorbisComments(const VorbisComments& comments) {
  Bytes out;
  putLe32(out, static_cast<std::uint32_t>(comments.vendor.size()));
  putText(out, comments.vendor);
  putLe32(out, static_cast<std::uint32_t>(comments.comments.size()));
  for (const auto& [key, value] : comments.comments) {
    putLe32(out, static_cast<std::uint32_t>(key.size() + 1 + value.size()));
    putText(out, key);
    out.push_back('=');
    putText(out, value);
  }
  return out;
}

Picture parseFlacPicture(std::span<const std::uint8_t> data) {
  Cursor c(data);
  Picture p;
  p.pictureType = pictureTypeFromNumber(c.be32());
  p.mimetype = validUtf8(c.text(c.be32()));
  p.description = validUtf8(c.text(c.be32()));
  p.width = c.be32();
  p.height = c.be32();
  p.colorDepth = c.be32();
  p.colorCount = c.be32();
  auto bytes = c.take(c.be32());
  p.bytes.assign(bytes.begin(), bytes.end());
  return p;
}

Bytes renderFlacPicture(const Picture& p) {
  Bytes out;
  putBe32(out, static_cast<std::uint32_t>(p.pictureType));
  putBe32(out, static_cast<std::uint32_t>(p.mimetype.size()));
  putText(out, p.mimetype);
  putBe32(out, static_cast<std::uint32_t>(p.description.size()));
  putText(out, p.description);
  putBe32(out, p.width);
  putBe32(out, p.height);
  putBe32(out, p.colorDepth);
  putBe32(out, p.colorCount);
  putBe32(out, static_cast<std::uint32_t>(p.bytes.size()));
  out.insert(out.end(), p.bytes.begin(), p.bytes.end());
  return out;
}

TagItems vorbisItems(const std::vector<std::pair<std::string, std::string>>& comments) {
  TagItems items;
  for (const auto& [key, value] : comments) items.push_back({upperAscii(trim(key)), value});
  return items;
}

std::vector<Chapter> vorbisChapters(const TagItems& items) {
  std::vector<std::pair<std::string, Chapter>> found;
  auto slot = [&](const std::string& id) -> Chapter& {
    for (auto& [key, chapter] : found)
      if (key == id) return chapter;
    found.emplace_back(id, Chapter{});
    return found.back().second;
  };
  for (const auto& item : items) {
    if (!item.key.starts_with("CHAPTER") || item.key.size() < 10) continue;
    const std::string id = item.key.substr(7, 3);
    if (!std::all_of(id.begin(), id.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) continue;
    const std::string rest = item.key.substr(10);
    if (rest == "NAME") {
      slot(id).title = trim(item.value);
    } else if (rest.empty()) {
      // HH:MM:SS.mmm
      const auto parts = splitOn(trim(item.value), ':');
      if (parts.size() != 3) continue;
      auto h = parseInt(parts[0]), m = parseInt(parts[1]);
      auto s = parseReal(parts[2]);
      if (!h || !m || !s) continue;
      slot(id).startMs =
          (static_cast<std::int64_t>(*h) * 3600 + *m * 60) * 1000 + static_cast<std::int64_t>(*s * 1000 + 0.5);
    }
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Chapter> out;
  out.reserve(found.size());
  for (auto& [key, chapter] : found) out.push_back(std::move(chapter));
  return out;
}

}  // namespace tags
