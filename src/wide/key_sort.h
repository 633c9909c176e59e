// Key order of a candidate set, for the host's cost list and the commit of small sets.
#pragma once

#include "workspace.h"

namespace nibwell {

// Fills key_order (ascending key) unless the set is already sorted.
void sort_by_key(search_workspace &ws, candidate_set &set);

}  // namespace nibwell
