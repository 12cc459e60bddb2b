#!/usr/bin/env python3
"""Builds an unpacked download with the project file of each course IDE in it,
as a learner would, and checks the program that each one makes:

  - Code::Blocks (mapdemo.cbp): built by Code::Blocks itself, under Xvfb, with
    a configuration seeded so that no first-run dialog appears and its "GNU
    GCC Compiler" is COMPILER (MinGW-w64 for the Windows download);
  - 小熊猫C++ on Linux (mapdemo.dev, Linux downloads): its fields checked as
    on Windows, its units written with slashes, built as its makefile would;
  - Dev-C++ (mapdemo.dev, Windows download): its fields checked as the IDE
    reads them, then built as the IDE's Makefile.win would build it; and
    experiment 7 of the walk-through done as a learner in Dev-C++ 5.11 would,
    its edit typed in GBK into the GBK main.cpp; and what the README and the
    pages say of Embarcadero Dev-C++ 6.1 to 6.3: the files of src/ that they
    misread, by their own guess at a file's encoding, and the way round it,
    done as the pages say and built;
  - VS Code (.vscode/): the encoding it is told, and the default build task,
    which must be the pages' one command, run in the folder.

Each project must also refuse what C++11 does not have, as the courses'
GCC 4.9.2 does where a newer g++ only warns: with a structured binding of
C++17 added to main.cpp, its build must stop there.

Each build starts from a fresh copy of the folder, must put the program in
build/ and must leave the shipped program as it was.

  ide_projects.py FOLDER linux|windows COMPILER
The Windows checks run the programs under Wine: WINE and WINEPREFIX set, as
windows.sh needs them.
"""

import configparser
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
FIXTURE = HERE / "transcript.txt"

# Code::Blocks 20.03 asks for every compiler it knows that has no master path.
CODEBLOCKS_COMPILERS = (
    "gcc icc sdcc tcc clang arm_elf_gcc android_gcc lm32_gcc lm8_gcc zpu_gcc bfin_elf_gcc "
    "avr_gcc msp430_gcc tricore_gcc ppc_gcc powerpc_eabi gdc ldc dmd gfortran g95 pgifortran null"
).split()


class Failure(Exception):
    pass


def fail(message):
    raise Failure(message)


class Download:
    """What differs between the Windows download and the Linux ones."""

    def __init__(self, folder, platform, compiler):
        self.folder = Path(folder).resolve()
        self.platform = platform
        # By its full path: Code::Blocks is given the toolchain it is installed in.
        found = shutil.which(compiler)
        if found is None:
            sys.exit(f"ide_projects.py: no compiler {compiler}")
        self.compiler = Path(found)
        if platform == "windows":
            self.program = "mapdemo.exe"
            self.encoding = "GBK"
            self.line_end = b"\r\n"
            self.pause = "src/pause_windows.cpp"
        else:
            self.program = "mapdemo"
            self.encoding = "UTF-8"
            self.line_end = b"\n"
            self.pause = "src/pause_posix.cpp"
        self.shipped = (self.folder / self.program).read_bytes()

    def sources(self):
        """The files of src/ that a project of this download must list: all
        but the other platform's pause."""
        other = "src/pause_posix.cpp" if self.platform == "windows" else "src/pause_windows.cpp"
        return sorted(f"src/{p.name}" for p in (self.folder / "src").iterdir()
                      if p.is_file() and f"src/{p.name}" != other)

    def fresh_copy(self, work, name):
        copy = Path(work) / name
        shutil.copytree(self.folder, copy, symlinks=True)
        return copy

    def check_built(self, copy, built, expected, what):
        """The program `built` writes `expected` (UTF-8 text) on its platform,
        and the shipped program in `copy` is as it was."""
        if not built.is_file():
            fail(f"{what}: no program at {built.relative_to(copy)}")
        if built.parent != copy / "build":
            fail(f"{what}: the program is not in build/ but at {built.relative_to(copy)}")
        if (copy / self.program).read_bytes() != self.shipped:
            fail(f"{what}: the build wrote over the shipped {self.program}")
        if self.platform == "windows":
            exe = built if built.suffix == ".exe" else built.with_suffix(".exe")
            if exe != built:
                shutil.copyfile(built, exe)
            command = [HERE / "windows.sh", "transcript", exe, expected]
        else:
            command = [HERE / "transcript.sh", expected, built]
        run = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if run.returncode != 0:
            sys.stderr.write(run.stderr)
            fail(f"{what}: the program it builds does not write {Path(expected).name}")
        print(f"{what}: builds a program that writes {Path(expected).name}")


