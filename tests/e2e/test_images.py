"""The images: what they encode, their names, and codes that get no image."""
import os
import re
import zipfile
import zlib

import pytest

from conftest import SPILL_DIAGNOSTIC, spill_counts
from readers import decode_qr, png_pixels, workbook_rows


def errors(res):
    return [l for l in res.text_lines() if l.startswith("[error] : ")]


def test_images_decode_to_prefix_and_line(tool, task):
    lines = ["345", "A001", "lower case", "二维码-测试", "x" * 100, "\xe9t\xe9"]
    task.write("a.txt", "\n".join(lines) + "\n")
    res = tool.run(task.args(tool, 100, prefix="12"))
    assert res.rc == 0, res
    for line in lines:
        path = task.output / "qr" / "1" / (line + ".png")
        assert decode_qr(path) == ("12" + line).encode(), line


def test_image_layout_version_1(tool, task):
    task.write("a.txt", "345\n")
    assert tool.run(task.args(tool, 1, prefix="12")).rc == 0
    w, h, rows = png_pixels(task.output / "qr" / "1" / "345.png")
    assert (w, h) == (232, 232)
    for k in range(32):
        assert all(rows[k]) and all(rows[-1 - k])
        assert all(r[k] and r[-1 - k] for r in rows)
    # The top-left finder pattern starts right inside the quiet zone.
    assert rows[32][32] == 0 and rows[39][39] == 0


def test_largest_symbol_and_too_long_text(tool, task):
    prefix = "b" * 2950
    task.write("a.txt", "abc\nabcd\nafter\n")
    res = tool.run(task.args(tool, 100, prefix=prefix))
    # The 2953-byte image text fits version 40; 2954 bytes do not.
    assert res.text_lines().count("text too long to encode as QR") == 2  # abcd and after
    assert res.rc == 1, res
    w, h, _ = png_pixels(task.output / "qr" / "1" / "abc.png")
    assert (w, h) == (1480, 1480)
    assert decode_qr(task.output / "qr" / "1" / "abc.png") == (prefix + "abc").encode()
    assert sorted(os.listdir(task.output / "qr" / "1")) == ["abc.png"]
    # Every line is still listed.
    assert workbook_rows(task.output / "excel" / "execl7-1.xlsx") == [prefix + "abc", prefix + "abcd", prefix + "after"]


@pytest.mark.parametrize("line", ["a/b", "a\\b", "a\0b", ".."])
def test_lines_that_cannot_name_a_file(tool, task, line):
    task.write("a.txt", (line + "\nok\n").encode())
    res = tool.run(task.args(tool, 100, prefix="P"))
    names = sorted(os.listdir(task.output / "qr" / "1"))
    if line == "..":
        # "...png" is an ordinary file name.
        assert res.rc == 0 and names == ["...png", "ok.png"]
        return
    assert res.rc == 1, res
    assert names == ["ok.png"]
    errs = errors(res)
    if "\0" in line:  # a NUL is also a byte a workbook cannot carry: a line of its own
        unlistable = [e for e in errs if "表格无法容纳" in e]
        assert len(unlistable) == 1 and unlistable[0].endswith("（第一行是第1行）"), errs
        errs = [e for e in errs if e not in unlistable]
    assert len(errs) == 1
    assert '"' + line.replace("\\", "\\\\").replace("\0", "\\x00") + '"' in errs[0]


def test_repeated_lines_give_one_file_per_subfolder(tool, task):
    task.write("a.txt", "dup\ndup\nx\ndup\n")
    res = tool.run(task.args(tool, 100, prefix="P", extra=["-count", "3"]))
    assert res.rc == 0, res
    assert sorted(os.listdir(task.output / "qr" / "1")) == ["dup.png", "x.png"]
    assert sorted(os.listdir(task.output / "qr" / "2")) == ["dup.png"]


def test_many_workers_with_duplicates_leave_complete_files(tool, task):
    lines = [f"C{i % 50}" for i in range(3000)]
    task.write("a.txt", "\n".join(lines) + "\n")
    res = tool.run(task.args(tool, 10000, prefix="P", extra=["-threadCount", "500", "-count", "100000"]))
    assert res.rc == 0, res
    files = sorted(os.listdir(task.output / "qr" / "1"))
    assert len(files) == 50
    for f in files:
        _, _, rows = png_pixels(task.output / "qr" / "1" / f)  # full, valid stream
    assert decode_qr(task.output / "qr" / "1" / "C7.png") == b"PC7"


def test_failed_image_write_is_reported(tool, task):
    """A name longer than the file system allows cannot be written."""
    long_line = "n" * 300
    task.write("a.txt", long_line + "\nok\n")
    res = tool.run(task.args(tool, 100, prefix="P"))
    assert res.rc == 1, res
    errs = errors(res)
    assert len(errs) == 1 and long_line in errs[0]
    assert sorted(os.listdir(task.output / "qr" / "1")) == ["ok.png"]


def test_each_image_is_a_valid_png(tool, task):
    task.write("a.txt", "".join(f"P{i:05d}\n" for i in range(40)))
    assert tool.run(task.args(tool, 100, prefix="X-")).rc == 0
    for f in (task.output / "qr" / "1").iterdir():
        data = f.read_bytes()
        # IHDR, tEXt, IDAT, IEND in this order, each with a good CRC.
        pos, kinds = 8, []
        while pos < len(data):
            n = int.from_bytes(data[pos:pos + 4], "big")
            kind = data[pos + 4:pos + 8]
            body = data[pos + 8:pos + 8 + n]
            assert zlib.crc32(kind + body) == int.from_bytes(data[pos + 8 + n:pos + 12 + n], "big")
            kinds.append(kind)
            pos += 12 + n
        assert kinds == [b"IHDR", b"tEXt", b"IDAT", b"IEND"]


def test_image_archive_comes_from_the_spill_alone(tool, task):
    """A run's images are packed from the entries its workers spilled: not one
    is read back, in one-digit and two-digit subfolders, with a code repeated
    in one subfolder and across them, and on a rerun. The diagnostic line is
    the only difference the switch makes."""
    # qr/1 to qr/11 hold C0 to C21, qr/12 C3 twice, qr/13 编码 and C0.
    lines = [f"C{i}" for i in range(22)] + ["C3", "C3", "编码", "C0"]
    task.write("a.txt", "\n".join(lines) + "\n")
    args = task.args(tool, 100, prefix="P", extra=["-count", "2"])
    plain = tool.run(args)
    assert plain.rc == 0 and plain.err == b"", plain
    for attempt in ("first", "rerun"):
        res = tool.run(args, env=dict(os.environ, **SPILL_DIAGNOSTIC))
        assert res.rc == 0, res
        masked = [re.sub(r"耗时： \S+ s", "耗时： T s", l) for l in res.text_lines()]
        assert masked == [re.sub(r"耗时： \S+ s", "耗时： T s", l) for l in plain.text_lines()], attempt
        with zipfile.ZipFile(task.output / "zip" / "1qr7.zip") as z:
            entries = z.namelist()
        assert "qr/13/C0.png" in entries and len(entries) == len(lines) - 1, entries
        assert spill_counts(res.err) == (len(entries), 0), attempt
