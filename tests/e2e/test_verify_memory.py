"""qrbatch-verify within bounded memory whatever the files: a small task is
made, one of its files is swapped for a hostile one (a 1 GiB file under an
image's name, an archive entry or a workbook part that inflates to 1 GiB),
and verify must report it as a problem (exit status 1, the file named),
neither crash nor pass, with a peak resident set of at most 150 MB while
many checking threads run. The large files are sparse or built as Deflate
bombs here, so the suite stays small on disk and fast."""
import os
import re
import struct
import subprocess
import zipfile
import zlib
from pathlib import Path

import pytest

from conftest import VERIFY_BIN, WINE

GIB = 1 << 30
RSS_BOUND_KB = 150 * 1000
CODES = ["A%d" % i for i in range(1, 9)]
SUMMARY = re.compile(r"^完成校验工作，发现问题：(\d+)个，耗时： \S+ s$")


def sanitized(binary):
    """A sanitizer build's resident set says nothing about the program's own."""
    data = Path(binary).read_bytes()
    return b"__asan_init" in data or b"__tsan_init" in data


def verify_command(tool, task):
    """The verify command line for a task made by make_task: the one place to
    change when the verifier's options change."""
    return [VERIFY_BIN, "-taskId", str(task.id), "-input", tool.p(task.root), "-qrAmount", str(task.amount), "-prefix",
            "P-", "-count", "4", "-threadCount", "256"]


def run_measured(cmd, tmp):
    """Runs cmd; returns its exit status, its standard output lines and its
    peak resident set in KB (from wait4, for this child alone)."""
    out_path = tmp / "verify.out"
    with open(out_path, "wb") as out:
        proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(proc.pid, 0)
        proc.returncode = os.waitstatus_to_exitcode(status)
    return proc.returncode, out_path.read_bytes().decode("utf-8").splitlines(), usage.ru_maxrss


def make_task(tool, task):
    task.write("codes.txt", "".join(c + "\n" for c in CODES))
    res = tool.run(task.args(tool, len(CODES), "P-", ["-count", "4"]))
    assert res.rc == 0, res


# ---------------------------------------------------------------- archives

def zeros_bomb(nbytes):
    """A raw Deflate stream of nbytes zero bytes (a multiple of 1 MiB), about
    1 KB per MiB: one flushed piece repeated, then an empty final block."""
    mib = 1 << 20
    assert nbytes % mib == 0
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    piece = c.compress(bytes(mib)) + c.flush(zlib.Z_FULL_FLUSH)
    return piece * (nbytes // mib) + b"\x03\x00"


def zeros_crc(nbytes):
    crc, mib = 0, bytes(1 << 20)
    for _ in range(nbytes >> 20):
        crc = zlib.crc32(mib, crc)
    return crc


def rewrite_archive(path, replace):
    """Writes the archive at path again in qrbatch's layout (data descriptors,
    no times, no extra fields), with replace[name] = (raw Deflate data, CRC-32,
    uncompressed size) in place of an entry's own."""
    with zipfile.ZipFile(path) as z:
        infos = z.infolist()
    data = path.read_bytes()
    out, central = bytearray(), bytearray()
    for info in infos:
        name = info.filename.encode("utf-8")
        start = info.header_offset + 30 + len(name)
        raw, crc, size = replace.get(info.filename,
                                     (data[start:start + info.compress_size], info.CRC, info.file_size))
        flags = info.flag_bits
        offset = len(out)
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, flags, 8, 0, 0, 0, 0, 0, len(name), 0) + name
        out += raw
        out += struct.pack("<IIII", 0x08074B50, crc, len(raw), size)
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, flags, 8, 0, 0, crc, len(raw), size,
                               len(name), 0, 0, 0, 0, 0, offset) + name
    cd_offset = len(out)
    out += central
    out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(infos), len(infos), len(central), cd_offset, 0)
    path.write_bytes(bytes(out))


def entry_inflating_past_its_size(task):
    """Entry qr/1/A1.png of the image archive records the image's own size but
    inflates to 1 GiB."""
    png = (task.output / "qr/1/A1.png").read_bytes()
    rewrite_archive(task.output / "zip/1qr7.zip", {"qr/1/A1.png": (zeros_bomb(GIB), zlib.crc32(png), len(png))})


def entry_recorded_as_a_gibibyte(task):
    """Entry qr/1/A1.png is a sound 1 GiB entry (its record says so): the
    file on disk is not."""
    rewrite_archive(task.output / "zip/1qr7.zip", {"qr/1/A1.png": (zeros_bomb(GIB), zeros_crc(GIB), GIB)})


