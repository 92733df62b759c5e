// The line glyphs more than one screen draws, on the kit's 24-unit grid, so that a glyph has one drawing
// wherever it shows. A glyph only one screen uses stays beside that screen.
#pragma once

#include "ui/fx/icon.hpp"

namespace fx {

const FxIconData& chevronLeftIcon();
const FxIconData& chevronRightIcon();
const FxIconData& chevronUpIcon();
const FxIconData& chevronDownIcon();
const FxIconData& crossIcon();
const FxIconData& plusIcon();
const FxIconData& resetIcon();
const FxIconData& searchIcon();
const FxIconData& warningIcon();
const FxIconData& powerIcon();
const FxIconData& starIcon();
const FxIconData& pencilIcon();
const FxIconData& listIcon();
/// An album.
const FxIconData& discIcon();
/// An artist.
const FxIconData& personIcon();
/// A composer: a page of music.
const FxIconData& scoreIcon();

}  // namespace fx
