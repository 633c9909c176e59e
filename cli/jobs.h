// Many files at once within one thread budget.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace nibwell_cli {

struct Job {
    std::string input, output;
};

// Output names for inputs: `dir`/stem + `extension`, or with `suffix` the
// input's stem + suffix (in `dir` when given). False with *cause on two
// inputs that would share an output.
bool plan_outputs(const std::vector<std::string> &inputs, const std::string &dir,
                  const std::string &suffix, const std::string &extension, std::vector<Job> *jobs,
                  std::string *cause);

// Runs work(job, threads) for every job, up to `threads` files at once, each
// given an equal share of the threads; returns how many failed. The files
// are independent: one failing does not stop the others.
int run_jobs(const std::vector<Job> &jobs, int threads,
             const std::function<bool(const Job &, int threads)> &work);

// All cores when n is 0.
int resolve_threads(int n);

}  // namespace nibwell_cli
