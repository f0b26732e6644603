"""Readers of the open lexicon sources the shipped data is built from.

IPADIC (Debian mecab-ipadic): the lexicon CSVs (EUC-JP) and matrix.def.
IPADIC for ChaSen (Debian ipadic-common): cforms.cha, ctypes.cha, connect.cha (UTF-8).
NAIST-jdic (Debian naist-jdic): naist-jdic.dic (EUC-JP S-expressions).
"""
import os
import re
import subprocess

IPADIC_DIR = os.environ.get('ZV_IPADIC_DIR', '/usr/share/mecab/dic/ipadic')
CHASEN_DIR = os.environ.get('ZV_CHASEN_IPADIC_DIR', '/usr/share/chasen/ipadic')
NAIST_DIC = os.environ.get('ZV_NAIST_JDIC', '/usr/share/chasen/dic/naist-jdic/naist-jdic.dic')

# Debian package versions the data is pinned to (also listed in data/SOURCES).
PINNED = {
    'mecab-ipadic': '2.7.0-20070801+main-3',
    'ipadic-common': '2.7.0+main-3.1',
    'naist-jdic': '1:0.4.3-21',
    'edict': '2021.02.03-1',
}


def installed_version(package):
    try:
        out = subprocess.run(['dpkg-query', '-W', '-f=${Version}', package],
                             capture_output=True, text=True, check=False)
    except OSError:
        return None
    return out.stdout.strip() if out.returncode == 0 else None


def check_versions(packages, log):
    """Compares the installed versions with the pinned ones; answers the mismatches."""
    bad = []
    for p in packages:
        v = installed_version(p)
        if v != PINNED[p]:
            bad.append((p, PINNED[p], v))
            log('%s: pinned %s, installed %s' % (p, PINNED[p], v or 'none'))
    return bad


# ---- kana

def kata_to_hira(s):
    out = []
    for ch in s:
        c = ord(ch)
        if 0x30A1 <= c <= 0x30F6:
            out.append(chr(c - 0x60))
        else:
            out.append(ch)
    return ''.join(out)


def hira_to_kata(s):
    return ''.join(chr(ord(c) + 0x60) if is_hira(c) else c for c in s)


def is_kanji(ch):
    """Whether ch is a CJK ideograph (extension A, the unified block, compatibility ideographs)."""
    return 0x3400 <= ord(ch) <= 0x9FFF or 0xF900 <= ord(ch) <= 0xFAFF


def is_hira(ch):
    """Whether ch is a hiragana letter (ぁ to ゖ)."""
    return '\u3041' <= ch <= '\u3096'


def is_hira_reading(s):
    """A reading the dictionary key can hold: hiragana (ぁ-ゖ), ー and the iteration marks."""
    return bool(s) and all(is_hira(c) or c in 'ーゝゞ' for c in s)


# ---- IPADIC CSVs

class Row:
    __slots__ = ('surface', 'left', 'right', 'cost', 'pos', 'ctype', 'cform', 'base', 'reading', 'file')

    def __init__(self, f, fname):
        self.surface = f[0]
        self.left = int(f[1])
        self.right = int(f[2])
        self.cost = int(f[3])
        self.pos = tuple(p for p in f[4:8] if p != '*')
        self.ctype = f[8] if f[8] != '*' else ''
        self.cform = f[9] if f[9] != '*' else ''
        self.base = f[10]
        self.reading = f[11] if len(f) > 11 else ''
        self.file = fname


def read_csv(name):
    path = os.path.join(IPADIC_DIR, name)
    rows = []
    with open(path, 'rb') as fh:
        for raw in fh:
            line = raw.decode('euc_jp', errors='strict').rstrip('\r\n')
            if not line:
                continue
            f = line.split(',')
            if len(f) < 12:
                continue
            rows.append(Row(f, name))
    return rows


def csv_names():
    return sorted(n for n in os.listdir(IPADIC_DIR) if n.endswith('.csv'))


# ---- ChaSen tables

