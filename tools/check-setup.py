#!/usr/bin/env python3
"""Proves that tools/setup.sh installs everything the scripts call, so that a fresh machine runs
them as this one does.

For every outside command that the shell scripts, Python harness and CMake files call, and every
file they name under /usr, /bin or /sbin, the Debian package that holds it (symbolic links such as
/etc/alternatives followed to the real file; dpkg -S) must be one that tools/setup.sh lists, one
that those depend on, or one of priority required or important (on every Debian machine). It also
checks that exactly the files with a #! line carry the run bit in git.

Prints one line per gap and exits 1 when there is any.

usage: check-setup.py [--list]   (--list prints each command or file with its package)
"""
import ast
import os
import re
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
SCANNED = ["tools", "tests/harness", "tests/wine", "cmake", "bench", "fuzz"]
# Outside the scanned folders but read by CMake for every build.
EXTRA_FILES = [".ci/run", "CMakeLists.txt", "CMakePresets.json", "src/CMakeLists.txt",
               "src/bin/CMakeLists.txt", "tests/CMakeLists.txt"]
DEBIAN_PATH = ["/usr/sbin", "/usr/bin", "/sbin", "/bin"]

SHELL_WORDS = set("""
    if then else elif fi for while until do done case esac in function select time coproc
    ! [[ ]] { } ( ) . : [ alias bg bind break builtin caller cd command compgen complete continue
    declare dirs disown echo enable eval exec exit export false fc fg getopts hash help history
    jobs kill let local logout mapfile popd printf pushd pwd read readarray readonly return set
    shift shopt source suspend test times trap true type typeset ulimit umask unalias unset wait
""".split())
# Words after which the next word is again a command.
PREFIXES = {"exec", "command", "env", "setsid", "nohup", "nice", "sudo", "time", "xargs",
            "unshare"}
ABSOLUTE = re.compile(r"(?<![\w.$/-])/(?:usr|bin|sbin)/[A-Za-z0-9_.+/-]*[A-Za-z0-9_+-]")
COMMAND_WORD = re.compile(r"^[A-Za-z0-9][A-Za-z0-9_.+-]*$")


class Calls:
    """What the project calls: a command name or an absolute path -> first place seen."""

    def __init__(self):
        self.where = {}

    def add(self, what, path, line):
        if what in ("/usr/bin", "/usr/sbin", "/usr/lib", "/usr/share", "/usr/src"):
            return  # a search folder, not something called
        self.where.setdefault(what, f"{path.relative_to(ROOT)}:{line}")


def debian_executable(name):
    for d in DEBIAN_PATH:
        p = Path(d) / name
        if p.is_file() and os.access(p, os.X_OK):
            return p
    return None


# --- shell ----------------------------------------------------------------------------------

OPERATORS = (";;", "&&", "||", "|&", ";", "|", "&", "(", ")", "{", "}", "`", "\n")


def _skip_balanced(text, i, open_, close):
    """Index after the `close` that balances the `open_` at text[i] (quotes inside skipped)."""
    depth = 0
    while i < len(text):
        if text.startswith(open_, i):
            depth += 1
            i += len(open_)
            continue
        if text.startswith(close, i):
            depth -= 1
            i += len(close)
            if depth == 0:
                return i
            continue
        if text[i] == "'":
            i = text.find("'", i + 1) + 1 or len(text)
            continue
        if text[i] == "\\":
            i += 1
        i += 1
    return len(text)


