#!/usr/bin/env python3
"""Golden end-to-end cases of vedograf-report.

    golden.py check CASE --report PATH --mkdb PATH [--keep]
    golden.py regen [CASE ...] --report PATH --mkdb PATH

A case is cases/NAME.case: the generated log (vedograf-mkdb --fleet options),
the report command's options, the time zone, an optional job file, and the
settings it changes from base.ini. Its reference is cases/NAME.txt: the exit
status, the lines on stdout and stderr, and every workbook written, dumped by
xlsx_dump.py. `check` runs the case in a scratch folder and prints a unified
diff against the reference; `regen` rewrites the references (all cases when
none is named). Clock, time zone and locale are frozen: VEDOGRAF_NOW, TZ
(UTC unless the case says otherwise), LC_ALL=C.UTF-8, and no HOME settings.

A .case file has sections:
  [Case]      Fleet = mkdb options; Args = report options (shell words);
              TZ = the time zone the command runs in
  [Job]       lines of job.txt, written into the scratch folder as they stand
  [Settings], [SelectedObjects], [SelectedPoints]
              keys set over base.ini's; a section named here with no keys
              empties base.ini's
Lines starting with ';' or '#' are comments.
"""

import argparse
import difflib
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xlsx_dump  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
CASES = os.path.join(HERE, "cases")
FROZEN_NOW = "2024-06-01 12:00:00"
HEADER = [
    "# Golden reference of vedograf-report: written by scripts/regen-golden, review its diff before committing",
    "# (tests/golden/README.md). Worksheets over %d rows are summarised by a hash and their first and last %d"
    % (xlsx_dump.SUMMARY_ROWS, xlsx_dump.SUMMARY_EDGE),
    "# rows; numbers have 12 significant digits.",
]


def read_sections(path):
    """Ordered [(section, [lines])], comments and blank lines dropped."""
    sections = []
    with open(path, encoding="utf-8") as f:
        for raw in f:
            line = raw.rstrip("\r\n")
            if not line.strip() or line.lstrip()[:1] in (";", "#"):
                continue
            if line.startswith("[") and line.rstrip().endswith("]"):
                sections.append((line.strip()[1:-1], []))
            elif not sections:
                raise ValueError("%s: a line before the first section: %s" % (path, line))
            else:
                sections[-1][1].append(line)
    return sections


def key_values(lines):
    out = []
    for line in lines:
        key, sep, value = line.partition("=")
        if not sep:
            raise ValueError("not a key=value line: " + line)
        out.append((key.strip(), value.strip()))
    return out


def settings_text(case_sections):
    """base.ini with the case's keys set over it, as the settings file."""
    merged = [(name, key_values(lines)) for name, lines in read_sections(os.path.join(HERE, "base.ini"))]
    for name, lines in case_sections:
        if name in ("Case", "Job"):
            continue
        keys = key_values(lines)
        target = next((s for s in merged if s[0] == name), None)
        if target is None:
            merged.append((name, keys))
        elif not keys:
            target[1].clear()
        else:
            for key, value in keys:
                at = next((i for i, (k, _) in enumerate(target[1]) if k.lower() == key.lower()), None)
                if at is None:
                    target[1].append((key, value))
                else:
                    target[1][at] = (key, value)
    text = []
    for name, keys in merged:
        text.append("[%s]" % name)
        text += ["%s=%s" % kv for kv in keys]
    return "\n".join(text) + "\n"


def run_case(name, report, mkdb, keep=False):
    """The case's dump lines (header included)."""
    sections = read_sections(os.path.join(CASES, name + ".case"))
    case = dict(key_values(next((lines for n, lines in sections if n == "Case"), [])))
    job = next((lines for n, lines in sections if n == "Job"), None)
    work = tempfile.mkdtemp(prefix="golden-%s-" % name)
    try:
        env = {
            "PATH": "/usr/bin:/bin",
            "HOME": work,
            "XDG_CONFIG_HOME": work,
            "TZ": case.get("TZ", "UTC"),
            "LANG": "C.UTF-8",
            "LC_ALL": "C.UTF-8",
            "VEDOGRAF_NOW": FROZEN_NOW,
        }
        for passed in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if passed in os.environ:
                env[passed] = os.environ[passed]
        made = subprocess.run([mkdb, "--fleet"] + shlex.split(case.get("Fleet", "")) +
                              ["--areas", "fleet", "fleet.mdb"], cwd=work, env=env, capture_output=True, timeout=120)
        if made.returncode != 0:
            raise RuntimeError("vedograf-mkdb failed: " + made.stderr.decode("utf-8", "replace"))
        with open(os.path.join(work, "settings.ini"), "w", encoding="utf-8") as f:
            f.write(settings_text(sections))
        if job is not None:
            with open(os.path.join(work, "job.txt"), "w", encoding="utf-8") as f:
                f.write("\n".join(job) + "\n")
        args = [report, "--settings", "settings.ini", "--out", "out"] + shlex.split(case.get("Args", ""))
        ran = subprocess.run(args, cwd=work, env=env, capture_output=True, timeout=300)
        out = HEADER + ["case " + name, "exit status %d" % ran.returncode]
        stdout = ran.stdout.decode("utf-8", "replace").splitlines()
        stderr = ran.stderr.decode("utf-8", "replace").replace(work + "/", "").replace(work, ".").splitlines()
        out += ["stdout " + line for line in stdout]
        out += ["stderr " + line for line in stderr]
        for line in stdout:
            path = os.path.join(work, line)
            if line.endswith(".xlsx") and os.path.isfile(path):
                out.append("workbook " + xlsx_dump.quote(line))
                out += xlsx_dump.dump(path)
        return out
    finally:
        if keep:
            sys.stderr.write("scratch folder kept: %s\n" % work)
        else:
            shutil.rmtree(work, ignore_errors=True)


def all_cases():
    return sorted(f[:-5] for f in os.listdir(CASES) if f.endswith(".case"))


def main(argv):
    parser = argparse.ArgumentParser(description="golden cases of vedograf-report")
    parser.add_argument("action", choices=["check", "regen"])
    parser.add_argument("cases", nargs="*")
    parser.add_argument("--report", required=True)
    parser.add_argument("--mkdb", required=True)
    parser.add_argument("--keep", action="store_true", help="keep the scratch folder")
    opt = parser.parse_args(argv)
    opt.report, opt.mkdb = os.path.abspath(opt.report), os.path.abspath(opt.mkdb)
    names = opt.cases or (all_cases() if opt.action == "regen" else [])
    if not names:
        parser.error("check needs a case name")
    failed = 0
    for name in names:
        if not os.path.isfile(os.path.join(CASES, name + ".case")):
            sys.stderr.write("no case %s\n" % name)
            failed += 1
            continue
        actual = [line + "\n" for line in run_case(name, opt.report, opt.mkdb, opt.keep)]
        reference = os.path.join(CASES, name + ".txt")
        if opt.action == "regen":
            with open(reference, "w", encoding="utf-8") as f:
                f.writelines(actual)
            print("wrote %s (%d lines)" % (os.path.relpath(reference), len(actual)))
            continue
        try:
            with open(reference, encoding="utf-8") as f:
                expected = f.readlines()
        except FileNotFoundError:
            expected = []
        if actual != expected:
            sys.stdout.writelines(difflib.unified_diff(expected, actual, "cases/%s.txt" % name, "actual"))
            print("golden case %s differs; if the change is meant, run scripts/regen-golden %s and review the diff"
                  % (name, name))
            failed += 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
