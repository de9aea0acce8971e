#!/usr/bin/env python3
# The packages stage's checks of the .deb and the tarball.
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks the Linux packages that scripts/package.sh made, as a packager and a
user would meet them.

- lintian on the .deb: no error, and no warning outside ACCEPTED_WARNINGS.
- The .deb's control fields, and its file list (dpkg-deb --contents) against
  the EXPECTED table: every path, type, mode and owner; the bundles' contents
  by pattern.
- The tarball: the same files with the same bytes under ZEPH-<version>-debian<N>-
  <arch>/ (the /usr tree without usr/), plus INSTALL.
- One version: the project's, in the file names, the AppStream release, the
  LV2 bundle and zeph-stage --version; the package's (the project's with the
  Debian revision of its release, 1~deb<N>u1) in the control file and the
  changelog, whose entry names the release's code name.
- The ELF files are stripped, keep the entry points hosts look up, and every
  library they link or open at run time comes from a package the .deb depends
  on (or recommends, for libraries the framework opens only when present).
- desktop-file-validate on the menu entry, appstreamcli validate on the
  AppStream metadata, the entry's Exec and Icon found in the package, the
  icon rendered.
- The unpacked files at work: dpkg -x into a scratch root, then Ardour with
  the unpacked VST3 and LV2 (one case each), the unpacked CLAP in the test
  CLAP host (zeph_host_tests --clap: entry, descriptor, processing,
  parameters, state) and the unpacked usr/bin/zeph under Xvfb until its
  editor is seen and clicked. With --install (for a throwaway system such as
  the Debian 13 root): the package installed with apt instead, Ardour loading
  the plug-ins from /usr/lib, the CLAP host /usr/lib/clap/ZEPH.clap,
  /usr/bin/zeph under Xvfb, then removed again, leaving none of its files.

zeph-stage and its man page are expected when the build folder defines the
zeph-stage target (and the man page when docs/zeph-stage.1 exists).

