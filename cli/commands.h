// The subcommands: each adds itself to the app and returns its runner.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>

namespace nibwell_cli {

using Runner = std::function<int()>;  // the exit code

Runner add_encode(CLI::App &app);
Runner add_decode(CLI::App &app);
Runner add_inspect(CLI::App &app);
Runner add_compare(CLI::App &app);

}  // namespace nibwell_cli
