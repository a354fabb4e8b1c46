"""qrbatch-verify -report: the JSON report of a verification. Damaged tasks
must be named in it with the right kind, row, code and file (the reprint
list); the report holds the console's [error] lines as its problems'
messages, in order, and the console is the same with or without -report;
"-report -" puts the report alone on standard output. Every report is also
held against schemas/verify-report.schema.json (conftest: Tool.verify)."""
import fcntl
import json
import os
import re
import shutil
import subprocess

import pytest

from conftest import REPO, VERIFY_BIN, WINE, Tool
from test_verify_memory import sanitized
from test_run_record import deep_root
from test_verify import CODES, change_row, corrupt_entry_data, flip_byte, lines_of, run_task

ELAPSED = re.compile(r"耗时： \S+ s$")


def verify_args(tool, task, prefix="P-", count=4, extra=()):
    return ["-taskId", str(task.id), "-input", tool.p(task.root), "-qrAmount", str(task.amount), "-prefix", prefix,
            "-count", str(count)] + list(extra)


def console(res):
    """Standard output's lines, the elapsed time masked."""
    return [ELAPSED.sub("耗时： T s", l) for l in res.text_lines()]


def made_from(lines):
    """The outputs are made from lines; then the source is put back to the ten codes."""
    def change(tool, task):
        task.write("codes.txt", lines_of(*lines))
        assert tool.run(task.args(tool, 10, "P-", ["-count", "4"])).rc == 0
        task.write("codes.txt", lines_of(*CODES))
    return change


def unreadable_source(tool, task):
    """b.txt, a link to nothing, ends the scan before c.txt and codes.txt."""
    os.symlink(task.source / "nowhere", task.source / "b.txt")
    task.write("c.txt", "C1\n")


def qr_entry(name):
    return {"archive": "zip/1qr7.zip", "name": name}


