// The toolkit's version number, as the library was built.
#include "nibwell_host.h"

extern "C" int32_t nibwell_host_version(void) {
    return NIBWELL_HOST_VERSION_NUMBER;
}