def sheet_inflating_past_its_size(task):
    """The workbook's sheet part records a few bytes but inflates to 1 GiB."""
    rewrite_archive(task.output / "excel/execl7-1.xlsx",
                    {"xl/worksheets/sheet1.xml": (zeros_bomb(GIB), zlib.crc32(b"x" * 900), 900)})


def shared_strings_of_a_gibibyte(task):
    """The workbook's shared-string part is a sound 1 GiB part of zero bytes."""
    rewrite_archive(task.output / "excel/execl7-1.xlsx",
                    {"xl/sharedStrings.xml": (zeros_bomb(GIB), zeros_crc(GIB), GIB)})


def gibibyte_image(task):
    """qr/1/A1.png replaced by a sparse 1 GiB file."""
    with open(task.output / "qr/1/A1.png", "r+b") as f:
        f.truncate(GIB)


def gibibyte_images(task):
    """Every image of the first two subfolders replaced by a sparse 1 GiB file."""
    for sub in ("1", "2"):
        for png in (task.output / "qr" / sub).iterdir():
            with open(png, "r+b") as f:
                f.truncate(GIB)


# name: (change, texts that must be on "[error] : " lines)
HOSTILE = {
    "a 1 GiB file under an image name": (gibibyte_image, [
        "图片 \"qr/1/A1.png\"（excel/execl7-1.xlsx 第1行）不是有效的二维码PNG图片：文件有1073741824字节",
        "压缩包 zip/1qr7.zip 的条目 \"qr/1/A1.png\" 与磁盘上的文件不同"]),
    "eight 1 GiB files under image names": (gibibyte_images, [
        "图片 \"qr/2/A8.png\"（excel/execl7-1.xlsx 第8行）不是有效的二维码PNG图片：文件有1073741824字节"]),
    "a small archive entry that inflates to 1 GiB": (entry_inflating_past_its_size, [
        "压缩包 zip/1qr7.zip 的条目 \"qr/1/A1.png\" 损坏：data: more data than the recorded size"]),
    "an archive entry of 1 GiB": (entry_recorded_as_a_gibibyte, [
        "压缩包 zip/1qr7.zip 的条目 \"qr/1/A1.png\" 与磁盘上的文件不同"]),
    "a small workbook part that inflates to 1 GiB": (sheet_inflating_past_its_size, [
        "表格 excel/execl7-1.xlsx 损坏：container: entry 9 (xl/worksheets/sheet1.xml): data: more data than the "
        "recorded size",
        "压缩包 zip/1excel7.zip 的条目 \"excel/execl7-1.xlsx\" 与磁盘上的文件不同"]),
    "a workbook part of 1 GiB": (shared_strings_of_a_gibibyte, [
        "表格 excel/execl7-1.xlsx 损坏：shared strings:"]),
}


@pytest.mark.skipif(bool(WINE), reason="the resident set is read through wait4 of a native child")
@pytest.mark.parametrize("name", sorted(HOSTILE))
def test_hostile_file_is_reported_within_bounded_memory(tool, task, tmp_path, name):
    change, errors = HOSTILE[name]
    make_task(tool, task)
    change(task)
    rc, lines, rss_kb = run_measured(verify_command(tool, task), tmp_path)
    print(f"{name}: peak resident set {rss_kb} KB")
    error_lines = [l for l in lines if l.startswith("[error] : ")]
    assert rc == 1, (rc, lines)
    assert len(lines) >= 2 and SUMMARY.match(lines[-2]), lines
    assert int(SUMMARY.match(lines[-2]).group(1)) == len(error_lines) > 0, lines
    assert lines[-1] == f"校验未通过（发现问题：{len(error_lines)}个）", lines
    for e in errors:
        assert any(e in l for l in error_lines), (e, lines)
    if not sanitized(VERIFY_BIN):
        assert rss_kb <= RSS_BOUND_KB, f"peak resident set {rss_kb} KB"


def test_clean_task_verifies_with_the_same_measure(tool, task, tmp_path):
    """The measure itself: the unchanged task passes, far below the bound."""
    make_task(tool, task)
    rc, lines, rss_kb = run_measured(verify_command(tool, task), tmp_path)
    assert rc == 0, lines
    assert rss_kb > 0
    if not sanitized(VERIFY_BIN):
        assert rss_kb <= RSS_BOUND_KB, f"peak resident set {rss_kb} KB"