Usage: check_package.py [--install] [BUILD_DIR]   (default build/; packages in BUILD_DIR/packages)
Scratch files go to BUILD_DIR/package-check.
"""

import gzip
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tarfile
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import CheckFailed, artefacts, sh  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
APP_ID = "audio.orvane.zeph"

# lintian warnings left in place, each with its reason. Errors are never
# accepted.
ACCEPTED_WARNINGS = {}

# The .deb's files: (path pattern, mode). "*" matches within one path
# component. Every pattern must match at least one file and every file one
# pattern; directories must all lead to a file. Owner root:root throughout.
EXPECTED = [
    ("usr/bin/zeph", 0o755),
    ("usr/lib/vst3/ZEPH.vst3/Contents/x86_64-linux/ZEPH.so", 0o644),
    ("usr/lib/lv2/ZEPH.lv2/manifest.ttl", 0o644),
    ("usr/lib/lv2/ZEPH.lv2/*.ttl", 0o644),
    ("usr/lib/lv2/ZEPH.lv2/*.so", 0o644),
    ("usr/lib/clap/ZEPH.clap", 0o644),
    (f"usr/share/applications/{APP_ID}.desktop", 0o644),
    (f"usr/share/icons/hicolor/scalable/apps/{APP_ID}.svg", 0o644),
    (f"usr/share/metainfo/{APP_ID}.metainfo.xml", 0o644),
    ("usr/share/man/man1/zeph.1.gz", 0o644),
    ("usr/share/doc/zeph/copyright", 0o644),
    ("usr/share/doc/zeph/changelog.Debian.gz", 0o644),
]
# JUCE 8 describes the VST3 module in a file inside the bundle, which hosts
# read without loading the plug-in.
VST3_MODULE_INFO = [("usr/lib/vst3/ZEPH.vst3/Contents/Resources/moduleinfo.json", 0o644)]
STAGE_TOOL = [("usr/bin/zeph-stage", 0o755)]
STAGE_MAN_PAGE = [("usr/share/man/man1/zeph-stage.1.gz", 0o644)]

# Dynamic symbols each binary must keep after stripping.
ENTRY_POINTS = {
    "usr/lib/vst3/ZEPH.vst3/Contents/x86_64-linux/ZEPH.so": ["GetPluginFactory", "ModuleEntry", "ModuleExit"],
    "usr/lib/lv2/ZEPH.lv2/*.so": ["lv2_descriptor", "lv2ui_descriptor"],
    "usr/lib/clap/ZEPH.clap": ["clap_entry"],
    "usr/bin/zeph": [],
}

SONAME = re.compile(rb"lib[A-Za-z0-9_+-]+\.so\.[0-9]+(?:\.[0-9]+)*")


def pattern_regex(pattern):
    return re.compile("^" + re.escape(pattern).replace(r"\*", "[^/]*") + "$")


def matches(pattern, path):
    return pattern_regex(pattern).match(path) is not None


def compare_tree(what, files, expected):
    """files: {path: mode}. Returns the problems: missing patterns, files no
    pattern names, wrong modes."""
    problems = []
    for pattern, mode in expected:
        hits = [p for p in files if matches(pattern, p)]
        if not hits:
            problems.append(f"{what}: nothing matches {pattern}")
        for p in hits:
            if files[p] != mode:
                problems.append(f"{what}: {p} has mode {files[p]:o}, expected {mode:o}")
    for p in sorted(files):
        if not any(matches(pattern, p) for pattern, _ in expected):
            problems.append(f"{what}: unexpected file {p}")
    return problems


def cache_value(cache, name):
    found = re.search(rf"^{name}:[A-Z]+=(.*)$", cache, re.M)
    if not found or not found.group(1).strip():
        raise CheckFailed(f"the build folder's CMakeCache.txt has no {name}")
    return found.group(1).strip()


class Packages:
    def __init__(self, build, install=False):
        self.build = os.path.abspath(build)
        self.install = install
        cache = open(os.path.join(self.build, "CMakeCache.txt")).read()
        self.version = cache_value(cache, "CMAKE_PROJECT_VERSION")
        self.release = cache_value(cache, "ZEPH_DEBIAN_RELEASE")
        self.codename = cache_value(cache, "ZEPH_DEBIAN_CODENAME")
        self.package_version = f"{self.version}-1~deb{self.release}u1"
        self.out = os.path.join(self.build, "packages")
        self.deb = os.path.join(self.out, f"zeph_{self.package_version}_amd64.deb")
        self.top = f"ZEPH-{self.version}-debian{self.release}-x86_64"
        self.tarball = os.path.join(self.out, f"{self.top}.tar.gz")
        self.work = os.path.join(self.build, "package-check")
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        self.root = os.path.join(self.work, "root")
        targets = subprocess.run(["cmake", "--build", self.build, "--target", "help"],
                                 capture_output=True, text=True).stdout
        self.stage_tool = re.search(r"^zeph-stage:", targets, re.M) is not None
        self.juce = cache_value(cache, "ZEPH_JUCE_VERSION")
        self.expected = list(EXPECTED)
        if int(self.juce.split(".")[0]) >= 8:
            self.expected += VST3_MODULE_INFO
        if self.stage_tool:
            self.expected += STAGE_TOOL
            if os.path.exists(os.path.join(ROOT, "docs", "zeph-stage.1")):
                self.expected += STAGE_MAN_PAGE
        self.control = {}
        self.files = {}


def check_artefacts(pk):
    """Both packages exist under their versioned names, and nothing older lies next to them."""
    for path in (pk.deb, pk.tarball):
        if not os.path.isfile(path):
            raise CheckFailed(f"{path} is missing (run scripts/package.sh)")
    others = [f for f in os.listdir(pk.out)
              if re.match(r"^(zeph_.*\.deb|ZEPH-.*-(linux|debian).*\.tar\.gz)$", f)
              and f not in (os.path.basename(pk.deb), os.path.basename(pk.tarball))]
    if others:
        raise CheckFailed(f"packages of another version next to these: {others}")
    sh(["dpkg-deb", "-x", pk.deb, pk.root])
    return (f"{os.path.basename(pk.deb)} {os.path.getsize(pk.deb)} bytes, "
            f"{os.path.basename(pk.tarball)} {os.path.getsize(pk.tarball)} bytes")


def check_control(pk):
    """The control fields: name, version, section, maintainer, and Depends
    worked out by dpkg-shlibdeps (versioned entries for the C and C++ runtime)."""
    text = sh(["dpkg-deb", "--field", pk.deb])
    key = None
    for line in text.splitlines():
        if line[:1] in (" ", "\t") and key:
            pk.control[key] += "\n" + line
        elif ":" in line:
            key, value = line.split(":", 1)
            pk.control[key] = value.strip()
    want = {"Package": "zeph", "Version": pk.package_version, "Architecture": "amd64", "Section": "sound",
            "Priority": "optional", "Homepage": "https://orvane.audio"}
    wrong = {k: pk.control.get(k) for k, v in want.items() if pk.control.get(k) != v}
    if wrong:
        raise CheckFailed(f"control fields {wrong}, expected {want}")
    if not re.match(r"^Orvane Audio <[^@>]+@orvane\.audio>$", pk.control.get("Maintainer", "")):
        raise CheckFailed(f"Maintainer is {pk.control.get('Maintainer')!r}")
    depends = pk.control.get("Depends", "")
    for runtime in ("libc6", "libstdc++6"):
        if not re.search(rf"(^|, ){re.escape(runtime)} \(>= [^)]+\)", depends):
            raise CheckFailed(f"Depends has no versioned {runtime} (dpkg-shlibdeps did not run?): {depends}")
    return f"Depends: {depends}; Recommends: {pk.control.get('Recommends', '')}"


def deb_tree(pk):
    """dpkg-deb --contents as {path: (type, mode, owner)}, paths without './'."""
    entries = {}
    for line in sh(["dpkg-deb", "--contents", pk.deb]).splitlines():
        perms, owner, _size, _date, _time, path = line.split(None, 5)
        path = path.split(" -> ")[0]
        path = path[2:] if path.startswith("./") else path
        entries[path.rstrip("/")] = (perms[0], int(_mode_bits(perms), 8), owner)
    entries.pop("", None)
    return entries


def _mode_bits(perms):
    bits = 0
    for i, ch in enumerate(perms[1:10]):
        if ch != "-":
            bits |= 1 << (8 - i)
    return f"{bits:o}"


def check_file_list(pk):
    """The .deb holds exactly the files of the EXPECTED table, owned by root,
    with no directory that leads to none of them."""
    tree = deb_tree(pk)
    problems = []
    for path, (kind, mode, owner) in sorted(tree.items()):
        if owner != "root/root":
            problems.append(f"{path} is owned by {owner}")
        if kind not in "d-":
            problems.append(f"{path} is neither a file nor a directory ({kind})")
        if kind == "d" and mode != 0o755:
            problems.append(f"directory {path} has mode {mode:o}")
    pk.files = {p: mode for p, (kind, mode, _o) in tree.items() if kind == "-"}
    problems += compare_tree("deb", pk.files, pk.expected)
    for d in (p for p, (kind, _m, _o) in tree.items() if kind == "d"):
        if not any(f.startswith(d + "/") for f in pk.files):
            problems.append(f"empty directory {d}")
    if problems:
        raise CheckFailed("; ".join(problems))
    return (f"{len(pk.files)} files as expected"
            + (", zeph-stage included" if pk.stage_tool else ", no zeph-stage target in this build"))


def check_tarball(pk):
    """The tarball: INSTALL and the .deb's /usr tree under one top folder,
    file for file with the same bytes and modes."""
    problems = []
    with tarfile.open(pk.tarball) as tar:
        members = {m.name.rstrip("/"): m for m in tar.getmembers()}
        tops = {name.split("/")[0] for name in members}
        if tops != {pk.top}:
            raise CheckFailed(f"top folders {sorted(tops)}, expected only {pk.top}")
        files = {name[len(pk.top) + 1:]: m for name, m in members.items() if m.isfile()}
        others = [name for name, m in members.items() if not (m.isfile() or m.isdir())]
        if others:
            problems.append(f"neither files nor directories: {others}")
        if "INSTALL" not in files:
            problems.append("no INSTALL at the top")
        else:
            text = tar.extractfile(files.pop("INSTALL")).read().decode()
            for needed in ("~/.vst3", "~/.lv2", "~/.clap", "/usr/local/lib/vst3", "/usr/local/lib/lv2",
                           "/usr/local/lib/clap", "CLAP_PATH", os.path.basename(pk.deb)):
                if needed not in text:
                    problems.append(f"INSTALL does not mention {needed}")
        deb_files = {p[len("usr/"):]: mode for p, mode in pk.files.items()}
        if set(files) != set(deb_files):
            problems.append(f"only in the tarball: {sorted(set(files) - set(deb_files))}, "
                            f"only in the .deb: {sorted(set(deb_files) - set(files))}")
        for rel in sorted(set(files) & set(deb_files)):
            m = files[rel]
            if m.mode & 0o7777 != deb_files[rel]:
                problems.append(f"{rel}: mode {m.mode & 0o7777:o} in the tarball, {deb_files[rel]:o} in the .deb")
            tar_hash = hashlib.sha256(tar.extractfile(m).read()).hexdigest()
            with open(os.path.join(pk.root, "usr", rel), "rb") as f:
                if hashlib.sha256(f.read()).hexdigest() != tar_hash:
                    problems.append(f"{rel} differs between the tarball and the .deb")
    if problems:
        raise CheckFailed("; ".join(problems))
    return f"{len(files)} files + INSTALL under {pk.top}/, same bytes as the .deb"


def check_lintian(pk):
    """lintian: no error; a warning only when ACCEPTED_WARNINGS gives its reason."""
    proc = subprocess.run(["lintian", "--display-info", "--pedantic", pk.deb],
                          capture_output=True, text=True, errors="replace")
    lines = [l for l in proc.stdout.splitlines() if re.match(r"^[EWIPXON]: ", l)]
    for line in lines:
        print(f"     lintian {line}")
    errors = [l for l in lines if l.startswith("E: ")]
    warnings = [l for l in lines if l.startswith("W: ")]
    unaccepted = [l for l in warnings if l.split()[2] not in ACCEPTED_WARNINGS]
    if errors or unaccepted or proc.returncode not in (0, 1) or (proc.returncode == 1 and not errors):
        raise CheckFailed(f"lintian exit {proc.returncode}: {len(errors)} error(s), "
                          f"{len(unaccepted)} warning(s) without a stated reason\n{proc.stderr}")
    tags = {}
    for line in lines:
        tag = line.split()[0] + " " + line.split()[2]
        tags[tag] = tags.get(tag, 0) + 1
    return f"no errors, {len(warnings)} accepted warning(s); all tags: {tags or 'none'}"


def check_binaries(pk):
    """ELF files: stripped (no symbol table, no debug sections), with the entry
    points hosts and the loader look up still exported."""
    report = []
    elf = [p for p in sorted(pk.files) if open(os.path.join(pk.root, p), "rb").read(4) == b"\x7fELF"]
    expected_elf = [p for pattern in ENTRY_POINTS for p in pk.files if matches(pattern, p)]
    if pk.stage_tool:
        expected_elf.append("usr/bin/zeph-stage")
    if sorted(elf) != sorted(expected_elf):
        raise CheckFailed(f"ELF files {elf}, expected {sorted(expected_elf)}")
    for p in elf:
        path = os.path.join(pk.root, p)
        sections = re.findall(r"\]\s+(\S+)", sh(["readelf", "-S", "-W", path]))
        unstripped = [s for s in sections if s == ".symtab" or s.startswith((".debug", ".zdebug"))]
        if unstripped or "not stripped" in sh(["file", "-b", path]):
            raise CheckFailed(f"{p} is not stripped: {unstripped}")
        wanted = next((syms for pattern, syms in ENTRY_POINTS.items() if matches(pattern, p)), [])
        if wanted:
            exported = set(sh(["nm", "-D", "--defined-only", "--format=just-symbols", path]).split())
            missing = [s for s in wanted if s not in exported]
            if missing:
                raise CheckFailed(f"{p} no longer exports {missing}")
        report.append(f"{os.path.basename(p)} {os.path.getsize(path)} bytes")
    return "stripped, entry points kept: " + ", ".join(report)


def package_names(field):
    return {alt.strip().split()[0].split(":")[0] for dep in field.split(",") for alt in dep.split("|") if alt.strip()}


def check_libraries(pk):
    """Every library the binaries link (NEEDED) comes from a package in Depends;
    every library name written in them (opened with dlopen at run time) from a
    package in Depends or Recommends."""
    depends = package_names(pk.control.get("Depends", ""))
    recommends = package_names(pk.control.get("Recommends", ""))
    owners = {}

    def owner(soname):
        if soname not in owners:
            out = subprocess.run(["dpkg", "-S", f"*/{soname}"], capture_output=True, text=True).stdout
            found = {line.split(":")[0] for line in out.splitlines() if line.strip()}
            if not found:
                raise CheckFailed(f"no installed package holds {soname}; cannot tell which package provides it")
            owners[soname] = found
        return owners[soname]

    problems, opened = [], set()
    for p in pk.files:
        path = os.path.join(pk.root, p)
        if open(path, "rb").read(4) != b"\x7fELF":
            continue
        needed = set(re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", sh(["readelf", "-d", path])))
        # Symbol version names (sf_readf_float@libsndfile.so.1.0) look like
        # library names but name no file.
        versions = set(re.findall(r"Name: (\S+)\s+Flags", sh(["readelf", "-V", "-W", path])))
        with open(path, "rb") as f:
            named = {m.decode() for m in SONAME.findall(f.read())} - versions
        for soname in sorted(needed):
            if not owner(soname) & depends:
                problems.append(f"{p} links {soname} from {sorted(owner(soname))}, not in Depends")
        for soname in sorted(named - needed):
            if not owner(soname) & (depends | recommends):
                problems.append(f"{p} names {soname} ({sorted(owner(soname))}), in neither Depends nor Recommends")
            opened.add(soname)
    if problems:
        raise CheckFailed("; ".join(problems))
    return f"linked libraries in Depends; opened at run time: {', '.join(sorted(opened))}"


def check_versions(pk):
    """The package version in the changelog (for this release), the project
    version in the AppStream release, the LV2 bundle and zeph-stage --version."""
    changelog = os.path.join(pk.work, "changelog")
    with gzip.open(os.path.join(pk.root, "usr/share/doc/zeph/changelog.Debian.gz")) as f, \
            open(changelog, "wb") as out:
        out.write(f.read())
    fields = {k: sh(["dpkg-parsechangelog", "-l", changelog, "-S", k]).strip()
              for k in ("Source", "Version", "Distribution")}
    if fields != {"Source": "zeph", "Version": pk.package_version, "Distribution": pk.codename}:
        raise CheckFailed(f"changelog's latest entry is {fields}")
    meta = ET.parse(os.path.join(pk.root, f"usr/share/metainfo/{APP_ID}.metainfo.xml")).getroot()
    releases = [r.get("version") for r in meta.iter("release")]
    if not releases or releases[0] != pk.version:
        raise CheckFailed(f"AppStream releases {releases}, the newest must be {pk.version}")
    dsp = [os.path.join(pk.root, p) for p in pk.files if matches("usr/lib/lv2/ZEPH.lv2/*.ttl", p)]
    revisions = {m for p in dsp for m in re.findall(r'doap:revision "([^"]+)"', open(p).read())}
    if revisions != {pk.version}:
        raise CheckFailed(f"the LV2 bundle's doap:revision is {revisions}")
    seen = ["AppStream", "LV2"]
    if pk.stage_tool:
        out = subprocess.run([os.path.join(pk.root, "usr/bin/zeph-stage"), "--version"],
                             capture_output=True, text=True, timeout=30)
        if out.returncode != 0 or pk.version not in out.stdout:
            raise CheckFailed(f"zeph-stage --version exited {out.returncode} with {out.stdout!r}{out.stderr!r}")
        seen.append("zeph-stage --version")
    return f"{pk.package_version} in the changelog ({pk.codename}), {pk.version} in " + ", ".join(seen)


def check_desktop_and_metainfo(pk):
    """desktop-file-validate and appstreamcli validate; the entry's Exec and Icon
    and the metadata's launchable and binary point at files in the package; the
    icon renders with the logo's colour at its centre."""
    desktop = os.path.join(pk.root, f"usr/share/applications/{APP_ID}.desktop")
    metainfo = os.path.join(pk.root, f"usr/share/metainfo/{APP_ID}.metainfo.xml")
    out = sh(["desktop-file-validate", desktop]).strip()
    if out:
        raise CheckFailed(f"desktop-file-validate:\n{out}")
    validate = subprocess.run(["appstreamcli", "validate", "--no-net", "--pedantic", metainfo],
                              capture_output=True, text=True)
    if validate.returncode != 0:
        raise CheckFailed(f"appstreamcli validate:\n{validate.stdout}{validate.stderr}")
    entry = dict(line.split("=", 1) for line in open(desktop).read().splitlines() if "=" in line)
    exe = entry.get("Exec", "").split()[0] if entry.get("Exec") else ""
    if f"usr/bin/{exe}" not in pk.files:
        raise CheckFailed(f"Exec={entry.get('Exec')} names no program in usr/bin")
    icons = [p for p in pk.files if matches(f"usr/share/icons/hicolor/*/apps/{entry.get('Icon')}.*", p)]
    if not icons:
        raise CheckFailed(f"Icon={entry.get('Icon')} has no file under usr/share/icons/hicolor")
    meta = ET.parse(metainfo).getroot()
    launchables = [l.text for l in meta.iter("launchable")]
    binaries = [b.text for b in meta.iter("binary")]
    if meta.findtext("id") != APP_ID or launchables != [f"{APP_ID}.desktop"] \
            or any(f"usr/bin/{b}" not in pk.files for b in binaries):
        raise CheckFailed(f"metainfo id {meta.findtext('id')}, launchables {launchables}, binaries {binaries}")
    png = os.path.join(pk.work, "icon.png")
    sh(["rsvg-convert", "-w", "128", "-h", "128", "-o", png, os.path.join(pk.root, icons[0])])
    centre = sh(["convert", png, "-format", "%[fx:int(255*p{64,64}.r)],%[fx:int(255*p{64,64}.g)],"
                 "%[fx:int(255*p{64,64}.b)]", "info:"])
    rgb = tuple(int(v) for v in centre.split(","))
    # The icon is the window's logo mark: its colour as the built editor
    # describes it.
    described = os.path.join(pk.work, "editor.json")
    sh([artefacts(pk.build)["ZEPH_EDITOR_SNAPSHOT"], f"--describe={described}"])
    with open(described) as f:
        logo = tuple(bytes.fromhex(json.load(f)["colours"]["logo"]))
    if any(abs(a - b) > 2 for a, b in zip(rgb, logo)):
        raise CheckFailed(f"the icon's centre is {rgb}, the logo colour is {logo}")
    note = validate.stdout.strip().splitlines()[-1] if validate.stdout.strip() else ""
    return f"desktop entry valid, AppStream: {note}; Exec, Icon, launchable resolve; icon renders"


