#!/usr/bin/env python3
"""Writes app/resources/Acknowledgements.json from the Debian packages the
program and the backend link, and those whose data the program ships: each
component's version is its package's, its licence the licence of the package's
main files ("Files: *", or the paragraph a data entry names) in its copyright
file, and its texts that file's licence paragraphs, with the shared licence
files they point to. Run it again after a dependency changes:

    tools/acknowledgements/make_acknowledgements.py > app/resources/Acknowledgements.json
"""

import json
import os
import re
import subprocess
import sys

# name, Debian binary package, section; in the order the about window lists them.
COMPONENTS = [
    ("Qt", "libqt6core6", "software"),
    ("Qt SVG", "libqt6svg6", "software"),
    ("ICU", "libicu72", "software"),
    ("Protocol Buffers", "libprotobuf32", "software"),
    ("{fmt}", "libfmt9", "software"),
    ("xxHash", "libxxhash0", "software"),
    ("systemd (libsystemd)", "libsystemd0", "software"),
    ("SQLite", "libsqlite3-0", "software"),
    ("Zstandard", "libzstd1", "software"),
    ("zlib", "zlib1g", "software"),
    ("curl (libcurl)", "libcurl4", "software"),
    ("OpenSSL", "libssl3", "software"),
    ("PyTorch (LibTorch)", "libtorch1.13", "software"),
    ("util-linux (libblkid)", "libblkid1", "software"),
    ("libjpeg-turbo", "libjpeg62-turbo", "software"),
    ("libpng", "libpng16-16", "software"),
    ("LibTIFF", "libtiff6", "software"),
    ("libheif", "libheif1", "software"),
    ("Little CMS", "liblcms2-2", "software"),
    ("Exiv2", "libexiv2-27", "software"),
    ("HarfBuzz", "libharfbuzz0b", "software"),
    ("FreeType", "libfreetype6", "software"),
    ("Fontconfig", "libfontconfig1", "software"),  # copyright file not machine-readable
    ("LibRaw", "libraw20", "software"),
    ("DejaVu fonts", "fonts-dejavu-core", "data"),
    # The world map file (tools/world_map) is made from these two; the
    # libraries that read them link only into that build tool.
    ("GSHHG shorelines and rivers", "gmt-gshhg-low", "data"),
    ("GeoNames", "libgeonames-common", "data"),
]

# What a data entry takes from elsewhere than the package's main files.
DATA_DETAILS = {
    "gmt-gshhg-low": {
        "notice": "The world map's coastlines, lakes and rivers are a work derived from "
                  "GSHHG's binned files and are under the same licence, LGPL-3+. Their "
                  "sources are the Debian package gmt-gshhg-low and Palomir's "
                  "tools/world_map, which made them.",
        # The Lesser GPL supplements the GPL, so both texts go with it.
        "full_texts": ["LGPL-3", "GPL-3"],
    },
    "libgeonames-common": {
        "files": "data/*",
        "source": "https://www.geonames.org",
        "notice": "GeoNames (geonames.org), CC BY 4.0; selected, zooms added",
    },
}

COMMON_LICENSES = "/usr/share/common-licenses"

# Licence names of packages whose copyright file is plain text; the file is the text.
PLAIN_COPYRIGHT_LICENSES = {"libfontconfig1": "HPND-sell-variant"}


def package_field(package, field):
    return subprocess.run(
        ["dpkg-query", "-W", "-f=${" + field + "}", package],
        check=True, capture_output=True, text=True).stdout.strip()


def paragraphs(path):
    """The DEP-5 paragraphs of a copyright file: lists of (field, value) pairs."""
    with open(path, encoding="utf-8", errors="replace") as handle:
        blocks = re.split(r"\n\s*\n", handle.read())
    result = []
    for block in blocks:
        fields = []
        for line in block.split("\n"):
            if not line.strip() or line.startswith("#"):
                continue
            if line[0] in " \t" and fields:
                name, value = fields[-1]
                fields[-1] = (name, value + "\n" + line)
            elif ":" in line:
                name, value = line.split(":", 1)
                fields.append((name.strip(), value.strip()))
        if fields:
            result.append(fields)
    return result


