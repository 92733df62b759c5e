// How each library screen was last shown: grid or list, its sorts, the albums' grouping and card size, and the
// genre map. These keys are read from the store whenever a screen asks, not held in memory; before the store is
// open every reader gives its fallback and the writers write nothing.
#include "base/async.hpp"
#include "state/app_settings.hpp"
#include "state/stored_values.hpp"

namespace state {

namespace {

/// The albums screen's card size when never chosen.
constexpr double kCardSize = 168;

std::string viewKey(const std::string& screen, const char* what) { return "view." + screen + "." + what; }

}  // namespace

bool AppSettings::gridFor(const std::string& screen, bool fallback) const {
  if (!preferences_) return fallback;
  return preferences_->getBool(viewKey(screen, "grid")).value_or(fallback);
}

base::Task<> AppSettings::setGrid(std::string screen, bool grid) {
  notifyListeners();
  if (!preferences_) return base::completed();
  return preferences_->setBool(viewKey(screen, "grid"), grid);
}

TrackSort AppSettings::trackSortFor(const std::string& screen, TrackSort fallback) const {
  if (!preferences_) return fallback;
  auto text = preferences_->getText(viewKey(screen, "sort"));
  if (!text) return fallback;
  return trackSortNamed(*text).value_or(fallback);
}

base::Task<> AppSettings::setTrackSort(std::string screen, TrackSort sort) {
  if (!preferences_) return base::completed();
  return preferences_->setText(viewKey(screen, "sort"), textOf(sort));
}

AlbumSort AppSettings::albumSortFor() const {
  if (!preferences_) return {};
  auto text = preferences_->getText("view.albums.albumSort");
  return text ? albumSortNamed(*text).value_or(AlbumSort{}) : AlbumSort{};
}

base::Task<> AppSettings::setAlbumSort(AlbumSort sort) {
  if (!preferences_) return base::completed();
  return preferences_->setText("view.albums.albumSort", textOf(sort));
}

bool AppSettings::albumsByArtistFor() const {
  return preferences_ && preferences_->getBool("view.albums.byArtist").value_or(false);
}

base::Task<> AppSettings::setAlbumsByArtist(bool byArtist) {
  if (!preferences_) return base::completed();
  return preferences_->setBool("view.albums.byArtist", byArtist);
}

double AppSettings::cardSizeFor() const {
  if (!preferences_) return kCardSize;
  return preferences_->getReal("view.albums.cardSize").value_or(kCardSize);
}

base::Task<> AppSettings::setCardSize(double size) {
  if (!preferences_) return base::completed();
  return preferences_->setReal("view.albums.cardSize", size);
}

bool AppSettings::mapFor() const { return preferences_ && preferences_->getBool("view.genres.map").value_or(false); }

base::Task<> AppSettings::setMap(bool map) {
  notifyListeners();
  if (!preferences_) return base::completed();
  return preferences_->setBool("view.genres.map", map);
}

}  // namespace state
