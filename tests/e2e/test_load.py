"""Load: one run of 2,000,000 codes with a prefix and the default workers.
Every listed code must have exactly one image, named after it and showing
prefix + code (names and counts checked in full, contents by a sampled
decode), the archives must list every file, and the run's peak memory must
stay bounded: it does not grow with the number of codes beyond the listing
of one workbook.

Takes a few minutes and about 9 GB of disk (2,000,000 small files, removed
at the end): marked slow, run in the plain Linux lane only.
"""
import os
import random
import shutil
import subprocess
import sys
import time
import xml.etree.ElementTree as ET
import zipfile

import pytest

from conftest import BIN, Result, Task, Tool
from readers import decode_qr

N = 2_000_000
PER_FOLDER = 10000  # the default -count
PREFIX = "https://example.com/c/"
SAMPLE = 2000
# Peak resident memory allowed: the listing of one 1,000,000-row workbook
# (about 50 MB), the work queue, the archiver's entries in flight and the
# threads' stacks. A run that kept something per code would pass 1 GiB.
PEAK_LIMIT_MB = 1024

M = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"


def code(i):
    return f"C{i:07d}"


def listed_rows(path):
    """Cell A of every row of a workbook, streamed (a 1,000,000-row sheet
    does not fit an element tree comfortably)."""
    with zipfile.ZipFile(path) as z:
        strings = []
        with z.open("xl/sharedStrings.xml") as f:
            for _, el in ET.iterparse(f):
                if el.tag == M + "si":
                    strings.append("".join(t.text or "" for t in el.iter(M + "t")))
                    el.clear()
        rows = []
        with z.open("xl/worksheets/sheet1.xml") as f:
            for _, el in ET.iterparse(f):
                if el.tag == M + "row":
                    assert el.get("r") == str(len(rows) + 1)
                    v = el.find(M + "c/" + M + "v")
                    rows.append(strings[int(v.text)])
                    el.clear()
        return rows


def walk_order(names):
    return sorted(names, key=lambda s: s.encode())


@pytest.fixture
def big_task(tmp_path):
    """The task's folders, gone right after the test. Deleting two million
    files one by one takes minutes (and left to pytest's clean-up of old
    temporary folders, it would fall on some later test session), so as root
    they live on a file system of their own in a sparse image file, which is
    unmounted and deleted whole."""
    root, image = tmp_path / "in", tmp_path / "load.img"
    root.mkdir()
    mounted = False
    if hasattr(os, "geteuid") and os.geteuid() == 0 and shutil.which("mkfs.ext4"):
        with open(image, "wb") as f:
            f.truncate(64 << 30)
        made = subprocess.run(["mkfs.ext4", "-q", "-F", "-N", str(N + N // 4), str(image)], capture_output=True)
        mounted = made.returncode == 0 and subprocess.run(
            ["mount", "-o", "loop", str(image), str(root)], capture_output=True).returncode == 0
        if not mounted:
            image.unlink()
    yield Task(root, 9)
    if mounted:
        subprocess.run(["umount", str(root)], check=True)
        image.unlink()
    else:
        subprocess.run(["rm", "-rf", str(root)], check=True)


@pytest.mark.slow
@pytest.mark.skipif(Tool.windows, reason="the load run is made on Linux")
def test_two_million_codes(big_task, tmp_path, capsys):
    task = big_task
    # Four source files of 500,000 lines each.
    for part in range(4):
        with open(task.source / f"part{part}.txt", "w") as f:
            f.write("".join(code(i) + "\n" for i in range(part * N // 4, (part + 1) * N // 4)))

    out_path, err_path = tmp_path / "stdout.txt", tmp_path / "stderr.txt"
    start = time.time()
    with open(out_path, "wb") as out, open(err_path, "wb") as err:
        proc = subprocess.Popen([BIN] + task.args(Tool(), N, prefix=PREFIX), stdin=subprocess.DEVNULL,
                                stdout=out, stderr=err)
        _, status, usage = os.wait4(proc.pid, 0)
    elapsed = time.time() - start
    res = Result(os.waitstatus_to_exitcode(status), out_path.read_bytes(), err_path.read_bytes())
    peak_mb = usage.ru_maxrss / 1024  # kilobytes on Linux
    with capsys.disabled():
        print(f"\nload: {N} codes in {elapsed:.1f} s ({N / elapsed:.0f} codes/s incl. archives), "
              f"peak RSS {peak_mb:.0f} MB, CPU {usage.ru_utime + usage.ru_stime:.1f} s", file=sys.stderr)
    assert res.rc == 0, res
    lines = res.text_lines()
    assert "[T] 二维码数据发送成功, 共2000000条数据" in lines and "[T] 发送完成, 共2000000条数据" in lines
    assert lines.count("[debug] : 进来几次") == 1
    assert peak_mb < PEAK_LIMIT_MB

    # The listing: every code once, in order, behind the prefix.
    books = sorted(os.listdir(task.output / "excel"))
    assert books == ["execl9-1.xlsx", "execl9-2.xlsx"]
    listed = []
    for b in books:
        listed += listed_rows(task.output / "excel" / b)
    assert len(listed) == N
    for i, row in enumerate(listed):
        assert row == PREFIX + code(i), (i, row)
    del listed

    # The images: exactly one per listed code, in its subfolder, nothing else.
    qr = task.output / "qr"
    folders = sorted(os.listdir(qr), key=int)
    assert folders == [str(k) for k in range(1, N // PER_FOLDER + 1)]
    for k, name in enumerate(folders):
        got = sorted(os.listdir(qr / name))
        assert got == [code(i) + ".png" for i in range(k * PER_FOLDER, (k + 1) * PER_FOLDER)], name

    rng = random.Random(20240601)
    sample = rng.sample(range(N), SAMPLE)
    for i in sample:
        path = qr / str(i // PER_FOLDER + 1) / (code(i) + ".png")
        assert decode_qr(path) == (PREFIX + code(i)).encode(), path

    # The archives list every file in walk order; sampled entries hold the
    # images' bytes.
    with zipfile.ZipFile(task.output / "zip" / "1excel9.zip") as z:
        assert z.namelist() == ["excel/execl9-1.xlsx", "excel/execl9-2.xlsx"]
        assert z.testzip() is None
    with zipfile.ZipFile(task.output / "zip" / "1qr9.zip") as z:
        names = z.namelist()
        want = [f"qr/{d}/{code(i)}.png" for d in walk_order(folders)
                for i in range((int(d) - 1) * PER_FOLDER, int(d) * PER_FOLDER)]
        assert names == want
        del names, want
        for i in sample[:200]:
            rel = f"qr/{i // PER_FOLDER + 1}/{code(i)}.png"
            assert z.read(rel) == (task.output / rel).read_bytes(), rel
