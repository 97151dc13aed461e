#!/usr/bin/env python3
"""zr4620d-cli monitor on a bench: 30 simulated gauges on one line, a mosquitto broker of its
own on the loopback, and mosquitto_sub timing each record's arrival.

Prints one table: reply-to-broker delivery (p50, p99), the monitor's CPU and RSS, its round
against the bus's wire-time limit, and the spool's replay rate after an outage.

Usage: bench/monitor_bench.py [--build DIR] [--seconds N] [--gauges N] [--replay N]
"""
import argparse
import json
import os
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_broker(work):
    port = free_port()
    conf = os.path.join(work, "mosquitto.conf")
    with open(conf, "w") as f:
        f.write(f"listener {port} 127.0.0.1\nallow_anonymous true\npersistence false\n"
                f"user root\nlog_dest none\n")
    broker = subprocess.Popen(["mosquitto", "-c", conf])
    for _ in range(100):
        try:
            socket.create_connection(("127.0.0.1", port), 0.1).close()
            return broker, port
        except OSError:
            time.sleep(0.05)
    raise SystemExit("mosquitto did not start")


def subscriber(port, topic, count):
    # %U: the time of receipt, Unix seconds with nanoseconds; %p: the payload. -d reports the
    # SUBACK: the monitor starts only once nothing it publishes can be missed.
    sub = subprocess.Popen(["stdbuf", "-oL", "mosquitto_sub", "-h", "127.0.0.1", "-p", str(port),
                            "-t", topic, "-q", "1", "-C", str(count), "-F", "%U %p", "-d"],
                           stdout=subprocess.PIPE, text=True)
    for line in sub.stdout:
        if "SUBACK" in line:
            # Read as it comes: a full pipe would stop the subscriber reading its socket, and
            # the broker's queue would show up as delivery time.
            sub.lines = []
            sub.reader = threading.Thread(target=lambda: sub.lines.extend(sub.stdout), daemon=True)
            sub.reader.start()
            return sub
    raise SystemExit("mosquitto_sub did not subscribe")


def messages(sub, timeout):
    """The "TIME PAYLOAD" lines once the subscriber has its count (or the time is up)."""
    try:
        sub.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        sub.kill()
    sub.reader.join(5)
    return [l.rstrip("\n") for l in sub.lines if l[:1].isdigit() and " {" in l]


