#!/usr/bin/env python3
"""mutate.py: one-line faults put into the named files, one at a time, each rebuilt and run
through the cases that exercise its file; what no case catches is printed, with its line.

    ./run mutate [--since REV] [--list] [--tests REGEX] FILE...

A fault ("mutant") changes one thing on one line:
    C, C++   a comparison or logical operator swapped (== !=, < <=, > >=, && ||), a condition
             negated (if (X) -> if (!(X))), true and false swapped, an O_* flag taken out of an
             expression, a number moved by one, a statement (a line ending in ';') removed
    shell    a test swapped (-eq -ne, -lt -ge, -gt -le, = !=), && and || swapped, a '!' taken
             away, a number moved by one, a command line removed
    Lua      == and ~=, < <=, > >= swapped, 'and' and 'or' swapped, a 'not ' taken away, a
             number moved by one, a statement line removed
Comments, blank lines, includes and preprocessor lines are left alone.

What a file is part of is read from the build folders (build/i386 and build/appliance/i386, as
./run test leaves them): the targets that compile it or one of its headers, those that link them,
and, for a stand-in service's file, the product's targets that link that service. A case
exercises the file when its command, a script it runs, or the compile definitions of its program
name the file or one of those targets' outputs; --tests REGEX takes the cases whose names match
instead. Each mutant rebuilds the two folders (and installs the emulated SDK again: what is
unchanged is not rebuilt, what is unchanged at once), then runs those cases (ctest, stopping at the first failure).

Reading the result: "caught" means a case failed, "does not build" that the compiler refused the
mutant (no case needed), "SURVIVED" that every case passed with the fault in place: a row is
missing, or the mutant changes nothing a case can see (equivalent: say why beside the code, or
in the issue). --since REV mutates only the lines changed since REV; --list prints the mutants and
runs nothing. The file is put back after each mutant and the builds made again at the end.
"""
import argparse
import json
import os
import re
import subprocess
import sys

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILDS = {"appliance": os.path.join(TOP, "build", "appliance", "i386"),  # read first: the
          "product": os.path.join(TOP, "build", "i386")}                     # product links it
JOBS = os.environ.get("JOBS") or str(os.cpu_count() or 2)

C_SWAPS = [("==", "!="), ("!=", "=="), ("<=", "<"), (">=", ">"), ("&&", "||"), ("||", "&&"),
           ("true", "false"), ("false", "true")]
SH_SWAPS = [("-eq", "-ne"), ("-ne", "-eq"), ("-lt", "-ge"), ("-ge", "-lt"), ("-gt", "-le"),
            ("-le", "-gt"), (" = ", " != "), (" != ", " = "), ("&&", "||"), ("||", "&&")]
LUA_SWAPS = [("==", "~="), ("~=", "=="), ("<=", "<"), (">=", ">"), (" and ", " or "),
             (" or ", " and ")]


def language(path):
    name = os.path.basename(path)
    if re.search(r"\.(c|cc|cpp|h|hpp)$", name):
        return "c"
    if name.endswith(".lua") or name.endswith(".lua.in"):
        return "lua"
    if name.endswith(".sh"):
        return "sh"
    with open(path, errors="replace") as f:
        first = f.readline()
    return "sh" if first.startswith("#!") and re.search(r"\b(ba)?sh\b", first) else None


def is_code(line, lang):
    text = line.strip()
    if not text:
        return False
    if lang == "c":
        return not text.startswith(("//", "/*", "*", "#"))
    if lang == "lua":
        return not text.startswith("--")
    return not text.startswith("#")


def swaps(line, table):
    """Each one-place replacement of an operator of table; < and > alone as well, for C and Lua."""
    out = []
    for old, new in table:
        for m in re.finditer(re.escape(old), line):
            out.append((line[:m.start()] + new + line[m.end():], f"'{old.strip()}' made '{new.strip()}'"))
    return out


def lone_angles(line):
    out = []
    for m in re.finditer(r"(?<![<>=-])([<>])(?![<>=])", line):
        new = m.group(1) + "="
        out.append((line[:m.start()] + new + line[m.end():], f"'{m.group(1)}' made '{new}'"))
    return out


def numbers(line):
    out = []
    for m in re.finditer(r"(?<![\w.])(\d+)(?![\w.])", line):
        value = int(m.group(1))
        out.append((line[:m.start()] + str(value + 1) + line[m.end():], f"{value} made {value + 1}"))
    return out