# name: (damage after a clean run of CODES with -count 4, verify options,
#        the problems the report must hold: each expected object is a
#        problem's members, compared whole where given; nothing else)
CASES = {
    "missing image": (
        lambda tool, t: (t.output / "qr/2/A5.png").unlink(), {},
        [{"kind": "archive-entry-without-file", "entry": qr_entry("qr/2/A5.png")},
         {"kind": "image-missing", "row": 5, "code": "A5", "file": "qr/2/A5.png"}]),
    "damaged image": (
        lambda tool, t: flip_byte(t.output, "qr/1/A3.png", 60), {},
        [{"kind": "image-damaged", "row": 3, "code": "A3", "file": "qr/1/A3.png"},
         {"kind": "archive-entry-differs", "row": 3, "code": "A3", "file": "qr/1/A3.png",
          "entry": qr_entry("qr/1/A3.png")}]),
    "image of another code": (
        lambda tool, t: shutil.copyfile(t.output / "qr/1/A2.png", t.output / "qr/1/A3.png"), {},
        [{"kind": "image-damaged", "row": 3, "code": "A3", "file": "qr/1/A3.png"},
         {"kind": "archive-entry-differs", "row": 3, "file": "qr/1/A3.png", "entry": qr_entry("qr/1/A3.png")}]),
    "extra file": (
        lambda tool, t: (t.output / "qr/3/zz.png").write_bytes(b"x"), {},
        [{"kind": "archive-entry-missing", "file": "qr/3/zz.png", "entry": qr_entry("qr/3/zz.png")},
         {"kind": "extra-file", "file": "qr/3/zz.png"}]),
    "extra folder": (
        lambda tool, t: (t.output / "qr/9").mkdir(), {}, [{"kind": "extra-folder", "file": "qr/9"}]),
    "damaged archive entry": (
        lambda tool, t: corrupt_entry_data(t.output, "zip/1qr7.zip", "qr/2/A6.png"), {},
        [{"kind": "archive-entry-damaged", "row": 6, "code": "A6", "file": "qr/2/A6.png",
          "entry": qr_entry("qr/2/A6.png")}]),
    "truncated archive": (
        lambda tool, t: (t.output / "zip/1qr7.zip").write_bytes((t.output / "zip/1qr7.zip").read_bytes()[:500]), {},
        [{"kind": "archive-damaged", "file": "zip/1qr7.zip"}]),
    "missing archive": (
        lambda tool, t: (t.output / "zip/1qr7.zip").unlink(), {}, [{"kind": "archive-missing", "file": "zip/1qr7.zip"}]),
    "missing workbook": (
        lambda tool, t: (t.output / "excel/execl7-1.xlsx").unlink(), {},
        [{"kind": "workbook-missing", "file": "excel/execl7-1.xlsx"},
         {"kind": "archive-entry-without-file", "entry": {"archive": "zip/1excel7.zip", "name": "excel/execl7-1.xlsx"}},
         # The record's 10 lines and 1 workbook against none found.
         {"kind": "run-record-counts", "file": "qrbatch-run.json"},
         {"kind": "run-record-counts", "file": "qrbatch-run.json"}]),
    "damaged workbook": (
        lambda tool, t: (t.output / "excel/execl7-1.xlsx").write_bytes(b"PK\x03\x04 cut"), {},
        [{"kind": "workbook-damaged", "file": "excel/execl7-1.xlsx"},
         {"kind": "archive-entry-differs", "file": "excel/execl7-1.xlsx",
          "entry": {"archive": "zip/1excel7.zip", "name": "excel/execl7-1.xlsx"}}]),
    "missing workbook row": (
        made_from(CODES[:4] + CODES[5:]), {},
        [{"kind": "source-lines-unlisted", "code": "A5", "source": {"file": "codes.txt", "line": 5}}]),
    "missing source line": (
        lambda tool, t: t.write("codes.txt", lines_of(*(CODES[:4] + CODES[5:]))), {},
        [{"kind": "row-not-from-source", "row": 5, "file": "excel/execl7-1.xlsx"}]),
    "changed row": (
        lambda tool, t: change_row(tool, t, t.output), {},
        [{"kind": "archive-entry-differs", "file": "excel/execl7-1.xlsx",
          "entry": {"archive": "zip/1excel7.zip", "name": "excel/execl7-1.xlsx"}},
         {"kind": "row-differs", "row": 3, "file": "excel/execl7-1.xlsx", "source": {"file": "codes.txt", "line": 3}},
         {"kind": "image-missing", "row": 3, "code": "CHANGED", "file": "qr/1/CHANGED.png"},
         {"kind": "extra-file", "file": "qr/1/A3.png"}]),
    "another -prefix": (
        None, {"prefix": "X-"},
        [{"kind": "run-record-options", "file": "qrbatch-run.json"}, {"kind": "prefix-not-found", "count": 10}]),
    "another -count": (
        None, {"count": 3},
        [{"kind": "run-record-options", "file": "qrbatch-run.json"}, {"kind": "images-other-count"}]),
    "run record missing": (
        lambda tool, t: (t.output / "qrbatch-run.json").unlink(), {},
        [{"kind": "run-record-missing", "file": "qrbatch-run.json"}]),
    "source file that cannot be opened": (
        unreadable_source, {},
        [{"kind": "source-file-unopenable", "source": {"file": "b.txt"}, "count": 2},
         {"kind": "rows-beyond-amount", "row": 1, "file": "excel/execl7-1.xlsx", "count": 10}]),
}


def matches(problem, want):
    return all(problem.get(k) == v for k, v in want.items())


