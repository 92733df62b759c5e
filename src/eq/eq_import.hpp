// Equalizer text files: reading parametric filter lines ("Filter 1: ON PK Fc 1000 Hz Gain -3.5 dB Q 1.41") into
// bands, with a count of the lines that could not be used, and writing bands back in that form.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "eq/eq_profile.hpp"

namespace eq {

/// What a file gave: its bands in file order, and how many lines could not be used.
struct EqImport {
  EqBands bands;
  int unread = 0;
};

/// Reads the text of an equalizer file. Never fails: a line it cannot use is counted in `unread`.
EqImport parseEqFile(std::string_view text);

/// The band of one filter given as type ("PK", "LSC", "HPQ" ...), gain, q, frequency and slope in dB per octave, as
/// files and the headphone list give them; nothing for an unknown type or a gain-carrying type without a gain.
std::optional<EqBand> importedBand(std::string_view type, std::optional<double> gain, std::optional<double> q,
                                   double freq, std::optional<double> slope);

/// The bands as a parametric filter file, led by the automatic preamp of the bands.
std::string exportParametricEq(const EqBands& bands);

/// The model name and the source of a correction read from a file of this name.
std::pair<std::string, std::string> correctionNames(std::string_view fileName);

/// A read file: its name without folders, and what it gave.
struct EqFileRead {
  std::string fileName;
  EqImport parsed;

  /// The correction the file yields, on and saved as read; nothing when no filter was read.
  EqCorrectionPtr correction() const;
  /// What was read, for the user: "Read 10 filters from x.txt." and how many lines were left out.
  std::string message() const;
};

}  // namespace eq
