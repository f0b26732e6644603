"""The main dictionary's records from IPADIC and NAIST-jdic.

Output (main.src, UTF-8, one line each; read by zv-mkmaindic):
  date <yyyymmdd>
  rec <key> <notation | =h (the key) | =k (the key in katakana)> <id hex> <flags hex> <first code> <GI hex>
Records of a key are consecutive and in rank order (the engine ranks homonyms by record
order): by the lemma's UniDic cost (data/maindic/unidic-costs.tsv; IPADIC's cost moved onto
its scale where UniDic lacks the word) with the offsets below, less a share of how often the
spelling is written (data/maindic/corpus-counts.tsv), then spelling, then text; kanji homophones
of one word class are then reordered among themselves by how often general text writes them
(data/maindic/kkc-counts.tsv) and by SKK-JISYO.L's candidate order (data/maindic/skk-order.tsv).
Rarer records (not a key's first) end with a demoting guidance item.
"""
import collections
import math
import os
import re
import statistics
import sys

import corpus
import ipadic
import kkc
import skk
import tables
import unidic

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'grammar'))
sys.path.insert(0, os.path.join(HERE, '..', 'waei'))
import edict  # noqa: E402
import shipped_grammar  # noqa: E402

IDS = os.path.join(HERE, '..', 'maindic', 'ids.tsv')
GRADES = os.path.join(HERE, '..', 'maindic', 'grades.txt')
SET_PHRASES = os.path.join(HERE, '..', 'maindic', 'set-phrases.tsv')
EDICT = '/usr/share/edict/edict'
EDICT_NOUN_LENGTH = 3    # an EDICT noun this long is taken even when neither common nor in general text
_KATAKANA_WORD = re.compile('^[\u30a1-\u30fa][\u30a1-\u30fc]*$')
SOURCES = os.path.join(HERE, '..', 'SOURCES')

VERB_CODES = {
    '五段・カ行イ音便': 1, '五段・カ行促音便': 9, '五段・カ行促音便ユク': 17, '五段・ガ行': 25, '五段・サ行': 33,
    '五段・タ行': 41, '五段・ナ行': 49, '五段・バ行': 57, '五段・マ行': 65, '五段・ラ行': 73,
    '五段・ラ行特殊': 93, '五段・ワ行促音便': 105, '五段・ワ行ウ音便': 113, '四段・ハ行': 122,
    '一段': 130, '一段・クレル': 136, '一段・得ル': 140, 'サ変・−スル': 141, 'サ変・−ズル': 158,
}
SPLIT = {'サ変・スル': [(168, 'さ'), (169, 'し'), (170, 'す'), (171, 'せ')],
         'カ変・クル': [(172, 'き'), (173, 'く'), (174, 'こ')],
         'カ変・来ル': [(172, 'き'), (173, 'く'), (174, 'こ')]}
ADJ_CODES = {'形容詞・アウオ段': 177, '形容詞・イ段': 178, '形容詞・イイ': 180}
# GI class byte of each part-of-speech code we emit.
CLASS = {}
for i, c in enumerate([1, 9, 17, 25, 33, 41, 49, 57, 65, 73], 1):
    CLASS[c] = i
CLASS.update({81: 11, 87: 12, 93: 13, 97: 14, 105: 15, 113: 16, 121: 17, 122: 18, 130: 19, 136: 20, 140: 21,
              141: 22, 147: 23, 153: 24, 158: 25, 163: 26})
for i, c in enumerate(range(168, 177), 27):
    CLASS[c] = i
for i, c in enumerate([289, 177, 178, 179, 180, 181, 203, 290, 182, 183, 184], 36):
    CLASS[c] = i
CLASS.update({228: 48, 211: 49, 229: 50, 230: 51, 231: 52})
for i, c in enumerate(range(232, 259), 53):
    CLASS[c] = i
CLASS.update({212: 80, 219: 88, 266: 89, 267: 90, 268: 91, 269: 92, 270: 93, 271: 94, 272: 95, 273: 96, 274: 97})
for i, c in enumerate(range(259, 266), 81):
    CLASS[c] = i
for i, c in enumerate(range(275, 282), 98):
    CLASS[c] = i

DEMONSTRATIVE_IDS = {'これ': 0x0C0F50, 'それ': 0x0C12F0}
SKIP_IDS = [(0x4493A0, 0x44941F), (0x9D9680, 0x9D96FF)]
SHIJI_ADV = {'こう', 'そう', 'ああ', 'どう', 'こんなに', 'そんなに', 'あんなに', 'どんなに'}
SHIJI_RENTAI = {'この', 'その', 'あの', 'どの', 'こんな', 'そんな', 'あんな', 'どんな'}
PRON_SHIJI = {'これ', 'それ', 'あれ', 'ここ', 'そこ', 'あそこ', 'こちら', 'こっち', 'そちら', 'そっち', 'あちら',
              'あっち', 'こいつ', 'そいつ', 'あいつ'}
PRON_FUTEI = {'どれ', 'どちら', 'どっち', 'なに', 'なん'}
GREETING_CODE = 265  # 感動詞 of greeting
GREETINGS = {'おはよう', 'こんにちは', 'こんばんは', 'さようなら', 'ありがとう', 'すみません', 'おめでとう',
             'いただきます', 'ごちそうさま', 'おやすみ', 'よろしく'}
PLACE_CONCEPT = [('市', 9), ('区', 10), ('町', 11), ('村', 14), ('駅', 18), ('山', 357), ('川', 548)]
PLACE_SUFFIX_TYPE = {'都': 1, '道': 1, '府': 1, '県': 1, '市': 2, '市内': 2, '区': 3, '町': 4, '村': 4, '郡': 4,
                     '駅': 5, '港': 5, '行': 5, '行き': 5, '産': 5, '山': 6, '川': 6, '湖': 6, '島': 6, '海': 6, '州': 6}


def hira_key(s):
    return ipadic.kata_to_hira(s)


COUNTER_CODE = 272  # 助数詞
PREFIX_CODES = (266, 267, 268)  # 接頭詞: before a noun, polite (お, ご), before a numeral
SUFFIX_CODES = (269, 270, 271)  # 接尾: general, place, person
AFFIX_CODES = set(PREFIX_CODES) | set(SUFFIX_CODES) | {COUNTER_CODE}  # prefixes, suffixes and counters


def gi_item(code, value=None, concept=0, second=None):
    """GI bytes of one word-class item."""
    cls = CLASS[code]
    if code == 244 and concept:
        v = value if value is not None else 0x3F
        return bytes([0x80 | cls, 0x80 | (v >> 7 & 0x7F), 0x80 | (v & 0x7F), 0x80 | (concept >> 7 & 0x7F),
                      concept & 0x7F])
    if code == COUNTER_CODE:
        # the mask of numeral sub-classes in five 7-bit groups; then the numeral prefixes the
        # counter takes (second: bits 24-26 of the second value, shifted down)
        v = value
        groups = [(v >> s) & 0x7F for s in (28, 21, 14, 7, 0)]
        out = [0x80 | cls] + [0x80 | g for g in groups[:4]] + [groups[4]]
        if second is not None:
            if groups[4] == 0x7F:
                raise ValueError('counter mask %#x ends in a group of all ones' % v)
            out[5] |= 0x80
            out.append(second & 0x7F)
        return bytes(out)
    if code in SUFFIX_CODES and second is not None:
        return bytes([0x80 | cls, 0x80 | (value & 0x7F), second & 0x7F])
    if value is not None:
        return bytes([0x80 | cls, value & 0x7F])
    return bytes([cls])


# Counter mask: every plain numeral sub-class except those read only before native counters
# and the sokuon forms, which come with the counter's reading (counter_mask); over-generation adds
# a path, never blocks one; no 7-bit group may be all ones with a continuation (0xFF ends the GI).
COUNTER_MASK = 0
for n in range(1, 32):
    if n not in (4, 5, 8, 10, 13, 15, 16, 20, 21, 25, 26):
        COUNTER_MASK |= 1 << (n - 1)
# Numeral sub-classes read so only before a few counters: れい (〇) before 点, 度 and 時, し (四) before
# 月 (しがつ; 四台 is よんだい), よ (四) before 時, 人, 年 and 円 (よじ, よにん, よねん), く (九) before 月
# and 時 (くがつ, くじ).
NUMERAL_COUNTERS = {1: ('点', '度', '時'), 10: ('時', '時間', '人', '人前', '年', '年間', '年生', '円'), 11: ('月',),
                    23: ('月', '時')}


# Counters a numeral after 第 takes (第三話, 第二版; 第三本 is no word).
ORDINAL_COUNTERS = {'回', '番', '章', '条', '号', '位', '期', '代', '話', '巻', '節', '項', '次', '版', '日', '段', '回戦',
                    '番目', '代目'}


def counter_item(notation, mask):
    """A counter's GI item: its mask, and the numeral prefixes it takes (bits 24-26 of the second
    value: 第 only before an ordinal counter; 約, 計 … before any)."""
    return gi_item(COUNTER_CODE, mask, second=7 if notation in ORDINAL_COUNTERS else 6)


def counter_mask(notation, key=''):
    """The numeral sub-classes a counter follows; its reading (key) tells whether the sokuon forms
    come before it."""
    mask = COUNTER_MASK
    for n, counters in NUMERAL_COUNTERS.items():
        if notation in counters:
            mask |= 1 << (n - 1)
        else:
            mask &= ~(1 << (n - 1))
    if key[:1] in SOKUON_BEFORE:
        for n in _SOKUON_NUMERALS:
            mask |= 1 << (n - 1)
    return mask

# Numeral sub-classes (the grammar's): the sokuon forms いっ, ろっ/ひゃっ, はっ, じっ/じゅっ; さん; よん;
# せん/まん; なん.
_SOKUON_NUMERALS = (4, 15, 20, 25)
# A counter read with an unvoiced k, s, t or p first takes the sokuon forms unchanged (一個 いっこ,
# 一回 いっかい, 十冊 じゅっさつ, 八点 はってん); after the h row it changes its sound (below).
SOKUON_BEFORE = set('かきくけこさしすせそたちつてとぱぴぷぺぽ')
# Counters whose first kana changes after some numerals, as school grammars list them: (plain
# reading, kanji) -> (changed reading, the numeral sub-classes it follows).
COUNTER_SOUND_CHANGES = {
    ('ほん', '本'): [('ぽん', _SOKUON_NUMERALS), ('ぼん', (7, 27, 31))],
    ('ひき', '匹'): [('ぴき', _SOKUON_NUMERALS), ('びき', (7, 27, 31))],
    ('はい', '杯'): [('ぱい', _SOKUON_NUMERALS), ('ばい', (7, 27, 31))],
    ('わ', '羽'): [('ぱ', _SOKUON_NUMERALS)],
    ('ふん', '分'): [('ぷん', _SOKUON_NUMERALS + (7, 9, 27, 31))],
}
# Counters read natively after the native numerals (ふつか, みっか … とおか), as a reading of their own.
NATIVE_COUNTER_READINGS = {
    ('にち', '日'): [('か', (32, 33, 34, 13, 35, 37, 38, 40, 41))],
}
# A mask with bit 31 set names the native sub-classes (and 5, 13, 17, 29-31) by these bits instead.
NATIVE_MASK = 1 << 31
NATIVE_BITS = {5: 0x10, 13: 0x1000, 17: 0x10000, 29: 0x10000000, 30: 0x20000000, 31: 0x40000000, 32: 0x20, 33: 0x80,
               34: 0x100, 35: 0x2000, 36: 0x8000, 37: 0x20000, 38: 0x40000, 39: 0x100000, 40: 0x200000, 41: 0x1000000}


class Item:
    __slots__ = ('key', 'notation', 'code', 'gi', 'cost', 'src', 'lemma', 'lreading')

    def __init__(self, key, notation, code, gi, cost, src, lemma, lreading):
        self.key, self.notation, self.code, self.gi, self.cost, self.src, self.lemma = \
            key, notation, code, gi, cost, src, lemma
        self.lreading = lreading


