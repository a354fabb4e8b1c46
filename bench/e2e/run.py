"""The measurements of bench/e2e/run (see there): called by that script with
the qrbatch binary, the work folder and the commit, then the script's own
options."""
import argparse, os, random, re, shutil, statistics, string, subprocess, sys, time

qrbatch, work, commit = sys.argv[1], sys.argv[2], sys.argv[3]
ap = argparse.ArgumentParser(prog="bench/e2e/run")
ap.add_argument("--quick", action="store_true", help="1 run, 20,000 and 100,000 codes")
ap.add_argument("--runs", type=int)
ap.add_argument("--sizes", help="comma-separated code counts (the largest is the goal's)")
ap.add_argument("--zint", type=int, help="codes of each set given to zint")
ap.add_argument("--sweep", type=int, help="codes of the -threadCount sweep (0: none)")
ap.add_argument("--sets", default="A,B", help="comma-separated code sets to measure (the goals are set A's)")
ap.add_argument("--peers", default="fs,floor,read,zip,lqr,zint",
                help="comma-separated peers to measure beside qrbatch: fs (fs-limit), floor (unavoidable work), "
                     "read (read back), zip (zip -5), lqr (libqrencode+libpng), zint")
args = ap.parse_args(sys.argv[4:])
peers = set(args.peers.split(",")) - {""}
if peers - {"fs", "floor", "read", "zip", "lqr", "zint"}:
    sys.exit("--peers: unknown " + ",".join(sorted(peers - {"fs", "floor", "read", "zip", "lqr", "zint"})))
runs = args.runs or (1 if args.quick else 3)
sizes = sorted(int(s) for s in (args.sizes or ("20000,100000" if args.quick else "100000,1000000")).split(","))
zint_n = args.zint or (5000 if args.quick else 20000)
sweep_n = sizes[0] if args.sweep is None else args.sweep
SWEEP = [1, 2, 4, 8, 16, 64, 500]
if sweep_n and sweep_n not in sizes:
    sys.exit("--sweep must be one of --sizes (or 0)")
PREFIX = "P-"
cores = os.cpu_count() or 1
bin_dir = os.path.join(work, "bin")
big = sizes[-1]


def sh(cmd, **kw):
    return subprocess.run(cmd, check=True, **kw)


def settle():
    """A pause between steps. No sync: every step removes its files at once,
    mostly before they are written back, which keeps removing a million
    files quick (after a sync it takes minutes on a disk mounted with discard)
    and leaves no write-back behind for the next step."""
    time.sleep(0.5)


def rm(path):
    if os.path.lexists(path):
        sh(["rm", "-rf", path])


def timed(cmd, cwd=None):
    settle()
    t = time.perf_counter()
    sh(cmd, cwd=cwd, stdout=subprocess.DEVNULL)
    return time.perf_counter() - t


# ---- codes -----------------------------------------------------------------
rng = random.Random(20240607)
codes = {
    "A": [f"{n:09d}" for n in rng.sample(range(10**9), big)],
    "B": ["".join(rng.choices(string.ascii_lowercase, k=30)) for _ in range(big)],
}
SETS = {"A": "P- + 9 digits (v1)", "B": "P- + 30 letters (v2)"}
SETS = {k: v for k, v in SETS.items() if k in args.sets.split(",")}
if "A" not in SETS:
    sys.exit("--sets must include A, the set of the goals")
cells = [(s, n) for s in SETS for n in sizes]


def root_of(s, n):
    return os.path.join(work, f"in-{s}-{n}")


for s, n in cells:
    os.makedirs(os.path.join(root_of(s, n), "Server", "task1"))
    with open(os.path.join(root_of(s, n), "Server", "task1", "codes.txt"), "w") as f:
        f.write("\n".join(codes[s][:n]) + "\n")
for s in SETS:
    with open(os.path.join(work, f"zint-{s}.txt"), "w") as f:
        f.write("\n".join(PREFIX + c for c in codes[s][:zint_n]) + "\n")

# ---- one measurement each ----------------------------------------------------
GEN = re.compile(r"完成二维码生成工作，耗时：\s*([0-9.]+)\s*s")
PACK = re.compile(r"完成压缩工作，耗时：\s*([0-9.]+)\s*s")


