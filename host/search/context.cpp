// The thread-local slot of the running wide search and the callback that reads it.
#include "search/context.h"

namespace nibwell_toolkit {

namespace {
thread_local wide_context *current = nullptr;
}

context_scope::context_scope(wide_context *context) : saved_(current) {
    current = context;
}

context_scope::~context_scope() {
    current = saved_;
}

int32_t select_current(int64_t n) {
    wide_context *context = current;
    if (context == nullptr) return 0;
    return context->answer(context, n);
}

}  // namespace nibwell_toolkit
