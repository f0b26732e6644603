#!/usr/bin/env python3
"""Checks that every key a program looks up in its string tables has its string.

  check-string-keys.py --table a.strings [--table b.plist ...]
                       [--call NAME ...] [--pattern REGEX ...] --source file [--source file ...]
                       [--plist-key file.plist:Key ...] [--key KEY ...] [--stamp out]

Keys are the first argument of each call of a named function when that argument is a
string literal (NAME("key", ...)), each string literal that a pattern matches (quotes
included: "\"kSTR_[A-Za-z0-9_]+\""), every string value of the key Key anywhere in a
property list, and the keys given. Tables are string tables ("key" = "text";) or property
lists (the keys of their dictionaries that hold a string). A key passes when one of the
tables has it, and its string is not the key itself for a key written as an identifier
(kSTR_Name, name.title): such a key shown as it is would be a raw key on the screen. Exit
status 1 with the list of keys that fail.
"""
import argparse
import plistlib
import re
import sys


def strip_comments(text):
    out, i, n = [], 0, len(text)
    while i < n:
        if text.startswith('/*', i):
            j = text.find('*/', i + 2)
            i = n if j < 0 else j + 2
        elif text.startswith('//', i):
            j = text.find('\n', i)
            i = n if j < 0 else j
        elif text[i] == '"':
            j = i + 1
            while j < n and text[j] != '"':
                j += 2 if text[j] == '\\' else 1
            out.append(text[i:j + 1])
            i = j + 1
        else:
            out.append(text[i])
            i += 1
    return ''.join(out)


def unescape(s):
    return re.sub(r'\\(U[0-9A-Fa-f]{4}|.)',
                  lambda m: chr(int(m.group(1)[1:], 16)) if m.group(1)[0] == 'U' and len(m.group(1)) == 5
                  else {'n': '\n', 't': '\t', 'r': '\r'}.get(m.group(1), m.group(1)), s)


STRING = r'"((?:[^"\\]|\\.)*)"'


def read_table(path):
    with open(path, 'rb') as f:
        raw = f.read()
    if path.endswith('.plist'):
        table = {}

        def walk(v):
            if isinstance(v, dict):
                for k, x in v.items():
                    if isinstance(x, str):
                        table[k] = x
                    walk(x)
            elif isinstance(v, list):
                for x in v:
                    walk(x)
        walk(plistlib.loads(raw))
        return table
    text = raw.decode('utf-16') if raw[:2] in (b'\xff\xfe', b'\xfe\xff') else raw.decode('utf-8-sig')
    table = {}
    for m in re.finditer(STRING + r'\s*=\s*' + STRING + r'\s*;', strip_comments(text)):
        table[unescape(m.group(1))] = unescape(m.group(2))
    return table


def source_keys(path, calls, patterns):
    with open(path, encoding='utf-8') as f:
        text = strip_comments(f.read())
    keys = set()
    if calls:
        names = '|'.join(re.escape(c) for c in calls)
        # A call by name (not a longer name ending in it), its first argument a literal.
        call = re.compile(r'(?<![A-Za-z0-9_])(?:' + names + r')\s*\(\s*' + STRING + r'\s*[,)]')
        keys |= {unescape(m.group(1)) for m in call.finditer(text)}
    for p in patterns:
        keys |= {unescape(m.group(0)[1:-1]) for m in re.finditer(p, text)}
    return keys


def plist_keys(spec):
    path, key = spec.rsplit(':', 1)
    with open(path, 'rb') as f:
        root = plistlib.load(f)
    found = set()

    def walk(v):
        if isinstance(v, dict):
            for k, x in v.items():
                if k == key and isinstance(x, str):
                    found.add(x)
                walk(x)
        elif isinstance(v, list):
            for x in v:
                walk(x)
    walk(root)
    return found


def looks_like_identifier(key):
    return bool(re.fullmatch(r'k[A-Z][A-Za-z0-9_]*|[A-Za-z0-9_]+\.[A-Za-z0-9_.]+|[A-Za-z0-9]+_[A-Za-z0-9_]+', key))


def main():
    p = argparse.ArgumentParser()
    p.add_argument('--table', action='append', default=[])
    p.add_argument('--call', action='append', default=[])
    p.add_argument('--pattern', action='append', default=[])
    p.add_argument('--source', action='append', default=[])
    p.add_argument('--plist-key', action='append', default=[])
    p.add_argument('--key', action='append', default=[])
    p.add_argument('--stamp')
    a = p.parse_args()
    tables = {}
    for t in a.table:
        tables.update(read_table(t))
    keys = {}
    for s in a.source:
        for k in source_keys(s, a.call, a.pattern):
            keys.setdefault(k, s)
    for spec in a.plist_key:
        for k in plist_keys(spec):
            keys.setdefault(k, spec.rsplit(':', 1)[0])
    for k in a.key:
        keys.setdefault(k, 'given')
    failed = []
    for k, where in sorted(keys.items()):
        if k not in tables:
            failed.append('no string for "%s" (%s)' % (k, where))
        elif tables[k] == k and looks_like_identifier(k):
            failed.append('the string of "%s" is the key itself (%s)' % (k, where))
    if failed:
        sys.stderr.write('string tables %s:\n  %s\n' % (', '.join(a.table), '\n  '.join(failed)))
        return 1
    if a.stamp:
        with open(a.stamp, 'w') as f:
            f.write('%d keys\n' % len(keys))
    return 0


if __name__ == '__main__':
    sys.exit(main())
