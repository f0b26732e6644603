"""Word counts from Japanese text in Debian packages, as a frequency signal for the order of
the main dictionary's records (IPADIC's and UniDic's word costs rank 還啓 before 関係).

`refresh-corpus.sh` downloads the packages data/maindic/corpus-packages.txt pins (never
installed), and this module takes their Japanese text (message catalogs, manual pages, HTML manuals),
splits it into sentences, analyses it with MeCab and IPADIC (Debian mecab, mecab-ipadic-utf8)
and keeps, for every (lemma reading, lemma, word class), how often it occurs:
data/maindic/corpus-counts.tsv, committed. Only counts are kept, no text.

The text is mostly software's (menus, manuals), whose senses differ from everyday writing (空き
before 好き, 合う before 会う, 返る before 帰る). The same counts over the packages of Debian's
"games" section alone, everyday dialogue and narration, are kept beside them
(data/maindic/corpus-counts-everyday.tsv), so the order of homophones can weigh the two kinds
of text.
"""
import collections
import gettext
import gzip
import html
import os
import re
import subprocess

import ipadic
import tables

HERE = os.path.dirname(os.path.abspath(__file__))
COUNTS = os.path.join(HERE, '..', 'maindic', 'corpus-counts.tsv')
EVERYDAY = os.path.join(HERE, '..', 'maindic', 'corpus-counts-everyday.tsv')
EVERYDAY_SECTIONS = {'games'}  # Debian sections whose text is everyday writing
HEADER = ('# reading\tnotation\tclass\tcount (MeCab/IPADIC lemmas in the Japanese text of the packages of '
          'data/maindic/corpus-packages.txt, twice or more; noun pairs NN (NNS: before する or できる), kanji prefix + noun PN and noun + particle + predicate '
          'collocations CV, CA, CN joined by +; nouns right before ない NAI or ある ARU; compound-verb tails VX; numeral + counter NC)\n')

_JA = re.compile('[\u3041-\u3096\u30a1-\u30fa\u4e00-\u9fff]')
_KATAKANA_WORD = re.compile('^[\u30a1-\u30fa][\u30a1-\u30fc]*$')
_KANA = re.compile('^[\u3041-\u3096\u30a1-\u30fc]*$')
_SPLIT = re.compile('(?<=[。！？!?])|\n')
_POS = {'名詞': 'N', '動詞': 'V', '形容詞': 'A', '副詞': 'ADV', '連体詞': 'ADN', '接続詞': 'CONJ',
        '感動詞': 'INTJ', '接頭詞': 'PRE'}


def _mo_texts(path):
    try:
        with open(path, 'rb') as f:
            catalog = gettext.GNUTranslations(f)._catalog  # noqa: SLF001 (the parsed messages)
    except (OSError, UnicodeDecodeError, LookupError):
        return  # a catalog in another encoding, or damaged
    for value in catalog.values():
        yield re.sub(r'<[^>]*>', ' ', value)


def _html_texts(path):
    with open(path, encoding='utf-8', errors='replace') as f:
        s = f.read()
    s = re.sub(r'(?is)<(script|style|pre|code|tt|kbd|samp|cmd|key|gui|guiseq|keyseq|screen|info|media)\b.*?</\1>',
               '\n', s)
    s = re.sub(r'(?i)<(br|p|div|li|td|th|h\d|dt|dd|title|tr)\b[^>]*>', '\n', s)
    yield html.unescape(re.sub(r'<[^>]*>', '', s))


def _roff_text(s):
    return re.sub(r'\\f[BIRP]|\\f\(..|\\[&-]|\\\(..|\\s[-+]?\d', '', s)


def _man_texts(path):
    with gzip.open(path, 'rt', encoding='utf-8', errors='replace') as f:
        parts = []
        for line in f:
            line = line.rstrip('\n')
            if not line.startswith(('.', "'")):
                parts.append(_roff_text(line))  # wrapped Japanese text joins without a space
                continue
            m = re.match(r'[.\'](SH|SS|B|I|BI|BR|IB|IR|RB|RI)\s+(.*)', line)
            if not m:
                parts.append('\n')  # other requests carry no text and break the paragraph
            elif m.group(1) in ('SH', 'SS'):
                parts.append('\n' + _roff_text(m.group(2).replace('"', '')) + '\n')
            else:
                parts.append(_roff_text(m.group(2).replace('"', '')))
        yield ''.join(parts)


