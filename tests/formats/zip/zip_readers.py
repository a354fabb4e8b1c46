#!/usr/bin/python3
"""Reads an archive with independent readers: Python's zipfile, Info-ZIP unzip
(and zipinfo, zip -T), 7-Zip and bsdtar (libarchive).

usage: zip_readers.py ARCHIVE [ROOT] [--no-extract] [--extract=READER,...] [--no-content] [--7z-warning]

Each reader must test the archive without complaint (zipfile's testzip,
unzip -t, zipinfo -v, zip -T, 7z t, bsdtar -tf). Every reader's list of names
must be the archive's names: those of valid UTF-8 for `unzip -Z1` (which
shows a control character below 32 as ^ and a letter), `7z l` and zipfile;
all of them for bsdtar (which shows other bytes as \t or \351). With
ROOT, every entry's content must equal the file ROOT/<entry name>, and unless
--no-extract each reader extracts the archive and every entry must come out
under its own name with that content, with these exceptions, which are what
the readers do with such names:
  - unzip drops control characters (bytes 1-31 and 127) from the names it
    extracts (its -^ option keeps them; that run must give the exact names);
  - a name that is not valid UTF-8 (no bit 11) is read as code page 437 by
    zipfile (extracted under that reading) and by unzip (turned into Latin-1):
    only 7-Zip and bsdtar must extract its bytes unchanged.
--extract=unzip,7z: only those readers extract (zipfile, unzip, 7z, bsdtar), to
spare time on an archive of many entries. --7z-warning: 7-Zip's "Headers Error" warning is expected (an entry of 4 GiB or
more). Prints the entry names, one a line, and exits 0 when all is well;
otherwise says what failed and exits 1.
"""

import os
import re
import subprocess
import sys
import tempfile
import zipfile

ENV = dict(os.environ, LC_ALL="C.UTF-8", LANG="C.UTF-8")
CONTROL = set(range(1, 32)) | {127}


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
    return proc.returncode, out


def run(cmd, cwd=None):
    # No input: unzip asks before it replaces a file, and must not wait.
    return subprocess.run(cmd, cwd=cwd, env=ENV, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT)


def text(out):
    return out.decode("utf-8", "replace")


def raw_name(info):
    """The bytes of the name field, as the writer put them."""
    return info.filename.encode("utf-8" if info.flag_bits & 0x800 else "cp437")


def is_utf8(raw):
    try:
        raw.decode("utf-8")
        return True
    except UnicodeDecodeError:
        return False


def bsdtar_unescape(line):
    """bsdtar -tf writes a byte it will not print as \\t, \\n, \\r, \\\\ or \\NNN (octal)."""
    simple = {b"t": b"\t", b"n": b"\n", b"r": b"\r", b"\\": b"\\", b"a": b"\a", b"b": b"\b", b"f": b"\f",
              b"v": b"\v"}
    return re.sub(rb"\\([0-7]{3}|.)",
                  lambda m: bytes([int(m.group(1), 8)]) if len(m.group(1)) == 3 else simple[m.group(1)], line)


def unzip_listed(raw):
    """unzip -Z1 shows a byte below 32 as ^ and a letter (a tab as ^I)."""
    return b"".join(b"^" + bytes([c + 64]) if c < 32 else bytes([c]) for c in raw)


def listed(name_of_tool, got, want):
    if got != want:
        missing = [n for n in want if n not in got][:5]
        extra = [n for n in got if n not in want][:5]
        fail(name_of_tool + " lists other names: missing " + repr(missing) + ", extra " + repr(extra))