@pytest.mark.parametrize("name", sorted(CASES))
def test_damaged_task_is_named_in_the_report(tool, task, tmp_path, name):
    damage, opts, want = CASES[name]
    if tool.windows and name == "source file that cannot be opened":
        pytest.skip("a dangling link needs a POSIX file system")
    assert run_task(tool, task, CODES, "P-", 4).rc == 0
    if damage:
        damage(tool, task)
    args = verify_args(tool, task, opts.get("prefix", "P-"), opts.get("count", 4))
    plain = tool.verify(args)
    v = tool.verify(args + ["-report", tool.p(tmp_path / "report.json")])
    assert v.rc == plain.rc == 1, v
    assert console(v) == console(plain), v  # -report FILE changes nothing on the console
    report = v.report
    problems = report["problems"]
    # The report's problems are the console's lines, in order.
    assert [p["message"] for p in problems] == [l for l in v.text_lines() if l.startswith("[error] : ")], v
    assert sorted(p["kind"] for p in problems) == sorted(w["kind"] for w in want), report
    for w in want:
        assert any(matches(p, w) for p in problems), (w, problems)
    assert report["verdict"] == "failed" and report["exitStatus"] == 1, report
    assert report["sourceCompared"] and report["runRecordCompared"] == (name != "run record missing"), report


# name: (source bytes, -prefix: made and verified with it), the kinds the
# report must hold, in order; the first named as expected.
RUN_SHORTFALLS = {
    "lines a workbook cannot carry": (
        b"A1\nbad\xff\nA3\n", "P-",
        {"kind": "source-lines-unlistable", "source": {"file": "codes.txt", "line": 2}, "count": 1}),
    "a prefix a workbook cannot carry": (
        b"A1\nA2\n", "P\x01-", {"kind": "prefix-unlistable", "count": 2}),
}


@pytest.mark.parametrize("name", sorted(RUN_SHORTFALLS))
def test_what_the_run_fell_short_of_is_named(tool, task, tmp_path, name):
    """What qrbatch reports as a shortfall of its own, the report names with
    its kind, beside the record's shortfalls."""
    if tool.windows:
        pytest.skip("such codes and prefixes take other names and arguments on Windows (test_verify.py has them)")
    source, prefix, first = RUN_SHORTFALLS[name]
    task.write("codes.txt", source)
    assert tool.run(task.args(tool, 10, prefix)).rc == 1
    v = tool.verify(["-taskId", "7", "-input", tool.p(task.root), "-qrAmount", "10", "-prefix", prefix,
                     "-report", tool.p(tmp_path / "r.json")])
    problems = v.report["problems"]
    assert [p["kind"] for p in problems] == [first["kind"], "run-record-shortfalls"], v.report
    assert matches(problems[0], first) and problems[1]["count"] == 1, problems


def test_run_stopped_by_a_failure_is_named(tool, task, tmp_path):
    """The record's stopError (a workbook whose path is too long for Linux:
    see test_run_record.py) is named with its own kind."""
    if tool.windows or os.name != "posix":
        pytest.skip("Windows takes long paths (\\\\?\\)")
    root = deep_root(task.root.parent / "deep", 4095 - len("/Client/task12345/qrbatch-run.json.tmp"))
    deep = type(task)(root, 12345)
    deep.write("a.txt", "A1\nA2\n")
    assert tool.run(deep.args(tool, 10)).rc == 1
    v = tool.verify(["-taskId", "12345", "-input", root, "-qrAmount", "10", "-report", str(tmp_path / "r.json")])
    stopped = [p for p in v.report["problems"] if p["kind"] == "run-record-stopped"]
    assert len(stopped) == 1 and stopped[0]["file"] == "qrbatch-run.json", v.report
    assert "记载运行因错误停止（退出状态1）：生成二维码错误" in stopped[0]["message"], stopped


