// The enumerations the settings store by name: the program's own (where it opens, where opened files play, screen
// corners, home and sidebar sections) and those of the screens whose choices are kept here.
#pragma once

#include <array>
#include <string_view>

#include "kz_core/enum_names.hpp"

namespace state {

enum class StartView { last, home, albums, artists, composers, tracks, genres, radios, favorites, books };
enum class OpenFileView { miniPlayer, window, last };
enum class ScreenCorner { topLeft, topRight, bottomLeft, bottomRight };
enum class HomeSection { shuffle, continueListening, playlists, radios, added, played, random };
enum class NavSection { home, albums, artists, composers, tracks, genres, radios, favorites, books };
enum class PlaybarButton { shuffle, repeat, visualizer, lyrics, speakers, volume, fullscreen };
enum class AnalyzerSpeed { slow, medium, fast };
enum class PeakHold { off, shortHold, mediumHold, longHold };
enum class AnalyzerColors { kestrune, classic, ice, ember, mono, stealth };
enum class LevelMeter { truePeak, vu, rms, momentary, shortTerm, integrated };
enum class PresetsShown { all, favorites, hidden };
enum class MiniPlayerMode { off, always, automatic };

}  // namespace state

template <>
struct kz::EnumNames<state::StartView> {
  static constexpr std::array<std::string_view, 10> names = {"last",   "home",   "albums", "artists",   "composers",
                                                             "tracks", "genres", "radios", "favorites", "books"};
};
template <>
struct kz::EnumNames<state::OpenFileView> {
  static constexpr std::array<std::string_view, 3> names = {"miniPlayer", "window", "last"};
};
template <>
struct kz::EnumNames<state::ScreenCorner> {
  static constexpr std::array<std::string_view, 4> names = {"topLeft", "topRight", "bottomLeft", "bottomRight"};
};
template <>
struct kz::EnumNames<state::HomeSection> {
  static constexpr std::array<std::string_view, 7> names = {
      "shuffle", "continueListening", "playlists", "radios", "added", "played", "random"};
};
template <>
struct kz::EnumNames<state::NavSection> {
  static constexpr std::array<std::string_view, 9> names = {"home",   "albums", "artists",   "composers", "tracks",
                                                            "genres", "radios", "favorites", "books"};
};
template <>
struct kz::EnumNames<state::PlaybarButton> {
  static constexpr std::array<std::string_view, 7> names = {"shuffle",  "repeat", "visualizer", "lyrics",
                                                            "speakers", "volume", "fullscreen"};
};
template <>
struct kz::EnumNames<state::AnalyzerSpeed> {
  static constexpr std::array<std::string_view, 3> names = {"slow", "medium", "fast"};
};
// "short", "medium" and "long" are the stored names; the values carry a suffix because `short` and `long` are
// words of the language.
template <>
struct kz::EnumNames<state::PeakHold> {
  static constexpr std::array<std::string_view, 4> names = {"off", "short", "medium", "long"};
};
template <>
struct kz::EnumNames<state::AnalyzerColors> {
  static constexpr std::array<std::string_view, 6> names = {"kestrune", "classic", "ice", "ember", "mono", "stealth"};
};
template <>
struct kz::EnumNames<state::LevelMeter> {
  static constexpr std::array<std::string_view, 6> names = {"truePeak",  "vu",        "rms",
                                                            "momentary", "shortTerm", "integrated"};
};
template <>
struct kz::EnumNames<state::PresetsShown> {
  static constexpr std::array<std::string_view, 3> names = {"all", "favorites", "hidden"};
};
// "auto" is the stored name; the value is spelt out because `auto` is a word of the language.
template <>
struct kz::EnumNames<state::MiniPlayerMode> {
  static constexpr std::array<std::string_view, 3> names = {"off", "always", "auto"};
};