def body(value):
    """The text of a field's continuation lines ("." is an empty line)."""
    lines = value.split("\n")[1:]
    text = []
    for line in lines:
        line = line[1:] if line.startswith(" ") else line.lstrip("\t")
        text.append("" if line.strip() == "." else line.rstrip())
    return "\n".join(text).strip("\n")


def names_of(expression):
    """The licence names of an expression such as "LGPL-3 or GPL-2"."""
    expression = re.sub(r"\bwith\b.*?(?=\bor\b|\band\b|$)", "", expression)
    return [n.strip(" ,()") for n in re.split(r"\bor\b|\band\b|,", expression) if n.strip(" ,()")]


def common_license_texts(text):
    texts = []
    for name in re.findall(r"/usr/share/common-licenses/([A-Za-z0-9.+_-]+)", text):
        name = name.rstrip(".")
        path = os.path.join(COMMON_LICENSES, name)
        title = f"{name} (full text)"
        if os.path.isfile(path) and title not in [t["title"] for t in texts]:
            with open(path, encoding="utf-8") as handle:
                texts.append({"title": title, "text": handle.read().strip("\n")})
    return texts


def plain_component(name, package, group, copyright_path):
    with open(copyright_path, encoding="utf-8") as handle:
        text = handle.read().strip("\n")
    return {
        "group": group,
        "name": name,
        "version": package_field(package, "Version"),
        "license": PLAIN_COPYRIGHT_LICENSES[package],
        "source": package_field(package, "Homepage"),
        "notice": None,
        "texts": [{"title": "Copyright and licence", "text": text}],
    }


def full_text(name):
    with open(os.path.join(COMMON_LICENSES, name), encoding="utf-8") as handle:
        return {"title": f"{name} (full text)", "text": handle.read().strip("\n")}


def component(name, package, group):
    copyright_path = f"/usr/share/doc/{package}/copyright"
    if package in PLAIN_COPYRIGHT_LICENSES:
        return plain_component(name, package, group, copyright_path)
    details = DATA_DETAILS.get(package, {})
    blocks = paragraphs(copyright_path)
    files = [dict(b) for b in blocks if "Files" in dict(b)]
    wanted = details.get("files", "*")
    main_fields = next((f for f in files if f["Files"].split()[:1] == [wanted]), None)
    if main_fields is not None:
        expression = main_fields["License"].split("\n")[0]
    else:
        # No catch-all paragraph: every licence of the package's files.
        seen = []
        for fields in files:
            for licence in names_of(fields["License"].split("\n")[0]):
                if licence.lower() not in [s.lower() for s in seen]:
                    seen.append(licence)
        expression = " and ".join(seen)
        main_fields = {"License": expression}
    standalone = {}
    for block in blocks:
        fields = dict(block)
        if "Files" not in fields and "License" in fields:
            first, *_ = fields["License"].split("\n")
            standalone[first.strip()] = body(fields["License"])
    texts = []
    copyright_text = main_fields.get("Copyright", "")
    if copyright_text:
        holders = "\n".join(line.strip() for line in copyright_text.split("\n"))
        texts.append({"title": "Copyright", "text": holders})
    inline = body(main_fields["License"])
    if inline:
        texts.append({"title": expression, "text": inline})
    for licence in names_of(expression):
        text = standalone.get(licence)
        if text is None:
            continue
        texts.append({"title": licence, "text": text})
    for text in list(texts):
        for shared in common_license_texts(text["text"]):
            if shared["title"] not in [t["title"] for t in texts]:
                texts.append(shared)
    for licence in details.get("full_texts", []):
        shared = full_text(licence)
        if shared["title"] not in [t["title"] for t in texts]:
            texts.append(shared)
    if len(texts) <= 1:
        raise SystemExit(f"{package}: no licence text found in {copyright_path}")
    return {
        "group": group,
        "name": name,
        "version": package_field(package, "Version"),
        "license": expression,
        "source": details.get("source") or package_field(package, "Homepage"),
        "notice": details.get("notice"),
        "texts": texts,
    }


def main():
    components = [component(*entry) for entry in COMPONENTS]
    json.dump({"components": components}, sys.stdout, ensure_ascii=False, indent=1)
    sys.stdout.write("\n")


if __name__ == "__main__":
    main()
