// The lean full expansion: every arrival sorted by state, merged costs and tags in key order.
#pragma once

#include <cstdint>

#include "full_expansion.h"
#include "workspace.h"

namespace nibwell {

// Every code of every survivor, merged by state with insert_candidate's rule
// (the lowest cost wins, the first arrival keeps an equal cost, an equal cost
// from another parent marks a tie): cost, tag and, with ties, the tie mark of
// each state in ascending key order. The same states, costs, tags and marks,
// in the order of sort_by_key, as expand_full.
void expand_arrivals(arrival_space &sp, const survivor_set &survivors, int32_t x, double w,
                     bool ties);

// States list[0 .. n-1] of the last expansion of `from` become survivors
// 0 .. n-1 of dest (which must not be `from`), their predictor and step index
// rebuilt from the tag; parents and codes go into bytes 0 .. n-1 of the rows.
// A null list takes the states 0 .. n-1 in key order.
void commit_arrivals(const arrival_space &sp, const survivor_set &from, const int32_t *list, int n,
                     survivor_set &dest, uint8_t *parent_row, uint8_t *code_row);

}  // namespace nibwell