class Builder:
    def __init__(self, log):
        self.log = log
        self.items = []
        self.kana_added = set()  # (key, code) of the noun items kana adverbs took (kana_adverb_classes)
        self.numeral_nouns = set()  # (key, notation) the corpus counts as 何 or 数 and a counter (何回)
        self.dropped = {}
        g = shipped_grammar.Grammar(log)
        g.build_word_groups()
        self.endings = {code: {e for e, _, _, _ in ents} for code, ents in g.groups.items()}
        self.cforms = g.cforms
        self.nouns = set()
        self.formal = set()  # formal nouns' kana spellings (こと とき ところ), put first
        self.bound = set()   # bound nouns spelt in two or more kanji (以下 以上 一方)
        self.suffix_counts = None  # (reading, suffix) -> corpus count; None: every suffix is kept
        self.known_prefixes = None  # (reading, prefix) UniDic has as a prefix; None: every numeral prefix is kept
        self.compound_counts = {}  # (key, notation) -> corpus count of a noun compound's record

    def drop(self, why):
        self.dropped[why] = self.dropped.get(why, 0) + 1

    def add(self, key, notation, code, gi, cost, src, lemma=None, lreading=None):
        if not ipadic.is_hira_reading(key):
            return self.drop('reading outside kana')
        if key[0] in 'ーゃゅょぁぃぅぇぉっゎ゛゜' or len(key) > 32 or len(notation) > 64 or not notation:
            return self.drop('key or notation out of bounds')
        self.items.append(Item(key, notation, code, gi, cost, src, lemma or notation, lreading or key))

    def read_set_phrases(self, path=None):
        """Greetings and set phrases (data/maindic/set-phrases.tsv) as greeting interjections, at
        the IPADIC cost of the commonest lexicon greeting: split, their verb forms came out as
        homophones (言って+きます, 小俣+セ氏+増した for おまたせしました)."""
        costs = [it.cost for it in self.items if it.code == GREETING_CODE and it.cost is not None]
        cost = min(costs) if costs else None
        n = 0
        with open(path or SET_PHRASES, encoding='utf-8') as fh:
            for line in fh:
                if line.startswith('#') or not line.strip():
                    continue
                key, notation = line.rstrip('\n').split('\t')
                self.add(key, notation, GREETING_CODE, gi_item(GREETING_CODE), cost, 'phrase')
                n += 1
        self.log('%d set phrases' % n)

    # ---- conjugating words

    def conj_lemma(self, rows, code_of, pos_kind):
        bases = sorted({hira_key(r.reading) for r in rows if r.cform == '基本形'})
        if not bases:
            return self.drop('lemma without base form')
        made = []
        for b in bases:
            base = next(r for r in rows if r.cform == '基本形' and hira_key(r.reading) == b)
            recs = self.conj_records(base, rows, code_of)
            if recs:
                made.append((b, recs))
        if not made:
            return
        ctype = rows[0].ctype
        forms = {stem_k + e for _, recs in made for code, stem_k, _ in recs for e in self.endings[code]}
        # Forms the group's own conjugation type lacks (ある's colloquial あ) are not checked.
        gtype = shipped_grammar.CONJ_GROUPS[made[0][1][0][0]][0]
        names = {cf for cf, _ in self.cforms.get(gtype, [])}
        for r in rows:
            if (ctype, r.cform) in shipped_grammar.DROPPED_FORMS or r.cform not in names:
                continue
            if hira_key(r.reading) not in forms:
                self.log('conjugation: %s (%s) form %s %s is not stem + ending; dropped'
                         % (r.base, ctype, r.cform, r.reading))
                return self.drop('conjugation does not reproduce IPADIC')
        for b, recs in made:
            # The cost of this reading's forms only (描く as えがく is common, as かく rare).
            stems = {key for _, key, _ in recs}
            costs = [r.cost for r in rows if r.cost is not None
                     and (len(recs) > 1 or any(hira_key(r.reading).startswith(k) for k in stems))]
            cost = min(costs) if costs else None
            for code, key, notation in recs:
                self.add(key, notation, code, gi_item(code), cost, pos_kind, rows[0].base, b)

    def conj_records(self, base, rows, code_of):
        reading = hira_key(base.reading)
        surface = base.surface
        ctype = base.ctype
        base_end = next((e for cf, e in self.cforms.get(ctype, []) if cf == '基本形'), None)
        if base_end is None:
            return self.drop('conjugation type without base form')
        if ctype in SPLIT:
            cut = 'くる' if ctype.startswith('カ変') else 'する'
            if not reading.endswith(cut):
                return self.drop('stem does not match')
            stem = reading[:-len(cut)]
            if surface.endswith('来る'):
                nstem = surface[:-1]
                recs = [(code, stem + k, nstem) for code, k in SPLIT[ctype]]
            elif surface.endswith(cut):
                nstem = surface[:-len(cut)]
                recs = [(code, stem + k, nstem + k) for code, k in SPLIT[ctype]]
            else:
                return self.drop('stem does not match')
            if ctype == 'サ変・スル' and stem:
                return self.drop('compound する')
        else:
            code = code_of(ctype, reading, surface)
            if code is None:
                return self.drop('conjugation type not kept (%s)' % ctype)
            end = hira_key(base_end)
            if not reading.endswith(end) or not surface.endswith(end) and end:
                return self.drop('stem does not match')
            stem = reading[:len(reading) - len(end)]
            nstem = surface[:len(surface) - len(end)] if end else surface
            if not stem:
                return self.drop('empty stem')
            recs = [(code, stem, nstem)]
        return recs

    def verb_code(self, ctype, reading, surface):
        if ctype == '五段・ラ行' and reading == 'ある':
            return 81
        if ctype == '五段・ワ行ウ音便' and reading not in ('とう', 'こう'):
            return None
        return VERB_CODES.get(ctype)

    def adj_code(self, ctype, reading, surface):
        code = ADJ_CODES.get(ctype)
        if code == 177 and reading.endswith('ない') and (reading == 'ない' or surface[:-2] in self.nouns):
            return 179
        if code == 177 and reading.endswith('よい') and (reading == 'よい' or surface[:-2] in self.nouns):
            return 181
        return code

    # ---- uninflected words

    def noun_like(self, r):
        pos, key, s = r.pos, hira_key(r.reading), r.surface
        p = pos[1:]
        if p[:1] == ('接尾',) and p[1:2] != ('助数詞',) and len(key) == 1 and r.cost is not None and \
                r.cost >= RARE_SHORT_SUFFIX and self.suffix_counts is not None and \
                self.suffix_counts.get((key, s), 0) < SUFFIX_KEEP_COUNT:
            # A rare one-kana suffix (湖 as こ, 粉 as こ) joins any noun before it into one clause:
            # 見湖とが (a surname and 湖) for みることが. Counters stay (3時, 第2話), and so do
            # suffixes the corpus writes often (優先度, 設定値).
            return self.drop('rare one-kana suffix')
        g = None
        if pos[0] == '名詞':
            if p[:1] == ('一般',):
                g = [gi_item(228)]
            elif p[:1] == ('サ変接続',):
                g = [gi_item(211)]
            elif p[:1] == ('形容動詞語幹',):
                # A noun too (必要が, 必要ない): the class of nouns that are adjectival nouns, whose
                # connection with ない, ある and a following noun the scores reward.
                g = [gi_item(184 if key in ('こんな', 'そんな', 'あんな', 'どんな') else 230)]
            elif p[:1] == ('副詞可能',):
                temporal = any(c in s for c in '日年月時朝昼晩夜週今昨明毎頃春夏秋冬')
                g = [gi_item(232 if temporal else 228)]
            elif p[:2] == ('代名詞', '一般'):
                if key in PRON_SHIJI:
                    c = 241
                elif key in PRON_FUTEI:
                    c = 242
                elif key == 'どこ':
                    c = 237
                elif key in ('だれ', 'どなた', 'どいつ'):
                    c = 235
                elif key == 'いつ':
                    c = 233
                else:
                    c = 240
                g = [gi_item(c)]
            elif p[:2] in (('非自立', '一般'), ('非自立', '副詞可能')) or p[:1] == ('引用文字列',):
                g = [gi_item(228)]
                if s == key:
                    self.formal.add((key, s))
                elif len(s) >= 2 and all(0x3400 <= ord(ch) <= 0x9FFF for ch in s):
                    self.bound.add((key, s))
            elif p[:1] == ('動詞非自立的',):
                g = [gi_item(211)]
            elif p[:1] == ('接続詞的',):
                g = [gi_item(262)]
            elif p[:2] == ('固有名詞', '一般'):
                g = [gi_item(243)]
            elif p[:3] == ('固有名詞', '人名', '姓'):
                g = [gi_item(246, 1)]
            elif p[:3] == ('固有名詞', '人名', '名'):
                g = [gi_item(247, 1)]
            elif p[:3] == ('固有名詞', '人名', '一般'):
                g = [gi_item(245, 1)]
            elif p[:2] == ('固有名詞', '組織'):
                g = [gi_item(252)]
            elif p[:3] == ('固有名詞', '地域', '国'):
                g = [gi_item(244, 0x3F, 5)]
            elif p[:3] == ('固有名詞', '地域', '一般'):
                concept = next((c for suf, c in PLACE_CONCEPT if s.endswith(suf) and len(s) > 1), 0)
                g = [gi_item(244, 0x3F, concept) if concept else gi_item(244, 0x3F)]
            elif p[:2] == ('接尾', '一般'):
                g = [gi_item(269, 0x1, second=ord('0'))]
            elif p[:2] == ('接尾', 'サ変接続'):
                g = [gi_item(269, 0x1, second=ord('1'))]
            elif p[:2] == ('接尾', '形容動詞語幹'):
                g = [gi_item(269, 0x1, second=ord('+'))]
            elif p[:2] == ('接尾', '副詞可能'):
                g = [gi_item(269, 0x1, second=ord('5'))]
            elif p[:2] == ('接尾', '地域'):
                g = [gi_item(270, PLACE_SUFFIX_TYPE.get(s, 5))]
            elif p[:2] == ('接尾', '人名'):
                g = [gi_item(271, 1)]
            elif p[:2] == ('接尾', '助数詞'):
                g = [counter_item(s, counter_mask(s, key))]
        elif pos[0] == '副詞':
            g = [gi_item(259 if key in SHIJI_ADV else 212)]
        elif pos[0] == '連体詞':
            g = [gi_item(261 if key in SHIJI_RENTAI else 260)]
        elif pos[0] == '接続詞':
            g = [gi_item(262)]
        elif pos[0] == '感動詞':
            g = [gi_item(GREETING_CODE if key in GREETINGS else 264)]
        elif pos[0] == '接頭詞':
            if p[:1] in (('名詞接続',), ('動詞接続',), ('形容詞接続',)):
                # The polite prefix is お, ご or 御; 雄 and 後 read お and ご are other prefixes.
                if key == 'お' and s in POLITE_PREFIXES:
                    g = [gi_item(267, 1)]
                elif key == 'ご' and s in POLITE_PREFIXES:
                    g = [gi_item(267, 2)]
                elif p[:1] == ('名詞接続',):
                    g = [gi_item(266, 1)]
            elif p[:1] == ('数接続',):
                if r.cost is not None and r.cost >= RARE_NUMERAL_PREFIX and self.known_prefixes is not None and \
                        (key, s) not in self.known_prefixes:
                    # A rare numeral prefix joins the noun it spells with a numeral and counter
                    # into one clause: 中(なか)+二+杯 for なかにはいって (中に入って).
                    return self.drop('rare numeral prefix')
                v = 5 if s == '第' else 6 if s in ('約', 'およそ', '計', '総', '全', '満', '築', '前', '翌') else 7
                g = [gi_item(268, v)]
        if g is None:
            return self.drop('part of speech not kept (%s)' % ','.join(pos))
        code = CODE_OF_GI.get(g[0][0] & 0x7F)
        self.add(key, s, code, g[0], r.cost, pos[0])

    def add_row(self, row, src):
        """Adds the records of an uninflected word from another source; answers how many."""
        before = len(self.items)
        self.noun_like(row)
        for x in self.items[before:]:
            x.src = src
        return len(self.items) - before

    # ---- the lexicons

    def read_ipadic(self):
        verbs, adjs, rest = {}, {}, []
        for name in ipadic.csv_names():
            if name in ('Postp.csv', 'Postp-col.csv', 'Auxil.csv', 'Symbol.csv', 'Others.csv', 'Filler.csv',
                        'Noun.number.csv', 'Noun.nai.csv'):
                continue
            for r in ipadic.read_csv(name):
                if r.pos[:2] == ('動詞', '自立'):
                    verbs.setdefault((r.base, r.ctype), []).append(r)
                elif r.pos[:2] == ('形容詞', '自立'):
                    adjs.setdefault((r.base, r.ctype), []).append(r)
                elif r.pos[0] in ('動詞', '形容詞'):
                    continue  # dependent verbs and adjectives are auxiliary words of the grammar
                elif r.pos[:2] == ('名詞', '代名詞') and r.pos[2:3] == ('縮約',):
                    continue
                elif r.pos[1:3] in (('非自立', '助動詞語幹'), ('非自立', '形容動詞語幹'), ('特殊', '助動詞語幹'),
                                    ('接尾', '特殊'), ('接尾', '助動詞語幹')):
                    continue
                else:
                    rest.append(r)
                    if r.pos[0] == '名詞':
                        self.nouns.add(r.surface)
        for _, rows in sorted(verbs.items()):
            self.conj_lemma(rows, self.verb_code, '動詞')
        for _, rows in sorted(adjs.items()):
            self.conj_lemma(rows, self.adj_code, '形容詞')
        # Nouns that take ない as one adjective (仕方ない, 申し訳ない): X+ない where Adj.csv lacks it.
        adj_bases = {base for base, _ in adjs}
        for r in ipadic.read_csv('Noun.nai.csv'):
            if r.surface + 'ない' not in adj_bases:
                key = hira_key(r.reading)
                self.add(key + 'な', r.surface + 'な', 179, gi_item(179), r.cost, '形容詞', r.surface + 'ない',
                         key + 'ない')
        for r in rest:
            self.noun_like(r)
            if r.pos[1:3] == ('接尾', '助数詞'):
                self.sound_changed_counter(r)

    def sound_changed_counter(self, r):
        """The readings a counter takes after the numerals that change its sound (いっぽん, さんぼん,
        ろっぴき) or after the native numerals (みっか), each accepting only those numerals; IPADIC has
        the kanji under its plain reading."""
        key = hira_key(r.reading)
        for changed, classes in COUNTER_SOUND_CHANGES.get((key, r.surface), ()):
            mask = 0
            for n in classes:
                mask |= 1 << (n - 1)
            self.add(changed, r.surface, COUNTER_CODE, counter_item(r.surface, mask), r.cost, r.pos[0], r.surface,
                     key)
        for native, classes in NATIVE_COUNTER_READINGS.get((key, r.surface), ()):
            mask = NATIVE_MASK
            for n in classes:
                mask |= NATIVE_BITS[n]
            self.add(native, r.surface, COUNTER_CODE, counter_item(r.surface, mask), r.cost, r.pos[0], r.surface,
                     key)

    def read_naist(self):
        have = {(it.key, it.notation) for it in self.items}
        added = 0
        for surface, reading, pos, ctype, cost in ipadic.read_naist():
            key = hira_key(reading)
            if pos[0] not in ('名詞', '副詞', '動詞', '形容詞') or pos[1:2] in (('数',), ('接尾',), ('非自立',)):
                continue
            if pos[0] in ('動詞', '形容詞'):
                if pos[1:2] != ('自立',):
                    continue
                r = _NaistRow(surface, reading, pos, ctype)
                before = len(self.items)
                self.conj_lemma_naist(r)
                if len(self.items) > before:
                    it = self.items[-1]
                    if (it.key, it.notation) in have:
                        del self.items[before:]
                    else:
                        for x in self.items[before:]:
                            x.src = 'naist'
                        added += len(self.items) - before
                continue
            if (key, surface) in have:
                continue
            added += self.add_row(_NaistRow(surface, reading, pos, ctype), 'naist')
        self.log('NAIST-jdic adds %d records' % added)

    def read_compounds(self, counts):
        """Noun-suffix compounds the corpus writes often (一般的, 安全性, 自動化) and the lexicon lacks,
        as adjectival nouns (的), サ変 nouns (化) and nouns (性, 用, 内 …); katakana words MeCab did not know
        (ダイアログ) as nouns, or as サ変 nouns where the corpus writes them before する (インストールする),
        as it does some katakana nouns of the lexicon."""
        have = {(it.key, it.notation) for it in self.items}
        noun_count = {}
        for (reading, notation, cls), n in counts.items():
            if cls in ('N', 'KATA'):
                noun_count[(reading, notation)] = noun_count.get((reading, notation), 0) + n
        sahen = {(reading, notation) for (reading, notation, cls), n in counts.items()
                 if cls == 'KATAS' and n >= corpus.COMPOUND_MIN
                 and n >= SAHEN_SHARE * noun_count.get((reading, notation), 0)}
        added = self.add_sahen(sahen)
        for (reading, notation, cls), _ in sorted(counts.items()):
            pos = COMPOUND_POS.get(notation[-1]) if cls == 'CMP' else None
            if cls == 'KATA':
                pos = ('名詞', 'サ変接続') if (reading, notation) in sahen else ('名詞', '一般')
            if pos is None or (reading, notation) in have or not ipadic.is_hira_reading(reading):
                continue
            added += self.add_row(_NaistRow(notation, ipadic.hira_to_kata(reading), pos, ''), 'corpus')
        self.log('corpus compounds add %d records' % added)

    def add_sahen(self, spellings):
        """A サ変 item beside each plain noun item of the lexicon whose (key, notation) is in
        spellings (the corpus writes it before する); the number added."""
        nouns = [it for it in self.items if it.code == 228 and (it.key, it.notation) in spellings]
        for it in nouns:
            self.add(it.key, it.notation, 211, gi_item(211), it.cost, it.src, it.lemma, it.lreading)
        return len(nouns)

    def read_noun_compounds(self, counts):
        """Two nouns the corpus writes together often (利用+可能, 伝送+線路, ファイル+システム), or a
        kanji prefix and a noun (各+タイル: a prefix forms no clause with the noun after it), as one
        word where the lexicon lacks it, with the part of speech of its second noun: a split into
        rarer words, or a particle between them (プレビューが|面), beats the two nouns. A pair the
        corpus writes before する as often as a katakana noun needs to be one (SAHEN_SHARE) is a サ変
        noun too, added or of the lexicon: ダブルクリックする (クリック's first item is a noun, and
        データセット, whose セット is a サ変 noun too, is none)."""
        sahen = {(r.replace('+', ''), w.replace('+', '')) for (r, w, cls), n in counts.items()
                 if cls == 'NNS' and n >= corpus.COMPOUND_MIN and n >= SAHEN_SHARE * counts.get((r, w, 'NN'), 0)}
        self.add_sahen(sahen)
        nouns, prefixes = {}, set()
        for it in self.items:
            if it.code in NOUN_COMPOUND_CODES:
                nouns.setdefault((it.key, it.notation), it)
            elif it.code == 266:
                prefixes.add((it.key, it.notation))
        have = {(it.key, it.notation) for it in self.items}
        # (a prefix pair spelled as a word of the lexicon, or as a pair of nouns, is a misread
        # word: 入+力行 for 入力+行; a one-character noun after a prefix is mostly the head of a
        # longer compound: 各+子 of 各+子プロセス)
        spelled = {notation for _, notation in have} | \
            {notation.replace('+', '') for (_, notation, cls) in counts if cls == 'NN'}
        added = 0
        for (reading, notation, cls), n in sorted(counts.items()):
            if cls not in ('NN', 'PN') or n < NOUN_COMPOUND_MIN or \
                    cls == 'PN' and (notation.replace('+', '') in spelled or len(notation.split('+')[1]) < 2):
                continue
            (r1, r2), (n1, n2) = reading.split('+'), notation.split('+')
            second = nouns.get((r2, n2))
            if not second or (r1, n1) not in (nouns if cls == 'NN' else prefixes) or (r1 + r2, n1 + n2) in have:
                continue
            key, whole = r1 + r2, n1 + n2
            if not ipadic.is_hira_reading(key):
                continue
            have.add((key, whole))
            self.add(key, whole, second.code, gi_item(second.code), None, 'compound', whole, key)
            if second.code == 228 and (key, whole) in sahen:
                self.add(key, whole, 211, gi_item(211), None, 'compound', whole, key)
            self.compound_counts[(key, whole)] = n
            added += 1
        self.log('noun compounds add %d records' % added)

    def read_edict_katakana(self, path=EDICT):
        """Katakana headwords of EDICT the lexicon lacks (アメシスト, トナカイ, シリコン), as nouns
        ranked as NAIST-jdic's: a loanword typed in hiragana was cut into kanji words (雨|死す|戸)."""
        have = {(it.key, it.notation) for it in self.items}
        added = 0
        with open(path, encoding='euc_jp', errors='replace') as fh:
            for line in fh:
                for h in line.split(' ', 1)[0].split(';'):
                    h = re.sub(r'\(.*?\)', '', h)  # (P), (iK) and such marks of a headword
                    if not _KATAKANA_WORD.match(h) or len(h) < 2:
                        continue
                    key = ipadic.kata_to_hira(h)
                    if (key, h) in have or not ipadic.is_hira_reading(key):
                        continue
                    have.add((key, h))
                    added += self.add_row(_NaistRow(h, h, ('名詞', '一般'), ''), 'edict')
        self.log('EDICT adds %d katakana words' % added)

    def read_edict_nouns(self, general=None, path=EDICT):
        """Nouns of EDICT written with a kanji that the lexicon lacks (懐中電灯, 大部分, 衣料品):
        those EDICT marks as common (P), those general text writes (general: libkkc-data's table;
        None takes every one), and those of three or more characters, as nouns ranked as
        NAIST-jdic's; サ変 and adjectival nouns by EDICT's tags; the common pronouns it lists (私たち:
        IPADIC splits them, and no suffix follows a pronoun in a clause)."""
        have = {(it.key, it.notation) for it in self.items}
        added = 0
        with open(path, encoding='euc_jp', errors='replace') as fh:
            for line in fh:
                m = re.match(r'^(\S+) \[(\S+)\] /\(([^)]*)\)', line)
                tags = set(m.group(3).split(',')) if m else set()
                # Pronouns only as EDICT's common spellings (私たち, 彼ら; not あなた達, usually kana).
                if 'n' not in tags and ('pn' not in tags or '(P)' not in line or '(uk)' in line):
                    continue
                pos = ('名詞', '代名詞', '一般') if 'pn' in tags else ('名詞', 'サ変接続') if 'vs' in tags else \
                    ('名詞', '形容動詞語幹') if 'adj-na' in tags else ('名詞', '一般')
                for h in m.group(1).split(';'):
                    h = re.sub(r'\(.*?\)', '', h)
                    if not any(_kanji(c) for c in h):
                        continue
                    for r in m.group(2).split(';'):
                        key = ipadic.kata_to_hira(re.sub(r'\(.*?\)', '', r))
                        if (key, h) in have or not ipadic.is_hira_reading(key):
                            continue
                        if general is not None and '(P)' not in line and (key, h) not in general and \
                                len(h) < EDICT_NOUN_LENGTH:
                            continue
                        have.add((key, h))
                        added += self.add_row(_NaistRow(h, r, pos, ''), 'edict')
        self.log('EDICT adds %d nouns' % added)

    def kana_adverb_classes(self, counts):
        """A kana adverb the counted text writes more often than its one kanji spelling, and ten
        times or more (すぐ 764, 直ぐ 4), takes that spelling's noun items too: IPADIC gives 直ぐ a
        形容動詞 item beside the adverb and すぐ the adverb only, so すぐに came out as 直ぐ+に. The
        items added are kept in the ranking though their class counts no kana use (kana_added)."""
        by_key = {}
        for it in self.items:
            by_key.setdefault(it.key, []).append(it)
        for key, group in by_key.items():
            kanji = {it.notation for it in group if it.code == ADVERB_CODE and any(map(_kanji, it.notation))}
            if len(kanji) != 1:
                continue
            twin = [it for it in group if it.notation in kanji]
            twin_written = max(counts.get((it.lreading, it.lemma, 'ADV'), 0) for it in twin)
            for adv in [it for it in group if it.notation == key and it.code == ADVERB_CODE]:
                written = counts.get((adv.lreading, adv.lemma, 'ADV'), 0)
                if written < KANA_ADVERB_COUNT or written <= twin_written:
                    continue
                have = {it.code for it in group if it.notation == key}
                for it in twin:
                    if it.code in NOUN_CODES and it.code not in have:
                        self.add(key, key, it.code, it.gi, it.cost, it.src, adv.lemma, adv.lreading)
                        self.kana_added.add((key, it.code))
                        have.add(it.code)
        self.log('kana adverbs take %d noun items of their kanji spelling' % len(self.kana_added))

    def sahen_adjectival_nouns(self, gaps, general):
        """An adjectival noun spelt with a kanji that general text writes before し or する nearly
        as often as before its likeliest follower (gaps: kkc.read_sahen_nouns; SAHEN_GAP) takes
        する's forms too: IPADIC has 無理 and 寝坊 as adjectival nouns only, so むりしないで came
        out ムリ市内で. A kana spelling's し is mostly a verb's (あらわ+し: 表し), and a word general
        text writes once says nothing."""
        sahen = {(it.key, it.notation) for it in self.items if it.code == SAHEN_NOUN_CODE}
        added = 0
        for it in list(self.items):
            k = (it.key, it.notation)
            if it.code == ADJECTIVAL_NOUN_CODE and k not in sahen and gaps.get(k, SAHEN_GAP) < SAHEN_GAP and \
                    any(map(_kanji, it.notation)) and general.get(k, 0) > 0:
                self.add(it.key, it.notation, SAHEN_NOUN_CODE, gi_item(SAHEN_NOUN_CODE), it.cost, it.src,
                         it.lemma, it.lreading)
                sahen.add(k)
                added += 1
        self.log('%d adjectival nouns take する too' % added)

    def drop_unattested_names(self, counts, general):
        """Place and organisation names that neither the corpus nor general text writes (most of
        IPADIC's 72,999 place names): they made the dictionary larger and cut other words. Also
        the names spelled with numeral kanji only (五, 八, 十二), and the places and organisations read
        as a numeral (余 as よ): the numerals write them, and as names they took place suffixes from
        numerals' counters (五島で for 五時まで, 余島で for 四時まで)."""
        keep = []
        for it in self.items:
            if it.code in PLACE_AND_NAME_CODES and (it.key, it.notation) not in general and \
                    not counts.get((it.lreading, it.lemma, 'N')):
                self.drop('place or organisation name written nowhere')
                continue
            if it.code in PLACE_AND_NAME_CODES and all(ch in NUMERAL_WORD_KANJI for ch in it.notation) or \
                    it.code in PLACE_CODES and it.key in NUMERAL_READINGS:
                self.drop('name spelled as a numeral')
                continue
            keep.append(it)
        self.items = keep

    def drop_unattested_nouns(self, counts, general, uni, skk_order, edict_entries=None):
        """Nouns of IPADIC and NAIST-jdic that no other source knows: neither the counted text nor
        libkkc-data's table writes them, and UniDic, SKK-JISYO.L and EDICT lack them (51,785 items,
        about 30,000 records): candidates no user looks for, which made the dictionary larger."""
        known = {(e.reading, e.written) for e in (edict.entries(EDICT) if edict_entries is None else edict_entries)}
        keep = []
        for it in self.items:
            if it.code in UNATTESTED_CODES and it.src not in ('corpus', 'compound', 'edict') and \
                    not counts.get((it.lreading, it.lemma, 'N')) and (it.key, it.notation) not in general and \
                    (it.lreading, it.lemma, unidic.word_class(it.code)) not in uni and \
                    (it.key, it.notation) not in skk_order and (it.key, it.notation) not in known and \
                    (it.lreading, it.lemma) not in known:
                self.drop('noun no source but the lexicon knows')
                continue
            keep.append(it)
        self.items = keep

    def drop_adverb_shadows(self, counts):
        """Kanji サ変 verbs and nouns (and the verbs' サ行 godan twins) whose stem reads as a
        demonstrative adverb (奏する, 抗する, 航: そう, こう) that the corpus hardly writes: as one word
        they beat the adverb and する (奏すれば for そうすれば)."""
        keep = []
        for it in self.items:
            if it.code in (141, 33, 211) and it.key in SHIJI_ADV and it.notation != it.key and \
                    counts.get((it.lreading, it.lemma, unidic.word_class(it.code)), 0) < SHADOW_COUNT:
                self.drop('word that shadows a demonstrative adverb and する')
                continue
            keep.append(it)
        self.items = keep

    def drop_mixed_spellings(self, counts):
        """NAIST-jdic nouns written with kana for some of their kanji (政治か, 深や) where the
        lexicon has the same word in common kanji (政治家, 深夜) and the corpus does not write
        the mixed spelling more often: as words of their own they beat the kanji word's clause
        (政治か read as 政治 + か). A spelling whose kanji are not all common (ふく射 for 輻射)
        stays, as newspapers write it."""
        kanji = {}
        for it in self.items:
            if it.code in NOUN_CODES and all(map(_kanji, it.notation)) and not uncommon_kanji(it.notation):
                kanji.setdefault(it.key, set()).add(it.notation)
        keep = []
        for it in self.items:
            if it.src == 'naist' and it.code in NOUN_CODES and it.key in kanji and _mixed(it.notation):
                pattern = re.compile(''.join(re.escape(run) if _kanji(run[0]) else '[%s]+' % _KANJI_RANGES
                                             for run in _RUNS.findall(it.notation)))
                n = counts.get((it.lreading, it.lemma, 'N'), 0)
                if any(pattern.fullmatch(k) and counts.get((it.key, k, 'N'), 0) >= n for k in kanji[it.key]):
                    self.drop('noun with kana for common kanji beside its kanji spelling')
                    continue
            keep.append(it)
        self.items = keep

    def conj_lemma_naist(self, r):
        # A lemma entry: its forms are made from the ending table, so only the stem is checked.
        code_of = self.verb_code if r.pos[0] == '動詞' else self.adj_code
        rows = [r]
        r.cform = '基本形'
        self.conj_lemma(rows, code_of, r.pos[0])


