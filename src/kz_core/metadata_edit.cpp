#include "kz_core/metadata_edit.hpp"

namespace kz {

const MetadataValue* MetadataEdit::changeOf(MetadataField field) const {
  for (const auto& [changed, value] : changes)
    if (changed == field) return &value;
  return nullptr;
}

}  // namespace kz
