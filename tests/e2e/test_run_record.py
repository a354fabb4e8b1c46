"""The run record qrbatch-run.json that every run past its folder setup
leaves in the task's output folder, qrbatch-verify's check of it, and the
task lock between a run and a verification."""
import fcntl
import json
import os
import re
import zipfile
from pathlib import Path

import pytest

from conftest import Tool

RECORD = "qrbatch-run.json"
NO_RECORD = "[error] : 没有运行记录 qrbatch-run.json：运行没有完成，或由旧版qrbatch生成"
SUMMARY = re.compile(r"^完成校验工作，发现问题：(\d+)个，耗时： \S+ s$")
needs_posix_locks = pytest.mark.skipif(Tool.windows or os.name != "posix",
                                       reason="holds the lock with flock from Python, which Wine's locks do not see")


def documented_fields():
    """The fields of the README's table of the run record, in its order."""
    readme = (Path(__file__).resolve().parents[2] / "README.md").read_text(encoding="utf-8")
    section = readme.split("### The run record", 1)[1].split("\n#", 1)[0]
    table = section.split("| field | meaning |", 1)[1].split("\n\n", 1)[0]
    fields = []
    for row in table.splitlines()[2:]:
        fields += re.findall(r"`(\w+)`", row.split("|")[1])
    return fields


def verify(tool, task, prefix="P-", extra=()):
    return tool.verify(["-taskId", str(task.id), "-input", tool.p(task.root), "-qrAmount", str(task.amount), "-prefix",
                        prefix] + list(extra))


def record(task):
    return json.loads((task.output / RECORD).read_bytes().decode("utf-8"))


def errors(res):
    return [l for l in res.text_lines() if l.startswith("[error] : ")]


def snapshot(folder):
    """{relative path: bytes, or None for a folder} of everything below folder."""
    return {str(p.relative_to(folder)): (None if p.is_dir() else p.read_bytes()) for p in sorted(folder.rglob("*"))}


def test_clean_run_leaves_its_record_outside_the_archives(tool, task):
    task.write("a.txt", "A1\nA2\nA2\n")
    res = tool.run(task.args(tool, 10, "P-", ["-count", "2", "-threadCount", "3"]))
    assert res.rc == 0, res
    r = record(task)
    assert list(r) == documented_fields()  # the README's table, in its order
    assert r["program"] == "qrbatch" and re.fullmatch(r"\d+\.\d+\.\d+", r["version"]) and r["commit"], r
    assert r["options"] == {"taskId": 7, "input": tool.p(task.root), "prefix": "P-", "qrAmount": 10,
                            "threadCount": 3, "count": 2}
    # The repeated code is written again, and counted again.
    assert (r["linesTaken"], r["imagesWritten"], r["workbooks"]) == (3, 3, 1), r
    assert (r["shortfalls"], r["firstShortfalls"], r["exitStatus"], r["stopError"]) == (0, [], 0, ""), r
    assert not (task.output / (RECORD + ".tmp")).exists()
    for archive in ("zip/1excel7.zip", "zip/1qr7.zip"):
        assert not any(RECORD in n for n in zipfile.ZipFile(task.output / archive).namelist())
    v = verify(tool, task, extra=["-count", "2"])
    assert v.rc == 0 and errors(v) == [], v


def test_run_without_prefix_or_lines(tool, task):
    assert tool.run(task.args(tool, 5)).rc == 0
    r = record(task)
    assert (r["linesTaken"], r["imagesWritten"], r["workbooks"], r["exitStatus"]) == (0, 0, 1, 0), r
    assert r["options"]["prefix"] == ""
    v = verify(tool, task, prefix="")
    assert v.rc == 0 and errors(v) == [], v


def test_prefix_that_is_not_utf8_is_recorded_with_replacement_characters(tool, task):
    if tool.windows:
        pytest.skip("Windows passes arguments as UTF-16: no invalid bytes reach the program")
    task.write("a.txt", "A1\n")
    # A workbook cannot carry the prefix either: the run's one shortfall.
    assert tool.run(task.args(tool, 5, b"P\xff-".decode("utf-8", "surrogateescape"))).rc == 1
    r = record(task)
    assert r["options"]["prefix"] == "P\ufffd-"
    assert r["shortfalls"] == 1 and r["firstShortfalls"][0].startswith('[error] : 前缀 "P\\xff-" 含有表格无法容纳的字节'), r


def unreadable_source(task):
    """a.txt with A1 A2, b.txt a link to nothing, c.txt with B1: the scan
    ends at b.txt."""
    task.write("a.txt", "A1\nA2\n")
    os.symlink(task.source / "missing", task.source / "b.txt")
    task.write("c.txt", "B1\n")
    return "[error] : 无法打开源文件，扫描结束：", 2


