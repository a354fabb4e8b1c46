"""The command line, the checks, the task folders and the heartbeat."""
import os
import re
import shutil
import stat
import subprocess
import threading
import time
from pathlib import Path

import pytest

from conftest import BIN, REPO, HeldSource, Task, Tool, check_version_line

def usage_golden():
    """qrbatch's usage text after its first line, from the golden the unit
    test of the usage text includes as a C++ raw string."""
    text = (REPO / "tests" / "support" / "qrbatch_usage.inc").read_text(encoding="utf-8")
    return text[text.index('R"usage(') + len('R"usage('):text.rindex(')usage"')].encode()


USAGE_TAIL = usage_golden()


def usage_ok(err):
    first, _, rest = err.partition(b"\n")
    return first.startswith(b"Usage of ") and first.endswith(b":") and rest == USAGE_TAIL


CHECK_CASES = [
    ([], "请通过-taskId设置任务Id"),
    (["-qrAmount", "5"], "请通过-taskId设置任务Id"),
    (["-taskId", "3", "-qrAmount", "5"], "请通过-input设置输入文件或者文件夹"),
    (["-taskId", "3", "-input", "INPUT"], "必须设置qrAmount参数，否则无法正常工作"),
    (["word", "-taskId", "3", "-input", "INPUT", "-qrAmount", "5"], "请通过-taskId设置任务Id"),
    (["-taskId", "3", "--", "-input", "INPUT", "-qrAmount", "5"], "请通过-input设置输入文件或者文件夹"),
    (["-taskId", "3", "-input", "INPUT", "-qrAmount", "1", "-prefix", "P", "-threadCount", "0"],
     "请通过-threadCount设置大于0的线程数量"),
    (["-taskId", "3", "-input", "INPUT", "-qrAmount", "1", "-prefix", "P", "-threadCount", "-1"],
     "请通过-threadCount设置大于0的线程数量"),
    (["-taskId", "3", "-input", "INPUT", "-qrAmount", "1", "-prefix", "P", "-count", "0"],
     "请通过-count设置大于0的文件个数"),
]


@pytest.mark.parametrize("args,line", CHECK_CASES)
def test_checks_print_one_line_touch_nothing_and_exit_1(tool, tmp_path, args, line):
    root = tmp_path / "in"
    (root / "Server" / "task3").mkdir(parents=True)
    old = root / "Client" / "task3" / "old.txt"
    old.parent.mkdir(parents=True)
    old.write_text("keep")
    args = [tool.p(root) if a == "INPUT" else a for a in args]
    res = tool.run(args)
    assert res.out == (line + "\n").encode(), res
    assert res.err == b""
    assert res.rc == 1
    assert old.read_text() == "keep"
    assert sorted(p.name for p in (root / "Client" / "task3").iterdir()) == ["old.txt"]


@pytest.mark.parametrize("args", [["-help"], ["--help"], ["-h"], ["--h"], ["-h=1"], ["-help", "-taskId", "1"],
                                  ["-taskId", "1", "--help=yes"]])
def test_help_writes_usage_and_exits_2(tool, args):
    res = tool.run(args)
    assert res.rc == 2
    assert res.out == b""
    assert usage_ok(res.err), res


ERROR_CASES = [
    (["-Input", "x"], "flag provided but not defined: -Input"),
    (["---taskId", "1"], "bad flag syntax: ---taskId"),
    (["-=x"], "bad flag syntax: -=x"),
    (["-taskId"], "flag needs an argument: -taskId"),
    (["-taskId", "08"], 'invalid value "08" for flag -taskId: ParseInt: parsing "08": invalid syntax'),
    (["-qrAmount", "1.5"], 'invalid value "1.5" for flag -qrAmount: ParseInt: parsing "1.5": invalid syntax'),
    (["-taskId="], 'invalid value "" for flag -taskId: ParseInt: parsing "": invalid syntax'),
    (["-count", "1e3\t"], 'invalid value "1e3\\t" for flag -count: ParseInt: parsing "1e3\\t": invalid syntax'),
    (["-threadCount", "9223372036854775808"], 'invalid value "9223372036854775808" for flag -threadCount: '
     'ParseInt: parsing "9223372036854775808": value out of range'),
]


@pytest.mark.parametrize("args,message", ERROR_CASES)
def test_option_errors_write_message_and_usage_and_exit_2(tool, args, message):
    res = tool.run(args)
    assert res.rc == 2
    assert res.out == b""
    head, _, rest = res.err.partition(b"\n")
    assert head == message.encode(), res
    assert usage_ok(rest), res


def test_usage_names_the_program_as_called(tool):
    res = tool.run(["-h"])
    if tool.windows:
        assert res.err.startswith(b"Usage of ") and res.err.split(b"\n")[0].endswith(b".exe:")
    else:
        assert res.err.startswith(("Usage of " + BIN + ":\n").encode())


@pytest.mark.parametrize("args", [["-version"], ["--version"], ["-version=1"], ["-version", "-taskId", "x"],
                                  ["-taskId", "1", "--version", "-h"]])