def _tokens(text):
    """Words and operators of a shell text. A command substitution $( ) yields "$(", its own
    tokens and "$)"; here-documents yield ("<<", terminator, body, first line)."""
    out, word, i, stack = [], "", 0, ["cmd"]
    pending_heredocs = []
    line = 1

    def flush():
        nonlocal word
        if word:
            out.append(word)
        word = ""

    while i < len(text):
        c = text[i]
        top = stack[-1]
        if c == "\n":
            line += 1
        if text.startswith("\\\n", i):
            i += 2
            line += 1
            continue
        if c == "\\":
            word += text[i:i + 2]
            i += 2
            continue
        if text.startswith("$((", i):
            end = _skip_balanced(text, i + 1, "(", ")")
            word += text[i:end]
            i = end
            continue
        if text.startswith("${", i):
            end = _skip_balanced(text, i + 1, "{", "}")
            inner = _tokens(text[i + 2:end - 1])
            if "$(" in inner:  # ${X:-$(nproc)}: only the substitution's own tokens count
                flush()
                depth = 0
                for t in inner:
                    depth += (t == "$(") - (t == "$)")
                    if depth > 0 or t == "$)":
                        out.append(t)
            else:
                word += text[i:end]
            i = end
            continue
        if text.startswith("$(", i):
            flush()
            out.append("$(")
            stack.append("cmd")
            i += 2
            continue
        if top == "dq":
            if c == '"':
                stack.pop()
            else:
                word += c
            i += 1
            continue
        # command context
        if c == "'":
            end = text.find("'", i + 1)
            end = len(text) if end < 0 else end
            word += text[i:end + 1]
            line += text.count("\n", i, end)
            i = end + 1
            continue
        if c == '"':
            stack.append("dq")
            word += c
            i += 1
            continue
        if c == "#" and not word:
            end = text.find("\n", i)
            i = len(text) if end < 0 else end
            continue
        if c == ")" and len(stack) > 1:
            flush()
            stack.pop()
            out.append("$)")
            i += 1
            continue
        if c == "(" and re.match(r"^[A-Za-z_][A-Za-z0-9_]*(\[[^]]*\])?\+?=$", word):
            end = _skip_balanced(text, i, "(", ")")  # an array assignment
            line += text.count("\n", i, end)
            word += text[i:end]
            i = end
            continue
        m = re.match(r"<<-?\s*['\"]?(\w+)['\"]?", text[i:])
        if m:
            flush()
            pending_heredocs.append(m.group(1))
            i += m.end()
            continue
        if c in "<>" and text.startswith("&", i + 1):  # 2>&1 is one redirection
            word += text[i:i + 2]
            i += 2
            continue
        op = next((o for o in OPERATORS if text.startswith(o, i)), None)
        if c in " \t":
            flush()
            i += 1
            continue
        if op:
            flush()
            out.append(op)
            i += len(op)
            if op == "\n" and pending_heredocs:
                for end_word in pending_heredocs:
                    body_end = re.search(r"^[ \t]*" + end_word + r"[ \t]*$", text[i:], re.M)
                    stop = i + body_end.start() if body_end else len(text)
                    out.append(("<<", end_word, text[i:stop], line))
                    line += text.count("\n", i, stop)
                    i = stop + (body_end.end() - body_end.start() if body_end else 0)
                pending_heredocs = []
            continue
        word += c
        i += 1
    flush()
    return out


ASSIGNMENT = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*(\[[^]]*\])?\+?=")


def shell_commands(text):
    """(line, word) for each word in command position, including those of $( ), bash -c '...'
    and of Python here-documents; functions the text defines are left out by the caller."""
    found, at_command, skip, after_prefix, line = [], True, 0, False, 1
    command = line_command = None
    outer = []  # at_command to restore after each open $( ): true when it is an assignment's
    previous = None
    tokens = _tokens(text)
    for k, t in enumerate(tokens):
        if isinstance(t, tuple):
            _, _, body, start = t
            if line_command and re.match(r"python3?$", line_command):
                found += [(start + n - 1, w) for n, w in python_commands(body)]
            line += body.count("\n")
            continue
        if t == "\n":
            line += 1
        found += [(line, m.group(0)) for m in ABSOLUTE.finditer(t)]
        if t == "$(":
            outer.append(at_command and isinstance(previous, str) and bool(ASSIGNMENT.match(previous)))
        previous = t
        if t in OPERATORS or t == "$(":
            at_command, after_prefix = True, False
            if t == "\n":
                line_command = command
            if t in ("\n", ";", "&&", "||", "|", "&"):
                command = None
            continue
        if t == "$)":
            at_command = outer.pop() if outer else False
            continue
        if not at_command:
            continue
        if skip:
            skip -= 1
            continue
        if ASSIGNMENT.match(t) or re.match(r"^[0-9]*[<>]", t):
            continue  # an assignment or a redirection before the command
        bare = t.strip("\"'")
        if bare in ("then", "do", "else", "elif", "if", "while", "until", "!", "time"):
            continue
        if bare in PREFIXES:
            after_prefix = True
            continue
        if bare == "timeout":
            skip, after_prefix = 1, True
            continue
        if after_prefix and bare.startswith("-"):
            continue
        at_command = False
        command = bare
        found.append((line, bare))
        if bare in ("bash", "sh") and k + 2 < len(tokens) and tokens[k + 1] == "-c" \
                and isinstance(tokens[k + 2], str) and tokens[k + 2][:1] == "'":
            found += [(line, w) for _, w in shell_commands(tokens[k + 2].strip("'"))]
    return found


def shell_functions(text):
    return set(re.findall(r"^\s*(?:function\s+)?([A-Za-z_][A-Za-z0-9_]*)\s*\(\)", text, re.M))


# --- Python ---------------------------------------------------------------------------------

