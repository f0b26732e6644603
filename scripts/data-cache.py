#!/usr/bin/env python3
"""Builds data targets of a build tree through a cache of their outputs, as ccache does for
compiles: the outputs are stored under a key of every input, and a later build with the same
key unpacks them in place of running the builders.

  data-cache.py build <build folder> <target>...  the targets, from the cache or built and stored
  data-cache.py key [-v] <build folder> <target>... prints the key (-v: what it covers, first)

The key is a SHA-256 over:
  - every command ninja would run for the targets and what they depend on (the options, the
    builders' compile and link lines), with the checkout's and the build tree's paths made
    neutral, so that another clone finds the same key;
  - the content of every input ninja knows of, recursively: the data files and scripts of the
    checkout, the builder programs of the build tree (object files, static libraries and
    generated sources are left out: the programs made of them cover them), installed files
    the rules name;
  - the content of every file or folder under /usr, /etc, /opt or /var that a command or a
    text input of the checkout names: the lexicons the data scripts read by a fixed path;
  - the content of the shared libraries the builder programs load (ldd);
  - the version of python3 and the environment variables the data scripts read.
The npm packages are pinned by checksum in the fetch scripts, which are inputs.

A miss builds the targets and stores the files the build wrote or changed below the build
tree's share/ and data/ folders (when the key taken again after the build, without those
files, is the same: no input was made by the build itself); a hit unpacks them. The cache
is ZV_DATA_CACHE_DIR (default $XDG_CACHE_HOME/zorivane2-data, ~/.cache/zorivane2-data); the
ZV_DATA_CACHE_ENTRIES (default 6) entries used last are kept.
"""
import hashlib
import os
import re
import subprocess
import sys
import tarfile
import tempfile

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ENV = ('SOURCE_DATE_EPOCH', 'ZV_IPADIC_DIR', 'ZV_CHASEN_IPADIC_DIR', 'ZV_NAIST_JDIC')
NAMED = re.compile(rb'(?:/usr|/etc|/opt|/var)/[A-Za-z0-9_.+@/-]+')
LEFT_OUT = re.compile(r'(\.(o|a|obj|cpp|cc|c|h|hpp)$)|(^|/)(CMakeFiles|zv-unity)/')


def file_hash(path):
    h = hashlib.sha256()
    with open(path, 'rb') as f:
        for block in iter(lambda: f.read(1 << 20), b''):
            h.update(block)
    return h.hexdigest()


def folder_hash(path):
    """Every file below the folder, by name and content."""
    h = hashlib.sha256()
    found = []
    for root, dirs, files in os.walk(path):
        dirs.sort()
        for name in files:
            found.append(os.path.join(root, name))
    for p in sorted(found):
        if os.path.isfile(p):
            h.update(os.path.relpath(p, path).encode() + b'\0' + file_hash(p).encode() + b'\n')
    return h.hexdigest()