def run_logged(command, cwd, what, timeout=300, env=None):
    """Runs a build step; on failure shows its output and fails."""
    try:
        run = subprocess.run([str(c) for c in command], cwd=cwd, env=env, timeout=timeout,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                             errors="replace")
    except subprocess.TimeoutExpired:
        fail(f"{what}: did not end within {timeout} s: {' '.join(map(str, command))}")
    if run.returncode != 0:
        sys.stderr.write(run.stdout)
        fail(f"{what}: exit status {run.returncode}: {' '.join(map(str, command))}")
    return run.stdout


# A structured binding of C++17, added to main.cpp before its last lines.
CXX17_FOUND = "    const int status = check_stdout();\n"
CXX17_ADDED = ("    for (const auto &[key, value] : name1)\n"
               "        std::cout << key << value;\n")
CXX17_REFUSED = "structured bindings only available with"


def add_structured_binding(copy, d, what):
    """Adds the structured binding to the copy's main.cpp, in the encoding and
    with the line ends of the download's sources."""
    def as_source(text):
        return text.replace("\n", d.line_end.decode()).encode(d.encoding)

    main = copy / "src" / "main.cpp"
    source = main.read_bytes()
    found = as_source(CXX17_FOUND)
    if source.count(found) != 1:
        fail(f"{what}: {CXX17_FOUND.strip()} is not once in the download's main.cpp")
    main.write_bytes(source.replace(found, as_source(CXX17_ADDED) + found))


def expect_refused(command, cwd, what, env=None):
    """Runs a build that must stop at the structured binding: no program in
    build/, g++'s error in its output, and a failure's exit status, but for
    Code::Blocks, which can exit 0 after a failed compile (seen with 20.03:
    "1 error(s)", then status 0)."""
    try:
        run = subprocess.run([str(c) for c in command], cwd=cwd, env=env, timeout=300,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                             errors="replace")
    except subprocess.TimeoutExpired:
        fail(f"{what}: did not end within 300 s: {' '.join(map(str, command))}")
    built = [p.name for p in (Path(cwd) / "build").glob("mapdemo*") if p.is_file()]
    codeblocks = "codeblocks" in map(str, command)
    if built or (run.returncode == 0 and not codeblocks):
        fail(f"{what}: builds C++17's structured bindings, which GCC 4.9.2 refuses: "
             f"{' '.join(map(str, command))}")
    if CXX17_REFUSED not in run.stdout:
        sys.stderr.write(run.stdout)
        fail(f"{what}: the build stops, but not at the structured binding")
    print(f"{what}: refuses C++17's structured bindings")


def text_lines(path, d, what):
    """The lines of a shipped text file, which must end as the platform's do."""
    data = path.read_bytes()
    if not data.endswith(b"\n"):
        fail(f"{what}: does not end with a line end")
    lf_lines = data.count(b"\n")
    if d.line_end == b"\r\n" and data.count(b"\r\n") != lf_lines:
        fail(f"{what}: has lines that do not end in CR LF")
    if d.line_end == b"\n" and b"\r" in data:
        fail(f"{what}: has CR bytes; the lines must end in LF")
    return data.decode("utf-8").splitlines()