def texts(root, packages=None):
    """Every text of the unpacked packages under root (one folder each; only those named in
    packages when given)."""
    for folder, _, files in sorted(os.walk(root)):
        if packages is not None and os.path.relpath(folder, root).split(os.sep)[0] not in packages:
            continue
        for name in sorted(files):
            path = os.path.join(folder, name)
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            parts = path.split(os.sep)
            if name.endswith('.mo') and ('ja' in parts or 'ja_JP' in parts):
                yield from _mo_texts(path)
            elif name.endswith('.html') and ('ja' in parts or '-ja' in path):
                yield from _html_texts(path)
            elif name.endswith(('.page', '.xml')) and os.sep + 'help' + os.sep + 'ja' + os.sep in path:
                yield from _html_texts(path)
            elif name.endswith('.gz') and os.sep + 'man' + os.sep + 'ja' + os.sep in path:
                yield from _man_texts(path)


def sentences(root, packages=None):
    """The distinct sentences holding Japanese, in a fixed order."""
    seen = set()
    for text in texts(root, packages):
        for s in _SPLIT.split(text):
            s = s.strip()
            if len(s) >= 4 and _JA.search(s) and s not in seen:
                seen.add(s)
                yield s


def _base_reading(surface, base, reading, ctype='*'):
    """The reading of a token's base form from its surface's reading (行っ イッ 行く -> イク); None
    where the stem's reading changes (来 キ of 来る)."""
    if surface == base:
        return reading
    if ctype.startswith('カ変'):
        return None
    p = 0
    while p < min(len(surface), len(base)) and surface[p] == base[p]:
        p += 1
    tail, base_tail = surface[p:], base[p:]
    if not _KANA.match(tail) or not _KANA.match(base_tail):
        return None
    kt = ipadic.hira_to_kata(tail)
    if tail and not reading.endswith(kt):
        return None
    stem = reading[:len(reading) - len(kt)] if tail else reading
    return stem + ipadic.hira_to_kata(base_tail)


# Suffixes whose compounds with a noun (一般+的, 安全+性, 自動+化) are counted as words of their own,
# class CMP: the dictionary takes the common ones (IPADIC has few of them), as it takes the
# katakana words MeCab does not know (ダイアログ, class KATA); a katakana noun before する or できる
# counts as a サ変 noun too (インストールする, class KATAS).
COMPOUND_SUFFIXES = set('的化性用内製者率版式型時家')
COMPOUND_MIN = 3
_COMPOUND_HEADS = {('名詞', '一般'), ('名詞', 'サ変接続'), ('名詞', '形容動詞語幹')}
# Compound particles that MeCab takes whole (に対して): the verb they are written with counts.
_PARTICLE_VERBS = {'関': ('かんする', '関する'), '対': ('たいする', '対する'), '従': ('したがう', '従う'),
                   '際': ('さいする', '際する'), '当': ('あたる', '当たる'), '通じ': ('つうじる', '通じる'),
                   '通し': ('とおす', '通す')}


def count(root, mecab='mecab', packages=None):
    """(reading, lemma, class) -> occurrences over the sentences under root (of the packages
    named, when given)."""
    text = '\n'.join(sentences(root, packages)) + '\n'
    out = subprocess.run([mecab, '--input-buffer-size=1048576'], input=text.encode('utf-8'), capture_output=True,
                         check=True).stdout.decode('utf-8', errors='replace')
    return count_analysis(out.splitlines())


# Case particles of the collocations counted (noun + particle + verb or adjective, class CO).
CASE_PARTICLES = ('が', 'を', 'に', 'で', 'と', 'へ', 'から', 'より', 'まで')
_RELATION_NOUNS = {('名詞', '一般'), ('名詞', 'サ変接続'), ('名詞', '形容動詞語幹'), ('名詞', '固有名詞'),
                   ('名詞', '副詞可能')}


def _noun(t):
    """(reading, lemma) of a token that is a content noun written as its lemma, else None."""
    surface, f = t
    if f[0] != '名詞':
        return None
    if len(f) < 9:
        return (ipadic.kata_to_hira(surface), surface) if len(surface) >= 2 and _KATAKANA_WORD.match(surface) \
            else None
    if tuple(f[:2]) in _RELATION_NOUNS and f[6] == surface and _JA.search(surface) and _KANA.match(f[7]):
        return ipadic.kata_to_hira(f[7]), surface
    return None


def _prefix(t):
    """(reading, spelling) of a noun prefix written in kanji (各, 全, 非), else None."""
    surface, f = t
    if len(f) < 9 or f[:2] != ['接頭詞', '名詞接続'] or f[6] != surface or not all(map(ipadic.is_kanji, surface)) or \
            not _KANA.match(f[7]):
        return None
    return ipadic.kata_to_hira(f[7]), surface


