"""Reruns over a previous output: the old output folder is set aside under a
hidden name in Client and deleted while the new run works; the run ends only
once it is gone."""
import os
import subprocess
import zipfile

import pytest

from conftest import Tool

IS_ROOT = hasattr(os, "geteuid") and os.geteuid() == 0
LEFT = "[error] : 上次运行的输出未能全部删除，留下的部分："
NOT_ENTERED = "Device or resource busy (another device or mount: not entered)"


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
    """A run killed while it deleted its old output leaves a hidden folder
    ".task7.deleting.{n}", n all digits: the next run of that task deletes it.
    Another task's leftover stays, and so does anything whose name only begins
    like a leftover."""
    client = task.root / "Client"
    for leftover in [".task7.deleting.1", ".task7.deleting.5"]:
        (client / leftover / "qr" / "1").mkdir(parents=True)
        (client / leftover / "qr" / "1" / "A.png").write_bytes(b"old")
    others = [".task70.deleting.1", ".task7.deleting.bak", ".task7.deleting.", ".task7.deleting.5a"]
    for other in others:
        (client / other).mkdir()
        (client / other / "B.png").write_bytes(b"not this task's leftover")
    (task.output / "qr" / "1").mkdir(parents=True)
    (task.output / "qr" / "1" / "C.png").write_bytes(b"old")
    new = codes_file(task, "N", 3)
    res = tool.run(task.args(tool, 100, prefix="P"))
    assert res.rc == 0, res
    assert len(res.lines) == 8, res
    assert task.tree() == expected_tree(task, new, 10000)
    assert client_entries(task) == sorted(others + ["task7", "task7.lock"])
    for other in others:
        assert (client / other / "B.png").read_bytes() == b"not this task's leftover"


def make_deep_chain(top, depth, name_length):
    """A chain of depth folders of name_length-byte names below top, each with
    a file: made relative to the open folders, since its paths pass the
    longest the system takes."""
    top.mkdir(parents=True)
    fd = os.open(top, os.O_RDONLY | os.O_DIRECTORY)
    name = "d" * name_length
    try:
        for _ in range(depth):
            os.mkdir(name, dir_fd=fd)
            os.close(os.open("old.png", os.O_WRONLY | os.O_CREAT, dir_fd=fd))
            fd, above = os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd), fd
            os.close(above)
    finally:
        os.close(fd)


@pytest.mark.skipif(Tool.windows, reason="Wine passes every path to Linux whole, which ends at PATH_MAX")
def test_leftover_deeper_than_any_path_is_deleted(tool, task):
    """A leftover nested deeper than the longest path the system takes (as
    rm -rf removes it) goes like any other: each folder is opened from its
    open parent, by its name alone."""
    client = task.root / "Client"
    make_deep_chain(client / ".task7.deleting.2", 24, 250)
    assert 24 * 251 > os.pathconf("/", "PC_PATH_MAX")
    new = codes_file(task, "N", 3)
    res = tool.run(task.args(tool, 100, prefix="P"))
    assert res.rc == 0, res
    assert len(res.lines) == 8, res
    assert task.tree() == expected_tree(task, new, 10000)
    assert client_entries(task) == ["task7", "task7.lock"]


def test_link_to_a_folder_outside_the_old_output_is_not_followed(tool, task, tmp_path):
    """A link in the old output to a folder outside it goes as the link: the
    folder it points to keeps its files. Wine shows a Unix link to a folder as
    a reparse point (what a junction or a mounted folder is on Windows)
    without a tag, and its RemoveDirectoryW follows it: there the link stays,
    named, and is never entered."""
    codes_file(task, "OLD", 3)
    assert tool.run(task.args(tool, 100, prefix="P")).rc == 0
    outside = tmp_path / "outside"
    outside.mkdir()
    (outside / "precious.png").write_bytes(b"keep me")
    os.symlink(outside, task.output / "qr" / "1" / "view", target_is_directory=True)
    new = codes_file(task, "NEW", 4)
    res = tool.run(task.args(tool, 100, prefix="P"))
    assert res.rc == 0, res
    assert (outside / "precious.png").read_bytes() == b"keep me"
    assert task.tree() == expected_tree(task, new, 10000)
    lines = res.text_lines()
    if tool.windows:
        aside = task.root / "Client" / ".task7.deleting.1"
        assert len(lines) == 9, res
        assert lines[-2] == f"{LEFT}{tool.p(aside)}: remove {tool.p(aside / 'qr' / '1' / 'view')}: " \
                            "Directory is not empty", lines
    else:
        assert len(lines) == 8, res
        assert client_entries(task) == ["task7", "task7.lock"]


def chattr(flag, path):
    return subprocess.run(["chattr", flag, str(path)], capture_output=True).returncode == 0


