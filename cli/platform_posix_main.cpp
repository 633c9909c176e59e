// The command's entry point on POSIX systems: the arguments as they come.
#include "platform.h"

int main(int argc, char **argv) {
    return nibwell_cli::command_main(argc, argv);
}