# The CLAP suites of the test CLAP host that need no display.
CLAP_SUITES = "ClapPlugin.*:ClapProcess.*:ClapParams.*:ClapState.*:ClapThreads.*"


def run_in_hosts(pk, prefix):
    """Ardour (one VST3 and one LV2 case) with the bundles under prefix (for
    "/", where the package installed them, not copies), prefix/usr/bin/zeph
    under Xvfb and prefix/usr/lib/clap/ZEPH.clap in the test CLAP host;
    returns the three exit codes."""
    bundles = (["--installed"] if prefix == "/" else
               ["--vst3-bundle", os.path.join(prefix, "usr/lib/vst3/ZEPH.vst3"),
                "--lv2-bundle", os.path.join(prefix, "usr/lib/lv2/ZEPH.lv2")])
    ardour = subprocess.run([sys.executable, os.path.join(ROOT, "tests/acceptance/ardour_acceptance.py"), pk.build]
                            + bundles + ["--cases", "vst3-stereo-48000,lv2-stereo-48000",
                                         "--work", os.path.join(pk.work, "daw-ardour")])
    app = subprocess.run([sys.executable, os.path.join(ROOT, "tests/acceptance/standalone_window.py"), pk.build,
                          "--app", os.path.join(prefix, "usr/bin/zeph"),
                          "--work", os.path.join(pk.work, "daw-standalone")])
    clap = subprocess.run([artefacts(pk.build)["ZEPH_HOST_TESTS"],
                           "--clap=" + os.path.join(prefix, "usr/lib/clap/ZEPH.clap"),
                           "--gtest_filter=" + CLAP_SUITES, "--gtest_brief=1"])
    return ardour.returncode, app.returncode, clap.returncode


