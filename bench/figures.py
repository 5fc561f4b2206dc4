#!/usr/bin/env python3
"""Whole-run figures of cleaver builds, side by side in one run.

    bench/figures.py [--runs N] [--count N] [--tree FOLDERS,COUNT]
                     NAME=BUILD-DIR [NAME=BUILD-DIR ...]

The first build named is the baseline the others are set against; a build
made with FRAMEWORK_TRACK_MEMORY=OFF is an untracked one (name it so). For
each build, on generated models (bench/models.py, the same on every run):

  million   one level of 256 points and a million triangles, run with -n:
            best wall time, MB/s of the file, peak memory (and as a
            multiple of the file's size)
  batch     COUNT typical models (default 1000) with the BSP build and with
            -n: best wall times and their ratio
  tree      FOLDERS folders of COUNT typical models (default 100,100)
            through the README's recipe for whole asset trees, on every core
            and one folder at a time: best wall times and the speedup (a
            build without -q and -o cannot run it and gets none)

Every figure is the best of N runs (default 5), the builds taking turns, so
that a load on the machine falls on all of them alike. Scratch files go
under TMPDIR and are removed at the end.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
MODELS = os.path.join(HERE, "models.py")

# The README's recipe for a tree of folders, with cleaver from PATH.
TREE_RECIPE = (
    "find assets -type f -iname '*.zym' -printf '%h\\0' | sort -zu | "
    "xargs -0 -P {jobs} -I{{}} sh -c "
    "'mkdir -p \"game/$1\" && cleaver \"$1/*.zym\" -q -o\"game/$1\"' sh {{}}"
)


def generate(*args):
    subprocess.run([sys.executable, MODELS] + [str(a) for a in args], check=True)


def run(command, cwd, env=None, shell=False):
    """Wall time and peak resident memory (KB) of one child."""
    start = time.perf_counter()
    child = subprocess.Popen(command, cwd=cwd, env=env, shell=shell,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    return wall, usage.ru_maxrss, child.returncode


def fresh(source, work):
    """A fresh copy of a file or a folder's models in work/run."""
    target = os.path.join(work, "run")
    shutil.rmtree(target, ignore_errors=True)
    if os.path.isdir(source):
        shutil.copytree(source, target)
    else:
        os.mkdir(target)
        shutil.copy(source, target)
    return target


def can_run_trees(cleaver):
    out = subprocess.run([cleaver, "--help"], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL).stdout
    return b"-oDIR" in out and b"-q" in out


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--count", type=int, default=1000)
    parser.add_argument("--tree", default="100,100")
    parser.add_argument("builds", nargs="+", metavar="NAME=BUILD-DIR")
    args = parser.parse_args(argv)
    builds = []
    for given in args.builds:
        name, _, folder = given.partition("=")
        cleaver = os.path.join(os.path.abspath(folder), "bin", "cleaver")
        if not folder or not os.access(cleaver, os.X_OK):
            parser.error("no cleaver at %s" % cleaver)
        builds.append((name, cleaver))
    folders, per_folder = (int(x) for x in args.tree.split(","))

    work = tempfile.mkdtemp(prefix="cleaver-figures-")
    try:
        million = os.path.join(work, "million.zym")
        generate("million", million)
        batch = os.path.join(work, "batch")
        os.mkdir(batch)
        generate("batch", batch, args.count)
        tree = os.path.join(work, "tree")
        os.mkdir(tree)
        generate("tree", os.path.join(tree, "assets"), folders, per_folder)
        size = os.path.getsize(million)
        jobs = os.cpu_count() or 1

        best = {}

        def note(key, wall, rss=0):
            old = best.get(key)
            best[key] = (min(wall, old[0]) if old else wall, max(rss, old[1]) if old else rss)

        trees = {name: can_run_trees(cleaver) for name, cleaver in builds}
        for _ in range(args.runs):
            for name, cleaver in builds:
                wall, rss, _ = run([cleaver, "million.zym", "-n"], fresh(million, work))
                note((name, "million"), wall, rss)
                wall, _, _ = run([cleaver, "*.zym"], fresh(batch, work))
                note((name, "bsp"), wall)
                wall, _, _ = run([cleaver, "*.zym", "-n"], fresh(batch, work))
                note((name, "nobsp"), wall)
                if trees[name]:
                    env = dict(os.environ, PATH=os.path.dirname(cleaver) + os.pathsep +
                               os.environ.get("PATH", ""))
                    for key, j in (("tree", jobs), ("tree1", 1)):
                        shutil.rmtree(os.path.join(tree, "game"), ignore_errors=True)
                        wall, _, _ = run(TREE_RECIPE.format(jobs=j), tree, env, shell=True)
                        note((name, key), wall)

        base = builds[0][0]
        mb = size / 1e6
        print("million-triangle level: %.1f MB, %d triangles, run with -n" % (mb, 1000000))
        for name, _ in builds:
            wall, rss = best[(name, "million")]
            line = "  %-12s %7.1f ms  %6.1f MB/s  peak %6.1f MB (%4.1fx the file)" % (
                name, wall * 1e3, mb / wall, rss / 1024, rss * 1024 / size)
            if name != base:
                line += "  %.2fx the speed of %s" % (best[(base, "million")][0] / wall, base)
            print(line)
        print("batch of %d typical models (48 quads each)" % args.count)
        for name, _ in builds:
            bsp, nobsp = best[(name, "bsp")][0], best[(name, "nobsp")][0]
            print("  %-12s BSP %7.1f ms  -n %7.1f ms  BSP / -n %.2f" % (
                name, bsp * 1e3, nobsp * 1e3, bsp / nobsp))
        print("tree of %d folders of %d typical models, the README's recipe" % (folders, per_folder))
        for name, _ in builds:
            if not trees[name]:
                print("  %-12s (no -q and -o: cannot run the recipe)" % name)
                continue
            many, one = best[(name, "tree")][0], best[(name, "tree1")][0]
            print("  %-12s %d processes at once %7.3f s  one at a time %7.3f s  speedup %.1f" % (
                name, jobs, many, one, one / many))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
