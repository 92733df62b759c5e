/*
 * Reads equalizer text files into bands, writes bands back as such text, and derives the names and
 * the user message for what was read. parseEqFile cuts the text into lines and splits each at its
 * first colon; readFilter collects the numbers of a filter line, and importedBand decides the
 * shape, the defaults and the limits. The pieces passed between them are views into the caller's
 * text, which must stay alive during the call. An unusable line adds to a counter and does not
 * stop the reading.
 */
#include "eq/eq_import.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "eq/eq_curve.hpp"
#include "eq/eq_numbers.hpp"

namespace eq {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// The text without white space (a byte-order mark counting as such) at either end.
std::string_view trimmed(std::string_view text) {
  // Marks and white space may alternate, so both are tried until neither matches. Each pass
  // shortens the text or leaves, and empty text leaves at once.
  for (;;) {
    if (!text.empty() && isSpace(text.front()))
      text.remove_prefix(1);
    else if (text.starts_with(kByteOrderMark))
      text.remove_prefix(kByteOrderMark.size());
    else
      break;
  }
  for (;;) {
    if (!text.empty() && isSpace(text.back()))
      text.remove_suffix(1);
    else if (text.ends_with(kByteOrderMark))
      text.remove_suffix(kByteOrderMark.size());
    else
      break;
  }
  return text;
}

// Works byte by byte, so the result is as long as the input; correctionNames relies on that when
// it cuts the original name. The lambda takes unsigned char because std::tolower is undefined for
// most negative values.
std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string upper(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return out;
}

std::vector<std::string_view> pieces(std::string_view text) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isSpace(text[i])) ++i;
    const size_t start = i;
    while (i < text.size() && !isSpace(text[i])) ++i;
    if (i > start) out.push_back(text.substr(start, i - start));
  }
  return out;
}

// "filter", alone or followed by optional white space and digits.
bool isFilterKey(std::string_view key) {
  if (!key.starts_with("filter")) return false;
  key.remove_prefix(6);
  while (!key.empty() && isSpace(key.front())) key.remove_prefix(1);
  if (key.empty()) return true;
  return std::ranges::all_of(key, [](char c) { return c >= '0' && c <= '9'; });
}

double shelfQ(double gainDb, double slope) {
  const double a = std::pow(10.0, gainDb / 40);
  // The lower bound keeps 1 / s finite, the upper one keeps 1 / s - 1 from going negative. At 0 dB
  // a slope of 6 gives s = 0.5, e = 2 * 1 + 2 = 4 and a Q of 0.5; a slope of 12 gives e = 2 and
  // about 0.71.
  const double s = std::clamp(slope / 12, 0.05, 1.0);
  const double e = (a + 1 / a) * (1 / s - 1) + 2;
  return e > 0 ? 1 / std::sqrt(e) : 0.71;
}

enum class LineRead { band, off, unread };

// One filter line's value: its band, a line switched off, or a line that cannot be used.
LineRead readFilter(std::string_view value, EqBand& band) {
  const auto parts = pieces(value);
  if (parts.size() < 2) return LineRead::unread;
  const auto state = upper(parts[0]);
  if (state == "OFF") return LineRead::off;
  if (state != "ON") return LineRead::unread;
  const auto type = upper(parts[1]);
  std::optional<double> freq, gain, q, bandwidth, slope;
  // A known keyword consumes its value too, and a repeated one keeps its last reading. Units and
  // unknown words are stepped over one at a time.
  for (size_t i = 2; i < parts.size();) {
    const auto word = lower(parts[i]);
    const bool next = i + 1 < parts.size();
    if (word == "fc" && next) {
      // Only the frequency is read with thousands separators: "1,000" is 1000 here but 1 as a
      // gain.
      freq = parseEqNumber(parts[i + 1], true);
      i += 2;
    } else if (word == "gain" && next) {
      gain = parseEqNumber(parts[i + 1]);
      i += 2;
    } else if (word == "q" && next) {
      q = parseEqNumber(parts[i + 1]);
      i += 2;
    } else if (word == "bw" && i + 2 < parts.size() && lower(parts[i + 1]) == "oct") {
      bandwidth = parseEqNumber(parts[i + 2]);
      i += 3;
    } else if (i == 2 && next && lower(parts[i + 1]) == "db" && parseEqNumber(parts[i])) {
      // A slope counts only right after the type, as in "ON LS 6 dB Fc 100 Hz", which gives 6.
      slope = parseEqNumber(parts[i]);
      i += 2;
    } else {
      ++i;
    }
  }
  if (!freq || !(*freq > 0)) return LineRead::unread;
  // An explicit Q wins over a bandwidth. One octave gives a ratio of 2 and a Q of sqrt(2) / 1,
  // about 1.41.
  if (bandwidth && *bandwidth > 0 && !q) {
    const double ratio = std::pow(2.0, *bandwidth);
    // A very wide band gives infinity over infinity: a q that is not finite counts as none given.
    if (const double fromWidth = std::sqrt(ratio) / (ratio - 1); std::isfinite(fromWidth)) q = fromWidth;
  }
  const auto made = importedBand(type, gain, q, *freq, slope);
  if (!made) return LineRead::unread;
  band = *made;
  return LineRead::band;
}

