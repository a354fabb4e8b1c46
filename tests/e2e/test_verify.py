"""qrbatch-verify on the outputs of real qrbatch runs: clean outputs verify
with exit status 0; every injected fault is found, named on an "[error] : "
line and gives exit status 1, while the rest is still checked (the summary
still counts every other image as read back)."""
import json
import os
import re
import shutil
import struct
import zlib

import pytest

from conftest import Tool, check_version_line

SUMMARY = re.compile(r"^完成校验工作，发现问题：(\d+)个，耗时： [0-9.]+ s$")
VERDICT = re.compile(r"^校验(未通过|通过)（发现问题：(\d+)个）$")
IMAGES = re.compile(r"^图片：读回正确(\d+)张，对应(\d+)行$")


def run_task(tool, task, lines, prefix="P-", count=None, amount=None):
    task.write("codes.txt", "".join(l + "\n" for l in lines))
    extra = ["-count", str(count)] if count is not None else []
    res = tool.run(task.args(tool, amount or max(len(lines), 1), prefix, extra))
    return res


def verify(tool, task, prefix="P-", count=None, extra=(), timeout=600):
    args = ["-taskId", str(task.id), "-input", tool.p(task.root), "-qrAmount", str(task.amount)]
    if prefix is not None:
        args += ["-prefix", prefix]
    if count is not None:
        args += ["-count", str(count)]
    return tool.verify(args + list(extra), timeout=timeout)


def summary(res):
    lines = res.text_lines()
    m = SUMMARY.match(lines[-2])
    assert m, res
    verdict = VERDICT.match(lines[-1])
    assert verdict and verdict.group(2) == m.group(1), res
    assert (verdict.group(1) == "通过") == (m.group(1) == "0") == (res.rc == 0), res
    images = [IMAGES.match(l) for l in lines if IMAGES.match(l)]
    return int(m.group(1)), (int(images[0].group(1)) if images else None), lines


CODES = ["A%d" % i for i in range(1, 11)]

CLEAN_CASES = {
    # name: (lines, prefix, count)
    "prefix, several subfolders": (CODES, "P-", 3),
    "no prefix": (CODES, "", None),
    "default count": (CODES, "https://example.com/c/", None),
    "repeated codes": (["A1", "A1", "B2", "A1", "B2", "C3", "A1"], "P-", 2),
    "non-ASCII codes": (["中文编码", "ÉTÉ-1", "日本語", "x y"], "码-", None),
    "digits only": (["00123", "42", "7"], "12", None),
}


