// One line for each result code the toolkit returns.
#include "nibwell_host.h"

extern "C" const char *nibwell_strerror(int32_t result) {
    switch (result) {
        case IMA_OK:
            return "success";
        case IMA_ERR_ARG:
            return "invalid argument";
        case IMA_ERR_NOMEM:
            return "out of memory";
        case IMA_ERR_CALLBACK:
            return "the selection callback refused";
        case IMA_ERR_SELECTION:
            return "the selection callback gave an invalid answer";
        case NIBWELL_ERR_MIRROR:
            return "the search mirror disagreed with the module";
        case NIBWELL_ERR_FORMAT:
            return "malformed or unsupported container";
        case NIBWELL_ERR_SPACE:
            return "output buffer too small";
        case NIBWELL_ERR_IO:
            return "a read, write or seek callback failed";
        default:
            return "unknown result code";
    }
}