SHADOW_COUNT = 10        # a サ変 word read as a demonstrative adverb is kept from this many uses on
KANA_ADVERB_COUNT = 10   # a kana adverb written this often, and more than its kanji spelling, takes its noun items
NOUN_CODES = {228, 211, 230, 231, 232}  # nouns, サ変 nouns, adjectival and adverbial nouns
SAHEN_NOUN_CODE, ADJECTIVAL_NOUN_CODE = 211, 230
SAHEN_GAP = 3000  # libkkc bigram cost above an adjectival noun's likeliest follower from which し or する is not its use
UNATTESTED_CODES = {228, 211, 230, 231, 243}  # nouns and proper nouns no source but the lexicon knows
_KANJI_RANGES = '\u3400-\u9fff\uf900-\ufaff'  # as ipadic.is_kanji
_RUNS = re.compile('[%s]+|[^%s]+' % (_KANJI_RANGES, _KANJI_RANGES))


def _mixed(notation):
    """Whether a spelling has both kanji and hiragana."""
    return any(_kanji(ch) for ch in notation) and any(_hira(ch) for ch in notation)


NOUN_COMPOUND_MIN = 3    # two nouns the corpus writes together this often are a word
NOUN_COMPOUND_CODES = {228, 211, 230, 231}  # nouns, サ変 nouns, adjectival nouns

