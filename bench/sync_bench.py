#!/usr/bin/env python3
"""Times morval --sync against morval --check on one generated area: a list
of ENTRIES - UNLISTED entries (9,000 by default) with a file of its listed
size (sparse) for each, and UNLISTED (1,000) ZIP archives the list lacks,
each with a FILE_ID.DIZ of a few lines. Before every run the list is put
back as it was, so each sync adds the same entries. Prints the median of
RUNS runs of each and what the last sync did.

Usage: python3 bench/sync_bench.py BUILD_DIR SCRATCH_DIR"""
import io
import json
import os
import statistics
import subprocess
import sys
import time
import zipfile

build, scratch = os.path.abspath(sys.argv[1]), sys.argv[2]
entries = int(os.environ.get("ENTRIES", "10000"))
unlisted = int(os.environ.get("UNLISTED", "1000"))
runs = int(os.environ.get("RUNS", "5"))
morval = os.path.join(build, "morval")
area = os.path.join(scratch, "AREA")
listPath = os.path.join(area, "ZKFILES.BBS")
os.makedirs(area)
with open(os.path.join(scratch, "MORVAL.CFG"), "wb") as cfg:
    cfg.write(b"\xba\r\n\r\n8\r\nN\r\nN\r\n80\r\nN\r\n")
with open(listPath, "wb") as listing:
    subprocess.run([os.path.join(build, "bench", "list_generator"), str(entries - unlisted)],
                   stdout=listing, check=True)
env = dict(os.environ, MORVAL_DRIVE_C=scratch)


def run(*options):
    done = subprocess.run([morval, *options, "--json", "C:\\"], cwd=area, env=env, capture_output=True)
    return done.returncode, json.loads(done.stdout.splitlines()[-1])


_, first = run("--check")
for finding in first["findings"]:
    if finding["kind"] == "listedNotOnDisk":
        with open(os.path.join(area, finding["name"]), "wb") as f:
            f.truncate(int(finding["listedSize"]))
for number in range(unlisted):
    name = f"UP{number:06d}.ZIP"
    with zipfile.ZipFile(os.path.join(area, name), "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("FILE_ID.DIZ", f"UPLOAD {number} v1.0 - a program for the board\r\n"
                         "with a description of a few lines, as uploads carry them,\r\n"
                         "wrapped where it is too long for the list's columns here\r\n")
        archive.writestr("PROGRAM.EXE", os.urandom(2000))
with open(listPath, "rb") as f:
    listBytes = f.read()


def timed(*options):
    with open(listPath, "wb") as f:
        f.write(listBytes)
    start = time.perf_counter()
    status, record = run(*options)
    return (time.perf_counter() - start) * 1000, status, record


checks, syncs = [], []
for _ in range(runs):
    ms, check_status, _ = timed("--check")
    checks.append(ms)
    ms, sync_status, record = timed("--sync")
    syncs.append(ms)
files = len(os.listdir(area)) - 1
sync = record["sync"]
print(f"files {files}, listed {entries - unlisted}, unlisted ZIPs {unlisted}, runs {runs}")
print(f"check ms: median {statistics.median(checks):.1f} (status {check_status})")
print(f"sync ms:  median {statistics.median(syncs):.1f} (status {sync_status}): "
      f"{len(sync['added'])} added, {len(sync['corrected'])} corrected, "
      f"{len(sync['skipped'])} skipped, {len(sync['warnings'])} warnings")