def _predicate(toks, i):
    """(reading, lemma, class) of the verb or adjective at toks[i], or of a サ変 noun used with する
    there (削除する); else None."""
    surface, f = toks[i]
    if len(f) < 9:
        return None
    if f[0] in ('動詞', '形容詞') and f[1] == '自立' and f[6] != '*':
        reading = _base_reading(surface, f[6], f[7], f[4])
        return (ipadic.kata_to_hira(reading), f[6], _POS[f[0]]) if reading else None
    if f[:2] == ['名詞', 'サ変接続'] and i + 1 < len(toks) and toks[i + 1][1][0] == '動詞' and \
            toks[i + 1][1][6] in ('する', 'できる'):
        n = _noun(toks[i])
        return (n[0], n[1], 'N') if n else None
    return None


def _sahen_verb(f):
    """The features f are those of する or できる, after which a noun is a サ変 noun."""
    return len(f) >= 9 and f[0] == '動詞' and f[6] in ('する', 'できる')


def _relations(toks, counts):
    """Noun-noun pairs (class NN: 伝送+線路; NNS when する or できる follows: ダブル+クリック+する), a
    kanji prefix and the noun after it (PN: 各+タイル), 何 or 数 and a counter (NC: 何回),
    noun + case particle + predicate (class CV, CA or CN: 雨+が+降る) and nouns right before ない
    or ある (NAI, ARU) of one sentence's tokens."""
    for i in range(len(toks) - 1):
        (s1, f1), (s2, f2) = toks[i], toks[i + 1]
        # 何 and 数 read one way before every counter; the other numerals' readings change with
        # it (一人: ひとり, 一本: いっぽん), which the lemma readings do not show.
        if len(f1) >= 9 and len(f2) >= 9 and f1[:2] == ['名詞', '数'] and s1 in ('何', '数') and \
                f2[:3] == ['名詞', '接尾', '助数詞'] and f1[6] == s1 and f2[6] == s2 and \
                all(map(ipadic.is_kanji, s2)) and _KANA.match(f1[7] + f2[7]):
            counts[(ipadic.kata_to_hira(f1[7] + f2[7]), s1 + s2, 'NC')] += 1  # 何+回: the noun 何回
        a = _noun(toks[i])
        if not a:
            p = _prefix(toks[i])
            b = _noun(toks[i + 1]) if p else None
            if b and toks[i + 1][1][1] != '固有名詞':
                counts[(p[0] + '+' + b[0], p[1] + '+' + b[1], 'PN')] += 1
            continue
        b = _noun(toks[i + 1])
        if b and toks[i + 1][1][1] != '固有名詞' and toks[i][1][1] != '副詞可能':
            pair = (a[0] + '+' + b[0], a[1] + '+' + b[1])
            counts[pair + ('NN',)] += 1
            if i + 2 < len(toks) and _sahen_verb(toks[i + 2][1]):
                counts[pair + ('NNS',)] += 1  # the pair used as a サ変 noun (ダブル+クリック+する)
        f = toks[i + 1][1]
        if len(f) >= 9 and f[1] == '自立' and (f[0], f[6]) in (('形容詞', 'ない'), ('形容詞', '無い'), ('動詞', 'ある')):
            counts[a + ('NAI' if f[0] == '形容詞' else 'ARU',)] += 1  # 必要ない, 興味ある: no particle between
        if i + 2 < len(toks) and toks[i + 1][1][:2] == ['助詞', '格助詞'] and toks[i + 1][0] in CASE_PARTICLES:
            v = _predicate(toks, i + 2)
            if v:
                p = toks[i + 1][0]
                counts[('+'.join((a[0], p, v[0])), '+'.join((a[1], p, v[1])), 'C' + v[2])] += 1