COMPOUND_POS = {'的': ('名詞', '形容動詞語幹'), '化': ('名詞', 'サ変接続')}
COMPOUND_POS.update((s, ('名詞', '一般')) for s in '性用内製者率版式型時家')


class _NaistRow:
    def __init__(self, surface, reading, pos, ctype):
        self.surface, self.reading, self.pos, self.ctype = surface, reading, pos, ctype
        self.cform, self.base, self.cost = '基本形', surface, None


CODE_OF_GI = {v: k for k, v in CLASS.items()}
POLITE_PREFIXES = {'お', 'ご', '御'}
PROPER_CODES = {243, 244, 245, 246, 247, 252}
PERSON_SUFFIX_CODE = 271  # 名詞,接尾,人名: さん, 君, 様, ちゃん
# Demonstratives, interrogatives, conjunctions, interjections: usually written in kana.
KANA_FIRST_CODES = {233, 235, 237, 241, 242, 259, 261, 262, 263, 264, 265}
# Words written in kana in their common use (the 2010 cabinet notice on kanji in official
# writing, 公用文における漢字使用等について, 1(2)), by lemma reading: ここにいる, 利用ができる,
# 次のとおり, 現在のところ, 1万円になる, 行かない; and あなた, whose kanji spelling 貴方 needs a
# reading outside the 常用漢字表 (1(1)). とき is left out: 時 is the noun's usual spelling.
KANA_USUAL = {'ある', 'いる', 'こと', 'できる', 'とおり', 'ところ', 'なる', 'ほか', 'もの', 'ゆえ', 'わけ', 'ない',
              'ほど', 'あなた'}
# Record order (UniDic's cost scale; tuned on the development corpus of bench/conversion.sh):
PROPER_OFFSET = 4000     # proper nouns after common words
PERSON_CODES = {245, 246, 247, 248, 249}
GIVEN_NAME_CODES = {247, 249}
SURNAME_CODES = {246, 248}
COMMON_SURNAME_NATS = 3.5  # general text writes a surname of two kanji or more this often: no weak follower (田中)
PERSON_NAME_COST = 9000  # a person name general text never writes (rare),
PERSON_NAME_WEIGHT = 3500  # less this per nat of how often it writes its kanji spelling (libkkc-data)
KATAKANA_OFFSET = 2500   # a katakana spelling of a kana key after the others (but a loanword's)
KATAKANA_SEEN = 20       # or one the corpus writes this often (アメリカ, ロシア)
NAIST_OFFSET = 500       # NAIST-jdic words (no cost): their group's 75th percentile, plus this
UNMATCHED_OFFSET = 3000  # words UniDic lacks are rarer than their IPADIC cost says
VARIANT_STEP = 1000      # a spelling that is not its lemma's usual one
UNCOMMON_KANJI_OFFSET = 1000  # a spelling with a kanji outside the 常用漢字表 (斃死 after 兵士)
BOUND_NOUN_STEP = 1500   # bound nouns in kanji (以下 before 異化): common words UniDic's costs underrate
RARE_SHORT_SUFFIX = 9000  # IPADIC cost from which a one-kana suffix is left out,
SUFFIX_KEEP_COUNT = 50    # unless the corpus counts it this often as a suffix
RARE_NUMERAL_PREFIX = 9000  # IPADIC cost from which a numeral prefix UniDic lacks as a prefix is left out
SAHEN_SHARE = 0.02       # of a katakana noun's count written before する: it is a サ変 noun too
EVERYDAY_SCALE = 14      # everyday text (games), a fifteenth of the counted text, weighs as much as the rest among homophones
CORPUS_WEIGHT = 2500          # less per nat of how often a spelling is written (corpus counts)
GENERAL_WEIGHT = 1500    # per nat of how often general text writes a kanji spelling (libkkc-data), among its homophones
VERB_GENERAL_WEIGHT = 2300  # the same among verbs: the counted text writes few everyday verbs (寝る 3 times,
                             # as 練る) and its everyday part too few to weigh (練る twice)
SKK_WEIGHT = 3000        # per nat of an uninflecting kanji spelling's rank in SKK-JISYO.L, among its homophones
KANA_SILENT = 20         # uses below which the counted text says nothing of a word's kana or kanji spelling,
KANA_GENERAL_GAP = 1.0   # and the nats by which general text must prefer the kanji one (一人 before ひとり)
NOUN_STEM_GAP = 2.0      # nats by which general text must prefer a noun to an 一段 stem of its key (家, 言え)
SPELLING_SHARE = 0.05    # of a spelling's count under other readings, where its own reading has none
DEMOTE_FROM = 0          # records from this cost on, but a key's first, get the demoting item
DEMOTE_GAP = 10000       # and nouns this far behind the key's first (渡し after 私)
SHADOW_PARTICLES = set('にはがをでとものへ')  # (以下+に for いかに)
INDEFINITE_CODES = {233, 235, 237, 242}  # interrogative pronouns of time, person, place and thing (+か: 何か, 誰か)
ADVERB_CODE = 212
TE_ENDING = {147: 'して', VERB_CODES['一段']: 'て'}  # サ変・−スル and 一段 verbs' て forms
DEMOTE = bytes([0xF0, 0x01])  # guidance item: kind 1, no pattern (the word scores lower)
RARE_FROM = 3000          # records from this cost on also get RARE
RARE = bytes([0xF0, 0x11])  # guidance item: kind 2, no pattern (the word is a weak follower of a clause)
# 連用 ending of each godan group: a verb stem spelling another verb's 連用 form (生き, いき: 行+き)
# is demoted when that verb is much more common (no frequency signal crosses keys otherwise).
RENYO_ENDING = {1: 'き', 9: 'き', 17: 'き', 25: 'ぎ', 33: 'し', 41: 'ち', 49: 'に', 57: 'び', 65: 'み', 73: 'り',
                81: 'り', 93: 'い', 105: 'い', 113: 'い', 147: 'し'}
SHADOW_MARGIN = 2000
UNSEEN_FIRST_CODES = {228, 211, 230, 231}  # a key's first noun the corpus writes fewer times than
UNSEEN_FIRST_COUNT = 5  # this, and general text hardly more (nats),
UNSEEN_FIRST_NATS = 2.0  # is demoted too (市内 for しない)
NUMERAL_COUNTER_COUNT = 100  # a counter the counted text writes this often (after digits),
NUMERAL_RIVAL_COUNT = 50     # and a noun of a numeral and its reading written fewer times and in general
NUMERAL_RIVAL_NATS = 2.0     # text hardly more (nats): the noun is demoted (誤字 beside 五時)
NUMERAL_KANJI = set('〇一二三四五六七八九十百千万億兆何数０１２３４５６７８９')  # a numeral spelling's first character
PLACE_AND_NAME_CODES = (244, 252, 245, 246, 247, 248, 249)  # places, organisations and person names
PLACE_CODES = (244, 252)  # places and organisations
NUMERAL_WORD_KANJI = set('〇一二三四五六七八九十百千万億兆')  # the numerals' own kanji
FULLWIDTH_TO_KANJI = str.maketrans('０１２３４５６７８９', '〇一二三四五六七八九')
COMMON_NOUN_LENGTH = 4  # kana from which a noun EDICT marks common is neither rare nor unseen-demoted
# Readings of the kanji numerals before a counter (the sokuon forms too): a noun that one of them
# and a common counter spell keeps its marks (山菜: 三+歳).
NUMERAL_READINGS = ('いち', 'いっ', 'に', 'さん', 'し', 'よん', 'よ', 'ご', 'ろく', 'ろっ', 'なな', 'しち', 'はち',
                    'はっ', 'きゅう', 'く', 'じゅう', 'じゅっ', 'じっ', 'ひゃく', 'ひゃっ', 'せん', 'まん', 'なん')
UNIONS = [({141, 33}, 147), ({158, 130}, 163), ({228, 230, 211}, 231), ({211, 230}, 231), ({228, 230}, 230)]


_JOYO = None


def uncommon_kanji(notation):
    """Whether the notation has a kanji outside the 常用漢字表 (data/maindic/grades.txt, grades 1-7)."""
    global _JOYO
    if _JOYO is None:
        _JOYO = set()
        with open(GRADES, encoding='utf-8') as fh:
            for line in fh:
                if line.strip() and not line.startswith('#'):
                    _JOYO.update(line.split(None, 1)[1].strip())
    return any(_kanji(ch) and ch not in _JOYO for ch in notation)


def _loanword(notation):
    """A katakana spelling with a mark native words' katakana spellings lack (ページ, フォルダ): the
    loanword's own spelling, which a kanji one (頁) must not push back."""
    return _all_katakana(notation) and any(ch in 'ーァィゥェォヴ' for ch in notation)


def _all_katakana(s):
    return all(0x30A1 <= ord(c) <= 0x30FA or c == 'ー' for c in s)


