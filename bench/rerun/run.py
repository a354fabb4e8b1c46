"""The measurements of bench/rerun/run (see there): called by that script
with the qrbatch binary, the work folder and the commit, then the script's
own options."""
import argparse, os, random, re, resource, shutil, statistics, subprocess, sys, time

qrbatch, work, commit = sys.argv[1], sys.argv[2], sys.argv[3]
ap = argparse.ArgumentParser(prog="bench/rerun/run")
ap.add_argument("--runs", type=int, default=3)
ap.add_argument("--sizes", default="100000", help="comma-separated code counts")
ap.add_argument("--latency-us", type=int, default=0,
                help="also measure under storage whose every file creation and removal waits this long")
ap.add_argument("--deletions", help="comma-separated deletions to measure (default: all)")
args = ap.parse_args(sys.argv[4:])
sizes = sorted(int(s) for s in args.sizes.split(","))
remove_bench = os.path.join(work, "bin", "remove_bench")
DELETIONS = {
    "remove_all": lambda p: [remove_bench, "std", p],
    "rm -rf": lambda p: ["rm", "-rf", p],
    "tree 1": lambda p: [remove_bench, "tree", p, "1"],
    "tree 4": lambda p: [remove_bench, "tree", p, "4"],
    "tree 16": lambda p: [remove_bench, "tree", p, "16"],
    "tree 64": lambda p: [remove_bench, "tree", p, "64"],
}
# The deletion the rerun itself makes (DELETION_THREADS in frontend/old_output.cpp).
SIDE_DELETION = DELETIONS["tree 16"]
if args.deletions:
    DELETIONS = {k: v for k, v in DELETIONS.items() if k in args.deletions.split(",")}
GEN = re.compile(r"完成二维码生成工作，耗时：\s*([0-9.]+)\s*s")


def settle():
    """A sync and a pause before every timed step. A previous output is
    usually written to the disk long before its rerun, and on this disk
    removing files that are on the disk (a journal entry and a discard each)
    takes several times as long as removing ones still in the cache only:
    every step starts with everything written back."""
    subprocess.run(["sync"], check=True)
    time.sleep(0.5)


def delayed(close_us, unlink_us):
    """The environment of a program on storage whose calls wait (bench/e2e/delay_io.c)."""
    env = dict(os.environ)
    env.update(LD_PRELOAD=os.path.join(work, "bin", "libdelay_io.so"), DELAY_CLOSE_US=str(close_us),
               DELAY_UNLINK_US=str(unlink_us))
    return env


def child_cpu():
    """Processor time (user + system) of every child waited for so far."""
    u = resource.getrusage(resource.RUSAGE_CHILDREN)
    return u.ru_utime + u.ru_stime


def timed(cmd, env=None, cpu=None):
    """Seconds of one command; its processor time is appended to cpu."""
    settle()
    c = child_cpu()
    t = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, env=env)
    seconds = time.perf_counter() - t
    if cpu is not None:
        cpu.append(child_cpu() - c)
    return seconds


def qrbatch_run(input_root, n, env=None, cpu=None, beside=None):
    """One run of task 1; returns (seconds, peak RSS in MB); its processor
    time is appended to cpu. With beside (a command), that command is
    started at the same moment in another process, and the seconds are
    those until both have ended."""
    rss_file = os.path.join(work, "rss.txt")
    cmd = ["/usr/bin/time", "-v", "-o", rss_file, qrbatch, "-taskId", "1", "-input", input_root,
           "-prefix", "P-", "-qrAmount", str(n)]
    settle()
    c = child_cpu()
    t = time.perf_counter()
    other = subprocess.Popen(beside, stdout=subprocess.DEVNULL) if beside else None
    res = subprocess.run(cmd, capture_output=True, env=env)
    if other is not None and other.wait() != 0:
        sys.exit(f"{' '.join(beside)} failed ({other.returncode})")
    seconds = time.perf_counter() - t
    if cpu is not None:
        cpu.append(child_cpu() - c)
    if res.returncode != 0:
        sys.exit(f"qrbatch failed ({res.returncode}):\n{res.stdout.decode()}\n{res.stderr.decode()}")
    rss = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", open(rss_file).read()).group(1))
    return seconds, rss / 1024


