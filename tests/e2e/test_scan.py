"""The scan of the source folder: which files, which lines, in which order,
up to the amount; image subfolders; listing rows; problems reported."""
import os
import re
import zipfile

import pytest

from conftest import HeldSource, Tool
from readers import workbook_rows


def rows(task, n=1):
    return workbook_rows(task.output / "excel" / f"execl{task.id}-{n}.xlsx")


def images(task):
    """{subfolder: sorted file names} of the image folder."""
    qr = task.output / "qr"
    return {d.name: sorted(f.name for f in d.iterdir()) for d in sorted(qr.iterdir())}


def counting(res):
    return [l for l in res.text_lines() if l.startswith("[T]")]


def test_walk_order_and_name_rule(tool, task):
    task.write("b.txt", "b1\n")
    task.write("a.txt", "a1\n")
    task.write("B.txt", "B1\n")
    task.write("A/z.txt", "Az1\n")
    task.write("A/sub/y.txt", "Asy1\n")
    task.write("a.TXT", "ignored\n")
    task.write("codes.txt.bak", "ignored\n")
    task.write("codestxt", "named codestxt\n")
    task.write("folder.txt/inner.txt", "inner1\n")
    res = tool.run(task.args(tool, 100))
    assert res.rc == 0, res
    assert rows(task) == ["Asy1", "Az1", "B1", "a1", "b1", "named codestxt", "inner1"]
    assert counting(res)[1] == "[T] 二维码数据发送成功, 共7条数据"


def test_line_rules(tool, task):
    task.write("a.txt", b"\xef\xbb\xbfbom\r\nwin\r\n\nlast\r")
    task.write("b.txt", b"x\ry\n\n")
    res = tool.run(task.args(tool, 100, prefix="P-"))
    assert rows(task) == ["P-bom", "P-win", "P-", "P-last", "P-x\ry", "P-"]
    if not Tool.windows:
        assert res.rc == 0, res
        assert images(task) == {"1": [".png", "bom.png", "last.png", "win.png", "x\ry.png"]}
        return
    # A carriage return inside a line is a control character: no Windows name.
    assert res.rc == 1, res
    assert images(task) == {"1": [".png", "bom.png", "last.png", "win.png"]}
    errs = [l for l in res.text_lines() if l.startswith("[error] : ")]
    assert len(errs) == 1 and '"x\\ry"' in errs[0], errs


@pytest.mark.parametrize("amount,want", [(5, 5), (1, 1), (-1, 1), (-100, 1), (8, 8), (100, 8)])
def test_amount_in_one_file(tool, task, amount, want):
    task.write("a.txt", "".join(f"L{i}\n" for i in range(1, 9)))
    res = tool.run(task.args(tool, amount))
    assert res.rc == 0, res
    assert rows(task) == [f"L{i}" for i in range(1, want + 1)]


def test_amount_across_files(tool, task):
    task.write("a.txt", "a1\na2\na3\n")
    task.write("b.txt", "b1\nb2\nb3\n")
    task.write("c.txt", "c1\n")
    res = tool.run(task.args(tool, 5))
    assert rows(task) == ["a1", "a2", "a3", "b1", "b2"]
    assert counting(res)[1:] == ["[T] 二维码数据发送成功, 共5条数据", "[T] 发送完成, 共5条数据"]


def test_image_subfolders_by_count(tool, task):
    task.write("a.txt", "1\n2\n3\n4\n5\n")
    res = tool.run(task.args(tool, 10, prefix="P", extra=["-count", "2"]))
    assert res.rc == 0, res
    assert images(task) == {"1": ["1.png", "2.png"], "2": ["3.png", "4.png"], "3": ["5.png"]}


def test_empty_prefix_lists_lines_without_images(tool, task):
    task.write("a.txt", "00123\n42\n")
    res = tool.run(task.args(tool, 10, prefix=""))
    assert res.rc == 0, res
    assert rows(task) == ["00123", "42"]
    assert list((task.output / "qr").iterdir()) == []
    assert sorted(p.name for p in (task.output / "zip").iterdir()) == ["0excel7.zip"]


