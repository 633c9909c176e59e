// nibwell: the command's subcommands and --version, behind each system's entry point.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>

#include "commands.h"
#include "nibwell_host.h"
#include "platform.h"

// Sets up the command line, parses it and runs the subcommand that was chosen. Each add function
// registers its subcommand on the shared app and returns a runner, so all are called before
// parsing. The runners are then tried in turn until one returns an exit code of zero or more.
int nibwell_cli::command_main(int argc, char **argv) {
    nibwell_cli::install_interrupt_cleanup();
    CLI::App app("nibwell: IMA ADPCM encoder and decoder", "nibwell");
    // "/x" is a path here on every system, never an option.
    app.allow_windows_style_options(false);
    app.require_subcommand(1);
    app.footer(
        "\nExamples:\n"
        "  nibwell encode song.flac song.wav\n"
        "  nibwell decode song.wav song-pcm.wav\n"
        "  nibwell inspect song.wav\n"
        "  nibwell compare song.flac song.wav\n"
        "\nnibwell SUBCOMMAND --help shows each subcommand's options.");
    const int32_t v = nibwell_host_version();
    // The version is one number with two decimal digits each for minor and patch: 10203 prints as
    // 1.2.3.
    app.set_version_flag("--version", "nibwell " + std::to_string(v / 10000) + "." +
                                          std::to_string(v / 100 % 100) + "." +
                                          std::to_string(v % 100) + "\n" + nibwell_info());
    nibwell_cli::Runner runners[] = {nibwell_cli::add_encode(app), nibwell_cli::add_decode(app),
                                     nibwell_cli::add_inspect(app), nibwell_cli::add_compare(app)};
    // The help and version exceptions derive from ParseError in CLI11, so they must be caught
    // before it, or asking for help would be reported as an error.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        // One line, like every other error; --help says the rest.
        std::fprintf(stderr, "nibwell: %s\n", e.what());
        return 2;
    }
    for (nibwell_cli::Runner &run : runners) {
        int rc = run();
        // A negative code means this runner had nothing to do, so the next one is tried.
        if (rc >= 0) return rc;
    }
    return 2;
}