def proc_usage(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = int(fields[11]) + int(fields[12])
    with open(f"/proc/{pid}/status") as f:
        rss = next(int(l.split()[1]) for l in f if l.startswith("VmRSS:"))
    return ticks / os.sysconf("SC_CLK_TCK"), rss


def iso_ms(text):
    from datetime import datetime
    return datetime.strptime(text, "%Y-%m-%dT%H:%M:%S.%fZ").replace(
        tzinfo=__import__("datetime").timezone.utc).timestamp()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(os.path.dirname(__file__), "..", "build"))
    ap.add_argument("--seconds", type=int, default=60)
    ap.add_argument("--gauges", type=int, default=30)
    ap.add_argument("--replay", type=int, default=10000)
    a = ap.parse_args()
    cli = os.path.join(a.build, "bin", "zr4620d-cli")
    sim = os.path.join(a.build, "sim", "zr4620d-sim")
    addresses = ",".join(str(i) for i in range(1, a.gauges + 1))
    work = tempfile.mkdtemp(prefix="monitor-bench-")
    rows = []

    simulator = subprocess.Popen([sim, "--address", addresses, "--rain", "30"],
                                 stdout=subprocess.PIPE, text=True)
    pty = simulator.stdout.readline().strip()
    broker, port = start_broker(work)
    try:
        # 1. Around the clock: 30 gauges at 1 s.
        expected = a.gauges * a.seconds
        sub = subscriber(port, "bench/st/+/reading", expected)
        mon = subprocess.Popen([cli, "--port", pty, "monitor", "--addresses", addresses,
                                "--every", "1s", "--station", "st", "--spool",
                                os.path.join(work, "spool1"), "--mqtt",
                                f"mqtt://127.0.0.1:{port}/bench"], stderr=subprocess.DEVNULL)
        samples = []
        start = time.monotonic()
        cpu0, _ = proc_usage(mon.pid)
        while time.monotonic() - start < a.seconds:
            time.sleep(1)
            samples.append(proc_usage(mon.pid))
        mon.send_signal(signal.SIGTERM)
        mon.wait(10)
        lines = messages(sub, 30)
        delays, rounds, seqs = [], {}, set()
        for line in lines:
            received, payload = line.split(" ", 1)
            r = json.loads(payload)
            seqs.add(r["seq"])
            t = iso_ms(r["time"])
            delays.append((float(received) - t) * 1000)
            # One record a gauge a round, in seq order: round k holds seq 30k+1 .. 30k+30.
            rounds.setdefault((r["seq"] - 1) // a.gauges, []).append(t)
        delays.sort()
        cpu = (samples[-1][0] - cpu0) / a.seconds * 100
        rss = [s[1] for s in samples]
        spans = sorted((max(v) - min(v)) * 1000 for v in rounds.values() if len(v) == a.gauges)
        rows += [
            ("records delivered", f"{len(lines)} of {expected}, seq gap-free: "
             f"{len(seqs) == max(seqs) - min(seqs) + 1 if seqs else False}"),
            ("reply to broker delivery p50", f"{statistics.median(delays):.1f} ms"),
            ("reply to broker delivery p99", f"{delays[int(len(delays) * 0.99) - 1]:.1f} ms"),
            (f"CPU, {a.gauges} gauges at 1 s", f"{cpu:.1f} % of one core"),
            ("RSS first / last sample", f"{rss[0]} / {rss[-1]} KiB"),
        ]
        if spans:
            # Wire-time limit: 15 bytes and two 3.5-character gaps a gauge at 19200 baud.
            limit = a.gauges * (15 * 10 / 19.2 + 2 * 3.5 * 10 / 19.2)
            # A pseudo-terminal carries bytes at once, whatever its rate: the round shows the
            # program's and the simulator's own time, which a real line adds to its wire time.
            rows.append(("round of all gauges on a pty, median (first to last reply)",
                         f"{statistics.median(spans):.0f} ms (a 19200-baud line's wire-time "
                         f"limit: {limit:.0f} ms)"))

        # 2. Replay: a spool of N undelivered records, as an outage leaves it.
        spool = os.path.join(work, "spool2")
        os.makedirs(spool, mode=0o700)
        with open(os.path.join(spool, "records.jsonl"), "w") as f:
            for seq in range(1, a.replay + 1):
                f.write(json.dumps({"time": "2026-12-31T00:00:00.000Z", "station": "st",
                                    "address": 1, "count": 1, "rain_mm": 0.0, "tips": 0,
                                    "intensity_mm_h": 0.0, "status": "ok", "seq": seq},
                                   separators=(",", ":")) + "\n")
        sub = subscriber(port, "bench/st/+/reading", a.replay)
        t0 = time.monotonic()
        mon = subprocess.Popen([cli, "--port", pty, "monitor", "--addresses", "1", "--every",
                                "1h", "--station", "st", "--spool", spool, "--mqtt",
                                f"mqtt://127.0.0.1:{port}/bench"], stderr=subprocess.DEVNULL)
        got = len(messages(sub, 300))
        elapsed = time.monotonic() - t0
        mon.send_signal(signal.SIGTERM)
        mon.wait(10)
        rows.append((f"spool replay, {a.replay} records", f"{got / elapsed:.0f} records/s "
                     f"({got} in {elapsed:.1f} s, monitor start included)"))
    finally:
        broker.terminate()
        simulator.terminate()

    width = max(len(r[0]) for r in rows)
    print(f"{'zr4620d-cli monitor':<{width}}  result")
    for name, value in rows:
        print(f"{name:<{width}}  {value}")


if __name__ == "__main__":
    sys.exit(main())
