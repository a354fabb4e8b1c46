"""qrbatch on storage whose file calls wait, against the same run without
waits, in one run (called by bench/e2e/latency, which builds what it needs).

Waits come from the preloaded delay_io library: every close of a new file
(an antivirus scan on close) or every open of an existing file (a network
share's round trip). Per round, in a turning order so that noise hits all
alike:
  qrbatch with 0, 0.2, 1 and 5 ms per close      generation phase (its own timing line)
  qrbatch with 0.5 ms per open                   packaging phase
  fs_files writing the same files, 2 and 256 threads, under each close delay
  fs_files floor (the unavoidable work: the same files from the first run's
    PNGs, each deflated at level 5), 256 threads, under each close delay
    (2 threads under a delay: the first twentieth of the codes)
  fs_files reading them back, 2 and 64 threads, 0 and 0.5 ms per open
Prints medians, rates and the ratios of the goals."""
import argparse
import os
import random
import resource
import re
import shutil
import statistics
import subprocess
import sys
import time

ap = argparse.ArgumentParser(prog="bench/e2e/latency")
ap.add_argument("qrbatch")
ap.add_argument("delay_lib")
ap.add_argument("fs_files")
ap.add_argument("work")
ap.add_argument("--codes", type=int, default=100000)
ap.add_argument("--runs", type=int, default=3)
ap.add_argument("--quick", action="store_true", help="1 run of 20,000 codes")
args = ap.parse_args()
if args.quick:
    args.codes, args.runs = 20000, 1

CLOSE_US = [0, 200, 1000, 5000]
OPEN_US = 500
FS_THREADS = [2, 256]
READ_THREADS = [2, 64]
GEN = re.compile(r"完成二维码生成工作，耗时：\s*([0-9.]+)\s*s")
PACK = re.compile(r"完成压缩工作，耗时：\s*([0-9.]+)\s*s")

root = os.path.join(args.work, "in")
os.makedirs(os.path.join(root, "Server", "task1"))
rng = random.Random(20240607)
codes = [f"{n:09d}" for n in rng.sample(range(10**9), args.codes)]  # "P-" + 9 digits: version 1
codes_file = os.path.join(root, "Server", "task1", "codes.txt")
with open(codes_file, "w") as f:
    f.write("\n".join(codes) + "\n")
# Two threads under a delay write a few files per second per millisecond of
# delay: they get a twentieth of the codes (their rate is what counts).
few = max(1000, args.codes // 20)
few_file = os.path.join(args.work, "few.txt")
with open(few_file, "w") as f:
    f.write("\n".join(codes[:few]) + "\n")
count = {}
output = os.path.join(root, "Client", "task1")


def rm(path):
    if os.path.lexists(path):
        subprocess.run(["rm", "-rf", path], check=True)
    time.sleep(0.5)


def delayed(close_us=0, open_us=0):
    return dict(os.environ, LD_PRELOAD=args.delay_lib, DELAY_CLOSE_US=str(close_us), DELAY_OPEN_US=str(open_us))


def qrbatch(close_us=0, open_us=0):
    """(generation s, packaging s) of one run."""
    rm(os.path.join(root, "Client"))
    out = subprocess.run([args.qrbatch, "-taskId", "1", "-input", root, "-prefix", "P-", "-qrAmount",
                          str(args.codes)], capture_output=True, text=True, env=delayed(close_us, open_us))
    if out.returncode != 0:
        sys.exit(f"qrbatch failed ({out.returncode}):\n{out.stdout[-3000:]}\n{out.stderr[-3000:]}")
    return float(GEN.search(out.stdout).group(1)), float(PACK.search(out.stdout).group(1))


cpu = {}  # processor seconds (user + system) of the fs_files runs


def timed(cmd, env, what=None):
    t = time.perf_counter()
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, env=env)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if what:
        cpu.setdefault(what, []).append(after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime)
    return time.perf_counter() - t


res = {}


def add(what, seconds):
    res.setdefault(what, []).append(seconds)