def test_clean_task_passes_with_the_summarys_counts(tool, task, tmp_path):
    lines = CODES[:3] + ["A1"] + CODES[3:]  # a code repeated in its subfolder shares its image
    assert run_task(tool, task, lines, "P-", 4).rc == 0
    v = tool.verify(verify_args(tool, task, extra=["-report", tool.p(tmp_path / "r.json")]))
    assert v.rc == 0, v
    r = v.report
    assert (r["verdict"], r["exitStatus"], r["problems"]) == ("passed", 0, []), r
    assert r["options"] == {"taskId": 7, "input": tool.p(task.root), "prefix": "P-", "qrAmount": 11, "count": 4,
                            "threadCount": 0, "outputsOnly": False}
    c = r["counts"]
    assert f"表格：{c['workbooks']}个，共{c['rows']}行" in v.text_lines(), v
    assert f"图片：读回正确{c['imagesReadBack']}张，对应{c['rowsReadBack']}行" in v.text_lines(), v
    assert f"压缩包条目：{c['archiveEntries']}个" in v.text_lines(), v
    assert (c["workbooks"], c["rows"], c["imagesReadBack"], c["rowsReadBack"], c["problems"]) == (1, 11, 10, 11, 0)
    assert r["sourceCompared"] and r["runRecordCompared"], r


def test_report_on_standard_output_replaces_the_lines(tool, task, tmp_path):
    assert run_task(tool, task, CODES, "P-", 4).rc == 0
    (task.output / "qr/2/A5.png").unlink()
    as_file = tool.verify(verify_args(tool, task, extra=["-report", tool.p(tmp_path / "r.json")]))
    v = tool.verify(verify_args(tool, task, extra=["-report", "-", "-outputsOnly", "-threadCount", "300"]))
    assert v.rc == 1, v
    assert v.out.startswith(b"{\n") and v.out.endswith(b"}\n"), v  # nothing but the report
    assert v.report["options"]["outputsOnly"] and not v.report["sourceCompared"], v.report
    assert [p["message"] for p in v.report["problems"]] == [p["message"] for p in as_file.report["problems"]]
    assert v.report["counts"] == as_file.report["counts"]


def test_report_replaces_an_older_one_whole(tool, task, tmp_path):
    assert run_task(tool, task, CODES, "P-", 4).rc == 0
    target = tmp_path / "r.json"
    target.write_text("an older report")
    v = tool.verify(verify_args(tool, task, extra=["-report", tool.p(target)]))
    assert v.rc == 0 and v.report["verdict"] == "passed", v
    assert sorted(os.listdir(tmp_path)) == ["in", "r.json"]  # no temporary file left


def test_missing_task_is_not_checked(tool, task, tmp_path):
    task.amount = 10
    v = tool.verify(verify_args(tool, task, extra=["-report", tool.p(tmp_path / "r.json")]))
    assert v.rc == 1, v
    r = v.report
    assert r["verdict"] == "not checked" and r["why"]["kind"] == "task-folder-missing", r
    assert [p["kind"] for p in r["problems"]] == ["task-folder-missing"], r
    assert r["why"]["message"] == r["problems"][0]["message"], r


@pytest.mark.skipif(Tool.windows or os.name != "posix",
                    reason="holds the lock with flock from Python, which Wine's locks do not see")
def test_task_held_by_a_run_is_not_checked(tool, task, tmp_path):
    assert run_task(tool, task, CODES, "P-", 4).rc == 0
    with open(task.root / "Client" / "task7.lock", "rb") as held:
        fcntl.flock(held, fcntl.LOCK_EX | fcntl.LOCK_NB)  # as a run holds it
        v = tool.verify(verify_args(tool, task, extra=["-report", tool.p(tmp_path / "r.json")]))
        quiet = tool.verify(verify_args(tool, task, extra=["-report", "-"]))
    assert v.rc == quiet.rc == 3, v
    r = v.report
    assert (r["verdict"], r["why"]["kind"], r["problems"], r["exitStatus"]) == ("not checked", "task-running", [], 3)
    assert v.text_lines() == [r["why"]["message"]], v
    assert quiet.report["why"] == r["why"], quiet


