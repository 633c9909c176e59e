// One line for each result code the toolkit returns.
#include "nibwell_host.h"

// The toolkit passes the module's results through as its own.
static_assert(NIBWELL_OK == IMA_OK && NIBWELL_ERR_ARG == IMA_ERR_ARG &&
                  NIBWELL_ERR_NOMEM == IMA_ERR_NOMEM && NIBWELL_ERR_CALLBACK == IMA_ERR_CALLBACK &&
                  NIBWELL_ERR_SELECTION == IMA_ERR_SELECTION,
              "the toolkit's result codes carry the module's values");

// Maps a result code to a fixed English line through one switch. The strings are literals, so the
// caller never frees them and the pointer stays valid. Because the assertion above ties the first
// five codes to the module's, a module result can be passed in directly: IMA_ERR_NOMEM, -2, gives
// "out of memory".
extern "C" const char *nibwell_strerror(int32_t result) {
    switch (result) {
        case NIBWELL_OK:
            return "success";
        case NIBWELL_ERR_ARG:
            return "invalid argument";
        case NIBWELL_ERR_NOMEM:
            return "out of memory";
        case NIBWELL_ERR_CALLBACK:
            return "the selection callback refused";
        case NIBWELL_ERR_SELECTION:
            return "the selection callback gave an invalid answer";
        case NIBWELL_ERR_MIRROR:
            return "the search mirror disagreed with the module";
        case NIBWELL_ERR_FORMAT:
            return "malformed or unsupported container";
        case NIBWELL_ERR_SPACE:
            return "output buffer too small";
        case NIBWELL_ERR_IO:
            return "a read, write or seek callback failed";
        // Catches positive values and those below -8, so the result is never null.
        default:
            return "unknown result code";
    }
}
