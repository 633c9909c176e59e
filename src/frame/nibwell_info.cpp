// The identification string, with the source revision stamped in at build time.
#include "nibwell.h"
#include "nibwell_revision.h"  // generated: NIBWELL_REVISION, 40 hex digits

namespace {
const char kInfo[] = "nibwell abi=1 src=" NIBWELL_REVISION;
static_assert(sizeof(kInfo) == 18 + 40 + 1, "revision must be 40 hex digits");
}  // namespace

extern "C" NIBWELL_API const char *nibwell_info(void) {
    return kInfo;
}