// A number with one decimal, without a trailing ".0" unless `keep`; zero, negative zero included, is "0" or "0.0".
std::string fileNumber(double value, bool keep) {
  std::string text = fmt::format("{:.1f}", value);
  if (text == "-0.0" || text == "0.0") return keep ? "0.0" : "0";
  if (!keep && text.ends_with(".0")) text.resize(text.size() - 2);
  return text;
}

}  // namespace

std::optional<EqBand> importedBand(std::string_view type, std::optional<double> gain, std::optional<double> q,
                                   double freq, std::optional<double> slope) {
  // std::clamp lets NaN through, so values that are not finite are dropped first and then count as
  // not given.
  if (q && !std::isfinite(*q)) q.reset();
  if (gain && !std::isfinite(*gain)) gain.reset();
  EqBand band{.freq = std::isfinite(freq) ? std::clamp(freq, 20.0, 20000.0) : 1000.0};
  // A Q that is missing, zero or negative counts as 1.0, while 0.05 is raised to 0.1.
  const auto ownQ = [&] { return std::clamp(q && *q > 0 ? *q : 1.0, 0.1, 18.0); };
  if (type == "PK" || type == "PEQ") {
    if (!gain) return std::nullopt;
    band.gain = std::clamp(*gain, -24.0, 24.0);
    band.q = ownQ();
  } else if (type == "LSC" || type == "LS" || type == "HSC" || type == "HS") {
    if (!gain) return std::nullopt;
    band.shape = type.starts_with('L') ? EqShape::lowShelf : EqShape::highShelf;
    band.gain = std::clamp(*gain, -24.0, 24.0);
    // A given Q goes before a slope, and 0.71 is used when there is neither. The slope formula
    // gets the gain before it is limited.
    const double shelf = q ? *q : slope && *slope > 0 ? shelfQ(*gain, *slope) : 0.71;
    band.q = std::clamp(shelf, 0.1, 18.0);
  } else if (type == "LP" || type == "LPQ" || type == "HP" || type == "HPQ") {
    band.shape = type.starts_with('L') ? EqShape::highCut : EqShape::lowCut;
    // Cuts take neither gain nor Q from the caller; these values are fixed.
    band.q = 0.71;
    band.slope = 12;
  } else if (type == "BP" || type == "NO") {
    band.shape = type == "BP" ? EqShape::bandPass : EqShape::notch;
    band.q = ownQ();
  } else {
    return std::nullopt;
  }
  return band;
}

EqImport parseEqFile(std::string_view text) {
  EqImport out;
  size_t start = 0;
  // `end` is capped at the size, so a last line without a newline is read too; `start` then lies
  // past the size and the loop ends. Empty text makes one pass that counts nothing.
  while (start <= text.size()) {
    const size_t end = std::min(text.find('\n', start), text.size());
    const auto line = trimmed(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line.starts_with('#')) continue;
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) {
      ++out.unread;
      continue;
    }
    const auto key = lower(trimmed(line.substr(0, colon)));
    const auto value = trimmed(line.substr(colon + 1));
    if (key == "preamp") {
      const auto parts = pieces(value);
      // The preamp is checked but not stored, as exportParametricEq works out its own from the
      // bands. The unit must stand apart: "-6 dB" is accepted, "-6dB" counts as unread.
      if (parts.empty() || !parseEqNumber(parts[0])) ++out.unread;
    } else if (isFilterKey(key)) {
      EqBand band;
      switch (readFilter(value, band)) {
        case LineRead::band:
          out.bands.push_back(band);
          break;
        case LineRead::off:
          break;
        case LineRead::unread:
          ++out.unread;
          break;
      }
    } else {
      ++out.unread;
    }
  }
  return out;
}

