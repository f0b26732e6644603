"""Generates the shipped grammar source (zv-mkgrammar format) from IPADIC.

Conjugation groups come from ChaSen's cforms.cha, auxiliary words from IPADIC's Auxil.csv,
Postp.csv, Postp-col.csv and the dependent verbs, adjectives and nouns, the connection and
termination matrices from ChaSen's connect.cha. Class numbers are kept stable by the
committed registry shipped-classes.tsv beside this file: a class already there keeps its
number, a new one takes the next free number.
"""
import collections
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'ipadic'))
import ipadic  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
REGISTRY = os.path.join(HERE, 'shipped-classes.tsv')

# ---- numbers the analyser and the scoring compare against

FORM = {'STEM': 1, 'MIZEN': 2, 'MIZENU': 3, 'RENYO': 7, 'RENYOTA': 8, 'SHUSHI': 11, 'RENTAI': 12,
        'KATEI': 13, 'MEIREI': 15, 'TAIGEN': 16, 'SHUSHI2': 17}
COLLOQUIAL, CLASSICAL = 0x01, 0x02

# Right classes with a fixed meaning, and the representatives they stand for.
PINNED_RIGHT = {16: 'godan-renyo', 40: 'ichidan-renyo', 63: 'na', 102: 'te', 296: 'n-no'}
# Numbers kept free: fixed by rules we do not produce (yet), or ranges the scoring reads.
RESERVED_RIGHT = set([43, 44, 136, 147, 164, 168, 174, 178, 189, 257, 268, 278, 279, 280, 281, 293, 294,
                      295]) | set(range(191, 249))
RESERVED_LEFT = {32, 114, 140, 163}
# Free numbers for auxiliary-word conjugation groups.
AUX_GROUP_NUMBERS = list(range(185, 203)) + list(range(291, 330)) + list(range(332, 2000))

# ---- word groups: part-of-speech code -> how its entries are made

VERB = ('動詞', '自立')
ADJ = ('形容詞', '自立')
# code: (ctype, first kana taken into the key or '')
CONJ_GROUPS = {
    1: ('五段・カ行イ音便', ''), 9: ('五段・カ行促音便', ''), 17: ('五段・カ行促音便ユク', ''),
    25: ('五段・ガ行', ''), 33: ('五段・サ行', ''), 41: ('五段・タ行', ''), 49: ('五段・ナ行', ''),
    57: ('五段・バ行', ''), 65: ('五段・マ行', ''), 73: ('五段・ラ行', ''), 81: ('五段・ラ行アル', ''),
    93: ('五段・ラ行特殊', ''), 105: ('五段・ワ行促音便', ''), 113: ('五段・ワ行ウ音便', ''),
    122: ('四段・ハ行', ''), 130: ('一段', ''), 136: ('一段・クレル', ''), 140: ('一段・得ル', ''),
    141: ('サ変・−スル', ''), 158: ('サ変・−ズル', ''),
    168: ('サ変・スル', 'さ'), 169: ('サ変・スル', 'し'), 170: ('サ変・スル', 'す'), 171: ('サ変・スル', 'せ'),
    172: ('カ変・クル', 'き'), 173: ('カ変・クル', 'く'), 174: ('カ変・クル', 'こ'),
    177: ('形容詞・アウオ段', ''), 178: ('形容詞・イ段', ''), 179: ('形容詞・アウオ段', ''),
    180: ('形容詞・イイ', ''), 181: ('形容詞・アウオ段', ''), 203: ('形容詞・アウオ段', ''),
    289: ('形容詞・アウオ段', ''),
}
# Groups that join others: 五段化サ変 = サ変 + サ行五段, ザ変２ = ザ変 + 一段, 形動名詞 = 名詞 +
# 形動, 形動サ名 = 名詞 + 形動 + サ変名詞; 形容動詞 (user words) = 形動ナリ.
UNION_GROUPS = {147: [141, 33], 163: [158, 130], 230: [228, 182], 231: [228, 182, 211], 290: [182],
                184: [182]}
# Uninflected codes: the POS path their one empty ending stands for.
NOUN_GROUPS = {
    228: ('名詞', '一般'), 229: ('名詞', 'サ変接続'), 232: ('名詞', '副詞可能'), 233: ('名詞', '副詞可能'),
    234: ('名詞', '一般'), 235: ('名詞', '一般'), 236: ('名詞', '一般'), 237: ('名詞', '一般'),
    238: ('名詞', '副詞可能'), 239: ('名詞', '副詞可能'),
    240: ('名詞', '代名詞', '一般'), 241: ('名詞', '代名詞', '一般'), 242: ('名詞', '代名詞', '一般'),
    243: ('名詞', '固有名詞', '一般'), 244: ('名詞', '固有名詞', '地域', '一般'),
    245: ('名詞', '固有名詞', '人名', '一般'), 246: ('名詞', '固有名詞', '人名', '姓'),
    247: ('名詞', '固有名詞', '人名', '名'), 248: ('名詞', '固有名詞', '人名', '姓'),
    249: ('名詞', '固有名詞', '人名', '名'),
    250: ('名詞', '一般'), 251: ('名詞', '一般'), 252: ('名詞', '固有名詞', '組織'),
    253: ('名詞', '固有名詞', '一般'), 254: ('名詞', '数'), 255: ('名詞', '数'), 256: ('名詞', '数'),
    257: ('名詞', '固有名詞', '一般'), 258: ('記号', 'アルファベット'),
    212: ('副詞', '一般'), 214: ('副詞', '一般'), 215: ('副詞', '一般'), 216: ('副詞', '一般'),
    217: ('副詞', '一般'), 218: ('副詞', '一般'), 259: ('副詞', '一般'), 219: ('副詞', '一般'),
    221: ('副詞', '一般'), 222: ('副詞', '一般'), 223: ('副詞', '一般'), 224: ('副詞', '一般'),
    225: ('名詞', '一般'), 226: ('名詞', '一般'), 227: ('名詞', '一般'),
    260: ('連体詞',), 261: ('連体詞',), 262: ('接続詞',), 263: ('接続詞',), 264: ('感動詞',),
    265: ('感動詞',), 266: ('接頭詞', '名詞接続'), 267: ('接頭詞', '名詞接続'), 268: ('接頭詞', '数接続'),
    269: ('名詞', '接尾', '一般'), 270: ('名詞', '接尾', '地域'), 271: ('名詞', '接尾', '人名'),
    272: ('名詞', '接尾', '助数詞'), 273: ('名詞', '一般'), 274: ('感動詞',), 275: ('名詞', '一般'),
    276: ('名詞', '一般'), 277: ('記号', '一般'), 278: ('記号', '括弧開'), 279: ('記号', '括弧閉'),
    280: ('記号', '読点'), 281: ('記号', '句点'), 283: ('名詞', '一般'), 284: ('名詞', '一般'),
    330: ('名詞', '一般'), 331: ('名詞', '一般'),
}
# Word groups with extra endings: サ変名詞 takes する's forms, 形動 だ's forms and adverbial に,
# タリ adverbial と.
NOUN_PLUS = {211: ('名詞', 'サ変接続'), 182: ('名詞', '形容動詞語幹'), 183: ('名詞', '形容動詞語幹')}

# ---- form codes and attribute bits by ChaSen form name

def form_items(ctype, cform):
    """(form code, attribute bits) items of one ChaSen form."""
    attr = 0
    if cform.startswith('仮定縮約') or cform.startswith('体言接続特殊') or cform == '未然特殊' \
            or cform.endswith('促音便'):
        attr |= COLLOQUIAL
    if cform == '文語基本形' or (cform == '命令ｉ' and not ctype.startswith('カ変')) or \
            (cform == '体言接続' and ctype.startswith('形容詞')) or ctype.startswith('文語'):
        attr |= CLASSICAL
    if cform in ('基本形', '音便基本形'):
        return [(FORM['SHUSHI'], attr), (FORM['RENTAI'], attr)]
    if cform.startswith('基本形'):
        return [(FORM['SHUSHI'], attr)]
    if cform == '文語基本形':
        return [(FORM['SHUSHI'], attr)]
    if cform == '未然ウ接続':
        return [(FORM['MIZENU'], attr)]
    if cform.startswith('未然'):
        return [(FORM['MIZEN'], attr)]
    if cform == '連用タ接続':
        return [(FORM['RENYOTA'], attr)]
    if cform.startswith('連用'):
        return [(FORM['RENYO'], attr)]
    if cform.startswith('体言接続'):
        return [(FORM['RENTAI'], attr)]
    if cform.startswith('仮定'):
        return [(FORM['KATEI'], attr)]
    if cform.startswith('命令'):
        return [(FORM['MEIREI'], attr)]
    if cform == 'ガル接続':
        return [(FORM['STEM'], attr)]
    return [(FORM['SHUSHI2'], attr)]


