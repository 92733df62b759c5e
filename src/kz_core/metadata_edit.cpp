/*
 * Compares two edits field by field; the four-iterator std::equal also tells apart change lists of
 * different lengths.
 */
#include "kz_core/metadata_edit.hpp"

#include <algorithm>

namespace kz {

bool operator==(const MetadataEdit& a, const MetadataEdit& b) {
  return a.kind == b.kind && a.ids == b.ids && a.libraryId == b.libraryId && a.genresBefore == b.genresBefore &&
         std::equal(a.changes.begin(), a.changes.end(), b.changes.begin(), b.changes.end());
}

}  // namespace kz
