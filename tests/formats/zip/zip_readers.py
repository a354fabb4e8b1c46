#!/usr/bin/python3
"""Reads an archive with three independent readers: Python's zipfile, Info-ZIP
unzip and 7-Zip.

usage: zip_readers.py ARCHIVE [ROOT] [--no-extract] [--no-content] [--7z-warning]

Each reader must test the archive without complaint. With ROOT, every entry's
content must equal the file ROOT/<entry name>, and unless --no-extract each
reader extracts the archive and every entry must come out under its own name
(UTF-8 names included; not by unzip, see below) with that content. --7z-warning: 7-Zip's "Headers Error"
warning is expected (an entry of 4 GiB or more). Prints the entry names, one a
line, and exits 0 when all is well; otherwise says what failed and exits 1.
"""

import os
import subprocess
import sys
import tempfile
import zipfile

ENV = dict(os.environ, LC_ALL="C.UTF-8", LANG="C.UTF-8")


def fail(msg):
    print("FAIL: " + msg)
    sys.exit(1)


def same_file(a, b):
    with open(a, "rb") as fa, open(b, "rb") as fb:
        while True:
            x = fa.read(1 << 20)
            y = fb.read(1 << 20)
            if x != y:
                return False
            if not x:
                return True


def start(cmd):
    return subprocess.Popen(cmd, env=ENV, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)


def finish(proc):
    out, _ = proc.communicate()
    return proc.returncode, out.decode("utf-8", "replace")


def run(cmd, cwd=None):
    return subprocess.run(cmd, cwd=cwd, env=ENV, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    flags = {a for a in sys.argv[1:] if a.startswith("--")}
    archive = os.path.abspath(args[0])
    root = args[1] if len(args) > 1 else None

    with zipfile.ZipFile(archive) as zf:
        bad = zf.testzip()
        if bad is not None:
            fail("zipfile: bad entry " + bad)
        names = [i.filename for i in zf.infolist()]
        if root and "--no-content" not in flags:
            for info in zf.infolist():
                with zf.open(info) as f:
                    got = f.read()
                with open(os.path.join(root, info.filename), "rb") as f:
                    if f.read() != got:
                        fail("zipfile: content of " + info.filename)

    # The two testers run side by side: on a large archive each takes a while.
    sevenzip = start(["7z", "t", archive])
    if names:  # unzip calls an archive without entries "empty" and exits 1
        rc, out = finish(start(["unzip", "-t", "-qq", archive]))
        if rc != 0:
            fail("unzip -t: " + out)
    rc, out = finish(sevenzip)
    if rc != 0 or "Everything is Ok" not in out:
        fail("7z t: " + out)
    warned = "Headers Error" in out or "WARNING" in out.upper()
    if warned != ("--7z-warning" in flags):
        fail("7z t warning " + ("missing" if not warned else "unexpected") + ": " + out)

    if root and "--no-extract" not in flags:
        with tempfile.TemporaryDirectory() as tmp:
            outs = {k: os.path.join(tmp, k) for k in ("zipfile", "unzip", "7z")}
            with zipfile.ZipFile(archive) as zf:
                zf.extractall(outs["zipfile"])
            if names:
                r = run(["unzip", "-qq", archive, "-d", outs["unzip"]])
                if r.returncode != 0:
                    fail("unzip: " + r.stdout.decode("utf-8", "replace"))
            r = run(["7z", "x", "-y", "-o" + outs["7z"], archive])
            if r.returncode != 0:
                fail("7z x: " + r.stdout.decode("utf-8", "replace"))
            for reader, where in outs.items():
                for name in names:
                    if reader == "unzip" and not name.isascii():
                        # Info-ZIP unzip 6.0 on Unix turns every name of an
                        # entry "made by" MS-DOS from code page 437 into
                        # Latin-1 (Ext_ASCII_TO_Native), bit 11 or not, so a
                        # UTF-8 name cannot come out as itself there.
                        continue
                    path = os.path.join(where, name)
                    if not os.path.isfile(path):
                        have = []
                        for d, _, files in os.walk(where):
                            have += [os.path.relpath(os.path.join(d, f), where) for f in files]
                        fail(reader + ": " + name + " not extracted as itself; got " + repr(have))
                    if not same_file(path, os.path.join(root, name)):
                        fail(reader + ": content of extracted " + name)

    sys.stdout.buffer.write("".join(n + "\n" for n in names).encode("utf-8"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
