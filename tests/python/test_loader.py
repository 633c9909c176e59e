"""Where the binding looks for the module and the toolkit, and what it refuses."""
import os
import pathlib
import shutil
import subprocess
import sys

import pytest

import nibwell
from conftest import ROOT
from nibwell import _library, _loader


@pytest.mark.parametrize("system, machine, name", [
    ("Linux", "x86_64", "nibwell-linux_x86_64.so"),
    ("Linux", "aarch64", "nibwell-linux_aarch64.so"),
    ("Windows", "AMD64", "nibwell-win_amd64.dll"),
    ("Darwin", "arm64", "nibwell-darwin_arm64.dylib"),
])
def test_file_names_follow_the_build(system, machine, name):
    assert _loader.file_name("nibwell", system, machine) == name
    toolkit = _loader.file_name("nibwell_host", system, machine)
    assert toolkit == name.replace("nibwell-", "nibwell_host-")


# (explicit, environment, expected order) on Windows, with the package in C:\py\nibwell.
WINDOWS_ORDER = [
    (None, None, [("beside the package", r"C:\py\nibwell\nibwell-win_amd64.dll"),
                  ("loader path", "nibwell-win_amd64.dll")]),
    (None, r"D:\x\nibwell-win_amd64.dll", [("environment", r"D:\x\nibwell-win_amd64.dll")]),
    (r"E:\m.dll", r"D:\x\nibwell-win_amd64.dll", [("explicit path", r"E:\m.dll")]),
    (None, "", [("beside the package", r"C:\py\nibwell\nibwell-win_amd64.dll"),
                ("loader path", "nibwell-win_amd64.dll")]),
]


@pytest.mark.parametrize("explicit, env, order", WINDOWS_ORDER)
def test_search_order_on_windows(explicit, env, order):
    assert _loader.search_order("nibwell", explicit, env, r"C:\py\nibwell", "Windows",
                                "AMD64") == order


def test_search_order_on_linux_and_a_directory_given(tmp_path):
    name = "nibwell_host-linux_x86_64.so"
    assert _loader.search_order("nibwell_host", None, None, "/site/nibwell", "Linux",
                                "x86_64") == [("beside the package", "/site/nibwell/" + name),
                                              ("loader path", name)]
    assert _loader.search_order("nibwell_host", tmp_path, None, "/site/nibwell", "Linux",
                                "x86_64") == [("explicit path", str(tmp_path / name))]


def run_python(code, env_changes, cwd=None):
    env = {k: v for k, v in os.environ.items()
           if k not in (_loader.MODULE_ENV, _loader.TOOLKIT_ENV, "LD_LIBRARY_PATH")}
    env.update(env_changes)
    done = subprocess.run([sys.executable, "-c", code], env=env, cwd=cwd, text=True,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    assert done.returncode == 0, done.stdout
    return done.stdout


SOURCE = f"import sys; sys.path.insert(0, {str(ROOT / 'python')!r}); import nibwell\n"
SHOW = "lib = nibwell.load(); print(lib.module_path); print(lib.toolkit_path)\n"


def test_explicit_path_then_environment(module_path):
    env = {_loader.MODULE_ENV: "/nowhere/nibwell.so"}
    out = run_python(SOURCE + f"print(nibwell.load({module_path!r}).module_path)", env)
    assert out.split() == [module_path]
    out = run_python(SOURCE + """
try:
    nibwell.load()
except nibwell.LoadError as e:
    print(isinstance(e, OSError), e)
""", env)
    assert out.startswith("True load: the nibwell module not found; tried /nowhere/nibwell.so "
                          "(environment:")
    assert "NIBWELL_LIBRARY" in out


def test_on_the_loader_path_when_nothing_else_has_it(module_path):
    build = str(pathlib.Path(module_path).parent)
    if any(pathlib.Path(ROOT, "python", "nibwell").glob("nibwell*-*.so")):
        pytest.skip("built modules were copied beside the source package")
    out = run_python(SOURCE + SHOW, {"LD_LIBRARY_PATH": build})
    assert out.split() == [_loader.file_name("nibwell"), _loader.file_name("nibwell_host")]
    out = run_python(SOURCE + """
try:
    nibwell.greedy([1])
except nibwell.LoadError as e:
    print(e)
""", {})
    beside = ROOT / "python" / "nibwell" / _loader.file_name("nibwell")
    assert f"{beside} (beside the package: absent)" in out
    assert f"{_loader.file_name('nibwell')} (loader path:" in out


# The build stages the package with its libraries in its python/ folder: a
# plain offline pip install of that folder gives a package that finds them.
def test_pip_installs_offline_from_the_build_with_the_libraries(tmp_path, module_path):
    stage = pathlib.Path(os.environ.get("NIBWELL_PYTHON_STAGE",
                                        pathlib.Path(module_path).parent / "python"))
    if not (stage / "pyproject.toml").exists():
        pytest.skip(f"no staged package in {stage}")
    subprocess.run([sys.executable, "-m", "pip", "install", "--quiet", "--no-build-isolation",
                    "--no-deps", "--no-index", "--target", str(tmp_path / "site"), str(stage)],
                   check=True, cwd=tmp_path)
    out = run_python("import nibwell\n" + SHOW + "print(nibwell.__version__)",
                     {"PYTHONPATH": str(tmp_path / "site")}, cwd=tmp_path)
    beside = tmp_path / "site" / "nibwell"
    *paths, version = out.split()
    assert paths == [str(beside / _loader.file_name(s)) for s in ("nibwell", "nibwell_host")]
    assert version == nibwell.__version__


@pytest.fixture
def restore_library():
    saved = _library._current
    yield
    _library._current = saved


def shared_library(tmp_path, name, source):
    (tmp_path / f"{name}.c").write_text(source)
    lib = tmp_path / f"{name}.so"
    subprocess.run([shutil.which("cc") or "gcc", "-shared", "-fPIC", str(tmp_path / f"{name}.c"),
                    "-o", str(lib)], check=True)
    return lib


def test_a_library_of_another_interface_is_refused(tmp_path, restore_library):
    other = shared_library(tmp_path, "other",
                           'const char *nibwell_info(void) { return "nibwell abi=2 src=0"; }\n')
    plain = shared_library(tmp_path, "plain", "int no_info(void) { return 0; }\n")
    with pytest.raises(nibwell.LoadError, match=r"identifies as 'nibwell abi=2 src=0'; "
                                                r"this binding needs 'nibwell abi=1'"):
        nibwell.load(other)
    with pytest.raises(nibwell.LoadError, match="is not a nibwell module"):
        nibwell.load(plain)
    with pytest.raises(nibwell.LoadError, match="is not the nibwell toolkit"):
        nibwell.load(toolkit=plain).toolkit()
    # A toolkit of another major version has records of another layout.
    old = shared_library(tmp_path, "old", "int nibwell_host_version(void) { return 10203; }\n"
                         "const char *nibwell_strerror(int r) { return r ? \"\" : \"\"; }\n"
                         "int nibwell_encode(void) { return 0; }\n")
    with pytest.raises(nibwell.LoadError, match=r"is toolkit version 1\.2\.3; this binding "
                                                r"needs 2\.x"):
        nibwell.load(toolkit=old).toolkit()