def count_files(path):
    return sum(len(files) for _, _, files in os.walk(path))


if args.latency_us:
    subprocess.run(["gcc", "-O2", "-shared", "-fPIC", os.path.join(os.path.dirname(__file__), "..", "e2e", "delay_io.c"),
                    "-o", os.path.join(work, "bin", "libdelay_io.so"), "-ldl"], check=True)

rng = random.Random(20240607)
results = {}
for n in sizes:
    input_root = os.path.join(work, f"in-{n}")
    os.makedirs(os.path.join(input_root, "Server", "task1"))
    with open(os.path.join(input_root, "Server", "task1", "codes.txt"), "w") as f:
        f.write("\n".join(f"{c:09d}" for c in rng.sample(range(10**9), n)) + "\n")
    output = os.path.join(input_root, "Client", "task1")
    r = {k: [] for k in ["fresh", "rerun", "side by side", "fresh RSS", "rerun RSS", "side by side RSS", "fresh CPU", "rerun CPU", *DELETIONS,
                         *(k + " CPU" for k in DELETIONS)]}
    files = 0
    for run in range(args.runs):
        # A fresh run, then a rerun over its output.
        if os.path.lexists(output):
            subprocess.run(["rm", "-rf", output], check=True)
        s, m = qrbatch_run(input_root, n, cpu=r["fresh CPU"])
        r["fresh"].append(s)
        r["fresh RSS"].append(m)
        s, m = qrbatch_run(input_root, n, cpu=r["rerun CPU"])
        r["rerun"].append(s)
        r["rerun RSS"].append(m)
        leftovers = [e for e in os.listdir(os.path.join(input_root, "Client")) if e.startswith(".")]
        if leftovers:
            sys.exit(f"the rerun left {leftovers}")
        # One real previous output per deletion contender, each made by a
        # fresh run (timed as such too), then deleted in turn.
        trees = {}
        for name in DELETIONS:
            tree = os.path.join(work, f"old-{n}-{name.replace(' ', '')}")
            os.rename(output, tree)
            trees[name] = tree
            s, m = qrbatch_run(input_root, n)
            r["fresh"].append(s)
            r["fresh RSS"].append(m)
        files = count_files(next(iter(trees.values())))
        order = list(DELETIONS)
        rng.shuffle(order)
        for name in order:
            r[name].append(timed(DELETIONS[name](trees[name]), cpu=r[name + " CPU"]))
            if os.path.lexists(trees[name]):
                sys.exit(f"{name} left {trees[name]}")
        # The last fresh run's output becomes the tree deleted beside a fresh
        # run, with the rerun's own number of threads.
        side = os.path.join(work, f"old-{n}-side")
        os.rename(output, side)
        # A fresh run and, in another process started at the same moment,
        # the deletion: the rerun's work with nothing shared but the machine.
        s, m = qrbatch_run(input_root, n, beside=SIDE_DELETION(side))
        r["side by side"].append(s)
        r["side by side RSS"].append(m)
        print(f"{n:,} codes, run {run + 1}/{args.runs}: " +
              ", ".join(f"{k} {v[-1]:.2f}" for k, v in r.items()), flush=True)
        if args.latency_us:
            # Under latency: a fresh run and a rerun waiting in every file
            # creation and removal, and the deletions with threads that wait.
            lat = args.latency_us
            for k in ["fresh slow", "rerun slow", "tree 4 slow", "tree 16 slow"]:
                r.setdefault(k, [])
            subprocess.run(["rm", "-rf", output], check=True)
            r["fresh slow"].append(qrbatch_run(input_root, n, delayed(lat, lat))[0])
            r["rerun slow"].append(qrbatch_run(input_root, n, delayed(lat, lat))[0])
            for name in ["tree 4", "tree 16"]:
                tree = os.path.join(work, f"old-{n}-slow")
                os.rename(output, tree)
                qrbatch_run(input_root, n)
                r[name + " slow"].append(timed(DELETIONS[name](tree), delayed(0, lat)))
            print("  under latency: " + ", ".join(f"{k} {r[k][-1]:.2f}" for k in r if k.endswith("slow")),
                  flush=True)
    results[n] = (r, files)

med = statistics.median


def fastest(r):
    return min(DELETIONS, key=lambda k: med(r[k]))


