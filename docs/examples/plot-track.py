#!/usr/bin/python3
"""Draws a track file as gpsbabel reads it: the track line, stops and speed
excesses as markers, plain longitude/latitude axes.

    plot-track.py TRACK.gpx|TRACK.kml OUT.png
"""
import csv
import io
import subprocess
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt


def babel(path, options):
    fmt = "kml" if path.endswith(".kml") else "gpx"
    out = subprocess.run(["gpsbabel", *options, "-i", fmt, "-f", path, "-o", "unicsv", "-F", "-"],
                         check=True, capture_output=True, text=True).stdout
    return list(csv.DictReader(io.StringIO(out)))


def main(track, png):
    points = babel(track, ["-t", "-x", "nuketypes,waypoints,routes"])
    marks = babel(track, ["-x", "nuketypes,tracks,routes"])
    fig, ax = plt.subplots(figsize=(6, 5), dpi=100)
    ax.plot([float(p["Longitude"]) for p in points], [float(p["Latitude"]) for p in points],
            lw=1, color="tab:blue", label="track (%d fixes)" % len(points))
    for kind, colour in (("Остановка", "tab:red"), ("Превышение", "tab:orange")):
        chosen = [m for m in marks if m["Name"].startswith(kind)]
        if chosen:
            ax.scatter([float(m["Longitude"]) for m in chosen], [float(m["Latitude"]) for m in chosen], s=18,
                       color=colour, zorder=3,
                       label=("stops" if kind == "Остановка" else "speed excesses") + " (%d)" % len(chosen))
    ax.set_xlabel("longitude, °")
    ax.set_ylabel("latitude, °")
    ax.set_aspect(1 / 0.57)  # about cos(55°): degrees of longitude are shorter here
    ax.legend(loc="best", fontsize=8)
    fig.tight_layout()
    fig.savefig(png)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