def test_version_prints_one_line_and_exits_0(tool, tmp_path, args):
    res = tool.run(args, cwd=tmp_path)
    assert res.rc == 0 and res.err == b"", res
    check_version_line(res.out, "qrbatch")
    assert list(tmp_path.iterdir()) == []


def test_version_after_an_option_error_is_not_reached(tool):
    res = tool.run(["-taskId", "x", "-version"])
    assert res.rc == 2 and res.out == b"" and b"invalid value" in res.err, res


def test_missing_source_folder_leaves_old_output_alone(tool, tmp_path):
    root = tmp_path / "in"
    out = root / "Client" / "task5"
    out.mkdir(parents=True)
    (out / "running.txt").write_text("9")
    res = tool.run(["-taskId", "5", "-input", tool.p(root), "-qrAmount", "3"])
    assert res.lines == ["初始化文件夹出错，error： [error] : 输入文件或文件夹不存在，请检查".encode()]
    assert res.rc == 1
    assert (out / "running.txt").read_text() == "9"


@pytest.mark.parametrize("kind", ["file", "link to a file", "fifo"])
def test_source_folder_that_is_not_a_folder_is_refused(tool, task, kind):
    """Something else at Server/task{id} (a file, a link to one, a FIFO) has
    no lines to take: the setup refuses it like a missing folder (one line,
    exit status 1, nothing touched) instead of running an empty task."""
    if kind != "file" and (Tool.windows or not hasattr(os, "mkfifo")):
        pytest.skip("links and FIFOs that the binary sees as such are POSIX")
    task.output.mkdir(parents=True)
    (task.output / "running.txt").write_text("9")
    task.source.rmdir()
    if kind == "file":
        task.source.write_text("a1\n")
    elif kind == "link to a file":
        (task.root / "codes.txt").write_text("a1\n")
        os.symlink(task.root / "codes.txt", task.source)
    else:
        os.mkfifo(task.source)
    res = tool.run(task.args(tool, 3), timeout=60)
    assert res.lines == ["初始化文件夹出错，error： [error] : 输入的源文件夹是一个文件，不是文件夹，请检查".encode()], res
    assert res.rc == 1
    assert sorted(p.name for p in (task.root / "Client").iterdir()) == ["task7"]  # no lock file either
    assert (task.output / "running.txt").read_text() == "9"


def test_run_without_files_makes_tree_and_prints_sequence(tool, task):
    res = tool.run(task.args(tool, 10))
    assert res.rc == 0, res
    assert res.err == b""
    lines = res.text_lines()
    assert lines[0] == "开始生成二维码"
    assert lines[1:6] == ["[T] 开始将二维码数据发送给channel ", "[T] 二维码数据发送成功, 共0条数据",
                          "[T] 发送完成, 共0条数据", "完成生成", lines[5]]
    assert re.fullmatch(r"完成二维码生成工作，耗时： -?[0-9.e+-]+ s", lines[5]), lines[5]
    assert lines[6] == "开始压缩，比较耗时，请耐心等待"
    assert re.fullmatch(r"完成压缩工作，耗时： -?[0-9.e+-]+ s", lines[7]), lines[7]
    assert len(lines) == 8
    times = [int(m.group(1)) for m in map(lambda l: re.match(rb"^\[(\d+)\]", l), res.lines) if m]
    assert len(times) == 3 and times == sorted(times) and times[0] > 1.6e18
    assert task.tree() == ["excel/", "excel/execl7-0.xlsx", "qr/", "qrbatch-run.json", "running.txt", "zip/", "zip/0excel7.zip"]


def test_negative_task_number_and_messy_input_root(tool, tmp_path):
    t = Task(tmp_path / "in", -3)
    messy = tool.p(tmp_path / "in") + ("\\.\\x\\..\\" if tool.windows else "/./x/../")
    res = tool.run(["-taskId", "-3", "-input", messy, "-qrAmount", "1"])
    assert res.rc == 0, res
    assert (t.output / "zip" / "0excel-3.zip").is_file()
    assert (t.output / "excel" / "execl-3-0.xlsx").is_file()


def test_second_run_starts_from_a_clean_output_folder(tool, task):
    task.write("a.txt", "x\n")
    assert tool.run(task.args(tool, 10)).rc == 0
    (task.output / "qr" / "stray").mkdir()
    (task.output / "zip" / "stray.zip").write_bytes(b"old")
    res = tool.run(task.args(tool, 10))
    assert res.rc == 0, res
    assert task.tree() == ["excel/", "excel/execl7-1.xlsx", "qr/", "qrbatch-run.json", "running.txt", "zip/", "zip/0excel7.zip"]


