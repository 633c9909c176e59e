// The search mirror: the module's plain-mode search replayed in the toolkit, so that every offered
// cost has a known coder state.
#ifndef NIBWELL_TOOLKIT_SEARCH_MIRROR_H
#define NIBWELL_TOOLKIT_SEARCH_MIRROR_H

#include <stdint.h>

#include "search/policy.h"
#include "search/search_tables.h"

namespace nibwell_toolkit {

constexpr int32_t kMaxSurvivors = 64;

// Follows ima_wide in plain mode sample by sample: survivors extended by all
// sixteen codes, arrivals at one state merged keeping the first cheapest in
// survivor-major, code-minor order, candidates in state-key order; samples
// with K or fewer states are taken whole, exactly as the module takes them
// without asking. The host's answers drive it from the callback.
class search_mirror {
  public:
    // traceback: keep parents and codes (K * count bytes each, allocated
    // here) so that finish() can trace the codes. False when refused.
    bool start(const int32_t *samples, const double *weights, int64_t count, int32_t predictor,
               int32_t step_index, int32_t k, bool traceback);
    void release();

    // Runs the forced samples up to the next one with more than K states and
    // leaves its candidates in offered(). False when the stream ends first.
    bool next_choice();
    offer offered() const;

    // The answer to offered(): selection[j] becomes survivor j.
    void commit(const int64_t *selection);

    // Runs the forced samples to the end; false when one needs a choice.
    bool finish();
    // The traced path of finish(): final state and the codes, compared.
    bool result_matches(const uint8_t *codes, const int32_t *state) const;

  private:
    void expand();
    void take_all();
    void record(int32_t j, uint16_t tag);

    const code_tables *tables_;
    const int32_t *samples_;
    const double *weights_;
    int64_t count_;
    int64_t t_;  // the sample expanded last, or the next one to expand
    int32_t k_;
    uint8_t *parent_;  // K bytes per sample, or null
    uint8_t *code_;

    int32_t survivors_;
    int32_t s_predictor_[kMaxSurvivors];
    int32_t s_index_[kMaxSurvivors];
    double s_cost_[kMaxSurvivors];

    int32_t n_;  // candidates of sample t_, in key order
    int32_t c_predictor_[kMaxCandidates];
    int32_t c_index_[kMaxCandidates];
    double c_cost_[kMaxCandidates];
    uint16_t c_tag_[kMaxCandidates];  // parent * 16 + code

    // Arrivals before the merge, by arrival number (parent * 16 + code).
    int32_t a_predictor_[kMaxCandidates];
    double a_cost_[kMaxCandidates];
    uint64_t key_[kMaxCandidates];  // sort entries, and their other buffer
    uint64_t sort_[kMaxCandidates];
};

}  // namespace nibwell_toolkit

#endif
