#!/usr/bin/env python3
"""The notebook's start side by side with Xournal++'s, on the same machine in the same minutes.

Both programs are timed the same way by notebook_bench (BM_StartSideBySideCold and
BM_StartSideBySideWarm), from the start of the process:
- input: until the File menu opens after a click sent as soon as the frame maps;
- settled: until the whole screen first shows what it shows once it has stayed the same for
  2.5 s (the menu closed again, the pointer parked on the page; a palette a second late counts);
- for the notebook also how long after its frame the tools palette's window maps (negative: before
  the frame, which the first notebook holds back until its palette shows).
A cold start runs on fresh user folders with no system program running (the notebook starts its
own); a warm one after an unmeasured first start of each. Every round is one run of both
benchmarks with one start of each program in each, on an Xvfb of its own (1920 x 1080, no window
manager); the program that starts first alternates from round to round. The figures printed at the
end are the medians over the rounds, and the ratios the notebook's medians over Xournal++'s.

Xournal++ is Debian's package xournalpp, installed here when it is missing (as root, else through
sudo). The machine's load (/proc/loadavg) is printed before and after, and with every round: on a
shared machine only figures of the same minutes compare.

    apps/notebook/bench/start_side_by_side.py [--build build] [--rounds 10] [--busy 0]

--busy N keeps N cores busy with spinning processes during the rounds.
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

SOURCE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(SOURCE, "..", "..", ".."))


def ensure_other_program():
    """Installs Debian's xournalpp when it is not on the PATH; its path."""
    found = shutil.which("xournalpp")
    if found:
        return found
    print("xournalpp is missing: installing Debian's package", flush=True)
    prefix = [] if os.geteuid() == 0 else ["sudo"]
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(prefix + ["apt-get", "install", "-y", "xournalpp"], check=True, env=env)
    found = shutil.which("xournalpp")
    if not found:
        sys.exit("xournalpp is still not on the PATH after its installation")
    return found


def load():
    one, five, fifteen = os.getloadavg()
    return f"load {one:.1f} / {five:.1f} / {fifteen:.1f} (1, 5, 15 min) on {os.cpu_count()} cores"


def run_round(bench, benchmarks, other_first):
    """One run of notebook_bench under an Xvfb of its own, one start of each program in each
    benchmark; its runs by benchmark name."""
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        pattern = "^(" + "|".join(benchmarks) + ")(/|$)"
        command = ["xvfb-run", "-a", "-s", "-screen 0 1920x1080x24", bench, f"--benchmark_filter={pattern}",
                   f"--benchmark_out={out.name}", "--benchmark_out_format=json"]
        env = dict(os.environ, KAVRA_SIDE_BY_SIDE_STARTS="1", KAVRA_SIDE_BY_SIDE_OTHER_FIRST="1" if other_first else "0")
        done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, env=env)
        try:
            with open(out.name) as f:
                report = json.load(f)
        except (OSError, ValueError):
            sys.exit(f"notebook_bench gave no report (exit {done.returncode}):\n{done.stderr[-2000:]}")
    runs = {}
    for run in report.get("benchmarks", []):
        name = run["name"].split("/")[0]
        if run.get("error_occurred"):
            sys.exit(f"{name}: {run.get('error_message')}")
        runs[name] = run
    return runs


# The figures of one start, from the run's counters (one start of each program in a run).
FIGURES = (("input", "input_median_ms"), ("settled", "settle_median_ms"), ("frame", "frame_median_ms"))


def figures(run, prefix):
    found = {name: run[prefix + counter] for name, counter in FIGURES if prefix + counter in run}
    if prefix == "" and "palette_after_frame_median_ms" in run:
        found["palette after frame"] = run["palette_after_frame_median_ms"]
    return found


def describe(found):
    return ", ".join(f"{name} {value:5.0f} ms" for name, value in found.items())


def median(values):
    return statistics.median(values) if values else float("nan")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build"), help="the build folder")
    parser.add_argument("--rounds", type=int, default=10, help="runs of both benchmarks (at least 10 for the docs)")
    parser.add_argument("--busy", type=int, default=0, help="cores kept busy by spinning processes")
    args = parser.parse_args()

    bench = os.path.join(args.build, "apps", "notebook", "notebook_bench")
    if not os.access(bench, os.X_OK):
        sys.exit(f"{bench} is not built (cmake --build {args.build} --target notebook_bench)")
    for tool in ("xvfb-run", "Xvfb"):
        if not shutil.which(tool):
            sys.exit(f"{tool} is missing (Debian's package xvfb)")
    other = ensure_other_program()
    version = subprocess.run([other, "--version"], capture_output=True, text=True).stdout.split("\n")[0].strip()
    print(f"notebook: {bench}\nother:    {other} ({version})\nbefore: {load()}", flush=True)

    spinners = [subprocess.Popen(["sh", "-c", "while :; do :; done"]) for _ in range(args.busy)]
    # seen[kind][program][figure]: the single starts' times over the rounds.
    seen = {kind: {"notebook": {}, "xournalpp": {}} for kind in ("Cold", "Warm")}
    try:
        for number in range(args.rounds):
            other_first = number % 2 == 1
            runs = run_round(bench, [f"BM_StartSideBySide{kind}" for kind in ("Cold", "Warm")], other_first)
            print(f"round {number + 1} ({'xournalpp' if other_first else 'notebook'} first), {load()}", flush=True)
            for kind in ("Cold", "Warm"):
                run = runs[f"BM_StartSideBySide{kind}"]
                for program, prefix in (("notebook", ""), ("xournalpp", "other_")):
                    found = figures(run, prefix)
                    for name, value in found.items():
                        seen[kind][program].setdefault(name, []).append(value)
                    print(f"  {kind.lower():4}  {program:9} {describe(found)}", flush=True)
    finally:
        for spinner in spinners:
            spinner.kill()
            spinner.wait()

    print(f"\nafter: {load()}")
    print(f"medians of {args.rounds} rounds, {args.busy} cores kept busy:")
    for kind in ("Cold", "Warm"):
        notebook, xournal = seen[kind]["notebook"], seen[kind]["xournalpp"]
        for name in ("input", "settled"):
            mine, theirs = median(notebook.get(name, [])), median(xournal.get(name, []))
            print(f"  {kind.lower():4} {name:8} notebook {mine:5.0f} ms (best {min(notebook.get(name, [0])):5.0f}), "
                  f"xournalpp {theirs:5.0f} ms (best {min(xournal.get(name, [0])):5.0f}), ratio {mine / theirs:.2f}")
        palette = notebook.get("palette after frame", [])
        if palette:
            print(f"  {kind.lower():4} palette  {median(palette):5.0f} ms after the notebook's frame, negative before it "
                  f"(latest {max(palette):5.0f}, {len(palette)} of {args.rounds} starts showed it)")


if __name__ == "__main__":
    main()
