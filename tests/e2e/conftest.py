"""Shared fixtures of the end-to-end tests: they run the built qrbatch binary
on small tasks in temporary folders. Every run record a test leaves and every
report qrbatch-verify writes is held against its schema in schemas/ (with
Debian's python3-jsonschema): a record when the run that wrote it ends and
again when the test ends (unless the test is marked hand_made_record), a
report when the verification that wrote it ends.

Environment:
  QRBATCH_BIN   path of the binary (set by CTest)
  QRBATCH_VERIFY_BIN  path of qrbatch-verify (default: beside QRBATCH_BIN)
  QRBATCH_WINE  path of a Wine loader: the binary is a Windows .exe run under
                it, and paths are passed as Z:\\... paths
"""
import functools
import json
import os
import re
import stat
import select
import subprocess
import time
from pathlib import Path

import jsonschema
import pytest

BIN = os.environ.get("QRBATCH_BIN", str(Path(__file__).resolve().parents[2] / "build" / "qrbatch"))
WINE = os.environ.get("QRBATCH_WINE", "")
VERIFY_BIN = os.environ.get("QRBATCH_VERIFY_BIN", str(Path(BIN).with_name("qrbatch-verify" + Path(BIN).suffix)))

TIME_LINE = re.compile(rb"^\[(\d+)\] ")


REPO = Path(__file__).resolve().parents[2]
RECORD_NAME = "qrbatch-run.json"


@functools.lru_cache(maxsize=None)
def schema_validator(name):
    """The validator of schemas/{name} (draft 2020-12)."""
    schema = json.loads((REPO / "schemas" / name).read_text(encoding="utf-8"))
    jsonschema.Draft202012Validator.check_schema(schema)
    return jsonschema.Draft202012Validator(schema)


def check_run_record(path):
    """Asserts that the file at path is a run record as the schema describes it; returns it."""
    record = json.loads(Path(path).read_bytes().decode("utf-8"))
    errors = [f"{'/'.join(map(str, e.absolute_path))}: {e.message}" for e in schema_validator(
        "qrbatch-run.schema.json").iter_errors(record)]
    assert not errors, (str(path), errors)
    return record


def check_report(data, where="report"):
    """Asserts that data (the bytes of a report) is UTF-8 JSON that the
    report's schema accepts and that agrees with itself; returns it."""
    report = json.loads(data.decode("utf-8"))
    errors = [f"{'/'.join(map(str, e.absolute_path))}: {e.message}" for e in schema_validator(
        "verify-report.schema.json").iter_errors(report)]
    assert not errors, (where, errors)
    assert report["counts"]["problems"] == len(report["problems"]), where
    return report


def option_value(args, name):
    """The value qrbatch's parser gives option name in args (one or two
    dashes, "=" or the next argument, the last one counts), or None."""
    value, i = None, 0
    while i < len(args):
        a = str(args[i])
        if len(a) < 2 or a[0] != "-" or a == "--":
            break
        body = a.lstrip("-") if a.startswith("--") else a[1:]
        key, eq, v = body.partition("=")
        i += 1
        if key == name:
            if eq:
                value = v
            elif i < len(args):
                value, i = str(args[i]), i + 1
        elif not eq and key not in ("outputsOnly", "h", "help", "version") and i < len(args):
            i += 1  # the value of another option
    return value


def integer_option(text):
    """An integer option's value as qrbatch reads it (0x hex, 0 octal), or None."""
    try:
        sign, digits = (-1, text[1:]) if text[:1] == "-" else (1, text.lstrip("+"))
        if digits[:2] in ("0x", "0X"):
            return sign * int(digits[2:], 16)
        return sign * int(digits, 8 if len(digits) > 1 and digits[0] == "0" else 10)
    except (ValueError, TypeError):
        return None