# Dependent verbs contracted with て or で: they follow a verb's 連用 form, never a noun.
# Connections connect.cha lacks or leaves to its fallbacks (ChaSen gave them its default cost):
# a sentence-final particle after ます (行きますな, ありますぞ), でしょう after the 終止 form of
# れる, られる, せる, させる (見られるでしょう), and a restricting particle after a case particle
# (タイルにのみ, ここでだけ), and ば after the 仮定 form of サ変 verbs spelt with a kanji stem
# (発すれば, 信ずれば; する's own has it), and う after 来る's こよ as after the dependent verb's
# (また来よう), and じゃ (では) after any noun (本じゃない; connect.cha has it only after some noun
# classes, 静かじゃない, at this cost), and the copula after the contracted ん of the dependent 一段
# verbs (てる, でる: 何やってんだ, where the ん holds the の; connect.cha has it after 自立 verbs only,
# すんだ, at this cost), and the soft imperative な after a verb's 連用 form (早く寝なよ, 飲みな;
# connect.cha has it after 一段 verbs only, at a fallback cost: 根なよ), and よ after the
# imperatives of する and 来る (勉強しろよ, 早く来いよ; connect.cha has it after 一段's 見ろ only, at
# this cost: しロよ, 濃いよ), and the sentence-final particles after ない's contracted 仮定 forms
# (食べなきゃね; connect.cha has none: 食べなきゃ値), at an adjective's cost before ね, and the
# case particle に after an adjective's 連用テ接続 form (夜遅くに, 朝早くに; connect.cha has から
# and へ there, 遠くから, at this cost: よる尾即に), and ね and よ after an adverbial noun (明日ね,
# 今度ね; connect.cha leaves them to its fallback, 今度値; at its cost of よ after 名詞,非自立,副詞可能).
# As ChaSen's rules: (left
# element, right element, cost).
EXTRA_RULES = [
    ([['動詞', '自立'], 'サ変・−スル', '仮定形'], [['助詞', '接続助詞'], '*', '*', 'ば'], 2),
    ([['動詞', '自立'], 'サ変・−ズル', '仮定形'], [['助詞', '接続助詞'], '*', '*', 'ば'], 2),
    ([['動詞', '自立'], 'カ変・クル', '未然ウ接続'], [['助動詞'], '不変化型', '*', 'う'], 0),
    ([['助動詞'], '特殊・マス', '基本形'], [['助詞', '終助詞']], 1800),
    ([['動詞', '接尾'], '*', '基本形'], [['助動詞'], '特殊・デス'], 2246),
    ([['名詞']], [['助詞', '副助詞'], '*', '*', 'じゃ'], 2049),
    ([['動詞', '非自立'], '一段', '体言接続特殊'], [['助動詞'], '特殊・ダ'], 221),
    ([['動詞', '自立'], '*', '連用形'], [['助詞', '終助詞'], '*', '*', 'な'], 1500),
    ([['形容詞', '自立'], '*', '連用テ接続'], [['助詞', '格助詞', '一般'], '*', '*', 'に'], 2358),
] + [([['名詞', '副詞可能']], [['助詞', '終助詞'], '*', '*', f], 2691) for f in ('ね', 'よ')
     ] + [([['助詞', '格助詞'], '*', '*', case], [['助詞', '副助詞'], '*', '*', restricting], 2200)
     for case in ('に', 'で', 'と', 'から', 'へ') for restricting in ('のみ', 'だけ', 'まで', 'さえ', 'ばかり')
     ] + [([['動詞', dep], ctype, cform], [['助詞', '終助詞'], '*', '*', 'よ'], 350)
          for dep in ('自立', '非自立')
          for ctype, cform in (('サ変・スル', '命令ｒｏ'), ('カ変・クル', '命令ｉ'), ('カ変・来ル', '命令ｉ'))
          ] + [([['助動詞'], '特殊・ナイ', cform], [['助詞', '終助詞']], 2199) for cform in ('仮定縮約１', '仮定縮約２')]


def borrowed_rules(rules, pos, source, targets):
    """Rules for the base forms of the conjugations targets (of words of pos), copied from the
    base form of source where connect.cha gives a target none of its own: what follows a base
    form does not hang on the conjugation, and connect.cha saw some before few words. たい and
    らしい take ない's (all conjugate as adjectives: 見たいし read 見た+石, 知りたいなら 知りたい+奈良,
    降るらしいよ 降るらしい+余), the
    godan verbs 一段's (みたい: 書くみたい read 角みたい)."""
    def base(lefts):
        e = lefts[0] if len(lefts) == 1 else None
        return e is not None and e.pos == pos and e.cform == '基本形' and e.lex is None

    def key(rights):
        return tuple((e.pos, e.ctype, e.cform, e.lex) for e in rights)
    own = {}
    for lefts, rights, _ in rules:
        if base(lefts):
            own.setdefault(lefts[0].ctype, set()).add(key(rights))
    # a target's own rules, and those for every conjugation
    own = {target: own.get(target, set()) | own.get(None, set()) for target in targets}
    return [([ipadic.Elem([list(pos), target, '基本形'])], rights, cost)
            for lefts, rights, cost in rules if base(lefts) and lefts[0].ctype == source
            for target in targets if key(rights) not in own[target]]


FINAL_PARTICLE = ('助詞', '終助詞')
# Sentence-final particles of everyday speech that connect.cha saw too seldom to learn what they
# follow or that they end a sentence (ぜ and かい after one form each, もん after none): they take
# the rules of よ, the one it saw most, where they have none of their own. Not after an imperative
# (しろよ), which only よ follows.
SPOKEN_FINALS = ('ぜ', 'ぞ', 'さ', 'わ', 'な', 'なあ', 'ね', 'ねえ', 'の', 'や', 'もん', 'かい', 'かしら', 'っけ', 'ってば',
                 'じゃん')
# Sentence-final particles IPADIC lacks (MeCab reads ってば as って and ば: だめだって|場), and じゃん,
# which it files as an auxiliary connect.cha gives only its fallbacks (言った|ジャン for 言ったじゃん).
EXTRA_FINALS = ('ってば', 'じゃん')
FINAL_MODEL = 'よ'


CONTRACTED = '体言接続特殊'
COPULA = ('助動詞',), '特殊・ダ'


def contracted_no_rules(rules):
    """The sentence-final の after the contracted ん forms (してんの, すんの, わかんの) wherever
    connect.cha gives them the copula (してんだ), at its cost: it gives them no の, which MeCab's
    trained matrix connects as well as the copula."""
    no = ipadic.Elem([list(FINAL_PARTICLE), '*', '*', 'の'])
    out = []
    for lefts, rights, cost in rules:
        if len(lefts) == 1 and lefts[0].cform == CONTRACTED and len(rights) == 1 and \
                rights[0].pos == COPULA[0] and rights[0].ctype == COPULA[1]:
            out.append((lefts, [no], cost))
    return out


SUFFIX_ADJECTIVE = ('形容詞', '接尾')


def final_particle(elems):
    """The sentence-final particle a rule's side names alone, or None."""
    e = elems[0] if len(elems) == 1 else None
    return e.lex if e is not None and e.pos == FINAL_PARTICLE and e.ctype is None and e.cform is None else None


def suffix_adjective_final_rules(rules):
    """The sentence-final particles after a suffix adjective's base form (嘘っぽいね, 秋っぽいよ),
    copied from an adjective's own where connect.cha gives the suffix none of that particle:
    it gives it か only, which MeCab's trained matrix connects no better than ね, よ or な."""
    def base(lefts, pos):
        return len(lefts) == 1 and lefts[0].pos == pos and lefts[0].cform == '基本形' and lefts[0].lex is None
    own = {final_particle(rights) for lefts, rights, _ in rules if base(lefts, SUFFIX_ADJECTIVE)} - {None}
    suffix = ipadic.Elem([list(SUFFIX_ADJECTIVE), '*', '基本形'])
    return [([suffix], rights, cost) for lefts, rights, cost in rules
            if base(lefts, ('形容詞', '自立')) and lefts[0].ctype is None and
            final_particle(rights) not in own | {None}]


