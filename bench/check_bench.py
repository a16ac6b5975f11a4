#!/usr/bin/env python3
"""Times morval --check on a generated area: ENTRIES list entries (10,000
by default) against as many files, each of its listed size (sparse, so the
area takes no room), with the names made once from a first check that finds
them all missing. Prints the median of RUNS checks and the findings of the
last one, which should be none but the duplicated names the generator makes.

Usage: python3 bench/check_bench.py BUILD_DIR SCRATCH_DIR"""
import json
import os
import statistics
import subprocess
import sys
import time

build, scratch = os.path.abspath(sys.argv[1]), sys.argv[2]
entries = int(os.environ.get("ENTRIES", "10000"))
runs = int(os.environ.get("RUNS", "5"))
morval = os.path.join(build, "morval")
area = os.path.join(scratch, "AREA")
os.makedirs(area)
with open(os.path.join(scratch, "MORVAL.CFG"), "wb") as cfg:
    cfg.write(b"\xba\r\n\r\n8\r\nN\r\nN\r\n80\r\nN\r\n")
with open(os.path.join(area, "ZKFILES.BBS"), "wb") as listing:
    subprocess.run([os.path.join(build, "bench", "list_generator"), str(entries)], stdout=listing, check=True)
env = dict(os.environ, MORVAL_DRIVE_C=scratch)
args = [morval, "--check", "--json", "C:\\"]


def measured(command, **where):
    """Runs a command to its end: its exit status, standard output and
    resource use. (Its peak memory is not told: a child starts from the
    peak of this script, which holds a large area's first report.)"""
    child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, **where)
    out = child.stdout.read()
    _, status, usage = os.wait4(child.pid, 0)
    child.returncode = os.waitstatus_to_exitcode(status)
    return child.returncode, out, usage


def check():
    status, out, usage = measured(args, cwd=area, env=env)
    return status, json.loads(out), usage


_, first, _ = check()
made = 0
for finding in first["findings"]:
    if finding["kind"] == "listedNotOnDisk":
        with open(os.path.join(area, finding["name"]), "wb") as f:
            f.truncate(int(finding["listedSize"]))
        made += 1
# Each check is paired with the baseline script (check_baseline.py) right
# after it; the ratio is the median of the pairs' ratios.
baseline = [sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                         "check_baseline.py"), area]
times, baseline_times, usages, baseline_usages = [], [], [], []
for _ in range(runs):
    start = time.perf_counter()
    status, report, usage = check()
    times.append((time.perf_counter() - start) * 1000)
    usages.append(usage)
    start = time.perf_counter()
    baseline_status, _, usage = measured(baseline)
    baseline_times.append((time.perf_counter() - start) * 1000)
    baseline_usages.append(usage)
    if baseline_status != 0:
        sys.exit("the baseline script failed")
ratios = sorted(t / b for t, b in zip(times, baseline_times))
files = len(os.listdir(area)) - 1
print(f"entries {entries}, files {files} (made {made}), runs {runs}")
print(f"check ms: median {statistics.median(times):.1f}, min {min(times):.1f}, max {max(times):.1f}; "
      f"per entry {statistics.median(times) * 1000 / entries:.2f} us")
print(f"baseline ms: median {statistics.median(baseline_times):.1f}; check/baseline "
      f"{statistics.median(ratios):.2f} [{ratios[0]:.2f}-{ratios[-1]:.2f}]")


def usage_line(name, usages):
    user = statistics.median(u.ru_utime * 1000 for u in usages)
    system = statistics.median(u.ru_stime * 1000 for u in usages)
    return f"{name}: user ms {user:.0f}, system ms {system:.0f} (medians)"


print(usage_line("check", usages))
print(usage_line("baseline", baseline_usages))
print(f"status {status}, counts {report['counts']}")
