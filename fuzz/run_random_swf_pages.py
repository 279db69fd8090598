#!/usr/bin/python3
"""Runs random SWF pages (swf_random_page.py) through measure_swf_page of a
Release build for a while, in batches of pages written together, one
process a page: every page over what a page may cost (a step on the drawing
thread or in the whole process, llvmpipe's threads included; the open; the
peak), killed in a step or crashing is a finding.

  fuzz/run_random_swf_pages.py [--build build-release] [--minutes 30] [--seed 1] [--jobs 3]

The build needs the target measure_swf_page (README, fuzzing). Findings go
to <build>/random-swf/<seed>/: the pages, and findings.txt, a line each:
the page (random-<seed>-<index>, which `make_swf_pages.py --random SEED
COUNT FOLDER` writes again), its kind, what went over and the measured
line. At the end, the pages run and the findings by kind and by step. The
same seed runs the same pages again."""
import argparse
import collections
import concurrent.futures
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from page_measure import Measure  # noqa: E402
from swf_random_page import page_kind, random_page  # noqa: E402


def run_batch(args, batch):
    """Writes the batch's pages and measures them; the kind of each page,
    and the findings as (page, kind, what went over, measured line)."""
    folder = os.path.join(args.out, "batch-%d" % batch)
    os.makedirs(folder, exist_ok=True)
    kinds = {}
    for index in range(batch * args.batch, (batch + 1) * args.batch):
        name = "random-%d-%d" % (args.seed, index)
        with open(os.path.join(folder, name), "wb") as out:
            out.write(b"\x00" + random_page(args.seed, index))
        kinds[name] = page_kind(args.seed, index)
    tool = os.path.join(args.build, "fuzz", "measure_swf_page")
    result = subprocess.run([tool, "--cpu-limit", str(args.cpu_limit)] + [os.path.join(folder, name) for name in kinds],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            env=dict(os.environ, STROVIK_LOG_FILE="/dev/null"))
    lines = result.stdout.decode(errors="replace").splitlines()[1:]
    measured = {measure.name: measure for measure in map(Measure, lines)}
    findings = []
    for name, kind in kinds.items():
        measure = measured.get(name)
        if measure is None:
            findings.append((name, kind, "not measured: measure_swf_page ended with status %d" % result.returncode, ""))
        elif not measure.within:
            findings.append((name, kind, measure.finding(), measure.line))
    for name, _, _, _ in findings:
        shutil.copy(os.path.join(folder, name), args.out)
    shutil.rmtree(folder)
    return list(kinds.values()), findings


def tally(counter):
    return ", ".join("%d %s" % (n, key) for key, n in counter.most_common()) or "none"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build-release")
    parser.add_argument("--minutes", type=float, default=30)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--jobs", type=int, default=3)
    parser.add_argument("--batch", type=int, default=20)
    # A step of more than a few seconds is over whatever it costs after.
    parser.add_argument("--cpu-limit", type=int, default=10)
    parser.add_argument("--out")
    args = parser.parse_args()
    args.out = args.out or os.path.join(args.build, "random-swf", str(args.seed))
    os.makedirs(args.out, exist_ok=True)
    end = time.monotonic() + args.minutes * 60
    pages, found, steps = collections.Counter(), collections.Counter(), collections.Counter()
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
                kinds, findings = future.result()
                pages.update(kinds)
                for name, kind, over, line in findings:
                    found[kind] += 1
                    steps.update(over.replace(" (killed)", "").replace(" (crashed)", "").split(", "))
                    log.write("%s\t%s\t%s\t%s\n" % (name, kind, over, line))
                    log.flush()
                    print("%s (%s): %s" % (name, kind, over), flush=True)
    print("seed %d: %d pages (%s); %d findings (%s); steps over: %s"
          % (args.seed, sum(pages.values()), tally(pages), sum(found.values()), tally(found), tally(steps)))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
