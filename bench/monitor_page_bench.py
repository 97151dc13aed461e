#!/usr/bin/env python3
"""What the archive and the live page cost the station monitor: 30 simulated gauges read
every second, the records to /dev/null, run side by side with neither (--no-archive), with the
archive alone, with the page alone (--no-archive --http) nobody asking, and with both under a
scraper (/metrics every second) and an open page (/api/status every 5 s and its hourly
totals, as the page asks). Each monitor has a simulator of its own; CPU from /proc/PID/stat (user +
system ticks over the run), RSS from /proc/PID/status.

Usage: bench/monitor_page_bench.py [--build DIR] [--seconds N] [--gauges N]
"""
import argparse
import os
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def proc_usage(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = int(fields[11]) + int(fields[12])
    with open(f"/proc/{pid}/status") as f:
        rss = next(int(l.split()[1]) for l in f if l.startswith("VmRSS:"))
    return ticks / os.sysconf("SC_CLK_TCK"), rss


def asker(port, stop, counts):
    """/metrics every second, /api/status and the hours every fifth: a Prometheus and a page."""
    n = 0
    hours = "/api/totals?by=hour&from_ms=%d" % ((time.time() - 24 * 3600) * 1000)
    while not stop.is_set():
        for path in ["/metrics"] + (["/api/status", hours] if n % 5 == 0 else []):
            try:
                with urllib.request.urlopen(f"http://127.0.0.1:{port}{path}", timeout=5) as r:
                    r.read()
                    counts[path] = counts.get(path, 0) + 1
            except OSError:
                counts["failed"] = counts.get("failed", 0) + 1
        n += 1
        stop.wait(1)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(os.path.dirname(__file__), "..", "build"))
    ap.add_argument("--seconds", type=int, default=60)
    ap.add_argument("--gauges", type=int, default=30)
    a = ap.parse_args()
    cli = os.path.join(a.build, "bin", "zr4620d-cli")
    sim = os.path.join(a.build, "sim", "zr4620d-sim")
    addresses = ",".join(str(i) for i in range(1, a.gauges + 1))
    work = tempfile.mkdtemp(prefix="monitor-page-bench-")
    devnull = open(os.devnull, "w")
    runs = [("neither", False, False, False), ("the archive", True, False, False),
            ("--http, nobody asking", False, True, False),
            ("archive and --http, /metrics 1/s and the page", True, True, True)]
    started = []
    try:
        for i, (name, archive, http, ask) in enumerate(runs):
            simulator = subprocess.Popen([sim, "--address", addresses, "--rain", "30"],
                                         stdout=subprocess.PIPE, stderr=devnull, text=True)
            pty = simulator.stdout.readline().strip()
            args = [cli, "--port", pty, "monitor", "--addresses", addresses, "--every", "1s",
                    "--station", "st", "--spool", os.path.join(work, f"spool{i}")]
            # Each its own archive: by default they would share the one beside their spools.
            args += (["--archive", os.path.join(work, f"archive{i}.db")] if archive
                     else ["--no-archive"])
            port = free_port() if http else None
            if http:
                args += ["--http", f"127.0.0.1:{port}"]
            mon = subprocess.Popen(args, stdout=devnull, stderr=devnull)
            started.append((name, simulator, mon, port, ask))
        time.sleep(2)  # the first rounds, the spool opened
        stop = threading.Event()
        counts = {}
        threads = [threading.Thread(target=asker, args=(port, stop, counts), daemon=True)
                   for _, _, _, port, ask in started if ask]
        for t in threads:
            t.start()
        first = [proc_usage(mon.pid) for _, _, mon, _, _ in started]
        time.sleep(a.seconds)
        last = [proc_usage(mon.pid) for _, _, mon, _, _ in started]
        stop.set()
        for t in threads:
            t.join()
        width = max(len(r[0]) for r in runs)
        print(f"{'monitor, %d gauges at 1 s, %d s' % (a.gauges, a.seconds):<{width}}  "
              f"CPU (one core)  RSS first / last")
        for (name, *_), (c0, r0), (c1, r1) in zip(started, first, last):
            print(f"{name:<{width}}  {(c1 - c0) / a.seconds * 100:5.2f} %         "
                  f"{r0} / {r1} KiB")
        print(f"answered: {counts}")
    finally:
        for _, simulator, mon, _, _ in started:
            mon.send_signal(signal.SIGTERM)
            mon.wait(10)
            simulator.terminate()
            simulator.wait(10)


if __name__ == "__main__":
    sys.exit(main())
