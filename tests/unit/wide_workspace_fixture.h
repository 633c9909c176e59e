// A search workspace as ima_wide prepares it: stamps and generation at 0.
#pragma once

#include <algorithm>
#include <iterator>
#include <memory>

#include "tables/tables.h"
#include "wide/full_expansion.h"
#include "wide/key_sort.h"
#include "wide/workspace.h"

namespace nwtest {

inline std::unique_ptr<nibwell::search_workspace> fresh_workspace() {
    nibwell::init_tables();
    std::unique_ptr<nibwell::search_workspace> ws(new nibwell::search_workspace);
    std::fill(std::begin(ws->index.stamp), std::end(ws->index.stamp), 0u);
    ws->index.generation = 0;
    return ws;
}

}  // namespace nwtest
