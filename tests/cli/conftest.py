"""What every test file of the command shares: Wine made ready once."""
import os
import pathlib
import subprocess

import pytest

from cli_command import CMD, EMULATOR, ON_WINE


# Wine's first program of a session starts the server and its services,
# which keep the standard streams they inherit: a test reading a pipe would
# wait seconds for them to let go. So they are started once, on no pipe, and
# kept for half a minute between programs (they end by themselves).
@pytest.fixture(scope="session", autouse=True)
def wine_started():
    if ON_WINE:
        quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                     stderr=subprocess.DEVNULL)
        server = pathlib.Path(EMULATOR[0]).with_name("wineserver")
        prefix = pathlib.Path(os.environ.get("WINEPREFIX", pathlib.Path.home() / ".wine"))
        prefix.mkdir(parents=True, exist_ok=True)  # the server starts only in a folder
        # (Where one runs already, most likely an earlier run's, it is kept.)
        subprocess.run([server, "-p30"], **quiet)
        subprocess.run([*CMD, "--version"], timeout=120, **quiet)
