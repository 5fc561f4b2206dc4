"""Finding and running the tool set's programs (no shell)."""
import os
import shutil
import subprocess

import bpy

ADDON = __package__


def find_program(context, name):
    """The program's path: the one set in the preferences, else the one
    beside the zymexport set there, else found on PATH. (None, reason)
    when there is none."""
    addon = context.preferences.addons.get(ADDON)
    prefs = addon.preferences if addon else None
    set_path = getattr(prefs, name + "_path", "") if prefs else ""
    if set_path:
        path = bpy.path.abspath(set_path)
        if os.path.isfile(path) and os.access(path, os.X_OK):
            return path, None
        return None, "%s is not found at %s (set in the add-on's preferences)" % (name, path)
    beside = getattr(prefs, "zymexport_path", "") if prefs else ""
    if beside and name != "zymexport":
        folder = os.path.dirname(bpy.path.abspath(beside))
        for candidate in (name, name + ".exe"):
            path = os.path.join(folder, candidate)
            if os.path.isfile(path) and os.access(path, os.X_OK):
                return path, None
    path = shutil.which(name)
    if path:
        return path, None
    return None, "%s is not found on PATH; install it or set its path in the add-on's preferences" % name


def run(args):
    """Runs a program with an argument list (no shell): (status, its output
    lines); status None when it cannot be started."""
    try:
        done = subprocess.run(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, errors="replace")
    except OSError as e:
        return None, ["%s cannot be run: %s" % (args[0], e.strerror or e)]
    lines = [l for l in (done.stderr + done.stdout).splitlines() if l.strip()]
    return done.returncode, lines