def code_too_long_for_qr(task):
    task.write("a.txt", "A1\n" + "9" * 7100 + "\nA3\n")
    return "text too long to encode as QR", 3


SHORTFALLS = {"unreadable source file": unreadable_source, "code too long for a QR symbol": code_too_long_for_qr}


@pytest.mark.parametrize("name", sorted(SHORTFALLS))
def test_run_with_a_shortfall_is_recorded_and_fails_verification(tool, task, name):
    if name == "unreadable source file" and tool.windows:
        pytest.skip("needs a Unix link to nothing")
    line, taken = SHORTFALLS[name](task)
    res = tool.run(task.args(tool, 10, "P-"))
    assert res.rc == 1, res
    r = record(task)
    assert (r["shortfalls"], r["exitStatus"], r["linesTaken"], r["workbooks"]) == (1, 1, taken, 1), r
    assert len(r["firstShortfalls"]) == 1 and r["firstShortfalls"][0].startswith(line), r
    assert r["firstShortfalls"][0].encode() in res.lines, res  # the line as printed
    v = verify(tool, task)
    assert v.rc == 1, v
    want = "[error] : 运行记录 qrbatch-run.json 记载运行有1个问题（退出状态1），前1个：" + r["firstShortfalls"][0]
    assert want in errors(v), v


def test_many_shortfalls_keep_the_first_twenty_lines(tool, task):
    task.write("a.txt", "".join(f"a{i}/b\n" for i in range(25)))  # no code can name a file
    assert tool.run(task.args(tool, 100, "P-")).rc == 1
    r = record(task)
    assert r["shortfalls"] == 25 and len(r["firstShortfalls"]) == 20, r
    assert all("不能作为图片文件名" in l for l in r["firstShortfalls"]), r


def deep_root(base, length):
    """A folder below base whose path is length bytes long (names of at most 200 bytes)."""
    path = str(base)
    while len(path) < length:
        path += "/" + "d" * min(200, length - len(path) - 1)
    assert len(path) == length
    os.makedirs(path)
    return path


def test_generation_failure_is_named_in_the_record(tool, task):
    """A run stopped by a generation failure records the line that stopped
    it, and qrbatch-verify names it. The failure: the output folder's path
    leaves room for the record (qrbatch-run.json.tmp, 20 bytes below it) but
    not for the workbook (excel/execl12345-1.xlsx, 23 bytes), past Linux's
    4,095 bytes a path may have."""
    if tool.windows or os.name != "posix":
        pytest.skip("Windows takes long paths (\\\\?\\)")
    root = deep_root(task.root.parent / "deep", 4095 - len("/Client/task12345/qrbatch-run.json.tmp"))
    deep = type(task)(root, 12345)
    deep.write("a.txt", "A1\nA2\n")
    res = tool.run(deep.args(tool, 10))
    assert res.rc == 1, res
    lines = res.text_lines()
    assert lines[-2] == "[error] : 保存Excel失败", res
    assert lines[-1].startswith("生成二维码错误，error :  open ") and lines[-1].endswith(": File name too long"), res
    r = json.loads((deep.output / RECORD).read_bytes())
    assert (r["exitStatus"], r["stopError"], r["workbooks"]) == (1, lines[-1], 0), r
    v = tool.verify(["-taskId", "12345", "-input", root, "-qrAmount", "10"])
    want = "[error] : 运行记录 qrbatch-run.json 记载运行因错误停止（退出状态1）：" + lines[-1]
    assert want in errors(v), v


def edit(field, value, **more):
    def change(task):
        r = record(task)
        r[field] = value
        r.update(more)
        (task.output / RECORD).write_text(json.dumps(r, ensure_ascii=False))
    return change


def write(data):
    return lambda task: (task.output / RECORD).write_bytes(data)