def libraries(program):
    """The shared libraries a program loads, as ldd resolves them."""
    with open(program, 'rb') as f:
        if f.read(4) != b'\x7fELF':
            return set()
    out = subprocess.run(['ldd', program], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
    return set(re.findall(rb'=> (/\S+)', out))


def ninja(build, tool, targets):
    return subprocess.run(['ninja', '-C', build, '-t', tool] + targets, check=True,
                          stdout=subprocess.PIPE).stdout


def key_lines(build, targets, outputs=frozenset()):
    lines = ['data-cache 1', 'targets ' + ' '.join(targets),
             'python ' + sys.version.replace('\n', ' ')]
    lines += ['env %s=%s' % (v, os.environ.get(v, '(unset)')) for v in ENV]
    commands = ninja(build, 'commands', targets)
    neutral = commands.replace(build.encode(), b'@BUILD@').replace(SOURCE.encode(), b'@SOURCE@')
    lines.append('commands ' + hashlib.sha256(neutral).hexdigest())
    named = set(NAMED.findall(commands))
    inputs = sorted(set(ninja(build, 'inputs', targets).decode().splitlines()))
    for path in inputs:
        if path.startswith(SOURCE + '/'):
            if not os.path.isfile(path):
                continue
            lines.append('source %s %s' % (path[len(SOURCE) + 1:], file_hash(path)))
            with open(path, 'rb') as f:
                text = f.read()
            if b'\0' not in text[:8192]:  # a text file: the fixed paths it names
                named.update(NAMED.findall(text))
        elif path.startswith('/'):
            named.add(path.encode())
        elif not LEFT_OUT.search(path) and path not in outputs:
            # Outputs of the targets do not exist before they are built.
            full = os.path.join(build, path)
            if os.path.isfile(full):
                lines.append('built %s %s' % (path, file_hash(full)))
                if os.access(full, os.X_OK):
                    named.update(libraries(full))
    for p in sorted({n.decode().rstrip('/') for n in named}):
        if os.path.isfile(p):
            lines.append('file %s %s' % (p, file_hash(p)))
        elif os.path.isdir(p):
            lines.append('folder %s %s' % (p, folder_hash(p)))
    return lines


def key(build, targets, outputs=frozenset(), show=False):
    lines = key_lines(build, targets, outputs)
    if show:
        sys.stderr.write('\n'.join(lines) + '\n')
    return hashlib.sha256('\n'.join(lines).encode()).hexdigest()


def snapshot(build):
    """The files below share/ and data/ with their sizes and times."""
    found = {}
    for top in ('share', 'data'):
        for root, _, files in os.walk(os.path.join(build, top)):
            for name in files:
                p = os.path.join(root, name)
                try:
                    st = os.lstat(p)
                except FileNotFoundError:
                    continue
                found[os.path.relpath(p, build)] = (st.st_size, st.st_mtime_ns)
    return found


def cache_folder():
    if os.environ.get('ZV_DATA_CACHE_DIR'):
        return os.environ['ZV_DATA_CACHE_DIR']
    base = os.environ.get('XDG_CACHE_HOME') or os.path.join(os.path.expanduser('~'), '.cache')
    return os.path.join(base, 'zorivane2-data')


def build_targets(build, targets):
    cache = cache_folder()
    os.makedirs(cache, mode=0o700, exist_ok=True)
    k = key(build, targets)
    entry = os.path.join(cache, k + '.tar')
    if os.path.isfile(entry):
        try:
            with tarfile.open(entry) as tar:
                tar.extractall(build)
            os.utime(entry)
            print('data cache: hit %s (%s)' % (k, ' '.join(targets)), flush=True)
            return 0
        except (OSError, tarfile.TarError) as e:
            print('data cache: entry %s unreadable (%s), building' % (k, e), flush=True)
    print('data cache: miss %s (%s)' % (k, ' '.join(targets)), flush=True)
    before = snapshot(build)
    jobs = os.environ.get('ZV_DATA_JOBS') or str(os.cpu_count() or 1)
    rc = subprocess.run(['ninja', '-C', build, '-j', jobs] + targets).returncode
    if rc != 0:
        return rc
    after = snapshot(build)
    written = sorted(p for p, s in after.items() if before.get(p) != s)
    if key(build, targets, frozenset(written)) != k:
        print('data cache: not stored (an input was made or changed by the build itself)', flush=True)
        return 0
    fd, tmp = tempfile.mkstemp(dir=cache, prefix=k + '.tar.')
    try:
        with os.fdopen(fd, 'wb') as f:
            with tarfile.open(fileobj=f, mode='w') as tar:
                for p in written:
                    tar.add(os.path.join(build, p), arcname=p, recursive=False)
            # A tar cut at a member's end reads as whole: the entry is on disk before its name.
            f.flush()
            os.fsync(f.fileno())
        os.replace(tmp, entry)
    finally:
        if os.path.exists(tmp):
            os.unlink(tmp)
    keep = int(os.environ.get('ZV_DATA_CACHE_ENTRIES') or 6)
    entries = sorted((e for e in os.listdir(cache) if e.endswith('.tar')),
                     key=lambda e: os.path.getmtime(os.path.join(cache, e)), reverse=True)
    for old in entries[keep:]:
        os.unlink(os.path.join(cache, old))
    print('data cache: stored %d files' % len(written), flush=True)
    return 0


def main(argv):
    show = '-v' in argv
    args = [a for a in argv[1:] if a != '-v']
    if len(args) < 3 or args[0] not in ('build', 'key'):
        sys.stderr.write('usage: data-cache.py build|key [-v] <build folder> <target>...\n')
        return 2
    build = os.path.realpath(args[1])
    targets = args[2:]
    if args[0] == 'key':
        print(key(build, targets, show=show))
        return 0
    return build_targets(build, targets)


if __name__ == '__main__':
    sys.exit(main(sys.argv))
