// The ring's scheduling under one lock, over pthreads (Linux, and
// mingw-w64's posix model). Tasks are whole block channels or pieces, long
// enough that one lock per task costs nothing to speak of.
#include "stream/work_ring.h"

#include <stdlib.h>

#include <thread>

#include "nibwell_host.h"

namespace nibwell_toolkit {

// Shares out the coding of ring slots, one channel per task, between worker threads and the
// calling thread. ready() opens a slot's tasks and may start workers; both work() and
// wait_oldest() then loop through take(), the task callback and complete(). The counters they
// share change under lock_, which is dropped while a task runs. done_run() and wait_oldest() only
// report on slots from handed_ on; the caller advances it with hand_back(). stop() must come
// before release().
int32_t resolve_threads(int32_t requested) {
    if (requested > 0) return requested > kMaxWorkers ? kMaxWorkers : requested;
    const unsigned n = std::thread::hardware_concurrency();
    // hardware_concurrency() may return 0 when the count is unknown; that becomes one thread.
    return n == 0 ? 1 : (n > (unsigned)kMaxWorkers ? kMaxWorkers : (int32_t)n);
}

int32_t work_ring::init(int32_t slots, int32_t channels, bool chained, int32_t workers,
                        ring_task_fn task, void *ctx) {
    slots_ = slots;
    channels_ = channels;
    started_ = 0;
    stopping_ = inited_ = false;
    filled_ = next_task_ = handed_ = 0;
    failed_seq_ = INT64_MAX;
    chained_ = chained;
    // At most 255 workers: a request for 300 gives ids 1 .. 255, and the caller as 0 makes
    // kMaxWorkers.
    wanted_ = workers > kMaxWorkers - 1 ? kMaxWorkers - 1 : workers;
    task_ = task;
    ctx_ = ctx;
    remaining_ = static_cast<int32_t *>(calloc((size_t)slots, sizeof(int32_t)));
    result_ = static_cast<int32_t *>(calloc((size_t)slots, sizeof(int32_t)));
    next_seq_ = static_cast<int64_t *>(calloc((size_t)channels, sizeof(int64_t)));
    busy_ = static_cast<uint8_t *>(calloc((size_t)channels, 1));
    // inited_ is still false here, so release() only frees, and a later stop() returns at once.
    if (!remaining_ || !result_ || !next_seq_ || !busy_) {
        release();
        return NIBWELL_ERR_NOMEM;
    }
    pthread_mutex_init(&lock_, nullptr);
    pthread_cond_init(&work_cv_, nullptr);
    pthread_cond_init(&done_cv_, nullptr);
    inited_ = true;
    return NIBWELL_OK;
}

void work_ring::stop() {
    if (!inited_) return;
    pthread_mutex_lock(&lock_);
    stopping_ = true;
    pthread_cond_broadcast(&work_cv_);
    pthread_mutex_unlock(&lock_);
    // Joined without lock_, since each worker needs it to see stopping_ and leave.
    for (int32_t k = 0; k < started_; ++k) pthread_join(threads_[k], nullptr);
    started_ = 0;
}

void work_ring::release() {
    if (inited_) {
        pthread_cond_destroy(&done_cv_);
        pthread_cond_destroy(&work_cv_);
        pthread_mutex_destroy(&lock_);
        inited_ = false;
    }
    free(remaining_), free(result_), free(next_seq_), free(busy_);
    remaining_ = result_ = nullptr;
    next_seq_ = nullptr;
    busy_ = nullptr;
}

bool work_ring::take(int64_t *seq, int32_t *channel) {
    if (!chained_) {
        // Slots after the failed one are held back, but its own remaining channels still run, so
        // its count reaches 0 and a waiter returns.
        if (next_task_ >= filled_ * channels_ || next_task_ / channels_ > failed_seq_) return false;
        *seq = next_task_ / channels_;
        *channel = (int32_t)(next_task_ % channels_);
        ++next_task_;
        return true;
    }
    // The channel furthest behind goes first, so that slots complete in order.
    int32_t pick = -1;
    for (int32_t j = 0; j < channels_; ++j) {
        if (busy_[j] || next_seq_[j] >= filled_ || next_seq_[j] > failed_seq_) continue;
        if (pick < 0 || next_seq_[j] < next_seq_[pick]) pick = j;
    }
    if (pick < 0) return false;
    *seq = next_seq_[pick]++;
    *channel = pick;
    // Keeps slot s + 1 of this channel from being taken while slot s is still being coded.
    busy_[pick] = 1;
    return true;
}

void work_ring::complete(int64_t seq, int32_t channel, int32_t result) {
    // Places are reused: with 3 slots, seq 7 lands in place 1, as seq 4 did.
    const int32_t place = (int32_t)(seq % slots_);
    if (result != NIBWELL_OK) {
        if (result_[place] == NIBWELL_OK) result_[place] = result;
        if (seq < failed_seq_) failed_seq_ = seq;
    }
    if (--remaining_[place] == 0) pthread_cond_broadcast(&done_cv_);
    // Only a chained completion makes another task available, so only then are workers woken.
    if (chained_) {
        busy_[channel] = 0;
        pthread_cond_broadcast(&work_cv_);
    }
}

void work_ring::work(int32_t worker) {
    pthread_mutex_lock(&lock_);
    for (;;) {
        int64_t seq;
        int32_t channel;
        while (!stopping_ && !take(&seq, &channel)) pthread_cond_wait(&work_cv_, &lock_);
        // Tested before seq and channel are used: when stopping, take() was not called and they
        // are unset.
        if (stopping_) break;
        pthread_mutex_unlock(&lock_);
        const int32_t r = task_(ctx_, seq, channel, worker);
        pthread_mutex_lock(&lock_);
        complete(seq, channel, r);
    }
    pthread_mutex_unlock(&lock_);
}

void *work_ring::worker_main(void *p) {
    arg *a = static_cast<arg *>(p);
    a->ring->work(a->worker);
    return nullptr;
}

// Under lock_: one more worker while there are more waiting tasks than
// workers, up to the number asked for.
void work_ring::start_workers() {
    int64_t waiting = 0;
    if (!chained_) {
        waiting = filled_ * channels_ - next_task_;
    } else {
        for (int32_t j = 0; j < channels_; ++j) waiting += !busy_[j] && next_seq_[j] < filled_;
    }
    // With 2 channels, a first independent slot gives waiting = 2, so at most two workers start
    // even if wanted_ is 8. They block on lock_ until ready() releases it.
    while (started_ < wanted_ && started_ < waiting) {
        args_[started_] = arg{this, started_ + 1};
        if (pthread_create(&threads_[started_], nullptr, worker_main, &args_[started_]) != 0) {
            wanted_ = started_;  // the others' share goes to those running
            break;
        }
        ++started_;
    }
}

void work_ring::ready() {
    pthread_mutex_lock(&lock_);
    // The caller must have seen full() false, or this resets the counters of a slot not yet handed
    // back.
    const int32_t place = (int32_t)(filled_ % slots_);
    remaining_[place] = channels_;
    result_[place] = NIBWELL_OK;
    ++filled_;
    start_workers();
    pthread_cond_broadcast(&work_cv_);
    pthread_mutex_unlock(&lock_);
}

int64_t work_ring::done_run(int32_t *result) {
    *result = NIBWELL_OK;
    int64_t n = 0;
    pthread_mutex_lock(&lock_);
    for (int64_t seq = handed_; seq < filled_; ++seq, ++n) {
        const int32_t place = (int32_t)(seq % slots_);
        // Stops at the first unfinished slot, so finished ones behind it wait their turn.
        if (remaining_[place] != 0) break;
        if (result_[place] != NIBWELL_OK) {
            *result = result_[place];
            break;
        }
    }
    pthread_mutex_unlock(&lock_);
    return n;
}

int32_t work_ring::wait_oldest() {
    const int32_t place = (int32_t)(handed_ % slots_);
    pthread_mutex_lock(&lock_);
    while (remaining_[place] != 0) {
        int64_t seq;
        int32_t channel;
        // The task may belong to a later slot; the oldest one's last channels may already be
        // running on workers.
        if (take(&seq, &channel)) {
            pthread_mutex_unlock(&lock_);
            const int32_t r = task_(ctx_, seq, channel, 0);
            pthread_mutex_lock(&lock_);
            complete(seq, channel, r);
            continue;
        }
        pthread_cond_wait(&done_cv_, &lock_);
    }
    const int32_t r = result_[place];
    pthread_mutex_unlock(&lock_);
    return r;
}

}  // namespace nibwell_toolkit
