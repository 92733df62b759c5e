// How long sorting a large library's titles by UTF-16 code units takes, as the library screens and the folder walk
// sort them.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "support/bench.hpp"
#include "support/private_home.hpp"

namespace {

constexpr size_t kTitles = 100'000;

// Titles of 8 to 40 characters drawn from ASCII, accented Latin, CJK and a few characters above U+FFFF.
std::vector<std::string> makeTitles() {
  const std::vector<std::string> pieces = {"a",  "B",  "z", " ",  "é", "Ö", "ß", "の",
                                           "曲", "한", "ｱ", "🎵", "0", "9", "(", "Ø"};
  std::mt19937 random(7);
  std::uniform_int_distribution<size_t> length(8, 40), piece(0, pieces.size() - 1);
  std::vector<std::string> titles(kTitles);
  for (auto& title : titles)
    for (size_t n = length(random); n > 0; --n) title += pieces[piece(random)];
  return titles;
}

}  // namespace

int main() {
  const support::PrivateHome home;
  std::vector<std::string> titles = makeTitles();
  const double ms = support::millisecondsOf([&] { std::sort(titles.begin(), titles.end(), base::text::Utf16Less{}); });
  support::reportFigure("text.sortUtf16.100k", ms, "ms", support::Better::lower, 150);
  return std::is_sorted(titles.begin(), titles.end(), base::text::Utf16Less{}) ? 0 : 1;
}
