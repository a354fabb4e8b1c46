"""examples/caller.py, the example of a calling process, on a clean task and
on a damaged one: it starts qrbatch, reports the heartbeat while the run
lasts, reads the run record, runs qrbatch-verify -report and prints the
verdict and the reprint list, exiting 0 only for a task that is proven."""
import os
import re
import subprocess
import sys

import pytest

from conftest import BIN, REPO, VERIFY_BIN, WINE, check_report

CALLER = REPO / "examples" / "caller.py"
DELAY_LIB = os.environ.get("QRBATCH_DELAY_LIB", "")

pytestmark = pytest.mark.skipif(bool(WINE), reason="the caller starts the programs itself, not through Wine")


def caller(task, prefix="P-", amount=100, env=None, extra=()):
    cmd = [sys.executable, str(CALLER), "--qrbatch", BIN, "--verify", VERIFY_BIN, "-taskId", str(task.id),
           "-input", str(task.root), "-qrAmount", str(amount), "-prefix", prefix] + list(extra)
    proc = subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, timeout=600, env=env)
    return proc.returncode, proc.stdout.decode("utf-8"), proc.stderr.decode("utf-8")


def report_of(task):
    return check_report((task.root / "Client" / f"task{task.id}-verify.json").read_bytes())


def test_clean_task_is_proven_and_its_heartbeat_watched(task):
    """Each image's close waits 20 ms, one worker: a run of some 4 s, in
    which the heartbeat (every 2 s) rises at least once."""
    if not DELAY_LIB:
        pytest.skip("QRBATCH_DELAY_LIB (bench/e2e/delay_io.c, built by CTest) is not set")
    task.write("codes.txt", "".join(f"C{i}\n" for i in range(200)))
    env = dict(os.environ, LD_PRELOAD=DELAY_LIB, DELAY_CLOSE_US="20000",
               ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0")
    rc, out, err = caller(task, amount=200, env=env, extra=["-count", "50", "-threadCount", "1"])
    assert rc == 0, (out, err)
    ended = out.index("== qrbatch ended with exit status 0")
    beats = [int(b) for b in re.findall(r"^== heartbeat (\d+)$", out[:ended], re.M)]
    assert len(beats) >= 2 and beats == sorted(beats), out  # seen rising while the run lasted
    assert "== run record: 200 lines taken, 200 images written, 1 workbooks, 0 shortfalls, exit status 0" in out, out
    assert "== verdict: passed (0 problems; 200 images read back, 200 rows)" in out, out
    assert "reprint list" not in out and out.endswith("== the task is proven\n"), out
    assert report_of(task)["verdict"] == "passed"


def test_damaged_task_is_not_proven_and_its_reprint_list_printed(task):
    """A code that cannot name an image and a line too long to be a code: the
    run falls short, and the reprint list names the row, the code and the
    source line."""
    task.write("codes.txt", "A1\na/b\n" + "x" * 70000 + "\nA4\n")
    rc, out, err = caller(task, amount=10)
    assert rc == 1, (out, err)
    assert "== qrbatch ended with exit status 1" in out, out
    assert "== run record: 2 lines taken, 1 images written, 1 workbooks, 2 shortfalls, exit status 1" in out, out
    assert "== verdict: failed (" in out, out
    listed = out[out.index("== reprint list:"):].splitlines()[1:-1]
    assert "   source-line-too-long  source codes.txt line 3" in listed, out
    assert "   code-cannot-name-file  row 2  code 'a/b'  excel/execl7-1.xlsx" in listed, out
    assert "   run-record-shortfalls  qrbatch-run.json  (2)" in listed, out
    assert out.endswith("== the task is NOT proven\n"), out
    kinds = [p["kind"] for p in report_of(task)["problems"]]
    assert sorted(kinds) == ["code-cannot-name-file", "run-record-shortfalls", "source-line-too-long"], kinds
