// What the rest of the program reads about the playing audiobook (its title and line, the time left, where the
// position stands in the chapter), the chapter bar's settings, and the book's menu with its bookmarks, chapters,
// speed and sleep timer. All bound to the player service; UI thread only.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "books/book.hpp"
#include "ui/fx/menu.hpp"
#include "view/color.hpp"
#include "view/core.hpp"

namespace books {
struct BookMark;
}
namespace playback {
class PlayerService;
}

namespace ui::audiobooks {

using books::Micros;

/// Returns the context whose page area a book's album page opens in; a null answer opens it from the caller's own.
using OpenBook = std::function<view::Context*()>;

/// Texts of the playing book for bars, the tray and the mini player.
struct BookNow {
  /// The book's title; without a book the current track's title; none when neither plays.
  static std::optional<std::string> nowTitle(const playback::PlayerService& player);
  /// The chapter playing, when the book has two or more chapters and the index is known.
  static std::optional<books::Chapter> chapterNow(const playback::PlayerService& player);
  /// The author and the chapter playing, joined by " · "; none without a book or when both are empty.
  static std::optional<std::string> nowBookLine(const playback::PlayerService& player);
  /// What is left of the book at the current speed; zero without a book, never negative.
  static Micros bookLeft(const playback::PlayerService& player);
};

/// "2h 5min left", or "Under a minute left" below 60 s.
std::string bookLeftLabel(Micros left);

/// Where the position stands in the chapter that holds it.
struct ChapterProgress {
  /// Into the chapter, within 0..length.
  Micros position{0};
  /// The chapter's start and length within the whole book.
  Micros start{0};
  Micros length{0};
  friend bool operator==(const ChapterProgress&, const ChapterProgress&) = default;
};

/// For a position within the current file; none without a book or a current file.
std::optional<ChapterProgress> chapterProgress(const playback::PlayerService& player, Micros positionInFile);

/// How a seek bar over one chapter is set: the same rules as the track's seek bar, applied to the chapter.
struct ChapterBar {
  double value = 0;
  bool enabled = false;
  /// The largest fraction a drag reaches: short of the last tenth of a chapter under 50 s, else of its last 5 s.
  double dragLimit = 1;
  std::array<view::Color, 4> gradient{0xFFFFB199, 0xFFFF4F9A, 0xFFB44BFF, 0xFF8B5CFF};
  double elastic = 50;
  /// Seeks the book to that fraction of the chapter.
  std::function<void(double fraction)> onSeek;
};
ChapterBar chapterBar(const std::shared_ptr<playback::PlayerService>& player, const ChapterProgress& progress);

/// A bookmark's label: its note, else "Bookmark" for a book without chapters, else the chapter it lies in.
std::string markLabel(const playback::PlayerService& player, const books::BookMark& mark);

/// One entry per chapter with its start in the book; the playing one is marked.
std::vector<fx::FxMenuEntry> chapterEntries(const std::shared_ptr<playback::PlayerService>& player);

/// The playing book's menu: add a bookmark, its bookmarks, chapters, speed, sleep timer and, with `onOpen`, "Go to
/// book". Empty while no book plays.
std::vector<fx::FxMenuEntry> bookMenu(view::Context& context, const std::shared_ptr<playback::PlayerService>& player,
                                      OpenBook onOpen = {});

/// Takes the book's place now, asks for a note and keeps the bookmark at that place; nothing without a book, while
/// it opens, or without a bookshelf.
void addBookmark(view::Context& context, const std::shared_ptr<playback::PlayerService>& player);

}  // namespace ui::audiobooks

namespace ui::audiobooks {

/// Builds its child anew as the playback position within the current file moves (in 200 ms steps), and at once on
/// every change of the player; nothing above it rebuilds for the position.
struct BookPosition {
  std::shared_ptr<playback::PlayerService> player;
  std::function<view::View(view::Context&, Micros positionInFile)> builder;
  std::shared_ptr<view::StateBase> createState() const;
};

}  // namespace ui::audiobooks