# ---- Code::Blocks ----

def codeblocks_config(home, compiler):
    """A configuration with which Code::Blocks 20.03 builds without a dialog,
    its GNU GCC set being `compiler` and the tools beside it."""
    master = compiler.parent.parent
    cxx = compiler.name
    prefix = cxx[: cxx.index("g++")]
    suffix = cxx[cxx.index("g++") + 3:]
    programs = {
        "C_COMPILER": f"{prefix}gcc{suffix}",
        "CPP_COMPILER": cxx,
        "LINKER": cxx,
        "LIB_LINKER": f"{prefix}ar",
    }

    def compiler_set(name):
        tools = ""
        if name == "gcc":
            tools = "".join(f"<{k}><str>{v}</str></{k}>" for k, v in programs.items())
        return f"<{name}><NAME/><MASTER_PATH><str>{master}</str></MASTER_PATH>{tools}</{name}>"

    sets = "".join(compiler_set(name) for name in CODEBLOCKS_COMPILERS)
    conf = home / ".config" / "codeblocks" / "default.conf"
    conf.parent.mkdir(parents=True)
    conf.write_text(
        '<?xml version="1.0" encoding="UTF-8" standalone="yes" ?>\n'
        '<CodeBlocksConfig version="1"><compiler>'
        "<SETTINGS_VERSION><str>0.0.3</str></SETTINGS_VERSION>"
        f"<sets>{sets}</sets></compiler></CodeBlocksConfig>\n"
    )


def check_codeblocks(d, work):
    what = "Code::Blocks, mapdemo.cbp"
    copy = d.fresh_copy(work, "codeblocks")
    project = copy / "mapdemo.cbp"
    if not project.is_file():
        fail(f"{what}: no such file in the download")
    text_lines(project, d, what)
    units = sorted(re.findall(r'<Unit filename="([^"]*)"', project.read_text()))
    if units != d.sources():
        fail(f"{what}: it lists {units}, not the files of src/ for this platform, {d.sources()}")
    targets = re.findall(r'<Target title="([^"]*)"', project.read_text())
    if len(targets) != 1:
        fail(f"{what}: {len(targets)} build targets; it must have one, for F9 to build")
    home = Path(work) / "codeblocks-home"
    codeblocks_config(home, d.compiler)
    env = dict(os.environ, HOME=str(home))
    build = ["timeout", "300", "xvfb-run", "-a", "codeblocks", "--multiple-instance",
             "--rebuild", project.name, f"--target={targets[0]}"]
    run_logged(build, copy, what, env=env)
    built = [p for p in (copy / "build").glob("mapdemo*") if p.is_file()]
    if len(built) != 1:
        fail(f"{what}: Code::Blocks made {len(built)} programs in build/, not one")
    d.check_built(copy, built[0], FIXTURE, what)

    copy = d.fresh_copy(work, "codeblocks-cxx17")
    add_structured_binding(copy, d, what)
    expect_refused(build, copy, what, env=env)


# ---- Dev-C++ ----

def read_dev(path, d):
    """The project as Dev-C++ reads it: an INI file, keys without case."""
    what = f"Dev-C++, {path.name}"
    lines = text_lines(path, d, what)
    ini = configparser.ConfigParser(interpolation=None, strict=True, delimiters=("=",))
    ini.optionxform = str.lower
    ini.read_string("\n".join(lines) + "\n")
    if "Project" not in ini:
        fail(f"{what}: no [Project] section")
    return ini