std::string exportParametricEq(const EqBands& bands) {
  std::string out = fmt::format("Preamp: {} dB\n", fileNumber(autoPreampDb(bands), false));
  // Counts lines, not bands: a tilt takes two numbers, and a cut takes one for each section Q.
  int number = 0;
  const auto line = [&](const EqBand& band, std::string_view type, std::optional<double> gain, double q) {
    // A band that is off is still written, as OFF; parseEqFile leaves it out when reading the file
    // back.
    out +=
        fmt::format("Filter {}: {} {} Fc {} Hz", ++number, band.on ? "ON" : "OFF", type, fileNumber(band.freq, false));
    if (gain) out += fmt::format(" Gain {} dB", fileNumber(*gain, true));
    out += fmt::format(" Q {:.2f}\n", q);
  };
  for (const auto& band : bands) {
    switch (band.shape) {
      case EqShape::bell:
        line(band, "PK", band.gain, band.q);
        break;
      case EqShape::lowShelf:
        line(band, "LSC", band.gain, band.q);
        break;
      case EqShape::highShelf:
        line(band, "HSC", band.gain, band.q);
        break;
      case EqShape::tilt:
        // A tilt of 6 dB becomes a low shelf of -3 and a high shelf of +3 at the same frequency.
        line(band, "LSC", -band.gain / 2, 0.5);
        line(band, "HSC", band.gain / 2, 0.5);
        break;
      case EqShape::lowCut:
      case EqShape::highCut:
        for (const double q : cutSectionQs(band.slope))
          line(band, band.shape == EqShape::lowCut ? "HPQ" : "LPQ", std::nullopt, q);
        break;
      case EqShape::bandPass:
        line(band, "BP", std::nullopt, band.q);
        break;
      case EqShape::notch:
        line(band, "NO", std::nullopt, band.q);
        break;
    }
  }
  return out;
}

std::pair<std::string, std::string> correctionNames(std::string_view fileName) {
  const auto named = [](std::string_view model) {
    const auto kept = trimmed(model);
    return kept.empty() ? std::string("Imported correction") : std::string(kept);
  };
  // Matching uses the lowered copy and cutting uses the original, so the model keeps its case: "My
  // Model parametriceq.TXT" gives "My Model" and the source "ParametricEQ.txt".
  const auto lowered = lower(fileName);
  for (const std::string_view ending : {"ParametricEQ.txt", "FixedBandEQ.txt"})
    if (lowered.ends_with(lower(ending)))
      return {named(fileName.substr(0, fileName.size() - ending.size())), std::string(ending)};
  if (lowered == "config.txt") return {"Equalizer APO config", "config.txt"};
  const auto dot = fileName.rfind('.');
  const auto stem = dot == std::string_view::npos || dot == 0 ? fileName : fileName.substr(0, dot);
  return {named(stem), std::string(fileName)};
}

EqCorrectionPtr EqFileRead::correction() const {
  if (parsed.bands.empty()) return nullptr;
  auto [model, source] = correctionNames(fileName);
  return EqCorrection::make(std::move(model), std::move(source), parsed.bands, true, parsed.bands);
}

std::string EqFileRead::message() const {
  // Filters switched off in the file appear in neither of the two counts.
  const auto count = parsed.bands.size();
  std::string text = count == 0
                         ? fmt::format("No filters could be read from {}.", fileName)
                         : fmt::format("Read {} {} from {}.", count, count == 1 ? "filter" : "filters", fileName);
  if (parsed.unread == 1)
    text += " 1 line could not be read and was left out.";
  else if (parsed.unread > 1)
    text += fmt::format(" {} lines could not be read and were left out.", parsed.unread);
  return text;
}

}  // namespace eq