png_bytes = None
samples = os.path.join(args.work, "samples")  # PNGs of the first run, for the unavoidable work
steps = [("close", us) for us in CLOSE_US] + [("open", OPEN_US)]
for r in range(args.runs):
    order = steps[r % len(steps):] + steps[:r % len(steps)]
    for kind, us in order:
        if kind == "close":
            gen, pack = qrbatch(close_us=us)
            add(f"gen{us}", gen)
            if us == 0:
                add("pack0", pack)
        else:
            gen, pack = qrbatch(open_us=us)
            add(f"pack{us}", pack)
    # The file-system limit on the same names and our mean PNG size; the
    # reads go over the images of the last qrbatch run.
    if png_bytes is None:
        sizes = [e.stat().st_size for e in os.scandir(os.path.join(output, "qr", "1"))]
        png_bytes = round(sum(sizes) / len(sizes))
        os.makedirs(samples)
        for name in sorted(os.listdir(os.path.join(output, "qr", "1")))[:1000]:
            shutil.copy(os.path.join(output, "qr", "1", name), samples)
    for t in READ_THREADS:
        for us in (0, OPEN_US):
            add(f"read{t}@{us}", timed([args.fs_files, "read", os.path.join(output, "qr"), str(t)],
                                       delayed(open_us=us)))
    rm(os.path.join(root, "Client"))
    for us in CLOSE_US:
        for t in FS_THREADS:
            dest = os.path.join(args.work, "fs")
            rm(dest)
            slow = us > 0 and t <= 2
            count[f"fs{t}@{us}"] = few if slow else args.codes
            add(f"fs{t}@{us}", timed([args.fs_files, "write", few_file if slow else codes_file, dest,
                                      str(png_bytes), str(t)], delayed(close_us=us), f"fs{t}@{us}"))
        # The unavoidable work (create + deflate at level 5) with 256 threads.
        dest = os.path.join(args.work, "fs")
        rm(dest)
        add(f"floor256@{us}", timed([args.fs_files, "floor", codes_file, dest, samples, "256"],
                                    delayed(close_us=us), f"floor256@{us}"))
    rm(os.path.join(args.work, "fs"))


def rate(what):
    return count.get(what, args.codes) / statistics.median(res[what])


cores = os.cpu_count() or 1
load = os.getloadavg()[0]
print(f"{args.codes} version-1 codes, {args.runs} run(s), medians; {cores} cores; load {load:.1f} at the end")
print(f"{'':44} {'files/s':>9} {'ratio':>7}")


def row(label, what, base=None, goal=""):
    ratio = f"{rate(what) / rate(base):.2f}x" if base else ""
    print(f"{label:44} {rate(what):9.0f} {ratio:>7} {goal}")


for us in CLOSE_US:
    goal = "" if us == 0 else ("(goal >= 0.50x)" if us >= 5000 else "(goal >= 0.70x)")
    row(f"qrbatch generation, {us / 1000:g} ms per close", f"gen{us}", None if us == 0 else "gen0", goal)
    if us:
        # Against what the unavoidable work (create each file and deflate
        # its bytes) reaches under the same delay, and creating alone.
        print(f"{'  / unavoidable work 256 threads at that delay':44} {'':9} "
              f"{rate(f'gen{us}') / rate(f'floor256@{us}'):6.2f}x (goal >= 0.90x)")
        print(f"{'  / fs-limit 256 threads at that delay':44} {'':9} "
              f"{rate(f'gen{us}') / rate(f'fs256@{us}'):6.2f}x")
row("fs-limit write, 2 threads, no delay", "fs2@0")
print(f"{'  qrbatch generation / fs-limit 2 threads':44} {'':9} {rate('gen0') / rate('fs2@0'):6.2f}x (goal >= 0.80x)")
for us in CLOSE_US:
    for t in FS_THREADS:
        if us or t != 2:
            row(f"fs-limit write, {t} threads, {us / 1000:g} ms per close", f"fs{t}@{us}", "fs2@0")
for us in CLOSE_US:
    row(f"unavoidable work, 256 threads, {us / 1000:g} ms/close", f"floor256@{us}", "fs2@0")
row("qrbatch packaging, no delay", "pack0")
row(f"qrbatch packaging, {OPEN_US / 1000:g} ms per open", f"pack{OPEN_US}", "pack0", "(goal >= 0.90x)")
for t in READ_THREADS:
    for us in (0, OPEN_US):
        row(f"fs-limit read, {t} threads, {us / 1000:g} ms per open", f"read{t}@{us}", None if not us else f"read{t}@0")

# What a simulated wait costs here: the processor time a delayed close adds to
# each file of fs_files (256 threads), and the generation ratio that leaves at
# most if that time came on top of the undelayed run with every core busy.
print("processor time per file, fs-limit write with 256 threads (user + system):")
base_cpu = statistics.median(cpu["fs256@0"]) / count["fs256@0"]
print(f"  no delay{'':36} {base_cpu * 1e6:7.1f} us")
for us in CLOSE_US[1:]:
    extra = statistics.median(cpu[f"fs256@{us}"]) / count[f"fs256@{us}"] - base_cpu
    gen_s = 1 / rate("gen0")  # wall seconds per image, no delay
    bound = gen_s / (gen_s + extra / cores)
    print(f"  {us / 1000:g} ms per close: +{extra * 1e6:.1f} us per file; generation can reach at most about "
          f"{bound:.2f}x with it")
