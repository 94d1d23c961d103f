"""The type stubs describe the module as it is at run time."""

import os
import pathlib
import shutil
import subprocess
import sys
import sysconfig

import pytest

import tablesim

REPO_STUB = pathlib.Path(__file__).resolve().parents[2] / "stubs/tablesim-stubs/__init__.pyi"


def test_stubtest_finds_no_difference(tmp_path):
    pytest.importorskip("mypy")
    env = dict(os.environ)
    if REPO_STUB.exists():
        # Check the stub of this source tree, which may be newer than an installed one.
        package = tmp_path / "stubs" / "tablesim"
        package.mkdir(parents=True)
        shutil.copy(REPO_STUB, package / "__init__.pyi")
        env["MYPYPATH"] = str(tmp_path / "stubs")
    result = subprocess.run(
        [sys.executable, "-m", "mypy.stubtest", "tablesim"],
        capture_output=True, text=True, env=env, cwd=tmp_path, timeout=300, check=False,
    )
    assert result.returncode == 0, result.stdout + result.stderr


def test_installed_module_ships_its_stubs():
    module_dir = pathlib.Path(tablesim.__file__).resolve().parent
    site_dirs = {pathlib.Path(sysconfig.get_path(key)).resolve() for key in ("purelib", "platlib")}
    if module_dir not in site_dirs:
        pytest.skip("tablesim is not imported from an installed wheel")
    assert (module_dir / "tablesim-stubs" / "__init__.pyi").is_file()