def rank(builder, uni=None, counts=None, general=None, everyday=None, skk_order=None, archaic=frozenset()):
    """Records: (key, notation) -> merged GI items, ordered per key (uni: the UniDic cost table,
    by default data/maindic/unidic-costs.tsv; everyday: the counts of everyday text alone;
    skk_order: SKK-JISYO.L's ranks, none by default; archaic: the (reading, spelling) pairs EDICT
    marks archaic, edict_archaic)."""
    # The items of a record: by cost relative to their part-of-speech group (NAIST words, with
    # no comparable cost, at the median).
    by_code = {}
    for it in builder.items:
        if it.src != 'naist' and it.cost is not None:
            by_code.setdefault(it.code, []).append(it.cost)
    stats = {}
    for code, costs in by_code.items():
        costs.sort()
        n = len(costs)
        p10, p50, p90 = costs[n // 10], costs[n // 2], costs[min(n - 1, n * 9 // 10)]
        stats[code] = (p50, max(1, p90 - p10))
    recs = {}
    for it in builder.items:
        if it.cost is None or it.src == 'naist':
            r = 0.5
        else:
            p50, spread = stats.get(it.code, (it.cost, 1))
            r = max(-4.0, min(4.0, (it.cost - p50) / spread))
        rec = recs.setdefault((it.key, it.notation), {'items': [], 'r': 9.0, 'cost': 1 << 30})
        rec['items'].append((r, it.cost if it.cost is not None else 1 << 20, it.code, it.gi))
        rec['r'] = min(rec['r'], r)
        rec['cost'] = min(rec['cost'], it.cost if it.cost is not None else 1 << 20)
    # Record order: UniDic's lemma cost where it has the lemma (IPADIC ranks 十寸 before 時 and
    # 嗚呼 before ああ); elsewhere IPADIC's, moved onto UniDic's scale by the median difference
    # over the lemmas both have.
    if uni is None:
        uni = unidic.read()
    if counts is None:
        counts = corpus.read()
    if general is None:
        general = kkc.read()
    if everyday is None:
        everyday = {}
    # How much more a spelling weighs with everyday text counted EVERYDAY_SCALE times (used
    # only to reorder homophones, below): (key, notation) -> cost units.
    everyday_gain = {}
    by_spelling = {}
    for (reading, notation, cls), n in counts.items():
        by_spelling[(notation, cls)] = by_spelling.get((notation, cls), 0) + n
    builder.log('corpus counts for %d lemmas' % len(counts))

    def ukey(it):
        return it.lreading, it.lemma, unidic.word_class(it.code)

    diffs = sorted(uni[ukey(it)][1] - it.cost for it in builder.items
                   if it.cost is not None and it.src != 'naist' and ukey(it) in uni)
    shift = diffs[len(diffs) // 2] if diffs else 0
    builder.log('UniDic costs for %d lemmas; IPADIC costs shifted by %d' % (len(uni), shift))
    # A noun spelt as a verb's 連用 form that IPADIC lacks as a noun (終わり) is counted as the
    # verb: MeCab reads it so. Where UniDic has it as its lemma's usual spelling, it takes the
    # count of the lemma's other kanji spellings, which MeCab reads as the noun (終り, 終): else
    # they came first (これで終に).
    renyo_spellings = set()
    ipadic_nouns = {(it.key, it.notation) for it in builder.items if it.src == '名詞'}
    for it in builder.items:
        if it.code in RENYO_ENDING:
            renyo_spellings.add((it.key + RENYO_ENDING[it.code], it.notation + RENYO_ENDING[it.code]))
        elif it.code == VERB_CODES['一段']:  # the stem is the 連用 form
            renyo_spellings.add((it.key, it.notation))
    lemma_count = {}  # (key, UniDic lemma and kanji costs) -> the count of the commonest noun spelling
    for it in builder.items:
        u = uni.get(ukey(it))
        if u is not None and unidic.word_class(it.code) == 'N' and it.lemma.startswith(it.notation) and \
                any(_kanji(ch) for ch in it.notation):
            k = (it.key, u[0], u[2])
            lemma_count[k] = max(lemma_count.get(k, 0), counts.get(ukey(it), 0))
    group_p75 = {}
    for code, costs in by_code.items():
        group_p75[code] = costs[len(costs) * 3 // 4]
    # A spelling's cost: its lemma's, plus a step when it is not the lemma's usual spelling (kanji,
    # or kana for function-like words and formal nouns), half the gap to the lemma's best kanji
    # spelling for rarer kanji ones (謂う after 言う); katakana spellings of kana keys last.
    order_of, info_of = {}, {}
    builder.common_surnames = set()
    for it in builder.items:
        key, notation = it.key, it.notation
        kata = ipadic.hira_to_kata(key)
        kana_first = (key, notation) in builder.formal or it.code in KANA_FIRST_CODES or \
            it.lreading in KANA_USUAL
        # UniDic's costs of katakana spellings are far too low (ソウサ -1216, 操作 4892), but a
        # loanword's own lemma has the cost of a word (カート 283): without it, IPADIC's cost
        # made カート rare, and かーとに came out カーとに.
        u = uni.get(ukey(it)) if notation != kata or notation == key or \
            (_all_katakana(it.lemma) and _loanword(notation)) else None
        if u is None:
            # (UniDic splits a numeral and counter as MeCab does: 何回 unmatched is no rarer; so it
            # does a greeting: いただき+ます, 行っ+て+き+ます)
            c = (group_p75.get(it.code, 8000) + NAIST_OFFSET if it.cost is None or it.src == 'naist'
                 else it.cost) + shift + (UNMATCHED_OFFSET if uni and (key, notation) not in builder.numeral_nouns
                                          and it.code != GREETING_CODE else 0)
            own = c
        else:
            lc, own, kc = u
            c = lc
            if notation == key:
                if not kana_first and kc != own:
                    c += VARIANT_STEP
            elif notation != kata:
                c += max(0, own - kc) // 2 + (VARIANT_STEP if kana_first else 0)
        if uncommon_kanji(notation):
            c += UNCOMMON_KANJI_OFFSET
        if (key, notation) in builder.bound:
            c -= BOUND_NOUN_STEP
        if notation == kata and notation != key and not _loanword(notation) and \
                counts.get((it.lreading, it.lemma, unidic.word_class(it.code)), 0) < KATAKANA_SEEN:
            c += KATAKANA_OFFSET
            variant = 2
        elif notation == key:
            variant = 0 if kana_first else 1
        else:
            variant = 1 if kana_first else 0
        if it.code in PERSON_CODES:
            # A person name by how often general text writes it: the lexicons' costs of names
            # say little (ハナ子 before 花子, 太郎 rarer than most surnames). Only a given name of
            # two or more characters may come out common (not a weak follower): a surname, a
            # one-kanji or a kana name is mostly another word in general text (葉山, 千, かね).
            nats = general.get((key, notation), 0) if any(_kanji(ch) for ch in notation) else 0
            c = PERSON_NAME_COST - int(PERSON_NAME_WEIGHT * nats) + \
                (UNCOMMON_KANJI_OFFSET if uncommon_kanji(notation) else 0) + (KATAKANA_OFFSET if variant == 2 else 0)
            if it.code not in GIVEN_NAME_CODES or len(notation) < 2:
                c = max(c, RARE_FROM)
            if it.code in SURNAME_CODES and len(notation) >= 2 and all(_kanji(ch) or ch == '々' for ch in notation) \
                    and nats >= COMMON_SURNAME_NATS:
                builder.common_surnames.add((key, notation))
        elif it.code in PROPER_CODES:
            c += PROPER_OFFSET
        # How often the spelling is written in the corpus (its lemma's count, for the lemma's
        # own spelling or stem): the costs' rank of homonyms is often far off (還啓 before 関係).
        n = 0
        if it.lemma.startswith(notation):
            cls = unidic.word_class(it.code)
            if it.src == 'corpus':
                cls = 'KATA' if _all_katakana(it.lemma) else 'CMP'
            n = counts.get((it.lreading, it.lemma, cls), 0) if it.src != 'compound' else \
                builder.compound_counts.get((key, notation), 0)
            if not n and cls == 'N' and notation != key and (key, notation) in renyo_spellings and \
                    (key, notation) not in ipadic_nouns and u is not None and u[1] == u[0]:
                n = lemma_count.get((key, u[0], u[2]), 0)
            if not n:
                # MeCab gave the spelling another reading every time (値 as ね, never あたい):
                # a share of its count under all readings.
                n = by_spelling.get((it.lemma, cls), 0) * SPELLING_SHARE
            c -= int(CORPUS_WEIGHT * math.log1p(n))
            if it.src not in ('compound', 'corpus'):
                e = everyday.get((it.lreading, it.lemma, cls), 0)
                gain = CORPUS_WEIGHT * (math.log1p(n + (EVERYDAY_SCALE - 1) * e) - math.log1p(n))
                everyday_gain[(key, notation)] = max(everyday_gain.get((key, notation), 0), gain)
        o = (c, variant, own)
        k = (key, notation)
        order_of[k] = min(order_of.get(k, o), o)
        info = info_of.setdefault(k, {'codes': set(), 'kana_first': False, 'own': None,
                                      'uncommon': uncommon_kanji(notation), 'count': 0, 'by_code': {},
                                      'lemmas': set()})
        info['count'] = max(info['count'], n)
        info['codes'].add(it.code)
        info['kana_first'] |= kana_first
        if u is not None:
            info['own'] = own if info['own'] is None else min(info['own'], own)
            info['lemmas'].add((u[0], u[2]))  # UniDic's lemma and kanji costs: the word whatever its spelling
        # The same per part of speech: a kana record merges words of several (お: the prefix and
        # the kana spellings of 置く, 押す ...), each weighed against its own kanji rivals.
        bc = info['by_code'].setdefault(it.code, {'order': o, 'count': 0, 'own': None, 'kana_first': False})
        bc['order'] = min(bc['order'], o)
        bc['count'] = max(bc['count'], n)
        bc['kana_first'] |= kana_first
        if u is not None:
            bc['own'] = own if bc['own'] is None else min(bc['own'], own)
    # A katakana spelling of a native word (オヤスミ) comes after the key's hiragana one, whatever
    # the lexicon's cost of it: UniDic gives such spellings none, so IPADIC's stood against UniDic's.
    # Not where the counted text or general text writes the katakana one more (レンガ, トンボ, ネコ).
    spelled = {}
    for (reading, notation, _), n in counts.items():
        spelled[(reading, notation)] = spelled.get((reading, notation), 0) + n
    for (key, notation), o in order_of.items():
        if o[1] == 2 and (key, key) in order_of and o[0] <= order_of[(key, key)][0] and \
                spelled.get((key, notation), 0) <= spelled.get((key, key), 0) and \
                general.get((key, notation), 0) <= general.get((key, key), 0):
            order_of[(key, notation)] = (order_of[(key, key)][0] + 1,) + o[1:]
        # and before it where both write the katakana one more (ミルク, not みるく: UniDic gives the
        # hiragana spelling its lemma's cost)
        elif o[1] == 2 and (key, key) in order_of and o[0] > order_of[(key, key)][0] and \
                spelled.get((key, notation), 0) > spelled.get((key, key), 0) and \
                general.get((key, notation), 0) > general.get((key, key), 0):
            order_of[(key, notation)] = (order_of[(key, key)][0] - 1,) + o[1:]
    # So does a spelling with full-width digits (３つ, ５つ) after the same word in kanji numerals,
    # unless the counted text writes the digits more: the numerals write digits anyway.
    for (key, notation), o in order_of.items():
        kanji = notation.translate(FULLWIDTH_TO_KANJI)
        if kanji != notation and (key, kanji) in order_of and o[0] <= order_of[(key, kanji)][0] and \
                spelled.get((key, notation), 0) <= spelled.get((key, kanji), 0):
            order_of[(key, notation)] = (order_of[(key, kanji)][0] + 1,) + o[1:]
    # A katakana spelling alone under its key follows no other spelling: it takes no offset (トマト,
    # which と|的 beat as a weak follower).
    spellings = collections.Counter(key for key, _ in order_of)
    for (key, notation), o in order_of.items():
        if o[1] == 2 and spellings[key] == 1:
            order_of[(key, notation)] = (o[0] - KATAKANA_OFFSET,) + o[1:]
    for k, rec in recs.items():
        rec['order'] = order_of[k]
    # A kana spelling of a word that has a kanji record under the same key and part of speech
    # is dropped unless kana is its usual spelling: as a word of its own it would win the
    # clause over the kanji one (ひじょう+に) and the kana text is offered anyway. A kanji
    # spelling outside the 常用漢字表 (殆ど) drops no kana one.
    if uni:
        kanji_of = {}
        for (key, notation), info in info_of.items():
            if not ipadic.is_hira_reading(notation) and not _all_katakana(notation):
                kanji_of.setdefault(key, []).append(info)
        dropped = 0
        for (key, notation), info in list(info_of.items()):
            if key not in kanji_of:
                continue
            if not (notation == key or _all_katakana(notation)) or _loanword(notation):
                continue
            gone = set()
            # UniDic's cost of each word's kana spelling against the best kanji spelling of the key.
            best = min((x['own'] for x in kanji_of[key] if x['codes'] & info['codes'] and not x['kana_first']
                        and not x['uncommon'] and x['own'] is not None), default=None)
            for code, bc in info['by_code'].items():
                # (a person suffix keeps its kana spelling: it follows a name in kanji, 鈴木くん,
                # which the clause's kana text does not offer)
                if bc['kana_first'] or (key, code) in builder.kana_added or code == PERSON_SUFFIX_CODE:
                    continue
                rivals = [x for x in kanji_of[key] if code in x['codes'] and not x['kana_first']
                          and not x['uncommon']]
                if not rivals:
                    continue
                if bc['own'] is not None and (best is None or bc['own'] < best):
                    continue
                if bc['count'] > max(x['by_code'][code]['count'] for x in rivals):
                    continue  # written in kana more often than in kanji (いくつ, 幾つ)
                gone.add(code)
            if not gone:
                continue
            rec = recs[(key, notation)]
            rec['items'] = [i for i in rec['items'] if i[2] not in gone]
            if rec['items']:
                rec['order'] = min(bc['order'] for code, bc in info['by_code'].items() if code not in gone)
            else:
                del recs[(key, notation)]
                dropped += 1
        builder.log('%d kana spellings dropped beside a kanji record' % dropped)
    out = {}
    unions = 0
    for (key, notation), rec in recs.items():
        # A spelling that is both an inflecting word and another (敵 the noun, 敵する the verb)
        # becomes a record for each, ordered by its own words: merged, the rare verb took the
        # noun's place before 適する. So do the verbs of one kanji stem in two conjugations (返す,
        # 返る): merged, the common 返す put 返る before 帰る. (A kana stem stays one record: する's
        # し, behind a rarer verb's, would be demoted.) So does a kanji counter, ranked by how
        # often it is written as one: merged, the common noun 字 put the counter 字 before 時 (三字に).
        # So does a kanji prefix: merged, the suffix 後's count put the prefix 後 before ご (後紹介
        # for ご紹介), and the prefix 同's count the rare noun 同 before 銅.
        by_code = info_of[(key, notation)]['by_code']
        part = _record_part if any(_kanji(ch) for ch in notation) else _inflecting
        parts_of = {}
        for i in sorted(set(rec['items'])):
            parts_of.setdefault(part(i[2]), []).append(i)
        for _, items in sorted(parts_of.items(), key=lambda x: x[0]):  # one order whatever the hash seed
            order = rec['order'] if len(parts_of) == 1 else min(by_code[i[2]]['order'] for i in items)
            items = sorted(items)
            codes = {c for _, _, c, _ in items}
            for parts, union in UNIONS:
                if parts <= codes and all(CLASS[c] == gi[0] for _, _, c, gi in items if c in parts):
                    best = min(i for i in items if i[2] in parts)
                    items = [i for i in items if i[2] not in parts] + [(best[0], best[1], union, gi_item(union))]
                    items.sort()
                    codes = {c for _, _, c, _ in items}
                    unions += 1
            seen, gis = set(), []
            for _, _, code, gi in items:
                if gi not in seen:
                    seen.add(gi)
                    gis.append((code, gi))
            out.setdefault(key, []).append((order, 0 if notation != key else 1, rec['cost'], notation, gis[:8]))
    written = {k: info['count'] for k, info in info_of.items()}
    lemmas = {k: info['lemmas'] for k, info in info_of.items() if info['lemmas']}
    for key, lst in out.items():
        lst = _general_order(key, lst, general, everyday_gain, skk_order, archaic, lemmas)
        lst = _noun_before_stem_order(key, lst, general)
        out[key] = sorted(_uncommon_kanji_order(_silent_kana_order(key, lst, general, written, lemmas)))
    builder.log('%d compound spellings follow their last word' % _tail_word_order(out, lemmas, written))
    builder.log('%d union records' % unions)
    builder.written = written
    return out


def _tail_word_order(out, lemmas, written):
    """Reorders, in place, two kanji spellings of a key that differ only in how its last word is
    written as that word's own key orders them (晩御飯 and 晩ご飯 as 御飯 and ご飯 under ごはん),
    where both spellings of that word are one UniDic lemma (lemmas), a word of its own (no
    affix), of two characters or more and with a kanji, the compound inflects not and the counted text hardly writes either
    spelling (KANA_SILENT): then its lexicon costs follow its first spelling. Each takes the
    other's place and cost. Returns the number of keys changed."""
    place = {}  # key -> its spellings as a word of its own (not an affix), by their first place
    for key, lst in out.items():
        for n, rec in enumerate(lst):
            if any(c not in AFFIX_CODES for c, _ in rec[4]):
                place.setdefault(key, {}).setdefault(rec[3], n)

    def tail_before(key, a, b, tails):
        # Whether the last word of b comes before that of a under the word's own key.
        n = 0
        while n < min(len(a), len(b)) and a[n] == b[n]:
            n += 1
        ta, tb = a[n:], b[n:]
        if n == 0 or len(ta) < 2 or len(tb) < 2 or not any(_kanji(ch) for ch in ta) or \
                not any(_kanji(ch) for ch in tb):
            return False
        for t in tails:
            order = place[t]
            if ta in order and tb in order and lemmas.get((t, ta), set()) & lemmas.get((t, tb), set()):
                return order[tb] < order[ta]
        return False

    changed = 0
    for key, lst in out.items():
        tails = [key[i:] for i in range(1, len(key) - 1) if key[i:] in place]
        if len(lst) < 2 or not tails:
            continue
        pairs = [(i, j) for i in range(len(lst)) for j in range(i + 1, len(lst))
                 if not _inflecting(lst[i][4][0][0]) and not _inflecting(lst[j][4][0][0]) and
                 max(written.get((key, lst[i][3]), 0), written.get((key, lst[j][3]), 0)) < KANA_SILENT and
                 tail_before(key, lst[i][3], lst[j][3], tails)]
        if not pairs:
            continue
        # One exchange a pair, in list order: a spelling moves once.
        moved = set()
        for i, j in pairs:
            if i in moved or j in moved:
                continue
            lst[i], lst[j] = (lst[j][0],) + lst[i][1:], (lst[i][0],) + lst[j][1:]
            moved.update((i, j))
        out[key] = sorted(lst)
        changed += 1
    return changed


def _general_order(key, lst, general, everyday_gain=None, skk_order=None, archaic=frozenset(), lemmas=None):
    """A key's records with the kanji spellings of one word class reordered among themselves by
    how often general text writes them (libkkc-data's model), by everyday text's counts weighed
    up (everyday_gain) and, but for verbs and adjectives, by their rank in SKK-JISYO.L (skk_order;
    those it does not list after those it lists), each taking the place and cost of the one it displaces: the corpus,
    mostly software text, puts 先頭 before 戦闘, 仮定 before 過程 and 合う before 会う. An uninflecting
    spelling EDICT marks archaic in that reading goes after the others (汝 after 何時: the counted games write it,
    everyday text too, and SKK-JISYO.L lists it first). Kana spellings and the other word classes keep their places, so the choice of
    kana or kanji and of a part of speech stays the corpus's."""
    groups = {}
    kata = ipadic.hira_to_kata(key)
    for i, rec in enumerate(lst):
        if any(c == PERSON_SUFFIX_CODE for c, _ in rec[4]) and \
                (any(_kanji(ch) for ch in rec[3]) or rec[3] == kata != key):
            # A person suffix's spellings, katakana too, by general text: the corpus's come from
            # a few games' house styles (佐藤クン, 465 against 48 for 君; general text writes クン
            # hardly ever). 君 is a noun of that key too, so the word classes would part them.
            groups.setdefault('person suffix', []).append(i)
        elif any(_kanji(ch) for ch in rec[3]):
            groups.setdefault(frozenset(unidic.word_class(c) for c, _ in rec[4]), []).append(i)
    out = list(lst)
    for idx in groups.values():
        if len(idx) < 2:
            continue
        places = sorted(lst[i][0] for i in idx)
        gain = everyday_gain or {}
        # (a verb's or adjective's stem takes no rank or mark of a noun of its spelling: 遅れ, 小さ)
        listed = {i: None if _inflecting(lst[i][4][0][0]) else (skk_order or {}).get((key, lst[i][3])) for i in idx}
        # A word's spellings that differ in their kana only (引っ越し, 引越し: one UniDic lemma, the
        # same kanji) share their best rank: SKK-JISYO.L orders them by its own conventions,
        # UniDic's costs by use. (Other kanji, as 臭い beside 匂い, keep their own.)
        word = {i: ((lemmas or {}).get((key, lst[i][3]), set()), ''.join(filter(_kanji, lst[i][3]))) for i in idx}
        listed = {i: min((listed[j] for j in idx if listed[j] and word[i][0] & word[j][0] and
                          word[i][1] == word[j][1]), default=listed[i])
                  if listed[i] else listed[i] for i in idx}
        unlisted = max((r for r in listed.values() if r), default=0) + 1
        old = {i: (key, lst[i][3]) in archaic and not _inflecting(lst[i][4][0][0]) for i in idx}
        # (the model counts a spelling's words together: a verb stem that is also an affix of the
        # key, as 化 of 化す beside the suffix 化 of 自動化, takes none of that count)
        shared = {i for i in idx if _inflecting(lst[i][4][0][0]) and
                  any(rec[3] == lst[i][3] and rec[4][0][0] in AFFIX_CODES for rec in lst)}
        # (verbs by VERB_GENERAL_WEIGHT, but where a stem takes no count as an affix's spelling)
        verbs = all(_inflecting(lst[i][4][0][0]) for i in idx) and not shared
        weight = VERB_GENERAL_WEIGHT if verbs else GENERAL_WEIGHT
        by_use = sorted(idx, key=lambda i: (old[i],
                                            lst[i][0][0] - (0 if i in shared else
                                                            weight * general.get((key, lst[i][3]), 0)) -
                                            gain.get((key, lst[i][3]), 0) +
                                            SKK_WEIGHT * math.log(listed[i] or unlisted),)
                        + lst[i][0][1:])
        # Places that tie keep this order: the later sort would part them by their spelling.
        for n, (i, place) in enumerate(zip(by_use, places)):
            out[i] = (place + (places[:n].count(place),),) + lst[i][1:]
    return out


def _noun_before_stem_order(key, lst, general):
    """A key's records with a kanji noun put just before the 一段 verb stems ahead of it that
    general text writes NOUN_STEM_GAP nats less often, but behind the nouns ahead of it: the
    stem's record stands for all its verb's forms, which the counted text counts as one (言える
    154 times, 家 45), while the stem alone is its 連用 or 未然 form (言えに for 家に). Godan stems
    are no forms of their own, and general text hardly writes them; a spelling with a kanji
    outside the 常用漢字表 stays."""
    out = list(lst)
    stems = [i for i, rec in enumerate(lst) if rec[4][0][0] == VERB_CODES['一段']]
    nouns = [i for i, rec in enumerate(lst) if rec[4][0][0] in NOUN_CODES and any(map(_kanji, rec[3])) and
             not uncommon_kanji(rec[3])]
    for n in sorted(nouns, key=lambda i: out[i][0]):
        most = general.get((key, lst[n][3]), 0) - NOUN_STEM_GAP
        floor = max((out[m][0] for m in nouns if out[m][0] < out[n][0]), default=None)
        ahead = [v for v in stems if out[v][0] < out[n][0] and (floor is None or out[v][0] > floor) and
                 general.get((key, lst[v][3]), 0) <= most]
        if ahead:
            place = (min(out[v][0] for v in ahead)[0] - 1,) + out[n][0][1:]
            out[n] = (place if floor is None or place > floor else floor + (1,),) + out[n][1:]
    return out


def _uncommon_kanji_order(lst):
    """A key's records with a spelling that has a kanji outside the 常用漢字表 before kana put after
    the same spelling with that kanji in kana (其の日 after その日, 色褪せ after 色あせ): modern text
    writes such kanji in kana. Not before another kanji or at the end (蘇生, 麻痺: not そ生, 麻ひ).
    Each takes the other's place."""
    def in_kana(a, b):
        # b is a with each such kanji written in kana
        return len(a) == len(b) and a != b and \
            all(x == y or uncommon_kanji(x) and _hira(y) and _hira(n) for x, y, n in zip(a, b, a[1:] + ' '))
    out = list(lst)
    for i, a in enumerate(lst):
        for j, b in enumerate(lst):
            if out[i][0] < out[j][0] and in_kana(a[3], b[3]):
                out[i], out[j] = (out[j][0],) + out[i][1:], (out[i][0],) + out[j][1:]
    return out


def _silent_kana_order(key, lst, general, written, lemmas):
    """A key's records with the kana spelling of a word usually written in kanji put after the
    word's kanji spelling (one of the same UniDic lemma, lemmas) that general text writes most,
    where the counted text hardly writes the word in any spelling (KANA_SILENT) and general text
    writes that kanji spelling KANA_GENERAL_GAP nats more often than the kana one: MeCab splits
    一人 as a numeral and a counter and never counts it, so a few kana uses put ひとり first.
    A kanji spelling outside the 常用漢字表 or with other characters (１人) takes no kana one's place."""
    kana = [i for i, rec in enumerate(lst) if rec[3] == key and rec[0][1] == 1 and
            written.get((key, key), 0) < KANA_SILENT]
    if not kana:
        return lst
    out = list(lst)
    for i in kana:
        classes = frozenset(unidic.word_class(c) for c, _ in lst[i][4])
        rivals = [j for j, rec in enumerate(lst) if lemmas.get((key, key), set()) & lemmas.get((key, rec[3]), set()) and
                  any(_kanji(ch) for ch in rec[3]) and not uncommon_kanji(rec[3]) and
                  all(_kanji(ch) or ch == '々' or _hira(ch) for ch in rec[3]) and
                  frozenset(unidic.word_class(c) for c, _ in rec[4]) <= classes]
        if not rivals or any(written.get((key, lst[j][3]), 0) >= KANA_SILENT for j in rivals):
            continue
        j = max(rivals, key=lambda j: (general.get((key, lst[j][3]), 0), -j))
        if general.get((key, lst[j][3]), 0) - general.get((key, key), 0) >= KANA_GENERAL_GAP and \
                out[j][0] > out[i][0]:
            out[i], out[j] = (out[j][0],) + out[i][1:], (out[i][0],) + out[j][1:]
    return out


_kanji = ipadic.is_kanji
_hira = ipadic.is_hira


def edict_archaic(entries):
    """(reading, spelling) pairs of EDICT's entries whose every sense is marked archaic (汝 read
    なんじ; not 何時, nor a word with one archaic sense among others)."""
    return frozenset((e.reading, e.written) for e in entries
                     if e.senses and all('arch' in s.tags for s in e.senses))


def edict_marks(entries):
    """(reading, spelling) pairs of EDICT's entries marked common (P), and those of them whose
    first sense is a counter (羽 read わ, 冊, 着; not 台, first a stand)."""
    common, counters = set(), set()
    for e in entries:
        if e.common:
            common.add((e.reading, e.written))
            if e.senses and 'ctr' in e.senses[0].pos:
                counters.add((e.reading, e.written))
    return common, counters


def edict_counter_nouns(entries):
    """(reading, spelling) pairs of EDICT's entries whose first sense is a counter and no noun (個
    read こ; not 件, first a noun and a counter)."""
    return frozenset((e.reading, e.written) for e in entries
                     if e.senses and 'ctr' in e.senses[0].pos and 'n' not in e.senses[0].pos)


def guidance_items(recs, written=None, general=None, common=None, counters=None, common_surnames=frozenset(),
                   counter_nouns=frozenset()):
    """Guidance bytes ending each record's GI, by (key, rank): DEMOTE for rarer records (not a
    key's first), for verb stems that spell a much commoner godan verb's 連用 form (生き
    under いき beside 行+き under い) and for words that spell a much commoner noun and a
    particle (いかに: 以下+に) or verb's て form (大して: 対+して); RARE for the rarest records.

    The counted text, mostly software text, never writing a word says little of everyday use: a
    noun of COMMON_NOUN_LENGTH kana or more that EDICT marks common (common) is neither rare nor
    demoted as an unseen first (鶏, 政治家, シャベル), unless a numeral and a common counter spell
    it; shorter readings keep the marks, as they spell particles and endings (冷夏 for 例+か, 市内
    for し+ない). A counter EDICT lists first as a counter and marks common (counters) carries no
    mark: it only follows a numeral, where the key's nouns are no rivals, and the counted text
    writes numerals in digits (二羽, 三着). A surname general text writes often (common_surnames)
    is no weak follower either: 田中 alone under its key lost the clause to 棚+か (田中さん). The noun
    of a spelling EDICT gives first as a counter only (counter_nouns) is demoted: the counted text
    writes the counter after digits and a space (3 個), which MeCab reads as that noun, so 個 came
    before 子 (クラスの個だよ) and took こと's clause (個と|知らない)."""
    common, counters = common or set(), counters or set()
    counter_keys = {key for key, lst in recs.items() for _, _, _, notation, gis in lst
                    if gis[0][0] == COUNTER_CODE and (key, notation) in counters}

    def numeral_spelt(key):
        return any(key.startswith(n) and key[len(n):] in counter_keys for n in NUMERAL_READINGS)
    renyo = {}  # key -> cost of the commonest godan verb whose 連用 form it spells
    for key, lst in recs.items():
        for order, _, _, _, gis in lst:
            for code, _ in gis:
                if code in RENYO_ENDING:
                    k = key + RENYO_ENDING[code]
                    renyo[k] = min(renyo.get(k, order[0]), order[0])
    # A noun or adverb that reads as a much commoner noun and a particle (いかに beside 以下+に) or
    # interrogative pronoun and か (なにか beside 何+か) is demoted, unless it is written as one of
    # that word's spellings and the particle (一般に, 時に) or in kana where the word usually is
    # (ことに); so is one that reads as a much commoner verb's て form (大して beside 対+して).
    noun_first, noun_spellings = {}, {}  # key -> (cost, notation) of its commonest noun; its spellings
    pronoun_first = {}  # the same of interrogative pronouns, which か follows as a particle (何か beside なにか)
    te = {}  # key -> cost of the commonest verb whose て form it spells (大して: 対+して)
    for key, lst in recs.items():
        for order, _, _, notation, gis in lst:
            if gis[0][0] in TE_ENDING:
                k = key + TE_ENDING[gis[0][0]]
                te[k] = min(te.get(k, order[0]), order[0])
            if gis[0][0] in NOUN_CODES or gis[0][0] in INDEFINITE_CODES:
                noun_spellings.setdefault(key, set()).add(notation)
                first = noun_first if gis[0][0] in NOUN_CODES else pronoun_first
                if key not in first or order[0] < first[key][0]:
                    first[key] = (order[0], notation)
    out = {}
    rivals = numeral_counter_rivals(recs, written or {}, general or {})
    for key, lst in recs.items():
        for rank_no, (order, _, _, notation, gis) in enumerate(lst):
            code = gis[0][0]
            g = b''
            noun = noun_first.get(key[:-1]) if len(key) > 2 and key[-1] in SHADOW_PARTICLES else \
                pronoun_first.get(key[:-1]) if len(key) > 2 and key[-1] == 'か' else None
            uninflected = code in NOUN_CODES or code == ADVERB_CODE
            spells_noun = uninflected and noun and order[0] - noun[0] >= DEMOTE_GAP and \
                (notation[:-1] not in noun_spellings[key[:-1]] or notation == key and noun[1] != key[:-1])
            spells_te = uninflected and order[0] - te.get(key, order[0]) >= DEMOTE_GAP
            # (a suffix's record that holds a noun too is a noun here: 狂 took the clause from 今日)
            behind_first = rank_no and (order[0] >= DEMOTE_FROM or
                                        any(c in NOUN_CODES for c, _ in gis) and order[0] - lst[0][0][0] >= DEMOTE_GAP)
            if code == COUNTER_CODE and (key, notation) in counters:
                out[(key, rank_no)] = b''  # follows a numeral only: the key's nouns are no rivals
                continue
            common_noun = code in NOUN_CODES and (key, notation) in common and \
                len(key) >= COMMON_NOUN_LENGTH and not numeral_spelt(key)
            if spells_noun or spells_te or behind_first or (key, notation) in rivals or \
                    code in NOUN_CODES and (key, notation) in counter_nouns or \
                    (key in renyo and 1 <= code <= 176 and order[0] > renyo[key] + SHADOW_MARGIN) or \
                    (written is not None and code in UNSEEN_FIRST_CODES and notation != key and
                     written.get((key, notation), 0) < UNSEEN_FIRST_COUNT and
                     (general or {}).get((key, notation), 0) < UNSEEN_FIRST_NATS and not common_noun):
                g += DEMOTE
            if order[0] >= RARE_FROM and not common_noun and \
                    not (code in SURNAME_CODES and (key, notation) in common_surnames):
                g += RARE
            out[(key, rank_no)] = g
    return out


def numeral_counter_rivals(recs, written, general):
    """The (key, notation) of the nouns a numeral and a counter the counted text writes often also
    spell (ごじ: 誤字 beside 五時), where the counted text writes the noun itself seldom and general
    text hardly ever: the counted text writes numerals in digits, so it never counts the numeral
    and counter as a word, and a noun it writes a few times would win every such clause."""
    counter_keys = {key for key, lst in recs.items() for _, _, _, notation, gis in lst
                    if gis[0][0] == COUNTER_CODE and written.get((key, notation), 0) >= NUMERAL_COUNTER_COUNT}
    out = set()
    for key, lst in recs.items():
        if not any(key.startswith(n) and key[len(n):] in counter_keys for n in NUMERAL_READINGS):
            continue
        for _, _, _, notation, gis in lst:
            if gis[0][0] in NOUN_CODES and notation != key and notation[0] not in NUMERAL_KANJI and \
                    written.get((key, notation), 0) < NUMERAL_RIVAL_COUNT and \
                    general.get((key, notation), 0) < NUMERAL_RIVAL_NATS:
                out.add((key, notation))
    return out


# Relation bits of the case particles (the usage-relation names, bit i-1 for the i-th).
RELATION_BITS = {'が': 0x1, 'を': 0x2, 'に': 0x4, 'で': 0x8, 'から': 0x10, 'と': 0x20, 'より': 0x40, 'へ': 0x80,
                 'まで': 0x100}
COLLOCATION_MIN = 1      # a noun + particle + predicate the corpus writes this often (once: 雨が降る)
COLLOCATION_MAX = 100    # nouns a predicate's record lists at most (the commonest)
CORPUS_PAIR_MIN = 2      # a pair the corpus writes fewer times is kept where the general-text model has it
KKC_NOUN_NATS = 3        # the model's pairs of nouns general text writes this often (nats above once)
# A predicate's case particle before any noun (particle usage examples, kind 5): a predicate takes
# the nouns of a particle as a class where it takes at least PARTICLE_NOUNS_MIN different nouns with
# it and PARTICLE_RIVAL_RATIO times as many as any other word's predicate of its key (海へ行った, not
# 言った); set on the everyday set's tuning half.
PARTICLE_NOUNS_MIN = 5
PARTICLE_RIVAL_RATIO = 1.5
# Every noun class, each entry with the classes it accepts: common 0x30 (0x31-0x34, 0x37, 0x39,
# 0x47-0x4A), time 0x35 (0x36), person 0x37 (0x38), place 0x39 (0x3A), quantity 0x3B (0x3C),
# pronouns 0x3D-0x3F, proper 0x40 (names and places 0x41-0x46), numerals 0x4B-0x4D: the particle,
# not the kind of noun, decides.
PARTICLE_CLASSES = (0x30, 0x35, 0x37, 0x39, 0x3B, 0x3D, 0x3E, 0x3F, 0x40, 0x4B, 0x4C, 0x4D, 0x5C, 0x5D, 0x5E, 0x5F)
# The particles a particle usage example names: not が and を, whose relations は and も carry too.
PARTICLE_CASES = ('に', 'で', 'から', 'と', 'より', 'へ', 'まで')


# The concept table the dictionary carries (zv-mkmaindic writes it): each concept's parent.
CONCEPT_PARENT = {2: 1, 3: 1, 777: 1, 5: 4, 9: 4, 10: 9, 11: 4, 14: 4, 17: 4, 18: 4, 357: 4, 548: 4, 20: 6, 260: 6}
# A concept a predicate takes with one particle: this many different nouns of it (its
# sub-concepts' included), and this share of all the nouns it takes with that particle.
CONCEPT_MIN = 3
CONCEPT_SHARE = 0.005
NAME_CODES = range(243, 254)  # proper nouns and names: the classes whose records carry concepts
# The concept of a place or name item that carries none: the one the engine gives such a word
# as a context.
CLASS_CONCEPT = {244: 4, 245: 1, 246: 2, 247: 3, 248: 2, 249: 3}
PERSON_CONCEPT = 1  # a person (its sub-concepts: surname 2, given name 3)


def gi_concepts(gi):
    """The concept numbers of one noun or name GI item: after the class byte and two continued
    value bytes, two-byte numbers, each but the last ending with a continued byte."""
    out = []
    p = 3
    if len(gi) < 5 or not (gi[0] & 0x80 and gi[1] & 0x80 and gi[2] & 0x80):
        return out
    while p + 1 < len(gi) and gi[p] & 0x80:
        out.append((gi[p] & 0x7F) << 7 | gi[p + 1] & 0x7F)
        if not gi[p + 1] & 0x80:
            break
        p += 2
    return out


def noun_concepts(recs):
    """(key, notation) -> the concepts of a noun whose every record is a proper noun or name
    (日本: country; 東京: place; 花子: given name); a spelling that is also a common noun (島)
    has none, as the common noun's word carries none."""
    out, common = {}, set()
    for key, lst in recs.items():
        for rec in lst:
            k = (key, rec[3])
            for code, gi in rec[4]:
                if code in NAME_CODES:
                    c = gi_concepts(gi) or ([CLASS_CONCEPT[code]] if code in CLASS_CONCEPT else [])
                    out.setdefault(k, set()).update(c)
                else:
                    common.add(k)
    return {k: v for k, v in out.items() if v and k not in common}


def concept_entries(nouns, taken):
    """{particle: {concept: set of nouns}} of one predicate, with {particle: number of different
    nouns it takes} -> {concept: relation bits}: for each particle the concepts whose nouns, their
    sub-concepts' included, pass CONCEPT_MIN and CONCEPT_SHARE, the uppermost of a passing branch,
    narrowed to a sub-concept while that one holds all its nouns."""
    children = {}
    for c, parent in CONCEPT_PARENT.items():
        children.setdefault(parent, []).append(c)
    out = {}
    for p, by_concept in nouns.items():
        under = {}
        for c, ns in by_concept.items():
            while True:
                under.setdefault(c, set()).update(ns)
                if c not in CONCEPT_PARENT:
                    break
                c = CONCEPT_PARENT[c]
        for c in sorted(under):
            if c in CONCEPT_PARENT or len(under[c]) < max(CONCEPT_MIN, CONCEPT_SHARE * taken[p]):
                continue
            while True:
                whole = [d for d in children.get(c, ()) if under.get(d) == under[c]]
                if not whole:
                    break
                c = whole[0]
            out[c] = out.get(c, 0) | RELATION_BITS[p]
    return out


def usage_examples(builder, recs, ids, counts, log, model=None, general=None):
    """Usage-example items of the predicates' records, by (key, notation, first code): the nouns
    the corpus writes before them with a case particle (kind 1: relation bits, word id; 雨が
    降る: 降 lists 雨 with the bit of が), and the concepts many of those nouns share (kind 2:
    relation bits, concept number; ドイツで, 韓国で, ヨーロッパで 使う: 使 lists place with the
    bit of で). A noun's records all stand for it; a verb or adjective is every record of its
    lemma.

    With the general-text model's trigrams (model: (noun reading, noun, particle, stem reading,
    stem) rows; general: its word frequencies), a predicate also lists the nouns the model
    writes before it (服を着る, 火を消す; nouns general text writes KKC_NOUN_NATS or more, and no
    kanji spelling of a word whose key's first predicate is that word written in kana: こと|が|出来
    would pick 出来る over できる; 会 of 会う beside the kana ある stays), and a pair the corpus writes fewer than CORPUS_PAIR_MIN times is
    kept only where the model has it. Of a noun, particle and predicate the corpus writes in two
    spellings, the commoner's records list the noun (火をつける, not 付ける, where the corpus writes
    it so), and the model's pairs add none where the corpus has the pair in any spelling; of
    those the model writes in two, the likelier spelling's (model rows may end with their cost). A
    list keeps the corpus's commonest pairs, then the model's by how often general text writes the
    three together (the trigram's cost less the noun's nats: 迎え|に|行く, not by word id); the
    kanji spelling of a formal noun its key puts first in kana takes none (事|に|なる would pick 事
    for こと; 中|に|入る stays)."""
    first_code = {}
    for key, lst in recs.items():
        for rec in lst:
            first_code.setdefault((key, rec[3]), []).append(rec[4][0][0])
    by_lemma, stem_lemmas, code_lemmas = {}, {}, {}
    for it in builder.items:
        if (it.key, it.notation) in first_code:
            lemma = (it.lreading, it.lemma, unidic.word_class(it.code))
            by_lemma.setdefault(lemma, set()).add((it.key, it.notation))
            if lemma[2] in ('V', 'A'):
                stem_lemmas.setdefault((it.key, it.notation), set()).add(lemma)
                code_lemmas.setdefault((it.key, it.notation, it.code), set()).add(it.lreading)
    kana_first = {}  # keys whose first predicate record is written in kana -> the readings of its words
    for key, lst in recs.items():
        first = next((rec for rec in lst if unidic.word_class(rec[4][0][0]) in ('V', 'A')), None)
        if first is not None and first[3] == key:
            kana_first[key] = set().union(*(code_lemmas.get((key, key, c), set()) for c, _ in first[4]))
    # Of a noun, particle and predicate the model writes in two spellings, the likelier one takes
    # the noun (テレビを見る, not 観る): a common verb lists its commonest nouns only, so a rarer
    # spelling alone would keep the pair.
    likeliest = {}
    for nr, nn, p, vr, vn, *cost in model or ():
        k = (nr, nn, p, vr)
        likeliest[k] = min(likeliest.get(k, 1 << 30), cost[0] if cost else 0)
    kana_formal = {key for key, lst in recs.items() if lst[0][3] == key and (key, key) in builder.formal}
    model_pairs = []
    for nr, nn, p, vr, vn, *cost in model or ():
        if cost and cost[0] > likeliest[(nr, nn, p, vr)]:
            continue
        nats = (general or {}).get((nr, nn), 0)
        # (nor the kanji spelling of a formal noun its key puts first in kana: 事 of こと|に|なる)
        if p in RELATION_BITS and nats >= KKC_NOUN_NATS and not (nn != nr and nr in kana_formal):
            # the kanji spelling of the kana word itself is left out, not another word of the key
            # (家族|に|会 stands beside the kana ある)
            likelihood = (cost[0] if cost else 0) - kkc.PER_NAT * nats
            model_pairs += [(nr, nn, p, lemma, likelihood) for lemma in sorted(stem_lemmas.get((vr, vn), ()))
                            if vn == vr or lemma[0] not in kana_first.get(vr, ())]
    confirmed = {(nr, nn, p, lemma[0], lemma[2]) for nr, nn, p, lemma, _ in model_pairs}  # by the reading
    written = set()  # the corpus's pairs by the predicate's reading: their spelling stands
    concepts_of = noun_concepts(recs)
    lists, concept_nouns, taken, people = {}, {}, {}, {}
    particle_nouns = {}  # predicate record -> {particle: the nouns it takes with it}
    usual = {}  # (noun, particle, predicate reading, class) -> the count of its commonest spelling
    for (reading, notation, cls), n in counts.items():
        if cls in ('CV', 'CA', 'CN'):
            nr, p, vr = reading.split('+')
            k = (nr, notation.split('+')[0], p, vr, cls[1])
            usual[k] = max(usual.get(k, 0), n)

    def add(key, noun, bits, n, likelihood=1 << 30):
        entry = lists.setdefault(key, {}).setdefault(noun, [0, 0, 1 << 30])
        entry[0] |= bits
        entry[1] += n
        entry[2] = min(entry[2], likelihood)
    for (reading, notation, cls), n in counts.items():
        if cls not in ('CV', 'CA', 'CN') or n < COLLOCATION_MIN:
            continue
        nr, p, vr = reading.split('+')
        nn, _, vn = notation.split('+')
        # the noun's record where the spelling is an affix's too (本 the noun, not the prefix)
        codes = first_code.get((nr, nn), ())
        nouns = [ids[(nr, nn, c)] for c in codes if c not in AFFIX_CODES] or [ids[(nr, nn, c)] for c in codes]
        if not nouns:
            continue
        noun = min(nouns)
        listed = n == usual[(nr, nn, p, vr, cls[1])] and \
            (model is None or n >= CORPUS_PAIR_MIN or (nr, nn, p, vr, cls[1]) in confirmed)
        written.add((nr, nn, p, vr, cls[1]))
        for vk in by_lemma.get((vr, vn, cls[1]), ()):
            for code in first_code[vk]:
                if unidic.word_class(code) != cls[1]:
                    continue  # another word of the spelling (受け the noun beside 受け of 受ける)
                if listed:
                    add(vk + (code,), noun, RELATION_BITS[p], n)
                taken.setdefault(vk + (code,), {}).setdefault(p, set()).add(nn)
                particle_nouns.setdefault(vk + (code,), {}).setdefault(p, set()).add((nr, nn))
                for c in concepts_of.get((nr, nn), ()):
                    concept_nouns.setdefault(vk + (code,), {}).setdefault(p, {}).setdefault(c, set()).add(nn)
    for nr, nn, p, lemma, likelihood in model_pairs:
        # a suffix where the spelling is no noun: the context word of a name or noun with its
        # suffix is the suffix (田中さん|に|会う, 一年ぶり|に|会う)
        codes = first_code.get((nr, nn), ())
        nouns = [ids[(nr, nn, c)] for c in codes if c in NOUN_CODES] or \
            [ids[(nr, nn, c)] for c in codes if c in SUFFIX_CODES]
        if not nouns or (nr, nn, p, lemma[0], lemma[2]) in written:
            continue
        # a person suffix stands for a person: its predicate takes the concept too (佐藤さん|に|会う:
        # 会う takes people with に, 佐藤 a surname, the clause's word)
        person = PERSON_SUFFIX_CODE in codes and not any(c in NOUN_CODES for c in codes)
        for vk in by_lemma.get(lemma, ()):
            for code in first_code[vk]:
                if unidic.word_class(code) == lemma[2]:
                    add(vk + (code,), min(nouns), RELATION_BITS[p], 0, likelihood)
                    particle_nouns.setdefault(vk + (code,), {}).setdefault(p, set()).add((nr, nn))
                    if person:
                        people[vk + (code,)] = people.get(vk + (code,), 0) | RELATION_BITS[p]
    out = {}
    entries = concept_count = 0
    for k, nouns in lists.items():
        best = sorted(nouns.items(), key=lambda x: (-x[1][1], x[1][2], x[0]))[:COLLOCATION_MAX]
        data = b''.join(bits.to_bytes(3, 'big') + noun.to_bytes(3, 'big') for noun, (bits, _, _) in sorted(best))
        out[k] = bytes([0xF8, 0x01]) + _v16(len(data)) + data
        entries += len(best)
    for k in sorted(set(concept_nouns) | set(people)):
        found = concept_entries(concept_nouns[k], {p: len(ns) for p, ns in taken[k].items()}) \
            if k in concept_nouns else {}
        if k in people:
            found[PERSON_CONCEPT] = found.get(PERSON_CONCEPT, 0) | people[k]
        if found:
            data = b''.join(bits.to_bytes(3, 'big') + c.to_bytes(2, 'big') for c, bits in sorted(found.items()))
            out[k] = out.get(k, b'') + bytes([0xF8, 0x02]) + _v16(len(data)) + data
            concept_count += len(found)
    classes = particle_classes(particle_nouns, stem_lemmas)
    for k, bits in sorted(classes.items()):
        data = b''.join(bits.to_bytes(3, 'big') + bytes([c]) for c in PARTICLE_CLASSES)
        out[k] = out.get(k, b'') + bytes([0xF8, 0x05]) + _v16(len(data)) + data
    log('usage examples: %d records list %d nouns; %d concepts; %d take particles before any noun'
        % (len(out), entries, concept_count, len(classes)))
    return out


def particle_classes(particle_nouns, lemmas):
    """{(key, notation, code): {particle: nouns}} of the predicate records, with {(key, notation):
    lemmas} -> {record: relation bits}: the particles a kanji record takes before any noun, those
    it takes with PARTICLE_NOUNS_MIN different nouns or more and PARTICLE_RIVAL_RATIO times as
    many as every other word's predicate record of its key does; only where the key has another
    word (行 takes へ: 言 of the same key takes few nouns with it; a kana record, or a record of a
    key with one word, takes none).
    """
    by_key = {}
    for k in particle_nouns:
        by_key.setdefault(k[0], []).append(k)
    out = {}
    for key, ks in by_key.items():
        for k in ks:
            own = lemmas.get(k[:2], set())
            rivals = [o for o in ks if not (lemmas.get(o[:2], set()) & own)]
            if k[1] == key or not own or not rivals:
                continue
            bits = 0
            for p, nouns in particle_nouns[k].items():
                if p not in PARTICLE_CASES:
                    continue
                rival = max(len(particle_nouns[o].get(p, ())) for o in rivals)
                if len(nouns) >= PARTICLE_NOUNS_MIN and len(nouns) >= PARTICLE_RIVAL_RATIO * rival:
                    bits |= RELATION_BITS[p]
            if bits:
                out[k] = bits
    return out


def compounding_bits(counts):
    """(reading, notation) -> the compounding bits of a noun (bits 8-15 of the first value, as
    the third GI byte holds them): 0x01 / 0x02 joins a noun before it weakly / strongly, 0x10 /
    0x20 takes a noun after it weakly / strongly; by the share of its uses the corpus writes so
    (操作|モード: 操作 takes one after it, モード joins one before it)."""
    total, first, second = {}, {}, {}
    for (reading, notation, cls), n in counts.items():
        if cls in ('N', 'KATA'):
            total[(reading, notation)] = total.get((reading, notation), 0) + n
        elif cls == 'NN':
            (r1, r2), (n1, n2) = reading.split('+'), notation.split('+')
            first[(r1, n1)] = first.get((r1, n1), 0) + n
            second[(r2, n2)] = second.get((r2, n2), 0) + n
    out = {}
    for k, n in total.items():
        if n < COMPOUNDING_MIN:
            continue
        b = 0
        share = second.get(k, 0) / n
        b |= 0x02 if share >= COMPOUNDING_STRONG else 0x01 if share >= COMPOUNDING_WEAK else 0
        share = first.get(k, 0) / n
        b |= 0x20 if share >= COMPOUNDING_STRONG else 0x10 if share >= COMPOUNDING_WEAK else 0
        if b:
            out[k] = b
    return out


COMPOUNDING_MIN = 10      # uses a noun needs before its compounding share counts
COMPOUNDING_WEAK = 0.05   # share of a noun's uses in a noun pair for the weak bit,
COMPOUNDING_STRONG = 0.2  # and for the strong one
NOUN_VALUE_CODES = {228, 211, 229, 230, 231}


def noun_values(counts, person_nouns=()):
    """(reading, notation) -> the first value of a noun's GI item: the compounding bits (above)
    in its second byte; bit 0 when the corpus writes ある right after it (興味ある), bit 1 when
    ない (必要ない, 関係ない), which the connection score of the noun and that word rewards; bit 3
    when general text writes a person suffix after it (店員さん, 患者様: person_nouns), so that
    the suffix follows it. A kana spelling takes no suffix (きょう, ます: the model's function
    words and readings more than persons)."""
    out = {k: b << 8 for k, b in compounding_bits(counts).items()}
    for (reading, notation, cls), n in counts.items():
        if cls in ('ARU', 'NAI') and n >= DIRECT_MIN:
            k = (reading, notation)
            out[k] = out.get(k, 0) | (1 if cls == 'ARU' else 2)
    for k in person_nouns:
        if any(map(_kanji, k[1])):
            out[k] = out.get(k, 0) | PERSON_SUFFIX_BIT
    return out


PERSON_SUFFIX_BIT = 0x8  # a noun's first value: it takes a person suffix of type 1 (さん, くん, ちゃん, さま)


DIRECT_MIN = 2           # ある or ない right after a noun this often: it takes them directly


def with_noun_value(code, gi, value):
    """A noun's GI item with its first value."""
    if not value or code not in NOUN_VALUE_CODES or gi != gi_item(code):
        return gi
    if value < 0x80:
        return bytes([0x80 | CLASS[code], value])
    return bytes([0x80 | CLASS[code], 0x80 | (value & 0x7F), value >> 8 & 0x7F])


def _v16(v):
    if v < 0x80:
        return bytes([v])
    if v < 0x4000:
        return bytes([0x80 | v >> 7, v & 0x7F])
    return bytes([0x80 | (v >> 14 & 3), 0x80 | (v >> 7 & 0x7F), v & 0x7F])


def read_ids(path):
    return {(key, notation, int(code)): int(i, 16) for i, key, notation, code in tables.rows(path, 4)}


def assign_ids(recs, ids, log):
    used = {v >> 4 for v in ids.values()}
    nxt = [1]

    def take():
        while True:
            b = nxt[0]
            nxt[0] += 1
            v = b << 4
            if b in used or any(lo <= v <= hi or lo <= v + 15 <= hi for lo, hi in SKIP_IDS):
                continue
            if any(v == d for d in DEMONSTRATIVE_IDS.values()):
                continue
            used.add(b)
            return v
    new = 0
    demo_next = dict(DEMONSTRATIVE_IDS)
    # A record whose first code changed (an item dropped, a spelling split by part of speech)
    # keeps an id its spelling had under another code, where no record of this build has that
    # id: one of its codes first, else one of its kind (inflecting or not). Learning data keeps
    # finding the word.
    by_spelling = {}
    for (key, notation, code), v in ids.items():
        by_spelling.setdefault((key, notation), []).append((code, v))
    claimed, fresh = set(), []
    for key in sorted(recs):
        for rec in recs[key]:
            k = (key, rec[3], rec[4][0][0])
            if k in ids and ids[k] not in claimed:
                claimed.add(ids[k])
            else:
                fresh.append((key, rec))  # (an id two spellings came to share goes to the first)
    for key, rec in fresh:
        notation, gis = rec[3], rec[4]
        k = (key, notation, gis[0][0])
        codes = {c for c, _ in gis}
        codes |= {p for c in list(codes) for p in UNION_PARTS.get(c, ())}
        codes |= {u for parts, u in UNIONS if parts & codes}
        inflecting = _inflecting(gis[0][0])
        old = sorted((c not in codes, v) for c, v in by_spelling.get((key, notation), ())
                     if v not in claimed and (c in codes or _inflecting(c) == inflecting))
        if old:
            ids[k] = old[0][1]
            claimed.add(old[0][1])
            continue
        while key in demo_next and demo_next[key] in claimed and demo_next[key] & 0xF != 0xF:
            demo_next[key] += 1
        if key in demo_next and demo_next[key] & 0xF != 0xF:
            ids[k] = demo_next[key]
            claimed.add(ids[k])
            demo_next[key] += 1
        else:
            ids[k] = take()
        new += 1
    if new:
        log('%d records have new ids' % new)
    return ids


def _inflecting(code):
    return unidic.word_class(code) in ('V', 'A')


def _record_part(code):
    """Which record of a spelling an item goes to: one for the uninflecting words, one for each
    conjugation of a verb or adjective (codes a union joins stay together), one for a counter, one
    for the prefixes."""
    if code == COUNTER_CODE:
        return code
    if code in PREFIX_CODES:
        return min(PREFIX_CODES)
    if not _inflecting(code):
        return 0
    return next((min(parts) for parts, _ in UNIONS if code in parts), code)


UNION_PARTS = {}
for _parts, _union in UNIONS:
    UNION_PARTS.setdefault(_union, set()).update(_parts)


def write_ids(path, ids):
    lines = sorted((v, k) for k, v in ids.items())
    with open(path, 'w', encoding='utf-8', newline='\n') as fh:
        fh.write('# Word ids of the main dictionary: id (24 bits, hex), key, notation, first part-of-speech '
                 'code.\n# Learning data stores them: an id is never changed or reused.\n')
        for v, (key, notation, code) in lines:
            fh.write('%06X\t%s\t%s\t%d\n' % (v, key, notation, code))


def build_date():
    epoch = os.environ.get('SOURCE_DATE_EPOCH')
    if epoch:
        import time
        return time.strftime('%Y%m%d', time.gmtime(int(epoch)))
    with open(SOURCES, encoding='utf-8') as fh:
        for line in fh:
            if line.startswith('date '):
                return line.split()[1]
    return '20250101'


def build(args, log):
    b = Builder(log)
    counts, b.numeral_nouns = corpus.fold_numeral_counters(corpus.read())
    b.suffix_counts = {(reading, notation): n for (reading, notation, cls), n in counts.items() if cls == 'SUF'}
    uni, skk_order = unidic.read(), skk.read()
    b.known_prefixes = {(reading, notation) for reading, notation, cls in uni if cls == 'PRE'}
    b.read_ipadic()
    b.read_naist()
    b.read_set_phrases()
    b.read_compounds(counts)
    b.read_noun_compounds(counts)
    general = kkc.read()
    b.read_edict_katakana()
    b.read_edict_nouns(general)
    b.drop_unattested_names(counts, general)
    edict_entries = list(edict.entries(EDICT))  # read once for the nouns no source knows and the marks
    b.drop_unattested_nouns(counts, general, uni, skk_order, edict_entries)
    b.drop_adverb_shadows(counts)
    b.drop_mixed_spellings(counts)
    b.kana_adverb_classes(counts)
    b.sahen_adjectival_nouns(kkc.read_sahen_nouns(), general)
    for why, n in sorted(b.dropped.items()):
        log('dropped %d: %s' % (n, why))
    everyday, _ = corpus.fold_numeral_counters(corpus.read(corpus.EVERYDAY))
    recs = rank(b, uni=uni, counts=counts, general=general, everyday=everyday, skk_order=skk_order,
                archaic=edict_archaic(edict_entries))
    ids = assign_ids(recs, read_ids(IDS), log)
    if args.ids_out:
        write_ids(args.ids_out, ids)
    out = ['date %s' % build_date()]
    count = 0
    common, counters = edict_marks(edict_entries)
    guidance = guidance_items(recs, getattr(b, 'written', None), general, common, counters,
                              getattr(b, 'common_surnames', frozenset()), edict_counter_nouns(edict_entries))
    usage = usage_examples(b, recs, ids, counts, log, kkc.read_collocations(), general)
    noun_value = noun_values(counts, kkc.read_person_nouns())
    log('first values for %d nouns' % len(noun_value))
    for key in sorted(recs):
        kata = ipadic.hira_to_kata(key)
        for rank_no, (order, _, _, notation, gis) in enumerate(recs[key]):
            code = gis[0][0]
            flags = 0
            nt = '=h' if notation == key else '=k' if notation == kata else notation
            value = noun_value.get((key, notation), 0)
            gi = b''.join(with_noun_value(c, g, value) for c, g in gis) + guidance[(key, rank_no)] + \
                usage.get((key, notation, code), b'')
            out.append('rec %s %s %06X %02X %d %s' % (key, nt, ids[(key, notation, code)], flags, code,
                                                   gi.hex().upper()))
            count += 1
    shadowed = sum(1 for (key, rank_no), g in guidance.items() if rank_no == 0 and DEMOTE in g)
    log('%d keys, %d records (%d first verb stems demoted below a commoner verb\'s 連用 form)'
        % (len(recs), count, shadowed))
    tmp = args.output + '.tmp'
    with open(tmp, 'w', encoding='utf-8', newline='\n') as fh:
        fh.write('\n'.join(out) + '\n')
    os.replace(tmp, args.output)
    # Lemmas (as the thesaurus names words) with the records that stand for them.
    with open(args.output + '.lemmas.tmp', 'w', encoding='utf-8', newline='\n') as fh:
        for lemma, key, notation, code in sorted({(it.lemma, it.key, it.notation, it.code) for it in b.items}):
            fh.write('%s\t%s\t%s\t%d\n' % (lemma, key, notation, code))
    os.replace(args.output + '.lemmas.tmp', args.output + '.lemmas')
    if args.report:
        with open(args.report, 'w', encoding='utf-8') as fh:
            for why, n in sorted(b.dropped.items()):
                fh.write('dropped\t%d\t%s\n' % (n, why))
            fh.write('records\t%d\nkeys\t%d\n' % (count, len(recs)))


def rewrite_fields(args, log):
    """Replaces the word ids of a field-dictionary source by the registry's."""
    by_text = {}
    for (key, notation, code), v in read_ids(args.ids).items():
        by_text.setdefault((key, notation), []).append((v, code))
    out, missing = [], 0
    with open(args.source, encoding='utf-8') as fh:
        for line in fh:
            f = line.split()
            if f and f[0] == 'word' and len(f) >= 4:
                cands = sorted(by_text.get((f[2], f[3]), []))
                if not cands:
                    missing += 1
                    log('fields: no main-dictionary record for %s %s' % (f[2], f[3]))
                else:
                    line = line.replace(f[1], '0x%08X' % (0x01000000 | cands[0][0]), 1)
            out.append(line)
    with open(args.output, 'w', encoding='utf-8') as fh:
        fh.write(''.join(out))
    if missing:
        sys.exit(1)
