#!/usr/bin/env python3
"""Checks the README and the manual (docs/*.md): runs the commands of their
runnable code blocks and checks their links.

    scripts/test-docs.py --bin build/bin [--root .] [FILE.md ...]

Runnable blocks (the convention, told in docs/development.md):

  ```sh run                     ```console run
  zymexport tank.json tank.zym  $ zympage textured/paint.png paint.pcx
  cleaver nothing.zym  # exit 255  paint.png: 32 x 32 pixels at (0, 0), 32 x 32 texels
  ```                           ```

In a `sh run` block every line is a command (a line ending in `\\` goes on
on the next one; blank lines and lines that start with `#` are skipped).
In a `console run` block the commands are the lines that start with `$ `,
and the lines under a command, up to the next one, are output it must print:
each of them must be a whole line of its standard output or standard error
(taken together), in that order; a line `...` stands for lines left out and
is skipped. A command ends in 0 unless the line ends in `# exit N`.

The commands of one page run one after another, each with `sh -c`, in a
scratch copy of examples/ of that page's own, with the bin folder first on
PATH. A command that names a program of the tool set (cleaver, zymexport,
zymview, zympage, zymconvert) that the bin folder lacks is skipped, and so is
the rest of its page; the exit status is then 77 when nothing failed.

Links: every [text](target) and ![alt](target) outside code whose target is
not a URL must name a file or folder that exists, relative to the page, and
an #anchor must be a heading of the page it names (GitHub's anchors).
Exit status: 0 when all holds, 1 when anything failed, 77 when commands
were skipped and nothing failed, 2 for a usage error.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

PROGRAMS = ("cleaver", "zymexport", "zymview", "zympage", "zymconvert")
TIMEOUT = 60
EXIT_RE = re.compile(r"\s#\s*exit\s+(\d+)\s*$")
FENCE_RE = re.compile(r"^(\s*)(`{3,}|~{3,})(.*)$")


class Command:
    def __init__(self, page, line, text, status, output):
        self.page, self.line, self.text = page, line, text
        self.status, self.output = status, output


def blocks(lines):
    """Yields (info string, first line number, body lines) of each fenced block."""
    i = 0
    while i < len(lines):
        m = FENCE_RE.match(lines[i])
        if not m:
            i += 1
            continue
        fence, info, start = m.group(2), m.group(3).strip(), i + 1
        body = []
        i += 1
        while i < len(lines):
            end = FENCE_RE.match(lines[i])
            if end and end.group(2).startswith(fence[0] * len(fence)) and not end.group(3).strip():
                break
            body.append(lines[i])
            i += 1
        yield info, start + 1, body
        i += 1


def split_status(text):
    m = EXIT_RE.search(text)
    if m:
        return text[: m.start()].rstrip(), int(m.group(1))
    return text, 0


def commands_of(page, text):
    found = []
    for info, first, body in blocks(text.split("\n")):
        words = info.split()
        if len(words) < 2 or words[1] != "run":
            continue
        if words[0] == "sh":
            pending, start = "", None
            for n, raw in enumerate(body, first):
                line = raw.rstrip()
                if not pending and (not line.strip() or line.lstrip().startswith("#")):
                    continue
                if start is None:
                    start = n
                if line.endswith("\\"):
                    pending += line[:-1] + " "
                    continue
                cmd, status = split_status(pending + line)
                found.append(Command(page, start, cmd.strip(), status, []))
                pending, start = "", None
        elif words[0] == "console":
            for n, raw in enumerate(body, first):
                line = raw.rstrip()
                if line.startswith("$ "):
                    cmd, status = split_status(line[2:])
                    found.append(Command(page, n, cmd.strip(), status, []))
                elif found and found[-1].page == page and line and line.strip() != "...":
                    found[-1].output.append(line)
        else:
            raise ValueError(f"{page}:{first}: runnable block of unknown kind {words[0]!r}")
    return found


def run_page(commands, root, bindir, failures):
    """Runs one page's commands in a scratch copy of examples/; returns the number skipped."""
    scratch = tempfile.mkdtemp(prefix="docs-")
    try:
        work = os.path.join(scratch, "examples")
        shutil.copytree(os.path.join(root, "examples"), work, symlinks=True)
        env = dict(os.environ)
        env["PATH"] = bindir + os.pathsep + env.get("PATH", "")
        env["LC_ALL"] = "C"
        for k, cmd in enumerate(commands):
            missing = [p for p in PROGRAMS
                       if re.search(r"(^|[\s;&|(/])" + p + r"(\s|$)", cmd.text)
                       and not os.access(os.path.join(bindir, p), os.X_OK)]
            if missing:
                rest = len(commands) - k
                print(f"SKIP {cmd.page}:{cmd.line}: {', '.join(missing)} not built "
                      f"({rest} command{'s' if rest > 1 else ''} of the page left)")
                return rest
            try:
                done = subprocess.run(["sh", "-c", cmd.text], cwd=work, env=env,
                                      stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                      stderr=subprocess.STDOUT, timeout=TIMEOUT)
                out, status = done.stdout.decode("utf-8", "replace"), done.returncode
            except subprocess.TimeoutExpired:
                out, status = f"(stopped after {TIMEOUT} s)", None
            problem = None
            if status != cmd.status:
                problem = f"exit status {status}, the page says {cmd.status}"
            else:
                lines = [l.rstrip() for l in out.split("\n")]
                at = 0
                for want in cmd.output:
                    try:
                        at = lines.index(want.rstrip(), at) + 1
                    except ValueError:
                        problem = f"no line {want!r} in its output"
                        break
            if problem:
                failures.append(f"{cmd.page}:{cmd.line}: {cmd.text}\n    {problem}\n"
                                + "".join(f"    | {l}\n" for l in out.rstrip("\n").split("\n")))
                print(f"FAIL {cmd.page}:{cmd.line}: {cmd.text}")
            else:
                print(f"ok   {cmd.page}:{cmd.line}: {cmd.text}")
        return 0
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def slug(heading):
    """GitHub's anchor of a heading's text."""
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", heading)  # links: their text
    text = text.strip().lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def prose(text):
    """The text outside fenced blocks and code spans, lines kept in place."""
    lines = text.split("\n")
    fenced = set()
    for _, first, body in blocks(lines):
        fenced.update(range(first - 2, first + len(body)))
    kept = ["" if i in fenced else l for i, l in enumerate(lines)]
    return [re.sub(r"(`+)(.+?)\1", lambda m: " " * len(m.group(0)), l) for l in kept]


