// The diagnostics, serialised so that lines from parallel files never mix.
#include "messages.h"

#include <cstdio>
#include <mutex>

namespace nibwell_cli {
namespace {
std::mutex g_lock;
}

void report(const std::string &file, const std::string &cause) {
    std::lock_guard<std::mutex> lock(g_lock);
    std::fprintf(stderr, "nibwell: %s: %s\n", file.c_str(), cause.c_str());
}

void report(const std::string &cause) {
    std::lock_guard<std::mutex> lock(g_lock);
    std::fprintf(stderr, "nibwell: %s\n", cause.c_str());
}

void report_lines(const std::string &file, const std::vector<std::string> &lines) {
    for (const std::string &line : lines) report(file, line);
}

}  // namespace nibwell_cli
