"""Reruns over a previous output: the old output folder is set aside under a
hidden name in Client and deleted while the new run works; the run ends only
once it is gone."""
import os
import subprocess
import zipfile

import pytest

from conftest import Tool

IS_ROOT = hasattr(os, "geteuid") and os.geteuid() == 0


def codes_file(task, stem, n):
    lines = [f"{stem}{i:04d}" for i in range(n)]
    task.write("a.txt", "".join(l + "\n" for l in lines))
    return lines


def expected_tree(task, lines, count):
    tree = ["excel/", f"excel/execl{task.id}-1.xlsx", "qr/", "qrbatch-run.json", "running.txt", "zip/",
            f"zip/1excel{task.id}.zip", f"zip/1qr{task.id}.zip"]
    for i, line in enumerate(lines):
        folder = i // count + 1
        tree.append(f"qr/{folder}/{line}.png")
        if f"qr/{folder}/" not in tree:
            tree.append(f"qr/{folder}/")
    return sorted(tree)


def client_entries(task):
    return sorted(os.listdir(task.root / "Client"))


def run_lines_are_the_usual_ones(res, n):
    lines = res.text_lines()
    assert lines[0] == "开始生成二维码"
    assert lines[2] == f"[T] 二维码数据发送成功, 共{n}条数据"
    assert lines[6] == "开始压缩，比较耗时，请耐心等待"
    assert lines[-1].startswith("完成压缩工作，耗时：")


def test_rerun_leaves_only_the_new_results(tool, task):
    """The old images, workbook and archives are all gone, nothing of them in
    the new archives, and Client holds no hidden leftover once the run ends."""
    codes_file(task, "OLD", 25)
    assert tool.run(task.args(tool, 100, prefix="P", extra=["-count", "10"])).rc == 0
    (task.output / "qr" / "9").mkdir()
    (task.output / "qr" / "9" / "stray.png").write_bytes(b"old")
    new = codes_file(task, "NEW", 12)
    res = tool.run(task.args(tool, 100, prefix="P", extra=["-count", "10"]))
    assert res.rc == 0, res
    assert len(res.lines) == 8, res
    run_lines_are_the_usual_ones(res, 12)
    assert task.tree() == expected_tree(task, new, 10)
    with zipfile.ZipFile(task.output / "zip" / "1qr7.zip") as z:
        assert sorted(z.namelist()) == sorted(f"qr/{i // 10 + 1}/{l}.png" for i, l in enumerate(new))
    assert client_entries(task) == ["task7", "task7.lock"]


def test_leftovers_of_killed_runs_are_deleted_by_the_next_run(tool, task):
    """A run killed while it deleted its old output leaves a hidden folder: the
    next run of that task deletes it, another task's leftover stays."""
    client = task.root / "Client"
    for leftover in [".task7.deleting.1", ".task7.deleting.5"]:
        (client / leftover / "qr" / "1").mkdir(parents=True)
        (client / leftover / "qr" / "1" / "A.png").write_bytes(b"old")
    (client / ".task70.deleting.1").mkdir()
    (client / ".task70.deleting.1" / "B.png").write_bytes(b"another task's")
    (task.output / "qr" / "1").mkdir(parents=True)
    (task.output / "qr" / "1" / "C.png").write_bytes(b"old")
    new = codes_file(task, "N", 3)
    res = tool.run(task.args(tool, 100, prefix="P"))
    assert res.rc == 0, res
    assert len(res.lines) == 8, res
    assert task.tree() == expected_tree(task, new, 10000)
    assert client_entries(task) == [".task70.deleting.1", "task7", "task7.lock"]
    assert (client / ".task70.deleting.1" / "B.png").read_bytes() == b"another task's"


def chattr(flag, path):
    return subprocess.run(["chattr", flag, str(path)], capture_output=True).returncode == 0


@pytest.mark.skipif(not IS_ROOT or Tool.windows, reason="needs root to make a file that cannot be removed")
def test_leftover_that_cannot_be_deleted_is_reported_and_kept(tool, task):
    """An old file that cannot be removed (immutable) stays under the hidden
    name, named on an [error] line before the last line; the new results are
    complete, so the exit status stays 0; the next run deletes it once it can."""
    codes_file(task, "OLD", 3)
    assert tool.run(task.args(tool, 100, prefix="P")).rc == 0
    stuck = task.output / "qr" / "1" / "OLD0001.png"
    if not chattr("+i", stuck):
        pytest.skip("cannot make a file immutable here")
    aside = task.root / "Client" / ".task7.deleting.1"
    try:
        new = codes_file(task, "NEW", 4)
        res = tool.run(task.args(tool, 100, prefix="P"))
        assert res.rc == 0, res
        lines = res.text_lines()
        assert len(lines) == 9, res
        run_lines_are_the_usual_ones(res, 4)
        assert lines[-2].startswith("[error] : 上次运行的输出未能全部删除"), lines
        assert f"remove {tool.p(aside / 'qr' / '1' / 'OLD0001.png')}: " in lines[-2], lines
        assert task.tree() == expected_tree(task, new, 10000)
        assert sorted(str(p.relative_to(aside)) for p in aside.rglob("*")) == ["qr", "qr/1", "qr/1/OLD0001.png"]
    finally:
        chattr("-i", aside / "qr" / "1" / "OLD0001.png")
    res = tool.run(task.args(tool, 100, prefix="P"))
    assert res.rc == 0 and len(res.lines) == 8, res
    assert client_entries(task) == ["task7", "task7.lock"]


@pytest.mark.skipif(not IS_ROOT or Tool.windows, reason="needs root to bind-mount")
def test_output_folder_that_cannot_be_renamed_is_deleted_in_place(tool, task, tmp_path):
    """An output folder that is itself a mount point cannot be renamed: it is
    emptied in place, and since the folder itself cannot go, the setup fails
    as a deletion that fails always did, leaving nothing new behind."""
    task.output.mkdir(parents=True)
    other = tmp_path / "other"
    (other / "qr" / "1").mkdir(parents=True)
    (other / "qr" / "1" / "old.png").write_bytes(b"old")
    if subprocess.run(["mount", "--bind", str(other), str(task.output)], capture_output=True).returncode != 0:
        pytest.skip("bind mounts are not allowed here")
    try:
        res = tool.run(task.args(tool, 5, prefix="P"))
        assert res.rc == 1, res
        assert res.lines == [f"初始化文件夹出错，error： remove {task.output}: Device or resource busy".encode()], res
        assert list(other.iterdir()) == [], "emptied in place"
        assert client_entries(task) == ["task7", "task7.lock"]
    finally:
        subprocess.run(["umount", str(task.output)])