class Tool:
    """Runs the binary and converts paths to what it sees."""

    windows = bool(WINE)

    def p(self, path):
        path = str(path)
        if WINE:
            return "Z:" + path.replace("/", "\\")
        return path

    def native(self, path, cwd=None):
        """A path the binary was given, as a path here."""
        path = str(path)
        if WINE and re.match(r"^[A-Za-z]:\\", path):
            path = "/" + path[3:].replace("\\", "/") if path[0] in "Zz" else path
        return Path(cwd or ".") / path

    def record_of(self, args, cwd=None):
        """The run record a run with args writes, or None when args name no task."""
        task_id, root = integer_option(option_value(args, "taskId") or ""), option_value(args, "input")
        if not task_id or not root:
            return None
        return self.native(root, cwd) / "Client" / f"task{task_id}" / RECORD_NAME

    def run(self, args, timeout=600, **kw):
        """Runs qrbatch; the record it wrote (if it wrote one) must match the schema."""
        record = self.record_of(args, kw.get("cwd"))
        before = stat_of(record)
        res = self.run_binary(BIN, args, timeout, **kw)
        if record is not None and stat_of(record) not in (None, before):
            check_run_record(record)
        return res

    def verify(self, args, timeout=600, **kw):
        """Runs qrbatch-verify; a report it wrote (-report) must match the schema."""
        res = self.run_binary(VERIFY_BIN, args, timeout, **kw)
        target = option_value(args, "report")
        if target == "-" and res.rc != 2:
            res.report = check_report(res.out, "standard output")
        elif target and res.rc != 2:
            path = self.native(target, kw.get("cwd"))
            assert not Path(str(path) + ".tmp").exists(), res
            res.report = check_report(path.read_bytes(), str(path))
        return res

    def run_binary(self, binary, args, timeout=600, **kw):
        cmd = ([WINE] if WINE else []) + [binary] + [str(a) for a in args]
        env = dict(kw.pop("env", None) or os.environ)
        if WINE:
            env.setdefault("WINEDEBUG", "-all")
            env.setdefault("WINEDLLOVERRIDES", "winedbg.exe=d")
        proc = subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout, env=env, **kw)
        return Result(proc.returncode, proc.stdout, proc.stderr)

    def popen(self, args, **kw):
        cmd = ([WINE] if WINE else []) + [BIN] + [str(a) for a in args]
        return subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)


def stat_of(path):
    """What tells a file apart from an earlier one at the same path, or None."""
    try:
        st = os.stat(path)
    except (OSError, TypeError):
        return None
    return (st.st_ino, st.st_mtime_ns, st.st_size)


def check_version_line(out, program):
    """Asserts that out is the one line "-version" prints: "<program> VERSION
    (COMMIT)", VERSION the one of project() in CMakeLists.txt, COMMIT a commit
    of this repository (abbreviated to 12 digits), or "unknown" outside a
    checkout."""
    version = re.search(r"project\(qrbatch VERSION ([0-9.]+)", (REPO / "CMakeLists.txt").read_text()).group(1)
    m = re.fullmatch(rb"(\S+) (\S+) \(([0-9a-z]+)\)\n", out)
    assert m, out
    assert m.group(1).decode() == program and m.group(2).decode() == version, out
    commit = m.group(3).decode()
    git = subprocess.run(["git", "-C", str(REPO), "rev-parse", "--verify", "-q", commit + "^{commit}"],
                         capture_output=True, text=True)
    in_checkout = subprocess.run(["git", "-C", str(REPO), "rev-parse", "HEAD"], capture_output=True).returncode == 0
    if in_checkout:
        assert len(commit) == 12 and git.returncode == 0, f"{out!r} names no commit of {REPO}"
    else:
        assert commit == "unknown", out


class Result:
    def __init__(self, rc, out, err):
        self.rc = rc
        self.out = out
        self.err = err
        self.report = None  # the report qrbatch-verify wrote (-report), parsed

    @property
    def lines(self):
        """Standard output as lines (bytes), each checked to end in a bare "\\n"."""
        assert self.out == b"" or self.out.endswith(b"\n"), self.out[-80:]
        assert b"\r" not in self.out
        return self.out.split(b"\n")[:-1]

    def text_lines(self):
        """Lines with the bracketed nanosecond times replaced by [T]."""
        return [TIME_LINE.sub(b"[T] ", l).decode("utf-8", "replace") for l in self.lines]

    def __repr__(self):
        return f"rc={self.rc}\nstdout={self.out[:3000]!r}\nstderr={self.err[:3000]!r}"


@pytest.fixture
def tool():
    return Tool()


class Task:
    """An input root with Server/task{id} and helpers to fill it."""

    def __init__(self, root, task_id):
        self.root = Path(root)
        self.id = task_id
        self.source = self.root / "Server" / f"task{task_id}"
        self.output = self.root / "Client" / f"task{task_id}"
        self.source.mkdir(parents=True)

    def write(self, rel, data):
        path = self.source / rel
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data if isinstance(data, bytes) else data.encode("utf-8"))
        return path

    def args(self, tool, amount, prefix=None, extra=()):
        self.amount = amount  # what qrbatch-verify is told (tests/e2e/test_verify.py)
        a = ["-taskId", str(self.id), "-input", tool.p(self.root), "-qrAmount", str(amount)]
        if prefix is not None:
            a += ["-prefix", prefix]
        return a + list(extra)

    def tree(self):
        """Relative paths of everything below the output folder (folders end in /)."""
        out = []
        for dirpath, dirnames, filenames in os.walk(self.output):
            rel = os.path.relpath(dirpath, self.output)
            for d in dirnames:
                out.append(os.path.normpath(os.path.join(rel, d)) + "/")
            for f in filenames:
                out.append(os.path.normpath(os.path.join(rel, f)))
        return sorted(out)


