#!/usr/bin/env python3
"""The build tree's compile commands as clang-tidy reads them, for scripts/lint.

    lint_commands.py [--one-unit] ROOT BUILD OUT [FILE...]

Writes OUT/compile_commands.json with the commands that compile the sources of
app/, backend/, tests/, bench/ and helper/ (a unity unit stands for the files
it includes), and prints the file each selected command compiles, one a line:
every one, or with FILEs only those that take in one of them (a header through
the build's recorded dependencies). Each line is the checks' file for that
unit, a tab, and the unit: the .clang-tidy nearest above the unit's sources
(a unity unit lies in the build tree, but its checks are its sources').

With --one-unit, each FILE is taken in through one unit only: a source file
by itself (compiled with the flags of the unity unit that holds it), a header
through the first file of a unit the build recorded including it that names
the header in an #include (compiled alone as a source file is), or else
through the first such unit whole. Each FILE's unit goes to standard error as "FILE <- UNIT", and a
FILE no unit takes in as "FILE <- nothing".

Commands that compile against LibTorch are left out: clang 14 cannot read
its headers with GCC 12's standard library (c10::IValue fails to destroy), so
clang-tidy would stop on their errors before any check ran.

GCC's precompiled headers are not clang's: a command that loads one includes
the header's text instead, copied where no precompiled form lies beside it.
"""
import hashlib
import json
import os
import re
import shlex
import shutil
import subprocess
import sys

FOLDERS = ("app", "backend", "tests", "bench", "helper")
# Options of GCC that clang does not know or must not see here.
DROPPED = {"-fpch-preprocess", "-Winvalid-pch", "-Werror"}


def ours(root, path):
    return any(path.startswith(os.path.join(root, folder) + os.sep) for folder in FOLDERS)


def checks_file(root, source):
    """The .clang-tidy nearest above `source` inside ROOT, as clang-tidy looks."""
    folder = os.path.dirname(source)
    while folder.startswith(root + os.sep):
        candidate = os.path.join(folder, ".clang-tidy")
        if os.path.isfile(candidate):
            return candidate
        folder = os.path.dirname(folder)
    return os.path.join(root, ".clang-tidy")


def unity_sources(path):
    """The files a unity unit includes, by absolute path."""
    try:
        with open(path, encoding="utf-8") as unit:
            return re.findall(r'^#include "(/[^"]+)"', unit.read(), re.M)
    except OSError:
        return []


def recorded_dependencies(build):
    """Each object's headers as the build recorded them (ninja's deps log)."""
    try:
        listing = subprocess.run(["ninja", "-C", build, "-t", "deps"], check=True,
                                 capture_output=True, text=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return {}
    deps, current = {}, None
    for line in listing.splitlines():
        if not line.strip():
            current = None
        elif not line.startswith(" "):
            current = line.split(":", 1)[0]
            deps[current] = set()
        elif current is not None:
            deps[current].add(os.path.normpath(os.path.join(build, line.strip())))
    return deps


def includes_by_name(source, header):
    """Whether `source` has an #include whose quoted path ends the header's."""
    try:
        with open(source, encoding="utf-8") as text:
            named = re.findall(r'^\s*#\s*include\s*"([^"]+)"', text.read(), re.M)
    except OSError:
        return False
    return any(header == name or header.endswith("/" + name) for name in named)


def one_unit_each(wanted, units):
    """For each wanted file, in order, the one file to lint it through.

    `units` are (compiled file, files inside it, recorded headers) in the
    build's order; a file inside a unity unit is compiled by itself.
    """
    chosen = {}
    for path in wanted:
        if not path.endswith((".hpp", ".h")):
            if any(path in inside for _, inside, _ in units):
                chosen[path] = path
            continue
        taking = [(source, inside) for source, inside, headers in units
                  if path in headers or path in inside]
        # A unity unit costs all its files; a file that includes the header
        # by name costs only itself.
        near = [p for source, inside in taking for p in inside
                if includes_by_name(p, path)]
        if near:
            chosen[path] = near[0]
        elif taking:
            chosen[path] = taking[0][0]
    return chosen


def main():
    arguments = sys.argv[1:]
    one_unit = bool(arguments) and arguments[0] == "--one-unit"
    if one_unit:
        arguments = arguments[1:]
    root, build, out = (os.path.realpath(p) for p in arguments[0:3])
    wanted = [os.path.realpath(p) for p in arguments[3:]]
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as listing:
        entries = json.load(listing)

    headers = os.path.join(out, "pch")
    os.makedirs(headers, exist_ok=True)
    deps = recorded_dependencies(build) if any(not p.endswith(".cpp") for p in wanted) else {}
    commands, chosen, units, alone, first = [], [], [], {}, {}
    for entry in entries:
        source = os.path.realpath(entry["file"])
        inside = unity_sources(source) if "/Unity/unity_" in source else [source]
        inside = [p for p in inside if ours(root, p)]
        if not inside:
            continue
        first[source] = inside[0]
        words = shlex.split(entry["command"])
        if any(word.endswith("/torch/csrc/api/include") for word in words):
            continue
        kept, output = [], None
        i = 0
        while i < len(words):
            word = words[i]
            if word in DROPPED:
                i += 1
                continue
            if word == "-include" and i + 1 < len(words) and words[i + 1].endswith("cmake_pch.hxx"):
                original = words[i + 1]
                copy = os.path.join(headers, hashlib.sha1(original.encode()).hexdigest()[:16] + ".hxx")
                shutil.copyfile(original, copy)
                kept += ["-include", copy]
                i += 2
                continue
            if word == "-o" and i + 1 < len(words):
                output = words[i + 1]
            kept.append(word)
            i += 1
        commands.append({"directory": entry["directory"], "file": source,
                         "arguments": kept})
        recorded = deps.get(output, set()) if output else set()
        if one_unit:
            units.append((source, inside, recorded))
            alone[source] = (entry["directory"], kept, output)
            continue
        if not wanted:
            chosen.append(source)
            continue
        if (set(inside) | recorded) & set(wanted):
            chosen.append(source)

    if one_unit:
        through = one_unit_each(wanted, units)
        for path in wanted:
            unit = os.path.relpath(through[path], root) if path in through else "nothing"
            sys.stderr.write(f"{os.path.relpath(path, root)} <- {unit}\n")
        chosen = list(dict.fromkeys(through[p] for p in wanted if p in through))
        for path in chosen:
            if path in alone:
                continue
            # A file of a unity unit, compiled alone with that unit's command.
            unit = next(source for source, inside, _ in units if path in inside)
            directory, kept, output = alone[unit]
            words = []
            skip = False
            for word in kept:
                if skip:
                    skip = False
                elif word == "-o":
                    skip = True
                else:
                    words.append(path if os.path.realpath(os.path.join(directory, word)) == unit
                                 else word)
            commands.append({"directory": directory, "file": path, "arguments": words})

    with open(os.path.join(out, "compile_commands.json"), "w", encoding="utf-8") as listing:
        json.dump(commands, listing, indent=1)
    for source in chosen:
        print(f"{checks_file(root, first.get(source, source))}\t{source}")


if __name__ == "__main__":
    main()
