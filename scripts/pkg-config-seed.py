#!/usr/bin/env python3
"""Writes a CMake initial-cache script (cmake -C) with the pkg-config results of a build tree.

Usage: pkg-config-seed.py <CMakeCache.txt> <out.cmake>

pkg_check_modules runs pkg-config several times a module and keeps what it found in the
cache (with the arguments it was called with); a second build tree of the same checkout
seeded with those entries takes them as found instead of asking again. Only the entries of
each checked prefix P are copied: __pkg_config_checked_P, __pkg_config_arguments_P, P_* and
pkgcfg_lib_P_*. Nothing there depends on the compiler.
"""
import re
import sys


def main():
    cache, out = sys.argv[1], sys.argv[2]
    entries = []
    with open(cache, encoding="utf-8") as f:
        for line in f:
            m = re.match(r"^([A-Za-z_][A-Za-z0-9_.+-]*):([A-Z]+)=(.*)$", line.rstrip("\n"))
            if m:
                entries.append(m.groups())
    prefixes = [name[len("__pkg_config_checked_"):] for name, _, _ in entries
                if name.startswith("__pkg_config_checked_")]
    def wanted(name):
        for p in prefixes:
            if name in ("__pkg_config_checked_" + p, "__pkg_config_arguments_" + p):
                return True
            if name.startswith(p + "_") or name.startswith("pkgcfg_lib_" + p + "_"):
                return True
        return False
    def quoted(value):
        return '"' + value.replace("\\", "\\\\").replace('"', '\\"').replace("$", "\\$") + '"'
    with open(out, "w", encoding="utf-8") as f:
        for name, kind, value in entries:
            if wanted(name):
                f.write(f'set({name} {quoted(value)} CACHE {kind} "")\n')


if __name__ == "__main__":
    main()
