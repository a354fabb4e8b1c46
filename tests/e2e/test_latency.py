"""Slow storage: file calls that wait (an antivirus scan of every new file on
close, a network share's round trip per open) make the tool run more image
workers and archive readers, and change nothing in what it writes.

The waits come from bench/e2e/delay_io.c, preloaded (Linux only)."""
import os
import threading
import time

import pytest

from conftest import WINE

DELAY_LIB = os.environ.get("QRBATCH_DELAY_LIB", "")

pytestmark = pytest.mark.skipif(bool(WINE) or not os.path.isfile(DELAY_LIB),
                                reason="needs the Linux delay library (QRBATCH_DELAY_LIB)")


def files_below(folder):
    """{relative path: bytes} of every file below folder, the heartbeat left out."""
    out = {}
    for dirpath, _, filenames in os.walk(folder):
        for f in filenames:
            rel = os.path.relpath(os.path.join(dirpath, f), folder)
            if rel != "running.txt":
                with open(os.path.join(dirpath, f), "rb") as fh:
                    out[rel] = fh.read()
    return out


def most_threads(proc, stop):
    """Samples the thread count of a running process until stop is set."""
    most = [0]

    def watch():
        while not stop.is_set():
            try:
                with open(f"/proc/{proc.pid}/status") as f:
                    for line in f:
                        if line.startswith("Threads:"):
                            most[0] = max(most[0], int(line.split()[1]))
            except OSError:
                pass
            time.sleep(0.005)

    t = threading.Thread(target=watch)
    t.start()
    return t, most


def test_waiting_file_calls_add_workers_and_change_no_output(tool, task):
    # Two codes come again in the fourth image folder, which holds them once each.
    codes = [f"{i:07d}" for i in range(3000)] + ["0000005", "0001500", "0000005"]
    task.write("a/codes.txt", "\n".join(codes) + "\n")
    task.write("b.txt", "".join(f"X{i}\n" for i in range(500)))
    args = task.args(tool, 100000, prefix="P-", extra=["-count", "1000"])

    plain = tool.run(args)
    assert plain.rc == 0, plain
    expected = files_below(task.output)
    assert len([p for p in expected if p.endswith(".png")]) == 3502

    env = dict(os.environ, LD_PRELOAD=DELAY_LIB, DELAY_CLOSE_US="1000", DELAY_OPEN_US="300",
               ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0")
    proc = tool.popen(args, env=env)
    stop = threading.Event()
    watcher, most = most_threads(proc, stop)
    out, err = proc.communicate(timeout=600)
    stop.set()
    watcher.join()
    assert proc.returncode == 0, (out, err)
    assert [l for l in out.split(b"\n") if b"[error]" in l] == []

    # One worker per core would hold 2 files at a time: the run must have
    # added threads while they waited.
    cores = os.cpu_count() or 1
    assert most[0] > cores + 8, most[0]
    # The same images, workbooks and archives, byte for byte.
    got = files_below(task.output)
    assert sorted(got) == sorted(expected)
    for rel, data in expected.items():
        assert got[rel] == data, rel


SHORT_READS_LIB = os.environ.get("QRBATCH_SHORT_READS_LIB", "")


@pytest.mark.skipif(not os.path.isfile(SHORT_READS_LIB), reason="needs the short-read library (QRBATCH_SHORT_READS_LIB)")
def test_short_reads_of_regular_files_lose_no_byte(tool, task):
    # Every read of a regular file returns at most 1000 bytes: a reader that
    # took a short read for the end would cut the workbooks in their archive.
    task.write("codes.txt", "".join(f"S{i:06d}\n" for i in range(2500)))
    args = task.args(tool, 100000, prefix="P-", extra=["-count", "1000"])
    plain = tool.run(args)
    assert plain.rc == 0, plain
    expected = files_below(task.output)

    env = dict(os.environ, LD_PRELOAD=SHORT_READS_LIB, SHORT_READ_BYTES="1000",
               ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0")
    proc = tool.popen(args, env=env)
    out, err = proc.communicate(timeout=600)
    assert proc.returncode == 0, (out, err)
    got = files_below(task.output)
    assert sorted(got) == sorted(expected)
    for rel, data in expected.items():
        assert got[rel] == data, rel
    assert any(rel.endswith(".xlsx") and len(data) > 4096 for rel, data in got.items())
