"""scripts/notices: which files a linker map says were pulled in, how they are
traced to packages, and when the link and packaging/notices/list differ."""
import importlib.machinery
import importlib.util
import pathlib

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
loader = importlib.machinery.SourceFileLoader("notices", str(ROOT / "scripts" / "notices"))
module_spec = importlib.util.spec_from_loader("notices", loader)
notices = importlib.util.module_from_spec(module_spec)
loader.exec_module(notices)

# A GNU ld map cut down to what the reader looks at: archive members (a short
# name keeps its referrer on the same line, a long one on the next), object
# files loaded whole, shared libraries, the build's own relative paths, and a
# LOAD of an archive none of whose members was taken (libuser32.a).
MAP = """\
Archive member included to satisfy reference by file (symbol)

../formats/zip/libqrb_zip.a(zip_writer.cpp.obj)
                              libqrb_frontend.a(run.cpp.obj) (ZipWriter)
/usr/x86_64-w64-mingw32/lib/libz.a(deflate.o)
                              ../formats/deflate/libqrb_deflate.a(deflate.cpp.obj) (deflateInit2_)
/work/x/build/deps/libdeflate-mingw-1.14-1/lib/libdeflate.a(deflate_compress.o)
                              ../formats/deflate/libqrb_deflate.a(deflate.cpp.obj) (libdeflate_alloc_compressor)
/usr/lib/gcc/x86_64-w64-mingw32/12-posix/../../../../x86_64-w64-mingw32/lib/libpthread.a(libwinpthread_la-mutex.o)
                              /usr/lib/gcc/x86_64-w64-mingw32/12-posix/libstdc++.a(mutex.o) (pthread_mutex_lock)

Discarded input sections

 .text          0x0000000000000000        0x0 /usr/x86_64-w64-mingw32/lib/libuser32.a(d000001.o)

Memory Configuration

Linker script and memory map

LOAD /usr/lib/gcc/x86_64-w64-mingw32/12-posix/../../../../x86_64-w64-mingw32/lib/crt2.o
LOAD CMakeFiles/qrbatch.dir/main.cpp.obj
LOAD /usr/x86_64-w64-mingw32/lib/libuser32.a
LOAD /lib/x86_64-linux-gnu/libm.so.6
"""

WANT = {
    "/usr/x86_64-w64-mingw32/lib/libz.a",
    "/work/x/build/deps/libdeflate-mingw-1.14-1/lib/libdeflate.a",
    "/usr/lib/gcc/x86_64-w64-mingw32/12-posix/../../../../x86_64-w64-mingw32/lib/libpthread.a",
    "/usr/lib/gcc/x86_64-w64-mingw32/12-posix/../../../../x86_64-w64-mingw32/lib/crt2.o",
}


def test_linked_files_are_taken_members_and_loaded_objects_not_own_or_shared_ones():
    assert notices.linked_files(MAP) == WANT


# A stand-in for dpkg -S over the files of the map above.
OWNERS = {
    "/usr/x86_64-w64-mingw32/lib/libz.a": "libz-mingw-w64-dev",
    "/usr/x86_64-w64-mingw32/lib/libpthread.a": "mingw-w64-x86-64-dev",
    "/usr/x86_64-w64-mingw32/lib/crt2.o": "mingw-w64-x86-64-dev",
}


def lookup(path):
    import os
    return OWNERS.get(os.path.normpath(path))


ROWS = [
    ("windows", "libz-mingw-w64-dev", "libz-mingw-w64-dev", "zlib"),
    ("windows", "libdeflate-mingw", "libdeflate-dev", "libdeflate"),
    ("windows", "mingw-w64-x86-64-dev", "mingw-w64-x86-64-dev", "the runtime"),
    ("linux", "zlib1g-dev", "zlib1g-dev", "zlib"),
]


@pytest.mark.parametrize("rows,files,problems", [
    (ROWS, WANT, []),
    # a listed package the link took nothing from
    (ROWS + [("windows", "gcc-mingw-w64-x86-64-posix", "gcc-mingw-w64-base", "libgcc")], WANT,
     ["packaging/notices/list lists gcc-mingw-w64-x86-64-posix for windows, but the link took nothing from it"]),
    # a package the link pulled in that the list leaves out
    ([r for r in ROWS if r[1] != "libz-mingw-w64-dev"], WANT,
     ["/usr/x86_64-w64-mingw32/lib/libz.a: linked in from package libz-mingw-w64-dev, "
      "which packaging/notices/list does not list for windows"]),
    # a file no package installed
    (ROWS, WANT | {"/opt/other/libfoo.a"}, ["/opt/other/libfoo.a: linked in, but no Debian package installed it"]),
])
def test_check_compares_the_link_with_the_list(rows, files, problems):
    assert notices.check("windows", files, rows, lookup) == problems


def test_the_kept_list_names_kept_notices_and_each_platform_its_runtime():
    rows = notices.read_list()
    for platform in ("windows", "linux"):
        mine = [r for r in rows if r[0] == platform]
        assert {"zlib", "libdeflate"} <= {r[3].split()[0] for r in mine}, platform
        for _, package, notice, _ in mine:
            text = (ROOT / "packaging" / "notices" / (notice + ".copyright")).read_text()
            assert "Copyright" in text or "copyright" in text, notice


def test_notices_name_every_piece_once_with_its_text():
    rows = notices.read_list()
    versions = {r[1]: "1.0" for r in rows}
    text = notices.notices_text("windows", "9.8.7", rows, versions)
    assert text.startswith("Third-party notices of qrbatch 9.8.7 for windows x64\n")
    for _, package, notice, _ in (r for r in rows if r[0] == "windows"):
        assert text.count(f"\n{notice}: /usr/share/doc/{notice}/copyright\n") == 1, notice
    assert "zlib1g-dev" not in text  # the Linux zlib's notice is not in the Windows archive
    assert "Jean-loup Gailly" in text and "GCC RUNTIME LIBRARY EXCEPTION" in text and "winpthreads" in text
