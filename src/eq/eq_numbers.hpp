// Numbers in the equalizer's texts: the filter chain, its stored document and its files. They are written and read
// the same way under every locale.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace eq {

/// `value` in fixed point with `decimals` decimals, then without trailing zeros and a bare point: 1000.00 is
/// "1000", 1.4100 is "1.41". A negative value keeps its sign even when its digits round to zero ("-0").
std::string fixedNumber(double value, int decimals = 4);

/// The shortest text that reads back as `value`, always with a decimal point or exponent ("2000.0", "0.1").
std::string roundTripNumber(double value);

/// Reads a number as people type it into equalizer files and value fields: a minus sign (U+2212) for "-", white
/// space anywhere, one leading "+", a "k" suffix for thousands, and a decimal comma; with `hz`, commas between
/// groups of three digits are thousands separators ("1,000" is 1000). Nothing when the text is not a number,
/// also when it carries a unit or reads as infinite.
std::optional<double> parseEqNumber(std::string_view text, bool hz = false);

}  // namespace eq
