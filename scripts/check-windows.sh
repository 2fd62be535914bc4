#!/usr/bin/env bash
# check-windows.sh BUILD_DIR [SOURCE_DIR]: compiles, syntax only, every translation unit a Windows
# build would compile, with the MinGW-w64 cross compiler, so that the *_win.cpp files and the
# Windows branches of shared code are compiled somewhere before they reach a user.
#
# There is no Qt for Windows to build against here, so each unit takes its flags from BUILD_DIR's
# compile_commands.json (a configured Linux build): the -D, -I and -isystem flags stay, with the
# defines Qt adds on Windows (UNICODE...); the Qt headers are the Linux build's, the Windows
# headers and the predefined macros (_WIN32, no __linux__, and so Q_OS_WIN) are MinGW's own. A
# *_win.cpp is not in that build: it takes its *_linux.cpp sibling's flags, or those of another
# unit of its folder (one library per folder).
#
# Checked: every .cpp under src/ and tools/panel/ except *_linux.cpp (the sources are globbed, so
# new files are checked without a list to keep up). The build's moc units are left out: moc ran
# with the Linux macros, and the headers it reads are compiled by the units that include them;
# a Windows-only file that includes its NAME.moc gets one from moc run here for Windows.
# tools/panel is included because the test suite serves it on loopback, on Windows too.
# SOURCE_DIR (default: this checkout) may be another tree than the one BUILD_DIR was configured
# from, e.g. a clean `git worktree` of HEAD; generated headers still come from BUILD_DIR.
#
# Prints one line per failing file, then exactly "N passed, N failed". Exit status 0 when all
# pass, 1 when any fails, 2 when the check itself cannot run. The full compiler output of every
# failing file is left in BUILD_DIR/windows-check/. WINDOWS_CXX overrides the compiler,
# WINDOWS_CHECK_JOBS the parallelism (2).
set -euo pipefail

