// The one heap hook of the tests: counts and records the library's requests, refuses chosen ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tables/heap.h"

namespace nwtest {

// Installed through the work_alloc seam for its scope; one per scope, on one
// thread at a time.
class heap_refusal {
  public:
    // Refuses request number refuse_at (1 = the first; 0 refuses none) and
    // every request of more than refuse_above bytes.
    explicit heap_refusal(int refuse_at = 0, size_t refuse_above = SIZE_MAX)
        : heap_refusal(std::vector<bool>{}, refuse_above) {
        refuse_at_ = refuse_at;
    }
    // Refuses request k + 1 where by_number[k] is set; later ones are granted.
    explicit heap_refusal(std::vector<bool> by_number, size_t refuse_above = SIZE_MAX) {
        sizes_.clear();
        by_number_ = std::move(by_number);
        refuse_at_ = 0;
        refuse_above_ = refuse_above;
        nibwell::work_alloc_override = &request;
    }
    ~heap_refusal() { nibwell::work_alloc_override = nullptr; }
    heap_refusal(const heap_refusal &) = delete;
    heap_refusal &operator=(const heap_refusal &) = delete;

    int requests() const { return static_cast<int>(sizes_.size()); }
    const std::vector<size_t> &sizes() const { return sizes_; }  // in request order
    size_t largest() const {
        size_t most = 0;
        for (size_t s : sizes_) most = s > most ? s : most;
        return most;
    }
    bool refused() const { return refuse_at_ > 0 && requests() >= refuse_at_; }

    // Leaves the library's own allocator in place for a scope inside this
    // one (a nested call the test must not count or refuse).
    class pause {
      public:
        pause() : saved_(nibwell::work_alloc_override) { nibwell::work_alloc_override = nullptr; }
        ~pause() { nibwell::work_alloc_override = saved_; }
        pause(const pause &) = delete;
        pause &operator=(const pause &) = delete;

      private:
        nibwell::work_alloc_fn saved_;
    };

  private:
    static void *request(size_t bytes) {
        const size_t k = sizes_.size();
        sizes_.push_back(bytes);
        const bool refuse = static_cast<int>(k) + 1 == refuse_at_ ||
                            (k < by_number_.size() && by_number_[k]) || bytes > refuse_above_;
        if (refuse) return nullptr;
        return std::malloc(bytes == 0 ? 1 : bytes);
    }
    static inline std::vector<size_t> sizes_;
    static inline std::vector<bool> by_number_;
    static inline int refuse_at_ = 0;
    static inline size_t refuse_above_ = SIZE_MAX;
};

}  // namespace nwtest
