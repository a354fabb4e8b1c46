"""Faults injected into real runs: a full output disk, an output folder that
turns read-only or disappears, source files that change between the walk and
their opening, a killed run, hostile code lines. Each run must say what went
wrong in a console line, end with the documented exit status, and leave
nothing that is lost or wrong without a word: every code either has a
complete, correct image or is named in an error line.

The runs are held at a chosen moment by a source file a.txt whose end is held
(conftest.HeldSource): the scan lists the source folder, opens a.txt, reads
its lines as the test writes them and waits at its end until the test says
that it is complete.
"""
import contextlib
import os
import re
import shutil
import signal
import subprocess
import time
import zipfile
import zlib
from pathlib import Path

import pytest

from conftest import BIN, SPILL_DIAGNOSTIC, TIME_LINE, HeldSource, Result, Tool, read_terminal, spill_counts
from readers import decode_qr, workbook_rows

pytestmark = pytest.mark.skipif(Tool.windows or os.name != "posix",
                                reason="FIFOs, mounts and signals are POSIX; the Windows lane has its own tests")

IS_ROOT = hasattr(os, "geteuid") and os.geteuid() == 0
NO_SPACE = "No space left on device"


# ---------------------------------------------------------------- helpers

class Running:
    """A run in the background, its output going to files (a pipe that
    nobody reads could stall it)."""

    def __init__(self, args, tmp_path, env=None):
        self.out_path = tmp_path / "stdout.txt"
        self.err_path = tmp_path / "stderr.txt"
        with open(self.out_path, "wb") as out, open(self.err_path, "wb") as err:
            self.proc = subprocess.Popen([BIN] + [str(a) for a in args], stdin=subprocess.DEVNULL,
                                         stdout=out, stderr=err, env=env)

    def stdout(self):
        return self.out_path.read_bytes()

    def finish(self, timeout=120):
        try:
            rc = self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise
        return Result(rc, self.out_path.read_bytes(), self.err_path.read_bytes())

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def wait_for(cond, what, timeout=60):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if cond():
            return
        time.sleep(0.01)
    raise AssertionError("timed out waiting for " + what)


class Feed:
    """The held source file a.txt once the scan has opened it."""

    def __init__(self, held, run):
        def scan_waits():
            assert run.proc.poll() is None, run.finish()
            return held.is_open_in(run.proc.pid)

        wait_for(scan_waits, "the scan to open " + str(held.path))
        self.held = held

    def lines(self, lines):
        self.held.write(b"".join(l + b"\n" for l in lines))

    def close(self):
        self.held.finish()


def start_held(task, tmp_path, prefix="P", extra=(), env_extra=None):
    """Starts a run whose scan waits at the held source file a.txt; returns
    (run, feed). env_extra: variables set for the run besides those."""
    held = HeldSource(task.source / "a.txt", tmp_path)
    env = held.env()
    env.update(env_extra or {})
    run = Running(task.args(Tool(), 1000000, prefix=prefix, extra=extra), tmp_path, env=env)
    return run, Feed(held, run)


def mount(args, what):
    if not IS_ROOT:
        pytest.skip("needs root to mount " + what)
    res = subprocess.run(["mount"] + args, capture_output=True, text=True)
    if res.returncode != 0:
        pytest.skip(f"cannot mount {what} here: {res.stderr.strip()}")


def umount(path):
    if subprocess.run(["umount", str(path)], capture_output=True).returncode != 0:
        subprocess.run(["umount", "-l", str(path)], capture_output=True)


@contextlib.contextmanager
def small_disk(path, size):
    """A tmpfs of the given size (e.g. "256k") mounted on path."""
    path.mkdir(parents=True, exist_ok=True)
    mount(["-t", "tmpfs", "-o", f"size={size},mode=0755", "tmpfs", str(path)], "a small file system")
    try:
        yield path
    finally:
        umount(path)


@contextlib.contextmanager
def read_only(path):
    """path turned read-only: a read-only bind mount of itself as root, or
    its permission bits otherwise."""
    if IS_ROOT:
        mount(["--bind", str(path), str(path)], "a bind mount")
        res = subprocess.run(["mount", "-o", "remount,bind,ro", str(path)], capture_output=True, text=True)
        if res.returncode != 0:
            umount(path)
            pytest.skip("cannot remount read-only here: " + res.stderr.strip())
        try:
            yield
        finally:
            umount(path)
    else:
        os.chmod(path, 0o555)
        try:
            yield
        finally:
            os.chmod(path, 0o755)


def errors(res):
    return [l for l in res.text_lines() if l.startswith("[error] : ")]


def image_files(task):
    """{relative path: bytes} of every file below the image folder."""
    qr = task.output / "qr"
    return {str(p.relative_to(task.output)): p.read_bytes() for p in sorted(qr.rglob("*")) if p.is_file()}


