"""Shared fixtures of the end-to-end tests: they run the built qrbatch binary
on small tasks in temporary folders.

Environment:
  QRBATCH_BIN   path of the binary (set by CTest)
  QRBATCH_VERIFY_BIN  path of qrbatch-verify (default: beside QRBATCH_BIN)
  QRBATCH_WINE  path of a Wine loader: the binary is a Windows .exe run under
                it, and paths are passed as Z:\\... paths
"""
import os
import re
import subprocess
from pathlib import Path

import pytest

BIN = os.environ.get("QRBATCH_BIN", str(Path(__file__).resolve().parents[2] / "build" / "qrbatch"))
WINE = os.environ.get("QRBATCH_WINE", "")
VERIFY_BIN = os.environ.get("QRBATCH_VERIFY_BIN", str(Path(BIN).with_name("qrbatch-verify" + Path(BIN).suffix)))

TIME_LINE = re.compile(rb"^\[(\d+)\] ")


class Tool:
    """Runs the binary and converts paths to what it sees."""

    windows = bool(WINE)

    def p(self, path):
        path = str(path)
        if WINE:
            return "Z:" + path.replace("/", "\\")
        return path

    def run(self, args, timeout=600, **kw):
        return self.run_binary(BIN, args, timeout, **kw)

    def verify(self, args, timeout=600, **kw):
        """Runs qrbatch-verify."""
        return self.run_binary(VERIFY_BIN, args, timeout, **kw)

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


REPO = Path(__file__).resolve().parents[2]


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