def borrowed_final_rules(rules, finals=SPOKEN_FINALS, model=FINAL_MODEL):
    """Rules for the sentence-final particles finals, copied from model's where connect.cha gives
    a particle none of its own: what it follows, and the sentence end after it."""
    def key(elems):
        return tuple((e.pos, e.ctype, e.cform, e.lex) for e in elems)
    before, after = {}, {}
    for lefts, rights, _ in rules:
        if final_particle(rights):
            before.setdefault(final_particle(rights), set()).add(key(lefts))
        if final_particle(lefts):
            after.setdefault(final_particle(lefts), set()).add(key(rights))
    out = []
    for lefts, rights, cost in rules:
        if final_particle(rights) == model and not any((e.cform or '').startswith('命令') for e in lefts):
            out += [(lefts, [ipadic.Elem([list(FINAL_PARTICLE), '*', '*', f])], cost) for f in finals
                    if key(lefts) not in before.get(f, ())]
        if final_particle(lefts) == model and key(rights) == key([ipadic.Elem([['文末']])]):
            out += [([ipadic.Elem([list(FINAL_PARTICLE), '*', '*', f])], rights, cost) for f in finals
                    if key(rights) not in after.get(f, ())]
    return out


def godan(rules):
    """The godan conjugations of connect.cha's verb rules."""
    return sorted({e.ctype for lefts, _, _ in rules for e in lefts if e.ctype and e.ctype.startswith('五段')})


TE_CONTRACTIONS = {'てる', 'とく', 'てく', 'とる', 'ちまう', 'ちゃう', 'でる', 'どく', 'でく', 'どる', 'じまう', 'じゃう'}
# 非自立 verbs that follow a て form only (食べていく, 見てみる): connect.cha's fallback rules let them
# follow a noun too, which reads 早く行く as 破約|いく.
AFTER_TE = {'いく', '行く', 'ゆく', 'くる', '来る', 'いる', 'おく', 'しまう', 'みる', 'ある', 'おる', 'くれる', 'もらう',
            'あげる', 'やる', 'みせる', 'もらえる'}
# The particles after which no verb that follows a て form comes, nor the auxiliary ある (see cut).
NOT_BEFORE_TE_VERBS = frozenset({'も', 'は'})
# Auxiliaries whose base form modifies no noun (だ's attributive is な; です, ます end a sentence).
NO_ATTRIBUTIVE = {'特殊・ダ', '特殊・デス', '特殊・ジャ', '特殊・ヤ', '特殊・ドス', '特殊・マス'}
# The volitional auxiliaries (食べよう is 食べよ+う): they do not inflect, but end a clause as a
# terminal form does.
TERMINAL_ONLY = {'う', 'まい'}
COMPOUND_CASE = ('助詞', '格助詞', '連語')  # って, という, について …
DROPPED_FORMS = {('形容詞・アウオ段', '連用ゴザイ接続')}

# ん for の after a 連体 form (食べたんだ, 静かなんです): IPADIC's 名詞,非自立,一般 ん. It takes the
# connections connect.cha gives that noun, but only after a verb's, an adjective's or an
# auxiliary's attributive form (rules under N_NO_COST; not after the negative ん), and before the
# copula and the noun auxiliaries only (particle classes 176-191).
N_NO_POS = ('名詞', '非自立', '一般')
N_NO_PART = 22
N_NO_COST = 1500
COPULA_PARTS = range(176, 192)
# The copula's conjugations (and lexemes) that ん with the copula takes, and its particle class.
N_COPULA = {'特殊・ダ': {'だ'}, '特殊・デス': {'です'}}
N_COPULA_PART = 177
NEGATIVE_PART = 200     # ない, ぬ, ん
CONJUNCTIVE_PART = 38   # the conjunctive particles て and で


# だ's attributive な: the twin classes of the word after a noun stem, which modifies the next
# word, and after anything else, which only の, ん, ので or のに follow.
NA_STEM = '語幹'
NA_PLAIN = 'の前'
NA_STEMS = {('形容動詞語幹',), ('非自立', '助動詞語幹'), ('非自立', '形容動詞語幹'), ('特殊', '助動詞語幹'),
            ('接尾', '助動詞語幹'), ('接尾', '形容動詞語幹')}
NA_FOLLOWERS = frozenset({'の', 'ん', 'ので', 'のに'})
# The 連用 form of a verb without a 連用タ接続 form where it stands before た (食べ|た, 話し|た).
RENYOTA_TWIN = 'タ'
# The class of the demonstrative adnominals (指示連体詞: この, その, こんな …) and the particles
# they take.
DEMONSTRATIVE_ADNOMINAL = 261
DEMONSTRATIVE_TWIN = '指示'
DEMONSTRATIVE_PARTICLES = frozenset({'くらい', 'ぐらい', 'ほど'})
# The numerals that need a following counter (終了不可数詞: いっ, みっ, よ, ひと …): as the right
# class of a clause they take nothing and end nothing.
UNENDING_NUMERAL = 255
UNENDING_TWIN = '終了不可'
# The particle a verb's 連用 form takes at connect.cha's fallback costs, besides the conjunctive ones.
RENYO_PARTICLES = frozenset({'に'})
# The case particles no verb's 連用 form takes (all but the purpose に).
NOT_AFTER_RENYO = frozenset({'が', 'を', 'で', 'と', 'から', 'へ', 'より'})
# The particles that follow a verb's た form as た does (置いて, 読んで, 置いたり).
TA_PARTICLES = {('助詞', '接続助詞'): frozenset({'て', 'で'}), ('助詞', '並立助詞'): frozenset({'たり', 'だり'})}


class Rep:
    """A representative of a right (or left) class: POS path, ctype, form, lexemes."""
    __slots__ = ('pos', 'ctype', 'cform', 'lex', 'pin', 'twin')

    def __init__(self, pos, ctype=None, cform=None, lex=(), pin=None, twin=''):
        self.pos, self.ctype, self.cform, self.lex, self.pin = tuple(pos), ctype or None, cform or None, \
            frozenset(lex), pin
        self.twin = twin

    def name(self):
        return '%s|%s|%s|%s%s' % (','.join(self.pos), self.ctype or '*', self.cform or '*',
                                  ','.join(sorted(self.lex)) or '*', '|' + self.twin if self.twin else '')


# ---- particle classes (aux record byte 3)

def particle_class(pos, base, ctype, base_read=''):
    p1 = pos[1] if len(pos) > 1 else ''
    if pos[0] == '助動詞' and base_read in ('ない', 'ぬ', 'ん'):
        return 200
    if pos[0] == '助詞':
        case = {'が': 17, 'から': 18, 'で': 19, 'と': 20, 'に': 21, 'の': 22, 'へ': 23, 'まで': 24,
                'より': 26, 'を': 27}
        if p1 == '格助詞':
            if len(pos) > 2 and pos[2] == '連語':
                head = {'への': 134, 'との': 135, 'までの': 136, 'までに': 137}
                if base in head:
                    return head[base]
                if base.endswith('の'):
                    return 141
                for k, v in (('に', 21), ('を', 27), ('と', 20), ('で', 19), ('が', 17)):
                    if base.startswith(k):
                        return v
                return 16
            if len(pos) > 2 and pos[2] == '引用':
                return 20 if base == 'と' else 80
            return case.get(base, 16)
        if p1 == '連体化':
            return 22
        if p1 == '副詞化':
            return 21 if base == 'に' else 20
        if p1 == '係助詞':
            return {'は': 87, 'も': 88, 'こそ': 55, 'でも': 56, 'しか': 57, 'さえ': 58}.get(base, 53)
        if p1 == '副助詞':
            return {'だけ': 51, 'ばかり': 54, 'など': 48, 'ほど': 49, 'くらい': 50, 'ぐらい': 50,
                    'まで': 52}.get(base, 59)
        if p1 == '並立助詞':
            return {'や': 101, 'とか': 101, 'たり': 37, 'だり': 37, 'と': 102, 'に': 100}.get(base, 97)
        if p1 == '接続助詞':
            return {'て': 38, 'で': 38, 'と': 39, 'が': 33, 'ば': 40, 'ても': 43, 'でも': 43,
                    'ながら': 42, 'つつ': 42}.get(base, 41)
        if p1 == '終助詞':
            return {'か': 69, 'な': 69}.get(base, 66)
        if p1.startswith('副助詞／'):
            return 60
        return 64  # 特殊
    if pos[0] == '助動詞':
        if ctype == '特殊・タ':
            return 195
        if base in ('う', 'よう', 'まい'):
            return 193
        if ctype == '特殊・マス':
            return 199
        if ctype in ('特殊・ナイ', '特殊・ヌ'):
            return 200
        if ctype == '特殊・タイ':
            return 201
        if ctype in ('特殊・ダ', '特殊・デス', '特殊・ジャ', '特殊・ヤ', '特殊・ドス'):
            return 177
        if base == 'らしい':
            return 180
        return 204
    if pos[0] == '動詞':
        if base in ('れる', 'られる'):
            return 194
        if base in ('せる', 'させる', 'しめる'):
            return 197
        return 202
    if pos[0] == '形容詞':
        return 203
    return 182  # noun auxiliaries: よう, みたい, そう, さ, み …


