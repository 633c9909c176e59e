"""The command under test, as the test files run it: the build's nibwell,
or nibwell.exe with Wine first on every command line."""
import os
import shlex

NIBWELL = os.environ["NIBWELL"]
EMULATOR = shlex.split(os.environ.get("NIBWELL_EMULATOR", ""))
CMD = [*EMULATOR, NIBWELL]
SHELL_CMD = " ".join(shlex.quote(c) for c in CMD)
ON_WINE = bool(EMULATOR)