def mount_points_below(folder):
    """The mount points at or below folder, deepest first."""
    points = []
    with open("/proc/self/mountinfo", encoding="utf-8", errors="surrogateescape") as f:
        for line in f:
            point = line.split()[4].encode("utf-8", "surrogateescape").decode("unicode_escape")
            if point == str(folder) or point.startswith(str(folder) + "/"):
                points.append(point)
    return sorted(points, key=len, reverse=True)


class Held:
    """Mounts and immutable flags that a test puts on its folders: all undone
    when the test ends, failed or not, wherever the run moved them."""

    def __init__(self, root):
        self.root = root
        self.pinned = []

    def bind(self, what, where):
        self.mount(["--bind", str(what), str(where)])

    def tmpfs(self, where):
        self.mount(["-t", "tmpfs", "tmpfs", str(where)])

    def mount(self, args):
        if subprocess.run(["mount", *args], capture_output=True).returncode != 0:
            pytest.skip("mounts are not allowed here")

    def immutable(self, path):
        if not chattr("+i", path):
            pytest.skip("cannot make a folder immutable here")
        self.pinned.append(path)

    def undo(self):
        for path in self.pinned:
            chattr("-i", path)
        self.pinned = []
        for point in mount_points_below(self.root):
            subprocess.run(["umount", "-l", point], capture_output=True)


@pytest.fixture
def held(tmp_path):
    h = Held(tmp_path)
    yield h
    h.undo()


@pytest.mark.skipif(not IS_ROOT or Tool.windows, reason="needs root to make a file that cannot be removed")
@pytest.mark.parametrize("stuck_name", [b"OLD0001.png", b"\xffOLD.png"], ids=["utf8-name", "non-utf8-name"])
def test_leftover_that_cannot_be_deleted_is_reported_and_kept(tool, task, held, stuck_name):
    """An old file that cannot be removed (immutable) stays under the hidden
    name, named once on an [error] line before the last line (the bytes of
    a name that are not UTF-8 escaped, so that the line stays UTF-8); the new
    results are complete, so the exit status stays 0; the next run deletes it
    once it can."""
    codes_file(task, "OLD", 3)
    assert tool.run(task.args(tool, 100, prefix="P")).rc == 0
    folder = bytes(task.output / "qr" / "1")
    stuck = os.path.join(folder, stuck_name)
    if not os.path.exists(stuck):
        open(stuck, "wb").close()
    held.immutable(stuck.decode("utf-8", "surrogateescape"))
    aside = task.root / "Client" / ".task7.deleting.1"
    held.pinned.append(os.path.join(bytes(aside / "qr" / "1"), stuck_name).decode("utf-8", "surrogateescape"))
    new = codes_file(task, "NEW", 4)
    res = tool.run(task.args(tool, 100, prefix="P"))
    assert res.rc == 0, res
    lines = [l.decode("utf-8") for l in res.lines]  # every line is UTF-8
    assert len(lines) == 9, res
    run_lines_are_the_usual_ones(res, 4)
    shown = f"{aside}/qr/1/{stuck_name.decode('utf-8', 'backslashreplace')}"  # \xff as the console writes it
    assert lines[-2] == f"{LEFT}{aside}: remove {shown}: Operation not permitted", lines
    assert task.tree() == expected_tree(task, new, 10000)
    kept = sorted(os.fsencode(p.relative_to(aside)) for p in aside.rglob("*"))
    assert kept == [b"qr", b"qr/1", b"qr/1/" + stuck_name]
    held.undo()
    res = tool.run(task.args(tool, 100, prefix="P"))
    assert res.rc == 0 and len(res.lines) == 8, res
    assert client_entries(task) == ["task7", "task7.lock"]


def put_old_output(client, holder):
    """A small previous output in Client/holder, and a folder to mount on in it."""
    for name in ["qr/1/OLD1.png", "qr/1/OLD2.png", "excel/execl7-1.xlsx", "zip/1qr7.zip", "running.txt"]:
        (client / holder / name).parent.mkdir(parents=True, exist_ok=True)
        (client / holder / name).write_bytes(b"old")
    (client / holder / "qr" / "view").mkdir()


# Mounts inside what a rerun deletes: (what is mounted, the folder in Client
# holding the mount point at qr/view, the hidden folder that keeps it after
# the run).
MOUNTED_INSIDE = {
    "bind-mount-in-the-old-output": ("bind", "task7", ".task7.deleting.1"),
    "tmpfs-in-the-old-output": ("tmpfs", "task7", ".task7.deleting.1"),
    "bind-mount-in-a-killed-runs-leftover": ("bind", ".task7.deleting.3", ".task7.deleting.3"),
}


@pytest.mark.skipif(not IS_ROOT or Tool.windows,
                    reason="needs root to mount, on Linux (Wine sees a mount point as a plain folder)")