def test_prefix_run_makes_both_archives(tool, task):
    task.write("a.txt", "7\n42\n")
    res = tool.run(task.args(tool, 10, prefix="ABC"))
    assert res.rc == 0, res
    assert rows(task) == ["ABC7", "ABC42"]
    with zipfile.ZipFile(task.output / "zip" / "1excel7.zip") as z:
        assert z.namelist() == ["excel/execl7-1.xlsx"]
    with zipfile.ZipFile(task.output / "zip" / "1qr7.zip") as z:
        assert z.namelist() == ["qr/1/42.png", "qr/1/7.png"]
        assert z.read("qr/1/7.png") == (task.output / "qr" / "1" / "7.png").read_bytes()


def test_over_long_line_ends_its_file_and_is_reported(tool, task):
    task.write("a.txt", "a1\n" + "x" * 65536 + "\na3\n")
    task.write("b.txt", "b1\n")
    res = tool.run(task.args(tool, 100))
    assert res.rc == 1, res
    assert rows(task) == ["a1", "b1"]
    errors = [l for l in res.text_lines() if l.startswith("[error] : ")]
    assert len(errors) == 1
    assert "a.txt" in errors[0] and "第2行" in errors[0]
    # The run still finishes and packs its results.
    assert (task.output / "zip" / "0excel7.zip").is_file()


def test_longest_line_is_taken(tool, task):
    task.write("a.txt", "x" * 65535 + "\n")
    res = tool.run(task.args(tool, 100))
    assert res.rc == 1  # too long for a spreadsheet cell: listed cut and reported
    got = rows(task)
    assert got == ["x" * 32767]
    assert any("32767" in l for l in res.text_lines() if l.startswith("[error] : "))


def test_no_matching_files_gives_workbook_zero(tool, task):
    task.write("notes.md", "x\n")
    res = tool.run(task.args(tool, 10, prefix="P"))
    assert res.rc == 0, res
    assert rows(task, 0) == []
    assert counting(res)[1:] == ["[T] 二维码数据发送成功, 共0条数据", "[T] 发送完成, 共0条数据"]
    assert sorted(p.name for p in (task.output / "zip").iterdir()) == ["1excel7.zip", "1qr7.zip"]


@pytest.mark.skipif(not hasattr(os, "symlink") or Tool.windows,
                    reason="needs symlinks that the binary sees as links (Wine follows them)")
def test_links_are_read_but_never_descended(tool, task, tmp_path):
    outside = tmp_path / "outside"
    outside.mkdir()
    (outside / "deep.txt").write_text("never\n")
    target = tmp_path / "target.txt"
    target.write_text("via link\n")
    os.symlink(target, task.source / "codes.txt")
    os.symlink(outside, task.source / "dirlink")
    res = tool.run(task.args(tool, 10))
    assert res.rc == 0, res
    assert rows(task) == ["via link"]


@pytest.mark.skipif(not hasattr(os, "symlink") or Tool.windows,
                    reason="needs Unix links that the binary sees (Wine does not show dangling ones)")
@pytest.mark.parametrize("target, rc, expected", [
    ("missing", 1, ["a1"]),             # cannot be opened: reported, and the walk ends there
    ("real", 0, ["a1", "c1", "x1"]),    # a folder named "...txt": no lines, no error
])
def test_link_named_txt(tool, task, target, rc, expected):
    task.write("a.txt", "a1\n")
    os.symlink(task.source / target, task.source / "b.txt")
    task.write("c.txt", "c1\n")
    task.write("real/x.txt", "x1\n")
    res = tool.run(task.args(tool, 10))
    assert res.rc == rc, res
    assert rows(task) == expected
    errors = [l for l in res.text_lines() if l.startswith("[error] : ")]
    if rc == 0:
        assert errors == []
    else:
        assert len(errors) == 1 and "b.txt" in errors[0]
    # Everything taken is finished normally.
    assert (task.output / "zip" / "0excel7.zip").is_file()


@pytest.mark.skipif(os.name != "posix" or os.geteuid() == 0, reason="root can list any folder")
def test_unlistable_folder_is_reported(tool, task):
    task.write("a/x.txt", "x\n")
    task.write("b.txt", "b\n")
    os.chmod(task.source / "a", 0)
    try:
        res = tool.run(task.args(tool, 10))
    finally:
        os.chmod(task.source / "a", 0o755)
    assert res.rc == 1
    assert rows(task) == ["b"]