def mutants_of(line, lang):
    """(new line, what changed) for every fault of line; the line removed is new line ''."""
    text = line.rstrip("\n")
    found = []
    if lang == "c":
        if re.match(r"\s*#", text) or "include" in text:
            return []
        found += swaps(text, C_SWAPS) + lone_angles(text) + numbers(text)
        m = re.search(r"\b(if|while) \((.*)\)(\s*\{?)$", text)
        if m:
            found.append((text[:m.start()] + f"{m.group(1)} (!({m.group(2)})){m.group(3)}",
                          "the condition negated"))
        for m in re.finditer(r"\s*\|\s*O_[A-Z]+|O_[A-Z]+\s*\|\s*", text):
            found.append((text[:m.start()] + text[m.end():], f"'{m.group(0).strip(' |')}' taken out"))
        if text.rstrip().endswith(";") and not re.match(r"\s*(return\b|[\w:<>,*& ]+\s[\w*&]+\s*(=|\(|\[|;))", text):
            found.append(("", "the statement removed"))
    elif lang == "sh":
        found += swaps(text, SH_SWAPS) + numbers(text)
        for m in re.finditer(r"(?<![\w$])! ", text):
            found.append((text[:m.start()] + text[m.end():], "a '!' taken away"))
        if not re.match(r"\s*(\w+\(\)|\}|\{|fi\b|done\b|esac\b|then\b|else\b|do\b|;;|\)|[a-z|* ]+\))", text) \
                and not text.rstrip().endswith(("\\", "{", "(", "|", "&&", "||", "then", "do", "in")):
            found.append(("", "the command removed"))
    elif lang == "lua":
        found += swaps(text, LUA_SWAPS) + lone_angles(text) + numbers(text)
        for m in re.finditer(r"\bnot ", text):
            found.append((text[:m.start()] + text[m.end():], "a 'not ' taken away"))
        if not re.match(r"\s*(local function|function|end\b|else\b|elseif\b|if\b|for\b|while\b|return\b|\}|\{)", text) \
                and not text.rstrip().endswith(("{", "(", ",", "then", "do", "..")):
            found.append(("", "the statement removed"))
    return [(new, why) for new, why in found if new != text]


def changed_lines(path, rev):
    diff = subprocess.run(["git", "-C", TOP, "diff", "-U0", rev, "--", path],
                          capture_output=True, text=True, check=True).stdout
    lines = set()
    for m in re.finditer(r"^@@ -\S+ \+(\d+)(?:,(\d+))? @@", diff, re.M):
        start, count = int(m.group(1)), int(m.group(2) or 1)
        lines.update(range(start, start + count))
    return lines


# ---- What the file is part of, read from the build folders.

def target_dirs(build):
    for root, dirs, _ in os.walk(build):
        for d in dirs:
            if d.endswith(".dir") and os.path.isfile(os.path.join(root, d, "build.make")):
                yield os.path.join(root, d)


