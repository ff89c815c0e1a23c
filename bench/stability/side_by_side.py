#!/usr/bin/env python3
"""Side by side: `tarvo-freq analyze` against an independent stability library.

    side_by_side.py LOG --library DIR --package NAME [--tarvo-freq PATH] [--rounds N]

Round after round, in turn, one process each:
  - `tarvo-freq analyze --deviations adev,oadev,mdev,ohdev,totdev LOG`;
  - the same work through the library's Python package NAME, found in the
    folder DIR: the log loaded with pandas (ok rows only), fractional
    frequency made phase, ADEV, OADEV, MDEV, OHDEV and TOTDEV at octave tau,
    the lag-1 noise identification once per tau (shared by the five, which
    is less work than one per deviation), the edf (Greenhall's for the four
    Allan-type deviations, the tabulated one for TOTDEV) and the 68 %
    interval of every point.
Prints each round's wall time, CPU and peak resident memory of both, and the
medians and their ratio. The library's code is not part of this project: pass
the folder of a copy you have.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

DEVIATIONS = "adev,oadev,mdev,ohdev,totdev"


def library_run(log, library, package):
    """The library's side, in this process; prints its phases as JSON."""
    sys.path.insert(0, library)
    import importlib
    import numpy as np
    import pandas as pd
    at = importlib.import_module(package)

    t0 = time.perf_counter()
    frame = pd.read_csv(log, usecols=["elapsed_s", "frequency_hz", "status"], comment="#")
    ok = frame[frame["status"] == "ok"]
    f = ok["frequency_hz"].to_numpy(dtype=float)
    tau0 = float(np.median(np.diff(ok["elapsed_s"].to_numpy(dtype=float))))
    del frame, ok
    y = f / f.mean() - 1.0
    del f
    rate = 1.0 / tau0
    t1 = time.perf_counter()

    phase = at.frequency2phase(y, rate)
    del y
    results = {}
    for name, function in (("adev", at.adev), ("oadev", at.oadev), ("mdev", at.mdev),
                           ("ohdev", at.ohdev), ("totdev", at.totdev)):
        taus, devs, _, _ = function(phase, rate=rate, data_type="phase", taus="octave")
        results[name] = (np.round(taus * rate).astype(int), devs)
    t2 = time.perf_counter()

    n = len(phase)
    ms = sorted(set(int(m) for taus, _ in results.values() for m in taus))
    alpha = {}
    last = 0
    for m in ms:
        if n // m >= 30:
            last = at.autocorr_noise_id(phase, m, data_type="phase")[0]
        alpha[m] = last
    points = 0
    for name, (taus, devs) in results.items():
        for m, dev in zip(taus, devs):
            a = alpha[int(m)]
            try:
                if name == "totdev":
                    edf = at.edf_totdev(n, m, a)
                else:
                    d = 3 if name == "ohdev" else 2
                    edf = at.edf_greenhall(alpha=a, d=d, m=int(m), N=n,
                                           overlapping=name != "adev",
                                           modified=name == "mdev")
                at.confidence_interval(dev, edf)
                points += 1
            except (NotImplementedError, AssertionError, ValueError):
                pass
    t3 = time.perf_counter()
    print(json.dumps({"load": t1 - t0, "deviations": t2 - t1, "noise_edf": t3 - t2,
                      "readings": n - 1, "points": points}))


def measure(command):
    """Wall time, CPU (user + sys), peak resident kB, exit code and output of one child."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        start = time.perf_counter()
        child = subprocess.Popen(command, stdout=out, stderr=err)
        _, status, usage = os.wait4(child.pid, 0)
        wall = time.perf_counter() - start
        child.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        return (wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss, child.returncode,
                out.read().decode(errors="replace"), err.read().decode(errors="replace"))


def main():
    parser = argparse.ArgumentParser(description="tarvo-freq analyze against a stability library, side by side")
    parser.add_argument("log")
    parser.add_argument("--library", required=True, help="folder that holds the library's Python package")
    parser.add_argument("--package", required=True, help="the name of that package")
    parser.add_argument("--tarvo-freq", default=os.path.join(os.path.dirname(__file__), "..", "..", "build-rel", "bin", "tarvo-freq"))
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--library-run", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.library_run:
        library_run(args.log, args.library, args.package)
        return
    if not os.path.isfile(args.log):
        parser.error("no such log: " + args.log)
    if not os.path.isdir(os.path.join(args.library, args.package)):
        parser.error("no package %s in %s" % (args.package, args.library))

    ours = [args.tarvo_freq, "analyze", "--deviations", DEVIATIONS, args.log]
    theirs = [sys.executable, os.path.abspath(__file__), args.log, "--library", args.library,
              "--package", args.package, "--library-run"]
    walls = {"tarvo-freq": [], "library": []}
    print("| round | program | wall | CPU (user + sys) | peak resident | phases |")
    print("|---|---|---|---|---|---|")
    for r in range(1, args.rounds + 1):
        for name, command in (("tarvo-freq", ours), ("library", theirs)):
            wall, cpu, peak, code, out, err = measure(command)
            if code != 0:
                sys.exit("side_by_side.py: %s failed (exit %d): %s" % (name, code, err))
            phases = ""
            if name == "library":
                p = json.loads(out.strip().splitlines()[-1])
                phases = "load %.1f s, deviations %.1f s, noise + edf + intervals %.1f s" % (
                    p["load"], p["deviations"], p["noise_edf"])
            walls[name].append(wall)
            print("| %d | %s | %.2f s | %.2f s | %s kB | %s |" % (r, name, wall, cpu, format(peak, ","), phases))
            sys.stdout.flush()
    ours_median = statistics.median(walls["tarvo-freq"])
    theirs_median = statistics.median(walls["library"])
    print()
    print("median wall: tarvo-freq %.2f s, library %.2f s: %.1f times as fast" % (
        ours_median, theirs_median, theirs_median / ours_median))


if __name__ == "__main__":
    main()
