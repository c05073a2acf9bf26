#!/usr/bin/env python3
"""Draws the speed figures of `compare_tools.py --sweep FILE` as SVG charts.

    charts.py FIGURES.json OUTPUT-FOLDER

writes sizes.svg, listing.svg, copy.svg and removal.svg (median wall time against the number of
cores, the library's call and each standard tool doing the same work) and memory.svg (the peak
resident memory of each program with the most cores). Every chart names its source: the machine,
the cores, the tree, the runs, the date and the load average of the run that measured it.
"""

import json
import os
import sys

import matplotlib

matplotlib.use("svg")
import matplotlib.pyplot as plt  # noqa: E402 (the back end is chosen first)

FAMILIES = [
    ("sizes", "Folder sizes: getFolderSize against du and gdu"),
    ("listing", "Recursive listing: listFiles against find and fdfind"),
    ("copy", "Tree copy: copyFolderRecursively against cp -r"),
    ("removal", "Tree removal (synced copies): removeAll against rm -rf"),
]


def source_line(figures, cores):
    machine = figures["machine"]
    return ("%s; %s; medians of %d runs (copy and removal: %d); %s, %s, %d logical CPUs, "
            "pinned to %s cores with taskset; library at commit %s; load average %s (other "
            "work on the machine)" % (
                figures["date"], figures["tree"], figures["runs"], figures["slow_runs"],
                machine["processor"], "Linux " + machine["kernel"], machine["logical_cpus"],
                cores, figures.get("commit", "unknown"), load_text(figures)))


def load_text(figures):
    load = figures["load_average"]
    if isinstance(load, dict):  # sampled at every measurement
        return "%.1f to %.1f" % (load["lowest"], load["highest"])
    return "%.1f at the start, %.1f at the end" % (load[0], load[1])


def wrap(text, width=150):
    words, lines, line = text.split(), [], ""
    for word in words:
        if line and len(line) + 1 + len(word) > width:
            lines.append(line)
            line = word
        else:
            line = (line + " " + word).strip()
    return "\n".join(lines + [line])


def library_label(figures):
    threads = figures.get("library_threads", "none")
    if threads == "none":
        return " (library, calling thread)"
    return " (library, threads = %s)" % threads


def new_figure():
    plt.rcParams["svg.hashsalt"] = "vxfs-bench"  # the same figures give the same file
    plt.rcParams["svg.fonttype"] = "none"  # text stays text
    return plt.subplots(figsize=(8.0, 4.8))


def save(figure, path):
    figure.savefig(path, format="svg", metadata={"Date": None})
    plt.close(figure)


def draw_family(figures, family, title, path):
    records = [r for r in figures["records"] if r["family"] == family]
    if not records:
        return False
    counts = sorted({r["cores"] for r in records})
    figure, axes = new_figure()
    programs = []
    for record in records:
        if record["program"] not in programs:
            programs.append(record["program"])
    for program in programs:
        points = sorted((r["cores"], r["median_s"], r["library"]) for r in records
                        if r["program"] == program)
        library = points[0][2]
        axes.plot([p[0] for p in points], [p[1] for p in points],
                  marker="o", linewidth=2.5 if library else 1.5,
                  linestyle="-" if library else "--",
                  label=program + (library_label(figures) if library else ""))
        for cores, seconds, _ in points:
            axes.annotate("%.2f" % seconds if seconds < 10 else "%.1f" % seconds,
                          (cores, seconds), textcoords="offset points", xytext=(4, 4),
                          fontsize=7)
    axes.set_xscale("log", base=2)
    axes.set_xticks(counts)
    axes.set_xticklabels([str(c) for c in counts])
    axes.set_ylim(bottom=0)
    axes.set_xlabel("cores (taskset)")
    axes.set_ylabel("median wall time, s")
    axes.set_title(title, fontsize=11)
    axes.grid(True, alpha=0.3)
    axes.legend(fontsize=8)
    figure.text(0.01, 0.01, wrap(source_line(figures, ", ".join(map(str, counts)))), fontsize=6,
                va="bottom")
    figure.tight_layout(rect=(0, 0.09, 1, 1))
    save(figure, path)
    return True


def draw_memory(figures, path):
    most = max(r["cores"] for r in figures["records"])
    records = [r for r in figures["records"] if r["cores"] == most]
    figure, axes = new_figure()
    labels = ["%s\n(%s)" % (r["program"], r["family"]) for r in records]
    bars = axes.barh(range(len(records)), [r["peak_mb"] for r in records],
                     color=["#1f77b4" if r["library"] else "#aaaaaa" for r in records])
    for bar, record in zip(bars, records):
        axes.annotate("%.1f MB" % record["peak_mb"],
                      (bar.get_width(), bar.get_y() + bar.get_height() / 2),
                      textcoords="offset points", xytext=(3, 0), va="center", fontsize=7)
    axes.set_yticks(range(len(records)))
    axes.set_yticklabels(labels, fontsize=7)
    axes.invert_yaxis()
    axes.set_xlabel("peak resident memory, MB (GNU time; blue: the library)")
    axes.set_title("Peak memory with %d cores" % most, fontsize=11)
    axes.grid(True, axis="x", alpha=0.3)
    figure.text(0.01, 0.01, wrap(source_line(figures, str(most))), fontsize=6, va="bottom")
    figure.tight_layout(rect=(0, 0.09, 1, 1))
    save(figure, path)


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: charts.py FIGURES.json OUTPUT-FOLDER")
    with open(sys.argv[1]) as source:
        figures = json.load(source)
    folder = sys.argv[2]
    os.makedirs(folder, exist_ok=True)
    written = []
    for family, title in FAMILIES:
        path = os.path.join(folder, family + ".svg")
        if draw_family(figures, family, title, path):
            written.append(path)
    if figures["records"]:
        written.append(os.path.join(folder, "memory.svg"))
        draw_memory(figures, written[-1])
    for path in written:
        print("chart: %s" % path)


if __name__ == "__main__":
    main()