def test_shared_strings_and_odd_text_in_workbook(tool, task):
    task.write("a.txt", "dup\nAB_x0041_\ndup\n<&>\n二维码\n\x01ctl\n")
    res = tool.run(task.args(tool, 100))
    assert rows(task) == ["dup", "AB_x0041_", "dup", "<&>", "二维码", "\ufffdctl"]
    # The control character is listed as U+FFFD: the row is not the code, and the run says so.
    assert res.rc == 1, res
    errors = [l for l in res.text_lines() if l.startswith("[error] : ")]
    assert len(errors) == 1 and "a.txt" in errors[0] and errors[0].endswith("有1行含有表格无法容纳的字节（不是UTF-8的字节或控制字符），"
                                                                           "表格中这些字节替换成了U+FFFD，列出的不是原编码（第一行是第6行）"), res


@pytest.mark.slow
def test_two_and_a_half_million_lines_roll_into_three_workbooks(tool, tmp_path):
    """The one slow test of the listing: rows roll into a new workbook after
    every 1,000,000."""
    from conftest import Task
    t = Task(tmp_path / "in", 4)
    with open(t.source / "codes.txt", "w") as f:
        f.write("".join(f"C{i:08d}\n" for i in range(2500000)))
    res = tool.run(t.args(tool, 3000000))
    assert res.rc == 0, res
    assert res.text_lines().count("[debug] : 进来几次") == 2
    assert sorted(p.name for p in (t.output / "excel").iterdir()) == [
        "execl4-1.xlsx", "execl4-2.xlsx", "execl4-3.xlsx"]
    for n, (first, count) in enumerate([(0, 1000000), (1000000, 1000000), (2000000, 500000)], start=1):
        got = workbook_rows(t.output / "excel" / f"execl4-{n}.xlsx")
        assert len(got) == count
        assert got[0] == f"C{first:08d}" and got[-1] == f"C{first + count - 1:08d}"


@pytest.mark.skipif(Tool.windows, reason="a Unix pipe closed by its reader")
def test_caller_that_stops_reading_does_not_stop_the_run(tool, task):
    import subprocess
    task.write("a.txt", "".join(f"C{i}\n" for i in range(200)))
    proc = tool.popen(task.args(tool, 1000, prefix="P"))
    proc.stdout.close()  # nobody reads the console lines any more
    proc.wait(timeout=120)
    proc.stderr.close()
    assert proc.returncode == 0
    assert len(os.listdir(task.output / "qr" / "1")) == 200
    assert (task.output / "zip" / "1qr7.zip").is_file()


def test_archive_with_a_latin1_code_opens(tool, task):
    """A code from a Latin-1 (or GBK) source keeps its raw bytes as its image
    name; its archive entry must not claim a UTF-8 name, or readers that trust
    the claim reject the whole archive."""
    task.write("a.txt", b"caf\xe9\n\xe4\xba\x8c\n")
    res = tool.run(task.args(tool, 10, prefix="P-"))
    # The listing cannot carry the Latin-1 byte: the one shortfall of the run.
    assert res.rc == 1, res
    assert [l for l in res.text_lines() if l.startswith("[error] : ")][0].endswith("（第一行是第1行）"), res
    with zipfile.ZipFile(task.output / "zip" / "1qr7.zip") as z:
        assert z.testzip() is None
        infos = z.infolist()
        assert len(infos) == 2
        flags = {i.filename: i.flag_bits & 0x0800 for i in infos}
        # The valid UTF-8 name keeps its flag and reads back as written.
        assert flags["qr/1/二.png"] == 0x0800
        if not Tool.windows:
            # Without the flag the name reads as code page 437: the raw bytes come back.
            latin = [i for i in infos if i.filename != "qr/1/二.png"]
            assert latin[0].filename.encode("cp437") == b"qr/1/caf\xe9.png"
            assert latin[0].flag_bits & 0x0800 == 0
            assert z.read(latin[0]) == (task.output / "qr" / "1").joinpath(os.fsdecode(b"caf\xe9.png")).read_bytes()


@pytest.mark.skipif(not hasattr(os, "mkfifo") or Tool.windows,
                    reason="FIFOs and dangling links are POSIX (Wine shows neither)")
@pytest.mark.parametrize("kind", ["fifo", "dangling link"])
def test_no_file_is_opened_once_the_amount_is_reached(tool, task, kind):
    """After the last wanted line no further source file is opened: a FIFO
    nobody writes would block the run for ever, an entry that cannot be opened
    would turn a complete run into a failure."""
    task.write("a.txt", "a1\na2\n")
    later = task.source / "b.txt"
    if kind == "fifo":
        os.mkfifo(later)
    else:
        os.symlink(task.source / "missing", later)
    res = tool.run(task.args(tool, 2, prefix="P"), timeout=60)
    assert res.rc == 0, res
    assert rows(task) == ["Pa1", "Pa2"]
    assert [l for l in res.text_lines() if l.startswith("[error]")] == []
    assert counting(res)[1:] == ["[T] 二维码数据发送成功, 共2条数据", "[T] 发送完成, 共2条数据"]


