// The driver's thread pool, over pthreads (Linux, and mingw-w64's posix model).
#include "blocks/pool.h"

#include <pthread.h>

#include <atomic>
#include <thread>

#include "nibwell_host.h"

namespace nibwell_toolkit {
namespace {

// Runs numbered tasks on the calling thread and helper threads, which share one state on the
// caller's stack. Each worker claims the next number from an atomic counter, so no task is
// assigned beforehand. A failure lowers a shared limit that keeps higher-numbered tasks from
// starting, and the caller joins its helpers before returning the lowest failure's code.
constexpr int32_t kMaxThreads = 256;

struct pool_state {
    pool_task_fn task;
    void *ctx;
    int64_t tasks;
    std::atomic<int64_t> next{0};
    std::atomic<int64_t> first_failed;
    pthread_mutex_t lock;  // guards failed_result with the lowering of first_failed
    int32_t failed_result = NIBWELL_OK;
};

struct worker_arg {
    pool_state *pool;
    int32_t worker;
};

void work(pool_state *p, int32_t worker) {
    for (;;) {
        const int64_t t = p->next.fetch_add(1, std::memory_order_relaxed);
        // Tasks past a failure are not started; earlier ones still run, so
        // the lowest failing task is the same for every thread count.
        if (t >= p->tasks || t > p->first_failed.load(std::memory_order_acquire)) return;
        const int32_t r = p->task(p->ctx, t, worker);
        if (r != NIBWELL_OK) {
            pthread_mutex_lock(&p->lock);
            // Several workers can fail at once, so the comparison is made under the lock: if task
            // 7 fails and then task 5, 5 replaces it, while a later failure of 9 changes nothing.
            if (t < p->first_failed.load(std::memory_order_relaxed)) {
                p->first_failed.store(t, std::memory_order_release);
                p->failed_result = r;
            }
            pthread_mutex_unlock(&p->lock);
        }
    }
}

void *thread_main(void *arg) {
    worker_arg *w = static_cast<worker_arg *>(arg);
    work(w->pool, w->worker);
    return nullptr;
}

}  // namespace

int32_t resolve_threads(int32_t requested) {
    if (requested > 0) return requested > kMaxThreads ? kMaxThreads : requested;
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : (n > (unsigned)kMaxThreads ? kMaxThreads : (int32_t)n);
}

int32_t run_pool(int64_t tasks, int32_t threads, pool_task_fn task, void *ctx) {
    pool_state p;
    p.task = task;
    p.ctx = ctx;
    p.tasks = tasks;
    // No task number exceeds this value, so it stands for no failure yet.
    p.first_failed.store(INT64_MAX);
    pthread_mutex_init(&p.lock, nullptr);
    if (threads > kMaxThreads) threads = kMaxThreads;
    if ((int64_t)threads > tasks) threads = (int32_t)(tasks > 0 ? tasks : 1);
    pthread_t ids[kMaxThreads];
    worker_arg args[kMaxThreads];
    int32_t started = 0;
    for (int32_t w = 1; w < threads; ++w) {
        args[started] = worker_arg{&p, w};
        if (pthread_create(&ids[started], nullptr, thread_main, &args[started]) != 0) break;
        ++started;
    }
    work(&p, 0);
    // Helpers hold pointers into p and args, so they must finish before this frame ends; joining
    // them also lets failed_result be read without the lock.
    for (int32_t k = 0; k < started; ++k) pthread_join(ids[k], nullptr);
    pthread_mutex_destroy(&p.lock);
    return p.failed_result;
}

}  // namespace nibwell_toolkit
