// Planning the outputs of many inputs and working through them in parallel.
#include "jobs.h"

#include <atomic>
#include <cstring>
#include <set>
#include <thread>

#include "platform.h"

namespace nibwell_cli {
namespace {

// Turns a list of inputs into input/output pairs, then runs a callback over the pairs on several
// threads. Planning stops at the first output name that repeats an earlier one, so two jobs of a
// plan never carry the same name. Running hands out jobs through one atomic counter, so each index
// is claimed once whichever worker is free, and a second counter gathers the failures.
std::string base_of(const std::string &path) {
    size_t slash = path.find_last_of(kPathSeparators);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string strip_extension(const std::string &path) {
    size_t slash = path.find_last_of(kPathSeparators);
    size_t dot = path.find_last_of('.');
    // Only a dot inside the last path component, and not at its start, begins an extension:
    // "a.b/c" and "dir/.wav" come back whole, and "dir/x.tar.gz" loses only ".gz".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
        dot == (slash == std::string::npos ? 0 : slash + 1))
        return path;
    return path.substr(0, dot);
}

}  // namespace

int resolve_threads(int n) {
    if (n > 0) return n;
    unsigned hw = std::thread::hardware_concurrency();
    return hw ? int(hw) : 1;
}

bool plan_outputs(const std::vector<std::string> &inputs, const std::string &dir,
                  const std::string &suffix, const std::string &extension, std::vector<Job> *jobs,
                  std::string *cause) {
    std::set<std::string> seen;
    for (const std::string &in : inputs) {
        std::string stem = dir.empty() ? strip_extension(in) : strip_extension(base_of(in));
        std::string out = stem + (suffix.empty() ? extension : suffix);
        if (!dir.empty()) out = (std::strchr(kPathSeparators, dir.back()) ? dir : dir + "/") + out;
        if (!seen.insert(out).second) {
            *cause = out + ": more than one input would be written here";
            return false;
        }
        jobs->push_back({in, out});
    }
    return true;
}

int run_jobs(const std::vector<Job> &jobs, int threads,
             const std::function<bool(const Job &, int threads)> &work) {
    const int n = int(jobs.size());
    if (n == 0) return 0;
    const int workers = n < threads ? n : threads;
    // `threads` must be at least 1, as resolve_threads gives, because `workers` divides it. Eight
    // threads over three jobs make three workers with two threads each.
    const int share = threads / workers > 0 ? threads / workers : 1;
    std::atomic<int> next{0}, failed{0};
    auto loop = [&] {
        for (int i = next++; i < n; i = next++)
            if (!work(jobs[size_t(i)], share)) ++failed;
    };
    std::vector<std::thread> pool;
    // The calling thread is the first worker, so one fewer is started.
    for (int w = 1; w < workers; ++w) pool.emplace_back(loop);
    loop();
    for (std::thread &t : pool) t.join();
    return failed;
}

}  // namespace nibwell_cli