def classical(ctype):
    return ctype.startswith(('文語', '四段', '下二', '上二')) or ctype == 'ラ変'


# Classical auxiliaries still written in modern text (すべき, 如く, せず, 知らぬ, 堂々たる). Not り: its
# る after a godan verb's 已然 form (咲ける) read 晴れる as 貼れ|る.
CLASSICAL_KEPT = {'べし', 'ごとし', 'ず', 'ぬ', 'たり', 'なり'}


def aux_cost(pos, ctype, base, rows):
    """(cost byte, flags) of an auxiliary word."""
    if classical(ctype):
        return 3, CLASSICAL
    if ctype == '特殊・ヤ' or base in ('どす', 'やす', 'へん', 'ひん', 'やん', 'はる', 'ねん', 'さかい', 'けん'):
        return 2, COLLOQUIAL
    if base in ('じゃん', 'っす', 'ちゃう', 'じゃう', 'ちまう', 'じまう', 'とく', 'どく', 'てる', 'でる',
                'てく', 'でく', 'ちゃ', 'じゃ', 'っ', 'ったら', 'つう', 'っつ', 'っけ'):
        return 1, COLLOQUIAL
    if min(r.cost for r in rows) > 9000:
        return 1, 0
    return 0, 0


# Readings added to a particle of IPADIC: (reading, the particle).
EXTRA_PARTICLES = [('かどうか', 'か')]
# A case particle and the topic は: as two words the clause holds one word more, which the
# clause's score counts against it, so a noun read from the は and what follows won
# (それらに|配下の for それらには|以下の, 大人に|箱の for 大人には|この). As one particle (with は's
# classes) they weigh as は alone. Not では (ものでは|内部 for ものではない部位) nor にも, からは,
# までは, へは, which lost more sentences than they gained.
TOPIC_PARTICLES = ('には', 'とは')
# Compound particles usually written in kana though a kanji spelling exists.
KANA_PARTICLES = {'とともに'}


def _has_kanji(s):
    return any(0x4E00 <= ord(c) <= 0x9FFF for c in s)


# Compound-verb tails (遊び+始める, 消費し+続ける) are IPADIC's 非自立 verbs. A tail carries its
# reading only, so one the counted text writes in kanji (class VX) more often than in kana, and
# this often, is left out with its kana twin, as the compound particles are: the verb of the
# lexicon then follows the 連用 form as a clause of its own (遊び|始めました).
TAIL_KANJI_MIN = 3


def kanji_tails(counts):
    """(reading, base form) of the 非自立 verbs to leave out, from the corpus counts ((reading,
    lemma, class) -> n): every spelling counted of a reading written in kanji more often."""
    by_reading = {}
    for (reading, lemma, cls), n in counts.items():
        if cls == 'VX':
            by_reading.setdefault(reading, {})[lemma] = n
    out = set()
    for reading, spellings in by_reading.items():
        kanji = sum(n for lemma, n in spellings.items() if _has_kanji(lemma))
        if kanji >= TAIL_KANJI_MIN and kanji > sum(spellings.values()) - kanji:
            out.update((reading, lemma) for lemma in spellings)
            out.add((reading, reading))
    return frozenset(out)


def kept_aux(fname, r, kanji_readings=frozenset()):
    """Whether an IPADIC row of fname gives an auxiliary word of the grammar (kanji_readings: the
    readings of Postp-col.csv's rows written with a kanji)."""
    if fname == 'Verb.csv' and r.pos[:2] not in (('動詞', '非自立'), ('動詞', '接尾')):
        return False
    if fname == 'Adj.csv' and r.pos[:2] not in (('形容詞', '非自立'), ('形容詞', '接尾')):
        return False
    if fname in ('Noun.others.csv', 'Suffix.csv', 'Noun.adjv.csv') and \
            r.pos[1:] not in (('非自立', '助動詞語幹'), ('非自立', '形容動詞語幹'), ('特殊', '助動詞語幹'),
                              ('接尾', '特殊'), ('接尾', '助動詞語幹')):
        return False
    reading = ipadic.kata_to_hira(r.reading)
    if not ipadic.is_hira_reading(reading):
        return False
    # Katakana spellings of particles and kanji-only duplicates add nothing.
    if r.pos[0] == '助詞' and any(0x30A1 <= ord(c) <= 0x30FA for c in r.surface):
        return False
    if r.surface == '之':
        return False
    if fname == 'Postp-col.csv' and (reading.endswith('まして') or reading.endswith('ます')):
        return False
    # The colloquial quoting て (何て) and most classical auxiliaries (き, けり, つ) only let bogus
    # tails follow nouns (一般|て|き|な for 一般的な); べし, ごとし and the negative and perfective
    # forms still written today stay.
    if fname == 'Postp-col.csv' and r.surface == 'て':
        return False
    # Compound particles written with a kanji (に関する, に対して), and their kana twins, are the
    # particle and a verb of the lexicon: as a tail they would come out in kana (にかんする).
    if fname == 'Postp-col.csv' and (_has_kanji(r.surface) or reading in kanji_readings) and \
            reading not in KANA_PARTICLES:
        return False
    return not (classical(r.ctype) and r.base not in CLASSICAL_KEPT)


# ---- the generator