def read(path):
    try:
        with open(path, errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def outputs_of(tdir):
    """What the target makes: a program or shared library (-o), or a static one (ar)."""
    link = read(os.path.join(tdir, "link.txt"))
    m = re.search(r"\s-o\s+(\S+)", link) or re.search(r"\bar\s+\S+\s+(\S+)", link)
    return os.path.basename(m.group(1)) if m else None


def affected_outputs(path):
    """The builds the file is compiled in, and the basenames of what they make of it."""
    builds, names = set(), set()
    service = None
    rel = os.path.relpath(path, TOP)
    if rel.startswith("appliance" + os.sep) and len(rel.split(os.sep)) > 2:
        service = rel.split(os.sep)[1]
    for kind, build in BUILDS.items():
        dirs = list(target_dirs(build))
        hit = set()
        for tdir in dirs:
            deps = "".join(read(os.path.join(tdir, f)) for f in ("build.make", "compiler_depend.make", "depend.make"))
            if path in deps:
                hit.add(tdir)
        if hit:
            builds.add(kind)
        changed = True
        while changed:  # what links an affected target, its objects or its output
            changed = False
            marks = [os.path.basename(t) + "/" for t in hit] + [o for o in map(outputs_of, hit) if o]
            for tdir in dirs:
                if tdir in hit:
                    continue
                link = read(os.path.join(tdir, "link.txt"))
                if any(mark in link for mark in marks):
                    hit.add(tdir)
                    changed = True
        names.update(o for o in map(outputs_of, hit) if o)
        if kind == "product" and service and "appliance" in builds:
            for tdir in dirs:
                if f"lib{service}.so" in read(os.path.join(tdir, "link.txt")) and outputs_of(tdir):
                    names.add(outputs_of(tdir))
    return builds, names


def defines_by_program(build):
    """A program's basename -> the compile definitions of its target."""
    found = {}
    for tdir in target_dirs(build):
        out = outputs_of(tdir)
        if out:
            found[out] = read(os.path.join(tdir, "flags.make"))
    return found


def cases_for(path, names, pattern):
    """(build, case number) of every case that exercises path: its number in ctest's list."""
    rel = os.path.relpath(path, TOP)
    marks = {"/".join(rel.split(os.sep)[-2:])} | names
    chosen = []
    for build in BUILDS.values():
        if not os.path.isdir(build):
            continue
        listing = subprocess.run(["ctest", "--show-only=json-v1"], cwd=build,
                                 capture_output=True, text=True, check=True).stdout
        defines = defines_by_program(build)
        for number, test in enumerate(json.loads(listing)["tests"], start=1):
            name, command = test["name"], test.get("command") or []
            if pattern is not None:
                if re.search(pattern, name):
                    chosen.append((build, number))
                continue
            seen = " ".join(command)
            for arg in command:
                if os.path.isfile(arg) and (arg.endswith((".sh", ".py")) or read(arg)[:2] == "#!"):
                    seen += read(arg)
                seen += defines.get(os.path.basename(arg), "")
            if any(re.search(r"(?<![\w.-])" + re.escape(mark) + r"(?![\w-])", seen) for mark in marks):
                chosen.append((build, number))
    return chosen


def rebuild():
    """Both builds, and the emulated SDK installed again: what is unchanged is not rebuilt."""
    steps = [["cmake", "--build", BUILDS["appliance"], "-j", JOBS],
             ["cmake", "--install", BUILDS["appliance"]],
             ["cmake", "--build", BUILDS["product"], "-j", JOBS]]
    for step in steps:
        if subprocess.run(step, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 0:
            return False
    return True


def run_cases(cases, stop_on_failure=True):
    """False at the first failure; the stand-ins' cases first, which most faults fail at once."""
    for build in [b for b in BUILDS.values() if any(c[0] == b for c in cases)]:
        numbers = ",".join(str(n) for b, n in cases if b == build)
        command = ["ctest", "-I", "0,0,0," + numbers, "--no-tests=error", "-j", JOBS]
        result = subprocess.run(command + (["--stop-on-failure"] if stop_on_failure else []),
                                cwd=build, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if result.returncode != 0 and stop_on_failure:
            return False
    return True


def failing_before(cases):
    """The cases that fail with no fault put in (a virtual appliance not booted, say): they tell
    nothing of a mutant, and are left out."""
    for build in {b for b, _ in cases}:  # ctest leaves the list of an earlier run
        log = os.path.join(build, "Testing", "Temporary", "LastTestsFailed.log")
        if os.path.exists(log):
            os.remove(log)
    run_cases(cases, stop_on_failure=False)
    failing = set()
    for build in {b for b, _ in cases}:
        log = read(os.path.join(build, "Testing", "Temporary", "LastTestsFailed.log"))
        failing |= {(build, int(line.split(":")[0])) for line in log.splitlines() if ":" in line}
    return failing


def main():
    parser = argparse.ArgumentParser(prog="./run mutate", description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter,
                                     epilog=__doc__.split("\n\n", 1)[1])
    parser.add_argument("--since", metavar="REV", help="only the lines changed since REV")
    parser.add_argument("--list", action="store_true", help="print the mutants, run nothing")
    parser.add_argument("--tests", metavar="REGEX", help="the cases whose names match, not those found")
    parser.add_argument("files", nargs="+", metavar="FILE")
    args = parser.parse_args()

    totals = {"caught": 0, "does not build": 0, "SURVIVED": 0}
    survivors = []
    for given in args.files:
        path = os.path.abspath(given)
        lang = language(path) if os.path.isfile(path) else None
        if lang is None:
            print(f"mutate: {given}: not a C, C++, shell or Lua source", file=sys.stderr)
            return 2
        with open(path) as f:
            original = f.read()
        lines = original.splitlines(keepends=True)
        only = changed_lines(path, args.since) if args.since else None
        mutants = [(i + 1, new, why) for i, line in enumerate(lines)
                   if is_code(line, lang) and (only is None or i + 1 in only)
                   for new, why in mutants_of(line, lang)]
        rel = os.path.relpath(path, TOP)
        if args.list:
            for number, new, why in mutants:
                print(f"{rel}:{number}: {why}")
            continue
        builds, names = affected_outputs(path)
        cases = cases_for(path, names, args.tests)
        print(f"mutate: {rel}: {len(mutants)} mutants, {len(cases)} cases"
              f" (built in: {', '.join(sorted(builds)) or 'nothing'})", flush=True)
        if not cases:
            print(f"mutate: {rel}: no case exercises it; name them with --tests", file=sys.stderr)
            return 1
        broken = failing_before(cases)
        if broken:
            print(f"mutate: {rel}: {len(broken)} of the cases fail without a fault and are left out",
                  flush=True)
            cases = [c for c in cases if c not in broken]
        try:
            for number, new, why in mutants:
                mutated = lines[:number - 1] + ([new + "\n"] if new else ["\n"]) + lines[number:]
                with open(path, "w") as f:
                    f.write("".join(mutated))
                if not rebuild():
                    verdict = "does not build"
                else:
                    verdict = "caught" if not run_cases(cases) else "SURVIVED"
                totals[verdict] += 1
                print(f"{rel}:{number}: {why}: {verdict}", flush=True)
                if verdict == "SURVIVED":
                    survivors.append(f"{rel}:{number}: {why}\n    {lines[number - 1].strip()}")
        finally:
            with open(path, "w") as f:
                f.write(original)
            rebuild()
    if args.list:
        return 0
    print(f"mutate: {totals['caught']} caught, {totals['does not build']} do not build, "
          f"{totals['SURVIVED']} survived")
    for survivor in survivors:
        print("SURVIVED " + survivor)
    return 1 if survivors else 0


if __name__ == "__main__":
    sys.exit(main())