def _tokens(text):
    text = re.sub(r';[^\n]*', '', text)
    return re.findall(r'\(|\)|[^\s()]+', text)


def parse_sexp(text):
    """All top-level lists of text as nested Python lists of strings."""
    toks = _tokens(text)
    out, stack = [], []
    for t in toks:
        if t == '(':
            stack.append([])
        elif t == ')':
            done = stack.pop()
            if stack:
                stack[-1].append(done)
            else:
                out.append(done)
        elif stack:
            stack[-1].append(t)
    return out


def read_cforms():
    """ctype -> list of (cform, ending in hiragana); '*' endings are empty."""
    with open(os.path.join(CHASEN_DIR, 'cforms.cha'), encoding='utf-8') as fh:
        lists = parse_sexp(fh.read())
    forms = {}
    for lst in lists:
        if not lst or not isinstance(lst[0], str):
            continue
        name, body = lst[0], lst[1] if len(lst) > 1 else []
        items = []
        for it in body:
            if not isinstance(it, list) or not it:
                continue
            cform = it[0]
            ending = it[1] if len(it) > 1 else '*'
            items.append((cform, '' if ending == '*' else ending))
        forms[name] = items
    return forms


class Elem:
    """One element pattern of a connect.cha rule."""
    __slots__ = ('pos', 'ctype', 'cform', 'lex')

    def __init__(self, lst):
        self.pos = tuple(lst[0]) if lst and isinstance(lst[0], list) else ()
        rest = [x for x in lst[1:] if isinstance(x, str)]
        self.ctype = rest[0] if len(rest) > 0 and rest[0] != '*' else None
        self.cform = rest[1] if len(rest) > 1 and rest[1] != '*' else None
        self.lex = rest[2] if len(rest) > 2 and rest[2] != '*' else None

    def matches(self, pos, ctype, cform, lexes):
        if pos[:len(self.pos)] != self.pos:
            return False
        if self.ctype is not None and self.ctype != ctype:
            return False
        if self.cform is not None and cform is not None and self.cform != cform:
            return False
        if self.cform is not None and cform is None:
            return False
        if self.lex is not None and self.lex not in lexes:
            return False
        return True


def read_connect():
    """The bigram rules of connect.cha: list of (left elements, right elements, cost)."""
    rules = []
    with open(os.path.join(CHASEN_DIR, 'connect.cha'), encoding='utf-8') as fh:
        for line in fh:
            if not line.startswith('('):
                continue
            lst = parse_sexp(line)
            if not lst:
                continue
            rule = lst[0]
            if len(rule) != 2 or not isinstance(rule[1], str):
                continue
            pair, cost = rule[0], int(rule[1])
            if len(pair) != 2:
                continue
            lefts = [Elem(e) for e in pair[0]]
            rights = [Elem(e) for e in pair[1]]
            rules.append((lefts, rights, cost))
    return rules


# ---- NAIST-jdic

_NAIST_POS = re.compile(r'^\(品詞 \(([^)]*)\)\)')
_NAIST_WORD = re.compile(r'\(見出し語 \(([^ )]+) (\d+)\)\)')
_NAIST_READ = re.compile(r'\(読み ([^ )]+)\)')
_NAIST_CTYPE = re.compile(r'\(活用型 ([^ )]+)\)')


def read_naist():
    """(surface, reading in katakana, POS tuple, ctype, cost) of every entry."""
    out = []
    with open(NAIST_DIC, 'rb') as fh:
        for raw in fh:
            try:
                line = raw.decode('euc_jp').strip()
            except UnicodeDecodeError:
                continue
            m = _NAIST_POS.match(line)
            w = _NAIST_WORD.search(line)
            r = _NAIST_READ.search(line)
            if not (m and w and r):
                continue
            c = _NAIST_CTYPE.search(line)
            pos = tuple(m.group(1).split())
            out.append((w.group(1), r.group(1), pos, c.group(1) if c else '', int(w.group(2))))
    return out
