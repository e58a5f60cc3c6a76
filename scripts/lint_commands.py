#!/usr/bin/env python3
"""The build tree's compile commands as clang-tidy reads them, for scripts/lint.

    lint_commands.py ROOT BUILD OUT [FILE...]

Writes OUT/compile_commands.json with the commands that compile the sources of
app/, backend/, tests/, bench/ and helper/ (a unity unit stands for the files
it includes), and prints the file each selected command compiles, one a line:
every one, or with FILEs only those that take in one of them (a header through
the build's recorded dependencies).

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


def main():
    root, build, out = (os.path.realpath(p) for p in sys.argv[1:4])
    wanted = {os.path.realpath(p) for p in sys.argv[4:]}
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as listing:
        entries = json.load(listing)

    headers = os.path.join(out, "pch")
    os.makedirs(headers, exist_ok=True)
    deps = recorded_dependencies(build) if any(not p.endswith(".cpp") for p in wanted) else {}
    commands, chosen = [], []
    for entry in entries:
        source = os.path.realpath(entry["file"])
        inside = unity_sources(source) if "/Unity/unity_" in source else [source]
        inside = [p for p in inside if ours(root, p)]
        if not inside:
            continue
        words = shlex.split(entry["command"])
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
        if not wanted:
            chosen.append(source)
            continue
        taken = set(inside) | (deps.get(output, set()) if output else set())
        if taken & wanted:
            chosen.append(source)

    with open(os.path.join(out, "compile_commands.json"), "w", encoding="utf-8") as listing:
        json.dump(commands, listing, indent=1)
    for source in chosen:
        print(source)


if __name__ == "__main__":
    main()