def run_qrbatch(s, n):
    """Runs qrbatch on a cell; leaves its output for the peers of packaging."""
    root = root_of(s, n)
    rm(os.path.join(root, "Client"))
    settle()
    rss_file = os.path.join(work, "time.txt")
    cmd = ["/usr/bin/time", "-v", "-o", rss_file, qrbatch, "-taskId", "1", "-input", root,
           "-prefix", PREFIX, "-qrAmount", str(n)]
    t0 = time.monotonic()
    out = subprocess.run(cmd, capture_output=True, text=True)
    whole = time.monotonic() - t0
    if out.returncode != 0:
        sys.exit(f"qrbatch failed ({out.returncode}):\n{out.stdout}\n{out.stderr}")
    rss = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", open(rss_file).read()).group(1))
    return float(GEN.search(out.stdout).group(1)), float(PACK.search(out.stdout).group(1)), rss / 1024, whole


def zlib5_size(archive):
    """The image archive's size had every entry been deflated by zlib at level
    5 (the archiver's compressor before libdeflate): the same records, each
    entry's compressed bytes replaced by zlib's."""
    import zipfile, zlib
    size = os.path.getsize(archive)
    with zipfile.ZipFile(archive) as z:
        for info in z.infolist():
            c = zlib.compressobj(5, zlib.DEFLATED, -15, 8)
            size += len(c.compress(z.read(info)) + c.flush()) - info.compress_size
    return size


def qrbatch_generation(s, n, threads):
    """The generation phase alone: the run is ended once it prints its time."""
    root = root_of(s, n)
    rm(os.path.join(root, "Client"))
    settle()
    p = subprocess.Popen([qrbatch, "-taskId", "1", "-input", root, "-prefix", PREFIX, "-qrAmount", str(n),
                          "-threadCount", str(threads)], stdout=subprocess.PIPE, text=True)
    gen = None
    for line in p.stdout:
        m = GEN.search(line)
        if m:
            gen = float(m.group(1))
            break
    p.kill()
    p.wait()
    if gen is None:
        sys.exit(f"qrbatch -threadCount {threads} printed no generation time")
    return gen


def image_stats(folder):
    files = size = 0
    for sub in os.scandir(folder):
        for e in os.scandir(sub.path):
            files += 1
            size += e.stat().st_size
    return files, size


def sample_images(folder, k=1000):
    sub = os.path.join(folder, "1")
    return [os.path.join(sub, name) for name in sorted(os.listdir(sub))[:k]]


res = {}        # (cell, what) -> list of seconds (or MB)
mean_png = {}   # set -> bytes
png_ratio = {}  # set -> (ours, libpng) bytes over a sample
zip_ratio = {}  # set -> (our image archive, the same with zlib level 5) bytes


def add(cell, what, value):
    res.setdefault((cell, what), []).append(value)


