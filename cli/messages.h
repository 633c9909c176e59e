// One-line diagnostics on stderr, "nibwell: FILE: cause", whole lines even
// when several files are worked on at once.
#pragma once

#include <string>
#include <vector>

namespace nibwell_cli {

void report(const std::string &file, const std::string &cause);
void report(const std::string &cause);
// Each line as its own "nibwell: FILE: line".
void report_lines(const std::string &file, const std::vector<std::string> &lines);

}  // namespace nibwell_cli
