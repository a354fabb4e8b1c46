#!/usr/bin/env python3
"""What a calling process does with qrbatch, start to end (Python 3.8 or
later, standard library only; Windows and Linux):

  1. start qrbatch for one task;
  2. watch its heartbeat, {input}/Client/task{id}/running.txt, while it runs
     (a counter rewritten every 2 seconds: a counter that stops rising means
     a run that hangs);
  3. read its run record, {input}/Client/task{id}/qrbatch-run.json, when it
     ends;
  4. run qrbatch-verify -report on the task;
  5. print the verdict and the reprint list, and exit 0 only when the task is
     proven (the run succeeded and the verification passed), 1 otherwise.

    python3 examples/caller.py --qrbatch build/release/qrbatch \\
        -taskId 1 -input out/demo -prefix https://example.com/c/ -qrAmount 100 -count 10

The options after the caller's own are qrbatch's, given to qrbatch-verify as
well (but -threadCount, which means another thing there). The report is
written beside the task's output folder, {input}/Client/task{id}-verify.json
(--report names another file).
"""
import argparse
import json
import os
import subprocess
import sys
import threading
import time
from pathlib import Path

HEARTBEAT_POLL_SECONDS = 0.5
# qrbatch rewrites the counter every 2 seconds: three missed beats are a stall.
HEARTBEAT_STALL_SECONDS = 6.0


def parse_arguments():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--qrbatch", default="qrbatch", help="the qrbatch program (default: qrbatch on the PATH)")
    p.add_argument("--verify", help="the qrbatch-verify program (default: beside --qrbatch)")
    p.add_argument("--report", help="where the verification report goes")
    p.add_argument("-taskId", type=int, required=True)
    p.add_argument("-input", required=True)
    p.add_argument("-qrAmount", type=int, required=True)
    p.add_argument("-prefix", default="")
    p.add_argument("-count", type=int)
    p.add_argument("-threadCount", type=int)
    return p.parse_args()


def program_beside(program, name):
    """The program called name in the folder of program (with .exe on Windows)."""
    folder = Path(program).parent
    return str(folder / (name + (".exe" if os.name == "nt" else "")))


def task_options(a):
    """The options of the task, as both programs take them."""
    opts = ["-taskId", str(a.taskId), "-input", a.input, "-qrAmount", str(a.qrAmount), "-prefix", a.prefix]
    if a.count is not None:
        opts += ["-count", str(a.count)]
    return opts


def read_heartbeat(path):
    try:
        return int(path.read_text().strip())
    except (OSError, ValueError):
        return None  # not written yet, or caught while it is rewritten


def run_qrbatch(command, output):
    """Starts qrbatch, echoes its console lines, reports the heartbeat while
    it runs; returns its exit status."""
    print("== starting:", " ".join(command), flush=True)
    proc = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)

    def echo():
        for line in proc.stdout:
            print("   qrbatch | " + line.decode("utf-8", "replace").rstrip("\r\n"), flush=True)

    reader = threading.Thread(target=echo, daemon=True)
    reader.start()
    heartbeat = output / "running.txt"
    last, last_change, stall_said = None, time.monotonic(), False
    while proc.poll() is None:
        beat = read_heartbeat(heartbeat)
        now = time.monotonic()
        if beat is not None and beat != last:
            print(f"== heartbeat {beat}", flush=True)
            last, last_change, stall_said = beat, now, False
        elif now - last_change > HEARTBEAT_STALL_SECONDS and not stall_said:
            print(f"== no heartbeat for {now - last_change:.0f} s: the run may hang", flush=True)
            stall_said = True
        time.sleep(HEARTBEAT_POLL_SECONDS)
    reader.join()
    if read_heartbeat(heartbeat) not in (None, last):  # a run shorter than a poll
        print(f"== heartbeat {read_heartbeat(heartbeat)}", flush=True)
    print(f"== qrbatch ended with exit status {proc.returncode}", flush=True)
    return proc.returncode


def read_run_record(output):
    """The run record, or None when the run wrote none (it stopped at its
    checks or folder setup, or it was killed)."""
    try:
        record = json.loads((output / "qrbatch-run.json").read_text(encoding="utf-8"))
    except (OSError, ValueError) as e:
        print(f"== no run record: {e}")
        return None
    print(f"== run record: {record['linesTaken']} lines taken, {record['imagesWritten']} images written, "
          f"{record['workbooks']} workbooks, {record['shortfalls']} shortfalls, exit status {record['exitStatus']}")
    for line in record["firstShortfalls"]:
        print("   " + line)
    if record.get("stopError"):  # the line of the failure that stopped the run ("" or absent: none)
        print("   stopped by: " + record["stopError"])
    return record


def run_verification(command, report_path):
    """Runs qrbatch-verify with -report; returns the report, or None when it wrote none."""
    print("== verifying:", " ".join(command), flush=True)
    status = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL).returncode
    if status == 2:
        print("== qrbatch-verify refused its options (exit status 2): no report")
        return None
    try:
        return json.loads(report_path.read_text(encoding="utf-8"))
    except (OSError, ValueError) as e:
        print(f"== no report from qrbatch-verify (exit status {status}): {e}")
        return None


def describe(problem):
    """One line of the reprint list: the kind and every item the problem names."""
    parts = [problem["kind"]]
    if "row" in problem:
        parts.append(f"row {problem['row']}")
    if "code" in problem:
        parts.append(f"code {problem['code']!r}")
    if "file" in problem:
        parts.append(problem["file"])
    if "entry" in problem:
        parts.append(f"entry {problem['entry']['name']!r} of {problem['entry']['archive']}")
    if "source" in problem:
        source = problem["source"]
        parts.append(f"source {source.get('file', '')}" + (f" line {source['line']}" if "line" in source else ""))
    if "count" in problem:
        parts.append(f"({problem['count']})")
    return "  ".join(parts)


def main():
    sys.stdout.reconfigure(errors="replace")  # a console that cannot show Chinese shows "?" instead of failing
    a = parse_arguments()
    verify = a.verify or program_beside(a.qrbatch, "qrbatch-verify")
    output = Path(a.input) / "Client" / f"task{a.taskId}"
    report_path = Path(a.report) if a.report else Path(a.input) / "Client" / f"task{a.taskId}-verify.json"

    run = [a.qrbatch] + task_options(a) + (["-threadCount", str(a.threadCount)] if a.threadCount else [])
    run_status = run_qrbatch(run, output)
    record = read_run_record(output)

    report = run_verification([verify] + task_options(a) + ["-report", str(report_path)], report_path)
    if report is None:
        return 1
    print(f"== verdict: {report['verdict']} ({report['counts']['problems']} problems; "
          f"{report['counts']['imagesReadBack']} images read back, {report['counts']['rows']} rows)")
    if report["verdict"] == "not checked":
        print("   " + report["why"]["message"])
    if report["problems"]:
        print("== reprint list:")
        for problem in report["problems"]:
            print("   " + describe(problem))
    proven = run_status == 0 and record is not None and report["verdict"] == "passed"
    print("== the task is proven" if proven else "== the task is NOT proven")
    return 0 if proven else 1


if __name__ == "__main__":
    sys.exit(main())
