// Feeds arbitrary text to the reading of what the tag sheet pastes, as the sheet reads the clipboard: rows of cells,
// none holding a tab or a line break, and the block the sheet copies of them pastes back as the same cells (line
// breaks in cells turn into spaces). A block of one empty cell copies as no text, which pastes nothing.
#include <string>
#include <vector>

#include "ui/tag_sheet/sheet_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ui::tag_sheet;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto block = parseTabSeparated(text);
  for (const auto& row : block) {
    if (row.empty()) __builtin_trap();
    for (const auto& cell : row)
      if (cell.find_first_of("\t\n") != std::string::npos) __builtin_trap();
  }
  if (block.empty() || (block.size() == 1 && block[0] == std::vector<std::string>{""})) return 0;
  const auto again = parseTabSeparated(tabSeparated(block));
  for (auto& row : block)
    for (auto& cell : row)
      for (auto& c : cell)
        if (c == '\r') c = ' ';
  if (again != block) __builtin_trap();
  return 0;
}
