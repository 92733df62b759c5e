// How much memory the slab pools hold mapped, for the look that hands the allocator's free pages back.
#pragma once

#include <cstddef>

namespace base {

/// The bytes of every `SlabPool`'s slabs mapped now, the spares among them. They are the program's own mappings,
/// beside the allocator's figures: memory in use, not free memory the allocator holds.
std::size_t slabBytesMapped();

}  // namespace base
