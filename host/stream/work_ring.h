// The streaming encoder's ring of slots and the threads that code them.
//
// The caller fills slots in stream order and marks each ready; any thread
// (a worker, or the caller while it waits for room) codes a ready slot
// channel by channel; the caller hands slots back in order once all their
// channels are done. Independent slots are coded in any order; chained ones
// (a carried index, a headerless stream) code channel j of slot s only
// after channel j of slot s - 1. A failure stops the handing out of later
// slots' tasks, so the first failing slot in stream order is the same for
// every thread count.
#ifndef NIBWELL_TOOLKIT_WORK_RING_H
#define NIBWELL_TOOLKIT_WORK_RING_H

#include <pthread.h>
#include <stdint.h>

namespace nibwell_toolkit {

constexpr int32_t kMaxWorkers = 256;

// Threads that a request asks for: 0 means every core.
int32_t resolve_threads(int32_t requested);

// Codes channel `channel` of stream slot `seq` (its ring place is seq %
// slots) on thread `worker` (0: the caller, 1 .. workers: the ring's own).
// Returns NIBWELL_OK or a result code.
typedef int32_t (*ring_task_fn)(void *ctx, int64_t seq, int32_t channel, int32_t worker);

class work_ring {
  public:
    // Up to `workers` threads are started as work arrives (fewer if they
    // cannot be). NIBWELL_OK or NIBWELL_ERR_NOMEM; stop and release are safe
    // after either, and release after a zero-filled ring that never started.
    int32_t init(int32_t slots, int32_t channels, bool chained, int32_t workers, ring_task_fn task,
                 void *ctx);
    // Stops and joins the workers (each ends its running task first).
    void stop();
    void release();  // after stop: frees what init allocated

    int32_t slots() const { return slots_; }
    // The caller's side. Slot `filled()` is the one being filled; it may be
    // written while full() is false.
    int64_t filled() const { return filled_; }
    int64_t handed() const { return handed_; }
    bool full() const { return filled_ - handed_ >= slots_; }
    // The slot being filled is ready to code.
    void ready();
    // Slots from handed() on that are done, without waiting (at most those
    // ready); *result receives the result of the last one counted when it
    // failed (counting stops at a failure), else NIBWELL_OK.
    int64_t done_run(int32_t *result);
    // Waits, coding ready tasks meanwhile, until slot handed() is done;
    // returns its result. handed() < filled().
    int32_t wait_oldest();
    // The caller has handed back n done slots.
    void hand_back(int64_t n) { handed_ += n; }

  private:
    bool take(int64_t *seq, int32_t *channel);  // under lock_
    void complete(int64_t seq, int32_t channel, int32_t result);
    void start_workers();
    static void *worker_main(void *arg);
    void work(int32_t worker);

    // Set by init; the ring lives in calloc'ed objects, so it has no
    // constructor and init sets every field.
    int32_t slots_, channels_, wanted_, started_;
    bool chained_, stopping_, inited_;
    ring_task_fn task_;
    void *ctx_;
    pthread_mutex_t lock_;
    pthread_cond_t work_cv_, done_cv_;
    // Guarded by lock_: tasks handed out and slots' progress.
    int64_t filled_;
    int64_t next_task_;   // independent: seq * channels + channel
    int64_t *next_seq_;   // chained: per channel
    uint8_t *busy_;       // chained: per channel
    int32_t *remaining_;  // per ring place: channels not yet done
    int32_t *result_;     // per ring place
    int64_t failed_seq_;  // the lowest slot that failed, or INT64_MAX
    // The caller's own.
    int64_t handed_;
    pthread_t threads_[kMaxWorkers];
    struct arg {
        work_ring *ring;
        int32_t worker;
    } args_[kMaxWorkers];
};

}  // namespace nibwell_toolkit

#endif