def python_commands(text):
    """(line, word) for every string constant that names a program on Debian's PATH: the
    harness passes commands as literals (argument lists, helper arguments, module constants)."""
    try:
        tree = ast.parse(text)
    except SyntaxError:
        return []
    docstrings = set()
    for node in ast.walk(tree):
        if isinstance(node, (ast.Module, ast.ClassDef, ast.FunctionDef, ast.AsyncFunctionDef)):
            body = node.body
            if body and isinstance(body[0], ast.Expr) and isinstance(body[0].value, ast.Constant):
                docstrings.add(id(body[0].value))
    found = []
    for node in ast.walk(tree):
        if (isinstance(node, ast.Constant) and isinstance(node.value, str)
                and id(node) not in docstrings):
            value = node.value
            if COMMAND_WORD.match(value) and debian_executable(value):
                found.append((node.lineno, value))
            found += [(node.lineno, m.group(0)) for m in ABSOLUTE.finditer(value)]
            if value.startswith(("#!/bin/sh", "exec ")):
                found += [(node.lineno, w) for _, w in shell_commands(value)]
    return found


# --- CMake ----------------------------------------------------------------------------------

def cmake_commands(text):
    found = []
    for number, line in enumerate(text.splitlines(), 1):
        line = line.split("#", 1)[0]
        for m in re.finditer(r"\bCOMMAND\s+([^\s$)]+)", line):
            found.append((number, m.group(1)))
        # COMMAND bash -c "...": the commands of the script it runs too.
        for m in re.finditer(r'\bCOMMAND\s+(?:ba)?sh\s+-c\s+"([^"]*)"', line):
            found += [(number, w) for _, w in shell_commands(m.group(1))]
        for m in re.finditer(r'CMAKE_[A-Z]+_COMPILER"?\s*[: ]\s*"?([A-Za-z0-9_.+-]+)', line):
            found.append((number, m.group(1)))
        if re.search(r'"generator"\s*:\s*"Ninja"', line):
            found.append((number, "ninja"))
        found += [(number, m.group(0)) for m in ABSOLUTE.finditer(line)]
    return found


# --- what the files call --------------------------------------------------------------------

def project_files():
    listed = subprocess.run(["git", "ls-files", *SCANNED, *EXTRA_FILES], cwd=ROOT,
                            capture_output=True, text=True, check=True).stdout
    for name in listed.splitlines():
        path = ROOT / name
        if path.is_file():
            yield path


def kind_of(path, text):
    first = text.split("\n", 1)[0]
    if path.suffix == ".sh" or re.match(r"#!.*\b(ba)?sh\b", first):
        return "shell"
    if path.suffix == ".py" or re.match(r"#!.*python", first):
        return "python"
    if path.suffix == ".cmake" or path.name in ("CMakeLists.txt", "CMakePresets.json"):
        return "cmake"
    return None


def is_outside_command(word):
    """False for shell words, variables, options and the project's own relative paths."""
    return bool(word) and word not in SHELL_WORDS and not word.startswith(("$", "-", ".")) \
        and ("/" not in word or bool(ABSOLUTE.fullmatch(word)))


def collect():
    calls = Calls()
    texts = []
    for path in project_files():
        text = path.read_text(errors="replace")
        kind = kind_of(path, text)
        if kind:
            texts.append((path, kind, text))
    functions = set()
    for path, kind, text in texts:
        if kind == "shell":
            functions |= shell_functions(text)
    for path, kind, text in texts:
        if kind == "shell":
            pairs = shell_commands(text)
        elif kind == "python":
            pairs = python_commands(text)
        else:
            pairs = cmake_commands(text)
        for line, word in pairs:
            if word in functions or not is_outside_command(word):
                continue
            calls.add(word, path, line)
    return calls


# --- packages -------------------------------------------------------------------------------

def dpkg_status():
    """name -> (priority, [dependency groups]), and virtual name -> providers, of installed
    packages."""
    packages, provides = {}, {}
    for block in Path("/var/lib/dpkg/status").read_text(errors="replace").split("\n\n"):
        fields, key = {}, None
        for line in block.splitlines():
            if line[:1] in (" ", "\t") and key:
                fields[key] += " " + line.strip()
            elif ":" in line:
                key, value = line.split(":", 1)
                fields[key] = value.strip()
        name = fields.get("Package")
        if not name or "installed" not in fields.get("Status", "").split():
            continue
        groups = []
        for field in ("Pre-Depends", "Depends"):
            for group in filter(None, (g.strip() for g in fields.get(field, "").split(","))):
                groups.append([re.split(r"[\s:(]", alt.strip())[0] for alt in group.split("|")])
        packages[name] = (fields.get("Priority", ""), groups)
        for virtual in filter(None, (p.strip() for p in fields.get("Provides", "").split(","))):
            provides.setdefault(re.split(r"[\s:(]", virtual)[0], []).append(name)
    return packages, provides