@pytest.mark.skipif(os.name != "posix" or Tool.windows, reason="needs a held source file (a Linux preload library)")
def test_file_is_not_read_past_the_amount(tool, task, tmp_path):
    """The file that holds the last wanted line is not read further: a file
    still being written (its end held) would keep the run waiting for a line
    that is dropped anyway."""
    held = HeldSource(task.source / "a.txt", tmp_path)
    held.write(b"a1\na2\n")  # never finished
    res = tool.run(task.args(tool, 2), timeout=60, env=held.env())
    assert res.rc == 0, res
    assert rows(task) == ["a1", "a2"]


@pytest.mark.skipif(not hasattr(os, "mkfifo") or Tool.windows, reason="FIFOs are POSIX")
@pytest.mark.parametrize("writer", [False, True], ids=["nobody writes", "a writer holds it open"])
def test_fifo_source_file_is_reported_not_read(tool, task, writer):
    """A FIFO named like a source file is never read: its open waits for a
    writer, its reads for the writer's next bytes, possibly for ever. It is a
    source file that cannot be opened: reported, and the scan ends there."""
    task.write("a.txt", "a1\n")
    fifo = task.source / "b.txt"
    os.mkfifo(fifo)
    task.write("c.txt", "c1\n")
    held = os.open(fifo, os.O_RDWR) if writer else None  # a writer that never closes it
    try:
        if held is not None:
            os.write(held, b"b1\n")
        res = tool.run(task.args(tool, 10, prefix="P"), timeout=60)
    finally:
        if held is not None:
            os.close(held)
    assert res.rc == 1, res
    assert rows(task) == ["Pa1"]
    assert [l for l in res.text_lines() if l.startswith("[error]")] == [
        f"[error] : 无法打开源文件，扫描结束：open {fifo}: not a regular file"]
    assert counting(res)[1:] == ["[T] 二维码数据发送成功, 共1条数据", "[T] 发送完成, 共1条数据"]


@pytest.mark.skipif(not hasattr(os, "symlink") or Tool.windows,
                    reason="needs symlinks that the binary sees as links (Wine follows them)")
def test_source_folder_that_is_a_link_is_followed(tool, task, tmp_path):
    """A link as the task's source folder itself is followed, as a link named
    on a command line is; links inside it are still not descended into."""
    real = tmp_path / "elsewhere"
    (real / "sub").mkdir(parents=True)
    (real / "a.txt").write_text("a1\na2\n")
    (real / "sub" / "b.txt").write_text("b1\n")
    outside = tmp_path / "outside"
    outside.mkdir()
    (outside / "never.txt").write_text("never\n")
    os.symlink(outside, real / "dirlink")
    task.source.rmdir()
    os.symlink(real, task.source)
    res = tool.run(task.args(tool, 10))
    assert res.rc == 0, res
    assert rows(task) == ["a1", "a2", "b1"]
    assert counting(res)[1] == "[T] 二维码数据发送成功, 共3条数据"


@pytest.mark.skipif(not hasattr(os, "symlink") or Tool.windows,
                    reason="needs symlinks that the binary sees as links (Wine follows them)")
def test_source_folder_link_that_dangles_after_setup_is_reported(tool, task):
    """The source folder is a link into the old output, which the setup sets
    aside: when the scan starts, the link leads nowhere. The run reads
    nothing and says so (exit status 1) instead of passing as an empty task."""
    (task.output / "src").mkdir(parents=True)
    (task.output / "src" / "a.txt").write_text("a1\n")
    task.source.rmdir()
    os.symlink(task.output / "src", task.source)
    res = tool.run(task.args(tool, 10), timeout=60)
    assert res.rc == 1, res
    assert [l for l in res.text_lines() if l.startswith("[error]")] == [
        f"[error] : 源文件夹不是文件夹（是一个文件或失效的链接），没有读取任何源文件：{task.source}"]
    assert counting(res)[1] == "[T] 二维码数据发送成功, 共0条数据"