def png_complete(path):
    """True when the file is a whole PNG: every chunk there with a good CRC,
    and the image data inflating to exactly the scanlines of its size."""
    data = path.read_bytes()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        return False
    pos, idat, width, kinds = 8, b"", 0, []
    while pos + 12 <= len(data):
        n = int.from_bytes(data[pos:pos + 4], "big")
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + n]
        if len(body) != n or zlib.crc32(kind + body) != int.from_bytes(data[pos + 8 + n:pos + 12 + n], "big"):
            return False
        if kind == b"IHDR":
            width = int.from_bytes(body[:4], "big")
        idat += body if kind == b"IDAT" else b""
        kinds.append(kind)
        pos += 12 + n
    try:
        raw = zlib.decompress(idat)
    except zlib.error:
        return False
    return pos == len(data) and kinds[-1:] == [b"IEND"] and len(raw) == (1 + (width + 7) // 8) * width


def check_images_or_reported(task, res, prefix, lines, subfolder="1", decode_every=1):
    """Every line has either a complete image with the right content (decoded
    for every decode_every-th line) or an error line that names its image
    file; never both, never neither."""
    folder = task.output / "qr" / subfolder
    present = {p.name for p in folder.iterdir()} if folder.is_dir() else set()
    errs = errors(res)
    for k, line in enumerate(lines):
        name = line.decode() + ".png"
        reported = [e for e in errs if ("/" + name + ": ") in e]
        if name in present:
            assert png_complete(folder / name), name
            if k % decode_every == 0:
                assert decode_qr(folder / name) == prefix + line, name
            assert not reported, (name, reported)
        else:
            assert len(reported) == 1, (name, errs[:5])
    return present


def archive_matches_folder(archive, task, folder):
    """The archive holds exactly the files below the folder, byte for byte."""
    with zipfile.ZipFile(archive) as z:
        assert z.testzip() is None
        names = z.namelist()
        files = {str(p.relative_to(task.output)).replace(os.sep, "/"): p
                 for p in (task.output / folder).rglob("*") if p.is_file()}
        assert sorted(names) == sorted(files), (names[:5], list(files)[:5])
        for n in names:
            assert z.read(n) == files[n].read_bytes(), n


def codes(n, stem="F"):
    return [f"{stem}{i:05d}".encode() for i in range(n)]


# ---------------------------------------------------------------- full disk

def test_disk_full_while_writing_images(task, tmp_path):
    """The image folder's disk fills up: every image that could not be
    written is reported, every image on disk is complete and right, the
    listing and the archives are whole."""
    lines = codes(300)
    run, feed = start_held(task, tmp_path)
    try:
        with small_disk(task.output / "qr", "160k"):
            feed.lines(lines)
            feed.close()
            res = run.finish()
            present = check_images_or_reported(task, res, b"P", lines)
            assert 0 < len(present) < len(lines), len(present)
            errs = errors(res)
            assert len(errs) == len(lines) - len(present)
            assert all(e.startswith("[error] : 写入二维码图片失败，") and e.endswith(NO_SPACE) for e in errs), errs[:3]
            archive_matches_folder(task.output / "zip" / "1qr7.zip", task, "qr")
    finally:
        feed.close()
        run.kill()
    assert res.rc == 1, res
    assert workbook_rows(task.output / "excel" / "execl7-1.xlsx") == ["P" + l.decode() for l in lines]
    assert res.text_lines()[-1].startswith("完成压缩工作，耗时：")


def test_disk_full_while_saving_the_workbook(tool, task):
    """The workbook does not fit: the save failure ends the run with its two
    lines and exit status 1, and no readable workbook with missing rows is
    left behind."""
    task.write("a.txt", "".join(f"W{i:011d}\n" for i in range(60000)))
    with small_disk(task.root / "Client", "192k"):
        res = tool.run(task.args(tool, 1000000))
        book = task.output / "excel" / "execl7-1.xlsx"
        if book.exists():
            with pytest.raises(zipfile.BadZipFile):
                zipfile.ZipFile(book).testzip()
        assert not (task.output / "zip" / "0excel7.zip").exists()
        assert not (task.output / "qrbatch-run.json.tmp").exists()  # nor a half record
    assert res.rc == 1, res
    lines = res.text_lines()
    assert lines[-3] == "[error] : 保存Excel失败", lines
    assert lines[-2].startswith("生成二维码错误，error :  ") and NO_SPACE in lines[-2], lines
    # Nor is there room for the run record: said, and no half record left.
    assert lines[-1].startswith("[error] : 写入运行记录失败，write ") and NO_SPACE in lines[-1], lines
    assert "开始压缩，比较耗时，请耐心等待" not in lines


def test_disk_full_while_writing_an_archive(task, tmp_path):
    """The archive folder's disk holds the workbook archive but not the image
    archive: the failure names the archive, no partial archive is left, the
    images and the workbook archive are whole."""
    lines = codes(400)
    run, feed = start_held(task, tmp_path)
    try:
        with small_disk(task.output / "zip", "64k"):
            feed.lines(lines)
            feed.close()
            res = run.finish()
            zips = sorted(p.name for p in (task.output / "zip").iterdir())
            assert zips == ["1excel7.zip"], zips
            archive_matches_folder(task.output / "zip" / "1excel7.zip", task, "excel")
    finally:
        feed.close()
        run.kill()
    assert res.rc == 1, res
    errs = errors(res)
    assert len(errs) == 1, errs
    assert errs[0].startswith("[error] : 压缩文件失败 " + str(task.output / "zip" / "1qr7.zip") + "：")
    assert errs[0].endswith(NO_SPACE), errs
    assert res.text_lines()[-1].startswith("完成压缩工作，耗时：")
    assert len(check_images_or_reported(task, res, b"P", lines, decode_every=20)) == len(lines)


# ---------------------------------------------------------------- output folder changes

def run_changed_after_first_images(task, tmp_path, first, second, make_change):
    """A held run with 4 workers is fed the first codes; once their images are
    all in qr/1, make_change() changes the output and returns a context
    manager inside which the second codes are fed and the run is finished."""
    run, feed = start_held(task, tmp_path, extra=["-threadCount", "4"])
    folder = task.output / "qr" / "1"
    try:
        feed.lines(first)
        wait_for(lambda: folder.is_dir() and len(list(folder.iterdir())) == len(first), "the first images")
        with make_change():
            feed.lines(second)
            feed.close()
            return run.finish()
    finally:
        feed.close()
        run.kill()


@pytest.mark.parametrize("change", ["read-only", "deleted"])
def test_image_folder_turns_unwritable_mid_run(task, tmp_path, change):
    """The images written before the change stay whole; every image after it
    fails with an error line naming it; every line is still listed."""
    first, second = codes(20, "A"), codes(20, "B")
    folder = task.output / "qr" / "1"

    def make_change():
        if change == "read-only":
            return read_only(folder)
        shutil.rmtree(folder)
        return contextlib.nullcontext()

    res = run_changed_after_first_images(task, tmp_path, first, second, make_change)
    assert res.rc == 1, res
    errs = errors(res)
    assert len(errs) == len(second), errs
    reason = ("Read-only file system" if IS_ROOT else "Permission denied") if change == "read-only" \
        else "No such file or directory"
    assert all(e.startswith("[error] : 写入二维码图片失败，") and e.endswith(reason) for e in errs), errs[:3]
    # The first images went with the folder when it was deleted (by the test).
    present = check_images_or_reported(task, res, b"P", second if change == "deleted" else first + second)
    assert present == (set() if change == "deleted" else {l.decode() + ".png" for l in first})
    assert workbook_rows(task.output / "excel" / "execl7-1.xlsx") == ["P" + l.decode() for l in first + second]
    archive_matches_folder(task.output / "zip" / "1qr7.zip", task, "qr")


def test_whole_output_folder_turns_read_only_mid_run(task, tmp_path):
    """Everything below the output folder turns read-only: the earlier images
    stay whole, the final save fails with its two lines and exit status 1.
    A failed final save ends the run without waiting for the images still
    queued, so of the later images only those tried before are reported."""
    if not IS_ROOT:
        pytest.skip("needs root for a read-only mount (permission bits do not reach the subfolders)")
    first, second = codes(10, "A"), codes(10, "B")
    res = run_changed_after_first_images(task, tmp_path, first, second, lambda: read_only(task.output))
    assert res.rc == 1, res
    image_errs = [e for e in errors(res) if e.startswith("[error] : 写入二维码图片失败，")]
    assert all(e.endswith("Read-only file system") for e in image_errs), image_errs
    for line in second:
        assert sum(("/" + line.decode() + ".png: ") in e for e in image_errs) <= 1
    assert check_images_or_reported(task, res, b"P", first) == {l.decode() + ".png" for l in first}
    # Workers still busy may print between and after these lines.
    lines = res.text_lines()
    save = lines.index("[error] : 保存Excel失败")
    failed = [l for l in lines[save:] if l.startswith("生成二维码错误，error :  ")]
    assert len(failed) == 1 and failed[0].endswith("Read-only file system"), lines
    assert "开始压缩，比较耗时，请耐心等待" not in lines


def heartbeat(task):
    try:
        return int((task.output / "running.txt").read_bytes() or b"0")
    except FileNotFoundError:
        return None


def test_heartbeat_comes_back_when_the_output_folder_returns(task, tmp_path):
    """The output folder is deleted while the run waits: the heartbeat fails
    quietly, and once the folder exists again it reappears with the current
    count (the counter went on meanwhile); the run then completes."""
    run, feed = start_held(task, tmp_path)
    try:
        wait_for(lambda: heartbeat(task), "the first heartbeat")
        before = heartbeat(task)
        shutil.rmtree(task.output)
        time.sleep(4.5)  # two heartbeat cycles fail
        assert not task.output.exists()
        for sub in ("qr", "excel", "zip"):
            (task.output / sub).mkdir(parents=True)
        wait_for(lambda: heartbeat(task), "the heartbeat to come back", timeout=10)
        assert heartbeat(task) >= before + 3, (before, heartbeat(task))
        feed.lines([b"X1", b"X2"])
        feed.close()
        res = run.finish()
    finally:
        feed.close()
        run.kill()
    assert res.rc == 0, res
    assert sorted(p.name for p in (task.output / "qr" / "1").iterdir()) == ["X1.png", "X2.png"]
    assert workbook_rows(task.output / "excel" / "execl7-1.xlsx") == ["PX1", "PX2"]


def test_output_folder_deleted_for_good(task, tmp_path):
    """The output folder is deleted and stays away: the subfolder creation
    and the final save fail with their lines; exit status 1."""
    run, feed = start_held(task, tmp_path)
    try:
        wait_for(lambda: heartbeat(task), "the first heartbeat")
        shutil.rmtree(task.output)
        feed.lines([b"X1", b"X2"])
        feed.close()
        res = run.finish()
    finally:
        feed.close()
        run.kill()
    assert res.rc == 1, res
    lines = res.text_lines()
    qr1 = str(task.output / "qr" / "1")
    assert any(l.startswith("mkdir " + qr1 + ": ") and l.endswith("No such file or directory") for l in lines), lines
    assert lines[-3] == "[error] : 保存Excel失败", lines
    assert lines[-2].startswith("生成二维码错误，error :  "), lines
    assert lines[-1].startswith("[error] : 写入运行记录失败，open "), lines  # no folder to hold it
    assert not task.output.exists() or not (task.output / "excel").exists()


# ---------------------------------------------------------------- source files that change

def _vanish(p):
    p.unlink()


def _folder(p):
    p.unlink()
    p.mkdir()
    (p / "inner.txt").write_bytes(b"in1\n")


def _dangling(p):
    p.unlink()
    p.symlink_to(p.parent / "missing.txt")


def _loop(p):
    p.unlink()
    p.symlink_to(p.name)  # a link to itself: ELOOP, whoever opens it


def _no_access(p):
    if IS_ROOT:
        pytest.skip("root opens files whatever their permission bits (the link loop covers this)")
    p.chmod(0)


def _fifo(p):
    p.unlink()
    os.mkfifo(p)


SOURCE_CHANGES = [
    # change, rows after a1, exit status, error line (pattern) or None
    (_vanish, ["c1"], 1, r"\[error\] : 无法读取源路径，已跳过：lstat .*/b\.txt: No such file or directory"),
    (_folder, ["in1", "c1"], 0, None),
    (_dangling, [], 1, r"\[error\] : 无法打开源文件，扫描结束：open .*/b\.txt: No such file or directory"),
    (_loop, [], 1, r"\[error\] : 无法打开源文件，扫描结束：open .*/b\.txt: Too many levels of symbolic links"),
    (_no_access, [], 1, r"\[error\] : 无法打开源文件，扫描结束：open .*/b\.txt: Permission denied"),
    (_fifo, [], 1, r"\[error\] : 无法打开源文件，扫描结束：open .*/b\.txt: not a regular file"),
]


@pytest.mark.parametrize("change,after,rc,error", SOURCE_CHANGES, ids=lambda v: getattr(v, "__name__", None))
def test_source_file_changes_between_walk_and_open(task, tmp_path, change, after, rc, error):
    """The walk has listed a.txt, b.txt and c.txt; b.txt changes while the
    scan reads a.txt. Whatever b.txt has become, the run says so and lists
    exactly what it read."""
    task.write("b.txt", "b-old\n")
    task.write("c.txt", "c1\n")
    run, feed = start_held(task, tmp_path, prefix="")
    try:
        change(task.source / "b.txt")
        feed.lines([b"a1"])
        feed.close()
        res = run.finish()
    finally:
        feed.close()
        run.kill()
    assert res.rc == rc, res
    assert workbook_rows(task.output / "excel" / "execl7-1.xlsx") == ["a1"] + after
    errs = errors(res)
    if error is None:
        assert errs == []
    else:
        assert len(errs) == 1 and re.fullmatch(error, errs[0]), errs
    assert (task.output / "zip" / "0excel7.zip").is_file()


def test_source_folder_vanishes_after_the_walk_listed_it(task, tmp_path):
    task.write("d/x.txt", "never\n")
    task.write("e.txt", "e1\n")
    run, feed = start_held(task, tmp_path, prefix="")
    try:
        shutil.rmtree(task.source / "d")
        feed.lines([b"a1"])
        feed.close()
        res = run.finish()
    finally:
        feed.close()
        run.kill()
    assert res.rc == 1, res
    assert workbook_rows(task.output / "excel" / "execl7-1.xlsx") == ["a1", "e1"]
    errs = errors(res)
    assert len(errs) == 1 and re.fullmatch(r"\[error\] : 无法读取源路径，已跳过：lstat .*/d: No such file or directory",
                                           errs[0]), errs


# ---------------------------------------------------------------- killed runs

def check_complete_results(task, lines, prefix, per_folder):
    """A finished run of lines: exactly one right image per line in its
    subfolder, every row listed, both archives holding every file."""
    want = {}
    for i, line in enumerate(lines):
        want.setdefault(str(i // per_folder + 1), set()).add(line.decode() + ".png")
    qr = task.output / "qr"
    got = {d.name: {f.name for f in d.iterdir()} for d in qr.iterdir()}
    assert got == want
    for i in range(0, len(lines), max(1, len(lines) // 40)):
        path = qr / str(i // per_folder + 1) / (lines[i].decode() + ".png")
        assert decode_qr(path) == prefix + lines[i], path
    assert workbook_rows(task.output / "excel" / "execl7-1.xlsx") == [(prefix + l).decode() for l in lines]
    assert task.tree() == sorted(
        ["excel/", "excel/execl7-1.xlsx", "qr/", "qrbatch-run.json", "running.txt", "zip/", "zip/1excel7.zip", "zip/1qr7.zip"]
        + [f"qr/{d}/" for d in want] + [f"qr/{d}/{n}" for d, names in want.items() for n in names])
    archive_matches_folder(task.output / "zip" / "1qr7.zip", task, "qr")
    archive_matches_folder(task.output / "zip" / "1excel7.zip", task, "excel")


def test_killed_while_writing_images_then_rerun(tool, task, tmp_path):
    lines = codes(6000, "K")
    task.write("a.txt", b"".join(l + b"\n" for l in lines))
    args = task.args(tool, 100000, prefix="P", extra=["-count", "1000"])
    run = Running(args, tmp_path)
    try:
        wait_for(lambda: (task.output / "qr" / "2").is_dir() or run.proc.poll() is not None, "images in qr/2")
        run.proc.send_signal(signal.SIGKILL)
        assert run.proc.wait() == -signal.SIGKILL, "the run ended before it could be killed"
    finally:
        run.kill()
    assert not (task.output / "zip" / "1qr7.zip").exists()
    res = tool.run(args)
    assert res.rc == 0, res
    check_complete_results(task, lines, b"P", 1000)


def test_killed_while_archiving_then_rerun(tool, task, tmp_path):
    """A large file dropped into the image folder keeps the archiver busy long
    enough to kill the run in the middle of the image archive."""
    lines = codes(300, "Z")
    run, feed = start_held(task, tmp_path)
    try:
        with open(task.output / "qr" / "big.bin", "wb") as f:
            f.truncate(3 << 30)  # 3 GiB of zeros, sparse: quick to make, seconds to compress
        feed.lines(lines)
        feed.close()
        archive = task.output / "zip" / "1qr7.zip"
        wait_for(lambda: archive.exists() and archive.stat().st_size > 0, "the image archive to grow", timeout=120)
        run.proc.send_signal(signal.SIGKILL)
        assert run.proc.wait() == -signal.SIGKILL, "the run ended before it could be killed"
    finally:
        feed.close()
        run.kill()
    assert "开始压缩，比较耗时，请耐心等待" in run.stdout().decode()
    assert "完成压缩工作" not in run.stdout().decode()
    with pytest.raises(zipfile.BadZipFile):
        zipfile.ZipFile(task.output / "zip" / "1qr7.zip")
    (task.source / "a.txt").unlink()
    task.write("a.txt", b"".join(l + b"\n" for l in lines))
    res = tool.run(task.args(tool, 100000, prefix="P"))
    assert res.rc == 0, res
    check_complete_results(task, lines, b"P", 10000)


# ---------------------------------------------------------------- the image spill

def test_images_changed_or_added_before_packaging_are_read_back(task, tmp_path):
    """Packaging takes an image's spilled entry only while the file is the one
    its worker wrote: an image changed after its writing, and files the
    workers never wrote, are read back and archived as they are on disk; the
    run's other images come from the spill."""
    run, feed = start_held(task, tmp_path, extra=["-count", "3"], env_extra=SPILL_DIAGNOSTIC)
    qr = task.output / "qr"
    try:
        feed.lines([b"A1", b"A2", b"A3", b"A4"])  # qr/1: A1 to A3, qr/2: A4
        written = [qr / "1" / "A1.png", qr / "1" / "A2.png", qr / "1" / "A3.png", qr / "2" / "A4.png"]
        wait_for(lambda: all(p.exists() and p.stat().st_size > 0 for p in written), "the first four images")
        changed = written[1].read_bytes() + b"changed after its writing"
        written[1].write_bytes(changed)
        (qr / "1" / "extra.png").write_bytes(b"no worker wrote this")
        (qr / "notes.txt").write_bytes(b"beside the subfolders")
        feed.lines([b"A5"])
        feed.close()
        res = run.finish()
    finally:
        feed.close()
        run.kill()
    assert res.rc == 0, res
    with zipfile.ZipFile(task.output / "zip" / "1qr7.zip") as z:
        assert z.namelist() == ["qr/1/A1.png", "qr/1/A2.png", "qr/1/A3.png", "qr/1/extra.png", "qr/2/A4.png",
                                "qr/2/A5.png", "qr/notes.txt"]
        assert z.read("qr/1/A2.png") == changed
        assert z.read("qr/1/extra.png") == b"no worker wrote this"
        assert decode_qr(qr / "2" / "A5.png") == b"PA5" and z.read("qr/2/A5.png") == (qr / "2" / "A5.png").read_bytes()
    # A1, A3, A4, A5 from the spill; A2, extra.png and notes.txt read back.
    assert spill_counts(res.err) == (4, 3)


# ---------------------------------------------------------------- hostile lines

HOSTILE = [
    # line, what becomes of it: "image", "name" (cannot name a file),
    # "too-long-name" (the file system refuses it), "too-long-text"
    (b"\x00lead", "name"),
    (b"trail\x00", "name"),
    (b"\xff\xfe\xfd", "image"),
    (b"ok\xc3\x28bad", "image"),
    (b".", "image"),
    (b"..", "image"),
    (b"...", "image"),
    (b"CON", "image"),
    (b"nul.txt", "image"),
    (b"LPT1", "image"),
    (b"x" * 251, "image"),
    (b"y" * 252, "too-long-name"),
    (("二" * 83).encode(), "image"),
    (("三" * 84).encode(), "too-long-name"),
    (b"abc", "image"),
    (b"ABC", "image"),
    (b"aBc", "image"),
    (b"q" * 65535, "too-long-text"),
]


def test_hostile_lines(tool, task):
    """One run over lines that are hard on file names, encodings and limits:
    each gets an image that decodes to exactly prefix + line, or exactly one
    line that says why not; the listing keeps every line."""
    task.write("a.txt", b"".join(line + b"\n" for line, _ in HOSTILE))
    res = tool.run(task.args(tool, 1000, prefix="P"))
    assert res.rc == 1, res
    folder = task.output / "qr" / "1"
    present = set(os.listdir(os.fsencode(folder)))
    errs = errors(res)
    bare = [l for l in res.text_lines() if l == "text too long to encode as QR"]
    for line, fate in HOSTILE:
        name = line + b".png"
        if fate == "image":
            assert name in present, line[:40]
            assert decode_qr(os.path.join(os.fsencode(folder), name)) == b"P" + line, line[:40]
        else:
            assert name not in present, line[:40]
    assert len(present) == sum(f == "image" for _, f in HOSTILE)
    assert len(bare) == 1
    quoted = lambda s: '"' + s + '"'
    assert sum(quoted("\\x00lead") in e or quoted("trail\\x00") in e for e in errs) == 2
    assert sum(e.startswith("[error] : 写入二维码图片失败，") and e.endswith("File name too long") for e in errs) == 2
    # The 65,535-byte line is listed cut to the cell limit and reported.
    assert sum("32767" in e for e in errs) == 1
    # The four lines a workbook cannot carry (NUL, not UTF-8): one line for the file.
    unlistable = [e for e in errs if "表格无法容纳" in e]
    assert len(unlistable) == 1 and unlistable[0].endswith("有4行含有表格无法容纳的字节（不是UTF-8的字节或控制字符），"
                                                           "表格中这些字节替换成了U+FFFD，列出的不是原编码（第一行是第1行）"), errs
    assert len(errs) == 6, errs
    rows = workbook_rows(task.output / "excel" / "execl7-1.xlsx")
    assert len(rows) == len(HOSTILE)
    for row, (line, _) in zip(rows, HOSTILE):
        text = ("P" + line.decode("utf-8", "replace")).replace("\0", "\ufffd")
        assert row == text[:32767], line[:40]


def snapshot(folder):
    """{relative path: bytes, or None for a folder} of everything below folder."""
    return {str(p.relative_to(folder)): (None if p.is_dir() else p.read_bytes()) for p in sorted(folder.rglob("*"))}


def test_second_run_of_a_running_task_is_turned_away(tool, task, tmp_path):
    """While a run of the task is alive (held at the FIFO a.txt), a second run
    of the same task prints one line naming the task and its lock, changes
    nothing and exits 1; after the first run is killed with SIGKILL, no stale
    lock is left and a new run works."""
    run, feed = start_held(task, tmp_path)
    lock = task.root / "Client" / "task7.lock"
    try:
        feed.lines([b"a1", b"a2"])
        # Both images whole: workers write them in any order.
        images = [task.output / "qr" / "1" / n for n in ("a1.png", "a2.png")]
        wait_for(lambda: all(p.is_file() and p.read_bytes().endswith(b"IEND\xaeB`\x82") for p in images),
                 "the first run's images")
        (task.output / "excel" / "marker").write_bytes(b"first run")
        before = snapshot(task.output)
        before.pop("running.txt")  # rewritten by the first run's heartbeat meanwhile
        second = tool.run(task.args(tool, 10, prefix="Q"), timeout=60)
        after = snapshot(task.output)
        after.pop("running.txt")
        assert second.rc == 1, second
        assert second.lines == [("初始化文件夹出错，error： [error] : 任务task7正在由另一个qrbatch运行，任务锁 "
                                 + str(lock) + " 被占用；本次运行未改动任何文件").encode()], second
        assert after == before
        assert run.proc.poll() is None
        run.proc.send_signal(signal.SIGKILL)
        assert run.proc.wait() == -signal.SIGKILL
    finally:
        feed.close()
        run.kill()
    os.unlink(task.source / "a.txt")
    task.write("a.txt", "b1\n")
    res = tool.run(task.args(tool, 10, prefix="P"), timeout=120)
    assert res.rc == 0, res
    assert task.tree() == ["excel/", "excel/execl7-1.xlsx", "qr/", "qr/1/", "qr/1/b1.png", "qrbatch-run.json", "running.txt", "zip/",
                           "zip/1excel7.zip", "zip/1qr7.zip"]
    assert lock.is_file()  # beside the output folder, left for the next run


def test_another_task_runs_beside_a_running_one(tool, task, tmp_path):
    """The lock is per task: task 8 runs while task 7 is held."""
    from conftest import Task
    run, feed = start_held(task, tmp_path)
    try:
        other = Task(task.root, 8)
        other.write("a.txt", "o1\n")
        res = tool.run(other.args(tool, 10), timeout=120)
        assert res.rc == 0, res
        assert run.proc.poll() is None
    finally:
        feed.close()
        run.finish()


def test_verification_of_a_running_task_checks_nothing(tool, task, tmp_path):
    """While a run holds the task (at the FIFO a.txt), qrbatch-verify prints
    one line and exits 3; the run has written no record yet. Once it ends,
    the task verifies."""
    run, feed = start_held(task, tmp_path)
    lock = task.root / "Client" / "task7.lock"
    try:
        wait_for(lambda: heartbeat(task), "the first heartbeat")
        v = tool.verify(["-taskId", "7", "-input", tool.p(task.root), "-qrAmount", str(task.amount), "-prefix", "P"],
                        timeout=60)
        assert v.rc == 3, v
        assert v.text_lines() == [f"任务task7正在由qrbatch运行（任务锁 {lock} 被占用），本次未作任何校验"], v
        assert not (task.output / "qrbatch-run.json").exists()
        feed.lines([b"v1", b"v2"])
        feed.close()
        res = run.finish()
    finally:
        feed.close()
        run.kill()
    assert res.rc == 0, res
    # The source check reads a.txt: the FIFO becomes the file the run read.
    (task.source / "a.txt").unlink()
    (task.source / "a.txt").write_bytes(b"v1\nv2\n")
    v = tool.verify(["-taskId", "7", "-input", tool.p(task.root), "-qrAmount", str(task.amount), "-prefix", "P"],
                    timeout=60)
    assert v.rc == 0, v


def test_long_error_lines_from_several_workers_stay_whole(tool, tmp_path):
    """Error lines longer than a pipe takes in one write (4,096 bytes), from
    several image workers at once, into a pipe that is read slowly: each line
    comes out whole."""
    from conftest import Task
    # A deep input root makes each image path (and its error line) long.
    root = tmp_path / "/".join(["r" * 200] * 7)
    t = Task(root, 1)
    codes = [f"{i:04d}" + "x" * 2800 for i in range(120)]  # names over 255 bytes: every image fails
    t.write("a.txt", "".join(c + "\n" for c in codes))
    proc = subprocess.Popen([BIN] + t.args(tool, 1000, prefix="P", extra=["-threadCount", "8"]),
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    out = bytearray()
    while True:
        chunk = proc.stdout.read1(1500)
        if not chunk:
            break
        out.extend(chunk)
        time.sleep(0.002)  # keeps the pipe full, so long writes come back partial
    assert proc.wait(timeout=120) == 1
    lines = bytes(out).split(b"\n")
    assert lines[-1] == b""
    want = {("[error] : 写入二维码图片失败，open " + str(t.output / "qr" / "1" / c) + ".png: File name too long").encode()
            for c in codes}
    got = [l for l in lines[:-1] if l.startswith(b"[error] : ")]
    assert len(want) == 120 and len(min(want, key=len)) > 4096
    assert sorted(got) == sorted(want), [l[:200] for l in got if l not in want][:3]
    others = [TIME_LINE.sub(b"", l) for l in lines[:-1] if not l.startswith(b"[error] : ")]
    assert others[:2] == ["开始生成二维码".encode(), "开始将二维码数据发送给channel ".encode()], others


UNUSED_UID = 61313  # an id no account on the machine uses, so that it owns no other process


def threads_of_uid(uid):
    """Threads (tasks) of every process whose real user id is uid."""
    n = 0
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            fields = dict(l.split(":", 1) for l in Path(f"/proc/{pid}/status").read_text().splitlines() if ":" in l)
        except OSError:
            continue
        if int(fields["Uid"].split()[0]) == uid:
            n += int(fields["Threads"])
    return n


@pytest.mark.skipif(not IS_ROOT, reason="needs root to run the binary under an unused user id "
                                        "(the limit on threads does not hold for root)")
@pytest.mark.parametrize("refused", ["progress line", "workbook compression"])
def test_refused_threads_never_abort_the_run(refused):
    """A limit on the threads of the user makes the system refuse a thread:
    the progress line's (standard error on a terminal; only the main thread
    and the heartbeat may run) or the workbook's compression thread (a sheet
    of 5,000 rows; the main thread, the heartbeat and one image worker may
    run). The run never aborts: it goes on without the thread where it can,
    or says why it stops in an "[error] : " line and exits 1."""
    import resource
    import tempfile
    base = Path(tempfile.mkdtemp(prefix="qrbatch_nproc_"))
    try:
        os.chmod(base, 0o755)
        binary = base / "qrbatch"
        shutil.copy(BIN, binary)
        from conftest import Task
        t = Task(base / "in", 7)
        rows = 5000 if refused == "workbook compression" else 20
        t.write("a.txt", "".join(f"R{i}\n" for i in range(rows)))
        for p in [base / "in"] + list((base / "in").rglob("*")):
            os.chown(p, UNUSED_UID, UNUSED_UID)
        assert threads_of_uid(UNUSED_UID) == 0
        allowed = 2 if refused == "progress line" else 3
        image = Path(BIN).read_bytes()
        if b"libtsan" in image or b"ThreadSanitizer" in image:
            # ThreadSanitizer's runtime starts threads of its own, at moments
            # of its own, so no limit picks out the one thread meant here.
            pytest.skip("thread limits are not exact under ThreadSanitizer")

        def as_limited_user():
            resource.setrlimit(resource.RLIMIT_NPROC, (allowed, allowed))
            os.setgroups([])
            os.setgid(UNUSED_UID)
            os.setuid(UNUSED_UID)

        # No prefix and -threadCount 0: a single image worker.
        args = [str(binary)] + t.args(Tool(), 100000, extra=["-threadCount", "0"])
        term = b""
        if refused == "progress line":
            master, slave = os.openpty()
            proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=slave,
                                    preexec_fn=as_limited_user)
            os.close(slave)
            try:
                out, _ = proc.communicate(timeout=120)
            finally:
                proc.kill()
            rc = proc.returncode
            term = read_terminal(master)
            os.close(master)
        else:
            proc = subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True, timeout=120,
                                  preexec_fn=as_limited_user)
            rc, out, term = proc.returncode, proc.stdout, proc.stderr
        res = Result(rc, out, term)
        assert rc in (0, 1), res  # never killed by an abort
        assert b"terminate called" not in term, res
        lines = res.text_lines()
        assert lines[:1] == ["开始生成二维码"], res
        if rc == 1:
            assert any(l.startswith("[error] : ") for l in lines), res
        if refused == "workbook compression":
            # Compressed on the calling thread instead: generation completes.
            assert "完成生成" in lines, res
        if "完成生成" in lines:
            assert workbook_rows(t.output / "excel" / "execl7-1.xlsx") == [f"R{i}" for i in range(rows)]
        if rc == 0:
            with zipfile.ZipFile(t.output / "zip" / "0excel7.zip") as z:
                assert z.testzip() is None
    finally:
        shutil.rmtree(base, ignore_errors=True)


@pytest.mark.skipif(not IS_ROOT, reason="needs root to run the binary under an unused user id "
                                        "(the limit on threads does not hold for root)")
def test_verification_with_no_thread_to_spare_checks_everything():
    """qrbatch-verify under a limit that leaves it its main thread alone: the
    source scan's thread and every checking thread are refused. It checks the
    task on the main thread instead, with the verdict and exit status of a
    check with threads, and never aborts."""
    import resource
    import tempfile
    from conftest import VERIFY_BIN, Task
    base = Path(tempfile.mkdtemp(prefix="qrbatch_nproc_verify_"))
    try:
        os.chmod(base, 0o755)
        binary = base / "qrbatch-verify"
        shutil.copy(VERIFY_BIN, binary)
        t = Task(base / "in", 7)
        t.write("a.txt", "".join(f"R{i}\n" for i in range(30)))
        args = t.args(Tool(), 30, prefix="P-", extra=["-count", "8"])
        assert Tool().run(args).rc == 0
        image = binary.read_bytes()
        if b"libtsan" in image or b"ThreadSanitizer" in image:
            pytest.skip("thread limits are not exact under ThreadSanitizer")
        want = Tool().verify(args + ["-threadCount", "4"])
        assert want.rc == 0, want

        def as_limited_user():
            resource.setrlimit(resource.RLIMIT_NPROC, (1, 1))
            os.setgroups([])
            os.setgid(UNUSED_UID)
            os.setuid(UNUSED_UID)

        assert threads_of_uid(UNUSED_UID) == 0
        proc = subprocess.run([str(binary)] + args + ["-threadCount", "4"], stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=120, preexec_fn=as_limited_user)
        res = Result(proc.returncode, proc.stdout, proc.stderr)
        assert b"terminate called" not in res.err, res
        assert res.rc == 0, res
        assert res.text_lines()[1:-2] == want.text_lines()[1:-2], res
        assert res.text_lines()[-1] == "校验通过（发现问题：0个）", res
    finally:
        shutil.rmtree(base, ignore_errors=True)


@pytest.mark.skipif(not IS_ROOT, reason="needs root to run the binary under an unused user id "
                                        "(the limit on threads does not hold for root)")
def test_refused_heartbeat_stops_the_run_and_says_why_in_the_record():
    """A limit that leaves qrbatch its main thread alone: the heartbeat's
    thread is refused, which stops the run after its folder setup. The line
    says so, and the run record names it as what stopped the run."""
    import json
    import resource
    import tempfile
    from conftest import Task
    base = Path(tempfile.mkdtemp(prefix="qrbatch_nproc_heartbeat_"))
    try:
        os.chmod(base, 0o755)
        binary = base / "qrbatch"
        shutil.copy(BIN, binary)
        if b"libtsan" in binary.read_bytes() or b"ThreadSanitizer" in binary.read_bytes():
            pytest.skip("thread limits are not exact under ThreadSanitizer")
        t = Task(base / "in", 7)
        t.write("a.txt", "R1\n")
        for p in [base / "in"] + list((base / "in").rglob("*")):
            os.chown(p, UNUSED_UID, UNUSED_UID)

        def as_limited_user():
            resource.setrlimit(resource.RLIMIT_NPROC, (1, 1))
            os.setgroups([])
            os.setgid(UNUSED_UID)
            os.setuid(UNUSED_UID)

        assert threads_of_uid(UNUSED_UID) == 0
        proc = subprocess.run([str(binary)] + t.args(Tool(), 10), stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=120, preexec_fn=as_limited_user)
        res = Result(proc.returncode, proc.stdout, proc.stderr)
        assert res.rc == 1, res
        lines = res.text_lines()
        assert lines == ["[error] : 无法启动心跳线程：start thread: Resource temporarily unavailable"], res
        r = json.loads((t.output / "qrbatch-run.json").read_bytes())
        assert (r["exitStatus"], r["stopError"], r["shortfalls"]) == (1, lines[0], 0), r
    finally:
        shutil.rmtree(base, ignore_errors=True)
