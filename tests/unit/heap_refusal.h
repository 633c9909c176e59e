// Counts the library's heap requests and refuses a chosen one, through the
// work_alloc seam; one per scope, on one thread at a time.
#pragma once

#include <cstddef>
#include <cstdlib>

#include "tables/heap.h"

namespace nwtest {

class heap_refusal {
  public:
    // Refuses request number refuse_at (1 = the first); 0 refuses none and
    // only counts.
    explicit heap_refusal(int refuse_at = 0) {
        seen_ = 0;
        refuse_at_ = refuse_at;
        nibwell::work_alloc_override = &request;
    }
    ~heap_refusal() { nibwell::work_alloc_override = nullptr; }
    heap_refusal(const heap_refusal &) = delete;
    heap_refusal &operator=(const heap_refusal &) = delete;

    int requests() const { return seen_; }  // all requests made in this scope
    bool refused() const { return refuse_at_ > 0 && seen_ >= refuse_at_; }

  private:
    static void *request(size_t bytes) {
        if (++seen_ == refuse_at_) return nullptr;
        return std::malloc(bytes == 0 ? 1 : bytes);
    }
    static inline int seen_ = 0;
    static inline int refuse_at_ = 0;
};

}  // namespace nwtest