@pytest.mark.skipif(os.name != "posix" or Tool.windows, reason="needs a held source file (a Linux preload library)")
def test_heartbeat_counts_every_two_seconds_while_the_run_waits(tool, task, tmp_path):
    """A code file whose end is held holds the scan, so the run stays alive
    while the heartbeat is watched."""
    held = HeldSource(task.source / "codes.txt", tmp_path)
    proc = tool.popen(task.args(tool, 5), env=held.env())
    status = task.output / "running.txt"
    seen = []
    deadline = time.time() + 30
    while time.time() < deadline and (not seen or seen[-1] != b"3"):
        try:
            v = status.read_bytes()
        except FileNotFoundError:
            v = None
        if v and (not seen or seen[-1] != v):
            seen.append(v)
        time.sleep(0.05)
    held.write(b"A1\nA2\n")
    held.finish()
    out, err = proc.communicate(timeout=60)
    assert proc.returncode == 0, (out, err)
    assert seen[:3] == [b"1", b"2", b"3"], seen
    final = status.read_bytes()
    assert re.fullmatch(rb"[1-9][0-9]*", final)


def test_heartbeat_never_written_when_checks_fail(tool, task):
    res = tool.run(["-taskId", "7", "-input", tool.p(task.root)])
    assert res.rc == 1
    assert not task.output.exists()


@pytest.mark.skipif(os.geteuid() != 0 if hasattr(os, "geteuid") else True, reason="needs root to bind-mount")
def test_old_output_that_cannot_be_removed_stays_aside(tool, task, tmp_path):
    """A mount point inside the old output folder cannot be removed. The old
    output is set aside under a hidden name before anything new is made, so
    the run completes with only its own results; what could not be deleted
    is named on an [error] line and stays aside."""
    busy = task.output / "qr" / "1"
    busy.mkdir(parents=True)
    other = tmp_path / "other"
    other.mkdir()
    (other / "old.png").write_bytes(b"old")
    if subprocess.run(["mount", "--bind", str(other), str(busy)], capture_output=True).returncode != 0:
        pytest.skip("bind mounts are not allowed here")
    moved = task.root / "Client" / ".task7.deleting.1" / "qr" / "1"
    try:
        res = tool.run(task.args(tool, 5, prefix="P"))
        assert res.rc == 0, res
        lines = res.text_lines()
        assert len(lines) == 9, res
        said = f"[error] : 上次运行的输出未能全部删除，留下的部分：{tool.p(moved.parents[1])}: remove "
        assert lines[-2].startswith(said), lines
        if not tool.windows:  # Wine names the folder above the mount point, with its own reason
            assert lines[-2] == said + f"{moved}: Device or resource busy (another device or mount: not entered)"
            assert (other / "old.png").read_bytes() == b"old", "what is mounted there is never touched"
        assert lines[-1].startswith("完成压缩工作，耗时：")
        assert task.tree() == ["excel/", "excel/execl7-0.xlsx", "qr/", "qrbatch-run.json", "running.txt", "zip/", "zip/1excel7.zip",
                               "zip/1qr7.zip"]
        assert moved.is_dir()
    finally:
        for path in (moved, busy):
            subprocess.run(["umount", str(path)], capture_output=True)


@pytest.mark.skipif(os.name != "posix" or Tool.windows, reason="needs a held source file (a Linux preload library)")
def test_failed_archive_is_reported_and_leaves_no_archive(tool, task, tmp_path):
    """A folder in the way of the workbook archive makes it fail; the image
    archive is still made, and the run says it is incomplete."""
    held = HeldSource(task.source / "codes.txt", tmp_path)
    proc = tool.popen(task.args(tool, 5, prefix="P"), env=held.env())
    blocker = task.output / "zip" / "1excel7.zip"
    deadline = time.time() + 30
    while not (task.output / "zip").is_dir() and time.time() < deadline:
        time.sleep(0.02)
    (blocker / "inside").mkdir(parents=True)
    held.write(b"A1\nA2\n")
    held.finish()
    out, err = proc.communicate(timeout=60)
    assert proc.returncode == 1, (out, err)
    lines = out.decode().split("\n")
    errs = [l for l in lines if l.startswith("[error] : ")]
    assert len(errs) == 1 and "1excel7.zip" in errs[0], out
    # The packaging time line still closes the run.
    assert lines[-2].startswith("完成压缩工作，耗时：")
    assert blocker.is_dir() and list(blocker.iterdir()) == [blocker / "inside"]
    import zipfile
    with zipfile.ZipFile(task.output / "zip" / "1qr7.zip") as z:
        assert z.namelist() == ["qr/1/A1.png", "qr/1/A2.png"]


@pytest.mark.skipif(os.name != "posix" or Tool.windows, reason="permission bits are POSIX")
def test_output_folders_are_made_with_mode_0755(tool, task):
    """The Client, task, qr, zip and excel folders, like the image
    subfolders, are made with mode 0755 (under a umask of 002 as well)."""
    task.write("a.txt", "x\n")
    old = os.umask(0o002)
    try:
        res = tool.run(task.args(tool, 10, prefix="P"))
    finally:
        os.umask(old)
    assert res.rc == 0, res
    for folder in [task.root / "Client", task.output] + [task.output / n for n in ("qr", "zip", "excel", "qr/1")]:
        assert oct(os.stat(folder).st_mode & 0o777) == "0o755", folder