def test_report_that_cannot_be_created_checks_nothing(tool, task, tmp_path):
    assert run_task(tool, task, CODES, "P-", 4).rc == 0
    target = tmp_path / "no such folder" / "r.json"
    v = tool.run_binary(VERIFY_BIN, verify_args(tool, task, extra=["-report", tool.p(target)]))
    assert v.rc == 2, v
    assert len(v.text_lines()) == 1 and v.text_lines()[0].startswith("无法写入校验报告："), v
    assert not target.parent.exists()


def test_report_that_cannot_be_finished_is_a_problem(tool, task, tmp_path):
    """A folder stands at the report's name: the report is written in full
    beside it but cannot take its place. One line says so before the summary,
    counted as a problem, and no report or temporary file is left."""
    assert run_task(tool, task, CODES, "P-", 4).rc == 0
    target = tmp_path / "r.json"
    target.mkdir()
    v = tool.run_binary(VERIFY_BIN, verify_args(tool, task, extra=["-report", tool.p(target)]))
    assert v.rc == 1, v
    lines = v.text_lines()
    errors = [l for l in lines if l.startswith("[error] : ")]
    assert len(errors) == 1 and errors[0].startswith("[error] : 写入校验报告失败，"), v
    assert lines.index(errors[0]) < lines.index("表格：1个，共10行"), v  # before the summary
    assert lines[-1] == "校验未通过（发现问题：1个）", v
    assert target.is_dir() and not any(target.iterdir()) and not (tmp_path / "r.json.tmp").exists()


@pytest.mark.skipif(bool(WINE) or os.name != "posix" or sanitized(VERIFY_BIN),
                    reason="measures the resident set of a Linux process built without sanitizers")
def test_report_holds_no_list_of_problems(tool, task, tmp_path):
    """Every image gone: two problems per code. The verification's peak
    memory with the report is that without it (each problem is written as it
    is found), not that plus some 300 bytes per problem."""
    n = 40000
    task.write("codes.txt", "".join("C%05d\n" % i for i in range(n)))
    assert tool.run(task.args(tool, n, "P")).rc == 0
    shutil.rmtree(task.output / "qr")
    base = ["-taskId", "7", "-input", str(task.root), "-qrAmount", str(n), "-prefix", "P", "-threadCount", "2"]

    def peak(extra):
        with open(tmp_path / "out", "wb") as out:
            proc = subprocess.Popen([VERIFY_BIN] + base + extra, stdin=subprocess.DEVNULL, stdout=out)
            _, status, usage = os.wait4(proc.pid, 0)
        assert os.waitstatus_to_exitcode(status) == 1
        return usage.ru_maxrss * 1024

    without = peak([])
    with_report = peak(["-report", str(tmp_path / "r.json")])
    report = (tmp_path / "r.json").read_bytes()
    assert report.count(b'"kind":"image-missing"') == n
    assert with_report < without + 4 * 1024 * 1024, (with_report, without)


def test_readme_lists_every_kind_with_the_fields_the_schema_requires():
    """The README's table of kinds and the schema agree: the same kinds, in
    the same order, each with the fields the schema says it always names."""
    schema = json.loads((REPO / "schemas" / "verify-report.schema.json").read_text(encoding="utf-8"))
    problem = schema["$defs"]["problem"]
    required = {k: set() for k in problem["properties"]["kind"]["enum"]}
    for rule in problem["allOf"]:
        for k in rule["if"]["properties"]["kind"]["enum"]:
            required[k] |= set(rule["then"]["required"])
    readme = (REPO / "README.md").read_text(encoding="utf-8")
    table = readme[readme.index("| kind | names | the problem |"):]
    table = table[:table.index("\n\n")].splitlines()[2:]
    listed = {}
    for row in table:
        kind, names = row.split(" | ")[:2]
        listed[kind.strip("| `")] = set(re.findall(r"`([a-z]+)`", names.split("(")[0]))
    assert list(listed) == list(required)
    assert listed == required