def on_disk(where):
    have = set()
    for d, _, files in os.walk(where):
        have |= {os.path.relpath(os.path.join(d, f), where) for f in files}
    return have


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    flags = {a for a in sys.argv[1:] if a.startswith("--")}
    archive = os.path.abspath(args[0])
    root = os.fsencode(args[1]) if len(args) > 1 else None

    with zipfile.ZipFile(archive) as zf:
        bad = zf.testzip()
        if bad is not None:
            fail("zipfile: bad entry " + bad)
        infos = zf.infolist()
        names = [i.filename for i in infos]
        raws = [raw_name(i) for i in infos]
        if root and "--no-content" not in flags:
            for info, raw in zip(infos, raws):
                with zf.open(info) as f:
                    got = f.read()
                with open(os.path.join(root, raw), "rb") as f:
                    if f.read() != got:
                        fail("zipfile: content of " + info.filename)
    utf8 = [r for r in raws if is_utf8(r)]
    listed("zipfile", [n.encode("utf-8") for n, r in zip(names, raws) if is_utf8(r)], utf8)

    # The testers run side by side: on a large archive each takes a while.
    sevenzip = start(["7z", "t", archive])
    sevenlist = start(["7z", "l", "-slt", "-ba", archive])
    bsdtar = start(["bsdtar", "-tf", archive])
    if names:  # unzip and zipinfo call an archive without entries "empty" and exit 1
        # zipinfo -v describes every field of every entry: -t (the totals,
        # after reading the whole central directory) on a large archive.
        zipinfo = ["zipinfo", "-v" if len(names) < 5000 else "-t", archive]
        for cmd in (["unzip", "-t", "-qq", archive], ["zip", "-T", archive], zipinfo):
            rc, out = finish(start(cmd))
            if rc != 0:
                fail(" ".join(cmd[:2]) + ": " + text(out)[-3000:])
        rc, out = finish(start(["unzip", "-Z1", archive]))
        if rc != 0:
            fail("unzip -Z1: " + text(out))
        listed("unzip -Z1", [n for n in out.split(b"\n")[:-1] if is_utf8(n)], [unzip_listed(n) for n in utf8])
    rc, out = finish(sevenzip)
    if rc != 0 or b"Everything is Ok" not in out:
        fail("7z t: " + text(out))
    warned = b"Headers Error" in out or b"WARNING" in out.upper()
    if warned != ("--7z-warning" in flags):
        fail("7z t warning " + ("missing" if not warned else "unexpected") + ": " + text(out))
    rc, out = finish(sevenlist)
    if rc != 0:
        fail("7z l: " + text(out))
    paths = [l[len(b"Path = "):] for l in out.split(b"\n") if l.startswith(b"Path = ")]
    listed("7z l", [p for p in paths if is_utf8(p)], utf8)
    rc, out = finish(bsdtar)
    if rc != 0:
        fail("bsdtar -tf: " + text(out))
    listed("bsdtar -tf", [bsdtar_unescape(l) for l in out.split(b"\n")[:-1]], raws)

    if root and "--no-extract" not in flags:
        chosen = [f.split("=", 1)[1].split(",") for f in flags if f.startswith("--extract=")]
        extract(archive, root, infos, raws, set(chosen[0]) if chosen else {"zipfile", "unzip", "7z", "bsdtar"})

    sys.stdout.buffer.write("".join(n + "\n" for n in names).encode("utf-8"))
    return 0


def extract(archive, root, infos, raws, readers):
    """The readers extract the archive; each entry must come out under the
    name that reader gives it (see the module's text) with its content."""
    with tempfile.TemporaryDirectory() as tmp:
        tmp = os.fsencode(tmp)
        outs = {k: os.path.join(tmp, k.encode()) for k in ("zipfile", "unzip", "unzip -^", "7z", "bsdtar")}
        for where in outs.values():
            os.mkdir(where)
        if "zipfile" in readers:
            with zipfile.ZipFile(archive) as zf:
                zf.extractall(os.fsdecode(outs["zipfile"]))
        controls = any(CONTROL & set(r) for r in raws)
        cmds = {"7z": ["7z", "x", "-y", b"-o" + outs["7z"], archive], "bsdtar": ["bsdtar", "-xf", archive]}
        if raws:
            cmds["unzip"] = ["unzip", "-qq", archive]
            if controls:
                cmds["unzip -^"] = ["unzip", "-^", "-qq", archive]
        cmds = {k: v for k, v in cmds.items() if k.split()[0] in readers}
        for reader, cmd in cmds.items():
            r = run(cmd, cwd=outs[reader])
            if r.returncode != 0:
                fail(reader + ": " + text(r.stdout)[-3000:])
        for reader, where in outs.items():
            if reader not in cmds and (reader != "zipfile" or "zipfile" not in readers):
                continue
            for info, raw in zip(infos, raws):
                name = raw
                if not is_utf8(raw):
                    if reader in ("zipfile", "unzip", "unzip -^"):
                        continue  # read as code page 437: another name, by design
                elif reader == "unzip":
                    name = bytes(c for c in raw if c not in CONTROL)
                path = os.path.join(where, name)
                if not os.path.isfile(path):
                    fail(reader + ": " + repr(raw) + " not extracted as " + repr(name) + "; got " +
                         repr(sorted(on_disk(where))[:20]))
                if not same_file(path, os.path.join(root, raw)):
                    fail(reader + ": content of extracted " + repr(name))


if __name__ == "__main__":
    sys.exit(main())