def closure(roots, packages, provides):
    seen, todo = set(), list(roots)
    while todo:
        name = todo.pop()
        for real in [name] + provides.get(name, []):
            if real in seen:
                continue
            seen.add(real)
            for group in packages.get(real, ("", []))[1]:
                todo += [alt for alt in group if alt in packages or alt in provides]
    return seen


def setup_packages():
    out = subprocess.run(["bash", str(ROOT / "tools" / "setup.sh"), "--list"],
                         capture_output=True, text=True, check=True).stdout
    return out.split()


def owners(paths):
    """path -> packages that dpkg says hold it."""
    result = {}
    if not paths:
        return result
    done = subprocess.run(["dpkg", "-S", *sorted(paths)], capture_output=True, text=True)
    for line in done.stdout.splitlines():
        if line.startswith(("diversion ", "local diversion")):
            continue
        pkgs, path = line.rsplit(": ", 1)
        result.setdefault(path, set()).update(p.split(":")[0] for p in pkgs.split(", "))
    return result


def chain(path):
    """The path, each link it goes through and the real file; each step with its other
    spellings under merged /usr (/bin/x is /usr/bin/x)."""
    steps, p = [], Path(path)
    for _ in range(40):
        steps.append(str(p))
        if not p.is_symlink():
            break
        p = Path(os.path.normpath(p.parent / os.readlink(p)))
    steps.append(os.path.realpath(path))
    spelled = []
    for s in dict.fromkeys(steps):
        names = [s]
        for a, b in (("/usr/bin/", "/bin/"), ("/usr/sbin/", "/sbin/"), ("/usr/lib/", "/lib/")):
            if s.startswith(a):
                names.append(b + s[len(a):])
            elif s.startswith(b):
                names.append(a + s[len(b):])
        spelled.append(names)
    return spelled


def check_run_bits():
    gaps = []
    listed = subprocess.run(["git", "ls-files", "-s"], cwd=ROOT, capture_output=True, text=True,
                            check=True).stdout
    for row in listed.splitlines():
        meta, name = row.split("\t", 1)
        mode = meta.split()[0]
        if mode not in ("100644", "100755"):
            continue
        try:
            with open(ROOT / name, "rb") as f:
                shebang = f.read(2) == b"#!"
        except OSError:
            continue
        if shebang and mode != "100755":
            gaps.append(f"{name}: has a #! line but is stored without its run bit ({mode})")
        elif not shebang and mode == "100755":
            gaps.append(f"{name}: is stored with a run bit but has no #! line (only sourced?)")
    return gaps


def main():
    listing = "--list" in sys.argv[1:]
    calls = collect()
    packages, provides = dpkg_status()
    listed = setup_packages()
    installed_by_setup = closure(listed, packages, provides)

    resolved = {}
    for what in calls.where:
        if what.startswith("/"):
            resolved[what] = what if os.path.exists(what) else None
        else:
            exe = debian_executable(what)
            resolved[what] = str(exe) if exe else None
    paths = set()
    for found in filter(None, resolved.values()):
        for names in chain(found):
            paths.update(names)
    owned = owners(paths)

    gaps = check_run_bits()
    for what in sorted(calls.where):
        where, found = calls.where[what], resolved[what]
        if not found:
            gaps.append(f"{what} ({where}): not on this machine; nothing that tools/setup.sh "
                        "installs provides it")
            continue
        # Every link on the way must be there as well as the real file: /usr/bin/wineserver is
        # wine's link to wine64's server. Links that update-alternatives made belong to nobody.
        steps = [set().union(*(owned.get(n, set()) for n in names)) for names in chain(found)]
        steps = [pkgs for pkgs in steps if pkgs]
        if listing:
            print(f"{what}\t{' -> '.join(', '.join(sorted(p)) for p in steps) or '?'}\t{where}")
        if not steps:
            gaps.append(f"{what} ({where}): {found} belongs to no Debian package")
            continue
        for pkgs in steps:
            if not any(p in installed_by_setup
                       or packages.get(p, ("", []))[0] in ("required", "important") for p in pkgs):
                gaps.append(f"{what} ({where}): comes from {', '.join(sorted(pkgs))}, which "
                            "tools/setup.sh does not install")
                break
    for gap in gaps:
        print(f"setup check: {gap}")
    if not gaps and not listing:
        print(f"setup check: ok ({len(calls.where)} commands and files, all from packages that "
              "tools/setup.sh installs or every Debian machine has)")
    return 1 if gaps else 0


if __name__ == "__main__":
    sys.exit(main())
