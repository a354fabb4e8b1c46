"""The live progress line: drawn on standard error when it is a terminal,
never on standard output, and nothing at all in a pipe."""
import os
import subprocess
import threading
import time

import pytest

from conftest import BIN, TIME_LINE, HeldSource, Tool, read_terminal

CLEAR_LINE = b"\r\x1b[K"

needs_pty = pytest.mark.skipif(Tool.windows or not hasattr(os, "openpty"),
                               reason="needs a Unix pseudo-terminal and a held source file (a Linux preload library)")


def run_with_terminal_stderr(args, hold_seconds, held, lines):
    """Runs the binary with standard error on a pseudo-terminal and standard
    output in a pipe; the held source file holds the scan for hold_seconds,
    then gives it lines. Returns (exit status, standard output, terminal
    bytes)."""
    master, slave = os.openpty()
    proc = subprocess.Popen([BIN] + [str(a) for a in args], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=slave, env=held.env())
    os.close(slave)
    terminal = bytearray()
    reader = threading.Thread(target=lambda: terminal.extend(read_terminal(master)))
    reader.start()
    time.sleep(hold_seconds)
    held.write(lines)
    held.finish()
    out, _ = proc.communicate(timeout=120)
    reader.join(timeout=30)
    os.close(master)
    return proc.returncode, out, bytes(terminal)


@needs_pty
def test_progress_line_updates_on_a_terminal_and_is_cleared(tool, task, tmp_path):
    held = HeldSource(task.source / "codes.txt", tmp_path)
    codes = b"".join(b"C%04d\n" % i for i in range(300))
    rc, out, term = run_with_terminal_stderr(task.args(tool, 300, prefix="P"), 1.5, held, codes)
    assert rc == 0, (out, term)

    # Redrawn a few times per second while the scan waits, each time over the
    # previous drawing, and the last thing on the terminal clears the line.
    drawings = term.split(CLEAR_LINE)
    generating = [d for d in drawings if d.startswith("生成中：".encode())]
    assert len(generating) >= 3, term
    assert "已读取 0 条编码".encode() in generating[0]
    assert term.endswith(CLEAR_LINE), term[-200:]
    assert b"\n" not in term.replace(b"\r\n", b"")  # one line, never scrolled

    # Standard output holds exactly the console lines, untouched.
    lines = out.split(b"\n")[:-1]
    assert b"\r" not in out and b"\x1b" not in out
    assert len(lines) == 8, out
    assert [TIME_LINE.sub(b"", ln) for ln in lines[:5]] == [
        "开始生成二维码".encode(),
        "开始将二维码数据发送给channel ".encode(),
        "二维码数据发送成功, 共300条数据".encode(),
        "发送完成, 共300条数据".encode(),
        "完成生成".encode(),
    ]
    assert lines[5].startswith("完成二维码生成工作，耗时： ".encode())
    assert lines[6] == "开始压缩，比较耗时，请耐心等待".encode()
    assert lines[7].startswith("完成压缩工作，耗时： ".encode())
    assert len(os.listdir(task.output / "qr" / "1")) == 300


@needs_pty
def test_no_progress_when_standard_error_is_a_pipe(tool, task, tmp_path):
    held = HeldSource(task.source / "codes.txt", tmp_path)
    proc = tool.popen(task.args(tool, 5, prefix="P"), env=held.env())
    time.sleep(1.0)  # long enough for several drawings, were there any
    held.write(b"A1\nA2\n")
    held.finish()
    out, err = proc.communicate(timeout=120)
    assert proc.returncode == 0, (out, err)
    assert err == b""
    assert b"\x1b" not in out and b"\r" not in out


def screen_lines(term):
    """The lines a terminal shows for these bytes: "\\r" returns to the start
    of the line, "\\x1b[K" erases from there on, text overwrites, "\\n" ends
    the line. Returns (finished lines, the unfinished last line)."""
    text = term.decode("utf-8", "replace").replace("\x1b[K", "\x00")
    done, line, col = [], [], 0
    for ch in text:
        if ch == "\r":
            col = 0
        elif ch == "\x00":
            del line[col:]
        elif ch == "\n":
            done.append("".join(line))
            line, col = [], 0
        else:
            if col < len(line):
                line[col] = ch
            else:
                line.append(ch)
            col += 1
    return done, "".join(line)


@needs_pty
def test_progress_line_never_shares_a_screen_line_with_output(tool, task):
    """Standard output and error on one terminal: every line the program
    prints stands alone on its screen line, the very first one included
    (drawn right as the progress line first appears), and the progress line
    is gone at the end. Several short runs, since the first drawing and the
    first line race."""
    task.write("a.txt", "".join(f"C{i}\n" for i in range(20)))
    for attempt in range(12):
        master, slave = os.openpty()
        proc = subprocess.Popen([BIN] + [str(a) for a in task.args(tool, 100, prefix="P")],
                                stdin=subprocess.DEVNULL, stdout=slave, stderr=slave)
        os.close(slave)
        term = read_terminal(master)
        os.close(master)
        assert proc.wait(timeout=120) == 0, term
        done, last = screen_lines(term)
        done = [TIME_LINE.sub(b"", l.encode()).decode() for l in done]
        assert done[:5] == ["开始生成二维码", "开始将二维码数据发送给channel ", "二维码数据发送成功, 共20条数据",
                            "发送完成, 共20条数据", "完成生成"], (attempt, done)
        assert done[5].startswith("完成二维码生成工作，耗时： "), (attempt, done)
        assert done[6:7] == ["开始压缩，比较耗时，请耐心等待"], (attempt, done)
        assert done[7].startswith("完成压缩工作，耗时： ") and "中：" not in done[7], (attempt, done)
        assert len(done) == 8 and last == "", (attempt, done, last)
