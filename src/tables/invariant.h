// NIBWELL_ASSERT: an invariant checked where NIBWELL_ASSERTS is defined, compiled out elsewhere.
#pragma once

#if defined(NIBWELL_ASSERTS)
#include <cstdio>
#include <cstdlib>

namespace nibwell {

// Reports the broken invariant and stops: past it, the library's bounds no
// longer hold and any further write could land anywhere.
[[noreturn]] inline void invariant_failed(const char *what, const char *file, int line) {
    std::fprintf(stderr, "%s:%d: invariant failed: %s\n", file, line, what);
    std::abort();
}

}  // namespace nibwell

#define NIBWELL_ASSERT(c) \
    ((c) ? static_cast<void>(0) : ::nibwell::invariant_failed(#c, __FILE__, __LINE__))
#else
// Not evaluated, but its names still count as used.
#define NIBWELL_ASSERT(c) static_cast<void>(sizeof(!(c)))
#endif
