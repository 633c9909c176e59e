// Work-buffer heap on top of malloc, with a replaceable allocator for tests.
#include "heap.h"

#include <cstdlib>

namespace nibwell {

work_alloc_fn work_alloc_override = nullptr;

void *work_alloc(size_t bytes) {
    if (work_alloc_override) return work_alloc_override(bytes);
    return std::malloc(bytes == 0 ? 1 : bytes);
}

void work_free(void *block) {
    std::free(block);
}

}  // namespace nibwell
