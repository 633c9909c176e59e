// Work-buffer heap: the one place that asks the C heap, so tests can refuse.
#pragma once

#include <cstddef>

namespace nibwell {

// Returns nullptr when refused. Never called inside a per-sample loop.
void *work_alloc(size_t bytes);
void work_free(void *block);  // null does nothing

// Test seam: when set, work_alloc asks this instead of malloc. Hidden inside
// the module; only an in-process test can reach it.
using work_alloc_fn = void *(*)(size_t bytes);
extern work_alloc_fn work_alloc_override;

}  // namespace nibwell
