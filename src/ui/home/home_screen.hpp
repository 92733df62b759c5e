// Home: the page at the root of the library when Home is chosen. One scrolling column of the sections the user
// shows, in the user's order: the hero, the books under way, playlists, radios and the album rows.
#pragma once

#include <memory>

#include "ui/home/home_memory.hpp"
#include "view/core.hpp"

namespace ui::home {

struct HomeScreen {
  /// The shell's memory, handed to every new home page.
  std::shared_ptr<HomeMemory> memory;
  std::shared_ptr<view::StateBase> createState() const;
};

/// The row keys of the album rows and the pick key of the random row: they change exactly when what a row would
/// show changes.
std::string addedRowKey(int generation, const std::string& selected, const std::string& books);
std::string playedRowKey(int generation, const std::string& selected, const std::string& books);
std::string randomRowKey(int rerolls, int generation, const std::string& selected, const std::string& books);
std::string randomPickKey(int rerolls, const std::string& selected);

/// The random row's pick: the kept albums still listed (when the pick key is the kept one) and then the others
/// shuffled, twelve in all. Stores the pick in the memory.
std::vector<kz::Album> pickRandom(HomeMemory& memory, const std::string& pickKey, const std::vector<kz::Album>& listed);

}  // namespace ui::home