usage() {
  echo "usage: $0 BUILD_DIR [SOURCE_DIR]" >&2
  exit 2
}
[ $# -ge 1 ] && [ $# -le 2 ] || usage
build=$(cd "$1" 2>/dev/null && pwd -P) || {
  echo "check-windows: no build directory $1" >&2
  exit 2
}
source_dir=$(cd "${2:-$(dirname "$0")/..}" 2>/dev/null && pwd -P) || {
  echo "check-windows: no source directory ${2:-}" >&2
  exit 2
}
cxx=${WINDOWS_CXX:-x86_64-w64-mingw32-g++-posix}
jobs=${WINDOWS_CHECK_JOBS:-2}
if ! command -v "$cxx" >/dev/null 2>&1; then
  echo "check-windows: $cxx not found (scripts/bootstrap.sh installs it)" >&2
  exit 2
fi
if [ ! -f "$build/compile_commands.json" ]; then
  echo "check-windows: $build/compile_commands.json missing (configure with" \
    "CMAKE_EXPORT_COMPILE_COMMANDS=ON)" >&2
  exit 2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
logs=$build/windows-check
rm -rf "$logs"
mkdir -p "$logs"

# Writes one gcc response file per unit (work/N.rsp) and the list work/units: "N<TAB>relative
# path<TAB>working directory", or "N<TAB>relative path<TAB>" for a unit without flags.
python3 - "$build" "$source_dir" "$work" "$cxx" <<'PY' || exit 2
import glob, json, os, re, shlex, subprocess, sys

build, source, work = (os.path.realpath(a) for a in sys.argv[1:4])
cxx = sys.argv[4]
roots = ["src", "tools/panel"]

# The tree BUILD_DIR was configured from; its paths in the compile commands are mapped to SOURCE.
configured = source
cache_file = os.path.join(build, "CMakeCache.txt")
if os.path.exists(cache_file):
    with open(cache_file, encoding="utf-8") as cache:
        for line in cache:
            if line.startswith("CMAKE_HOME_DIRECTORY:"):
                configured = os.path.realpath(line.split("=", 1)[1].strip())

with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as f:
    entries = json.load(f)
by_file = {}
by_folder = {}
for entry in entries:
    path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
    by_file.setdefault(path, entry)
    by_folder.setdefault(os.path.dirname(path), entry)

def under(path, folder):
    return path == folder or path.startswith(folder + os.sep)

def remap(path):
    # Generated headers stay in the build; only the configured tree's own files move.
    real = os.path.realpath(path)
    if source != configured and under(real, configured) and not under(real, build):
        return source + real[len(configured):]
    return path

# Operating-system macros come from the cross compiler alone; the Linux mkspec folder holds a
# qplatformdefs.h for Linux, so it goes too. The rest does not apply to a syntax-only PE target.
os_macro = re.compile(r"-[DU](linux|unix|__linux__|__linux|__gnu_linux__|__unix__|__unix|"
                      r"_WIN32|_WIN64|WIN32|WIN64|Q_OS_\w+)(=.*)?$")
dropped = {"-c", "-fPIC", "-fpic", "-fPIE", "-fpie", "-pie", "-MD", "-MMD"}
with_value = {"-o", "-MF", "-MT", "-MQ"}
include_flags = ("-isystem", "-I", "-iquote", "-idirafter")
# What Qt's CMake packages add to every target on a MinGW build.
windows_defines = ["-DUNICODE", "-D_UNICODE", "-DWIN32", "-DWIN64"]
# Header-only libraries the Linux build finds in /usr/include, which the cross compiler does not
# search (it would find glibc there): they alone are offered, after MinGW's own headers.
portable = os.path.join(work, "include")
os.makedirs(portable)
for library in ["nlohmann"]:
    if os.path.isdir(os.path.join("/usr/include", library)):
        os.symlink(os.path.join("/usr/include", library), os.path.join(portable, library))

def windows_args(entry):
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    own = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
    out = []
    i = 1
    while i < len(args):
        arg = args[i]
        i += 1
        if arg in with_value:
            i += 1
            continue
        if arg in dropped or arg.startswith(("-fsanitize", "-fno-sanitize")) or os_macro.match(arg):
            continue
        if arg in ("-D", "-U") and i < len(args):
            if not os_macro.match(arg + args[i]):
                out += [arg, args[i]]
            i += 1
            continue
        if not arg.startswith("-") and own == os.path.realpath(
                os.path.join(entry["directory"], arg)):
            continue
        flag, value = arg, None
        if arg in include_flags and i < len(args):
            value = args[i]
            i += 1
        else:
            for prefix in include_flags:
                if arg.startswith(prefix) and len(arg) > len(prefix):
                    flag, value = prefix, arg[len(prefix):]
                    break
        if value is not None:
            if "/mkspecs/" in value:
                continue
            out += [flag, remap(value)]
            continue
        out.append(arg)
    return out + windows_defines + ["-idirafter", portable, "-fsyntax-only"]

# A Windows-only file with a QObject of its own includes its NAME.moc, which the Linux build never
# generated: moc runs here, with the cross compiler's predefined macros, as CMake would on Windows.
moc_include = re.compile(r'^[ \t]*#[ \t]*include[ \t]*["<]([^">]+\.moc)[">]', re.M)
moc_tools = []

def moc_tool():
    if not moc_tools:
        for info in glob.glob(os.path.join(build, "**", "AutogenInfo.json"), recursive=True):
            with open(info, encoding="utf-8") as f:
                moc_tools.append(json.load(f).get("QT_MOC_EXECUTABLE", ""))
            break
        predefs = os.path.join(work, "moc_predefs.h")
        with open(predefs, "w", encoding="utf-8") as f:
            subprocess.run([cxx, "-std=c++20", "-dM", "-E", "-x", "c++", os.devnull], stdout=f,
                           check=False)
        moc_tools.append(predefs)
    return moc_tools if len(moc_tools) == 2 and moc_tools[0] else None

def run_moc(n, unit, args):
    with open(unit, encoding="utf-8", errors="replace") as f:
        names = moc_include.findall(f.read())
    if not names:
        return []
    tool = moc_tool()
    folder = os.path.join(work, "moc", str(n))
    os.makedirs(folder)
    flags = []
    i = 0
    while i < len(args):
        if args[i] in include_flags + ("-D", "-U") and i + 1 < len(args):
            flags.append(("-I" if args[i] in include_flags else args[i]) + args[i + 1])
            i += 2
            continue
        if args[i].startswith(("-I", "-D", "-U")):
            flags.append(args[i])
        i += 1
    with open(os.path.join(work, f"{n}.moclog"), "w", encoding="utf-8") as log:
        if tool is None:
            log.write("moc: no QT_MOC_EXECUTABLE in the build's AutogenInfo.json\n")
        for name in names:
            if tool is not None:
                subprocess.run([tool[0], "--include", tool[1]] + flags
                               + ["-o", os.path.join(folder, os.path.basename(name)), unit],
                               stdout=log, stderr=log, check=False)
    return ["-I", folder]

units = []
for root in roots:
    top = os.path.join(source, root)
    for folder, subfolders, files in os.walk(top):
        subfolders.sort()
        for name in sorted(files):
            if name.endswith(".cpp") and not name.endswith("_linux.cpp"):
                units.append(os.path.join(folder, name))

with open(os.path.join(work, "units"), "w", encoding="utf-8") as listing:
    for n, unit in enumerate(units):
        shown = os.path.relpath(unit, source)
        configured_path = os.path.join(configured, shown)
        candidates = [configured_path]
        if configured_path.endswith("_win.cpp"):
            candidates.append(configured_path[: -len("_win.cpp")] + "_linux.cpp")
        entry = next((by_file[c] for c in candidates if c in by_file), None)
        if entry is None:
            entry = by_folder.get(os.path.dirname(configured_path))
        if entry is None:
            listing.write(f"{n}\t{shown}\t\n")
            continue
        args = windows_args(entry)
        if entry is not by_file.get(configured_path):
            args += run_moc(n, unit, args)
        args.append(unit)
        with open(os.path.join(work, f"{n}.rsp"), "w", encoding="utf-8") as rsp:
            rsp.write("\n".join(shlex.quote(a) for a in args) + "\n")
        listing.write(f"{n}\t{shown}\t{entry['directory']}\n")
PY

# A probe with the flags of the first unit: the check means nothing unless Qt sees Windows.
probe_rsp=$(awk -F'\t' '$3 != "" { print $1; exit }' "$work/units")
if [ -z "$probe_rsp" ]; then
  echo "check-windows: no translation unit with compile flags under $source_dir" >&2
  exit 2
fi
cat >"$work/probe.cpp" <<'CPP'
#include <QtGlobal>
#if !defined(Q_OS_WIN) || defined(Q_OS_LINUX) || defined(Q_OS_UNIX) || defined(__linux__)
#error "the Qt headers do not see a Windows target"
#endif
#if !defined(UNICODE) || !defined(_UNICODE)
#error "UNICODE is not defined as in a Qt build for Windows"
#endif
static_assert(sizeof(long) == 4 && sizeof(wchar_t) == 2, "not the Windows data model");
CPP
probe_args=$(head -n -1 "$work/$probe_rsp.rsp")
printf '%s\n%s\n' "$probe_args" "$work/probe.cpp" >"$work/probe.rsp"
if ! "$cxx" @"$work/probe.rsp" >"$logs/probe.log" 2>&1; then
  echo "check-windows: the cross compiler does not compile for Windows with these flags:" >&2
  cat "$logs/probe.log" >&2
  exit 2
fi

# Compiles one unit: N, relative path, working directory; leaves N.rc and N.log in the work folder.
export cxx work
compile_one='n=$1; dir=$3
  if [ -z "$dir" ]; then echo none >"$work/$n.rc"; exit 0; fi
  rc=0; (cd "$dir" && "$cxx" @"$work/$n.rsp") >"$work/$n.log" 2>&1 || rc=$?
  echo "$rc" >"$work/$n.rc"'
tr '\t' '\n' <"$work/units" | tr '\n' '\0' |
  xargs -0 -n3 -P"$jobs" bash -c "$compile_one" check-windows

passed=0
failed=0
while IFS=$'\t' read -r n shown _; do
  rc=$(cat "$work/$n.rc")
  if [ "$rc" = 0 ]; then
    passed=$((passed + 1))
    continue
  fi
  failed=$((failed + 1))
  if [ "$rc" = none ]; then
    echo "FAIL $shown: no compile command for it or its folder in compile_commands.json"
    continue
  fi
  log=$logs/$(echo "$shown" | tr '/' '_').log
  cp "$work/$n.log" "$log"
  if [ -s "$work/$n.moclog" ]; then
    cat "$work/$n.moclog" "$work/$n.log" >"$log"
  fi
  first=$(grep -m1 -E 'error:|Error:' "$log" || head -n1 "$log")
  echo "FAIL $shown: ${first#"$source_dir/"}"
done <"$work/units"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
