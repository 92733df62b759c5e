#include "tags/ape_tag.hpp"

#include <algorithm>

#include "tags/bytes.hpp"
#include "tags/source.hpp"
#include "tags/text.hpp"

namespace tags {
namespace {

constexpr std::uint32_t kHasHeader = 0x80000000u, kIsHeader = 0x20000000u;
constexpr std::uint32_t kMaxApeSize = 64u << 20;

Bytes apeHeaderOrFooter(std::uint32_t size, std::uint32_t count, bool header) {
  Bytes out;
  putText(out, "APETAGEX");
  putLe32(out, 2000);
  putLe32(out, size);
  putLe32(out, count);
  putLe32(out, kHasHeader | (header ? kIsHeader : 0));
  out.resize(out.size() + 8, 0);
  return out;
}

}  // namespace

std::optional<ApeTagPlace> findApeTag(AudioReader& reader) {
  const std::uint64_t length = reader.length();
  for (std::uint64_t skip : {std::uint64_t{0}, std::uint64_t{128}}) {
    if (length < skip + 32) continue;
    if (skip == 128) {
      const Bytes v1 = readAt(reader, length - 128, 3);
      if (!startsWith(v1, "TAG")) continue;
    }
    const Bytes footer = readAt(reader, length - skip - 32, 32);
    if (!startsWith(footer, "APETAGEX")) continue;
    const std::uint32_t size = readLe32(footer, 12);
    const std::uint32_t flags = readLe32(footer, 20);
    const std::uint64_t total = std::uint64_t(size) + ((flags & kHasHeader) ? 32 : 0);
    if (size < 32 || size > kMaxApeSize || total > length - skip) throw ParseError("The APE tag's size is wrong");
    return ApeTagPlace{length - skip - total, length - skip, readLe32(footer, 8)};
  }
  return std::nullopt;
}

std::vector<ApeItem> readApeItems(AudioReader& reader, const ApeTagPlace& place) {
  const Bytes footer = readAt(reader, place.end - 32, 32);
  const std::uint32_t size = readLe32(footer, 12);
  const std::uint32_t count = readLe32(footer, 16);
  const Bytes body = readAt(reader, place.end - size, size - 32);
  Cursor c(body);
  std::vector<ApeItem> items;
  if (count > body.size() / 9) throw ParseError("The APE tag's item count is larger than the tag");
  for (std::uint32_t i = 0; i < count; ++i) {
    ApeItem item;
    const std::uint32_t valueSize = c.le32();
    item.flags = c.le32();
    while (true) {
      const std::uint8_t ch = c.u8();
      if (ch == 0) break;
      item.key.push_back(static_cast<char>(ch));
    }
    auto value = c.take(valueSize);
    item.value.assign(value.begin(), value.end());
    items.push_back(std::move(item));
  }
  return items;
}

Bytes renderApeTag(const std::vector<ApeItem>& items) {
  Bytes body;
  for (const auto& item : items) {
    putLe32(body, static_cast<std::uint32_t>(item.value.size()));
    putLe32(body, item.flags);
    putText(body, item.key);
    body.push_back(0);
    body.insert(body.end(), item.value.begin(), item.value.end());
  }
  const auto size = static_cast<std::uint32_t>(body.size() + 32);
  const auto count = static_cast<std::uint32_t>(items.size());
  Bytes out = apeHeaderOrFooter(size, count, true);
  out.insert(out.end(), body.begin(), body.end());
  Bytes footer = apeHeaderOrFooter(size, count, false);
  out.insert(out.end(), footer.begin(), footer.end());
  return out;
}

void apeIntoItems(const std::vector<ApeItem>& items, TagItems& out, AudioMetadata& meta, bool pictures) {
  for (const auto& item : items) {
    const std::string key = upperAscii(trim(item.key));
    const std::uint32_t kind = (item.flags >> 1) & 3;
    if (kind == 1) {
      if (!pictures || !key.starts_with("COVER ART")) continue;
      const auto nul = std::find(item.value.begin(), item.value.end(), std::uint8_t{0});
      if (nul == item.value.end()) continue;
      Picture p;
      p.bytes.assign(nul + 1, item.value.end());
      p.mimetype = startsWith(p.bytes, "\x89PNG") ? "image/png" : "image/jpeg";
      p.pictureType = key == "COVER ART (FRONT)"  ? PictureType::coverFront
                      : key == "COVER ART (BACK)" ? PictureType::coverBack
                                                  : PictureType::other;
      meta.pictures.push_back(std::move(p));
      continue;
    }
    if (kind != 0) continue;
    const std::string text =
        validUtf8(std::string_view(reinterpret_cast<const char*>(item.value.data()), item.value.size()));
    for (auto& v : splitOn(text, '\0')) out.push_back({key, v});
  }
}

}  // namespace tags