def anchors(path, cache):
    """The anchors of a page: its headings' (outside fenced blocks) and <a name/id>."""
    if path not in cache:
        with open(path, encoding="utf-8") as f:
            lines = f.read().split("\n")
        fenced = set()
        for _, first, body in blocks(lines):
            fenced.update(range(first - 2, first + len(body)))
        found, seen = set(), {}
        for i, line in enumerate(lines):
            if i in fenced:
                continue
            found.update(re.findall(r"<a\s+(?:name|id)=\"([^\"]+)\"", line))
            m = re.match(r"^#{1,6}\s+(.*?)\s*#*\s*$", line)
            if m:
                raw = slug(m.group(1))
                n = seen.get(raw, 0)
                found.add(raw if n == 0 else f"{raw}-{n}")
                seen[raw] = n + 1
        cache[path] = found
    return cache[path]


def check_links(page, path, text, failures, cache):
    count = 0
    for n, line in enumerate(prose(text), 1):
        for m in re.finditer(r"!?\[[^\]]*\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)", line):
            target = m.group(1)
            if re.match(r"^[a-z][a-z0-9+.-]*:", target, re.I):
                continue  # a URL: not checked (no network)
            count += 1
            file_part, _, anchor = target.partition("#")
            dest = os.path.normpath(os.path.join(os.path.dirname(path), file_part)) if file_part else path
            if not os.path.exists(dest):
                failures.append(f"{page}:{n}: link to {target}: {file_part} does not exist")
                continue
            if anchor:
                if not dest.endswith(".md") or os.path.isdir(dest):
                    failures.append(f"{page}:{n}: link to {target}: an anchor in a file that is not a page")
                elif anchor not in anchors(dest, cache):
                    failures.append(f"{page}:{n}: link to {target}: no heading #{anchor} in {file_part or page}")
    return count


def main():
    parser = argparse.ArgumentParser(description="Runs the docs' runnable commands and checks their links.")
    parser.add_argument("--bin", required=True, help="the folder of the built programs (build/bin)")
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."),
                        help="the checkout (default: this script's parent folder)")
    parser.add_argument("--links-only", action="store_true", help="check the links alone")
    parser.add_argument("pages", nargs="*", help="pages to check (default: README.md and docs/*.md)")
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    bindir = os.path.abspath(args.bin)
    pages = args.pages or ["README.md"] + sorted(
        os.path.join("docs", f) for f in os.listdir(os.path.join(root, "docs")) if f.endswith(".md"))

    failures, skipped, ran, links, cache = [], 0, 0, 0, {}
    for page in pages:
        path = page if os.path.isabs(page) else os.path.join(root, page)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        try:
            cmds = commands_of(page, text)
        except ValueError as e:
            failures.append(str(e))
            continue
        links += check_links(page, path, text, failures, cache)
        if cmds and not args.links_only:
            s = run_page(cmds, root, bindir, failures)
            skipped += s
            ran += len(cmds) - s

    print(f"{ran} commands run, {skipped} skipped, {links} links checked in {len(pages)} pages")
    if failures:
        print("\nFailures:", file=sys.stderr)
        for f in failures:
            print(f, file=sys.stderr)
        return 1
    return 77 if skipped else 0


if __name__ == "__main__":
    sys.exit(main())
