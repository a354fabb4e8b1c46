"""What only the Windows binary does, run under Wine (QRBATCH_WINE): UTF-16
arguments, binary standard streams, the console code page, Windows path
spellings, long paths, walk order, the Windows image-name rules and the
case-insensitive name clashes."""
import locale
import os
import pty
import re
import shutil
import subprocess
import zipfile

import pytest

from conftest import BIN, WINE, Task, Tool, read_terminal
from readers import decode_qr, workbook_rows

pytestmark = pytest.mark.skipif(not Tool.windows, reason="Windows binary under Wine only")


def errors(res):
    return [l for l in res.text_lines() if l.startswith("[error] : ")]


def images(task, folder="1"):
    return sorted(os.listdir(task.output / "qr" / folder))


def rows(task, n=1):
    return workbook_rows(task.output / "excel" / f"execl{task.id}-{n}.xlsx")


def zip_names(task, name):
    with zipfile.ZipFile(task.output / "zip" / name) as z:
        assert z.testzip() is None
        return z.namelist()


def test_wine_gets_utf8_arguments():
    # Wine decodes the Unix arguments in the locale's character set.
    assert locale.getpreferredencoding(False).upper().replace("-", "") == "UTF8", \
        "run the Windows tests in a UTF-8 locale (LC_ALL=C.UTF-8)"


def test_chinese_root_prefix_and_lines_everywhere(tool, tmp_path):
    task = Task(tmp_path / "输入 根目录", 7)
    lines = ["二维码1", "码A", "ABC-7"]
    task.write("批次/编码.txt", "\n".join(lines) + "\n")
    res = tool.run(task.args(tool, 10, prefix="前缀-"))
    assert res.rc == 0, res
    assert res.err == b""
    assert res.text_lines()[:5] == ["开始生成二维码", "[T] 开始将二维码数据发送给channel ", "[T] 二维码数据发送成功, 共3条数据",
                                    "[T] 发送完成, 共3条数据", "完成生成"]
    assert images(task) == sorted(l + ".png" for l in lines)
    for line in lines:
        assert decode_qr(task.output / "qr" / "1" / (line + ".png")) == ("前缀-" + line).encode()
    assert rows(task) == ["前缀-" + l for l in lines]
    assert zip_names(task, "1excel7.zip") == ["excel/execl7-1.xlsx"]
    assert sorted(zip_names(task, "1qr7.zip")) == sorted("qr/1/" + l + ".png" for l in lines)
    with zipfile.ZipFile(task.output / "zip" / "1qr7.zip") as z:
        assert z.read("qr/1/二维码1.png") == (task.output / "qr" / "1" / "二维码1.png").read_bytes()
    assert (task.output / "running.txt").read_bytes().isdigit()


def test_program_path_and_values_reach_messages_as_utf8(tool, tmp_path):
    home = tmp_path / "程序 目录"
    home.mkdir()
    shutil.copy(BIN, home / "qrbatch.exe")
    proc = subprocess.run([WINE, str(home / "qrbatch.exe"), "-taskId", "二"], capture_output=True,
                          stdin=subprocess.DEVNULL, timeout=120,
                          env=dict(os.environ, WINEDEBUG="-all", WINEDLLOVERRIDES="winedbg.exe=d"))
    assert proc.returncode == 2
    assert proc.stdout == b""
    head, usage_line, _ = proc.stderr.split(b"\n", 2)
    assert head == 'invalid value "二" for flag -taskId: ParseInt: parsing "二": invalid syntax'.encode()
    assert usage_line.startswith(b"Usage of ") and usage_line.endswith("程序 目录\\qrbatch.exe:".encode())
    # Binary mode: every line ends in a bare "\n".
    assert b"\r" not in proc.stderr


def test_console_shows_chinese_lines(tool, task):
    """On a terminal Wine gives the program a console whose code page starts
    out as 437; the run must switch it to UTF-8 for its lines to arrive
    readable (a pipe gets the bytes unchanged in every other test)."""
    task.write("a.txt", "码1\n")
    master, slave = pty.openpty()
    env = dict(os.environ, WINEDEBUG="-all", WINEDLLOVERRIDES="winedbg.exe=d")
    proc = subprocess.Popen([WINE, BIN] + task.args(tool, 5, prefix="P"), stdin=slave, stdout=slave, stderr=slave,
                            env=env)
    os.close(slave)
    try:
        raw = read_terminal(master, proc)
    finally:
        os.close(master)
    assert proc.returncode == 0, raw
    shown = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]|\r", b"", raw).decode("utf-8", "replace")
    for text in ["开始生成二维码", "二维码数据发送成功, 共1条数据", "完成生成", "开始压缩，比较耗时，请耐心等待"]:
        assert text in shown, shown
    assert images(task) == ["码1.png"]


@pytest.mark.parametrize("spelling", ["plain", "slashes", "dots", "long_prefix", "relative"])
def test_spellings_of_the_input_root(tool, tmp_path, spelling):
    task = Task(tmp_path / "in", 3)
    task.write("a.txt", "A1\n")
    plain = tool.p(task.root)
    root = {
        "plain": plain,
        "slashes": plain.replace("\\", "/") + "/",
        "dots": plain + "\\x\\..\\.\\",
        "long_prefix": "\\\\?\\" + plain,
        "relative": "in",
    }[spelling]
    args = ["-taskId", "3", "-input", root, "-qrAmount", "5", "-prefix", "P"]
    res = tool.run(args, cwd=tmp_path)
    assert res.rc == 0, res
    assert images(task) == ["A1.png"]
    assert rows(task) == ["PA1"]
    assert zip_names(task, "1qr3.zip") == ["qr/1/A1.png"]


