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


def check():
    done = subprocess.run(args, cwd=area, env=env, capture_output=True)
    return done.returncode, json.loads(done.stdout)


_, first = check()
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
times, baseline_times = [], []
for _ in range(runs):
    start = time.perf_counter()
    status, report = check()
    times.append((time.perf_counter() - start) * 1000)
    start = time.perf_counter()
    subprocess.run(baseline, check=True, capture_output=True)
    baseline_times.append((time.perf_counter() - start) * 1000)
ratios = sorted(t / b for t, b in zip(times, baseline_times))
files = len(os.listdir(area)) - 1
print(f"entries {entries}, files {files} (made {made}), runs {runs}")
print(f"check ms: median {statistics.median(times):.1f}, min {min(times):.1f}, max {max(times):.1f}; "
      f"per entry {statistics.median(times) * 1000 / entries:.2f} us")
print(f"baseline ms: median {statistics.median(baseline_times):.1f}; check/baseline "
      f"{statistics.median(ratios):.2f} [{ratios[0]:.2f}-{ratios[-1]:.2f}]")
print(f"status {status}, counts {report['counts']}")