@pytest.fixture
def task(tmp_path):
    return Task(tmp_path / "in", 7)


# Folders no run record lies in: a task's output folders, source folders and
# the hidden folders of a deletion (a million files are not walked).
NOT_WALKED = {"qr", "excel", "zip", "Server"}


@pytest.fixture(autouse=True)
def run_records_match_the_schema(request, tmp_path):
    """After each test, every run record left below its temporary folder
    matches the schema (tests that put records of their own making in place
    are marked hand_made_record)."""
    yield
    if request.node.get_closest_marker("hand_made_record"):
        return
    for folder, dirs, files in os.walk(tmp_path):
        dirs[:] = [d for d in dirs if d not in NOT_WALKED and not d.startswith(".task")]
        record = Path(folder) / RECORD_NAME
        if RECORD_NAME in files and record.parent.name.startswith("task") and record.parent.parent.name == "Client":
            if stat.S_ISREG(os.lstat(record).st_mode):  # not a FIFO or link a test put in its place
                check_run_record(record)


def read_terminal(master, proc=None, timeout=120):
    """What the master side of a pseudo-terminal receives until the last
    writer closes the terminal (EIO), or, with proc, until proc has ended and
    nothing more waits to be read (a Wine console may hold the terminal open
    after the program ends, and proc is then waited for), or until timeout
    seconds have passed."""
    out = bytearray()
    deadline = time.time() + timeout
    while time.time() < deadline:
        ready, _, _ = select.select([master], [], [], 0.2)
        if ready:
            try:
                chunk = os.read(master, 65536)
            except OSError:  # EIO: the last writer closed the terminal
                break
            if not chunk:
                break
            out += chunk
        elif proc is not None and proc.poll() is not None:
            break
    if proc is not None:
        proc.wait(timeout=30)
    return bytes(out)


# The diagnostic switch of the image archive (generator/qrzip.hpp): one line on
# standard error says how many of its entries came from the image workers'
# spill and how many files were read back.
SPILL_DIAGNOSTIC = {"QRBATCH_SPILL_DIAGNOSTIC": "1"}
SPILL_LINE = re.compile(rb"\[diagnostic\] image archive: (\d+) entries from the spill, (\d+) files read back\n")


def spill_counts(err):
    """(entries from the spill, files read back) from a run's standard error,
    which must hold the one diagnostic line and nothing else."""
    m = SPILL_LINE.fullmatch(err)
    assert m, err
    return int(m.group(1)), int(m.group(2))


def generation_lines(res):
    """The lines of a successful run between its start and its end, with times masked."""
    return res.text_lines()


HELD_READS_LIB = os.environ.get("QRBATCH_HELD_READS_LIB",
                                str(Path(BIN).parent / "tests" / "e2e" / "libheld_reads.so"))


class HeldSource:
    """A regular source file whose end is held (tests/e2e/held_reads.c,
    preloaded into the binary): the scan reads what has been written so far
    and then waits for more, until finish() marks the file complete. It holds
    a run at a chosen moment of its scan, as a FIFO would, which the scan
    refuses (a FIFO's writer could keep it waiting for ever). Linux only."""

    def __init__(self, path, marker_folder):
        if not os.path.isfile(HELD_READS_LIB):
            pytest.fail("needs the held-reads library (target held_reads): set QRBATCH_HELD_READS_LIB")
        self.path = Path(path)
        self.path.write_bytes(b"")
        self.done = Path(marker_folder) / (self.path.name + ".done")

    def env(self):
        """The environment of a run that holds this file."""
        return dict(os.environ, LD_PRELOAD=HELD_READS_LIB, HELD_FILE=str(self.path), HELD_FILE_DONE=str(self.done),
                    ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0")

    def is_open_in(self, pid):
        """Whether process pid has the file open: its scan has reached it."""
        fds = f"/proc/{pid}/fd"
        try:
            names = os.listdir(fds)
        except OSError:
            return False
        for n in names:
            try:
                if os.readlink(os.path.join(fds, n)) == str(self.path):
                    return True
            except OSError:  # closed meanwhile
                pass
        return False

    def write(self, data):
        with open(self.path, "ab") as f:
            f.write(data)

    def finish(self):
        self.done.touch()