def dev_units(ini, folder, what, separator="\\"):
    """The units of a Dev-C++ project, checked as the IDE needs them: as many
    as UnitCount, numbered from 1 without gaps, paths relative to the project
    and written with backslashes (on Linux, where 小熊猫C++ takes a backslash
    for part of the name, with slashes), every file there."""
    other = "/" if separator == "\\" else "\\"
    project = ini["Project"]
    count = int(project.get("unitcount", "0"))
    numbered = sorted(int(s[4:]) for s in ini.sections() if re.fullmatch(r"Unit\d+", s))
    if numbered != list(range(1, count + 1)):
        fail(f"{what}: UnitCount={count}, but its unit sections are {numbered}")
    units = []
    for n in numbered:
        name = ini[f"Unit{n}"].get("filename", "")
        if not name or other in name or name.startswith(separator) or ":" in name:
            fail(f"{what}: Unit{n}: FileName={name!r}: a path relative to the project, "
                 f"with {'backslashes' if separator == chr(92) else 'slashes'}, as the IDE "
                 "reads it on this system")
        path = name.replace("\\", "/")
        if not (folder / path).is_file():
            fail(f"{what}: Unit{n}: {name} is not in the download")
        units.append((ini[f"Unit{n}"], path))
    return units


def check_dev_fields(ini, d, what):
    project = ini["Project"]
    expected = {
        "type": ("1", "a console program (0 would link it as a GUI program)"),
        "iscpp": ("1", "C++ (else it links with gcc)"),
        "compilersettings": ("0" * 25, "no option of the compiler set's table, which the "
                             "Dev-C++ versions read differently; -std=c++11 is in CppCompiler"),
        "encoding": (d.encoding, "the encoding of src/, for Red Panda C++"),
        "addcharset": ("0", "the charset options are the project's own, for Red Panda C++"),
        "overrideoutput": ("1", "else the program is named after the project file, whatever "
                           "OverrideOutputName says"),
        "overrideoutputname": (d.program, "the program that the pages name"),
    }
    if int(project.get("ver", "0")) < 3:
        fail(f"{what}: Ver={project.get('ver')}: it must be 3 or more, or Dev-C++ takes it for a "
             "Dev-C++ 4 project")
    for key, (value, why) in expected.items():
        if project.get(key) != value:
            fail(f"{what}: {key}={project.get(key)}, not {value}: {why}")


def devcpp_build(copy, d, what, refused=False):
    """Builds the project in `copy` as Dev-C++'s Makefile.win does: each
    compiled .cpp unit with the project's C++ options, then the link with
    -static-libgcc and the project's linker options. Gives the program; or,
    `refused`, expects main.cpp's compile to stop at the structured binding."""
    ini = read_dev(copy / "mapdemo.dev", d)
    project = ini["Project"]

    def options(key):
        return project.get(key, "").replace("_@@_", " ").split()

    units = dev_units(ini, copy, what)
    objects_dir = project.get("objectoutput") or "."
    program_dir = project.get("exeoutput") or "."
    if project.get("overrideoutput") == "1":
        program = f"{program_dir}/{project['overrideoutputname']}"
    else:
        program = f"{program_dir}/{Path(project.get('filename', 'mapdemo.dev')).stem}.exe"
    objects = []
    for unit, path in units:
        if not path.endswith(".cpp") or unit.get("compile", "1") != "1":
            continue
        if unit.get("compilecpp") != "1":
            fail(f"{what}: {path} has no CompileCpp=1: it would be compiled as C")
        obj = f"{objects_dir}/{Path(path).stem}.o"
        compile_unit = [d.compiler, "-c", path, "-o", obj] + options("cppcompiler")
        if refused and path == "src/main.cpp":
            expect_refused(compile_unit, copy, what)
            return None
        run_logged(compile_unit, copy, f"{what}: compiling {path}")
        objects.append(obj)
    run_logged([d.compiler] + objects + ["-o", program, "-static-libgcc"] + options("linker"),
               copy, f"{what}: linking")
    return copy / program