started = time.time()
for r in range(runs):
    for s, n in cells:
        cell = (s, n)
        small = n == sizes[0]
        client = os.path.join(root_of(s, n), "Client", "task1")
        qr = os.path.join(client, "qr")
        codes_file = os.path.join(root_of(s, n), "Server", "task1", "codes.txt")
        gen, pack, rss, whole = run_qrbatch(s, n)
        add(cell, "whole", whole)
        add(cell, "gen", gen)
        add(cell, "pack", pack)
        add(cell, "rss", rss)
        if s not in mean_png:
            files, size = image_stats(qr)
            if files != n:
                sys.exit(f"qrbatch wrote {files} images of {n}")
            mean_png[s] = round(size / files)
            out = subprocess.run([os.path.join(bin_dir, "qrencode_png"), "recode", *sample_images(qr)],
                                 check=True, capture_output=True, text=True).stdout
            ours, theirs = map(int, re.search(r"(\d+) bytes as given, (\d+) bytes", out).groups())
            png_ratio[s] = (ours, theirs)
            archive = os.path.join(client, "zip", "1qr1.zip")
            zip_ratio[s] = (os.path.getsize(archive), zlib5_size(archive))
            # The unavoidable work's samples: this run's own images.
            samples = os.path.join(work, f"samples-{s}")
            os.makedirs(samples)
            for path in sample_images(qr):
                shutil.copy(path, samples)
        # Packaging peers, on our image folder.
        for t in ([] if "read" not in peers else [1, cores] if small else [cores]):
            add(cell, f"read{t}", timed([os.path.join(bin_dir, "fs_files"), "read", qr, str(t)]))
        if small and "zip" in peers:
            z = os.path.join(work, "peer.zip")
            add(cell, "zip", timed(["zip", "-5", "-r", "-q", z, "qr"], cwd=client))
            rm(z)
        rm(os.path.join(root_of(s, n), "Client"))
        # The file-system limit.
        dest = os.path.join(work, "files")
        for t in ([] if "fs" not in peers else [1, cores] if small else [cores] if s == "A" else []):
            add(cell, f"fs{t}", timed([os.path.join(bin_dir, "fs_files"), "write", codes_file, dest,
                                       str(mean_png[s]), str(t)]))
            rm(dest)
        # The unavoidable work: the same files created from our own PNGs, each
        # deflated at level 5 as its archive entry must be.
        if (small or s == "A") and "floor" in peers:
            add(cell, f"floor{cores}", timed([os.path.join(bin_dir, "fs_files"), "floor", codes_file, dest,
                                              os.path.join(work, f"samples-{s}"), str(cores)]))
            rm(dest)
        # libqrencode + libpng.
        if small and "lqr" in peers:
            for t in [1, cores]:
                add(cell, f"lqr{t}", timed([os.path.join(bin_dir, "qrencode_png"), "write", codes_file, PREFIX,
                                            dest, str(t)]))
                rm(dest)
        # zint, on a subset of the set.
        if small and "zint" in peers:
            os.makedirs(dest)
            add((s, zint_n), "zint", timed(["zint", "--batch", "-b", "QRCODE", "--secure=1", "--scale=4",
                                             "--quietzones", "--filetype=PNG", "-o",
                                             os.path.join(dest, "~~~~~~~.png"), "-i",
                                             os.path.join(work, f"zint-{s}.txt")]))
            rm(dest)
        # The worker count sweep.
        if s == "A" and n == sweep_n:
            # Every count the same way (500 too), in an order that turns
            # from run to run, so no count always follows the same step.
            for t in SWEEP[r % len(SWEEP):] + SWEEP[:r % len(SWEEP)]:
                add(cell, f"sweep{t}", qrbatch_generation(s, n, t))
            rm(os.path.join(root_of(s, n), "Client"))
        print(f"run {r + 1}/{runs}: {s} {n:,} done after {time.time() - started:.0f} s", file=sys.stderr)


# ---- the table ---------------------------------------------------------------
def med(cell, what):
    v = res.get((cell, what))
    return statistics.median(v) if v else None


def rate(cell, what):
    m = med(cell, what)
    return cell[1] / m if m else None


def peer_rate(cell, what):
    """A peer's files/s at the cell, or at the smallest size where it ran only there."""
    return rate(cell, what) or rate((cell[0], sizes[0]), what)


def zint_rate(s):
    m = med((s, zint_n), "zint")
    return zint_n / m if m else None


def fmt(v, unit=""):
    if v is None:
        return "—"
    if unit == "x":
        return f"{v:.2f}×" if abs(v - 1) >= 0.05 else f"{v:.3f}×"
    if unit == "s":
        return f"{v:.2f} s"
    if unit == "MB":
        return f"{v:.0f} MB"
    return f"{v:,.0f}"


rows = [
    ("qrbatch generation, files/s", lambda c: rate(c, "gen"), ""),
    ("qrbatch generation, s", lambda c: med(c, "gen"), "s"),
    ("qrbatch packaging, s", lambda c: med(c, "pack"), "s"),
    ("qrbatch whole task (wall), s", lambda c: med(c, "whole"), "s"),
    ("qrbatch packaging, files/s", lambda c: rate(c, "pack"), ""),
    ("qrbatch peak RSS", lambda c: med(c, "rss"), "MB"),
    ("qrbatch mean PNG bytes", lambda c: mean_png.get(c[0]), ""),
    ("qrbatch image archive bytes (smallest size)", lambda c: zip_ratio[c[0]][0] if c[0] in zip_ratio else None, ""),
    ("fs-limit write, 1 thread, files/s", lambda c: rate(c, "fs1"), ""),
    (f"fs-limit write, {cores} threads, files/s", lambda c: rate(c, f"fs{cores}"), ""),
    (f"unavoidable work (create + deflate 5), {cores} threads, s", lambda c: med(c, f"floor{cores}"), "s"),
    ("libqrencode+libpng, 1 thread, files/s", lambda c: rate(c, "lqr1"), ""),
    (f"libqrencode+libpng, {cores} threads, files/s", lambda c: rate(c, f"lqr{cores}"), ""),
    (f"zint --batch ({zint_n:,} codes), files/s", lambda c: zint_rate(c[0]), ""),
    ("read back, 1 thread, s", lambda c: med(c, "read1"), "s"),
    (f"read back, {cores} threads, s", lambda c: med(c, f"read{cores}"), "s"),
    ("zip -5 -r -q, s", lambda c: med(c, "zip"), "s"),
    ("zip -5 -r -q, files/s", lambda c: rate(c, "zip"), ""),
]


