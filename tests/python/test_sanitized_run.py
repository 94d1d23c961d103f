"""The sanitized run (scripts/sanitize-python.sh) itself: its leak check at exit must hold up in
every process of the suite, whatever the libraries the process has loaded."""

import os
import shutil
import subprocess
import sys

import pytest

pytestmark = pytest.mark.skipif(
    not os.environ.get("TABLESIM_SANITIZED"),
    reason="checks the sanitizer setup of scripts/sanitize-python.sh, which runs it",
)

# A library with thread-local variables, whose block in each thread glibc takes from malloc.
BLOCK_LIBRARY = """
__attribute__((aligned(8))) __thread char block[72];
void *block_address(void) { return block; }
"""

# Starts threads until one gets its block 16 bytes past a page boundary (the allocator hands out
# blocks at varying offsets, so a few hundred threads find one), and keeps that thread alive so
# that the leak check at exit scans it.
PLACE_BLOCK = """
import ctypes, queue, sys, threading

library = ctypes.CDLL(sys.argv[1])
library.block_address.restype = ctypes.c_void_p
addresses = queue.Queue()
parked = threading.Event()

def touch():
    address = library.block_address()
    addresses.put(address)
    if address % 4096 == 16:
        parked.wait()

for _ in range(5000):
    thread = threading.Thread(target=touch, daemon=True)
    thread.start()
    if addresses.get() % 4096 == 16:
        print("placed")
        break
    thread.join()
"""


def test_a_thread_local_block_past_a_page_boundary_does_not_crash_the_leak_check(tmp_path):
    compiler = shutil.which("cc") or shutil.which("gcc")
    if compiler is None:
        pytest.skip("needs a C compiler")
    # The compiler runs without the sanitizer runtime: its own allocations would be reported.
    plain = {key: value for key, value in os.environ.items()
             if key not in ("LD_PRELOAD", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS")}
    source = tmp_path / "block.c"
    source.write_text(BLOCK_LIBRARY)
    library = tmp_path / "libblock.so"
    subprocess.run([compiler, "-shared", "-fPIC", "-ftls-model=global-dynamic", "-o",
                    str(library), str(source)], env=plain, check=True, capture_output=True)

    result = subprocess.run([sys.executable, "-c", PLACE_BLOCK, str(library)],
                            capture_output=True, text=True, timeout=120, check=False)
    if result.returncode == 0 and "placed" not in result.stdout:
        pytest.skip("no thread got its block 16 bytes past a page boundary")
    assert result.returncode == 0, (
        "the process crashed at exit (its sanitizer report is in the run's report files): "
        + result.stderr[-2000:]
    )
