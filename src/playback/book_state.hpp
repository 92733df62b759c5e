// What a playing book keeps beside its files in the player: its flags, its chapters and the runs that let a step
// overtaken by a newer start or end give up.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <vector>

#include "base/clock.hpp"
#include "books/book.hpp"

namespace playback {

struct BookState {
  std::optional<books::Book> book;
  /// Raised by every start and end of a book: a step that finds it changed after a wait gives up.
  int run = 0;
  /// The book played to its end.
  bool finished = false;
  /// When the player last stopped playing the book (not at its end); none after a resume or a move.
  std::optional<base::TimePoint> pausedAt;
  bool wasPlaying = false;
  bool ending = false;
  /// Openings in progress.
  int opening = 0;
  bool playWhenOpened = false;
  books::ChaptersByFile chaptersByFile;
  std::set<int> chapterReads;
  /// The time of each file's first failed chapter read.
  std::map<int, base::TimePoint> chapterFailures;
  /// The whole book's chapters, until they change.
  mutable std::optional<std::vector<books::Chapter>> chapterList;
  std::optional<int> lastChapter;
  /// The last explicit move within the book.
  std::optional<base::TimePoint> movedAt;
  /// The resume rewind is moving the position.
  bool rewinding = false;
  /// The sleep timer stopped the book at a chapter's end.
  bool stoppedAtChapterEnd = false;
};

}  // namespace playback
