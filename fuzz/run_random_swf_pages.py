#!/usr/bin/python3
"""Runs random SWF pages (swf_random_page.py) through the SWF harness's
replay of a Release build for a while, in batches of pages written
together, one process a page (a page over the limits aborts its process):
every page that goes over the harness's limits (a second of CPU to load,
advance or draw it, and the memory the engine lets a page hold), crashes
or hangs is a finding. A sanitizer build's replay works too, with its own
limits. Every --gl-every'th page and every finding also go through
measure_swf_page (GL handler, 2048x1536), whose "OVER" is a finding too.

  fuzz/run_random_swf_pages.py [--build build-release] [--minutes 30] [--seed 1] [--jobs 3]

The build needs the targets swf_movie_fuzzer and measure_swf_page
(README, fuzzing). Findings go to <build>/random-swf/<seed>/: the pages,
and findings.txt, a line each: the page (random-<seed>-<index>, which
`make_swf_pages.py --random SEED COUNT FOLDER` writes again), its class
and what the harness said. The same seed runs the same pages again."""
import argparse
import concurrent.futures
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from swf_random_page import random_page  # noqa: E402

# A page still running after this long is taken for a hang.
HANG_SECONDS = 60


def classify(stderr, status):
    """The class of a failed page, from what the harness said and how it
    ended."""
    for line in stderr.splitlines():
        if "cost" in line and "limit" in line:
            return "over the limits", line.strip()
        if "Sanitizer" in line and "ERROR" in line or line.startswith("SUMMARY"):
            return "sanitizer", line.strip()
    ending = "signal %d" % -status if status < 0 else "exit status %d" % status
    return "crash", ending + ": " + (stderr.strip().splitlines() or ["(nothing said)"])[-1]


def replay(fuzzer, files):
    """Runs the replay over each file in a process of its own; a list of
    (file, class, message) for the failures."""
    failures = []
    for path in files:
        try:
            result = subprocess.run([fuzzer, path], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                    env=dict(os.environ, STROVIK_LOG_FILE="/dev/null"), timeout=HANG_SECONDS)
        except subprocess.TimeoutExpired:
            failures.append((path, "hang", "still running after %d s" % HANG_SECONDS))
            continue
        said = result.stderr.decode(errors="replace")
        # A page the engine refused reached no reader: that is no failure.
        refused = all(line.startswith("no input reached") for line in said.splitlines())
        if result.returncode < 0 or (result.returncode > 0 and not refused):
            failures.append((path,) + classify(said, result.returncode))
    return failures


def measure(tool, files):
    """measure_swf_page's line for each of the files, by file."""
    if not files:
        return {}
    result = subprocess.run([tool, "--cpu-limit", "20"] + files, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            env=dict(os.environ, STROVIK_LOG_FILE="/dev/null"))
    folder = os.path.dirname(files[0])
    return {os.path.join(folder, line.split(" ", 1)[0]): line
            for line in result.stdout.decode(errors="replace").splitlines()[1:]}


def run_batch(args, batch):
    """Writes the batch's pages, replays them, measures a sample with GL;
    the count of pages and the findings (page, class, message, the page's
    GL line)."""
    folder = os.path.join(args.out, "batch-%d" % batch)
    os.makedirs(folder, exist_ok=True)
    files = []
    for index in range(batch * args.batch, (batch + 1) * args.batch):
        path = os.path.join(folder, "random-%d-%d" % (args.seed, index))
        with open(path, "wb") as out:
            out.write(b"\x00" + random_page(args.seed, index))
        files.append(path)
    # The replay takes a folder's inputs with the readers each must reach
    # beside it: a random page need reach none.
    table = folder + ".reach"
    with open(table, "w") as out:
        out.writelines("%s:\n" % os.path.basename(path) for path in files)
    tool = os.path.join(args.build, "fuzz", "measure_swf_page")
    findings = replay(os.path.join(args.build, "fuzz", "swf_movie_fuzzer"), files)
    failed = [path for path, _, _ in findings]
    numbers = measure(tool, failed)
    sampled = measure(tool, [path for i, path in enumerate(files) if i % args.gl_every == 0 and path not in failed])
    findings += [(path, "over with GL", line) for path, line in sampled.items() if line.endswith(" OVER")]
    for path, _, _ in findings:
        shutil.copy(path, args.out)
    shutil.rmtree(folder)
    os.remove(table)
    return len(files), [(os.path.basename(path), kind, message, numbers.get(path, sampled.get(path, "")))
                        for path, kind, message in findings]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build-release")
    parser.add_argument("--minutes", type=float, default=30)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--jobs", type=int, default=3)
    parser.add_argument("--batch", type=int, default=100)
    parser.add_argument("--gl-every", type=int, default=25)
    parser.add_argument("--out")
    args = parser.parse_args()
    args.out = args.out or os.path.join(args.build, "random-swf", str(args.seed))
    os.makedirs(args.out, exist_ok=True)
    end = time.monotonic() + args.minutes * 60
    pages = 0
    classes = {}
    with open(os.path.join(args.out, "findings.txt"), "a") as log, \
            concurrent.futures.ProcessPoolExecutor(args.jobs) as pool:
        running = {}
        batch = 0
        while running or time.monotonic() < end:
            while time.monotonic() < end and len(running) < args.jobs:
                running[pool.submit(run_batch, args, batch)] = batch
                batch += 1
            done, _ = concurrent.futures.wait(running, return_when=concurrent.futures.FIRST_COMPLETED)
            for future in done:
                del running[future]
                count, findings = future.result()
                pages += count
                for name, kind, message, numbers in findings:
                    classes[kind] = classes.get(kind, 0) + 1
                    log.write("%s\t%s\t%s\t%s\n" % (name, kind, message, numbers))
                    log.flush()
                    print("%s: %s: %s" % (name, kind, message), flush=True)
    print("seed %d: %d pages, %s" % (args.seed, pages, ", ".join("%d %s" % (n, kind) for kind, n in
                                                                   sorted(classes.items())) or "no finding"))
    return 1 if classes else 0


if __name__ == "__main__":
    sys.exit(main())
