// The list rules of the player's playlist edits, as plain functions, so that every list that mirrors libmpv's
// playlist (the player's media, the caller's sources) changes in exactly the same way.
#pragma once

#include <vector>

namespace player {

/// libmpv's playlist-move: the entry at `from` is placed before the entry that is at `to` (`to` may equal the
/// length: the entry goes last). An index outside the list leaves it unchanged.
template <class T>
std::vector<T> movedEntry(std::vector<T> list, int from, int to) {
  const int n = static_cast<int>(list.size());
  if (from < 0 || from >= n || to < 0 || to > n || to == from || to == from + 1) return list;
  T entry = std::move(list[from]);
  list.erase(list.begin() + from);
  const int target = to > from ? to - 1 : to;
  list.insert(list.begin() + target, std::move(entry));
  return list;
}

/// Where the entry at `index` is after `movedEntry(list, from, to)`.
inline int movedIndex(int index, int from, int to) {
  if (to == from || to == from + 1) return index;
  if (index == from) return to > from ? to - 1 : to;
  if (from < index && to > index) return index - 1;
  if (from > index && to <= index) return index + 1;
  return index;
}

/// The native target of moving the entry at `from` so that it ends at `to`: the move places it before the target.
inline int nativeMoveTarget(int from, int to) { return to >= from ? to + 1 : to; }

}  // namespace player
