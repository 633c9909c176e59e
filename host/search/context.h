// The running wide search's context, in a thread-local slot: the module's callback has no user
// pointer.
#ifndef NIBWELL_TOOLKIT_SEARCH_CONTEXT_H
#define NIBWELL_TOOLKIT_SEARCH_CONTEXT_H

#include <stdint.h>

namespace nibwell_toolkit {

struct wide_context;

// Answers one offer of n costs: writes K indices into context->selection and
// returns 1, or returns 0 to stop the search.
typedef int32_t (*answer_fn)(wide_context *context, int64_t n);

struct wide_context {
    answer_fn answer;
    const double *costs;  // the module's cost list, 16 * K entries
    int64_t *selection;   // read back by the module, K entries
    int32_t k;
    void *owner;  // the answering side's own state
};

// Makes a context current on this thread for its lifetime and restores the
// one before, so that a callback may run a search of its own.
class context_scope {
  public:
    explicit context_scope(wide_context *context);
    ~context_scope();
    context_scope(const context_scope &) = delete;
    context_scope &operator=(const context_scope &) = delete;

  private:
    wide_context *saved_;
};

// The callback handed to ima_wide: forwards to this thread's current context.
int32_t select_current(int64_t n);

}  // namespace nibwell_toolkit

#endif