def count_analysis(lines):
    """The counts of MeCab's output lines (one token a line, EOS ending each sentence)."""
    counts = collections.Counter()
    prev = None  # (surface, reading) of a plain noun just before, else None
    kata = None  # (reading, surface) of an unknown katakana word just before, else None
    toks = []
    for line in lines:
        if line == 'EOS' or '\t' not in line:
            prev = kata = None
            _relations(toks, counts)
            toks = []
            continue
        surface, feature = line.split('\t', 1)
        f = feature.split(',')
        toks.append((surface, f))
        head, prev = prev, None
        if kata and _sahen_verb(f):
            counts[kata + ('KATAS',)] += 1  # used as a サ変 noun (インストールする)
        kata = None
        if f[:3] == ['助詞', '格助詞', '連語']:
            verb = next((v for k, v in _PARTICLE_VERBS.items() if surface[1:].startswith(k)), None)
            if verb:
                counts[verb + ('V',)] += 1
        if f[:2] == ['名詞', '一般'] and len(surface) >= 2 and _KATAKANA_WORD.match(surface):
            kata = (ipadic.kata_to_hira(surface), surface)
        if len(f) < 9 and f[0] == '名詞' and len(surface) >= 2 and _KATAKANA_WORD.match(surface):
            counts[(ipadic.kata_to_hira(surface), surface, 'KATA')] += 1  # a loanword IPADIC lacks
            kata = (ipadic.kata_to_hira(surface), surface)
            continue
        if len(f) < 9 or f[0] not in _POS:
            continue
        if head and f[1] == '接尾' and surface in COMPOUND_SUFFIXES and f[6] == surface:
            counts[(ipadic.kata_to_hira(head[1] + f[7]), head[0] + surface, 'CMP')] += 1
        if tuple(f[:2]) in _COMPOUND_HEADS and f[6] == surface and _JA.search(surface):
            prev = (surface, f[7])
        if f[0] in ('動詞', '形容詞') and f[1] in ('非自立', '接尾'):
            # auxiliary uses (ていく, てほしい) would count for the word itself: a verb's are a
            # class of their own (遊び+始める: VX 始める), by the spelling of its base form
            reading = _base_reading(surface, f[6], f[7], f[4]) if f[:2] == ['動詞', '非自立'] else None
            if reading:
                counts[(ipadic.kata_to_hira(reading), f[6], 'VX')] += 1
            continue
        cls = 'SUF' if f[1] == '接尾' else _POS[f[0]]
        base = f[6]
        reading = _base_reading(surface, base, f[7], f[4])
        if reading is None or base == '*':
            continue
        counts[(ipadic.kata_to_hira(reading), base, cls)] += 1
    _relations(toks, counts)
    return counts


def keep(counts, wanted, spellings, nouns=frozenset()):
    """The rows worth keeping: lemmas of our lexicon (wanted: (reading, lemma, class)); noun-suffix
    compounds (一般的) and katakana words IPADIC lacks (ダイアログ) seen often enough to be words;
    noun pairs; collocations whose noun is a spelling of our lexicon or a katakana word and whose
    predicate is a lemma of it; a numeral and counter that spell a noun of it or of nouns (EDICT's
    何回: (reading, notation))."""
    kata = {(r, n) for (r, n, c), k in counts.items() if c == 'KATA' and k >= COMPOUND_MIN}
    out = {}
    for k, n in counts.items():
        reading, notation, cls = k
        if cls in ('CV', 'CA', 'CN'):
            (nr, _, vr), (nn, _, vn) = reading.split('+'), notation.split('+')
            if ((nr, nn) in spellings or (nr, nn) in kata) and (vr, vn, cls[1]) in wanted:
                out[k] = n
        elif k in wanted or (cls in ('CMP', 'KATA', 'KATAS') and n >= COMPOUND_MIN) or cls in ('NN', 'NNS', 'PN', 'NAI', 'ARU', 'VX'):
            out[k] = n
        elif cls == 'NC' and ((reading, notation, 'N') in wanted or (reading, notation) in nouns):
            out[k] = n
    return out


# Rows seen fewer times are left out; a collocation is kept from its first use (雨が降る is rare
# in software text, and a usage example matches only the two words it names).
MINIMUM = {'CV': 1, 'CA': 1, 'CN': 1}


def write(counts, path=COUNTS, minimum=2):
    rows = sorted((k for k, n in counts.items() if n >= MINIMUM.get(k[2], minimum)))
    tables.write(path, HEADER, (k + (counts[k],) for k in rows))
    return len(rows)


def everyday_packages(sections_path):
    """The unpacked packages' folders whose Debian section is one of everyday text (a file of
    "folder<TAB>section" lines)."""
    out = set()
    with open(sections_path, encoding='utf-8') as fh:
        for line in fh:
            f = line.split()
            if len(f) == 2 and f[1].split('/')[-1] in EVERYDAY_SECTIONS:
                out.add(f[0])
    return out


def read(path=COUNTS):
    """(reading, notation, class) -> count; empty when the table is missing."""
    return {(reading, notation, cls): int(n) for reading, notation, cls, n in tables.rows(path, 4)}


def fold_numeral_counters(counts):
    """The counts with each numeral and counter (NC: 何+回, which MeCab splits) counted for the noun
    of their spelling (何回), and the set of those (reading, notation)."""
    out, nouns = {}, set()
    for (reading, notation, cls), n in counts.items():
        if cls == 'NC':
            nouns.add((reading, notation))
            cls = 'N'
        out[(reading, notation, cls)] = out.get((reading, notation, cls), 0) + n
    return out, nouns