@pytest.mark.parametrize("case", MOUNTED_INSIDE, ids=list(MOUNTED_INSIDE))
def test_deletion_never_enters_a_mount_point(tool, task, tmp_path, held, case):
    """A folder mounted inside the old output or a leftover, from the same
    device (a bind mount) or another (tmpfs), is never entered: what is
    mounted there keeps every file, the mount point is named once on the
    [error] line with what stays, and the run completes with exit status 0."""
    kind, holder, stays = MOUNTED_INSIDE[case]
    client = task.root / "Client"
    put_old_output(client, holder)
    keep = tmp_path / "keep"
    keep.mkdir()
    if kind == "bind":
        (keep / "precious.png").write_bytes(b"keep me")
        held.bind(keep, client / holder / "qr" / "view")
    else:
        held.tmpfs(client / holder / "qr" / "view")
        (client / holder / "qr" / "view" / "precious.png").write_bytes(b"keep me")
    new = codes_file(task, "NEW", 4)
    res = tool.run(task.args(tool, 100, prefix="P"))
    point = client / stays / "qr" / "view"
    assert sorted(os.listdir(point)) == ["precious.png"], "what is mounted there is never touched"
    assert (point / "precious.png").read_bytes() == b"keep me"
    assert res.rc == 0, res
    lines = res.text_lines()
    assert len(lines) == 9, res
    run_lines_are_the_usual_ones(res, 4)
    assert lines[-2] == f"{LEFT}{client / stays}: remove {point}: {NOT_ENTERED}", lines
    assert sorted(str(p.relative_to(client / stays)) for p in (client / stays).rglob("*")) == \
        ["qr", "qr/view", "qr/view/precious.png"]
    assert task.tree() == expected_tree(task, new, 10000)
    assert client_entries(task) == sorted([stays, "task7", "task7.lock"])


def task_folder_mounted(task, tmp_path, held):
    task.output.mkdir(parents=True)
    (tmp_path / "mounted").mkdir()
    held.bind(tmp_path / "mounted", task.output)


def mount_inside_mounted_task_folder(task, tmp_path, held):
    held.tmpfs(task.output / "qr" / "1")
    (task.output / "qr" / "1" / "precious.png").write_bytes(b"keep me")


# The rename aside refused: (made before the first run, made before the
# rerun, the setup's error or None when the rerun completes). The first run
# of each goes through.
RENAME_REFUSED = {
    "task-folder-is-a-mount-point": (task_folder_mounted, None, None),
    "client-takes-no-changes": (None, lambda task, tmp_path, held: held.immutable(task.root / "Client"), None),
    "neither-client-nor-task-folder-takes-changes": (
        None, lambda task, tmp_path, held: [held.immutable(task.output), held.immutable(task.root / "Client")],
        "mkdir {output}/.qrbatch-write-check: Operation not permitted"),
    "mount-inside-a-task-folder-that-is-a-mount-point": (
        task_folder_mounted, mount_inside_mounted_task_folder, "remove {output}/qr/1: " + NOT_ENTERED),
}


@pytest.mark.skipif(not IS_ROOT or Tool.windows,
                    reason="needs root to mount and make folders immutable, on Linux (Wine sees mounts as folders)")
@pytest.mark.parametrize("case", RENAME_REFUSED, ids=list(RENAME_REFUSED))
def test_output_folder_that_cannot_be_renamed_is_emptied_and_kept(tool, task, tmp_path, held, case):
    """When the old output folder cannot be set aside (a mount point, or a
    Client folder that takes no changes), it is emptied in place and kept,
    and the run generates into it: the first run as much as a rerun. A task
    folder that would not take the new run's files is found before anything
    in it is removed, so the old results stay whole; a mount point inside is
    never entered and stays with what is mounted there. Either way the setup
    fails naming it."""
    before_first, before_rerun, error = RENAME_REFUSED[case]
    if before_first:
        before_first(task, tmp_path, held)
    old = codes_file(task, "OLD", 3)
    assert tool.run(task.args(tool, 100, prefix="P")).rc == 0
    if before_rerun:
        before_rerun(task, tmp_path, held)
    old_tree = task.tree()
    new = codes_file(task, "NEW", 4)
    res = tool.run(task.args(tool, 100, prefix="P"))
    if error is None:
        assert res.rc == 0, res
        assert len(res.lines) == 8, res
        assert task.tree() == expected_tree(task, new, 10000)
    else:
        assert res.rc == 1, res
        assert res.text_lines() == ["初始化文件夹出错，error： " + error.format(output=task.output)], res
        if before_rerun is mount_inside_mounted_task_folder:
            assert task.tree() == ["qr/", "qr/1/", "qr/1/precious.png"]
            assert (task.output / "qr" / "1" / "precious.png").read_bytes() == b"keep me"
        else:
            assert task.tree() == old_tree == expected_tree(task, old, 10000)
    assert client_entries(task) == ["task7", "task7.lock"]
    if before_first is task_folder_mounted:
        assert str(task.output) in mount_points_below(task.output), "still the mount point it was"
