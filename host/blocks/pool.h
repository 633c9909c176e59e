// A pool of threads for one driver call: tasks taken in order from a counter.
#ifndef NIBWELL_TOOLKIT_POOL_H
#define NIBWELL_TOOLKIT_POOL_H

#include <stdint.h>

namespace nibwell_toolkit {

// Runs task(ctx, t, worker) for t = 0 .. tasks - 1 on up to `threads`
// workers, the calling thread being worker 0 (threads < 1 counts as 1).
// A task returns NIBWELL_OK or a result code; after a failure no new task starts,
// and the code of the lowest failing task is returned, so that the outcome
// does not depend on the thread count. Threads that cannot be started leave
// their share to the others.
typedef int32_t (*pool_task_fn)(void *ctx, int64_t task, int32_t worker);
int32_t run_pool(int64_t tasks, int32_t threads, pool_task_fn task, void *ctx);

// Threads that options->threads asks for: 0 means every core.
int32_t resolve_threads(int32_t requested);

}  // namespace nibwell_toolkit

#endif
