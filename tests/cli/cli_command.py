"""The command under test, as the test files run it: the build's nibwell,
or nibwell.exe with Wine first on every command line."""
import os
import shlex
import subprocess

NIBWELL = os.environ["NIBWELL"]
EMULATOR = shlex.split(os.environ.get("NIBWELL_EMULATOR", ""))
CMD = [*EMULATOR, NIBWELL]
SHELL_CMD = " ".join(shlex.quote(c) for c in CMD)
ON_WINE = bool(EMULATOR)


def run_command(args, **kw):
    """subprocess.run of the command. Under Wine a start that fails before
    the program runs exits non-zero and, with WINEDEBUG=-all, says nothing;
    the command itself never fails without a line on stderr, so such a run
    is tried once more."""
    p = subprocess.run([*CMD, *args], **kw)
    if ON_WINE and p.returncode != 0 and not p.stdout and not p.stderr:
        p = subprocess.run([*CMD, *args], **kw)
    return p