def ratio(a, b):
    return a / b if a and b else None


ratios = [
    (f"generation / fs-limit ({cores} threads)", lambda c: ratio(rate(c, "gen"), peer_rate(c, f"fs{cores}")), 0.7, ">="),
    (f"generation / libqrencode+libpng ({cores} threads)",
     lambda c: ratio(rate(c, "gen"), peer_rate(c, f"lqr{cores}")), 2.5, ">="),
    ("generation / zint", lambda c: ratio(rate(c, "gen"), zint_rate(c[0])), 20, ">="),
    ("PNG size / libpng default", lambda c: ratio(*png_ratio[c[0]]) if c[0] in png_ratio else None, 1.5, "<="),
    ("packaging speed / zip -5",
     lambda c: ratio(rate(c, "pack"), peer_rate(c, "zip")), 3.5, ">="),
    ("packaging time / generation time", lambda c: ratio(med(c, "pack"), med(c, "gen")), 0.05, "<="),
    (f"whole task time / unavoidable work ({cores} threads)",
     lambda c: ratio(med(c, "whole"), med(c, f"floor{cores}")), 1.15, "<="),
    (f"generation time / unavoidable work ({cores} threads)",
     lambda c: ratio(med(c, "gen"), med(c, f"floor{cores}")), None, ""),
    (f"whole task time / fs-limit time ({cores} threads)", lambda c: ratio(med(c, "whole"), med(c, f"fs{cores}")),
     None, ""),
    ("image archive / the same with zlib level 5", lambda c: ratio(*zip_ratio[c[0]]) if c[0] in zip_ratio else None,
     1.01, "<="),
    (f"packaging time / read back ({cores} threads)", lambda c: ratio(med(c, "pack"), med(c, f"read{cores}")),
     None, ""),
]

head = ["", *[f"{s} {n:,}" for s, n in cells]]
table = [[label, *[fmt(f(c), u) for c in cells]] for label, f, u in rows]
table.append(["ratios (goal)", *[""] * len(cells)])
for label, f, goal, op in ratios:
    g = f" ({op} {goal})" if goal else ""
    table.append([label + g, *[fmt(f(c), "x") for c in cells]])
widths = [max(len(row[i]) for row in [head, *table]) for i in range(len(head))]
print(f"qrbatch {commit} end to end, {runs} run(s), medians; {cores} cores; "
      + "; ".join(f"{k} = {v}" for k, v in SETS.items()))
for row in [head, *table]:
    print("  ".join(row[i].ljust(widths[i]) if i == 0 else row[i].rjust(widths[i]) for i in range(len(row))))

if sweep_n:
    cell = ("A", sweep_n)
    gens = {t: rate(cell, f"sweep{t}") for t in SWEEP}
    best = max(gens.values())
    print(f"\n-threadCount sweep, set A, {sweep_n:,} codes: generation files/s (share of the best)")
    print("  ".join(f"{t}: {gens[t]:,.0f} ({gens[t] / best:.2f})" for t in SWEEP))

print(f"(a ratio without its peer's figure in the same column uses the peer's rate at {sizes[0]:,} codes)")

goal_cell = ("A", big)
print(f"\ngoals (set A, {big:,} codes):")
for label, f, goal, op in ratios:
    if goal is None:
        continue
    v = f(goal_cell)
    ok = v is not None and (v >= goal if op == ">=" else v <= goal)
    print(f"  {'holds' if ok else 'MISSES'}  {label} = {fmt(v, 'x')} ({op} {goal})")
for n in sizes[:-1]:
    v = ratio(med(("A", n), "whole"), med(("A", n), f"floor{cores}"))
    ok = v is not None and v <= 1.15
    print(f"  {'holds' if ok else 'MISSES'}  whole task time / unavoidable work at {n:,} = {fmt(v, 'x')} (<= 1.15)")
if sweep_n:
    share = gens[500] / best
    print(f"  {'holds' if share >= 0.9 else 'MISSES'}  -threadCount 500 / best = {share:.2f} (>= 0.9)")
rss = med(goal_cell, "rss")
print(f"  {'holds' if rss < 300 else 'MISSES'}  peak RSS = {rss:.0f} MB (< 300 MB)")
print(f"\ntotal {time.time() - started:.0f} s")