# name: (change to a clean run's record, the problem line that must name it)
RECORD_FAULTS = {
    "deleted": (lambda task: (task.output / RECORD).unlink(), NO_RECORD),
    "one line more": (edit("linesTaken", 4, imagesWritten=4), "[error] : 运行记录 qrbatch-run.json 记载取了4行，表格中有3行"),
    "one workbook more": (edit("workbooks", 2), "[error] : 运行记录 qrbatch-run.json 记载保存了2个表格，找到1个"),
    "one image fewer": (edit("imagesWritten", 2),
                        "[error] : 运行记录 qrbatch-run.json 记载写入了2张图片，取了3行，应当一样多"),
    "exit status 1": (edit("exitStatus", 1), "[error] : 运行记录 qrbatch-run.json 记载运行以退出状态1结束，运行没有完成"),
    "stopped by a failure": (edit("exitStatus", 1, stopError="生成二维码错误，error :  open x: y"),
                             "[error] : 运行记录 qrbatch-run.json 记载运行因错误停止（退出状态1）：生成二维码错误，error :  open x: y"),
    "stopped, with shortfalls": (edit("exitStatus", 1, stopError="生成二维码错误，error :  z", shortfalls=2,
                                      firstShortfalls=["[error] : a", "[error] : b"]),
                                 "[error] : 运行记录 qrbatch-run.json 记载运行因错误停止（退出状态1）：生成二维码错误，error :  z；"
                                 "此外记载了2个问题，前2个：[error] : a；[error] : b"),
    "a stop error that is not text": (edit("stopError", 1),
                                      "[error] : 运行记录 qrbatch-run.json 无法解读：字段 stopError 缺失或类型不对"),
    "another task's": (lambda task: edit("options", dict(record(task)["options"], taskId=8))(task),
                       "[error] : 运行记录 qrbatch-run.json 属于任务8，不是任务7"),
    "not JSON": (write(b"{\"program\": \"qrbatch\", "), "[error] : 运行记录 qrbatch-run.json 无法解读：不是有效的JSON"),
    "a field missing": (lambda task: (task.output / RECORD).write_text(json.dumps(
        {k: v for k, v in record(task).items() if k != "workbooks"})),
        "[error] : 运行记录 qrbatch-run.json 无法解读：字段 workbooks 缺失或类型不对"),
    "a count that is not an integer": (edit("linesTaken", 3.5),
                                       "[error] : 运行记录 qrbatch-run.json 无法解读：字段 linesTaken 缺失或类型不对"),
    "nested a million deep": (write(b"[" * (1 << 20)), "[error] : 运行记录 qrbatch-run.json 无法解读：不是有效的JSON"),
    "larger than a record can be": (write(b" " * (3 << 20)),
                                    "[error] : 运行记录 qrbatch-run.json 过大（超过1048576字节），未解读"),
    "a folder": (lambda task: ((task.output / RECORD).unlink(), (task.output / RECORD).mkdir()),
                 "[error] : 无法读取运行记录 qrbatch-run.json："),
}


@pytest.mark.hand_made_record
@pytest.mark.parametrize("name", sorted(RECORD_FAULTS))
def test_record_fault_fails_verification(tool, task, name):
    change, line = RECORD_FAULTS[name]
    task.write("a.txt", "A1\nA2\nA3\n")
    assert tool.run(task.args(tool, 10, "P-")).rc == 0
    change(task)
    v = verify(tool, task)
    assert v.rc == 1, v
    found = errors(v)
    assert len(found) == 1 and found[0].startswith(line), v  # the outputs themselves are sound
    assert SUMMARY.match(v.text_lines()[-2]).group(1) == "1", v
    assert v.text_lines()[-1] == "校验未通过（发现问题：1个）", v


def test_a_missing_lock_file_holds_nothing(tool, task):
    task.write("a.txt", "A1\n")
    assert tool.run(task.args(tool, 10, "P-")).rc == 0
    (task.root / "Client" / "task7.lock").unlink()
    v = verify(tool, task)
    assert v.rc == 0 and errors(v) == [], v
    assert not (task.root / "Client" / "task7.lock").exists()  # not made by the verification


@needs_posix_locks
def test_verification_of_a_task_being_run_checks_nothing(tool, task):
    task.write("a.txt", "A1\n")
    assert tool.run(task.args(tool, 10, "P-")).rc == 0
    lock = task.root / "Client" / "task7.lock"
    with open(lock, "rb") as held:
        fcntl.flock(held, fcntl.LOCK_EX | fcntl.LOCK_NB)  # as a run holds it
        v = verify(tool, task)
    assert v.rc == 3, v
    assert v.text_lines() == [f"任务task7正在由qrbatch运行（任务锁 {lock} 被占用），本次未作任何校验"], v
    assert v.err == b"", v
    assert verify(tool, task).rc == 0  # released: checked as usual


@needs_posix_locks
def test_run_while_a_verification_holds_the_task_is_refused(tool, task):
    task.write("a.txt", "A1\n")
    assert tool.run(task.args(tool, 10, "P-")).rc == 0
    lock = task.root / "Client" / "task7.lock"
    before = snapshot(task.output)
    with open(lock, "rb") as held:
        fcntl.flock(held, fcntl.LOCK_SH | fcntl.LOCK_NB)  # as a verification holds it
        res = tool.run(task.args(tool, 10, "Q-"))
        # A second verification shares the lock with the first.
        v = verify(tool, task)
    assert res.rc == 1, res
    assert res.lines == [("初始化文件夹出错，error： [error] : 任务task7正在由qrbatch-verify校验，任务锁 " + str(lock)
                          + " 被占用；本次运行未改动任何文件").encode()], res
    assert snapshot(task.output) == before
    assert v.rc == 0 and errors(v) == [], v