def experiment(page, number):
    """Experiment `number` of a walk-through page: the code to find, the code
    to put in its place and what the program then writes."""
    blocks, inside, current = [], False, None
    for line in page.read_text(encoding="utf-8").splitlines(keepends=True):
        if line.startswith("### "):
            inside = line.startswith(f"### Experiment {number}:")
        elif inside and line.startswith("```"):
            if current is None:
                current = ""
            else:
                blocks.append(current)
                current = None
        elif inside and current is not None:
            current += line
    if len(blocks) < 3:
        fail(f"{page.name}: experiment {number} lacks its code, its edit or its output")
    return blocks[:3]


def check_devcpp(d, work):
    what = "Dev-C++, mapdemo.dev"
    copy = d.fresh_copy(work, "devcpp")
    if not (copy / "mapdemo.dev").is_file():
        fail(f"{what}: no such file in the download")
    check_dev_fields(read_dev(copy / "mapdemo.dev", d), d, what)
    units = sorted(path for _, path in dev_units(read_dev(copy / "mapdemo.dev", d), copy, what))
    if units != d.sources():
        fail(f"{what}: it lists {units}, not the files of src/ for this platform, {d.sources()}")
    d.check_built(copy, devcpp_build(copy, d, what), FIXTURE, what)

    copy = d.fresh_copy(work, "devcpp-cxx17")
    add_structured_binding(copy, d, what)
    devcpp_build(copy, d, what, refused=True)

    # Experiment 7 types Chinese into main.cpp: in Dev-C++ 5.11 it is saved in
    # GBK, the encoding of the download's sources.
    what = "Dev-C++, experiment 7 typed into main.cpp"
    copy = d.fresh_copy(work, "devcpp-experiment-7")
    before, after, output = experiment(copy / "walkthrough.md", 7)

    def as_typed(text):
        return text.replace("\n", "\r\n").encode(d.encoding)

    main = copy / "src" / "main.cpp"
    source = main.read_bytes()
    if source.count(as_typed(before)) != 1:
        fail(f"{what}: its code to change is not once in the download's main.cpp")
    main.write_bytes(source.replace(as_typed(before), as_typed(after)))
    expected = Path(work) / "experiment-7.txt"
    expected.write_text(output, encoding="utf-8")
    d.check_built(copy, devcpp_build(copy, d, what), expected, what)


# ---- 小熊猫C++ (Red Panda C++) on Linux ----

def check_redpanda_linux(d, work):
    """The Linux download's mapdemo.dev, for 小熊猫C++'s Linux build: its
    fields as on Windows, its units with slashes, built as its generated
    makefile builds it: each .cpp unit with the project's C++ options into
    the object folder, then the link with the project's linker options (and
    -static where StaticLink says so)."""
    what = "小熊猫C++ on Linux, mapdemo.dev"
    copy = d.fresh_copy(work, "redpanda")
    ini = read_dev(copy / "mapdemo.dev", d)
    check_dev_fields(ini, d, what)
    units = dev_units(ini, copy, what, separator="/")
    if sorted(path for _, path in units) != d.sources():
        fail(f"{what}: it lists {sorted(p for _, p in units)}, not the files of src/ for this "
             f"platform, {d.sources()}")
    project = ini["Project"]

    def options(key):
        return project.get(key, "").replace("_@@_", " ").split()

    objects = []
    for unit, path in units:
        if not path.endswith(".cpp") or unit.get("compile", "1") != "1":
            continue
        obj = f"{project.get('objectoutput') or '.'}/{Path(path).stem}.o"
        run_logged([d.compiler, "-c", path, "-o", obj] + options("cppcompiler"), copy,
                   f"{what}: compiling {path}")
        objects.append(obj)
    program = f"{project.get('exeoutput') or '.'}/{project['overrideoutputname']}"
    static = ["-static"] if project.get("staticlink") == "1" else []
    run_logged([d.compiler] + objects + ["-o", program] + options("linker") + static, copy,
               f"{what}: linking")
    d.check_built(copy, copy / program, FIXTURE, what)


# ---- Embarcadero Dev-C++ 6.1 to 6.3 ----

