"""The binding's ctypes records against the C compiler's layout of nibwell_host.h."""
import ctypes
import shutil
import subprocess

import pytest

from conftest import ROOT
from nibwell import _toolkit_exports as tk

MIRRORS = {"nibwell_mid_settings": tk.MidSettings, "nibwell_encoder": tk.Encoder,
           "nibwell_options": tk.Options, "nibwell_layout": tk.Layout,
           "nibwell_wav_info": tk.WavInfo}


@pytest.fixture(scope="module")
def c_layout(tmp_path_factory):
    exe = tmp_path_factory.mktemp("layout") / "c_layout"
    subprocess.run([shutil.which("cc") or "gcc", "-I", str(ROOT / "include"),
                    str(ROOT / "tests" / "python" / "c_layout.c"), "-o", str(exe)], check=True)
    lines = subprocess.run([str(exe)], stdout=subprocess.PIPE, check=True, text=True).stdout
    return dict(line.split() for line in lines.splitlines())


@pytest.mark.parametrize("record", sorted(MIRRORS))
def test_every_field_lies_where_c_puts_it(c_layout, record):
    mirror = MIRRORS[record]
    assert ctypes.sizeof(mirror) == int(c_layout[record])
    c_fields = {k.split(".", 1)[1]: int(v) for k, v in c_layout.items()
                if k.startswith(record + ".")}
    assert [name for name, *_ in mirror._fields_] == list(c_fields)
    for name, offset in c_fields.items():
        assert getattr(mirror, name).offset == offset, f"{record}.{name}"
