// The three steps of a kill run over one world; each answers the process's exit status.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "backends/local/local_backend.hpp"
#include "base/preferences.hpp"
#include "core/combined_backend.hpp"
#include "desktop/kills/world.hpp"
#include "eq/eq_controller.hpp"

namespace kills {

/// Makes the files and adds the music folder to the library, scanned.
int make(const World& world);
/// Changes the library, settings, equalizer and scrobble queue at random (from `seed`) and forever, noting each change
/// before it is asked for and once it is confirmed. Ends by itself only after a long while, in case nobody kills it.
int work(const World& world, std::uint64_t seed);
/// Checks the world as the last kill left it; 0 when it is sound, 1 after printing its faults.
int check(const World& world);
/// Starts once more, as the program does, and checks that afterwards no temporary of the program remains.
int cleanStart(const World& world);

/// The equalizer as the program keeps it, over one output that never changes; nothing is saved until asked.
std::shared_ptr<eq::EqController> openEqualizer(std::shared_ptr<base::Preferences> preferences);
/// The combined library over the local folders alone, as the program's screens see it.
std::shared_ptr<core::CombinedBackend> combinedLibrary(std::shared_ptr<backends::local::LocalBackend> source);
/// Bands as the journal notes them: each band's frequency, gain and width, rounded as the panel shows them.
std::string bandsText(const eq::EqBands& bands);

/// Every file named as a temporary (".tmp") in the music folder and the program's own folders.
std::vector<std::filesystem::path> temporaries(const World& world);

}  // namespace kills