@pytest.mark.parametrize("name", sorted(CLEAN_CASES))
def test_clean_outputs_verify(tool, task, name):
    lines, prefix, count = CLEAN_CASES[name]
    res = run_task(tool, task, lines, prefix, count)
    assert res.rc == 0, res
    v = verify(tool, task, prefix, count)
    problems, images, text = summary(v)
    assert v.rc == 0 and problems == 0, v
    assert not any(l.startswith("[error]") for l in text), v
    if prefix:
        assert images == len(set((i // (count or 10000), l) for i, l in enumerate(lines))), v
    assert f"表格：1个，共{len(lines)}行" in text, v


def test_run_without_lines_verifies(tool, task):
    task.write("empty.txt", "")
    assert tool.run(task.args(tool, 5, "P-")).rc == 0
    v = verify(tool, task)
    assert v.rc == 0, v
    assert "表格：1个，共0行" in v.text_lines(), v


# ------------------------------------------------------------------ faults

def flip_byte(out, rel, at):
    p = out / rel
    data = bytearray(p.read_bytes())
    data[at if at >= 0 else len(data) + at] ^= 0x01
    p.write_bytes(bytes(data))


def rename_entry(out, archive, old, new):
    """Renames an entry in both its local and central header (same length)."""
    assert len(old) == len(new)
    p = out / archive
    data = p.read_bytes()
    assert data.count(old.encode()) == 2
    p.write_bytes(data.replace(old.encode(), new.encode()))


def swap_entry_names(out, archive, a, b):
    """Swaps the names of two entries (same length) in their local and central headers."""
    assert len(a) == len(b)
    p = out / archive
    data = p.read_bytes()
    assert data.count(a.encode()) == 2 and data.count(b.encode()) == 2
    hold = b"\xff" * len(a)  # in no name and nowhere else in an archive this small
    assert hold not in data
    p.write_bytes(data.replace(a.encode(), hold).replace(b.encode(), a.encode()).replace(hold, b.encode()))


def corrupt_entry_data(out, archive, name):
    p = out / archive
    data = bytearray(p.read_bytes())
    at = data.index(name.encode()) + len(name) + 10  # inside its compressed bytes
    data[at] ^= 0x55
    p.write_bytes(bytes(data))


def change_row(tool, task, out):
    """The workbook of another run whose third line differs, under this run's name."""
    other = type(task)(task.root, task.id + 1)
    other.write("codes.txt", "".join(l + "\n" for l in CODES[:2] + ["CHANGED"] + CODES[3:]))
    assert tool.run(other.args(tool, len(CODES), "P-", ["-count", "4"])).rc == 0
    shutil.copyfile(other.output / "excel" / f"execl{other.id}-1.xlsx", out / "excel" / f"execl{task.id}-1.xlsx")


# name: (change, expected error texts, images still read back)
FAULTS = {
    "flipped byte in an image": (lambda t, out: flip_byte(out, "qr/1/A3.png", 60),
                                 ["图片 \"qr/1/A3.png\"（excel/execl7-1.xlsx 第3行）不是有效的二维码PNG图片",
                                  "条目 \"qr/1/A3.png\" 与磁盘上的文件不同"], 9),
    "image replaced by another code's": (lambda t, out: shutil.copyfile(out / "qr/1/A2.png", out / "qr/1/A3.png"),
                                         ["图片 \"qr/1/A3.png\"（excel/execl7-1.xlsx 第3行）二维码读回的内容是\"P-A2\"，不是\"P-A3\""], 9),
    "missing image": (lambda t, out: (out / "qr/2/A5.png").unlink(),
                      ["图片缺失：\"qr/2/A5.png\"（excel/execl7-1.xlsx 第5行）",
                       "条目 \"qr/2/A5.png\" 在磁盘上没有对应的文件"], 9),
    "extra file under qr": (lambda t, out: (out / "qr/3/zz.png").write_bytes(b"x"),
                            ["多余的文件：\"qr/3/zz.png\"", "缺少条目：\"qr/3/zz.png\""], 10),
    "extra folder under qr": (lambda t, out: (out / "qr/9").mkdir(), ["多余的文件夹：\"qr/9\""], 10),
    # A number is read back only as qrbatch spells it: no leading zero.
    "subfolder spelled with a leading zero": (lambda t, out: shutil.copytree(out / "qr/2", out / "qr/02"),
                                              ["多余的文件夹：\"qr/02\"", "多余的文件：\"qr/02/A5.png\"",
                                               "压缩包 zip/1qr7.zip 缺少条目：\"qr/02/A5.png\""], 10),
    "workbook spelled with a leading zero": (
        lambda t, out: shutil.copyfile(out / "excel/execl7-1.xlsx", out / "excel/execl7-01.xlsx"),
        ["多余的文件：\"excel/execl7-01.xlsx\"", "压缩包 zip/1excel7.zip 缺少条目：\"excel/execl7-01.xlsx\""], 10),
    "row changed in a workbook": (None, ["图片缺失：\"qr/1/CHANGED.png\"（excel/execl7-1.xlsx 第3行）", "多余的文件：\"qr/1/A3.png\"",
                                         "表格 excel/execl7-1.xlsx 第3行与源文件 codes.txt 第3行不同",
                                         "条目 \"excel/execl7-1.xlsx\" 与磁盘上的文件不同"], 9),
    # The source says which rows the workbook held: the images are still checked.
    "missing workbook": (lambda t, out: (out / "excel/execl7-1.xlsx").unlink(),
                         ["表格缺失：excel/execl7-1.xlsx",
                          "压缩包 zip/1excel7.zip 的条目 \"excel/execl7-1.xlsx\" 在磁盘上没有对应的文件"], 10),
    "archive entry corrupted": (lambda t, out: corrupt_entry_data(out, "zip/1qr7.zip", "qr/2/A6.png"),
                                ["压缩包 zip/1qr7.zip 的条目 \"qr/2/A6.png\" 损坏"], 10),
    "archive truncated": (lambda t, out: (out / "zip/1qr7.zip").write_bytes((out / "zip/1qr7.zip").read_bytes()[:500]),
                          ["压缩包 zip/1qr7.zip 损坏"], 10),
    "archive entry missing": (lambda t, out: rename_entry(out, "zip/1qr7.zip", "qr/3/A9.png", "qr/3/A9.pnx"),
                              ["压缩包 zip/1qr7.zip 缺少条目：\"qr/3/A9.png\"",
                               "压缩包 zip/1qr7.zip 的条目 \"qr/3/A9.pnx\" 在磁盘上没有对应的文件"], 10),
    "archive entries out of order": (lambda t, out: swap_entry_names(out, "zip/1qr7.zip", "qr/1/A1.png", "qr/1/A2.png"),
                                     ["压缩包 zip/1qr7.zip 的条目顺序与文件夹的顺序不同",
                                      "条目 \"qr/1/A1.png\" 与磁盘上的文件不同",
                                      "条目 \"qr/1/A2.png\" 与磁盘上的文件不同"], 10),
    "archive entry repeated": (lambda t, out: rename_entry(out, "zip/1qr7.zip", "qr/1/A2.png", "qr/1/A1.png"),
                               ["压缩包 zip/1qr7.zip 中条目重复：\"qr/1/A1.png\"",
                                "压缩包 zip/1qr7.zip 缺少条目：\"qr/1/A2.png\""], 10),
    "archive missing": (lambda t, out: (out / "zip/1qr7.zip").unlink(), ["压缩包缺失：zip/1qr7.zip"], 10),
    "workbook archive missing": (lambda t, out: (out / "zip/1excel7.zip").unlink(), ["压缩包缺失：zip/1excel7.zip"], 10),
}


def rewrite_extras(out, archive, change):
    """Rebuilds a small archive (no ZIP64) with change(name, flags, extra) ->
    (flags, extra) applied to both headers of every entry, offsets and end
    record moved to match."""
    p = out / archive
    data = p.read_bytes()
    end = len(data) - 22
    count, cd_size, cd_offset = struct.unpack_from("<HII", data, end + 10)
    entries, at = [], cd_offset
    for _ in range(count):
        name_len, extra_len, comment_len = struct.unpack_from("<HHH", data, at + 28)
        local, = struct.unpack_from("<I", data, at + 42)
        name = data[at + 46:at + 46 + name_len]
        entries.append((data[at:at + 46], name, data[at + 46 + name_len:at + 46 + name_len + extra_len], local))
        at += 46 + name_len + extra_len + comment_len
    bounds = [e[3] for e in entries] + [cd_offset]
    body, central = b"", b""
    for i, (fixed, name, extra, local) in enumerate(entries):
        l_name, l_extra = struct.unpack_from("<HH", data, local + 26)
        rest = data[local + 30 + l_name + l_extra:bounds[i + 1]]
        flags, new_extra = change(name, struct.unpack_from("<H", fixed, 8)[0], extra)
        head = bytearray(data[local:local + 30])
        struct.pack_into("<H", head, 6, flags)
        struct.pack_into("<H", head, 28, len(new_extra))
        offset = len(body)
        body += bytes(head) + name + new_extra + rest
        c = bytearray(fixed)
        struct.pack_into("<H", c, 8, flags)
        struct.pack_into("<H", c, 30, len(new_extra))
        struct.pack_into("<I", c, 42, offset)
        central += bytes(c) + name + new_extra
    tail = bytearray(data[end:])
    struct.pack_into("<II", tail, 12, len(central), len(body))
    p.write_bytes(body + central + bytes(tail))


def unicode_path(name):
    return struct.pack("<HHBI", 0x7075, 5 + len(name), 1, zlib.crc32(name)) + name


UNICODE_NAME = "qr/1/编码1.png".encode()

# name: change of (name, flags, extra), the entry named in the error
UNICODE_FAULTS = {
    "CRC-32 of the name tampered": (
        lambda n, f, x: (f, x[:5] + bytes([x[5] ^ 1]) + x[6:]) if n == UNICODE_NAME else (f, x),
        "编码1.png): the CRC-32 in the Unicode Path extra field does not match the name"),
    "field on an ASCII name": (
        lambda n, f, x: (f, unicode_path(n)) if n == b"qr/1/A2.png" else (f, x),
        "A2.png): Unicode Path extra field on a name without bit 11"),
    "field missing": (
        lambda n, f, x: (f, b"") if n == UNICODE_NAME else (f, x),
        "编码1.png): no Unicode Path extra field beside bit 11"),
}


@pytest.mark.parametrize("name", sorted(UNICODE_FAULTS))
def test_unicode_path_field_is_checked(tool, task, name):
    """Every UTF-8 name carries the Unicode Path field, matching it; a field
    tampered with, missing or on an ASCII name is reported, naming the entry."""
    change, error = UNICODE_FAULTS[name]
    assert run_task(tool, task, ["编码1", "A2"], "P-").rc == 0
    v = verify(tool, task)
    assert v.rc == 0, v
    rewrite_extras(task.output, "zip/1qr7.zip", change)
    v = verify(tool, task)
    problems, images, text = summary(v)
    assert v.rc == 1, v
    errors = [l for l in text if l.startswith("[error] : ")]
    assert any(l.startswith("[error] : 压缩包 zip/1qr7.zip 损坏：") and error in l for l in errors), (error, v)
    assert images == 2, v


@pytest.mark.parametrize("name", sorted(FAULTS))
def test_fault_is_found_and_named(tool, task, name):
    change, errors, read_back = FAULTS[name]
    res = run_task(tool, task, CODES, "P-", 4)
    assert res.rc == 0, res
    if change is None:
        change_row(tool, task, task.output)
    else:
        change(task, task.output)
    v = verify(tool, task, "P-", 4)
    problems, images, text = summary(v)
    assert v.rc == 1, v
    error_lines = [l for l in text if l.startswith("[error] : ")]
    assert problems == len(error_lines) > 0, v
    for e in errors:
        assert any(e in l for l in error_lines), (e, v)
    assert images == read_back, v


def test_missing_image_of_a_repeated_code_is_one_problem(tool, task):
    lines = ["A1", "B2", "A1", "A1", "B2"]
    assert run_task(tool, task, lines, "P-", 10).rc == 0
    (task.output / "qr/1/A1.png").unlink()
    v = verify(tool, task, "P-", 10)
    problems, images, text = summary(v)
    assert v.rc == 1, v
    errors = [l for l in text if l.startswith("[error] : ")]
    assert sorted(errors) == sorted(["[error] : 图片缺失：\"qr/1/A1.png\"（excel/execl7-1.xlsx 第1行）",
                                     "[error] : 压缩包 zip/1qr7.zip 的条目 \"qr/1/A1.png\" 在磁盘上没有对应的文件"]), v
    assert problems == 2 and images == 1, v
    assert "图片：读回正确1张，对应2行" in text, v


# A code repeated in the next image subfolder: qrbatch writes it again there
# (qr/1/A001.png for row 1 and qr/2/A001.png for row 4), each file the image
# of its own row. name: (change after the run, -count to verify with, exit
# status, the problem lines in order (each as it begins), the image line)
ACROSS = "qr/2/A001.png"
ACROSS_ROW = "（excel/execl7-1.xlsx 第4行）"
ACROSS_FOLDERS = {
    "clean": (None, 3, 0, [], "图片：读回正确6张，对应6行"),
    "image of the repeat missing": (
        lambda out: (out / ACROSS).unlink(), 3, 1,
        [f"压缩包 zip/1qr7.zip 的条目 \"{ACROSS}\" 在磁盘上没有对应的文件", f"图片缺失：\"{ACROSS}\"{ACROSS_ROW}"],
        "图片：读回正确5张，对应5行"),
    "image of the first missing": (
        lambda out: (out / "qr/1/A001.png").unlink(), 3, 1,
        ["压缩包 zip/1qr7.zip 的条目 \"qr/1/A001.png\" 在磁盘上没有对应的文件",
         "图片缺失：\"qr/1/A001.png\"（excel/execl7-1.xlsx 第1行）"], "图片：读回正确5张，对应5行"),
    "byte of the repeat's image changed": (
        lambda out: flip_byte(out, ACROSS, 60), 3, 1,
        [f"压缩包 zip/1qr7.zip 的条目 \"{ACROSS}\" 与磁盘上的文件不同", f"图片 \"{ACROSS}\"{ACROSS_ROW}不是有效的二维码PNG图片"],
        "图片：读回正确5张，对应5行"),
    "extra file in the repeat's subfolder": (
        lambda out: shutil.copyfile(out / "qr/1/A002.png", out / "qr/2/A002.png"), 3, 1,
        ["压缩包 zip/1qr7.zip 缺少条目：\"qr/2/A002.png\"", "多余的文件：\"qr/2/A002.png\""],
        "图片：读回正确6张，对应6行"),
    # Laid out for 3 per subfolder, verified with another -count.
    "verified with a smaller -count": (
        None, 2, 1, ["图片按每个文件夹3张存放，不是 -count 2：-count 与生成时不同？图片按实际的存放方式核对"],
        "图片：读回正确6张，对应6行"),
    "verified with a -count one larger": (
        None, 4, 1, ["图片按每个文件夹3张存放，不是 -count 4：-count 与生成时不同？图片按实际的存放方式核对"],
        "图片：读回正确6张，对应6行"),
    "verified with a larger -count": (
        None, 5, 1, ["图片按每个文件夹3张存放，不是 -count 5：-count 与生成时不同？图片按实际的存放方式核对"],
        "图片：读回正确6张，对应6行"),
}


@pytest.mark.parametrize("name", sorted(ACROSS_FOLDERS))
@pytest.mark.parametrize("outputs_only", [False, True], ids=["with source", "outputs only"])
def test_code_repeated_in_the_next_subfolder(tool, task, name, outputs_only):
    """Row 4 repeats row 1's code past -count 3: its image is its own file in
    qr/2, checked for row 4 alone; a fault there or a -count other than the
    run's is found as in any task."""
    change, count, rc, problems, images = ACROSS_FOLDERS[name]
    task.write("a.txt", b"A001\nA002\nA003\nA001\n")
    task.write("sub/b.txt", b"B1\r\nB2\n")
    assert tool.run(task.args(tool, 100, "P-", ["-count", "3"])).rc == 0
    assert sorted(p for p in task.tree() if p.startswith("qr/")) == [
        "qr/", "qr/1/", "qr/1/A001.png", "qr/1/A002.png", "qr/1/A003.png", "qr/2/", "qr/2/A001.png", "qr/2/B1.png",
        "qr/2/B2.png"]
    if change:
        change(task.output)
    v = verify(tool, task, "P-", count, ["-outputsOnly"] if outputs_only else [])
    found, _, text = summary(v)
    assert v.rc == rc, v
    errors = [l[len("[error] : "):] for l in text if l.startswith("[error] : ")]
    if count != 3:  # the run record's line of the other -count, said first
        assert errors[0] == f"运行记录 qrbatch-run.json 记载的选项与本次校验不一致：-count 3（本次校验为 {count}）；校验按本次的选项进行", v
        errors = errors[1:]
    assert len(errors) == len(problems) and all(e.startswith(p) for e, p in zip(errors, problems)), v
    assert found == len(problems) + (count != 3), v
    assert images in text and "表格：1个，共6行" in text, v


def test_unnameable_codes_are_reported(tool, task):
    res = run_task(tool, task, ["A1", "a/b", "A3"], "P-")
    assert res.rc == 1, res
    v = verify(tool, task)
    problems, images, text = summary(v)
    # The row, and the run's record of the shortfall (naming its line).
    assert v.rc == 1 and problems == 2, v
    assert any("excel/execl7-1.xlsx 第2行的编码\"a/b\"" in l and "不能作为图片文件名" in l for l in text), v
    assert any(l.startswith("[error] : 运行记录 qrbatch-run.json 记载运行有1个问题（退出状态1），前1个：[error] : 编码\"a/b\"")
               for l in text), v
    assert images == 2


def test_options(tool, task):
    assert tool.verify(["-h"]).rc == 2
    r = tool.verify(["-qrAmount", "5"])
    assert r.rc == 2 and r.text_lines() == ["请通过-taskId设置任务Id"], r
    r = tool.verify(["-taskId", "3", "-input", tool.p(task.root)])
    assert r.rc == 2 and r.text_lines() == ["必须设置qrAmount参数，否则无法正常工作"], r
    assert b"-qrAmount int" in tool.verify(["-help"]).err
    assert b"-outputsOnly\n" in tool.verify(["-help"]).err
    assert b"-threadCount int" in tool.verify(["-help"]).err
    r = tool.verify([])
    assert r.rc == 2 and r.text_lines() == ["请通过-taskId设置任务Id"], r
    r = tool.verify(["-taskId", "3", "-input", tool.p(task.root), "-qrAmount", "5"])
    assert r.rc == 1 and any("任务输出文件夹不存在" in l for l in r.text_lines()), r
    summary(r)  # the same closing lines as every other path


@pytest.mark.slow
def test_more_than_a_million_lines_verify(tool, task):
    n = 1000003
    task.write("codes.txt", "".join("%07d\n" % i for i in range(n)))
    res = tool.run(task.args(tool, n, "P"), timeout=3600)
    assert res.rc == 0, res
    v = verify(tool, task, "P")
    problems, images, text = summary(v)
    assert v.rc == 0 and problems == 0, v
    assert "表格：2个，共1000003行" in text and images == n, v


# ------------------------------------------------------------------ bytes a workbook cannot carry

CANNOT_CARRY = "含有表格无法容纳的字节（不是UTF-8的字节或控制字符），表格中这些字节替换成了U+FFFD，"
QRBATCH_FILE_LINE = re.compile(r'^\[error\] : 源文件 "(.*)" (有\d+行' + re.escape(CANNOT_CARRY) + r'列出的不是原编码（第一行是第\d+行）)$')
UNNAMED = "不能作为图片文件名"  # a code Windows cannot name a file with: a cause of its own
RECORD_LINE = "[error] : 运行记录 qrbatch-run.json 记载运行有"


def unlistable_file(name, lines, first):
    """The line of a source file with lines a workbook cannot carry, as the
    verifier names the file (relative to the source folder)."""
    return f'[error] : 源文件 "{name}" 有{lines}行{CANNOT_CARRY}列出的不是原编码（第一行是第{first}行）'


def unlistable_prefix(quoted, rows):
    return f"[error] : 前缀 {quoted} {CANNOT_CARRY}全部{rows}行列出的都不是原编码"


GBK = "编码".encode("gbk")

# name: (source files, prefix, the problem lines both programs print,
#        codes Windows cannot name a file with)
UNLISTABLE = {
    # (the codes differ before the GBK bytes: Windows' conversion of a bad byte may swallow what follows it)
    "GBK source": ({"a.txt": b"A1\n1" + GBK + b"\nA3\n2" + GBK + b"\n", "b.txt": b"B1\n"}, "P-",
                   [unlistable_file("a.txt", 2, 2)], 0),
    "Latin-1 source": ({"a.txt": b"A1\n", "b.txt": b"B1\ncaf\xe9\n"}, "P-", [unlistable_file("b.txt", 1, 2)], 0),
    "control character in a code": ({"a.txt": b"A1\nA\x01B\nA3\n"}, "P-", [unlistable_file("a.txt", 1, 2)], 1),
    "control character in the prefix": ({"a.txt": b"A1\nA2\n", "b.txt": b"B1\n"}, "P\x01-",
                                        [unlistable_prefix('"P\\x01-"', 3)], 0),
    "clean": ({"a.txt": "A1\n中文\nÉTÉ\n".encode(), "b.txt": b"B1\n"}, "P-", [], 0),
}


@pytest.mark.parametrize("name", sorted(UNLISTABLE))
def test_lines_a_workbook_cannot_carry_are_one_shortfall_per_file(tool, task, name):
    """The workbook lists such bytes as U+FFFD while the image encodes them:
    qrbatch says so once per source file (once for the prefix), counts it in
    its record and exits 1; the verifier says the same once, checks each
    image against the bytes it encodes and never blames -prefix."""
    files, prefix, want, win_unnamed = UNLISTABLE[name]
    for rel, data in files.items():
        task.write(rel, data)
    lines = sum(data.count(b"\n") for data in files.values())
    unnamed = win_unnamed if tool.windows else 0
    res = tool.run(task.args(tool, 100, prefix))
    assert res.rc == (1 if want or unnamed else 0), res
    said = []
    for line in res.text_lines():
        m = QRBATCH_FILE_LINE.match(line)
        if m:  # qrbatch names the file by its path
            rel = re.split(r"[\\/]", m.group(1))[-1]
            assert m.group(1).replace("\\\\", "\\") == tool.p(task.source / rel), line
            said.append(f'[error] : 源文件 "{rel}" {m.group(2)}')
        elif line.startswith("[error] : ") and UNNAMED not in line:
            said.append(line)
    assert said == want, res
    r = json.loads((task.output / "qrbatch-run.json").read_text("utf-8"))
    assert (r["shortfalls"], r["exitStatus"], r["linesTaken"]) == (len(want) + unnamed, res.rc, lines), r

    for extra in ([], ["-outputsOnly"]):
        if extra and tool.windows and name != "clean" and "prefix" not in name:
            # The image's name holds U+FFFD too (or, for a control character,
            # there is no image): without the source nothing holds the bytes.
            continue
        v = verify(tool, task, prefix, extra=extra)
        problems, images, text = summary(v)
        errors = [l for l in text if l.startswith("[error] : ")]
        record = [l for l in errors if l.startswith(RECORD_LINE)]
        own = [l for l in errors if not l.startswith(RECORD_LINE) and UNNAMED not in l]
        # Per source file only with the source; the prefix's line in both.
        assert own == [l for l in want if not extra or "前缀" in l], (extra, v)
        assert len(record) == (1 if want or unnamed else 0), (extra, v)
        assert len(errors) == len(own) + len(record) + unnamed, (extra, v)
        assert not any("-prefix" in l for l in text), (extra, v)
        assert images == lines - unnamed and v.rc == (1 if errors else 0), (extra, v)


@pytest.mark.parametrize("args", [["-version"], ["--version"], ["-version", "-taskId", "x"]])
def test_version_prints_one_line_and_exits_0(tool, args):
    res = tool.verify(args)
    assert res.rc == 0 and res.err == b"", res
    check_version_line(res.out, "qrbatch-verify")


def damage_chunk_type(task):
    """The type of an image's IDAT chunk made bytes that are not UTF-8."""
    p = task.output / "qr" / "1" / "A1.png"
    data = bytearray(p.read_bytes())
    at = data.index(b"IDAT")
    data[at:at + 2] = b"\xff\xfe"
    p.write_bytes(bytes(data))


# name: (source files, what is done to the outputs, the program, the line it
# prints). On Linux a file name is any bytes: what is not UTF-8 in it, and a
# control character, is escaped as in quoted values.
CONSOLE_UTF8_CASES = {
    "qrbatch, Latin-1 source name": ({b"caf\xe9.txt": b"A1\n" + b"x" * 70000 + b"\n"}, None, "run",
                                     "[error] : 源文件 {src}/caf\\xe9.txt 第2行超过65536字节，该文件从此行起未读取"),
    "qrbatch, GBK source name": ({b"\xb1\xe0\xc2\xeb.txt": b"A1\n" + b"x" * 70000 + b"\n"}, None, "run",
                                 "[error] : 源文件 {src}/\\xb1\\xe0\\xc2\\xeb.txt 第2行超过65536字节，该文件从此行起未读取"),
    "qrbatch, line break in a source name": ({b"a\nb.txt": b"A1\n" + b"x" * 70000 + b"\n"}, None, "run",
                                             "[error] : 源文件 {src}/a\\nb.txt 第2行超过65536字节，该文件从此行起未读取"),
    "verifier, Latin-1 source name": ({b"caf\xe9.txt": b"A1\n" + b"x" * 70000 + b"\n"}, None, "verify",
                                      "[error] : 源文件 caf\\xe9.txt 第2行超过65536字节，不能作为编码，该文件从此行起的编码没有生成"),
    "verifier, the record's line": ({b"caf\xe9.txt": b"A1\n" + b"x" * 70000 + b"\n"}, None, "verify",
                                    "[error] : 运行记录 qrbatch-run.json 记载运行有1个问题（退出状态1），前1个：[error] : 源文件 "
                                    "{src}/caf\\xe9.txt 第2行超过65536字节，该文件从此行起未读取"),
    "verifier, damaged chunk": ({b"a.txt": b"A1\n"}, damage_chunk_type, "verify",
                                '[error] : 图片 "qr/1/A1.png"（excel/execl7-1.xlsx 第1行）不是有效的二维码PNG图片：'
                                "chunk \\xff\\xfeAT: CRC-32 does not match"),
}


@pytest.mark.skipif(Tool.windows, reason="Windows names are UTF-16: every name converts to UTF-8")
@pytest.mark.parametrize("name", sorted(CONSOLE_UTF8_CASES))
def test_console_lines_are_utf8_whatever_the_file_names(tool, task, name):
    files, damage, program, want = CONSOLE_UTF8_CASES[name]
    for rel, data in files.items():
        with open(os.fsencode(task.source) + b"/" + rel, "wb") as f:
            f.write(data)
    res = tool.run(task.args(tool, 10, "P-"))
    if damage:
        damage(task)
    if program == "verify":
        res = verify(tool, task)
    res.out.decode("utf-8")  # strict: every byte of standard output is UTF-8
    lines = res.text_lines()
    assert want.format(src=task.source) in lines, res


# ------------------------------------------------------------------ the source is part of the proof

def source_case(tool, task, files, made_from=None, prefix="P-", count=None, amount=10):
    """Writes the source files (name: bytes, or None for a dangling link) and
    runs qrbatch on them, or on made_from first and then puts files in place
    (outputs that are whole in themselves but do not hold the source)."""
    def write(contents):
        for name, data in contents.items():
            path = task.source / name
            if path.is_symlink() or path.exists():
                path.unlink()
            if data is None:
                path.symlink_to(task.source / "nowhere")
            else:
                task.write(name, data)
    write(made_from or files)
    extra = ["-count", str(count)] if count is not None else []
    tool.run(task.args(tool, amount, prefix, extra))
    if made_from:
        write(files)


def lines_of(*codes):
    return "".join(c + "\n" for c in codes).encode()


def drop_source(tool, task):
    shutil.rmtree(task.source)


def corrupt_workbook(tool, task):
    p = task.output / "excel/execl7-1.xlsx"
    p.write_bytes(p.read_bytes()[:300])


def make_file_of(rel):
    def change(tool, task):
        shutil.rmtree(task.root / rel)
        (task.root / rel).write_bytes(b"x")
    return change


def add_comment(tool, task):
    p = task.output / "zip/1qr7.zip"
    data = bytearray(p.read_bytes())
    assert data[-22:-18] == b"PK\x05\x06"
    comment = b"made by hand"
    data[-2:] = len(comment).to_bytes(2, "little")
    p.write_bytes(bytes(data) + comment)


def backslash_names(tool, task):
    p = task.output / "zip/1qr7.zip"
    p.write_bytes(p.read_bytes().replace(b"qr/1/", b"qr\\1\\"))


TEN = lines_of(*CODES)
OPTIONS_DIFFER = "[error] : 运行记录 qrbatch-run.json 记载的选项与本次校验不一致："
LONG_LINE = b"A1\n" + b"x" * 70000 + b"\nA3\n"
LONG_CODE = lines_of("A1", "y" * 40000, "A3")

# name: (source files, source the outputs were made from, qrbatch options,
#        damage after the run, verify options, exit status,
#        texts of lines that must be there, texts no line may hold)
SOURCE_CASES = {
    "source file that cannot be opened": (
        {"a.txt": lines_of("A1", "A2"), "b.txt": None, "c.txt": lines_of("B1")}, None, {}, None, [], 1,
        ["[error] : 源文件 b.txt 无法打开，扫描在此结束", "其后未读取的源文件1个：c.txt"], []),
    "line over 64 KiB": (
        {"a.txt": LONG_LINE, "c.txt": lines_of("B1")}, None, {}, None, [], 1,
        ["[error] : 源文件 a.txt 第2行超过65536字节"], []),
    "code cut to 32,767 characters in its cell": (
        {"codes.txt": LONG_CODE}, None, {"prefix": ""}, None, ["-prefix", ""], 1,
        ["[error] : 表格 excel/execl7-1.xlsx 第2行的编码被截断：源文件 codes.txt 第2行的编码超过32767个字符"], []),
    "last row and its image removed together": (
        {"codes.txt": TEN}, {"codes.txt": lines_of(*CODES[:-1])}, {}, None, [], 1,
        ["[error] : 源文件 codes.txt 第10行的编码\"A10\"没有列入表格"], []),
    "rows missing in the middle and at the end": (
        {"codes.txt": TEN}, {"codes.txt": lines_of(*(CODES[:2] + CODES[5:8]))}, {}, None, [], 1,
        ["[error] : 源文件 codes.txt 第3行至第5行（共3行）的编码没有列入表格",
         "[error] : 源文件 codes.txt 第9行至第10行（共2行）的编码没有列入表格"], ["不同"]),
    "two rows swapped inside one subfolder": (
        {"codes.txt": TEN}, {"codes.txt": lines_of(*(CODES[:3] + [CODES[4], CODES[3]] + CODES[5:]))},
        {"count": 5}, None, ["-count", "5"], 1,
        ["[error] : 表格 excel/execl7-1.xlsx 第4行和第5行互换了位置：应依次为源文件 codes.txt 第4行和源文件 codes.txt 第5行的编码"],
        []),
    "row not from the source": (
        {"codes.txt": TEN}, {"codes.txt": lines_of(*(CODES[:4] + ["NEW"] + CODES[4:]))}, {"amount": 11}, None, [], 1,
        ["[error] : 表格 excel/execl7-1.xlsx 第5行不在源文件中：\"P-NEW\""], []),
    "more rows than -qrAmount takes": (
        {"codes.txt": TEN}, None, {"amount": 10}, None, ["-qrAmount", "7"], 1,
        ["[error] : 表格 excel/execl7-1.xlsx 第8行起共3行不在源文件中（按 -qrAmount 源文件只取7行）",
         OPTIONS_DIFFER + "-qrAmount 10（本次校验为 7）；校验按本次的选项进行"], []),
    "source folder gone": (
        {"codes.txt": TEN}, None, {}, drop_source, [], 1, ["[error] : 源文件夹不存在："], ["多余", "缺失"]),
    "source folder gone, outputs only": (
        {"codes.txt": TEN}, None, {}, drop_source, ["-outputsOnly"], 0,
        ["未与源文件核对（-outputsOnly）", "校验通过（发现问题：0个）"], ["[error]"]),
    "outputs only needs no -qrAmount": (
        {"codes.txt": TEN}, None, {}, None, ["-outputsOnly", "-qrAmount", "0"], 0, ["未与源文件核对"], []),
    # One cause, one line (and the run record's line that says which option differs).
    "wrong -prefix": (
        {"codes.txt": TEN}, None, {"count": 3}, None, ["-prefix", "X-"], 1,
        ["[error] : 没有一行以前缀\"X-\"开头（共10行）：各行都是源文件的编码前面加上\"P-\"，-prefix 与生成时不同？"
         "这些行和它们的图片都没有核对", "没有核对的图片：10张",
         OPTIONS_DIFFER + "-prefix \"P-\"（本次校验为 \"X-\"）；校验按本次的选项进行"], ["行不以前缀开头：", "多余"]),
    "wrong -prefix, outputs only": (
        {"codes.txt": TEN}, None, {"count": 3}, None, ["-prefix", "X-", "-outputsOnly"], 1,
        ["[error] : 没有一行以前缀\"X-\"开头（共10行）：各行共同的开头是\"P-A\"，-prefix 与生成时不同？"
         "这些行和它们的图片都没有核对", "没有核对的图片：10张",
         OPTIONS_DIFFER + "-prefix \"P-\"（本次校验为 \"X-\"）；校验按本次的选项进行"], ["行不以前缀开头：", "多余"]),
    "-prefix shorter than the run's": (
        {"codes.txt": TEN}, None, {"count": 3}, None, ["-prefix", "P"], 1,
        ["[error] : 表格的每一行都是源文件的编码前面加上\"P-\"，不是 -prefix \"P\"：-prefix 与生成时不同？"
         "这些行（共10行）和它们的图片都没有核对", "没有核对的图片：10张",
         OPTIONS_DIFFER + "-prefix \"P-\"（本次校验为 \"P\"）；校验按本次的选项进行"], ["缺失", "多余"]),
    "-prefix longer than the run's": (
        {"codes.txt": TEN}, None, {"count": 3}, None, ["-prefix", "P-A"], 1,
        ["[error] : 表格的每一行都是源文件的编码前面加上\"P-\"，不是 -prefix \"P-A\"：-prefix 与生成时不同？"
         "这些行（共10行）和它们的图片都没有核对", "没有核对的图片：10张",
         OPTIONS_DIFFER + "-prefix \"P-\"（本次校验为 \"P-A\"）；校验按本次的选项进行"], ["缺失", "多余"]),
    "-prefix shorter than the run's, outputs only": (
        {"codes.txt": TEN}, None, {"count": 3}, None, ["-prefix", "P", "-outputsOnly"], 1,
        ["[error] : 图片是按各行去掉开头的\"P-\"命名的，不是去掉 -prefix \"P\"：-prefix 与生成时不同？"
         "这些行（共10行）和它们的图片都没有核对", "没有核对的图片：10张",
         OPTIONS_DIFFER + "-prefix \"P-\"（本次校验为 \"P\"）；校验按本次的选项进行"], ["缺失", "多余"]),
    "-prefix longer than the run's, outputs only": (
        {"codes.txt": TEN}, None, {"count": 3}, None, ["-prefix", "P-A", "-outputsOnly"], 1,
        ["[error] : 图片是按各行去掉开头的\"P-\"命名的，不是去掉 -prefix \"P-A\"：-prefix 与生成时不同？"
         "这些行（共10行）和它们的图片都没有核对", "没有核对的图片：10张",
         OPTIONS_DIFFER + "-prefix \"P-\"（本次校验为 \"P-A\"）；校验按本次的选项进行"], ["缺失", "多余"]),
    "-prefix for a task made without one, that every row begins with": (
        {"codes.txt": TEN}, None, {"prefix": ""}, None, ["-prefix", "A"], 1,
        ["[error] : 表格的每一行就是源文件的编码，没有前缀，不是 -prefix \"A\"：-prefix 与生成时不同？"
         "这些行（共10行）和它们的图片都没有核对",
         OPTIONS_DIFFER + "-prefix \"\"（本次校验为 \"A\"）；校验按本次的选项进行"], ["不同：", "图片缺失", "不以前缀开头"]),
    "missing workbook, outputs only": (
        {"codes.txt": TEN}, None, {"count": 3}, lambda tool, t: (t.output / "excel/execl7-1.xlsx").unlink(),
        ["-outputsOnly"], 1,
        ["[error] : 表格缺失：excel/execl7-1.xlsx", "表格：0个，共0行；缺失或无法读取的表格：1个", "没有核对的图片：10张"],
        ["多余"]),
    "-prefix left out for a task made with one": (
        {"codes.txt": TEN}, None, {}, None, ["-prefix", ""], 1,
        ["[error] : 表格的每一行都是源文件的编码前面加上\"P-\"，不是 -prefix \"\"",
         OPTIONS_DIFFER + "-prefix \"P-\"（本次校验为 \"\"）；校验按本次的选项进行",
         "[error] : 没有给出 -prefix，但任务有图片压缩包 zip/1qr7.zip 和10个图片文件"], ["多余的文件：\"qr/", "不同："]),
    "unreadable workbook: its images are checked against the source": (
        {"codes.txt": TEN}, None, {}, corrupt_workbook, [], 1,
        ["[error] : 表格 excel/execl7-1.xlsx 损坏", "表格：0个，共0行；缺失或无法读取的表格：1个",
         "图片：读回正确10张，对应10行"], ["多余"]),
    "unreadable workbook, outputs only": (
        {"codes.txt": TEN}, None, {}, corrupt_workbook, ["-outputsOnly"], 1,
        ["[error] : 表格 excel/execl7-1.xlsx 损坏", "表格：0个，共0行；缺失或无法读取的表格：1个",
         "没有核对的图片：10张"], ["多余"]),
    "images laid out for another -count": (
        {"codes.txt": TEN}, None, {"count": 3}, None, ["-count", "4"], 1,
        ["[error] : 图片按每个文件夹3张存放，不是 -count 4", "图片：读回正确10张，对应10行",
         OPTIONS_DIFFER + "-count 3（本次校验为 4）；校验按本次的选项进行"], ["缺失", "多余"]),
    "entry names with backslashes": (
        {"codes.txt": TEN}, None, {"count": 3}, backslash_names, [], 1,
        ["[error] : 压缩包 zip/1qr7.zip 中有3个条目的名称用\"\\\"分隔", "图片：读回正确10张，对应10行"],
        ["缺少条目", "没有对应的文件"]),
    # Wording.
    "archive with a comment": (
        {"codes.txt": TEN}, None, {}, add_comment, [], 1,
        ["[error] : 压缩包 zip/1qr7.zip 损坏：末尾带有12字节的注释（qrbatch 写的压缩包没有注释）"], []),
    "code too long to name a file": (
        {"codes.txt": lines_of("A1", "z" * 260, "A3")}, None, {}, None, [], 1,
        ["[error] : excel/execl7-1.xlsx 第2行的编码（260字节）太长，不能作为图片文件名", "没有图片的编码：1个"],
        ["缺失"]),
    "task folder that is a file": (
        {"codes.txt": TEN}, None, {}, make_file_of("Client/task7"), [], 1,
        ["[error] : 任务输出文件夹的位置是一个文件："], ["不存在"]),
    "stray file under qr of a task without a prefix": (
        {"codes.txt": TEN}, None, {"prefix": ""}, lambda tool, t: (t.output / "qr/stray.png").write_bytes(b"x"),
        ["-prefix", ""], 1, ["[error] : 多余的文件（任务没有前缀，不应有图片）：\"qr/stray.png\""], []),
    "-threadCount above the cap": (
        {"codes.txt": TEN}, None, {}, None, ["-threadCount", "300"], 0,
        ["校验线程数量最多256个，-threadCount 300 按256个运行", "校验通过（发现问题：0个）"], []),
}


@pytest.mark.parametrize("name", sorted(SOURCE_CASES))
def test_source_and_cause_cases(tool, task, name):
    files, made_from, run_opts, damage, verify_opts, rc, must, must_not = SOURCE_CASES[name]
    if tool.windows and any(v is None for v in files.values()):
        pytest.skip("a dangling link needs a POSIX file system")
    prefix = run_opts.get("prefix", "P-")
    source_case(tool, task, files, made_from, prefix, run_opts.get("count"), run_opts.get("amount", 10))
    if damage:
        damage(tool, task)
    args = ["-taskId", str(task.id), "-input", tool.p(task.root), "-qrAmount", str(task.amount), "-prefix", prefix]
    if "count" in run_opts:
        args += ["-count", str(run_opts["count"])]
    v = tool.verify(args + verify_opts)
    problems, _, text = summary(v)
    assert v.rc == rc, v
    errors = [l for l in text if l.startswith("[error] : ")]
    assert problems == len(errors), v
    for m in must:
        assert any(m in l for l in text), (m, v)
    for m in must_not:
        assert not any(m in l for l in text), (m, v)
    if name in ONE_CAUSE:
        # One cause, one line; an option other than the run's also has the record's line, said first.
        options = [l for l in errors if l.startswith(OPTIONS_DIFFER)]
        assert len(errors) - len(options) == ONE_CAUSE[name] and errors[:len(options)] == options, v
    assert sum(l.startswith(OPTIONS_DIFFER) for l in errors) == sum(OPTIONS_DIFFER in m for m in must), v


# Cases where a cause would touch many rows or files: the problem lines
# there are, each cause on one line (besides the run record's line of an
# option other than the run's).
ONE_CAUSE = {
    "wrong -prefix": 1, "wrong -prefix, outputs only": 1, "-prefix shorter than the run's": 1,
    "-prefix longer than the run's": 1, "-prefix shorter than the run's, outputs only": 1,
    "-prefix longer than the run's, outputs only": 1, "source folder gone": 1, "images laid out for another -count": 1,
    "entry names with backslashes": 1,
    # the workbook, its archive entry, and the record's rows and workbooks
    "missing workbook, outputs only": 4,
}


# place of the FIFO below the input folder: the problem line, {path} its path
FIFO_PLACES = {
    "source file": ("Server/task7/codes.txt",
                    "[error] : 源文件 codes.txt 无法打开，扫描在此结束，它和其后的源文件中的编码没有生成：open {path}: not a regular file"),
    "run record": ("Client/task7/qrbatch-run.json", "[error] : 无法读取运行记录 qrbatch-run.json：open {path}: not a regular file"),
    "image": ("Client/task7/qr/1/A2.png", '[error] : 无法读取 "qr/1/A2.png"：open {path}: not a regular file'),
    "workbook": ("Client/task7/excel/execl7-1.xlsx",
                 '[error] : 无法读取 "excel/execl7-1.xlsx"：open {path}: not a regular file'),
    "image archive": ("Client/task7/zip/1qr7.zip", "[error] : 压缩包 zip/1qr7.zip 损坏：无法打开：open {path}: not a regular file"),
    "lock file": ("Client/task7.lock",
                  "[error] : 无法检查任务锁，不能确定没有qrbatch正在运行该任务：lock {path}: not a regular file"),
}


@pytest.mark.skipif(Tool.windows or not hasattr(os, "mkfifo"), reason="FIFOs are POSIX")
@pytest.mark.parametrize("place", sorted(FIFO_PLACES))
def test_fifo_in_place_of_a_file_is_reported(tool, task, place):
    """A FIFO wherever the verification reads a file is never read (its open
    would wait for a writer, possibly for ever): it is that file's problem,
    and the rest is still checked."""
    rel, said = FIFO_PLACES[place]
    assert run_task(tool, task, CODES[:3]).rc == 0
    path = task.root / rel
    path.unlink()
    os.mkfifo(path)
    v = verify(tool, task, timeout=60)
    problems, _, text = summary(v)
    assert v.rc == 1, v
    errors = [l for l in text if l.startswith("[error] : ")]
    assert problems == len(errors) and said.format(path=path) in errors, v