class Grammar:
    def __init__(self, log=print, tails=frozenset()):
        self.log = log
        self.tails = tails     # (reading, base form) of the 非自立 verbs left out (kanji_tails)
        self.cforms = ipadic.read_cforms()
        self.groups = {}       # group number -> list of (ending, rep, form, attr)
        self.group_names = {}  # group number -> name
        self.aux = []          # dicts: key, conj, group/right reps, left rep, particle, cost, flags
        self.rights = {}       # rep name -> Rep
        self.lefts = {}

    def right(self, rep):
        self.rights.setdefault(rep.name(), rep)
        return rep.name()

    def left(self, rep):
        self.lefts.setdefault(rep.name(), rep)
        return rep.name()

    def end_class(self, rep, form):
        """The right class a clause ends with in an item of the class rep and the form: a base
        form's attributive item has a twin class of its own (した|こと, 見る|人), since clause ends
        with the same class are merged, which would leave only the terminal item; not the
        copula's and the polite auxiliaries' (NO_ATTRIBUTIVE)."""
        r = self.rights[rep]
        if form != FORM['RENTAI'] or r.cform not in ('基本形', '音便基本形') or r.ctype in NO_ATTRIBUTIVE:
            return rep
        return self.right(Rep(r.pos, r.ctype, r.cform, r.lex, r.pin, '連体'))

    # ---- word groups

    def has_ta_form(self, ctype):
        """Whether the conjugation has a 連用タ接続 form of its own (置い of 置く)."""
        return any(cf == '連用タ接続' for cf, _ in self.cforms.get(ctype, ()))

    def ctype_entries(self, ctype, prefix, pos, lex=()):
        out = []
        for cform, ending in self.cforms[ctype]:
            if (ctype, cform) in DROPPED_FORMS or not ending.startswith(prefix):
                continue
            ending = ipadic.kata_to_hira(ending[len(prefix):])
            pin = None
            if pos == VERB and cform == '連用形':
                pin = 16 if ctype.startswith('五段') or ctype.startswith('四段') else 40
            rep = self.right(Rep(pos, ctype, cform, lex, pin))
            for form, attr in form_items(ctype, cform):
                out.append((ending, self.end_class(rep, form), form, attr))
            # The 連用 stem of verbs without a separate た form also stands before た/て, as a class
            # of its own (RENYOTA_TWIN): the 連用 form's takes no た (置きた, below).
            if cform == '連用形' and not self.has_ta_form(ctype):
                out.append((ending, self.right(Rep(pos, ctype, cform, lex, None, RENYOTA_TWIN)), FORM['RENYOTA'], 0))
        return out

    def build_word_groups(self):
        for code, (ctype, prefix) in CONJ_GROUPS.items():
            pos = ADJ if ctype.startswith('形容詞') else VERB
            # する's forms connect as する's own (さ+れる, せ+ず): IPADIC keys them by the lexeme.
            lex = {'する'} if ctype == 'サ変・スル' else ()
            self.groups[code] = self.ctype_entries(ctype, prefix, pos, lex)
            self.group_names[code] = ctype + (':' + prefix if prefix else '')
        for code, pos in NOUN_GROUPS.items():
            # Adnominals end as 連体 (the next clause is what they modify), adverbs as 連用.
            form = FORM['RENTAI'] if pos[0] == '連体詞' else FORM['RENYO'] if pos[0] == '副詞' else FORM['TAIGEN']
            twin = DEMONSTRATIVE_TWIN if code == DEMONSTRATIVE_ADNOMINAL else \
                UNENDING_TWIN if code == UNENDING_NUMERAL else ''
            self.groups[code] = [('', self.right(Rep(pos, twin=twin)), form, 0)]
            self.group_names[code] = ','.join(pos)
        # サ変名詞: the noun and する's forms spelled out.
        noun = [('', self.right(Rep(NOUN_PLUS[211])), FORM['TAIGEN'], 0)]
        self.groups[211] = noun + self.ctype_entries('サ変・スル', '', VERB, {'する'})
        self.group_names[211] = '名詞,サ変接続+サ変・スル'
        # 形容動詞: the stem, だ's forms and adverbial に.
        stem = [('', self.right(Rep(NOUN_PLUS[182])), FORM['TAIGEN'], 0)]
        da = []
        for cform, ending in self.cforms['特殊・ダ']:
            pin = 63 if cform == '体言接続' else None
            rep = self.right(Rep(('助動詞',), '特殊・ダ', cform, {'だ'}, pin))
            for form, attr in form_items('特殊・ダ', cform):
                da.append((ending, rep, form, attr))
        ni = [('に', self.right(Rep(('助詞', '副詞化'), None, None, {'に'})), FORM['RENYO'], 0)]
        self.groups[182] = stem + da + ni
        self.group_names[182] = '名詞,形容動詞語幹+特殊・ダ'
        to = [('と', self.right(Rep(('助詞', '副詞化'), None, None, {'と'})), FORM['RENYO'], 0)]
        self.groups[183] = [('', self.right(Rep(NOUN_PLUS[183])), FORM['TAIGEN'], 0)] + to
        self.group_names[183] = '形動タリ'
        for code, parts in UNION_GROUPS.items():
            items = []
            for p in parts:
                for it in self.groups[p]:
                    if it not in items:
                        items.append(it)
            self.groups[code] = items
            self.group_names[code] = '+'.join(str(p) for p in parts)

    # ---- auxiliary words

    def build_aux(self):
        lemmas = {}
        rows_of = {fname: ipadic.read_csv(fname) for fname in (
            'Postp.csv', 'Postp-col.csv', 'Auxil.csv', 'Verb.csv', 'Adj.csv', 'Noun.others.csv', 'Suffix.csv',
            'Noun.adjv.csv')}
        kanji_readings = frozenset(ipadic.kata_to_hira(r.reading) for r in rows_of['Postp-col.csv']
                                   if _has_kanji(r.surface))
        # か+どうか as one more reading of the particle か: MeCab takes it as か and the adverb
        # どうか, which lets the noun 稼働 win (できる|稼働か for できるかどうか).
        rows_of['Postp.csv'] += [ipadic.Row([surface, '359', '359', '5360', '助詞', '副助詞／並立助詞／終助詞', '*', '*',
                                             '*', '*', base, ipadic.hira_to_kata(surface)], 'Postp.csv')
                                 for surface, base in EXTRA_PARTICLES]
        rows_of['Postp.csv'] += [ipadic.Row([surface, '0', '0', '6000'] + list(FINAL_PARTICLE) +
                                            ['*', '*', '*', '*', surface, ipadic.hira_to_kata(surface)], 'Postp.csv')
                                 for surface in EXTRA_FINALS]
        # に and と with the topic は as one more reading of は (TOPIC_PARTICLES).
        rows_of['Postp.csv'] += [ipadic.Row([surface, str(r.left), str(r.right), str(r.cost)] +
                                            (list(r.pos) + ['*'] * 4)[:4] + ['*', '*', r.base, ipadic.hira_to_kata(surface)],
                                            'Postp.csv')
                                 for r in rows_of['Postp.csv'] if r.surface == 'は' and r.pos[:2] == ('助詞', '係助詞')
                                 for surface in TOPIC_PARTICLES]
        for fname, rows in rows_of.items():
            for r in rows:
                if not kept_aux(fname, r, kanji_readings):
                    continue
                reading = ipadic.kata_to_hira(r.reading)
                lemmas.setdefault((r.pos, r.ctype, r.base), []).append((reading, r))
        seen = set()
        left_out = 0
        for (pos, ctype, base), rows in sorted(lemmas.items()):
            cost, flags = aux_cost(pos, ctype, base, [r for _, r in rows])
            base_read = ipadic.kata_to_hira(next((r.reading for _, r in rows if r.cform == '基本形'), rows[0][1].reading))
            if pos[:2] == ('動詞', '非自立') and (base_read, base) in self.tails:
                left_out += 1
                continue
            part = particle_class(pos, base, ctype, base_read)
            lrep = self.left(Rep(pos, ctype, None, {base}))

            def conj_word(key, entries, left):
                self.aux.append({'key': key, 'conj': True, 'entries': entries, 'left': left, 'part': part,
                                 'cost': cost, 'flags': flags | 0x40, 'lemma': base, 'base_reading': base_read})
            if not ctype or ctype == '不変化型':
                for reading in sorted({x for x, _ in rows}):
                    rrep = self.right(Rep(pos, ctype, rows[0][1].cform, {base},
                                          102 if part == 38 and pos[1:2] == ('接続助詞',) else None))
                    sig = ('n', reading, rrep, lrep, part)
                    if sig in seen:
                        continue
                    seen.add(sig)
                    if pos == ('助動詞',) and base in TERMINAL_ONLY:
                        # an ending of its own, so the clause ends in the terminal form (行こう)
                        conj_word(reading, [('', rrep, FORM['SHUSHI'], 0)], lrep)
                        continue
                    self.aux.append({'key': reading, 'conj': False, 'cont': [rrep], 'left': lrep,
                                     'part': part, 'cost': cost, 'flags': flags, 'lemma': base})
                continue
            forms = sorted({(x, r.cform) for x, r in rows})
            readings = [x for x, _ in forms]
            stem = os.path.commonprefix(readings)
            # No key may be empty: split by the first kana when the forms share nothing.
            splits = {}
            for x, cf in forms:
                k = stem if stem else x[:1]
                splits.setdefault(k, []).append((x[len(k):], cf))
            for key, ends in sorted(splits.items()):
                entries, attributive = [], []
                for ending, cf in ends:
                    na = (ctype, base, cf) == ('特殊・ダ', 'だ', '体言接続')
                    rep = self.right(Rep(pos, ctype, cf, {base}, twin=NA_PLAIN if na else ''))
                    for form, attr in form_items(ctype, cf):
                        entries.append((ending, self.end_class(rep, form), form, attr))
                        if na:
                            attributive.append((ending, self.right(Rep(pos, ctype, cf, {base})), form, attr))
                sig = ('c', key, tuple(entries), lrep, part)
                if sig in seen:
                    continue
                seen.add(sig)
                conj_word(key, entries, lrep)
                if attributive:
                    conj_word(key, attributive, self.left(Rep(pos, ctype, None, {base}, twin=NA_STEM)))
        if left_out:
            self.log('%d compound-verb tails written in kanji left out' % left_out)
        for key in ('ん', 'の'):
            if any(r.pos[:3] == N_NO_POS and r.surface == key for r in rows_of['Noun.others.csv']):
                self.aux.append({'key': key, 'conj': False, 'cont': [self.right(self.n_no_rep(296))],
                                 'left': self.left(self.n_no_rep()), 'part': N_NO_PART, 'cost': 0, 'flags': 0,
                                 'lemma': 'の'})
        if any(a['key'] == 'ん' and a['lemma'] == 'の' for a in self.aux):
            self.n_copula()
        self.nai_de()

    def n_copula(self):
        """ん with the copula's forms as one word (行くんだ, 行くんです, 行くんなら): as ん and だ the
        clause holds one word more, which its score counts against it, so a noun read from the ん
        and the copula won (偉勲だ for 行くんだ, 家訓だ for 書くんだ). It follows what ん follows and
        takes the copula's right classes; not its attributive な (ん is no noun stem) nor its
        imperative."""
        entries = []
        for a in self.aux:
            if not a['conj'] or a['part'] not in COPULA_PARTS:
                continue
            for ending, rep, form, attr in a['entries']:
                r = self.rights[rep]
                if r.pos == ('助動詞',) and r.ctype in N_COPULA and r.lex & N_COPULA[r.ctype] and \
                        r.cform != '体言接続' and not r.cform.startswith('命令') and not attr:
                    item = (a['key'] + ending, rep, form, attr)
                    if item not in entries:
                        entries.append(item)
        self.aux.append({'key': 'ん', 'conj': True, 'entries': entries, 'left': self.left(self.n_no_rep()),
                         'part': N_COPULA_PART, 'cost': 0, 'flags': 0x40, 'lemma': 'のだ', 'base_reading': 'ん'})

    def nai_de(self):
        """The negative ない with the conjunctive で as one word (しないで, 怒らないで): as two the
        clause holds one word more, which its score counts against it, so a noun with で won (市内で
        for しないで). It follows what ない follows and ends as で."""
        nai = [a for a in self.aux if a['conj'] and a['lemma'] == 'ない' and a['part'] == NEGATIVE_PART]
        de = [a for a in self.aux if not a['conj'] and a['key'] == 'で' and a['lemma'] == 'で' and
              a['part'] == CONJUNCTIVE_PART]
        lefts = {a['left'] for a in nai}
        if len(lefts) == 1 and len(de) == 1:
            self.aux.append({'key': 'ないで', 'conj': False, 'cont': list(de[0]['cont']), 'left': lefts.pop(),
                             'part': CONJUNCTIVE_PART, 'cost': 0, 'flags': 0, 'lemma': 'ないで'})

    @staticmethod
    def n_no_rep(pin=None):
        return Rep(N_NO_POS, None, None, {'ん'}, pin)

    def n_no_follows(self, r, cost):
        """Whether ん=の may follow the right class r (connect.cha's cost for the pair)."""
        if cost >= N_NO_COST or r.pos[0] not in ('動詞', '形容詞', '助動詞') or \
                r.cform not in ('基本形', '音便基本形', '体言接続') or 'ん' in r.lex or classical(r.ctype or '') or \
                any(attr & CLASSICAL for _, attr in form_items(r.ctype or '', r.cform)):
            return False
        # A base form with an attributive twin: only the twin.
        return r.twin == '連体' or r.name() + '|連体' not in self.rights

    # ---- matrices

    def build_matrices(self):
        rules = ipadic.read_connect()
        rules += borrowed_rules(rules, ('助動詞',), '特殊・ナイ', ['特殊・タイ', '形容詞・イ段']) + \
            borrowed_rules(rules, ('動詞', '自立'), '一段', godan(rules)) + \
            borrowed_final_rules(rules) + \
            [([ipadic.Elem(left)], [ipadic.Elem(right)], cost) for left, right, cost in EXTRA_RULES]
        rules += contracted_no_rules(rules) + suffix_adjective_final_rules(rules)
        rreps = list(self.rights.values())
        lreps = list(self.lefts.values())
        by_head_r, by_head_l = {}, {}
        for i, r in enumerate(rreps):
            by_head_r.setdefault(r.pos[0], []).append(i)
        for j, lrep in enumerate(lreps):
            by_head_l.setdefault(lrep.pos[0], []).append(j)
        conn = {}
        term = {}  # (i, column) -> cost
        content = {'名詞', '動詞', '形容詞', '副詞', '連体詞', '接続詞', '感動詞', '接頭詞'}

        def term_cols(e):
            if e.pos == ('文末',):
                return (1, 4, 5, 6)
            if e.pos[:2] == ('記号', '句点') or e.pos[:2] == ('記号', '括弧閉'):
                return (4,)
            if e.pos[:2] == ('記号', '読点'):
                return (3,)
            if e.pos and e.pos[0] in content and e.lex is None and \
                    (len(e.pos) < 2 or e.pos[1] not in ('非自立', '接尾')):
                return (2,)
            return ()

        for lefts, rights, cost in rules:
            mi = set()
            for e in lefts:
                for i in by_head_r.get(e.pos[0] if e.pos else '', []):
                    r = rreps[i]
                    if e.matches(r.pos, r.ctype, r.cform, r.lex):
                        mi.add(i)
            if not mi:
                continue
            for e in rights:
                cols = term_cols(e)
                for c in cols:
                    for i in mi:
                        k = (i, c)
                        if cost < term.get(k, 1 << 30):
                            term[k] = cost
                for j in by_head_l.get(e.pos[0] if e.pos else '', []):
                    lrep = lreps[j]
                    if e.pos[:len(lrep.pos)] != lrep.pos[:len(e.pos)]:
                        continue
                    if e.ctype is not None and e.ctype != lrep.ctype:
                        continue
                    if e.lex is not None and e.lex not in lrep.lex:
                        continue
                    if len(e.pos) > len(lrep.pos):
                        continue
                    for i in mi:
                        k = (i, j)
                        if cost < conn.get(k, 1 << 30):
                            conn[k] = cost

        n_no = self.n_no_rep().name()
        copula = {a['left'] for a in self.aux if a['part'] in COPULA_PARTS}

        def cut(r, lrep, c):
            """Whether connect.cha's connection of r to lrep (cost c) is one no sentence makes."""
            # ん and の as nouns: after an attributive form (n_no_follows), before the copula, a
            # case particle or は only (食べるのが好き).
            if r.name() == n_no and lrep.name() not in copula and \
                    not (lrep.pos[:3] == ('助詞', '格助詞', '一般') or lrep.pos[:2] == ('助詞', '係助詞')) or \
                    lrep.name() == n_no and not self.n_no_follows(r, c):
                return True
            # だ's attributive な modifies the next word only after a noun stem (ような, そうな,
            # みたいな; 静かな is the adjectival noun's own form); after any other word only の, ん,
            # ので or のに follow it (学生なんだ): a noun or particle with な before the next clause
            # (駅じゃな|位 for 駅じゃ|ない, オーブンな|位 for オーブン内) is no Japanese.
            if lrep.twin == NA_STEM and not (r.pos[0] == '名詞' and r.pos[1:] in NA_STEMS) or \
                    r.twin == NA_PLAIN and not lrep.lex & NA_FOLLOWERS:
                return True
            # The copula follows no verb's た form (読ん is followed by the past だ): connect.cha has it
            # after 読ん at 1,899, which read こんなんです as 込ん|な|んです for 困難です.
            if r.pos[0] == '動詞' and r.cform == '連用タ接続' and lrep.pos[:1] == ('助動詞',) and \
                    lrep.ctype in ('特殊・ダ', '特殊・デス'):
                return True
            # The copula follows no verb in its 連用 form (渡しだ read as 渡す's 連用 form for 私だ):
            # connect.cha allows it at a middling cost; a noun made of the form (渡し) is its own word.
            # The past た and the negative ない follow a verb's た form (置い, 話し, 食べ) and 未然
            # form (置か), never its 連用 form, and so do て and たり (置いて, 置いたり): connect.cha
            # lets 置き take them at 2,648, which read おきた as 置きた for 起きた and ないて as
            # 綯いて (綯う's 連用 form) for 泣いて. So do the contractions of て (てる, ちゃう: 空いてる,
            # not 会いてる).
            # Nor do the verbs that follow a て form (AFTER_TE) follow a verb's 連用 form, which
            # connect.cha's rules from 2,000 on let them: 伸縮し|来 for 伸縮式, 知り|こん for シリコン.
            # (A compound verb takes the 自立 verb: 流れ行く.)
            if r.pos[0] == '動詞' and r.cform == '連用形':
                if lrep.pos[:1] == ('助動詞',) and lrep.ctype in ('特殊・ダ', '特殊・デス', '特殊・ナイ') or \
                        lrep.pos[:1] == ('助動詞',) and lrep.ctype == '形容詞・イ段' and '無い' in lrep.lex:
                    return True
                after_ta = lrep.pos[:1] == ('助動詞',) and lrep.ctype == '特殊・タ' or \
                    lrep.lex & TA_PARTICLES.get(lrep.pos[:2], frozenset()) or \
                    lrep.pos[:2] == ('動詞', '非自立') and lrep.lex & TE_CONTRACTIONS
                if after_ta and r.twin != RENYOTA_TWIN and \
                        (self.has_ta_form(r.ctype) or
                         Rep(r.pos, r.ctype, r.cform, r.lex, twin=RENYOTA_TWIN).name() in self.rights):
                    return True
                if c >= 2000 and lrep.pos[:2] == ('動詞', '非自立') and lrep.lex & AFTER_TE:
                    return True
                # Nor does a particle but a conjunctive one or the purpose に (見に行く) at those
                # costs: a noun made of the form is its own word (家で, not 言えで: 言える's 連用
                # form and で at 2,714).
                if c >= 2000 and lrep.pos[:1] == ('助詞',) and lrep.pos[1:2] != ('接続助詞',) and \
                        not lrep.lex & RENYO_PARTICLES:
                    return True
                # Nor another case particle or の at any cost: connect.cha lets が follow at 1,854
                # and の at less, for the nouns IPADIC tags as 連用 forms (慣れが), which read きがらく
                # as 来が楽 for 気が楽 and つぎの as 継ぎの for 次の; the lexicon has such nouns as
                # records of their own (遅れ, 疲れ, 読み, 入り).
                if r.pos[:2] == ('動詞', '自立') and (lrep.pos[:3] == ('助詞', '格助詞', '一般') and
                                                    lrep.lex & NOT_AFTER_RENYO or lrep.pos[:2] == ('助詞', '連体化')):
                    return True
            # The volitional う follows a verb's 未然ウ接続 form (使お|う, 行こ|う), never its 未然形:
            # connect.cha's generic rule for the uninflecting auxiliaries lets it at 2,615, which
            # read つかう as 付か|う for 使う (書かう is the old spelling of 書こう).
            if r.pos[0] == '動詞' and r.cform == '未然形' and lrep.pos[:1] == ('助動詞',) and \
                    lrep.ctype == '不変化型' and set(lrep.lex) == {'う'}:
                return True
            # The suffix そう (降りそう, 高そう, 元気そう) follows a verb's 連用 form, an adjective's
            # stem or an adjectival noun: connect.cha lets a plain noun take it only at its dearest
            # cost (3,407), which read かきそう as 下記そう for 書きそう and さきそう as 先そう.
            # (IPADIC lists the nouns said so as adjectival nouns too: 幸せ, 不安, 残念.)
            if lrep.pos == ('名詞', '接尾', '助動詞語幹') and r.pos[:2] == ('名詞', '一般'):
                return True
            # The suffix さ makes a noun of an adjective's stem or an adjectival noun (高さ, 静かさ),
            # never of a verb: connect.cha lets it follow a verb's 連用 form with the suffixes of its
            # class that do (焼きたて, 飲みっぷり, 読み方), which read にさつかった as 似さ|使った.
            if r.pos[0] == '動詞' and r.cform == '連用形' and lrep.pos == ('名詞', '接尾', '特殊') and \
                    'さ' in lrep.lex:
                return True
            # A demonstrative adnominal (この, その, どの, こんな …) modifies the next word: it takes
            # no particle but くらい and ほど (このくらい), and no auxiliary but だ (そんなだから);
            # connect.cha gives any adnominal か, と, ね … at 2,628 (このか|番 for この|鞄).
            # An interjection stands alone: it takes no case particle but the quoting と (ああと言った)
            # and no の; connect.cha gives it が, に, を, の … at 1,754 (な|に for 何).
            if r.pos[:1] == ('感動詞',) and (lrep.pos[:2] == ('助詞', '連体化') or
                                            lrep.pos[:2] == ('助詞', '格助詞') and lrep.pos[2:3] != ('引用',)):
                return True
            if r.twin == DEMONSTRATIVE_TWIN and lrep.pos[:1] in (('助詞',), ('助動詞',)) and \
                    not (lrep.lex & DEMONSTRATIVE_PARTICLES or lrep.ctype == '特殊・ダ'):
                return True
            # A numeral that needs its counter (みっ, よ) takes nothing else: connect.cha's 名詞,数
            # rules read みっつかった as 三|使った and よじまで as 余|島で.
            if r.twin == UNENDING_TWIN:
                return True
            # Nor do も and は take the verbs that follow a て form, nor the auxiliary ある, at any
            # cost: connect.cha's も and は before them (してもいる, ではある) follow any word, which
            # read 旅行でも|行きたい as one clause with the dependent いく (旅行でもいきたい) and
            # 駅までは|歩いて as 駅まではある|いて. (After the て form or the copula's で the clause
            # then ends at the particle, and the verb, in kana all the same, begins the next.)
            if r.pos[:2] == ('助詞', '係助詞') and r.lex & NOT_BEFORE_TE_VERBS and \
                    (lrep.pos[:2] == ('動詞', '非自立') and lrep.lex & AFTER_TE or
                     lrep.pos[:1] == ('助動詞',) and lrep.ctype == '五段・ラ行アル'):
                return True
            # は follows no verb or auxiliary in its base form (知ってるは|図だ for 知ってる|はずだ):
            # a clause needs の there (食べるのは); connect.cha's fallbacks allow it.
            return r.pos[0] in ('動詞', '助動詞') and r.cform in ('基本形', '音便基本形') and \
                lrep.pos[:2] == ('助詞', '係助詞') and 'は' in lrep.lex

        for (i, j), c in list(conn.items()):
            if cut(rreps[i], lreps[j], c):
                del conn[(i, j)]
        # Neither ん=の, the な before の nor a numeral that needs its counter ends a clause, nor an
        # adjective's or ない's ガル接続 stem (寒, 知らな): がる, さ, そう and げ follow it in the
        # clause; connect.cha's rules for がる let it take any godan verb (忌まな|西てる for 今|何|してる).
        for i, c in list(term):
            if rreps[i].name() == n_no or rreps[i].twin in (NA_PLAIN, UNENDING_TWIN) or rreps[i].cform == 'ガル接続':
                del term[(i, c)]

        def conn_cell(c):
            if c is None:
                return 0
            if c < 700:
                return 3
            if c < 2000:
                return 2
            return 1

        def term_cell(c):
            if c is None:
                return 0
            if c < 1000:
                return 3
            if c < 2000:
                return 2
            if c < 2800:
                return 1
            return 0

        # No auxiliary word follows a comma, a full stop or an opening bracket: connect.cha allows
        # particles there (、が), which lets a tail start a clause (、な|窯 for 、|仲間).
        closed = {('記号', '読点'), ('記号', '句点'), ('記号', '括弧開')}
        # Rules from 2800 on are connect.cha's fallbacks (名詞 before the particle て): as in the
        # termination matrix, they connect to no particle or auxiliary verb, where they let bogus
        # tails outrun real clauses. Verbs keep them (サ変名詞 before できる, ご覧 before ください)
        # but the contractions of て and a verb (てる, ちゃう), which follow a 連用 form only, and the
        # noun-making suffixes (さ, み, ぶり), which follow adjectives and adjectival nouns: after any
        # other noun they cut compounds (掘削さ|行 for 掘削|作業). Nor does a noun or a particle take
        # the verbs that follow a て form (AFTER_TE) at those costs, nor a compound case particle at
        # any, which connect.cha's generic rule lets take them (ある|問って|いた for あると|言っていた;
        # 彼|にあった, に with the dependent ある, for 彼に|会った).
        self.conn = {(rreps[i].name(), lreps[j].name()): conn_cell(c) for (i, j), c in conn.items()
                     if rreps[i].pos[:2] not in closed and
                     not (c >= 2800 and (lreps[j].pos[:1] in (('助詞',), ('助動詞',)) or
                                         lreps[j].pos[:3] == ('名詞', '接尾', '特殊'))) and
                     not (c >= 2800 and lreps[j].pos[:2] == ('動詞', '非自立') and lreps[j].lex & TE_CONTRACTIONS) and
                     not ((c >= 2800 and rreps[i].pos[:1] in (('名詞',), ('助詞',)) or
                           rreps[i].pos[:3] == COMPOUND_CASE) and
                          lreps[j].pos[:2] == ('動詞', '非自立') and lreps[j].lex & AFTER_TE)}
        self.term = {(rreps[i].name(), col): term_cell(c) for (i, col), c in term.items()}
        for i, r in enumerate(rreps):
            # A content noun ends its clause before a comma as a particle does (改築、改装、修理;
            # テレビの音、): connect.cha's cost (1,184) put it a step below と (970), and テレビの音、
            # came out 尾と、.
            if r.pos[:1] == ('名詞',) and r.pos[1:2] not in (('非自立',), ('接尾',)) and \
                    self.term.get((r.name(), 3), 0) == 2:
                self.term[(r.name(), 3)] = 3
            # A bare adverbial noun (今日, 毎日) before a content word ends its clause at most at 2,
            # not the 3 of a noun compound: it already joins the next clause as an adverb, and the
            # particle reading (今日は|いい) must not lose to a rarer noun taking the particle
            # (今日|廃位).
            if r.pos[:2] == ('名詞', '副詞可能') and self.term.get((r.name(), 2), 0) == 3:
                self.term[(r.name(), 2)] = 2
            # It ends the reading as a common noun does: a time word alone is as likely a whole
            # text as any noun (UniDic's costs of 今日 alone, 11,252, and of 卿, 13,253, though its
            # end costs 876 more), and connect.cha's end rule a step lower put 卿 before 今日.
            if r.pos[:2] == ('名詞', '副詞可能') and self.term.get((r.name(), 1), 0) == 2:
                self.term[(r.name(), 1)] = 3

    # ---- numbers

    def allocate(self, registry):
        """Numbers for every right and left representative and aux group; answers the lines
        of the updated registry."""
        rnum, lnum, gnum = {}, {}, {}
        for kind, num, name in registry:
            {'right': rnum, 'left': lnum, 'group': gnum}[kind][name] = num
        # Rows of raw cells, to share a number between identical classes.
        lnames = sorted(self.lefts)
        rnames = sorted(self.rights)

        def rrow(rn):
            return tuple(self.conn.get((rn, ln), 0) for ln in lnames) + \
                tuple(self.term.get((rn, c), 0) for c in range(1, 7))

        def lcol(ln):
            return tuple(self.conn.get((rn, ln), 0) for rn in rnames)

        for rn in rnames:
            rep = self.rights[rn]
            if rep.pin is not None:
                rnum[rn] = rep.pin
        def number(names, nums, key, used):
            """Numbers for names by their key (a row or a column): a registered number keeps the key
            most of its names still have; a name whose key changed (a rule added or cut) and a new
            one take the number of an equal key, else the next free one."""
            keys = {n: key(n) for n in names}
            counts = {}
            for n in names:
                if n in nums:
                    counts.setdefault(nums[n], collections.Counter())[keys[n]] += 1
            kept = {num: max(c.items(), key=lambda x: (x[1], x[0]))[0] for num, c in counts.items()}
            by_key = {}
            for n in names:
                if n in nums:
                    if keys[n] != kept[nums[n]]:
                        del nums[n]
                        continue
                    by_key.setdefault(keys[n], nums[n])
            nxt = 1
            for n in names:
                if n in nums:
                    continue
                if keys[n] in by_key:
                    nums[n] = by_key[keys[n]]
                    continue
                while nxt in used:
                    nxt += 1
                nums[n] = nxt
                used.add(nxt)
                by_key[keys[n]] = nxt

        used = set(rnum.values()) | set(PINNED_RIGHT) | RESERVED_RIGHT
        number([rn for rn in rnames if self.rights[rn].pin is None], rnum,
               lambda rn: rrow(rn) + (self.rights[rn].twin,), used)
        number(lnames, lnum, lcol, set(lnum.values()) | RESERVED_LEFT)
        # Aux conjugation groups: one per distinct entry list.
        used_g = set(gnum.values())
        free = [g for g in AUX_GROUP_NUMBERS if g not in used_g]
        for a in self.aux:
            if not a['conj']:
                continue
            gname = self.group_key(a['entries'])
            if gname not in gnum:
                gnum[gname] = free.pop(0)
            a['group'] = gnum[gname]
        self.rnum, self.lnum, self.gnum = rnum, lnum, gnum
        lines = [('right', n, k) for k, n in rnum.items() if k in self.rights]
        lines += [('left', n, k) for k, n in lnum.items() if k in self.lefts]
        lines += [('group', n, k) for k, n in gnum.items()]
        return sorted(lines, key=lambda t: ({'right': 0, 'left': 1, 'group': 2}[t[0]], t[1], t[2]))

    @staticmethod
    def group_key(entries):
        return ';'.join('%s/%s/%d/%d' % (e or '-', rep, f, a) for e, rep, f, a in entries)

    # ---- output

    def source(self):
        out = ['# The shipped grammar, generated from IPADIC (NAIST; see LICENSE-ipadic) by',
               '# data/grammar/shipped_grammar.py. Class numbers: data/grammar/shipped-classes.tsv.',
               'code 5', 'dictionary 0x90', 'rows 331', '']
        for name, n in sorted(FORM.items(), key=lambda t: t[1]):
            out.append('class form %s %d' % (name, n))
        out.append('')

        def q(s):
            return '"%s"' % s if s else '-'

        all_groups = dict(self.groups)
        for a in self.aux:
            if a['conj']:
                all_groups.setdefault(a['group'], a['entries'])
        for g in sorted(all_groups):
            out.append('conj %d' % g)
            for ending, rep, form, attr in all_groups[g]:
                out.append('  %s %d %d%s' % (q(ending), self.rnum[rep], form, (' %d' % attr) if attr else ''))
            out.append('')
        for a in self.aux:
            out.append('aux "%s"  # %s' % (a['key'], a['lemma']))
            if a['flags']:
                out.append('  flags %d' % a['flags'])
            if a['cost']:
                out.append('  cost %d' % a['cost'])
            out.append('  particle %d' % a['part'])
            out.append('  left %d' % self.lnum[a['left']])
            if a['conj']:
                out.append('  cont %d' % a['group'])
            else:
                out.append('  cont %s' % ' '.join(str(self.rnum[r]) for r in a['cont']))
        out.append('')
        # Matrices, from the class numbers (a shared number takes the best cell of its members).
        cells = {}
        for (rn, ln), v in self.conn.items():
            k = (self.rnum[rn], self.lnum[ln])
            cells[k] = max(cells.get(k, 0), v)
        rows = {}
        for (r, lc), v in sorted(cells.items()):
            if v:
                rows.setdefault((r, v), []).append(lc)
        for (r, v), ls in sorted(rows.items()):
            for i in range(0, len(ls), 40):
                out.append('connect %d : %s = %d' % (r, ' '.join(str(x) for x in ls[i:i + 40]), v))
        tcells = {}
        for (rn, col), v in self.term.items():
            k = (self.rnum[rn], col)
            tcells[k] = max(tcells.get(k, 0), v)
        names = {1: 'end', 2: 'text', 3: 'comma', 4: 'period', 5: 'question', 6: 'exclaim'}
        trows = {}
        for (r, col), v in sorted(tcells.items()):
            if v:
                trows.setdefault((r, v), []).append(names[col])
        for (r, v), cs in sorted(trows.items()):
            out.append('terminate %d : %s = %d' % (r, ' '.join(cs), v))
        return '\n'.join(out) + '\n'


def read_registry(path=REGISTRY):
    out = []
    if os.path.exists(path):
        with open(path, encoding='utf-8') as fh:
            for line in fh:
                if not line.strip() or line.startswith('#'):
                    continue
                kind, num, name = line.rstrip('\n').split('\t')
                out.append((kind, int(num), name))
    return out


def write_registry(path, lines):
    with open(path, 'w', encoding='utf-8') as fh:
        fh.write('# Class numbers of the shipped grammar: kind, number, what it stands for (POS path|ctype|form|'
                 'lexemes,\n# or the entries of an auxiliary conjugation group). Kept stable across rebuilds.\n')
        for kind, n, name in lines:
            fh.write('%s\t%d\t%s\n' % (kind, n, name))


def generate(log=print, counts=None):
    """The grammar and its class lines (counts: the corpus counts that choose the compound-verb
    tails left out; none left out without them)."""
    g = Grammar(log, kanji_tails(counts or {}))
    g.build_word_groups()
    g.build_aux()
    g.build_matrices()
    lines = g.allocate(read_registry())
    return g, lines