def test_image_paths_over_260_characters(tool, tmp_path):
    deep = tmp_path
    for i in range(4):
        deep = deep / (chr(ord("a") + i) * 50 + "二维码")
    task = Task(deep, 7)
    line = "L" * 60
    task.write("codes.txt", line + "\n" + "码" * 20 + "\n")
    image = task.output / "qr" / "1" / (line + ".png")
    assert len(tool.p(image)) > 300
    res = tool.run(task.args(tool, 10, prefix="P"))
    assert res.rc == 0, res
    assert images(task) == sorted([line + ".png", "码" * 20 + ".png"])
    assert decode_qr(image) == ("P" + line).encode()
    assert rows(task) == ["P" + line, "P" + "码" * 20]
    assert sorted(zip_names(task, "1qr7.zip")) == sorted(["qr/1/" + line + ".png", "qr/1/" + "码" * 20 + ".png"])
    # A second run removes the deep output folder first.
    (task.output / "qr" / "1" / "stray.png").write_bytes(b"old")
    assert tool.run(task.args(tool, 10, prefix="P")).rc == 0
    assert "stray.png" not in images(task)


def test_walk_order_is_byte_order_not_the_listing_order(tool, task):
    # Wine lists a folder without regard to case: A, a.txt, B.txt, c.txt, Z.txt.
    for name in ["c.txt", "a.txt", "B.txt", "Z.txt", "A/z.txt", "二维码.txt", "folder.txt/inner.txt"]:
        task.write(name, name + "\n")
    res = tool.run(task.args(tool, 100))
    assert res.rc == 0, res
    assert rows(task) == ["A/z.txt", "B.txt", "Z.txt", "a.txt", "c.txt", "folder.txt/inner.txt", "二维码.txt"]


WINDOWS_REFUSED = ["a:b", "a<b", "a>b", 'a"b', "a|b", "a?b", "a*b", "a\tb", "a\x01", "CON", "con", "Con.txt", "LPT1",
                   "nul .x", "com9.tar.gz", "AUX", "PRN"]


def test_names_windows_refuses(tool, task):
    task.write("a.txt", "\n".join(WINDOWS_REFUSED + ["ok", "COM0", "CONSOLE"]) + "\n")
    res = tool.run(task.args(tool, 100, prefix="P"))
    assert res.rc == 1, res
    # Nothing else, no device, no odd name on the disk below.
    assert images(task) == ["COM0.png", "CONSOLE.png", "ok.png"]
    errs = errors(res)
    # "a\x01" is also a line a workbook cannot carry: one line for the file, a cause of its own.
    unlistable = [e for e in errs if "表格无法容纳" in e]
    assert len(unlistable) == 1 and unlistable[0].endswith("有1行含有表格无法容纳的字节（不是UTF-8的字节或控制字符），"
                                                           "表格中这些字节替换成了U+FFFD，列出的不是原编码（第一行是第9行）"), errs
    errs = [e for e in errs if e not in unlistable]
    assert len(errs) == len(WINDOWS_REFUSED), errs
    for line in WINDOWS_REFUSED:
        quoted = '"' + line.replace('"', '\\"').replace("\t", "\\t").replace("\x01", "\\x01") + '"'
        assert sum(quoted in e for e in errs) == 1, (line, errs)
    assert len(rows(task)) == len(WINDOWS_REFUSED) + 3


def test_lines_differing_only_in_case_clash(tool, task):
    task.write("a.txt", "abc\nABC\nabc\nAbc\nx\né\nÉ\nσ\nx\n")
    res = tool.run(task.args(tool, 100, prefix="P"))
    assert res.rc == 1, res
    assert images(task) == ["abc.png", "x.png", "é.png", "σ.png"]
    # abc.png shows the code abc, not one of its look-alikes.
    assert decode_qr(task.output / "qr" / "1" / "abc.png") == b"Pabc"
    assert decode_qr(task.output / "qr" / "1" / "é.png") == "Pé".encode()
    errs = errors(res)
    assert len(errs) == 3, errs
    for second, first in [("ABC", "abc"), ("Abc", "abc"), ("É", "é")]:
        assert any(f'"{second}"' in e and f'"{first}"' in e for e in errs), (second, errs)
    # Every line is still listed.
    assert rows(task) == ["P" + l for l in ["abc", "ABC", "abc", "Abc", "x", "é", "É", "σ", "x"]]


def test_case_clash_is_per_image_subfolder(tool, task):
    task.write("a.txt", "abc\nx\nABC\nAbc\n")
    res = tool.run(task.args(tool, 100, prefix="P", extra=["-count", "2"]))
    assert res.rc == 1, res
    assert images(task, "1") == ["abc.png", "x.png"]
    assert images(task, "2") == ["ABC.png"]
    assert decode_qr(task.output / "qr" / "2" / "ABC.png") == b"PABC"
    errs = errors(res)
    assert len(errs) == 1 and '"Abc"' in errs[0] and '"ABC"' in errs[0], errs


def test_repeated_lines_under_many_workers(tool, task):
    lines = [f"C{i % 7}" for i in range(700)]
    task.write("a.txt", "\n".join(lines) + "\n")
    res = tool.run(task.args(tool, 1000, prefix="P", extra=["-threadCount", "64"]))
    assert res.rc == 0, res
    assert images(task) == sorted(f"C{i}.png" for i in range(7))
    for i in range(7):
        assert decode_qr(task.output / "qr" / "1" / f"C{i}.png") == f"PC{i}".encode()