# What they say when they decode a file as UTF-8 that is not.
NO_MAPPING = "No mapping for the Unicode character exists in the target multi-byte code page"
BOM = b"\xef\xbb\xbf"


def utf8_votes(data):
    """The guess of Embarcadero Dev-C++ 6.1 to 6.3 (their editor's
    FileMayBeUTF8) at a file without a byte-order mark, as votes for and
    against UTF-8: each byte in 0x80-0xBF is a vote for when the byte before
    it is 0xC0 or above, against when that byte is below 0x80. Bytes are
    paired within blocks of 128 only."""
    votes_for = votes_against = 0
    for start in range(0, len(data), 128):
        block = data[start:start + 128]
        for before, byte in zip(block, block[1:]):
            if 0x80 <= byte <= 0xBF:
                if before >= 0xC0:
                    votes_for += 1
                elif before < 0x80:
                    votes_against += 1
    return votes_for, votes_against


def misread_by_devcpp_6_1(data):
    """Whether 6.1 to 6.3 take the file for UTF-8 (a mark, or the vote won)
    and so fail to open it, as it is not."""
    votes_for, votes_against = utf8_votes(data)
    if not data.startswith(BOM) and votes_for < votes_against:
        return False
    try:
        data.decode("utf-8")
        return False
    except UnicodeDecodeError:
        return True


def passages(page):
    """The paragraphs and list items of a Markdown page, each as one string."""
    found, current = [], []
    for line in page.read_text(encoding="utf-8").splitlines():
        if not line.strip() or line.startswith("- "):
            if current:
                found.append(" ".join(current))
            current = [line] if line.strip() else []
        else:
            current.append(line.strip())
    if current:
        found.append(" ".join(current))
    return found


def check_devcpp_6_1(d, work):
    """The README and the pages say which files of the project 6.1 to 6.3
    misread, quote what they then say, and give the way round it: those files
    saved in UTF-8 and the project's -finput-charset changed. Done as each one
    says, with and without a byte-order mark, the project builds the program.
    The files are those that the project opens, its units: another file of
    src/ named there would send the learner to convert a file for nothing."""
    units = dev_units(read_dev(d.folder / "mapdemo.dev", d), d.folder, "Dev-C++, mapdemo.dev")
    misread = sorted(path for _, path in units
                     if misread_by_devcpp_6_1((d.folder / path).read_bytes()))
    ways = {}  # each way round it that is given: where it is given
    for name in ("README.md", "walkthrough.md", "walkthrough.zh-CN.md"):
        what = f"{name}, on Embarcadero Dev-C++ 6.1 to 6.3"
        said = [p for p in passages(d.folder / name) if NO_MAPPING in p]
        if not said:
            fail(f"{what}: it does not quote \"{NO_MAPPING}\"")
        for passage in said:
            if "6.1" not in passage:
                fail(f"{what}: it quotes what they say, but does not name 6.1: {passage}")
            named = tuple(sorted(set(re.findall(r"`(src/[^`]+)`", passage))))
            if list(named) != misread:
                fail(f"{what}: it names {list(named)} as the files they cannot open, but by "
                     f"their guess at the encoding they misread {misread}")
            options = tuple(re.findall(r"`(-finput-charset=[^`]*)`", passage))
            if len(options) != 2:
                fail(f"{what}: it must name the option as it is and as it becomes: {options}")
            ways.setdefault((named,) + options, what)
    for n, ((named, before, after), what) in enumerate(ways.items()):
        for mark in (b"", BOM):
            how = f"{what}: done as it says{' (saved with a byte-order mark)' if mark else ''}"
            copy = d.fresh_copy(work, f"devcpp-6.1-{n}-{len(mark)}")
            for file in named:
                converted = mark + (copy / file).read_bytes().decode(d.encoding).encode("utf-8")
                if misread_by_devcpp_6_1(converted):
                    fail(f"{how}: {file} in UTF-8 is still misread")
                (copy / file).write_bytes(converted)
            project = copy / "mapdemo.dev"
            text = project.read_bytes().decode("utf-8")
            if text.count(before) != 1:
                fail(f"{how}: {before} is not once in the project's C++ options")
            project.write_bytes(text.replace(before, after, 1).encode("utf-8"))
            d.check_built(copy, devcpp_build(copy, d, how), FIXTURE, how)


