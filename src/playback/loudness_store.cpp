/*
 * Keeps measured loudness in two maps, tracks by id and length and albums by id, and turns it into
 * gains relative to the reference level. A put changes memory at once and leaves the file to a
 * delayed save; loading merges the file underneath whatever memory already holds. File errors are
 * logged and go no further, so the maps stay usable without a file.
 */
#include "playback/loudness_store.hpp"

#include <cmath>

#include "base/files.hpp"
#include "base/json.hpp"
#include "base/log.hpp"

namespace playback {
namespace {

constexpr auto kSaveDelay = std::chrono::seconds(2);

// Three decimals are kept in the file: -17.23456 becomes -17.235.
double rounded(double value) { return std::round(value * 1000) / 1000; }

base::Json rowOf(const MeasuredLoudness& measured) {
  base::Json row = base::Json::array();
  row.push_back(measured.lufs ? base::Json(rounded(*measured.lufs)) : base::Json(nullptr));
  row.push_back(rounded(measured.peak));
  if (measured.weight) row.push_back(*measured.weight);
  return row;
}

// Accepts [loudness or null, peak] with an optional third weight, such as [-14.2, 0.98, 1800];
// null loudness stands for silence, and a missing or null weight leaves the weight empty.
std::optional<MeasuredLoudness> measuredOf(const base::Json& row) {
  if (!row.is_array() || row.size() < 2 || row.size() > 3) return std::nullopt;
  if (!row[1].is_number() || !(row[0].is_null() || row[0].is_number())) return std::nullopt;
  if (row.size() == 3 && !(row[2].is_null() || row[2].is_number_integer())) return std::nullopt;
  MeasuredLoudness measured;
  if (row[0].is_number()) measured.lufs = row[0].get<double>();
  measured.peak = row[1].get<double>();
  if (row.size() == 3 && row[2].is_number_integer()) measured.weight = row[2].get<int>();
  return measured;
}

void readRows(const base::Json& object, std::map<std::string, MeasuredLoudness>& into) {
  if (!object.is_object()) return;
  for (const auto& [key, row] : object.items())
    if (auto measured = measuredOf(row)) into.try_emplace(key, *measured);
}

}  // namespace

LoudnessStore::LoudnessStore(std::optional<std::filesystem::path> file) : file_(std::move(file)) {}

std::filesystem::path LoudnessStore::defaultFile() { return base::dataDir() / "loudness.json"; }

std::string LoudnessStore::keyOf(const kz::Track& track) {
  return track->id + "|" + std::to_string(track->duration.count());
}

bool LoudnessStore::has(const kz::Track& track) const { return tracks_.contains(keyOf(track)); }

bool LoudnessStore::hasAlbum(const std::string& albumId) const { return albums_.contains(albumId); }

void LoudnessStore::put(const kz::Track& track, MeasuredLoudness measured) {
  tracks_[keyOf(track)] = measured;
  scheduleSave();
}

void LoudnessStore::putAlbum(const std::string& albumId, MeasuredLoudness measured) {
  albums_[albumId] = measured;
  scheduleSave();
}

// A loudness of -14 LUFS gives -18 - (-14) = -4 dB, one of -23 gives +5 dB. Silence has no
// loudness and so gives no gain. Track and album gains are filled independently, and a peak from
// the tags stays.
kz::Track LoudnessStore::fill(const kz::Track& track) const {
  auto out = track;
  if (!track->gain) {
    if (auto found = tracks_.find(keyOf(track)); found != tracks_.end() && found->second.lufs) {
      const auto measured = found->second;
      out = out.copyWith([&](kz::TrackData& d) {
        d.gain = kReferenceLufs - *measured.lufs;
        if (!d.peak) d.peak = measured.peak;
      });
    }
  }
  if (!track->albumGain && track->albumId) {
    if (auto found = albums_.find(*track->albumId); found != albums_.end() && found->second.lufs) {
      const auto measured = found->second;
      out = out.copyWith([&](kz::TrackData& d) {
        d.albumGain = kReferenceLufs - *measured.lufs;
        if (!d.albumPeak) d.albumPeak = measured.peak;
      });
    }
  }
  return out;
}

// A tag gain is turned back into loudness: -6 dB means -18 - (-6) = -12 LUFS. The weight is the
// measured block count only when the loudness was measured too; otherwise the length serves, so
// 240000 ms weighs 2400.
std::optional<LoudnessPart> LoudnessStore::partOf(const kz::Track& track) const {
  const auto found = tracks_.find(keyOf(track));
  const MeasuredLoudness* measured = found == tracks_.end() ? nullptr : &found->second;
  std::optional<double> lufs;
  if (track->gain)
    lufs = kReferenceLufs - *track->gain;
  else if (measured)
    lufs = measured->lufs;
  if (!lufs) return std::nullopt;
  LoudnessPart part;
  part.lufs = *lufs;
  // One unit per 100 ms, the step of the gating blocks.
  part.weight = !track->gain && measured && measured->weight ? static_cast<double>(*measured->weight)
                                                             : static_cast<double>(track->duration.count()) / 100;
  part.peak = track->peak ? track->peak : measured ? std::optional(measured->peak) : std::nullopt;
  return part;
}

void LoudnessStore::scheduleSave() {
  if (!file_) return;
  auto weak = base::weakFrom(this);
  // The weak reference lets the store go away while a save is pending; that timer then does
  // nothing.
  saveTimer_ = base::after(kSaveDelay, [weak] {
    if (auto self = weak.lock()) self->save();
  });
}

void LoudnessStore::save() {
  // A direct call drops the pending timer, so the same values are not written a second time.
  saveTimer_.cancel();
  if (!file_) return;
  try {
    base::Json tracks = base::Json::object();
    for (const auto& [key, measured] : tracks_) tracks[key] = rowOf(measured);
    base::Json albums = base::Json::object();
    for (const auto& [key, measured] : albums_) albums[key] = rowOf(measured);
    const base::Json saved = {{"v", 1}, {"tracks", tracks}, {"albums", albums}};
    std::filesystem::create_directories(file_->parent_path());
    base::writeFileAtomic(*file_, base::json::dump(saved));
  } catch (const std::exception& error) {
    base::log("loudness store: {}", error.what());
  }
}

void LoudnessStore::load() {
  if (!file_) return;
  try {
    // With an error code, exists() reports a failed lookup as false instead of throwing, and
    // loading ends quietly.
    std::error_code missing;
    if (!std::filesystem::exists(*file_, missing)) return;
    const auto saved = base::json::tryParse(base::readFile(*file_));
    if (!saved || !saved->is_object()) return;
    if (const auto* tracks = base::json::find(*saved, "tracks")) readRows(*tracks, tracks_);
    if (const auto* albums = base::json::find(*saved, "albums")) readRows(*albums, albums_);
  } catch (const std::exception& error) {
    base::log("loudness store: {}", error.what());
  }
}

}  // namespace playback
