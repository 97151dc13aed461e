#!/usr/bin/env python3
"""Draws docs/corrected_rain.png from a simulated storm: the raw and the corrected rain of
`zr4620d-cli monitor --correction` (its JSON lines) against the simulator's --truth rows.

    plot_corrected_rain.py RECORDS.jsonl TRUTH.csv START_EPOCH_S OUT.png

START_EPOCH_S: when the simulator started (the truth's second 0), in seconds since the epoch.
Needs python3-matplotlib; the figure is made by hand for the docs, not by the build.
"""
import csv
import json
import sys
from datetime import datetime

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402


def main():
    records, truth_file, start, out = sys.argv[1], sys.argv[2], float(sys.argv[3]), sys.argv[4]
    t, raw, corrected = [], [], []
    with open(records, encoding="utf-8") as f:
        for line in f:
            r = json.loads(line)
            if r.get("status") != "ok" or "rain_mm_corrected" not in r:
                continue
            t.append(datetime.fromisoformat(r["time"]).timestamp() - start)
            raw.append(r["rain_mm"])
            corrected.append(r["rain_mm_corrected"])
    truth_t, truth_mm = [], []
    with open(truth_file, encoding="utf-8") as f:
        for row in csv.reader(f):
            if row and row[0] != "seconds":
                truth_t.append(float(row[0]))
                truth_mm.append(float(row[1]))
    # The monitor's rain counts from its first reading; the truth from the storm's start,
    # before which none fell.
    fig, ax = plt.subplots(figsize=(8, 4.5), dpi=100)
    ax.plot(truth_t, truth_mm, color="black", linewidth=2.2, label="true rain (--truth)")
    ax.plot(t, raw, color="#1f5fbf", linewidth=1.4, drawstyle="steps-post",
            label=f"raw rain_mm ({raw[-1]:.1f} mm)")
    ax.plot(t, corrected, color="#d2691e", linewidth=1.4, drawstyle="steps-post",
            label=f"corrected rain_mm_corrected ({corrected[-1]:.2f} mm)")
    ax.set_xlabel("seconds since the storm's start (simulated, intensities scaled)")
    ax.set_ylabel("cumulative rain (mm)")
    ax.set_title(f"Heavy simulated storm, true total {truth_mm[-1]:.2f} mm")
    ax.grid(True, alpha=0.3)
    ax.legend(loc="upper left")
    ax.set_xlim(0, max(truth_t[-1], t[-1]) + 0.3)
    fig.tight_layout()
    fig.savefig(out)


if __name__ == "__main__":
    main()