# ---- VS Code ----

def page_commands(folder, d):
    """The one-line g++ commands of the download's pages for its platform and
    the encoding of its sources."""
    commands = set()
    for page in folder.glob("walkthrough*.md"):
        for line in page.read_text(encoding="utf-8").splitlines():
            if (line.startswith("g++ ") and d.pause in line
                    and f"-finput-charset={d.encoding}" in line):
                commands.add(line)
    return commands


def check_vscode(d, work):
    what = "VS Code, .vscode/"
    copy = d.fresh_copy(work, "vscode")
    settings_file = copy / ".vscode" / "settings.json"
    tasks_file = copy / ".vscode" / "tasks.json"
    for f in (settings_file, tasks_file):
        if not f.is_file():
            fail(f"{what}: no {f.name}")
    settings = json.loads("\n".join(text_lines(settings_file, d, f"{what}settings.json")))
    encoding = {"GBK": "gbk", "UTF-8": "utf8"}[d.encoding]
    if settings.get("files.encoding") != encoding:
        fail(f"{what}settings.json: files.encoding is {settings.get('files.encoding')!r}, "
             f"but src/ is {d.encoding} ({encoding!r})")
    if settings.get("files.eol") != d.line_end.decode():
        fail(f"{what}settings.json: files.eol is not the line end of src/")

    tasks = json.loads("\n".join(text_lines(tasks_file, d, f"{what}tasks.json")))["tasks"]
    default = [t for t in tasks
               if isinstance(t.get("group"), dict) and t["group"].get("kind") == "build"
               and t["group"].get("isDefault") is True]
    if len(default) != 1:
        fail(f"{what}tasks.json: {len(default)} default build tasks; Ctrl+Shift+B needs one")
    task = default[0]
    if task.get("type") != "process" or task.get("command") != "g++":
        fail(f"{what}tasks.json: the default build task must run g++ itself (type process)")
    if task.get("options", {}).get("cwd") != "${workspaceFolder}":
        fail(f"{what}tasks.json: the default build task must run in the folder")
    args = task.get("args", [])
    command = " ".join(["g++"] + args)
    shown = page_commands(copy, d)
    if command not in shown:
        fail(f"{what}tasks.json: its command is not the one the pages show for this download:\n"
             f"  {command}\nthe pages show:\n  " + "\n  ".join(sorted(shown)))
    if "-o" not in args:
        fail(f"{what}tasks.json: the command names no program (-o)")
    run_logged([d.compiler] + args, copy, f"{what}tasks.json's default build task")
    d.check_built(copy, copy / args[args.index("-o") + 1], FIXTURE, f"{what}tasks.json")

    copy = d.fresh_copy(work, "vscode-cxx17")
    add_structured_binding(copy, d, f"{what}tasks.json")
    expect_refused([d.compiler] + args, copy, f"{what}tasks.json's default build task")


def main():
    if len(sys.argv) != 4 or sys.argv[2] not in ("linux", "windows"):
        sys.exit("usage: ide_projects.py FOLDER linux|windows COMPILER")
    d = Download(sys.argv[1], sys.argv[2], sys.argv[3])
    with tempfile.TemporaryDirectory() as work:
        try:
            check_codeblocks(d, work)
            if d.platform == "windows":
                check_devcpp(d, work)
                check_devcpp_6_1(d, work)
            else:
                check_redpanda_linux(d, work)
            check_vscode(d, work)
        except Failure as failure:
            sys.exit(f"FAIL: {failure}")


if __name__ == "__main__":
    main()
