#!/usr/bin/env python3
"""The notebook's start side by side with Xournal++'s, on the same machine in the same minutes.

Both programs are timed the same way by notebook_bench (BM_StartSideBySideCold and
BM_StartSideBySideWarm): from the start of the process to the File menu opening after a click
sent as soon as the frame maps, one start of each in turn. A cold start runs on fresh user
folders with no system program running (the notebook starts its own); a warm one after an
unmeasured first start of each. Every round is one run of both benchmarks on an Xvfb of its own
(1920 x 1080, no window manager), cold and warm swapping places from round to round.

Xournal++ is Debian's package xournalpp, installed here when it is missing (as root, else through
sudo). The machine's load is printed with every round: on a shared machine only figures of the
same minutes compare.

    apps/notebook/bench/start_side_by_side.py [--build build] [--rounds 3] [--busy 0]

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
    one, five, _ = os.getloadavg()
    return f"load {one:.1f} (5 min {five:.1f}) on {os.cpu_count()} cores"


def run_round(bench, benchmarks):
    """One run of notebook_bench under an Xvfb of its own; its runs by benchmark name."""
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        pattern = "^(" + "|".join(benchmarks) + ")(/|$)"
        command = ["xvfb-run", "-a", "-s", "-screen 0 1920x1080x24", bench, f"--benchmark_filter={pattern}",
                   f"--benchmark_out={out.name}", "--benchmark_out_format=json"]
        done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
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


def describe(run, prefix):
    return (f"median {run[prefix + 'input_median_ms']:6.0f} ms, p99 {run[prefix + 'input_p99_ms']:6.0f}, "
            f"worst {run[prefix + 'input_max_ms']:6.0f} (frame {run[prefix + 'frame_median_ms']:4.0f})")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build"), help="the build folder")
    parser.add_argument("--rounds", type=int, default=3, help="runs of both benchmarks")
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
    print(f"notebook: {bench}\nother:    {other} ({version})\n{load()}", flush=True)

    spinners = [subprocess.Popen(["sh", "-c", "while :; do :; done"]) for _ in range(args.busy)]
    ratios = {"Cold": [], "Warm": []}
    try:
        for number in range(args.rounds):
            order = ["Cold", "Warm"] if number % 2 == 0 else ["Warm", "Cold"]
            runs = run_round(bench, [f"BM_StartSideBySide{kind}" for kind in order])
            print(f"round {number + 1}, {load()}", flush=True)
            for kind in order:
                run = runs[f"BM_StartSideBySide{kind}"]
                ratios[kind].append(run["ratio"])
                print(f"  {kind.lower():4}  notebook  {describe(run, '')}\n"
                      f"        xournalpp {describe(run, 'other_')}\n"
                      f"        ratio of the medians {run['ratio']:.2f}", flush=True)
    finally:
        for spinner in spinners:
            spinner.kill()
            spinner.wait()

    print(f"\nthe notebook's median start to input over Xournal++'s ({args.rounds} rounds, "
          f"{args.busy} cores kept busy):")
    for kind, goal in (("Cold", "goal at most 1.0"), ("Warm", "")):
        values = ratios[kind]
        print(f"  {kind.lower():4} ratio {statistics.median(values):.2f} (rounds {', '.join(f'{v:.2f}' for v in values)})"
              + (f"; {goal}" if goal else ""))


if __name__ == "__main__":
    main()