def bound(r):
    d = fastest(r)
    return max(med(r["fresh"]), med(r[d]), (med(r["fresh CPU"]) + med(r[d + " CPU"])) / os.cpu_count())



def side_bound(r):
    d = med(r[fastest(r)])
    return 1.1 * d + max(0.0, med(r["side by side"]) - med(r["tree 16"]))


print(f"\nreruns at {commit}, {args.runs} runs, medians (seconds; RSS in MB)\n")
print("| | " + " | ".join(f"{n:,} codes" for n in sizes) + " |")
print("|---|" + "---:|" * len(sizes))
rows = [("files in the previous output", lambda r, f: f"{f:,}")]
for k in ["fresh", "rerun", *DELETIONS]:
    rows.append((k, lambda r, f, k=k: f"{med(r[k]):.2f} s"))
rows += [
    ("today: remove_all + fresh", lambda r, f: f"{med(r['remove_all']) + med(r['fresh']):.2f} s"),
    ("in place: tree 16 + fresh", lambda r, f: f"{med(r['tree 16']) + med(r['fresh']):.2f} s"),
    ("rerun / fresh (goal ≤ 1.5)", lambda r, f: f"{med(r['rerun']) / med(r['fresh']):.2f}×"),
    ("today / fresh", lambda r, f: f"{(med(r['remove_all']) + med(r['fresh'])) / med(r['fresh']):.2f}×"),
    ("in place / fresh", lambda r, f: f"{(med(r['tree 16']) + med(r['fresh'])) / med(r['fresh']):.2f}×"),
    ("rerun / fastest deletion", lambda r, f: f"{med(r['rerun']) / med(r[fastest(r)]):.2f}×"),
    ("remove_all / fastest deletion", lambda r, f: f"{med(r['remove_all']) / med(r[fastest(r)]):.2f}×"),
    ("processor time: fresh / rerun / fastest deletion", lambda r, f: " / ".join(
        f"{med(r[k]):.1f} s" for k in ["fresh CPU", "rerun CPU", fastest(r) + " CPU"])),
    # Fresh run and deletion side by side on the machine's cores can take no
    # less than their processor time shared out, nor less than the longer.
    ("side-by-side bound: max(fresh, fastest deletion, their processor time / cores)",
     lambda r, f: f"{bound(r):.2f} s"),
    ("rerun / side-by-side bound", lambda r, f: f"{med(r['rerun']) / bound(r):.2f}×"),
    # What the task could not overlap with the deletion on this machine is
    # measured, not assumed: the side-by-side run's time beyond its deletion
    # alone (tree 16, the rerun's threads).
    ("side by side, measured: fresh run beside tree 16 in another process", lambda r, f: f"{med(r['side by side']):.2f} s"),
    ("rerun / side by side", lambda r, f: f"{med(r['rerun']) / med(r['side by side']):.2f}×"),
    ("deletion bound: 1.1 × fastest deletion + (side by side − tree 16)", lambda r, f: f"{side_bound(r):.2f} s"),
    ("rerun / deletion bound (goal ≤ 1)", lambda r, f: f"{med(r['rerun']) / side_bound(r):.2f}×"),
    ("peak RSS fresh / rerun", lambda r, f: f"{med(r['fresh RSS']):.1f} / {med(r['rerun RSS']):.1f} MB"),
    # A fresh run's peak depends on how fast its storage takes the files
    # (images wait in the queue): the fresh run beside a deletion has the
    # rerun's storage.
    ("peak RSS of the fresh run beside the deletion", lambda r, f: f"{med(r['side by side RSS']):.1f} MB"),
]
if args.latency_us:
    rows += [(f"{k}, {args.latency_us} µs per creation and removal", lambda r, f, k=k: f"{med(r[k]):.2f} s")
             for k in ["fresh slow", "rerun slow", "tree 4 slow", "tree 16 slow"]]
    rows.append(("rerun / fresh under latency",
                 lambda r, f: f"{med(r['rerun slow']) / med(r['fresh slow']):.2f}×"))


def cell(fn, n):
    try:
        return fn(*results[n])
    except KeyError:  # a deletion left out by --deletions
        return "–"


for label, fn in rows:
    print(f"| {label} | " + " | ".join(cell(fn, n) for n in sizes) + " |")
