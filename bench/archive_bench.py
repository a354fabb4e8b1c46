"""The runs of bench/archive_bench.sh (see there): called by that script with
the archiver driver, the data folder, FILES, FOLDERS and RUNS."""
import os, random, resource, shutil, statistics, struct, subprocess, sys, time, zipfile, zlib

driver, data, files, folders, runs = sys.argv[1], sys.argv[2], *map(int, sys.argv[3:6])
tree = os.path.join(data, f"{files}x{folders}")
qr = os.path.join(tree, "qr")
out = os.path.join(data, "out")


def png(rng):
    """A 1-bit greyscale PNG of a random 69x69 module grid with a 4-module
    border at 8 pixels per module, like a QR code image of the tool."""
    modules, border, scale = 69, 4, 8
    side = (modules + 2 * border) * scale
    raw = bytearray()
    for _ in range(modules):
        bits = [0] * border + [rng.getrandbits(1) for _ in range(modules)] + [0] * border
        pixels = [1 - b for b in bits for _ in range(scale)]  # dark module = 0
        row = bytearray([0])
        for i in range(0, side, 8):
            byte = 0
            for p in pixels[i:i + 8]:
                byte = (byte << 1) | p
            row.append(byte << (8 - len(pixels[i:i + 8])))
        raw += bytes(row) * scale
    white = bytes([0]) + bytes([0xFF]) * ((side + 7) // 8)
    raw = white * (border * scale) + raw + white * (border * scale)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    ihdr = struct.pack(">IIBBBBB", side, side, 1, 0, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(bytes(raw), 6)) + chunk(b"IEND", b"")


def make_tree():
    marker = os.path.join(tree, "complete")
    if os.path.exists(marker):
        return
    shutil.rmtree(tree, ignore_errors=True)
    rng = random.Random(1)
    per = files // folders
    for d in range(1, folders + 1):
        os.makedirs(os.path.join(qr, str(d)))
        for i in range(per):
            with open(os.path.join(qr, str(d), f"{(d - 1) * per + i + 1}.png"), "wb") as f:
                f.write(png(rng))
    open(marker, "w").close()


def py_zipfile(dest):
    with zipfile.ZipFile(dest, "w", zipfile.ZIP_DEFLATED, compresslevel=5) as z:
        for dirpath, dirnames, filenames in os.walk(qr):
            dirnames.sort()
            for name in sorted(filenames):
                path = os.path.join(dirpath, name)
                z.write(path, os.path.relpath(path, tree))


def cpu():
    total = 0.0
    for who in (resource.RUSAGE_SELF, resource.RUSAGE_CHILDREN):
        r = resource.getrusage(who)
        total += r.ru_utime + r.ru_stime
    return total


def timed(fn):
    """Wall seconds and CPU seconds (all threads, user + system) of fn."""
    start, start_cpu = time.perf_counter(), cpu()
    fn()
    return time.perf_counter() - start, cpu() - start_cpu


def sh(*cmd, cwd=None):
    return lambda: subprocess.run(cmd, cwd=cwd, check=True, stdout=subprocess.DEVNULL)


make_tree()
os.makedirs(out, exist_ok=True)
count = sum(len(f) for _, _, f in os.walk(qr))
size = sum(os.path.getsize(os.path.join(d, n)) for d, _, f in os.walk(qr) for n in f)
print(f"{count} files, {size / count:.0f} bytes each on average, {size / 1e6:.1f} MB; "
      f"{os.cpu_count()} cores; {runs} runs, medians")

tools = {
    "qrbatch": sh(driver, "archive", qr, os.path.join(out, "qrbatch.zip")),
    "zip": lambda: (os.path.exists(os.path.join(out, "zip.zip")) and os.remove(os.path.join(out, "zip.zip")),
                    sh("zip", "-5", "-r", "-q", os.path.join(out, "zip.zip"), "qr", cwd=tree)()),
    "zipfile": lambda: py_zipfile(os.path.join(out, "zipfile.zip")),
    "read": sh(driver, "read", qr),
    "cat": lambda: subprocess.run(f"find qr -type f -print0 | xargs -0 cat > /dev/null", shell=True, cwd=tree,
                                  check=True),
}
load_before = os.getloadavg()[0]
times = {name: [] for name in tools}
cpus = {name: [] for name in tools}
for _ in range(runs):
    for name, fn in tools.items():
        wall, used = timed(fn)
        times[name].append(wall)
        cpus[name].append(used)
med = {name: statistics.median(t) for name, t in times.items()}
print(f"load average {load_before:.2f} before, {os.getloadavg()[0]:.2f} after (other work on the machine"
      " skews wall times; CPU seconds less so)")
print(f"{'':9s} {'wall':>9s}  {'files/s':>9s}  {'CPU':>7s}  {'archive':>8s}   wall of each run")
for name in tools:
    archive = os.path.join(out, name + ".zip")
    extra = f"{os.path.getsize(archive) / 1e6:6.1f} MB" if os.path.exists(archive) else " " * 9
    print(f"{name:9s} {med[name]:7.2f} s  {count / med[name]:9.0f}  {statistics.median(cpus[name]):5.2f} s  {extra}   "
          + " ".join(f"{t:.2f}" for t in times[name]))
print(f"zip -5 / qrbatch          = {med['zip'] / med['qrbatch']:.2f}x  (goal: at least 2)")
print(f"zipfile / qrbatch         = {med['zipfile'] / med['qrbatch']:.2f}x")
print(f"qrbatch / read            = {med['qrbatch'] / med['read']:.2f}   (goal: at most 1.3)")
print(f"qrbatch / cat             = {med['qrbatch'] / med['cat']:.2f}")