def check_in_hosts(pk):
    """The unpacked bundles in Ardour and the unpacked app under Xvfb; with
    --install, the package installed with apt instead, then removed."""
    if not pk.install:
        codes = run_in_hosts(pk, pk.root)
        if codes != (0, 0, 0):
            raise CheckFailed(f"Ardour suite exit {codes[0]}, Standalone suite exit {codes[1]}, "
                              f"CLAP host exit {codes[2]}")
        return ("unpacked VST3 and LV2 pass in Ardour, unpacked CLAP in the test CLAP host, unpacked "
                "usr/bin/zeph shows and drives its editor")

    if subprocess.run(["dpkg-query", "-W", "zeph"], capture_output=True).returncode == 0:
        raise CheckFailed("a zeph package is installed already; --install wants a system without it")
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    sh(["apt-get", "install", "-y", "-qq", "--no-install-recommends", pk.deb], env=env)
    try:
        installed = sh(["dpkg-query", "-W", "-f", "${Version}", "zeph"]).strip()
        if installed != pk.package_version:
            raise CheckFailed(f"apt installed zeph {installed}, not {pk.package_version}")
        codes = run_in_hosts(pk, "/")
    finally:
        sh(["apt-get", "purge", "-y", "-qq", "zeph"], env=env)
    left = [p for p in pk.files if os.path.lexists(os.path.join("/", p))]
    if codes != (0, 0, 0) or left:
        raise CheckFailed(f"installed with apt: Ardour suite exit {codes[0]}, Standalone suite exit {codes[1]}, "
                          f"CLAP host exit {codes[2]}" + (f"; left after removal: {left}" if left else ""))
    return (f"installed with apt ({installed}): /usr/lib VST3 and LV2 pass in Ardour, /usr/lib/clap/ZEPH.clap "
            "in the test CLAP host, /usr/bin/zeph shows and drives its editor; removed without a trace")


CHECKS = [check_artefacts, check_control, check_file_list, check_tarball, check_lintian, check_binaries,
          check_libraries, check_versions, check_desktop_and_metainfo, check_in_hosts]


def main():
    args = sys.argv[1:]
    install = "--install" in args
    args = [a for a in args if a != "--install"]
    if len(args) > 1 or any(a.startswith("-") for a in args):
        print(__doc__)
        return 2
    pk = Packages(args[0] if args else os.path.join(ROOT, "build"), install)
    passed, failed = 0, 0
    for check in CHECKS:
        name = check.__name__[len("check_"):]
        try:
            print(f"ok   {name}: {check(pk)}", flush=True)
            passed += 1
        except (CheckFailed, OSError, ValueError, subprocess.SubprocessError) as e:
            print(f"FAIL {name}: {e}", flush=True)
            failed += 1
            if check in (check_artefacts, check_file_list):
                break  # the later checks read the unpacked files and the file list
    print(f"Package checks: {passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
