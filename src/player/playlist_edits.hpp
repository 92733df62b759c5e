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

/// Where the entry at `index` stands after libmpv's playlist-move from `from` to `to` in a list of `n` entries: the
/// moved entry goes to its new place, the others close up behind it or make room for it.
inline int indexAfterMove(int index, int n, int from, int to) {
  if (from < 0 || from >= n || to < 0 || to > n || to == from || to == from + 1) return index;
  const int target = to > from ? to - 1 : to;
  if (index == from) return target;
  const int closed = index > from ? index - 1 : index;
  return closed >= target ? closed + 1 : closed;
}

/// The native target of moving the entry at `from` so that it ends at `to`: the move places it before the target.
inline int nativeMoveTarget(int from, int to) { return to >= from ? to + 1 : to; }

}  // namespace player
