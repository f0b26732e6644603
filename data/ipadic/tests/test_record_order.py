"""The UniDic cost table and the order of a key's records, on hand-made rows."""
import os
import sys
import tempfile
import unittest
from unittest import mock

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..'))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'grammar'))

import maindic  # noqa: E402
import unidic  # noqa: E402


def lex_row(surface, cost, pos1, pos2, lform, lemma, orth_base, kana_base, accent='*'):
    f = ['*'] * 33
    f[0], f[1], f[2], f[3], f[4], f[5] = surface, '1', '1', str(cost), pos1, pos2
    f[10], f[11], f[14], f[25], f[28] = lform, lemma, orth_base, kana_base, accent
    return ','.join(f)


class DeriveTest(unittest.TestCase):
    def test_lemma_kanji_and_own_costs(self):
        rows = [
            lex_row('時', 2822, '名詞', '普通名詞', 'トキ', '時', '時', 'トキ'),
            lex_row('とき', 1295, '名詞', '普通名詞', 'トキ', '時', 'とき', 'トキ'),
            lex_row('トキ', -3093, '名詞', '普通名詞', 'トキ', '時', 'トキ', 'トキ'),  # too low: ignored
            lex_row('鬨', 5427, '名詞', '普通名詞', 'トキ', '鬨', '鬨', 'トキ'),
            lex_row('土岐', 5221, '名詞', '固有名詞', 'トキ', 'トキ', '土岐', 'トキ'),  # a name: its own lemma
            lex_row('とき', 900, '助詞', '接続助詞', 'トキ', 'とき', 'とき', 'トキ'),  # other class: not matched
            '"quoted,line",1,1,5,名詞',
            # A quoted field with a comma (two accent types) is one field.
            lex_row('昨日', 1896, '名詞', '普通名詞', 'キノウ', '昨日', '昨日', 'キノウ', accent='"2,0"'),
            lex_row('","', 7000, '補助記号', '読点', '*', ',', ',', '*'),
        ]
        with tempfile.TemporaryDirectory() as d:
            lex = os.path.join(d, 'lex.csv')
            with open(lex, 'w', encoding='utf-8') as fh:
                fh.write('\n'.join(rows) + '\n')
            wanted = {('とき', n, 'N') for n in ('時', 'とき', 'トキ', '鬨', '土岐', '朱鷺')} | {('きのう', '昨日', 'N')}
            got = unidic.derive(lex, wanted)
            self.assertEqual(got, {
                ('とき', '時', 'N'): (1295, 2822, 2822),
                ('とき', 'とき', 'N'): (1295, 1295, 2822),
                ('とき', 'トキ', 'N'): (1295, -3093, 2822),
                ('とき', '鬨', 'N'): (5427, 5427, 5427),
                ('とき', '土岐', 'N'): (5221, 5221, 5221),
                ('きのう', '昨日', 'N'): (1896, 1896, 1896),
            })
            path = os.path.join(d, 'costs.tsv')
            unidic.write(path, got)
            self.assertEqual(unidic.read(path), got)
            with open(path, 'a', encoding='utf-8') as fh:
                fh.write('とき\t時\tN\t1\n')
            with self.assertRaises(ValueError):
                unidic.read(path)

    def test_word_class(self):
        for code, cls in [(1, 'V'), (130, 'V'), (177, 'A'), (180, 'A'), (212, 'ADV'), (228, 'N'), (211, 'N'),
                          (246, 'N'), (261, 'ADN'), (262, 'CONJ'), (264, 'INTJ'), (267, 'PRE'), (272, 'SUF')]:
            self.assertEqual(unidic.word_class(code), cls, code)


def builder(items):
    b = maindic.Builder.__new__(maindic.Builder)
    b.log = lambda msg: None
    b.items = [maindic.Item(k, n, c, maindic.gi_item(c), cost, src, lemma or n, lr or k)
               for k, n, c, cost, src, lemma, lr in items]
    b.formal = {('こと', 'こと')}
    b.bound = {('いか', '以下')}
    b.suffix_counts = None
    b.known_prefixes = None
    b.kana_added = set()
    b.numeral_nouns = set()
    return b


class OrderTest(unittest.TestCase):
    def order(self, items, uni, counts=None, general=None, everyday=None):
        recs = maindic.rank(builder(items), uni, counts or {}, general or {}, everyday or {})
        return {k: [r[3] for r in v] for k, v in recs.items()}

    def test_key_order(self):
        items = [
            # key, notation, code, IPADIC cost, source, lemma, lemma reading
            ('とき', '十寸', 228, 5704, '名詞', None, None),
            ('とき', '時', 228, 6652, '名詞', None, None),
            ('とき', 'とき', 228, 5024, '名詞', None, None),
            ('とき', 'トキ', 243, 3798, '名詞', None, None),
            ('こと', '事', 228, 8812, '名詞', None, None),
            ('こと', 'こと', 228, 5457, '名詞', None, None),
            ('こと', '糊塗', 211, 5181, '名詞', None, None),
            ('か', '書', 1, 7325, '動詞', '書く', 'かく'),
            ('か', '描', 1, 9002, '動詞', '描く', 'かく'),
            ('か', '蚊', 228, 6010, '名詞', None, None),
        ]
        uni = {('とき', '時', 'N'): (1295, 2822, 2822), ('とき', 'とき', 'N'): (1295, 1295, 2822),
               ('こと', '事', 'N'): (-1678, 5529, 5529), ('こと', 'こと', 'N'): (-1678, -421, 5529),
               ('こと', '糊塗', 'N'): (3498, 3498, 3498), ('かく', '書く', 'V'): (6708, 6708, 6708),
               ('かく', '描く', 'V'): (6708, 10880, 6708), ('か', '蚊', 'N'): (7000, 7000, 7000)}
        got = self.order(items, uni)
        # 時 before its kana spelling and the unseen 十寸; the formal noun こと before 事;
        # a rare kanji spelling (描く as かく) after the usual one; the katakana name last.
        self.assertEqual(got['とき'], ['時', 'とき', '十寸', 'トキ'])
        self.assertEqual(got['こと'], ['こと', '事', '糊塗'])
        self.assertEqual(got['か'], ['書', '蚊', '描'])

    def test_uncommon_kanji_and_kana_usual_words(self):
        items = [('へいし', '斃死', 211, 4369, '名詞', None, None),
                 ('へいし', '兵士', 228, 4934, '名詞', None, None),
                 ('でき', '出来', 130, 7000, '動詞', '出来る', 'できる'),
                 ('でき', 'でき', 130, 7000, '動詞', 'できる', 'できる'),
                 ('な', '成', 73, 6000, '動詞', '成る', 'なる'),
                 ('な', 'な', 73, 6000, '動詞', 'なる', 'なる')]
        uni = {('へいし', '斃死', 'N'): (3303, 3303, 3303), ('へいし', '兵士', 'N'): (3551, 3551, 3551),
               ('できる', '出来る', 'V'): (-10, 3479, 3463), ('できる', 'できる', 'V'): (-10, 2035, 3463),
               ('なる', '成る', 'V'): (500, 500, 500), ('なる', 'なる', 'V'): (500, 900, 500)}
        got = self.order(items, uni)
        # 斃 is outside the 常用漢字表: after 兵士 though UniDic rates it cheaper; できる and なる
        # are written in kana in their common use.
        self.assertEqual(got['へいし'], ['兵士', '斃死'])
        self.assertEqual(got['でき'], ['でき', '出来'])
        self.assertEqual(got['な'], ['な', '成'])

    def test_corpus_count_orders_homonyms(self):
        items = [('かんけい', '還啓', 211, 4344, '名詞', None, None),
                 ('かんけい', '関係', 211, 3607, '名詞', None, None),
                 ('い', '行', 9, 7000, '動詞', '行く', 'いく'),
                 ('い', 'い', 9, 7000, '動詞', 'いく', 'いく')]
        uni = {('かんけい', '還啓', 'N'): (3977, 3977, 3977), ('かんけい', '関係', 'N'): (4003, 4100, 4003),
               ('いく', '行く', 'V'): (3000, 3000, 3000), ('いく', 'いく', 'V'): (3000, 2000, 3000)}
        self.assertEqual(self.order(items, uni)['かんけい'], ['還啓', '関係'])  # costs alone
        got = self.order(items, uni, {('かんけい', '関係', 'N'): 349, ('いく', '行く', 'V'): 85})
        self.assertEqual(got['かんけい'], ['関係', '還啓'])
        # A verb's stem spelling counts with its lemma (行 of 行く).
        self.assertEqual(got['い'][0], '行')
        # A count for another class changes nothing.
        got = self.order(items, uni, {('かんけい', '関係', 'V'): 349})
        self.assertEqual(got['かんけい'], ['還啓', '関係'])
        # A spelling MeCab always read otherwise (値 as ね) gets a share of that count; one with
        # a count of its own keeps it.
        self.assertEqual(self.order(items, uni, {('かんけ', '関係', 'N'): 10000})['かんけい'], ['関係', '還啓'])
        self.assertEqual(self.order(items, uni, {('かんけ', '関係', 'N'): 10000, ('かんけい', '還啓', 'N'): 1,
                                                 ('かんけい', '関係', 'N'): 1})['かんけい'], ['還啓', '関係'])

    def test_noun_spelt_as_a_verbs_renyo_form_takes_its_lemmas_count(self):
        items = [('おわり', '終', 228, 7161, '名詞', None, None),
                 ('おわり', '終り', 228, 5717, '名詞', None, None),
                 ('おわり', '終わり', 228, None, 'naist', None, None),
                 ('おわ', '終わ', 81, 7000, '動詞', '終わる', 'おわる')]
        uni = {('おわり', '終', 'N'): (3039, 5649, 3039), ('おわり', '終り', 'N'): (3039, 4567, 3039),
               ('おわり', '終わり', 'N'): (3039, 3039, 3039), ('おわる', '終わる', 'V'): (2500, 2500, 2500)}
        counts = {('おわり', '終', 'N'): 11, ('おわり', '終り', 'N'): 75, ('おわる', '終わる', 'V'): 900}
        # MeCab reads 終わり as the verb, so the corpus counts only the noun's other spellings;
        # 終わり, UniDic's usual spelling, takes their count.
        self.assertEqual(self.order(items, uni, counts)['おわり'][0], '終わり')
        # Not where IPADIC has the spelling as a noun (MeCab counts it then), nor for a spelling
        # UniDic does not rate its lemma's usual one.
        ipadic_noun = [it if it[1] != '終わり' else ('おわり', '終わり', 228, 7000, '名詞', None, None) for it in items]
        self.assertEqual(self.order(ipadic_noun, uni, counts)['おわり'][0], '終り')
        rarer = dict(uni)
        rarer[('おわり', '終わり', 'N')] = (3039, 4800, 3039)
        self.assertEqual(self.order(items, rarer, counts)['おわり'][0], '終り')

    def test_general_text_orders_kanji_homophones_of_one_class(self):
        items = [('せんとう', '先頭', 228, 5000, '名詞', None, None),
                 ('せんとう', '戦闘', 211, 5000, '名詞', None, None),
                 ('せんとう', '銭湯', 228, 5000, '名詞', None, None),
                 ('せんとう', '尖塔', 212, 5000, '副詞', None, None)]
        uni = {('せんとう', '先頭', 'N'): (3000, 3000, 3000), ('せんとう', '戦闘', 'N'): (3500, 3500, 3500),
               ('せんとう', '銭湯', 'N'): (6000, 6000, 6000), ('せんとう', '尖塔', 'ADV'): (4500, 4500, 4500)}
        self.assertEqual(self.order(items, uni)['せんとう'], ['先頭', '戦闘', '尖塔', '銭湯'])
        # General text writes 戦闘 and 銭湯 more often (nats): they take the places of the nouns
        # before them; the adverb keeps its place.
        got = self.order(items, uni, general={('せんとう', '戦闘'): 6.0, ('せんとう', '銭湯'): 4.0,
                                              ('せんとう', '先頭'): 1.0, ('せんとう', '尖塔'): 9.0})
        self.assertEqual(got['せんとう'], ['戦闘', '銭湯', '尖塔', '先頭'])
        # The counted text writes 先頭 often, everyday text 戦闘 (counted fourteen times over): 戦闘
        # takes 先頭's place; the adverb, alone in its class, keeps its own.
        counts = {('せんとう', '先頭', 'N'): 100}
        self.assertEqual(self.order(items, uni, counts)['せんとう'], ['先頭', '戦闘', '尖塔', '銭湯'])
        got = self.order(items, uni, counts, everyday={('せんとう', '戦闘', 'N'): 20, ('せんとう', '尖塔', 'ADV'): 100})
        self.assertEqual(got['せんとう'], ['戦闘', '先頭', '尖塔', '銭湯'])

    def test_corpus_compounds(self):
        b = builder([('あんぜんせい', '安全性', 228, 5000, '名詞', None, None)])
        b.dropped = {}
        b.read_compounds({('いっぱんてき', '一般的', 'CMP'): 893, ('じどうか', '自動化', 'CMP'): 40,
                          ('あんぜんせい', '安全性', 'CMP'): 60, ('いっぱんてき', '一般的', 'N'): 5,
                          ('ぐらふか', 'グラフ化', 'CMP'): 3, ('x', 'x的', 'CMP'): 9,
                          ('だいあろぐ', 'ダイアログ', 'KATA'): 50})
        got = {(it.key, it.notation): (it.code, it.src) for it in b.items}
        self.assertEqual(got, {('あんぜんせい', '安全性'): (228, '名詞'),  # in the lexicon already
                               ('いっぱんてき', '一般的'): (230, 'corpus'),  # adjectival noun
                               ('じどうか', '自動化'): (211, 'corpus'),      # サ変 noun
                               ('ぐらふか', 'グラフ化'): (211, 'corpus'),
                               ('だいあろぐ', 'ダイアログ'): (228, 'corpus')})  # a katakana noun
        # Its count ranks a compound as it does a lemma.
        b.items.append(maindic.Item('いっぱんてき', '一般敵', 228, maindic.gi_item(228), 3000, '名詞', '一般敵',
                                    'いっぱんてき'))
        recs = maindic.rank(b, {}, {('いっぱんてき', '一般的', 'CMP'): 893}, {})
        self.assertEqual([r[3] for r in recs['いっぱんてき']], ['一般的', '一般敵'])

    def test_mixed_spellings(self):
        b = builder([('せいじか', '政治家', 228, 3000, '名詞', None, None), ('せいじか', '政治か', 228, None, 'naist', None, None),
                     ('しんや', '深夜', 232, 3000, '名詞', None, None), ('しんや', '深や', 232, None, 'naist', None, None),
                     ('ふくしゃ', '輻射', 211, 3000, '名詞', None, None), ('ふくしゃ', 'ふく射', 211, None, 'naist', None, None),
                     ('しれい', '指令', 211, 3000, '名詞', None, None), ('しれい', 'し令', 211, None, 'naist', None, None),
                     ('かぞえうた', '数え歌', 228, None, 'naist', None, None), ('かぞえうた', '数歌', 228, 3000, '名詞', None, None),
                     ('いまごろ', '今ごろ', 232, None, 'naist', None, None), ('いまごろ', '今頃', 232, 3000, '名詞', None, None)])
        b.dropped = {}
        b.drop_mixed_spellings({('しれい', 'し令', 'N'): 9, ('しれい', '指令', 'N'): 3,
                                ('いまごろ', '今ごろ', 'N'): 2, ('いまごろ', '今頃', 'N'): 5})
        # Kana for a common kanji beside the kanji word goes, unless the corpus writes it more
        # often (し令) or the kanji word has an uncommon kanji (輻射); kana where the kanji word
        # has none (数え歌 beside 数歌) is okurigana, not a kanji written in kana.
        self.assertEqual(sorted(it.notation for it in b.items if it.src == 'naist'), ['し令', 'ふく射', '数え歌'])

    def test_noun_compounds(self):
        b = builder([('りよう', '利用', 211, 3000, '名詞', None, None), ('かのう', '可能', 230, 3000, '名詞', None, None),
                     ('かのう', '化膿', 211, 3000, '名詞', None, None), ('ふぁいる', 'ファイル', 228, 3000, '名詞', None, None),
                     ('しすてむ', 'システム', 228, 3000, '名詞', None, None), ('りようかのう', '利用可能', 230, 3000, '名詞',
                                                                           None, None),
                     ('か', '書', 1, 3000, '動詞', '書く', 'かく'), ('かく', '各', 266, 3000, '接頭詞', None, None),
                     ('かく', '核', 228, 3000, '名詞', None, None), ('こ', '子', 228, 3000, '名詞', None, None),
                     ('にゅう', '入', 266, 3000, '接頭詞', None, None), ('りっこう', '力行', 228, 3000, '名詞', None, None),
                     ('にゅうりょくぎょう', '入力行', 228, 3000, '名詞', None, None)])
        b.compound_counts = {}
        b.read_noun_compounds({('りよう+かのう', '利用+可能', 'NN'): 50, ('ふぁいる+しすてむ', 'ファイル+システム', 'NN'): 9,
                               ('しすてむ+ふぁいる', 'システム+ファイル', 'NN'): 2, ('か+かのう', '書+可能', 'NN'): 9,
                               ('かく+ふぁいる', '各+ファイル', 'PN'): 7, ('かく+ふぁいる', '核+ファイル', 'PN'): 7,
                               ('かく+しすてむ', '各+システム', 'NN'): 7, ('かく+こ', '各+子', 'PN'): 7,
                               ('にゅう+りっこう', '入+力行', 'PN'): 9})
        got = {(it.key, it.notation): it.code for it in b.items if it.src == 'compound'}
        # The part of speech is the second noun's; a pair seen twice, one the lexicon has, and
        # one with a word that is no noun make none; a prefix pair needs a prefix of the lexicon
        # first, a noun pair a noun; a prefix pair makes none with a one-character noun or when
        # the lexicon spells it as a word of another reading (a misread 入力行).
        self.assertEqual(got, {('ふぁいるしすてむ', 'ファイルシステム'): 228, ('かくふぁいる', '各ファイル'): 228})
        self.assertEqual(b.compound_counts, {('ふぁいるしすてむ', 'ファイルシステム'): 9, ('かくふぁいる', '各ファイル'): 7})

    def test_noun_compounds_before_suru(self):
        b = builder([('だぶる', 'ダブル', 228, 3000, '名詞', None, None), ('くりっく', 'クリック', 228, 3000, '名詞', None, None),
                     ('くりっく', 'クリック', 211, 3000, '名詞', None, None), ('でーた', 'データ', 228, 3000, '名詞', None, None),
                     ('せっと', 'セット', 228, 3000, '名詞', None, None), ('せっと', 'セット', 211, 3000, '名詞', None, None),
                     ('みぎ', '右', 228, 3000, '名詞', None, None),
                     ('みぎくりっく', '右クリック', 228, 3000, '名詞', None, None)])
        b.compound_counts = {}
        b.read_noun_compounds({('だぶる+くりっく', 'ダブル+クリック', 'NN'): 400, ('だぶる+くりっく', 'ダブル+クリック', 'NNS'): 150,
                               ('でーた+せっと', 'データ+セット', 'NN'): 300, ('でーた+せっと', 'データ+セット', 'NNS'): 5,
                               ('みぎ+くりっく', '右+クリック', 'NN'): 100, ('みぎ+くりっく', '右+クリック', 'NNS'): 40})
        codes = {}
        for it in b.items:
            codes.setdefault((it.key, it.notation), set()).add(it.code)
        # A pair written before する in 2 % of its uses and three times or more is a サ変 noun too,
        # added (ダブルクリック) or of the lexicon (右クリック); データセット (5 of 300) is not, though
        # セット is a サ変 noun too.
        self.assertEqual(codes[('だぶるくりっく', 'ダブルクリック')], {228, 211})
        self.assertEqual(codes[('みぎくりっく', '右クリック')], {228, 211})
        self.assertEqual(codes[('でーたせっと', 'データセット')], {228})

    def test_nouns_before_ichidan_stems_general_text_writes_less(self):
        def order(general, extra=(), written=None):
            items = [('いえ', '言え', 130, 3000, '動詞', '言える', 'いえる'), ('いえ', '家', 228, 3000, '名詞', None, None),
                     ('いえ', '癒え', 130, 3000, '動詞', '癒える', 'いえる')] + list(extra)
            uni = {('いえる', '言える', 'V'): (3000, 3000, 3000), ('いえ', '家', 'N'): (3000, 3000, 3000),
                   ('いえる', '癒える', 'V'): (3000, 3000, 3000), ('いえ', '居絵', 'N'): (3000, 3000, 3000)}
            counts = {('いえる', '言える', 'V'): 154, ('いえ', '家', 'N'): 45, ('いえ', '居絵', 'N'): 500}
            counts.update(written or {})
            return self.order(items, uni, counts, general)['いえ']

        # The counted text writes the verb more (154 against 45), general text the noun 2 nats
        # more: 家 goes just before 言え, and 癒え stays behind both.
        self.assertEqual(order({('いえ', '家'): 5.0, ('いえ', '言え'): 3.0}), ['家', '言え', '癒え'])
        # Not by less than NOUN_STEM_GAP, nor past a noun ahead of it (居絵, written more).
        self.assertEqual(order({('いえ', '家'): 4.9, ('いえ', '言え'): 3.0}), ['言え', '家', '癒え'])
        self.assertEqual(order({('いえ', '家'): 5.0, ('いえ', '言え'): 3.0, ('いえ', '居絵'): 6.0},
                               [('いえ', '居絵', 228, 3000, '名詞', None, None)]), ['居絵', '家', '言え', '癒え'])
        # (both past 言え, 家 stays behind 居絵, ahead of it)
        self.assertEqual(order({('いえ', '家'): 5.0, ('いえ', '言え'): 1.0, ('いえ', '居絵'): 4.0},
                               [('いえ', '居絵', 228, 3000, '名詞', None, None)], {('いえ', '居絵', 'N'): 45,
                                                                             ('いえ', '家', 'N'): 10}),
                         ['居絵', '家', '言え', '癒え'])
        # Nor a spelling with a kanji outside the 常用漢字表 (伊).
        self.assertEqual(order({('いえ', '伊江'): 6.0, ('いえ', '言え'): 1.0}, [('いえ', '伊江', 228, 3000, '名詞', None, None)],
                               {('いえ', '伊江', 'N'): 10}), ['言え', '伊江', '家', '癒え'])
        # Nor past a godan stem, no form of its own that general text writes (限 of 限る).
        godan = self.order([('かぎ', '限', 73, 3000, '動詞', '限る', 'かぎる'), ('かぎ', '鍵', 228, 3000, '名詞', None, None)],
                           {('かぎる', '限る', 'V'): (3000, 3000, 3000), ('かぎ', '鍵', 'N'): (3000, 3000, 3000)},
                           {('かぎる', '限る', 'V'): 500, ('かぎ', '鍵', 'N'): 5}, {('かぎ', '鍵'): 5.0})
        self.assertEqual(godan['かぎ'], ['限', '鍵'])

    def test_kana_adverbs_take_noun_items(self):
        def items_after(counts, extra=()):
            b = builder([('すぐ', 'すぐ', 212, 3000, '副詞', None, None), ('すぐ', '直ぐ', 212, 3000, '副詞', None, None),
                         ('すぐ', '直ぐ', 230, 3000, '名詞', None, None)] + list(extra))
            b.kana_adverb_classes(counts)
            recs = maindic.rank(b, {('すぐ', '直ぐ', 'ADV'): (5000, 5000, 5000)}, counts, {})
            return {n: sorted(c for c, _ in gis) for _, _, _, n, gis in recs['すぐ']}

        usual = {('すぐ', 'すぐ', 'ADV'): 764, ('すぐ', '直ぐ', 'ADV'): 4}
        # Written in kana far more often: the kana adverb takes 直ぐ's 形容動詞 item (すぐ+に) and
        # keeps it in the ranking; 直ぐ keeps its own.
        self.assertEqual(items_after(usual), {'すぐ': [212, 230], '直ぐ': [212, 230]})
        # Not when the kanji spelling is written more (the kana one is then dropped), the kana one
        # too seldom, or two kanji spellings leave the twin unclear.
        for counts, extra in [({('すぐ', 'すぐ', 'ADV'): 4, ('すぐ', '直ぐ', 'ADV'): 764}, ()),
                              ({('すぐ', 'すぐ', 'ADV'): 9}, ()),
                              (usual, [('すぐ', '直', 212, 3000, '副詞', None, None)])]:
            self.assertNotIn(230, items_after(counts, extra).get('すぐ', []), counts)

    def test_adjectival_nouns_general_text_writes_before_suru(self):
        def codes_after(gaps, general, extra=()):
            b = builder([('むり', '無理', 230, 3000, '名詞', None, None), ('ねぼう', 'ねぼう', 230, 3000, '名詞', None, None),
                         ('あんしん', '安心', 230, 3000, '名詞', None, None),
                         ('あんしん', '安心', 211, 3000, '名詞', None, None)] + list(extra))
            b.sahen_adjectival_nouns(gaps, general)
            recs = maindic.rank(b, {}, {}, general, {})
            return {n: sorted(c for c, _ in gis) for key in recs for _, _, _, n, gis in recs[key]}

        general = {('むり', '無理'): 4.0, ('ねぼう', 'ねぼう'): 1.0, ('あんしん', '安心'): 4.0}
        # し or する 2,778 above 無理's likeliest follower (な): 無理 takes する's forms too, as the
        # class of adjectival サ変 nouns (無理しないで). 安心 is one already and takes nothing twice.
        gaps = {('むり', '無理'): 2778, ('ねぼう', 'ねぼう'): 0, ('あんしん', '安心'): 0}
        got = codes_after(gaps, general)
        self.assertEqual(got['無理'], [231])
        self.assertEqual(got['安心'], [231])
        # Not a kana spelling (its し is mostly a verb's), a gap from SAHEN_GAP on, a noun general
        # text writes once (0 nats), or one the table lacks.
        self.assertEqual(got['ねぼう'], [230])
        for g, gen in [({('むり', '無理'): 3000}, general), (gaps, {('むり', '無理'): 0.0}), ({}, general)]:
            self.assertEqual(codes_after(g, gen)['無理'], [230], (g, gen))

    def test_edict_katakana_words(self):
        lines = ['アメシスト /(n) amethyst/', 'トナカイ(P);トナカイ /(n) reindeer/', 'ボタン /(n) button/',
                 '雨 [あめ] /(n) rain/', 'ー /(n) x/', 'ア /(int) ah/', 'アメリカ人 [アメリカじん] /(n) American/']
        b = builder([('ぼたん', 'ボタン', 228, 3000, '名詞', None, None)])
        b.dropped = {}
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, 'edict')
            with open(path, 'w', encoding='euc_jp') as fh:
                fh.write('\n'.join(lines) + '\n')
            b.read_edict_katakana(path)
        # Katakana headwords of two or more kana the lexicon lacks, once each, as nouns.
        self.assertEqual(sorted((it.key, it.notation, it.code, it.src) for it in b.items if it.src == 'edict'),
                         [('あめしすと', 'アメシスト', 228, 'edict'), ('となかい', 'トナカイ', 228, 'edict')])

    def test_edict_nouns_and_unattested_names(self):
        lines = ['懐中電灯 [かいちゅうでんとう] /(n) flashlight/', '衣料 [いりょう] /(n) clothing/',
                 '大部 [たいぶ] /(n,adj-no) bulky/', '運休 [うんきゅう] /(n,vs) suspension/(P)/',
                 '雨 [あめ] /(n) rain/(P)/', '走る [はしる] /(v5r) to run/(P)/',
                 '私たち [わたしたち] /(pn) we/us/(P)/', 'あなた達 [あなたたち] /(pn) (uk) you (plural)/(P)/',
                 '君達 [きみたち] /(pn) (fam) you (plural)/']
        b = builder([('あめ', '雨', 228, 3000, '名詞', None, None), ('しぶや', '渋谷', 244, 5000, '名詞', None, None),
                     ('ほげむら', '法気村', 244, 9000, '名詞', None, None), ('えぬえいち', '某社', 252, 9000, '名詞', None,
                                                                            None)])
        b.dropped = {}
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, 'edict')
            with open(path, 'w', encoding='euc_jp') as fh:
                fh.write('\n'.join(lines) + '\n')
            b.read_edict_nouns({('いりょう', '衣料'): 1.0}, path)
        # Nouns with a kanji: three characters or more, common (P, as a サ変 noun by its tag),
        # or written in general text; not one the lexicon has, nor a verb. Pronouns: common
        # spellings only, not those usually written in kana (uk).
        self.assertEqual(sorted((it.key, it.notation, it.code) for it in b.items if it.src == 'edict'),
                         [('いりょう', '衣料', 228), ('うんきゅう', '運休', 211),
                          ('かいちゅうでんとう', '懐中電灯', 228), ('わたしたち', '私たち', 240)])
        # Place and organisation names neither the corpus nor general text writes are left out.
        b.drop_unattested_names({('しぶや', '渋谷', 'N'): 40}, {('えぬえいち', '某社'): 0.0})
        self.assertEqual({(it.key, it.notation) for it in b.items if it.code in (244, 252)},
                         {('しぶや', '渋谷'), ('えぬえいち', '某社')})

    def test_names_spelled_as_numerals_are_left_out(self):
        # A place or given name written with numeral kanji only goes, however often written: the
        # numerals spell it, and as a place it took 島 (五島で for ごじまで); 五島 itself stays. So
        # does a place read as a numeral (余 as よ: 余島で for よじまで), not its other words, nor a
        # given name so read (菜奈).
        b = builder([('ご', '五', 244, 5000, '名詞', None, None), ('じゅうに', '十二', 244, 5000, '名詞', None, None),
                     ('きゅう', '九', 247, 5000, '名詞', None, None), ('ごとう', '五島', 244, 5000, '名詞', None, None),
                     ('ご', '五', 228, 5000, '名詞', None, None), ('よ', '余', 244, 5000, '名詞', None, None),
                     ('よ', '余', 240, 5000, '名詞', None, None), ('なな', '菜奈', 247, 5000, '名詞', None, None)])
        b.dropped = {}
        written = {(k, n, 'N'): 50 for k, n in (('ご', '五'), ('じゅうに', '十二'), ('きゅう', '九'), ('ごとう', '五島'),
                                                ('よ', '余'), ('なな', '菜奈'))}
        b.drop_unattested_names(written, {})
        self.assertEqual([(it.notation, it.code) for it in b.items],
                         [('五島', 244), ('五', 228), ('余', 240), ('菜奈', 247)])
        self.assertEqual(b.dropped, {'name spelled as a numeral': 4})

    def test_nouns_no_source_knows_are_left_out(self):
        items = [('かさ', '傘', 228, 3000, '名詞', None, None),        # counted text
                 ('かさ', '嵩', 228, 6000, 'naist', None, None),       # libkkc-data
                 ('かさ', '暈', 228, 7000, 'naist', None, None),       # UniDic
                 ('かさ', '笠', 228, 7000, 'naist', None, None),       # SKK-JISYO.L
                 ('かさ', '瘡', 228, 8000, 'naist', None, None),       # EDICT
                 ('かさ', '加佐', 243, 9000, '名詞', None, None),       # none
                 ('かさ', '花菜', 211, 9000, 'naist', None, None),      # none
                 ('かさ', '貸', 33, 9000, '動詞', '貸す', 'かす'),       # a verb: kept
                 ('かさ+く', '嵩く', 228, 9000, 'compound', None, None)]  # made from counts: kept
        b = builder(items)
        b.dropped = {}
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, 'edict')
            with open(path, 'w', encoding='euc_jp') as fh:
                fh.write('瘡 [かさ] /(n) scab/\n')
            b.drop_unattested_nouns({('かさ', '傘', 'N'): 3}, {('かさ', '嵩'): 1.0}, {('かさ', '暈', 'N'): (1, 1, 1)},
                                    {('かさ', '笠'): 2}, list(maindic.edict.entries(path)))
        self.assertEqual([it.notation for it in b.items], ['傘', '嵩', '暈', '笠', '瘡', '貸', '嵩く'])
        self.assertEqual(b.dropped, {'noun no source but the lexicon knows': 2})

    def test_compounding_bits(self):
        counts = {('そうさ', '操作', 'N'): 100, ('もーど', 'モード', 'N'): 40, ('ぼたん', 'ボタン', 'KATA'): 9,
                  ('そうさ+もーど', '操作+モード', 'NN'): 30, ('ぼたん+もーど', 'ボタン+モード', 'NN'): 5,
                  ('もーど+ぼたん', 'モード+ボタン', 'NN'): 1}
        # 操作 takes a noun after it in 30 % of its uses (strong); モード joins one before it in
        # 35/40 (strong) and takes one after in 1/40 (below the weak share); ボタン is too rare.
        self.assertEqual(maindic.compounding_bits(counts), {('そうさ', '操作'): 0x20, ('もーど', 'モード'): 0x02})
        # ない or ある right after a noun twice or more set bit 1 or 0 of the first value, whose
        # second byte holds the compounding bits.
        counts.update({('そうさ', '操作', 'NAI'): 2, ('もーど', 'モード', 'ARU'): 1, ('ひつよう', '必要', 'ARU'): 5})
        self.assertEqual(maindic.noun_values(counts), {('そうさ', '操作'): 0x2002, ('もーど', 'モード'): 0x0200,
                                                       ('ひつよう', '必要'): 0x0001})
        # A noun general text writes before a person suffix takes it (bit 3: 店員さん), beside its
        # other bits (操作 here, for the rule's sake); a kana spelling takes none (きょう).
        self.assertEqual(maindic.noun_values(counts, {('てんいん', '店員'), ('そうさ', '操作'), ('きょう', 'きょう')}),
                         {('そうさ', '操作'): 0x200A, ('もーど', 'モード'): 0x0200, ('ひつよう', '必要'): 0x0001,
                          ('てんいん', '店員'): 0x0008})
        # A plain noun item takes the value: one byte below 0x80, else two groups of 7 bits.
        self.assertEqual(maindic.with_noun_value(228, bytes([0x30]), 0x2202), bytes([0xB0, 0x82, 0x22]))
        self.assertEqual(maindic.with_noun_value(230, bytes([0x33]), 0x01), bytes([0xB3, 0x01]))
        self.assertEqual(maindic.with_noun_value(211, bytes([0x31]), 0), bytes([0x31]))
        self.assertEqual(maindic.with_noun_value(1, bytes([0x01]), 0x2000), bytes([0x01]))

    def test_numeral_counter_noun_is_not_rarer_for_lacking_unidic(self):
        # UniDic splits 何回 as MeCab does: counted as 何+回 it takes no offset for being unmatched
        items = [('なんかい', '何回', 228, None, 'edict', None, None), ('なんかい', '難解', 230, 4000, '名詞', None, None)]
        uni = {('なんかい', '難解', 'N'): (3500, 3500, 3500)}
        counts = {('なんかい', '何回', 'N'): 39, ('なんかい', '難解', 'N'): 2}
        b = builder(items)
        self.assertEqual(maindic.rank(b, uni, counts, {})['なんかい'][0][3], '難解')
        b = builder(items)
        b.numeral_nouns = {('なんかい', '何回')}
        self.assertEqual(maindic.rank(b, uni, counts, {})['なんかい'][0][3], '何回')

    def test_usage_examples(self):
        items = [('あめ', '雨', 228, 3000, '名詞', None, None), ('あめ', '飴', 228, 3500, '名詞', None, None),
                 ('ふ', '降', 73, 3000, '動詞', '降る', 'ふる'), ('ふ', '振', 73, 2500, '動詞', '振る', 'ふる'),
                 ('さくじょ', '削除', 211, 3000, '名詞', None, None),
                 ('うけ', '受け', 130, 3000, '動詞', '受ける', 'うける'), ('うけ', '受け', 228, 3000, '名詞', None, None)]
        b = builder(items)
        recs = maindic.rank(b, {}, {}, {})
        ids = {('あめ', '雨', 228): 0x000120, ('あめ', '飴', 228): 0x000130, ('ふ', '降', 73): 0x000200,
               ('ふ', '振', 73): 0x000210, ('さくじょ', '削除', 211): 0x000300, ('うけ', '受け', 130): 0x000400,
               ('うけ', '受け', 228): 0x000410}
        counts = {('あめ+が+ふる', '雨+が+降る', 'CV'): 1, ('あめ+に+ふる', '雨+に+降る', 'CV'): 3,
                  ('あめ+を+さくじょ', '飴+を+削除', 'CN'): 2, ('あめ+が+ふる', '雨+が+振る', 'CA'): 5,
                  ('あめ+を+うける', '雨+を+受ける', 'CV'): 1}
        got = maindic.usage_examples(b, recs, ids, counts, lambda m: None)
        # 降 lists 雨 once, with the bits of が and に; 削除 lists 飴 with を; 受ける's stem lists 雨
        # with を, the noun 受け nothing. Tag 0xF8, kind 1, length, then relation bits and word id,
        # three bytes each.
        self.assertEqual(got, {('ふ', '降', 73): bytes([0xF8, 1, 6, 0, 0, 0x05, 0, 0x01, 0x20]),
                               ('さくじょ', '削除', 211): bytes([0xF8, 1, 6, 0, 0, 0x02, 0, 0x01, 0x30]),
                               ('うけ', '受け', 130): bytes([0xF8, 1, 6, 0, 0, 0x02, 0, 0x01, 0x20])})

    def test_particle_usage_examples(self):
        # Nouns each predicate record takes by particle; 行 and 言 are two words of the key い, the
        # kana record い stands for both (it shares their lemmas) and is nobody's rival.
        def nouns(n, tag):
            return {('%s%d' % (tag, i), tag) for i in range(n)}
        lemmas = {('い', '行'): {('いく', '行く', 'V')}, ('い', '言'): {('いう', '言う', 'V')},
                  ('い', 'い'): {('いく', '行く', 'V'), ('いう', '言う', 'V')}, ('こ', '来'): {('くる', '来る', 'V')}}
        taken = {('い', '行', 9): {'へ': nouns(12, 'a'), 'に': nouns(30, 'b'), 'と': nouns(11, 'c'),
                                   'を': nouns(90, 'd')},
                 ('い', '言', 105): {'に': nouns(20, 'b'), 'と': nouns(40, 'c'), 'で': nouns(9, 'e')},
                 ('い', 'い', 9): {'へ': nouns(50, 'a')},
                 ('こ', '来', 73): {'へ': nouns(40, 'a')}}
        with mock.patch.multiple(maindic, PARTICLE_NOUNS_MIN=10, PARTICLE_RIVAL_RATIO=1.5):
            got = maindic.particle_classes(taken, lemmas)
        # At least 10 nouns, 1.5 times the rival's: 行 takes へ (12 against none) and に (30 against
        # 20); と is 言's (40 against 11); を is never named (は carries its relation); 言's で has too
        # few nouns; the kana record and 来, the one word of its key, take none.
        self.assertEqual(got, {('い', '行', 9): 0x80 | 0x04, ('い', '言', 105): 0x20})
        with mock.patch.multiple(maindic, PARTICLE_NOUNS_MIN=10, PARTICLE_RIVAL_RATIO=2):
            self.assertEqual(maindic.particle_classes(taken, lemmas), {('い', '行', 9): 0x80, ('い', '言', 105): 0x20})

    def test_usage_examples_with_the_general_text_model(self):
        items = [('ひ', '火', 228, 3000, '名詞', None, None), ('ふく', '服', 228, 3000, '名詞', None, None),
                 ('まれ', '稀語', 228, 3000, '名詞', None, None), ('こと', '事', 228, 3000, '名詞', None, None),
                 ('け', '消', 33, 3000, '動詞', '消す', 'けす'), ('き', '着', 130, 3000, '動詞', '着る', 'きる'),
                 ('き', '切', 73, 3000, '動詞', '切る', 'きる'),
                 ('つけ', '付け', 130, 3000, '動詞', '付ける', 'つける'),
                 ('つけ', 'つけ', 130, 3500, '動詞', 'つける', 'つける'),
                 ('でき', 'でき', 130, 2000, '動詞', 'できる', 'できる'),
                 ('でき', '出来', 130, 3000, '動詞', '出来る', 'できる'),
                 ('かぞく', '家族', 228, 3000, '名詞', None, None),
                 ('あ', 'あ', 81, 1500, '動詞', 'ある', 'ある'), ('あ', '会', 105, 3000, '動詞', '会う', 'あう'),
                 ('さん', 'さん', 271, 3000, '名詞', None, None)]
        b = builder(items)
        recs = maindic.rank(b, {}, {}, {})
        ids = {(k, n, c): 0x100 * (i + 1) for i, (k, n, c, *_) in enumerate(items)}
        counts = {('ひ+を+つける', '火+を+つける', 'CV'): 4, ('ひ+を+つける', '火+を+付ける', 'CV'): 1,
                  ('ふく+を+きる', '服+を+着る', 'CV'): 1, ('ひ+で+きる', '火+で+切る', 'CV'): 1}
        model = [('ひ', '火', 'を', 'け', '消'), ('ふく', '服', 'を', 'き', '着'), ('ひ', '火', 'を', 'つけ', '付け'),
                 ('まれ', '稀語', 'を', 'け', '消'), ('こと', '事', 'が', 'でき', '出来'),
                 ('かぞく', '家族', 'に', 'あ', '会'), ('さん', 'さん', 'に', 'あ', '会')]
        general = {('ひ', '火'): 5, ('ふく', '服'): 4, ('まれ', '稀語'): 1, ('こと', '事'): 6, ('かぞく', '家族'): 4,
                   ('さん', 'さん'): 6}
        got = maindic.usage_examples(b, recs, ids, counts, lambda m: None, model, general)
        # 消 lists 火 from the model alone, not the noun general text seldom writes; 着 keeps the
        # corpus's pair seen once, which the model has, and 切 loses its unconfirmed one; 火 goes
        # to the spelling the corpus writes with it (つける 4 times, 付ける once), and the model's
        # 火|を|付け adds nothing; 出来 takes nothing where the kana でき comes first, but 会 (会う)
        # takes 家族 with に where the kana あ (ある, another word) does, and the suffix さん, which
        # has no noun of its spelling, as the word of 田中さん|に, and with it the concept of a
        # person (kind 2: relation bits, concept 1).
        entry = lambda noun, bits=0x02: bytes([0xF8, 1, 6, 0, 0, bits]) + ids[noun].to_bytes(3, 'big')
        self.assertEqual(got, {('け', '消', 33): entry(('ひ', '火', 228)),
                               ('き', '着', 130): entry(('ふく', '服', 228)),
                               ('つけ', 'つけ', 130): entry(('ひ', '火', 228)),
                               ('あ', '会', 105): bytes([0xF8, 1, 12]) +
                               entry(('かぞく', '家族', 228), 0x04)[3:] + entry(('さん', 'さん', 271), 0x04)[3:] +
                               bytes([0xF8, 2, 5, 0, 0, 0x04, 0, 1])})

    def test_model_pair_goes_to_the_likelier_spelling(self):
        # The model writes テレビを見る (cost 4,446) and テレビを観る (15,761): 見 lists テレビ, 観
        # does not; a pair with one spelling (映画を観る) stays, and rows without costs all count.
        items = [('てれび', 'テレビ', 228, 3000, '名詞', None, None), ('えいが', '映画', 228, 3000, '名詞', None, None),
                 ('み', '見', 130, 3000, '動詞', '見る', 'みる'), ('み', '観', 130, 4000, '動詞', '観る', 'みる')]
        b = builder(items)
        recs = maindic.rank(b, {}, {}, {})
        ids = {(k, n, c): 0x100 * (i + 1) for i, (k, n, c, *_) in enumerate(items)}
        general = {('てれび', 'テレビ'): 5, ('えいが', '映画'): 5}
        entry = lambda noun: bytes([0xF8, 1, 6, 0, 0, 0x02]) + ids[noun].to_bytes(3, 'big')
        model = [('てれび', 'テレビ', 'を', 'み', '見', 4446), ('てれび', 'テレビ', 'を', 'み', '観', 15761),
                 ('えいが', '映画', 'を', 'み', '観', 9000)]
        got = maindic.usage_examples(b, recs, ids, {}, lambda m: None, model, general)
        self.assertEqual(got, {('み', '見', 130): entry(('てれび', 'テレビ', 228)),
                               ('み', '観', 130): entry(('えいが', '映画', 228))})
        got = maindic.usage_examples(b, recs, ids, {}, lambda m: None, [r[:5] for r in model], general)
        self.assertEqual(got[('み', '観', 130)], bytes([0xF8, 1, 12]) + entry(('てれび', 'テレビ', 228))[3:] +
                         entry(('えいが', '映画', 228))[3:])

    def test_full_list_keeps_the_likeliest_model_pairs(self):
        # A list COLLOCATION_MAX long keeps the corpus's pairs, then the model's by how often
        # general text writes noun, particle and predicate together: the trigram's cost less the
        # noun's nats (部屋 -7,250 before 仲裁 -6,300, whatever their word ids). A kanji spelling of
        # a formal noun its key puts first in kana takes none (事 of こと|に|入る), one it puts
        # first in kanji does (中|に|入る).
        items = [('ちゅうさい', '仲裁', 228, 3000, '名詞', None, None), ('へや', '部屋', 228, 3000, '名詞', None, None),
                 ('もーど', 'モード', 228, 3000, '名詞', None, None), ('こと', '事', 228, 3000, '名詞', None, None),
                 ('こと', 'こと', 228, 2000, '名詞', None, None), ('はい', '入', 73, 3000, '動詞', '入る', 'はいる'),
                 ('なか', '中', 228, 2000, '名詞', None, None), ('なか', 'なか', 228, 3000, '名詞', None, None)]
        b = builder(items)
        b.formal.add(('なか', 'なか'))
        recs = maindic.rank(b, {}, {}, {})
        ids = {(k, n, c): 0x100 * (i + 1) for i, (k, n, c, *_) in enumerate(items)}
        counts = {('もーど+に+はいる', 'モード+に+入る', 'CV'): 3}
        model = [('ちゅうさい', '仲裁', 'に', 'はい', '入', 1200), ('へや', '部屋', 'に', 'はい', '入', 9000),
                 ('こと', '事', 'に', 'はい', '入', 100), ('なか', '中', 'に', 'はい', '入', 20000)]
        general = {('ちゅうさい', '仲裁'): 3.0, ('へや', '部屋'): 6.5, ('こと', '事'): 6.0, ('なか', '中'): 5.0}
        entry = lambda noun: bytes([0x00, 0x00, 0x04]) + ids[noun].to_bytes(3, 'big')
        with mock.patch.object(maindic, 'COLLOCATION_MAX', 2):
            got = maindic.usage_examples(b, recs, ids, counts, lambda m: None, model, general)
        self.assertEqual(got[('はい', '入', 73)], bytes([0xF8, 1, 12]) + entry(('へや', '部屋', 228)) +
                         entry(('もーど', 'モード', 228)))
        got = maindic.usage_examples(b, recs, ids, counts, lambda m: None, model, general)
        self.assertEqual(got[('はい', '入', 73)], bytes([0xF8, 1, 24]) + entry(('ちゅうさい', '仲裁', 228)) +
                         entry(('へや', '部屋', 228)) + entry(('もーど', 'モード', 228)) + entry(('なか', '中', 228)))

    def test_concept_usage_examples(self):
        place = lambda k, n, concept=None: maindic.Item(k, n, 244, maindic.gi_item(244, 0x3F, concept) if concept
                                                        else maindic.gi_item(244), 3000, '名詞', n, k)
        b = builder([('しま', '島', 228, 3000, '名詞', None, None),
                     ('い', '行', 9, 3000, '動詞', '行く', 'いく'), ('もど', '戻', 73, 3000, '動詞', '戻る', 'もどる'),
                     ('あ', '会', 105, 3000, '動詞', '会う', 'あう')])
        b.items += [place('とうきょう', '東京'), place('しま', '島'), place('さっぽろし', '札幌市', 9),
                    place('にほん', '日本', 5), place('どいつ', 'ドイツ', 5), place('かんこく', '韓国', 5)]
        b.items += [maindic.Item(k, n, c, maindic.gi_item(c, 1), 3000, '名詞', n, k)
                    for k, n, c in [('たなか', '田中', 246), ('はなこ', '花子', 247), ('たろう', '太郎', 247)]]
        b.items += [maindic.Item('の%d' % i, 'ノ%d' % i, 228, maindic.gi_item(228), 3000, '名詞', 'ノ%d' % i, 'の%d' % i)
                    for i in range(700)]
        recs = maindic.rank(b, {}, {}, {})
        ids = {}
        for key, lst in recs.items():
            for rec in lst:
                ids[(key, rec[3], rec[4][0][0])] = 0x100 + 0x10 * len(ids)
        counts = {}
        for verb, p, nouns in [
                # 行く: に with a place, a city and a country (together: place); へ with three
                # countries (country); 島 is a common noun too and counts for no concept.
                ('いく|行く', 'に', ['とうきょう|東京', 'さっぽろし|札幌市', 'にほん|日本', 'しま|島']),
                ('いく|行く', 'へ', ['にほん|日本', 'どいつ|ドイツ', 'かんこく|韓国']),
                # 戻る: place with に and with から, one entry; two places with で are too few.
                ('もどる|戻る', 'に', ['とうきょう|東京', 'さっぽろし|札幌市', 'かんこく|韓国']),
                ('もどる|戻る', 'から', ['とうきょう|東京', 'にほん|日本', 'どいつ|ドイツ']),
                ('もどる|戻る', 'で', ['とうきょう|東京', 'にほん|日本', 'しま|島']),
                # 会う: three places among 700 nouns with に are too small a share; a surname and
                # two given names with と are persons.
                ('あう|会う', 'に', ['とうきょう|東京', 'にほん|日本', 'どいつ|ドイツ'] +
                 ['の%d|ノ%d' % (i, i) for i in range(700)]),
                ('あう|会う', 'と', ['たなか|田中', 'はなこ|花子', 'たろう|太郎'])]:
            vr, vn = verb.split('|')
            for noun in nouns:
                nr, nn = noun.split('|')
                counts[(nr + '+' + p + '+' + vr, nn + '+' + p + '+' + vn, 'CV')] = 1
        got = maindic.usage_examples(b, recs, ids, counts, lambda m: None)

        def concept_item(rec):
            data = got[rec]
            self.assertEqual(data[:2], bytes([0xF8, 1]))  # the word list comes first
            start, n = (4, (data[2] & 0x7F) << 7 | data[3]) if data[2] & 0x80 else (3, data[2])
            return data[start + n:]
        # Tag 0xF8, kind 2, length, then entries of three bytes of relation bits and a two-byte
        # concept number: place 4 with に (0x04), country 5 with へ (0x80); person 1 with と (0x20).
        self.assertEqual(concept_item(('い', '行', 9)), bytes([0xF8, 2, 10, 0, 0, 0x04, 0, 4, 0, 0, 0x80, 0, 5]))
        self.assertEqual(concept_item(('もど', '戻', 73)), bytes([0xF8, 2, 5, 0, 0, 0x14, 0, 4]))
        self.assertEqual(concept_item(('あ', '会', 105)), bytes([0xF8, 2, 5, 0, 0, 0x20, 0, 1]))

    def test_katakana_sahen_nouns(self):
        # Written before する often enough: a lexicon noun gets the サ変 item too, an unknown
        # word comes as a サ変 noun; a noun rarely so written (ファイルする) stays a noun.
        b = builder([('いんすとーる', 'インストール', 228, 5000, '名詞', None, None),
                     ('ふぁいる', 'ファイル', 228, 4000, '名詞', None, None)])
        b.dropped = {}
        b.read_compounds({('いんすとーる', 'インストール', 'N'): 4285, ('いんすとーる', 'インストール', 'KATAS'): 2551,
                          ('ふぁいる', 'ファイル', 'N'): 50000, ('ふぁいる', 'ファイル', 'KATAS'): 20,
                          ('ぷれい', 'プレイ', 'KATA'): 300, ('ぷれい', 'プレイ', 'KATAS'): 106,
                          ('だいあろぐ', 'ダイアログ', 'KATA'): 50})
        got = sorted((it.notation, it.code) for it in b.items)
        self.assertEqual(got, [('インストール', 211), ('インストール', 228), ('ダイアログ', 228), ('ファイル', 228),
                               ('プレイ', 211)])

    def test_rare_one_kana_suffixes_are_left_out(self):
        import ipadic
        b = builder([])
        b.dropped = {}
        b.suffix_counts = {('ち', '値'): 9174, ('こ', '湖'): 26}
        for surface, kind, cost, reading in [('湖', '地域', 10436, 'コ'), ('市', '地域', 8147, 'シ'),
                                             ('粉', '一般', 9571, 'コ'), ('個', '助数詞', 9115, 'コ'),
                                             ('様', '人名', 9500, 'サマ'), ('値', '一般', 10082, 'チ')]:
            b.noun_like(ipadic.Row([surface, '0', '0', str(cost), '名詞', '接尾', kind, '*', '*', '*', surface,
                                    reading, reading], 'Suffix.csv'))
        # 湖 and 粉 would make one clause of any noun and こ (見湖とが for みることが); a common
        # suffix, a counter, a longer one and one the corpus writes often (設定値) stay.
        self.assertEqual(sorted(it.notation for it in b.items), ['個', '値', '市', '様'])
        b.items, b.suffix_counts = [], None  # counting the corpus: every suffix is a word to count
        b.noun_like(ipadic.Row(['湖', '0', '0', '10436', '名詞', '接尾', '地域', '*', '*', '*', '湖', 'コ', 'コ'],
                               'Suffix.csv'))
        self.assertEqual([it.notation for it in b.items], ['湖'])

    def test_rare_numeral_prefixes_are_left_out(self):
        import ipadic
        b = builder([])
        b.dropped = {}
        b.known_prefixes = {('ちゅう', '中'), ('だい', '第')}
        for surface, cost, reading in [('中', 10917, 'ナカ'), ('中', 10491, 'チュウ'), ('第', 5769, 'ダイ'),
                                       ('築', 6674, 'チク')]:
            b.noun_like(ipadic.Row([surface, '0', '0', str(cost), '接頭詞', '数接続', '*', '*', '*', '*', surface,
                                    reading, reading], 'Prefix.csv'))
        # 中 read なか (中三日) made one clause of 中+二+杯 for なかにはいって; 中 read ちゅう (中一),
        # which UniDic has as a prefix, and the common ones stay.
        self.assertEqual(sorted((it.key, it.notation) for it in b.items),
                         [('だい', '第'), ('ちく', '築'), ('ちゅう', '中')])

    def test_set_phrases_are_greetings(self):
        # Each line a greeting of its own, at the cost of the commonest lexicon greeting: split,
        # いってきます was 言って+きます. Comments and blank lines are skipped; a reading outside
        # kana is left out as any word's would be.
        b = builder([('ありがとう', 'ありがとう', 265, 2000, '感動詞', None, None),
                     ('おはよう', 'おはよう', 265, 4200, '感動詞', None, None)])
        b.dropped = {}
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, 'phrases.tsv')
            with open(path, 'w', encoding='utf-8') as fh:
                fh.write('# reading\tspelling\n\nいってきます\t行ってきます\nごめん\tごめん\nABC\tABC\n')
            b.read_set_phrases(path)
        got = [(it.key, it.notation, it.code, it.gi, it.cost) for it in b.items[2:]]
        self.assertEqual(got, [('いってきます', '行ってきます', 265, maindic.gi_item(265), 2000),
                               ('ごめん', 'ごめん', 265, maindic.gi_item(265), 2000)])
        self.assertEqual(b.dropped, {'reading outside kana': 1})
        # UniDic, which splits greetings (行っ+て+き+ます), lacking them makes them no rarer: no weak
        # follower mark (with the offset of words UniDic lacks, 行ってきます lost to 言って+きます).
        uni = {('ありがとう', 'ありがとう', 'INTJ'): (2000, 2000, 2000)}
        recs = maindic.rank(b, uni, {}, {})
        self.assertEqual([(r[3], [c for c, _ in r[4]]) for r in recs['いってきます']], [('行ってきます', [265])])
        guidance = maindic.guidance_items(recs)
        self.assertEqual((guidance[('いってきます', 0)], guidance[('ごめん', 0)]), (b'', b''))
        self.assertEqual(guidance[('おはよう', 0)], maindic.RARE)  # the lexicon's cost says rare

    def test_polite_prefixes(self):
        import ipadic
        b = builder([])
        b.dropped = {}
        for surface, reading in [('御', 'ゴ'), ('ご', 'ゴ'), ('後', 'ゴ'), ('御', 'オ'), ('雄', 'オ'), ('各', 'カク')]:
            b.noun_like(ipadic.Row([surface, '0', '0', '6000', '接頭詞', '名詞接続', '*', '*', '*', '*', surface,
                                    reading, reading], 'Prefix.csv'))
        # ご and お before a noun are polite only as ご, お and 御 (ご老人, not 後老人).
        self.assertEqual({(it.key, it.notation): it.code for it in b.items},
                         {('ご', '御'): 267, ('ご', 'ご'): 267, ('ご', '後'): 266, ('お', '御'): 267,
                          ('お', '雄'): 266, ('かく', '各'): 266})

    @staticmethod
    def read_counters(counters):
        """The builder's items from IPADIC counter rows of (surface, katakana reading)."""
        import ipadic
        b = builder([])
        b.dropped, b.nouns = {}, set()
        rows = {'Suffix.csv': [ipadic.Row([s, '0', '0', '9000', '名詞', '接尾', '助数詞', '*', '*', '*', s, r, r],
                                          'Suffix.csv') for s, r in counters],
                'Noun.nai.csv': []}
        saved = ipadic.csv_names, ipadic.read_csv
        ipadic.csv_names, ipadic.read_csv = lambda: sorted(rows), lambda name: rows[name]
        try:
            b.read_ipadic()
        finally:
            ipadic.csv_names, ipadic.read_csv = saved
        return b.items

    def test_counters_that_change_their_sound(self):
        items = self.read_counters((('本', 'ホン'), ('枚', 'マイ')))
        # 本 also as ぽん after いっ/ろっ/はっ/じゅっ (sub-classes 4, 15, 20, 25) and ぼん after さん/せん/
        # なん (7, 27, 31): the counter item with that mask (bit n-1 for sub-class n) in 7-bit groups.
        got = {(it.key, it.notation): (it.gi.hex(), it.lreading) for it in items}
        # (then the numeral prefixes it takes: 約, 計 …, not 第)
        self.assertEqual(got[('ぽん', '本')], ('df8088a1808806', 'ほん'))
        self.assertEqual(got[('ぼん', '本')], ('df84a08080c006', 'ほん'))
        self.assertEqual(sorted(got), [('ほん', '本'), ('ぼん', '本'), ('ぽん', '本'), ('まい', '枚')])

    def test_only_ordinal_counters_follow_dai(self):
        # The second value after the mask (its last group continued): bits 24-26, the numeral
        # prefixes a counter takes; 第 sets bit 24 (第三話, 第二回), 約 and 計 bits 25 and 26 (約三羽).
        items = self.read_counters((('話', 'ワ'), ('回', 'カイ'), ('羽', 'ワ'), ('本', 'ホン')))
        got = {(it.key, it.notation): it.gi for it in items}
        for key, want in ((('わ', '話'), 0b111), (('かい', '回'), 0b111), (('わ', '羽'), 0b110),
                          (('ほん', '本'), 0b110)):
            gi = got[key]
            self.assertEqual((len(gi), gi[5] & 0x80, gi[6]), (7, 0x80, want), key)

    def test_counters_read_unvoiced_first_take_the_sokuon_forms(self):
        # いっこ, じゅっさつ, ろっかい, はってん: the sokuon sub-classes (いっ 4, ろっ/ひゃっ 15, はっ 20,
        # じっ/じゅっ 25) before a counter read with k, s, t or p first; not before 台 (いちだい) nor
        # before plain ほん (いっぽん is ぽん's).
        items = self.read_counters((('個', 'コ'), ('冊', 'サツ'), ('台', 'ダイ'), ('本', 'ホン')))

        def sokuon(gi):
            v = 0
            for byte in gi[1:6]:
                v = v << 7 | byte & 0x7F
            return {n for n in (4, 15, 20, 25) if v >> (n - 1) & 1}
        got = {(it.key, it.notation): sokuon(it.gi) for it in items}
        self.assertEqual(got[('こ', '個')], {4, 15, 20, 25})
        self.assertEqual(got[('さつ', '冊')], {4, 15, 20, 25})
        self.assertEqual(got[('だい', '台')], set())
        self.assertEqual(got[('ほん', '本')], set())
        self.assertEqual(got[('ぽん', '本')], {4, 15, 20, 25})

    def test_counters_take_rei_shi_and_ku_only_where_said(self):
        items = self.read_counters((('台', 'ダイ'), ('月', 'ガツ'), ('点', 'テン')))

        def sub_classes(gi):  # the mask's five 7-bit groups after the class byte, bit n-1 for sub-class n
            v = 0
            for byte in gi[1:6]:
                v = v << 7 | byte & 0x7F
            return {n for n in range(1, 36) if v >> (n - 1) & 1}
        got = {it.notation: sub_classes(it.gi) for it in items}
        # Plain numerals but the sokuon and native forms; れい (1), し (11) and く (23) only before
        # the counters read with them (零点, 四月, 九月).
        plain = {2, 3, 6, 7, 9, 12, 14, 17, 18, 19, 22, 24, 27, 28, 29, 30, 31}
        self.assertEqual(got['台'], plain)           # 四台 is よんだい, never しだい (次第)
        self.assertEqual(got['月'], plain | {11, 23})
        self.assertEqual(got['点'], plain | {1, 4, 15, 20, 25})  # (and the sokuon forms: いってん)
        self.assertEqual(maindic.counter_mask('時') & (1 << 0 | 1 << 22), 1 << 0 | 1 << 22)
        # よ (10) before 時, 人 and 年 only (よじ, よにん, よねん; 四台 is よんだい).
        for notation, has in (('時', True), ('人', True), ('年', True), ('台', False), ('本', False)):
            self.assertEqual(bool(maindic.counter_mask(notation) >> 9 & 1), has, notation)

    def test_day_counter_read_natively(self):
        # 日 read か after the native numerals ふつ (32), みっ (33), よっ (34), いつ (13), むい (35),
        # なの (37), よう (38), ここの (40), とお (41): a mask with bit 31 set names them by their own
        # bits (0x20, 0x80, 0x100, 0x1000, 0x2000, 0x20000, 0x40000, 0x200000, 0x1000000), so the
        # value is 0x812631A0: groups 08 09 18 63 20, then 日's prefixes (第 among them: 第三日).
        items = self.read_counters((('日', 'ニチ'),))
        got = {(it.key, it.notation): it.gi.hex() for it in items}
        self.assertEqual(got[('か', '日')], 'df888998e3a007')
        self.assertEqual(sorted(got), [('か', '日'), ('にち', '日')])

    def test_words_that_shadow_a_demonstrative_adverb_and_suru(self):
        # そう+すれば, not 奏すれば: kanji サ変 verbs and nouns read as そう, こう … go unless the corpus
        # writes them often (抗すると for こうすると: written twice); other keys, kana spellings and
        # common words stay.
        b = builder([('そう', '奏', 141, 9000, '動詞', '奏する', 'そうする'),
                     ('そう', '奏', 33, 9000, '動詞', '奏す', 'そうす'),
                     ('こう', '航', 211, 9000, '名詞', None, None),
                     ('こう', '講', 211, 9000, '名詞', None, None),
                     ('そう', 'そう', 259, 3000, '副詞', None, None),
                     ('ほう', '報', 211, 9000, '名詞', None, None)])
        b.dropped = {}
        b.drop_adverb_shadows({('こう', '講', 'N'): 30, ('こう', '航', 'N'): 3})
        self.assertEqual([it.notation for it in b.items], ['講', 'そう', '報'])

    def test_nouns_that_take_nai_become_adjectives(self):
        import ipadic

        def row(surface, pos, ctype, base, reading):
            return ipadic.Row([surface, '0', '0', '5000'] + (list(pos) + ['*'] * 4)[:4] +
                              [ctype, '基本形' if ctype != '*' else '*', base, reading, reading], '')
        rows = {'Adj.csv': [row('頼りない', ('形容詞', '自立'), '形容詞・アウオ段', '頼りない', 'タヨリナイ')],
                'Noun.nai.csv': [row('仕方', ('名詞', 'ナイ形容詞語幹'), '*', '仕方', 'シカタ'),
                                 row('頼り', ('名詞', 'ナイ形容詞語幹'), '*', '頼り', 'タヨリ')]}
        b = builder([])
        b.dropped, b.nouns = {}, set()
        b.conj_lemma = lambda *args: None  # the adjectives of Adj.csv themselves are not under test
        saved = ipadic.csv_names, ipadic.read_csv
        ipadic.csv_names, ipadic.read_csv = lambda: sorted(rows), lambda name: rows[name]
        try:
            b.read_ipadic()
        finally:
            ipadic.csv_names, ipadic.read_csv = saved
        # 仕方ない is an adjective of its own (stem 仕方な); 頼りない is one in Adj.csv already.
        self.assertEqual([(it.key, it.notation, it.code, it.lemma, it.lreading) for it in b.items],
                         [('しかたな', '仕方な', 179, '仕方ない', 'しかたない')])

    def test_bound_noun_before_rarer_homophone(self):
        items = [('いか', '異化', 211, 4062, '名詞', None, None),
                 ('いか', '以下', 228, 5663, '名詞', None, None)]
        uni = {('いか', '異化', 'N'): (3656, 3656, 3656), ('いか', '以下', 'N'): (4723, 4723, 4723)}
        self.assertEqual(self.order(items, uni)['いか'], ['以下', '異化'])

    def test_adnominal_kanji_and_demonstrative_kana(self):
        items = [('おなじ', '同じ', 260, 371, '連体詞', None, None),
                 ('おなじ', 'おなじ', 260, 4571, '連体詞', None, None),
                 ('この', '此の', 261, 5000, '連体詞', None, None),
                 ('この', 'この', 261, 5000, '連体詞', None, None)]
        uni = {('おなじ', '同じ', 'ADN'): (1000, 1000, 1000), ('おなじ', 'おなじ', 'ADN'): (1000, 1200, 1000),
               ('この', '此の', 'ADN'): (-3000, 5000, 5000), ('この', 'この', 'ADN'): (-3000, -3000, 5000)}
        got = self.order(items, uni)
        self.assertEqual(got['おなじ'][0], '同じ')   # a plain adnominal keeps its kanji
        self.assertEqual(got['この'][0], 'この')     # a demonstrative is written in kana

    def test_kana_spelling_beside_kanji_is_dropped(self):
        items = [('ひじょう', '非常', 182, 4000, '名詞', None, None),
                 ('ひじょう', 'ひじょう', 182, 9000, '名詞', None, None),
                 ('ひじょう', 'ヒジョウ', 228, 9000, '名詞', None, None),
                 ('えねるぎー', 'エネルギー', 228, 3652, '名詞', None, None)]
        uni = {('ひじょう', '非常', 'N'): (3000, 3000, 3000)}
        got = self.order(items, uni)
        self.assertEqual(got['ひじょう'], ['非常', 'ヒジョウ'])  # ヒジョウ has another part of speech
        self.assertEqual(got['えねるぎー'], ['エネルギー'])
        # Written in kana more often than in kanji: the kana spelling stays, and first.
        items = [('いくつ', '幾つ', 228, 4000, '名詞', None, None),
                 ('いくつ', 'いくつ', 228, 9000, '名詞', None, None)]
        uni = {('いくつ', '幾つ', 'N'): (3000, 3000, 3000), ('いくつ', 'いくつ', 'N'): (3000, 5000, 3000)}
        self.assertEqual(self.order(items, uni)['いくつ'], ['幾つ'])
        counts = {('いくつ', '幾つ', 'N'): 91, ('いくつ', 'いくつ', 'N'): 1895}
        self.assertEqual(self.order(items, uni, counts)['いくつ'], ['いくつ', '幾つ'])
        # A person suffix keeps its kana spelling: it follows a name in kanji (鈴木くん).
        items = [('くん', '君', 271, 4000, '名詞', None, None), ('くん', 'くん', 271, 9000, '名詞', None, None)]
        uni = {('くん', '君', 'SUF'): (3000, 3000, 3000), ('くん', 'くん', 'SUF'): (3000, 5000, 3000)}
        self.assertEqual(self.order(items, uni)['くん'], ['君', 'くん'])

    def test_kana_record_weighs_each_word_against_its_kanji(self):
        # お holds the prefix and the kana spelling of 押す: the verb's kana spelling goes beside
        # 押す, written far more often; the prefix, far commoner than 押す, stays.
        items = [('お', 'お', 267, 3000, '接頭詞', 'お', 'お'),
                 ('お', '押', 33, 7000, '動詞', '押す', 'おす'),
                 ('お', 'お', 33, 7000, '動詞', 'おす', 'おす')]
        uni = {('おす', '押す', 'V'): (5000, 5000, 5000)}
        counts = {('お', 'お', 'PRE'): 50000, ('おす', '押す', 'V'): 1994, ('おす', 'おす', 'V'): 6}
        recs = maindic.rank(builder(items), uni, counts, {})
        self.assertEqual({r[3]: [c for c, _ in r[4]] for r in recs['お']}, {'お': [267], '押': [33]})

    def test_noun_and_verb_of_one_spelling_rank_apart(self):
        # 敵 the noun is common, 敵する rare: the verb is a record of its own, after 適する.
        items = [('てき', '敵', 228, 5000, '名詞', '敵', 'てき'),
                 ('てき', '敵', 147, 9000, '動詞', '敵する', 'てきする'),
                 ('てき', '適', 147, 8000, '動詞', '適する', 'てきする')]
        counts = {('てき', '敵', 'N'): 3000, ('てきする', '適する', 'V'): 7}
        recs = maindic.rank(builder(items), {}, counts, {})
        self.assertEqual([(r[3], [c for c, _ in r[4]]) for r in recs['てき']],
                         [('敵', [228]), ('適', [147]), ('敵', [147])])

    def test_counter_ranks_apart_from_the_noun_of_its_spelling(self):
        # 字 the noun is common, 字 the counter seldom written; 時 is written as a counter often:
        # the counter 字 is a record of its own, after the counter 時 (三時に, not 三字に).
        b = builder([('じ', '字', 228, 4000, '名詞', '字', 'じ')])
        mask = maindic.counter_mask('字')
        b.items += [maindic.Item('じ', n, 272, maindic.counter_item(n, mask), 9000, '名詞', n, 'じ')
                    for n in ('字', '時')]
        counts = {('じ', '字', 'N'): 620, ('じ', '字', 'SUF'): 28, ('じ', '時', 'SUF'): 5657}
        recs = maindic.rank(b, {}, counts, {})
        self.assertEqual([(r[3], [c for c, _ in r[4]]) for r in recs['じ']],
                         [('時', [272]), ('字', [228]), ('字', [272])])

    def test_prefix_ranks_apart_from_the_noun_of_its_spelling(self):
        # 同 the prefix is written often, 同 the noun hardly: merged, the prefix's count put the
        # noun before 銅.
        b = builder([('どう', '同', 266, 5000, '接頭詞', None, None), ('どう', '同', 228, 5000, '名詞', None, None),
                     ('どう', '銅', 228, 5000, '名詞', None, None)])
        counts = {('どう', '同', 'PRE'): 287, ('どう', '銅', 'N'): 50}
        recs = maindic.rank(b, {}, counts, {})
        self.assertEqual([(r[3], [c for c, _ in r[4]]) for r in recs['どう']],
                         [('同', [266]), ('銅', [228]), ('同', [228])])
        # The usage examples name the noun's record, not the prefix's (本を読む).
        ids = {('どう', '同', 266): 0x000100, ('どう', '同', 228): 0x000200, ('どう', '銅', 228): 0x000300}
        b.items.append(maindic.Item('よ', '読', 65, maindic.gi_item(65), 3000, '動詞', '読む', 'よむ'))
        recs = maindic.rank(b, {}, counts, {})
        ids[('よ', '読', 65)] = 0x000400
        got = maindic.usage_examples(b, recs, ids, {('どう+を+よむ', '同+を+読む', 'CV'): 2}, lambda m: None)
        self.assertEqual(got, {('よ', '読', 65): bytes([0xF8, 1, 6, 0, 0, 0x02, 0, 0x02, 0x00])})

    def test_verbs_of_one_kanji_stem_rank_apart(self):
        # 返す is common, 返る rare and 帰る between: 返る is a record of its own, after 帰る. A
        # kana stem keeps its verbs in one record (する's し stays first, undemoted).
        items = [('かえ', '返', 33, 5000, '動詞', '返す', 'かえす'),
                 ('かえ', '返', 73, 5000, '動詞', '返る', 'かえる'),
                 ('かえ', '帰', 73, 5000, '動詞', '帰る', 'かえる'),
                 ('し', 'し', 169, 5000, '動詞', 'する', 'する'),
                 ('し', 'し', 1, 5000, '動詞', 'しく', 'しく')]
        counts = {('かえす', '返す', 'V'): 3000, ('かえる', '帰る', 'V'): 300, ('かえる', '返る', 'V'): 10,
                  ('する', 'する', 'V'): 9000, ('しく', 'しく', 'V'): 20000}
        recs = maindic.rank(builder(items), {}, counts, {})
        self.assertEqual([(r[3], [c for c, _ in r[4]]) for r in recs['かえ']],
                         [('返', [33]), ('帰', [73]), ('返', [73])])
        self.assertEqual([(r[3], sorted(c for c, _ in r[4])) for r in recs['し']], [('し', [1, 169])])

    def test_kana_spelling_beside_uncommon_kanji_stays(self):
        items = [('ほとんど', '殆ど', 228, 4000, '名詞', None, None),
                 ('ほとんど', 'ほとんど', 228, 5000, '名詞', None, None)]
        uni = {('ほとんど', '殆ど', 'N'): (3776, 3776, 3776)}
        self.assertEqual(sorted(self.order(items, uni)['ほとんど']), ['ほとんど', '殆ど'])

    def test_loanword_spelling_stays_beside_kanji(self):
        items = [('ぺーじ', '頁', 228, 5620, '名詞', None, None),
                 ('ぺーじ', 'ページ', 228, 3931, '名詞', None, None),
                 ('とき', '時', 228, 6652, '名詞', None, None),
                 ('とき', 'トキ', 228, 3798, '名詞', None, None)]
        uni = {('ぺーじ', 'ページ', 'N'): (2412, 2412, 2412), ('とき', '時', 'N'): (1295, 2822, 2822)}
        got = self.order(items, uni)
        self.assertEqual(got['ぺーじ'], ['ページ', '頁'])
        self.assertEqual(got['とき'], ['時'])  # a native word's katakana spelling still goes

    def test_loanword_takes_its_unidic_cost(self):
        items = [('かーと', 'カート', 228, 9000, '名詞', None, None), ('かーと', '火兎', 228, 5000, '名詞', None, None)]
        uni = {('かーと', 'カート', 'N'): (283, -1380, -1380), ('かーと', '火兎', 'N'): (4000, 4000, 4000)}
        # A loanword (ー, small kana) is ranked by its lemma's UniDic cost, not IPADIC's.
        self.assertEqual(self.order(items, uni)['かーと'], ['カート', '火兎'])

    def test_katakana_spelling_the_corpus_writes_often(self):
        # A katakana spelling of a kana key goes after the others, unless the corpus writes it
        # often: オン (on) before 恩, アメリカ before 亜米利加.
        items = [('おん', '恩', 228, 5000, '名詞', None, None),
                 ('おん', 'オン', 228, 5000, '名詞', None, None),
                 ('あめりか', 'アメリカ', 244, 5000, '名詞', None, None),
                 ('あめりか', '亜米利加', 244, 5000, '名詞', None, None)]
        self.assertEqual(self.order(items, {})['おん'], ['恩', 'オン'])
        got = self.order(items, {}, {('おん', 'オン', 'N'): 30, ('おん', '恩', 'N'): 20,
                                     ('あめりか', 'アメリカ', 'N'): 25, ('あめりか', '亜米利加', 'N'): 10})
        self.assertEqual(got['おん'], ['オン', '恩'])
        self.assertEqual(got['あめりか'][0], 'アメリカ')

    def test_native_katakana_spelling_after_its_hiragana_one(self):
        # IPADIC costs オヤスミ below おやすみ, and UniDic, which costs the hiragana one, has no
        # cost for the katakana: it follows the hiragana one, unless the counted text or general
        # text writes it more (レンガ).
        items = [('おやすみ', 'オヤスミ', 265, -3000, '感動詞', None, None),
                 ('おやすみ', 'おやすみ', 265, 5000, '感動詞', None, None),
                 ('れんが', 'レンガ', 228, -3000, '名詞', None, None),
                 ('れんが', 'れんが', 228, 5000, '名詞', None, None)]
        uni = {('おやすみ', 'おやすみ', 'INTJ'): (7822, 7822, 7822), ('れんが', 'れんが', 'N'): (7000, 7000, 7000)}
        got = self.order(items, uni, {('れんが', 'レンガ', 'N'): 19, ('れんが', 'れんが', 'N'): 3})
        self.assertEqual(got['おやすみ'], ['おやすみ', 'オヤスミ'])
        self.assertEqual(got['れんが'], ['レンガ', 'れんが'])
        got = self.order(items, uni, {}, {('れんが', 'レンガ'): 3.0, ('れんが', 'れんが'): 1.0})
        self.assertEqual(got['れんが'], ['レンガ', 'れんが'])
        # The katakana one goes before the hiragana one where both write it more, whatever UniDic
        # gives the hiragana one (みるく at its lemma's cost): not where only one of them does.
        items = [('みるく', 'ミルク', 228, 5000, '名詞', None, None), ('みるく', 'みるく', 228, 5000, '名詞', None, None)]
        uni = {('みるく', 'みるく', 'N'): (-88, 4551, -88)}
        general = {('みるく', 'ミルク'): 4.0, ('みるく', 'みるく'): 2.0}
        self.assertEqual(self.order(items, uni, {})['みるく'], ['みるく', 'ミルク'])
        self.assertEqual(self.order(items, uni, {}, general)['みるく'], ['みるく', 'ミルク'])
        self.assertEqual(self.order(items, uni, {('みるく', 'ミルク', 'N'): 3}, general)['みるく'], ['ミルク', 'みるく'])

    def test_katakana_spelling_alone_under_its_key_takes_no_offset(self):
        # トマト, the key's only spelling, is no weak follower for its katakana (と|的 beat it);
        # オヤスミ beside おやすみ still follows it at the offset.
        items = [('とまと', 'トマト', 228, 1000, '名詞', None, None),
                 ('おやすみ', 'オヤスミ', 265, 1000, '感動詞', None, None),
                 ('おやすみ', 'おやすみ', 265, 500, '感動詞', None, None)]
        recs = maindic.rank(builder(items), {}, {}, {}, {})
        g = maindic.guidance_items(recs)
        rare = {(key, rec[3]): maindic.RARE in g[(key, i)] for key, lst in recs.items() for i, rec in enumerate(lst)}
        self.assertEqual(rare, {('とまと', 'トマト'): False, ('おやすみ', 'おやすみ'): False,
                                ('おやすみ', 'オヤスミ'): True})

    def test_fullwidth_digit_spelling_after_the_kanji_numeral_one(self):
        # ３つ and 三つ: the counted text writes 三つ more, and the digits go after it whatever
        # their cost; where it writes the digits more (１つ here), they keep their place.
        items = [('みっつ', '３つ', 228, 3000, '名詞', None, None), ('みっつ', '三つ', 228, 5000, '名詞', None, None),
                 ('ひとつ', '１つ', 228, 3000, '名詞', None, None), ('ひとつ', '一つ', 228, 5000, '名詞', None, None)]
        counts = {('みっつ', '三つ', 'N'): 90, ('みっつ', '３つ', 'N'): 42, ('ひとつ', '一つ', 'N'): 40,
                  ('ひとつ', '１つ', 'N'): 50}
        got = self.order(items, {}, counts)
        self.assertEqual(got['みっつ'], ['三つ', '３つ'])
        self.assertEqual(got['ひとつ'], ['１つ', '一つ'])

    def test_person_suffix_spellings_by_general_text(self):
        # The counted text writes クン ten times as often as 君 (a game's house style): the suffix's
        # spellings, katakana too, go by general text, which writes 君 and hardly ever クン, though
        # 君 is a noun of that key as well. A noun's katakana spelling keeps the corpus's place
        # (オン before 恩), and so does the suffix without general text.
        items = [('くん', '君', 271, 5000, '名詞', None, None),
                 ('くん', '君', 228, 5000, '名詞', None, None),
                 ('くん', 'クン', 271, 5000, '名詞', None, None),
                 ('おん', '恩', 228, 5000, '名詞', None, None),
                 ('おん', 'オン', 228, 5000, '名詞', None, None)]
        counts = {('くん', 'クン', 'SUF'): 465, ('くん', '君', 'SUF'): 48,
                  ('おん', 'オン', 'N'): 30, ('おん', '恩', 'N'): 20}
        self.assertEqual(self.order(items, {}, counts)['くん'], ['クン', '君'])
        general = {('くん', '君'): 5.8, ('くん', 'クン'): 0.6, ('おん', '恩'): 6.0}
        got = self.order(items, {}, counts, general)
        self.assertEqual(got['くん'], ['君', 'クン'])
        self.assertEqual(got['おん'], ['オン', '恩'])

    def test_archaic_spelling_after_its_homophones(self):
        # The counted games write 汝 more often than 何時, and SKK-JISYO.L lists it first; EDICT
        # marks it archaic in that reading, so it goes back among the kanji nouns of the key.
        # An adjective's stem is no word of EDICT's: 小さ (小さい) keeps its place, though EDICT has
        # the archaic adjectival noun 小さ.
        items = [('なんじ', '汝', 228, 5000, '名詞', None, None),
                 ('なんじ', '何時', 228, 5000, '名詞', None, None),
                 ('ちいさ', '小さ', 178, 5000, '形容詞', '小さい', 'ちいさい'),
                 ('ちいさ', '小', 178, 5000, '形容詞', '小い', 'ちいさい')]
        counts = {('なんじ', '汝', 'N'): 15, ('なんじ', '何時', 'N'): 6, ('ちいさい', '小さい', 'A'): 50}
        self.assertEqual(self.order(items, {}, counts)['なんじ'], ['汝', '何時'])
        recs = maindic.rank(builder(items), {}, counts, {}, {}, skk_order={('なんじ', '汝'): 1, ('なんじ', '何時'): 2},
                            archaic=frozenset({('なんじ', '汝'), ('ちいさ', '小さ')}))
        self.assertEqual([r[3] for r in recs['なんじ']], ['何時', '汝'])
        self.assertEqual([r[3] for r in recs['ちいさ']], ['小さ', '小'])
        # Archaic: every sense of the reading's entry marked so; not a word with one archaic sense.
        lines = ['汝 [なんじ] /(pn) (arch) thou/you/', '何時 [なんじ] /(n) what time/which hour/(P)/',
                 '御座る [ござる] /(v5aru) (1) (arch) to be/(2) (hum) to come/']
        got = maindic.edict_archaic([maindic.edict.parse_line(line) for line in lines])
        self.assertEqual(got, frozenset({('なんじ', '汝')}))

    def test_homophones_of_one_cost_keep_the_order_of_general_text_and_skk(self):
        # Three spellings of one word no lexicon costs apart (the same cost, no counts): SKK-JISYO.L's
        # order and general text decide, not the spellings' code points (夜更し before 夜更かし).
        items = [('よふかし', '夜更し', 228, 5000, '名詞', None, None),
                 ('よふかし', '夜ふかし', 228, 5000, '名詞', None, None),
                 ('よふかし', '夜更かし', 228, 5000, '名詞', None, None)]
        recs = maindic.rank(builder(items), {}, {}, {}, {},
                            skk_order={('よふかし', '夜更かし'): 1, ('よふかし', '夜更し'): 2})
        self.assertEqual([r[3] for r in recs['よふかし']], ['夜更かし', '夜更し', '夜ふかし'])
        recs = maindic.rank(builder(items), {}, {}, {('よふかし', '夜ふかし'): 4.0}, {})
        self.assertEqual([r[3] for r in recs['よふかし']][0], '夜ふかし')

    def test_general_count_of_a_stem_spelled_as_an_affix(self):
        # General text writes か/化 often, as the suffix of 自動化: the stem of 化す takes none of
        # that count and follows 貸 (貸してくれない); with no suffix 化 under the key it keeps it.
        suffix = ((-10000, 0, 0), 0, 0, '化', [(269, b'')])
        verbs = [((-6000, 0, 0), 0, 0, '化', [(33, b'')]), ((-3000, 0, 0), 0, 0, '貸', [(33, b'')])]
        general = {('か', '化'): 8.6, ('か', '貸'): 3.0}

        def verb_order(lst):
            return [r[3] for r in sorted(maindic._general_order('か', lst, general)) if r[4][0][0] == 33]
        self.assertEqual(verb_order([suffix] + verbs), ['貸', '化'])
        self.assertEqual(verb_order(verbs), ['化', '貸'])

    def test_general_text_weighs_more_among_verbs(self):
        # 練る and 寝る: the counted text writes each 3 times and its everyday part 練る twice,
        # general text 寝る 1.5 nats more often. Among verbs general text outweighs that gain;
        # among nouns of the same figures, and where a stem is also an affix, it does not.
        general = {('ね', '練'): 3.4, ('ね', '寝'): 4.9}
        gain = {('ね', '練'): 3000}

        def first(code, lead=0, extra=()):
            lst = [((-5000 - lead, 0, 0), 0, 0, '練', [(code, b'')]), ((-5000, 0, 0), 0, 0, '寝', [(code, b'')])] + \
                list(extra)
            return [r[3] for r in sorted(maindic._general_order('ね', lst, general, gain)) if r[4][0][0] == code][0]
        self.assertEqual(first(73), '寝')
        self.assertEqual(first(228), '練')
        # 練 also an affix takes no general count: the verbs are weighed as nouns, and a lead of
        # 6,000 stands against 寝's 4.9 nats
        self.assertEqual(first(73, 6000, [((-9000, 0, 0), 0, 0, '練', [(269, b'')])]), '練')

    def test_uncommon_kanji_before_kana_after_its_kana_spelling(self):
        # 其 is outside the 常用漢字表: その日 takes 其の日's place. Not so where the kanji stands
        # before another kanji or at the end (蘇生, 麻痺), nor for a common kanji (日の出, ひの出).
        def order(*notations):
            lst = [((n, 0, 0), 0, 0, x, [(228, b'')]) for n, x in enumerate(notations)]
            return [r[3] for r in sorted(maindic._uncommon_kanji_order(lst))]
        self.assertEqual(order('其の日', 'その日'), ['その日', '其の日'])
        self.assertEqual(order('蘇生', 'そ生'), ['蘇生', 'そ生'])
        self.assertEqual(order('麻痺', '麻ひ'), ['麻痺', '麻ひ'])
        self.assertEqual(order('日の出', 'ひの出'), ['日の出', 'ひの出'])

    def test_skk_order_leaves_the_kana_of_one_word_to_unidic(self):
        # SKK-JISYO.L lists 引越し before 引っ越し, UniDic's costs put the lemma's usual spelling
        # first: the spellings differ in their kana only, so SKK's rank does not part them. 臭い and
        # 匂い are one UniDic lemma in other kanji: SKK's order stands.
        items = [('ひっこし', '引っ越し', 211, 5000, '名詞', None, None), ('ひっこし', '引越し', 211, 5000, '名詞', None, None),
                 ('におい', '匂い', 228, 5000, '名詞', None, None), ('におい', '臭い', 228, 5000, '名詞', None, None)]
        uni = {('ひっこし', '引っ越し', 'N'): (3999, 3999, 3999), ('ひっこし', '引越し', 'N'): (3999, 4748, 3999),
               ('におい', '匂い', 'N'): (4000, 4000, 4000), ('におい', '臭い', 'N'): (4000, 4300, 4000)}
        skk = {('ひっこし', '引越し'): 1, ('ひっこし', '引っ越し'): 2, ('におい', '臭い'): 1, ('におい', '匂い'): 2}
        recs = maindic.rank(builder(items), uni, {}, {}, {}, skk_order=skk)
        self.assertEqual([r[3] for r in recs['ひっこし']], ['引っ越し', '引越し'])
        self.assertEqual([r[3] for r in recs['におい']], ['臭い', '匂い'])

    def test_kana_spelling_after_kanji_where_the_counted_text_is_silent(self):
        # MeCab never counts 一人 (a numeral and a counter to it): 14 kana uses put ひとり first.
        # Where the counted text hardly writes the word, general text decides between the kana
        # spelling and the kanji one of the same UniDic lemma that it writes most; not a kanji
        # word of another lemma (始祖 for しそ), nor one with a digit (１人) or a kanji outside
        # the 常用漢字表 (躓く), nor a word the counted text writes in kanji often enough.
        items = [('ひとり', 'ひとり', 228, 5000, '名詞', None, None),
                 ('ひとり', '一人', 228, 5000, '名詞', None, None),
                 ('ひとり', '１人', 228, 5000, '名詞', None, None),
                 ('しそ', 'しそ', 228, 5000, '名詞', None, None),
                 ('しそ', '始祖', 228, 5000, '名詞', None, None),
                 ('つまず', 'つまず', 1, 5000, '動詞', 'つまずく', 'つまずく'),
                 ('つまず', '躓', 1, 5000, '動詞', '躓く', 'つまずく')]
        uni = {('ひとり', 'ひとり', 'N'): (-3820, 1744, -3820), ('ひとり', '一人', 'N'): (-3820, -1448, -3820),
               ('ひとり', '１人', 'N'): (-3820, 0, -3820),
               ('しそ', 'しそ', 'N'): (5000, 4000, 5600), ('しそ', '始祖', 'N'): (4800, 4800, 4800),
               ('つまずく', 'つまずく', 'V'): (5000, 4000, 5000), ('つまずく', '躓く', 'V'): (5000, 5000, 5000)}
        counts = {('ひとり', 'ひとり', 'N'): 14, ('しそ', 'しそ', 'N'): 10, ('つまずく', 'つまずく', 'V'): 10}
        general = {('ひとり', '一人'): 5.8, ('ひとり', 'ひとり'): 4.0, ('ひとり', '１人'): 6.0,
                   ('しそ', '始祖'): 5.0, ('つまず', '躓'): 5.0}
        self.assertEqual(self.order(items, uni, counts)['ひとり'][0], 'ひとり')
        got = self.order(items, uni, counts, general)
        self.assertEqual(got['ひとり'][:2], ['一人', 'ひとり'])
        self.assertEqual(got['しそ'][0], 'しそ')
        self.assertEqual(got['つまず'][0], 'つまず')
        # Nor where the gap in general text is small, or the counted text writes the word in
        # kanji often (目: its rare spelling 眼 takes no place of the kana め).
        closer = dict(general)
        closer[('ひとり', 'ひとり')] = 5.5
        self.assertEqual(self.order(items, uni, counts, closer)['ひとり'][0], 'ひとり')
        me = [('め', 'め', 228, 5000, '名詞', None, None), ('め', '目', 228, 5000, '名詞', None, None),
              ('め', '眼', 228, 5000, '名詞', None, None)]
        uni_me = {('め', n, 'N'): (1000, own, 1000) for n, own in (('め', 500), ('目', 1000), ('眼', 4000))}
        got = self.order(me, uni_me, {('め', '目', 'N'): 300, ('め', 'め', 'N'): 14}, {('め', '眼'): 7.0, ('め', '目'): 5.0})
        self.assertEqual(got['め'], ['目', 'め', '眼'])

    def test_same_rows_give_same_order(self):
        items = [('い', n, c, cost, '動詞', None, None)
                 for n, c, cost in [('言', 105, 6752), ('行', 9, 5950), ('居', 130, 9045), ('い', 130, 9045)]]
        self.assertEqual(self.order(items, {}), self.order(list(reversed(items)), {}))


class TailWordOrderTest(unittest.TestCase):
    @staticmethod
    def rec(place, notation, code=228):
        return ((place, 0, 0), 0, 5000, notation, [(code, b'')])

    def run_order(self, out, lemmas, written=None):
        maindic._tail_word_order(out, lemmas, written or {})
        return {k: [(r[3], r[0][0]) for r in v] for k, v in out.items()}

    def test_compound_follows_its_last_word(self):
        word = {(1, 2)}
        lemmas = {('ごはん', 'ご飯'): word, ('ごはん', '御飯'): word}

        def out(compound=(228, 228), tail=(228, 228), compound_names=('晩御飯', '晩ご飯')):
            return {'ごはん': [self.rec(10, 'ご飯', tail[0]), self.rec(20, '御飯', tail[1])],
                    'ばんごはん': [self.rec(30, compound_names[0], compound[0]),
                                   self.rec(40, compound_names[1], compound[1])]}

        # Each takes the other's place; the word's own key stays as it is.
        got = self.run_order(out(), lemmas)
        self.assertEqual(got['ばんごはん'], [('晩ご飯', 30), ('晩御飯', 40)])
        self.assertEqual(got['ごはん'], [('ご飯', 10), ('御飯', 20)])
        cases = [
            ('the counted text writes the compound', dict(), {('ばんごはん', '晩御飯'): 20}, lemmas),
            ('the compound inflects', dict(compound=(1, 1)), None, lemmas),
            ('the last word is only an affix', dict(tail=(269, 269)), None, lemmas),
            ('two words, not two spellings of one', dict(), None, {('ごはん', 'ご飯'): {(1, 2)}, ('ごはん', '御飯'): {(3, 4)}}),
            ('a kana spelling of the last word', dict(compound_names=('晩御飯', '晩ごはん')), None,
             {**lemmas, ('ごはん', 'ごはん'): word}),
        ]
        for name, shape, written, lem in cases:
            with self.subTest(name):
                o = out(**shape)
                if 'compound_names' in shape:
                    o['ごはん'].insert(0, self.rec(5, 'ごはん'))
                first = [r[3] for r in o['ばんごはん']]
                self.assertEqual([n for n, _ in self.run_order(o, lem, written)['ばんごはん']], first)


class IdTest(unittest.TestCase):
    def test_ids_follow_their_spelling_when_the_first_code_changes(self):
        ids = {('お', 'お', 33): 0x10, ('てき', '敵', 228): 0x20, ('あ', '亜', 228): 0x30, ('か', '蚊', 1): 0x40}
        recs = {'お': [((0,), 1, 0, 'お', [(1, b'')])],                         # lost its first verb code
                'てき': [((0,), 0, 0, '敵', [(228, b'')]), ((1,), 0, 0, '敵', [(147, b'')])],  # split
                'か': [((0,), 0, 0, '蚊', [(228, b'')])]}                        # verb id, noun record
        got = maindic.assign_ids(recs, dict(ids), lambda msg: None)
        self.assertEqual(got[('お', 'お', 1)], 0x10)
        self.assertEqual(got[('てき', '敵', 228)], 0x20)
        self.assertNotIn(got[('てき', '敵', 147)], ids.values())  # the split-off verb: a new id
        self.assertNotIn(got[('か', '蚊', 228)], ids.values())    # not another kind's id
        for k, v in ids.items():
            self.assertEqual(got[k], v)  # the registry's lines stay
        # Built again from the grown registry: the same ids, none new.
        again = maindic.assign_ids(recs, dict(got), lambda msg: self.fail(msg))
        self.assertEqual(again, got)


class GuidanceTest(unittest.TestCase):
    def test_first_noun_written_nowhere_is_demoted(self):
        # 市内 first under しない, but written almost nowhere: demoted, so し+ない wins. A noun the
        # corpus or general text writes, a kana spelling and a verb stay as they are.
        def rec(notation, code):
            return ((1000, 0, 1000), 0, 1000, notation, [(code, maindic.gi_item(code))])
        recs = {'しない': [rec('市内', 228)], 'かき': [rec('書き', 228)], 'てんき': [rec('天気', 228)],
                'ぽん': [rec('ぽん', 228)], 'み': [rec('見', 130)]}
        written = {('しない', '市内'): 3, ('かき', '書き'): 40}
        g = maindic.guidance_items(recs, written, {('てんき', '天気'): 5.0})
        self.assertEqual({k: v for (k, _), v in g.items()},
                         {'しない': maindic.DEMOTE, 'かき': b'', 'てんき': b'', 'ぽん': b'', 'み': b''})
        self.assertEqual(maindic.guidance_items(recs)[('しない', 0)], b'')  # no counts: no such mark

    def test_common_words_and_counters_from_edict(self):
        lines = ['鶏 [にわとり] /(n) chicken/(P)/', '市内 [しない] /(n) in the city/(P)/',
                 '山菜 [さんさい] /(n) edible wild plants/(P)/', '気嚢 [きのう] /(n) air sac/',
                 '羽 [わ] /(ctr) counter for birds/(P)/', '歳 [さい] /(ctr) counter for years of age/(P)/',
                 '台 [だい] /(n) stand/(ctr) counter for machines/(P)/', '話 [わ] /(ctr) counter for stories/',
                 '書籍 [しょせき] /(n) book/(P)/']
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, 'edict')
            with open(path, 'w', encoding='euc_jp') as fh:
                fh.write('\n'.join(lines) + '\n')
            common, counters = maindic.edict_marks(maindic.edict.entries(path))
        self.assertEqual(counters, {('わ', '羽'), ('さい', '歳')})  # the first sense a counter, marked common

        def rec(cost, notation, code):
            return ((cost, 0, cost), 0, cost, notation, [(code, b'')])
        r, D, R = maindic.RARE_FROM + 500, maindic.DEMOTE, maindic.RARE
        recs = {'にわとり': [rec(r, '鶏', 228)], 'しない': [rec(r, '市内', 228)], 'さんさい': [rec(r, '山菜', 228)],
                'きのうは': [rec(r, '気嚢派', 228)], 'しょせき': [rec(1000, '書籍', 228), rec(r, '書跡', 228)],
                'わ': [rec(1000, '和', 228), rec(r, '羽', 272), rec(r + 10, '話', 272)],
                'さい': [rec(1000, '際', 228), rec(r, '歳', 272)], 'だい': [rec(1000, '第', 266), rec(r, '台', 272)]}
        written = {('わ', '和'): 50, ('さい', '際'): 50, ('しょせき', '書籍'): 50}
        g = maindic.guidance_items(recs, written, {}, common, counters)
        self.assertEqual(g[('にわとり', 0)], b'')      # common, four kana: written nowhere says little
        self.assertEqual(g[('しない', 0)], D + R)      # three kana: し+ない
        self.assertEqual(g[('さんさい', 0)], D + R)    # 三+歳
        self.assertEqual(g[('きのうは', 0)], D + R)    # not marked common
        self.assertEqual(g[('しょせき', 1)], D + R)    # common is the other spelling
        self.assertEqual([g[('わ', i)] for i in range(3)], [b'', b'', D + R])
        self.assertEqual(g[('さい', 1)], b'')
        self.assertEqual(g[('だい', 1)], D + R)         # a counter second
        # Without EDICT nothing changes.
        self.assertEqual(maindic.guidance_items(recs, written, {})[('にわとり', 0)], D + R)

    def test_noun_spelt_as_a_counter_only(self):
        # 個 is first a counter and nothing else: the counted text writes it after digits and a
        # space (3 個), which MeCab reads as the noun, so its noun record is demoted and 子 comes
        # out (クラスの子だよ). 件 is first a noun too: its noun record stays.
        lines = ['個 [こ] /(ctr) counter for articles/(n) individual/(P)/',
                 '件 [けん] /(n,ctr) matter/(P)/', '子 [こ] /(n) child/(P)/']
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, 'edict')
            with open(path, 'w', encoding='euc_jp') as fh:
                fh.write('\n'.join(lines) + '\n')
            counter_nouns = maindic.edict_counter_nouns(maindic.edict.entries(path))
        self.assertEqual(counter_nouns, {('こ', '個')})

        def rec(cost, notation, code):
            return ((cost, 0, cost), 0, cost, notation, [(code, b'')])
        recs = {'こ': [rec(-9000, '個', 228), rec(-8900, '子', 228), rec(-8000, '個', 272)],
                'けん': [rec(-9000, '件', 228)]}
        g = maindic.guidance_items(recs, counter_nouns=counter_nouns)
        self.assertEqual([g[('こ', i)] for i in range(3)], [maindic.DEMOTE, b'', b''])
        self.assertEqual(g[('けん', 0)], b'')

    def test_noun_a_numeral_and_common_counter_spell(self):
        # ごじ: 五+時 with 時 written often as a counter; 誤字 written seldom and general text hardly
        # ever: demoted, as is 余人 (四+人). A noun written often (一意 under いち+い) or that general
        # text writes (十字), a numeral spelling (三人) and a key no common counter ends (ごま) stay.
        def rec(notation, code):
            return ((1000, 0, 1000), 0, 1000, notation, [(code, b'')])
        recs = {'じ': [rec('時', 272)], 'い': [rec('位', 272)], 'にん': [rec('人', 272)], 'ま': [rec('魔', 272)],
                'ごじ': [rec('誤字', 228)], 'いちい': [rec('一意', 228)], 'じゅうじ': [rec('十字', 228)],
                'よにん': [rec('余人', 228)], 'さんにん': [rec('三人', 228)], 'ごま': [rec('胡麻', 228)]}
        written = {('じ', '時'): 5000, ('い', '位'): 300, ('にん', '人'): 800, ('ま', '魔'): 20,
                   ('ごじ', '誤字'): 24, ('いちい', '一意'): 223, ('じゅうじ', '十字'): 34, ('さんにん', '三人'): 30,
                   ('ごま', '胡麻'): 10}
        g = maindic.guidance_items(recs, written, {('じゅうじ', '十字'): 5.4})
        self.assertEqual(g[('ごじ', 0)], maindic.DEMOTE)
        self.assertEqual(g[('よにん', 0)], maindic.DEMOTE)
        for k in [('いちい', 0), ('じゅうじ', 0), ('さんにん', 0), ('ごま', 0)]:
            self.assertEqual(g[k], b'', k)

    def test_word_spelling_a_commoner_noun_and_particle_or_te_form(self):
        def rec(cost, notation, code):
            return ((cost, 0, cost), 0, cost, notation, [(code, maindic.gi_item(code))])
        gap, D = maindic.DEMOTE_GAP, maindic.DEMOTE
        c = maindic.DEMOTE_FROM - gap - 5000
        recs = {
            'いか': [rec(c, '以下', 228), rec(c + 500, 'いか', 228)],
            'いかに': [rec(c + gap, 'いかに', 212)],            # 以下+に, far commoner
            'こと': [rec(c, 'こと', 228), rec(c + 100, '事', 228)],
            'ことに': [rec(c + gap, 'ことに', 212), rec(c + gap + 1, '殊に', 212)],
            'とき': [rec(c, '時', 228)],
            'ときに': [rec(c + gap, '時に', 212)],              # the noun's own spelling + に
            'いかが': [rec(c + gap // 2, '如何', 212)],          # not far enough behind 以下+が
            'いかを': [rec(c + gap, '生かを', 1)],               # a verb stem
            'たい': [rec(c, '対', 147)], 'たいして': [rec(c + gap, '大して', 212)],  # 対+して
            'うけ': [rec(c, '受', 130)], 'うけて': [rec(c + gap // 2, '受け手', 228)],  # close to 受+て
            # か after an interrogative pronoun, not after a noun (何か beside なにか; 県+か is no 喧嘩)
            'なに': [rec(c, '何', 242), rec(c + 100, 'なに', 242)], 'なにか': [rec(c + gap, 'なにか', 212)],
            'けん': [rec(c, '県', 228)], 'けんか': [rec(c + gap, '喧嘩', 211)],
        }
        g = maindic.guidance_items(recs)
        self.assertEqual(g[('いかに', 0)], D)
        self.assertEqual(g[('ことに', 0)], b'')  # こと is written in kana: こと+に reads as it
        self.assertEqual(g[('ことに', 1)], D)
        self.assertEqual(g[('ときに', 0)], b'')
        self.assertEqual(g[('いかが', 0)], b'')
        self.assertEqual(g[('いかを', 0)], b'')
        self.assertEqual(g[('たいして', 0)], D)
        self.assertEqual(g[('うけて', 0)], b'')
        self.assertEqual(g[('なにか', 0)], D)
        self.assertEqual(g[('けんか', 0)], b'')

    def test_surname_general_text_writes_often_is_no_weak_follower(self):
        # A surname is a weak follower (棚+か beat 田中 in 田中さん) unless general text writes it
        # often: 田中, not 葉山 (a place too), nor a one-kanji or kana one.
        items = [('たなか', '田中', 246, 5000, '名詞', None, None), ('はやま', '葉山', 246, 5000, '名詞', None, None),
                 ('もり', '森', 246, 5000, '名詞', None, None), ('たなか', 'タナカ', 246, 5000, '名詞', None, None)]
        general = {('たなか', '田中'): 4.6, ('はやま', '葉山'): 2.7, ('もり', '森'): 6.0, ('たなか', 'タナカ'): 4.0}
        b = builder(items)
        recs = maindic.rank(b, {}, {}, general, {})
        g = maindic.guidance_items(recs, common_surnames=b.common_surnames)
        rare = {(key, rec[3]): maindic.RARE in g[(key, i)] for key, lst in recs.items() for i, rec in enumerate(lst)}
        self.assertEqual(rare, {('たなか', '田中'): False, ('はやま', '葉山'): True, ('もり', '森'): True,
                                ('たなか', 'タナカ'): True})

    def test_items_by_cost_rank_and_shadowed_stem(self):
        def rec(cost, notation, code):
            return ((cost, 0, cost), 0, cost, notation, [(code, maindic.gi_item(code))])
        d, r, m = maindic.DEMOTE_FROM, maindic.RARE_FROM, maindic.SHADOW_MARGIN
        go = d - 3000  # 行: the commonest verb under い
        recs = {
            'い': [rec(go, '行', 9), rec(d - 2000, '言', 105), rec(r + 500, '謂', 105)],
            'いき': [rec(go + m + 400, '生き', 130), rec((d + r) // 2, '行き', 270)],
            'かき': [rec(d - 1000, '書き', 228)],  # a noun is never demoted as a shadowed stem
            'おき': [rec(d - 1000, '起き', 130)],  # no godan verb under お
            'み': [rec(d - 1000, '見', 130)],
            'みし': [rec(d - 500, '見し', 130)],  # 見 is not godan: no 連用 form み+し
        }
        g = maindic.guidance_items(recs)
        D, R = maindic.DEMOTE, maindic.RARE
        self.assertEqual(g[('い', 0)], b'')
        self.assertEqual(g[('い', 1)], b'')       # below the demoting cost
        self.assertEqual(g[('い', 2)], D + R)     # rare and not first
        self.assertEqual(g[('いき', 0)], D)       # 行+き is much cheaper than 生き
        self.assertEqual(g[('いき', 1)], D)
        self.assertEqual(g[('かき', 0)], b'')
        self.assertEqual(g[('おき', 0)], b'')
        self.assertEqual(g[('みし', 0)], b'')
        # A noun far behind the key's first is demoted below the demoting cost too; a closer
        # noun and a verb stem far behind are not.
        gap = maindic.DEMOTE_GAP
        recs['わたし'] = [rec(d - gap - 7000, '私', 240), rec(d - 7000 - gap // 2, '綿氏', 228), rec(d - 7000, '渡し', 228)]
        recs['お'] = [rec(d - gap - 7000, '御', 266), rec(d - 1000, '追', 1)]
        g = maindic.guidance_items(recs)
        self.assertEqual([g[('わたし', i)] for i in range(3)], [b'', b'', D])
        self.assertEqual(g[('お', 1)], b'')
        # So is a suffix's record that holds a noun too (狂: 〜狂 and the サ変 noun), which took
        # the clause from 今日 (狂|お休み); a suffix alone is not.
        kyo = rec(d - gap - 7000, '今日', 232)
        kyo_noun = ((d - 5000, 0, d - 5000), 0, d - 5000, '狂',
                    [(269, maindic.gi_item(269)), (211, maindic.gi_item(211))])
        recs['きょう'] = [kyo, kyo_noun, rec(d - 5000, '鏡', 269)]
        g = maindic.guidance_items(recs)
        self.assertEqual([g[('きょう', i)] for i in range(3)], [b'', D, b''])
        # A close rival leaves the stem alone.
        recs['いき'][0] = rec(go + m - 100, '生き', 130)
        self.assertEqual(maindic.guidance_items(recs)[('いき', 0)], b'')
        # Guidance bytes are tag 0x70 items: never the GI terminator, never a class byte.
        for b in (D, R):
            self.assertEqual(b[0] & 0x70, 0x70)
            self.assertNotIn(0xFF, b)


class AttributiveClassTest(unittest.TestCase):
    """A base form's terminal and attributive items need different right classes: clause
    ends with the same right class are merged and only the first item would stay."""

    def grammar(self):
        import shipped_grammar
        g = shipped_grammar.Grammar.__new__(shipped_grammar.Grammar)
        g.rights, g.lefts, g.conn, g.term, g.aux = {}, {}, {}, {}, []
        g.cforms = {'形容詞・イイ': [('基本形', 'イイ'), ('連用テ接続', 'ヨク'), ('体言接続', 'イイ')]}
        return shipped_grammar, g

    def test_base_form_items(self):
        sg, g = self.grammar()
        items = g.ctype_entries('形容詞・イイ', 'イ', sg.ADJ)
        base = [(rep, form) for ending, rep, form, _ in items if ending == 'い']
        forms = {form: rep for rep, form in base}
        self.assertIn(sg.FORM['SHUSHI'], forms)
        self.assertIn(sg.FORM['RENTAI'], forms)
        self.assertNotEqual(forms[sg.FORM['SHUSHI']], forms[sg.FORM['RENTAI']])
        # The 体言接続 form stays on its own class (it is not a base form).
        tai = [rep for ending, rep, form, _ in items if form == sg.FORM['RENTAI'] and rep != forms[sg.FORM['RENTAI']]]
        self.assertEqual(len(tai), 1)

    def test_suru_forms_alone_connect_as_after_a_noun(self):
        # する's さ and せ alone (される, せず) take the classes they have after a サ変 noun
        # (設定される): IPADIC's connections name the lexeme; without it nothing followed さ.
        import collections
        sg, g = self.grammar()
        g.groups, g.group_names = {}, {}
        g.cforms = collections.defaultdict(list, {'サ変・スル': [('未然レル接続', 'さ'), ('未然ヌ接続', 'せ'),
                                                                   ('基本形', 'する')]})
        g.build_word_groups()
        after_noun = {(e, form): rep for e, rep, form, _ in g.groups[211]}
        for code, prefix in ((168, 'さ'), (171, 'せ'), (170, 'す')):
            for ending, rep, form, _ in g.groups[code]:
                self.assertEqual(rep, after_noun[(prefix + ending, form)], code)

    def test_registered_number_follows_the_row(self):
        # Three classes registered under one number; a rule now connects one of them: it takes
        # a number of its own, the two that still share a row keep theirs.
        sg, g = self.grammar()
        a, b, c = [g.right(sg.Rep(('動詞', '自立'), ct, '仮定形')) for ct in ('サ変・−スル', '一段', '五段・カ行')]
        ba = g.left(sg.Rep(('助詞', '接続助詞'), lex={'ば'}))
        g.conn[(a, ba)] = 3
        lines = g.allocate([('right', 2, a), ('right', 2, b), ('right', 2, c)])
        numbers = {name: n for kind, n, name in lines if kind == 'right'}
        self.assertEqual((numbers[b], numbers[c]), (2, 2))
        self.assertNotEqual(numbers[a], 2)

    def test_registered_left_number_follows_the_column(self):
        # The same for left classes: three registered under one number, a cut takes one of them
        # off a right class; it takes a number of its own (a shared number takes the best cell of
        # its members, so the cut would not reach the matrix).
        sg, g = self.grammar()
        r = g.right(sg.Rep(('動詞', '自立'), '一段', '連用形'))
        te, chau, toku = [g.left(sg.Rep(pos, lex={x})) for pos, x in
                          ((('助詞', '接続助詞'), 'て'), (('動詞', '非自立'), 'ちゃう'), (('動詞', '非自立'), 'とく'))]
        g.conn[(r, chau)] = g.conn[(r, toku)] = 3
        lines = g.allocate([('left', 85, te), ('left', 85, chau), ('left', 85, toku)])
        numbers = {name: n for kind, n, name in lines if kind == 'left'}
        self.assertEqual((numbers[chau], numbers[toku]), (85, 85))
        self.assertNotEqual(numbers[te], 85)

    def test_twin_gets_its_own_number(self):
        sg, g = self.grammar()
        g.ctype_entries('形容詞・イイ', 'イ', sg.ADJ)
        lines = g.allocate([])
        numbers = {name: n for kind, n, name in lines if kind == 'right'}
        twins = [n for name, n in numbers.items() if name.endswith('|連体')]
        plain = [n for name, n in numbers.items() if not name.endswith('|連体')]
        self.assertEqual(len(twins), 1)
        self.assertNotIn(twins[0], plain)   # identical (empty) rows, still apart
        self.assertTrue(all(n not in sg.PINNED_RIGHT for n in twins))


class MatrixTest(unittest.TestCase):
    """Matrix cells from hand-made connect.cha rules."""

    def build(self, rules, rights, lefts=()):
        import ipadic
        import shipped_grammar as sg
        g = sg.Grammar.__new__(sg.Grammar)
        g.rights, g.lefts, g.conn, g.term, g.aux = {}, {}, {}, {}, []
        names = [g.right(p if isinstance(p, sg.Rep) else sg.Rep(p)) for p in rights] + \
            [g.left(p if isinstance(p, sg.Rep) else sg.Rep(p)) for p in lefts]
        rules = [([ipadic.Elem([list(a)])], [ipadic.Elem([list(b)])], c) for a, b, c in rules]
        saved = ipadic.read_connect
        ipadic.read_connect = lambda: rules
        try:
            g.build_matrices()
        finally:
            ipadic.read_connect = saved
        return g, names

    def test_adverbial_noun_before_content_word(self):
        g, (adverbial, common) = self.build([(('名詞',), ('名詞',), 300), (('名詞',), ('文末',), 300)],
                                            [('名詞', '副詞可能'), ('名詞', '一般')])
        # A cheap noun-noun rule gives 3 before the next clause, but 2 after an adverbial noun
        # (今日|廃位 must not tie with 今日は|いい); the end of the input keeps 3.
        self.assertEqual(g.term[(common, 2)], 3)
        self.assertEqual(g.term[(adverbial, 2)], 2)
        self.assertEqual(g.term[(adverbial, 1)], 3)

    def test_fallback_rules_reach_no_particle_or_auxiliary(self):
        g, (verb, noun, particle, aux, dekiru) = self.build(
            [(('動詞',), ('助詞',), 2700), (('名詞',), ('助詞',), 2900), (('名詞',), ('助動詞',), 2900),
             (('名詞',), ('動詞',), 2900)],
            [('動詞', '自立'), ('名詞', '一般')], [('助詞', '接続助詞'), ('助動詞',), ('動詞', '非自立')])
        self.assertEqual(g.conn.get((verb, particle)), 1)
        self.assertFalse(g.conn.get((noun, particle)))  # 0 or absent: no connection
        self.assertFalse(g.conn.get((noun, aux)))
        self.assertEqual(g.conn.get((noun, dekiru)), 1)

    def test_fallback_rules_reach_no_noun_making_suffix(self):
        # The suffix さ of 寒さ, 慎重さ follows adjectives and adjectival nouns; after any other
        # noun it is a fallback rule, which made 掘削さ|行 of 掘削|作業.
        g, (adj, adjv, noun, sa) = self.build(
            [(('形容詞',), ('名詞', '接尾', '特殊'), 0), (('名詞', '形容動詞語幹'), ('名詞', '接尾', '特殊'), 1409),
             (('名詞', 'サ変接続'), ('名詞', '接尾', '特殊'), 3543)],
            [('形容詞', '自立'), ('名詞', '形容動詞語幹'), ('名詞', 'サ変接続')], [('名詞', '接尾', '特殊')])
        self.assertEqual(g.conn.get((adj, sa)), 3)
        self.assertEqual(g.conn.get((adjv, sa)), 2)
        self.assertFalse(g.conn.get((noun, sa)))

    def test_verbs_after_te_follow_no_renyo_form(self):
        # くる, いく, おく … follow a て form: connect.cha's rules from 2,000 on let them follow a
        # 連用 form too (伸縮し|来 for 伸縮式); other 非自立 verbs keep theirs (呼び|かける).
        import shipped_grammar as sg
        g, (renyo, base, kuru, kakeru) = self.build(
            [(('動詞', '自立'), ('動詞', '非自立'), 2648)],
            [sg.Rep(('動詞', '自立'), '一段', '連用形'), sg.Rep(('動詞', '自立'), '一段', '基本形')],
            [sg.Rep(('動詞', '非自立'), lex={'くる'}), sg.Rep(('動詞', '非自立'), lex={'かける'})])
        self.assertFalse(g.conn.get((renyo, kuru)))
        self.assertEqual(g.conn.get((renyo, kakeru)), 1)
        self.assertEqual(g.conn.get((base, kuru)), 1)

    def test_demonstrative_adnominal_takes_few_particles(self):
        # この, その, こんな … modify the next word: connect.cha's adnominal rules give them か, と,
        # ね … (このか|番 for この|鞄); they keep くらい (このくらい) and だ (そんなだから). Other
        # adnominals keep every rule (同じか, 同じだ).
        import shipped_grammar as sg
        g, (demo, plain, ka, kurai, da) = self.build(
            [(('連体詞',), ('助詞',), 2628), (('連体詞',), ('助動詞',), 1688)],
            [sg.Rep(('連体詞',), twin=sg.DEMONSTRATIVE_TWIN), ('連体詞',)],
            [sg.Rep(('助詞', '副助詞／並立助詞／終助詞'), lex={'か'}), sg.Rep(('助詞', '副助詞'), lex={'くらい'}),
             sg.Rep(('助動詞',), '特殊・ダ', lex={'だ'})])
        self.assertFalse(g.conn.get((demo, ka)))
        self.assertEqual((g.conn.get((demo, kurai)), g.conn.get((demo, da))), (1, 2))
        self.assertEqual((g.conn.get((plain, ka)), g.conn.get((plain, da))), (1, 2))

    def test_renyo_form_takes_no_case_particle_but_ni(self):
        # connect.cha lets a verb's 連用 form take が, を, で and の (来が for 気が, 継ぎの for 次の);
        # it keeps the purpose に and the topic は (見に行く, 見はしない), and a noun keeps が and の.
        import shipped_grammar as sg
        g, (renyo, noun, ga, wo, de, no, ni, wa) = self.build(
            [(('動詞',), ('助詞',), 1854), (('名詞',), ('助詞',), 300)],
            [sg.Rep(('動詞', '自立'), '一段', '連用形'), ('名詞', '一般')],
            [sg.Rep(('助詞', '格助詞', '一般'), lex={p}) for p in ('が', 'を', 'で')] +
            [sg.Rep(('助詞', '連体化'), lex={'の'}), sg.Rep(('助詞', '格助詞', '一般'), lex={'に'}),
             sg.Rep(('助詞', '係助詞'), lex={'は'})])
        self.assertFalse(any(g.conn.get((renyo, p)) for p in (ga, wo, de, no)))
        self.assertEqual((g.conn.get((renyo, ni)), g.conn.get((renyo, wa))), (2, 2))
        self.assertEqual((g.conn.get((noun, ga)), g.conn.get((noun, no))), (3, 3))

    def test_numeral_that_needs_its_counter_takes_and_ends_nothing(self):
        # みっ, よ, いっ … stand before a counter only: the 名詞,数 rules gave them particles, verbs
        # and the clause end (三|使った for 三つ|買った). The plain numerals keep them (三|が, 三.).
        import shipped_grammar as sg
        g, (unending, plain, ga, verb) = self.build(
            [(('名詞', '数'), ('助詞',), 300), (('名詞', '数'), ('動詞',), 1500), (('名詞', '数'), ('文末',), 300),
             (('名詞', '数'), ('記号', '句点'), 300)],
            [sg.Rep(('名詞', '数'), twin=sg.UNENDING_TWIN), ('名詞', '数')],
            [sg.Rep(('助詞', '格助詞', '一般'), lex={'が'}), ('動詞', '自立')])
        self.assertEqual((g.conn.get((plain, ga)), g.conn.get((plain, verb))), (3, 2))
        self.assertEqual((g.term.get((plain, 1)), g.term.get((plain, 4))), (3, 3))
        self.assertFalse(g.conn.get((unending, ga)) or g.conn.get((unending, verb)))
        self.assertFalse(any(g.term.get((unending, c)) for c in range(1, 7)))

    def test_fallback_rules_reach_no_te_contraction(self):
        import shipped_grammar as sg
        g, (verb, noun, tte, teru, kudasaru, iku, dekiru) = self.build(
            [(('動詞',), ('動詞',), 1000), (('名詞',), ('動詞',), 2900), (('助詞', '格助詞', '連語'), ('動詞',), 2745)],
            [('動詞', '自立'), ('名詞', '一般'), ('助詞', '格助詞', '連語')],
            [sg.Rep(('動詞', '非自立'), lex={'てる'}), sg.Rep(('動詞', '非自立'), lex={'くださる'}),
             sg.Rep(('動詞', '非自立'), lex={'いく'}), sg.Rep(('動詞', '非自立'), lex={'できる'})])
        self.assertEqual(g.conn.get((verb, teru)), 2)
        self.assertFalse(g.conn.get((noun, teru)))           # 一般|て|る is no clause
        self.assertEqual(g.conn.get((noun, kudasaru)), 1)    # ご覧ください
        # いく follows a て form, never a noun (破約|いく for 早く|行く); できる does (利用できる)
        self.assertEqual(g.conn.get((verb, iku)), 2)
        self.assertFalse(g.conn.get((noun, iku)))
        self.assertEqual(g.conn.get((noun, dekiru)), 1)
        # nor a compound case particle (ある|問って|いた for あると|言っていた), which keeps the others
        self.assertFalse(g.conn.get((tte, iku)))
        self.assertEqual(g.conn.get((tte, kudasaru)), 1)

    def test_auxiliary_words_kept(self):
        import ipadic
        import shipped_grammar as sg

        def row(surface, pos, ctype, cform, base, reading):
            f = [surface, '0', '0', '5000'] + (list(pos) + ['*'] * 4)[:4] + [ctype, cform, base, reading, reading]
            return ipadic.Row(f, '')
        for fname, r, kept in [
                ('Postp.csv', row('て', ('助詞', '接続助詞'), '*', '*', 'て', 'テ'), True),
                ('Postp-col.csv', row('て', ('助詞', '格助詞', '連語'), '*', '*', 'て', 'テ'), False),
                ('Postp-col.csv', row('という', ('助詞', '格助詞', '連語'), '*', '*', 'という', 'トイウ'), True),
                ('Auxil.csv', row('き', ('助動詞',), '文語・キ', '基本形', 'き', 'キ'), False),
                # り's る after a godan verb's 已然 form: 晴れる came out 貼れ|る
                ('Auxil.csv', row('る', ('助動詞',), '文語・リ', '体言接続', 'り', 'ル'), False),
                ('Auxil.csv', row('て', ('助動詞',), '下二・タ行', '連用形', 'つ', 'テ'), False),
                ('Auxil.csv', row('べき', ('助動詞',), '文語・ベシ', '体言接続', 'べし', 'ベキ'), True),
                ('Auxil.csv', row('ず', ('助動詞',), '特殊・ヌ', '連用ニ接続', 'ぬ', 'ズ'), True),
                ('Auxil.csv', row('ない', ('助動詞',), '特殊・ナイ', '基本形', 'ない', 'ナイ'), True),
                ('Verb.csv', row('てる', ('動詞', '非自立'), '一段', '基本形', 'てる', 'テル'), True),
                ('Verb.csv', row('見る', ('動詞', '自立'), '一段', '基本形', '見る', 'ミル'), False),
                ('Postp.csv', row('ハ', ('助詞', '係助詞'), '*', '*', 'は', 'ハ'), False),
                # に関する is に and the verb 関する; its kana twin goes with it, but とともに
                # stays, its usual spelling.
                ('Postp-col.csv', row('に関する', ('助詞', '格助詞', '連語'), '*', '*', 'に関する', 'ニカンスル'), False),
                ('Postp-col.csv', row('にかんする', ('助詞', '格助詞', '連語'), '*', '*', 'にかんする', 'ニカンスル'),
                 False),
                ('Postp-col.csv', row('とともに', ('助詞', '格助詞', '連語'), '*', '*', 'とともに', 'トトモニ'), True),
                ('Postp-col.csv', row('について', ('助詞', '格助詞', '連語'), '*', '*', 'について', 'ニツイテ'), True)]:
            self.assertEqual(sg.kept_aux(fname, r, frozenset({'にかんする', 'とともに'})), kept,
                             (fname, r.surface, r.base))

    def test_connections_connect_cha_lacks(self):
        # With no rule of connect.cha at all: ます before a sentence-final particle (行きますな),
        # でしょう after られる (見られるでしょう), a restricting particle after a case particle
        # (タイルにのみ), ば after a kanji サ変 verb's 仮定 form (発すれば), う after 来る's こよ
        # (来よう), よ after the imperatives of する and 来る (しろよ, 持ってこいよ), a final after
        # ない's contracted 仮定 form (行かなきゃな); a noun still takes none of them.
        import ipadic
        import shipped_grammar as sg
        g = sg.Grammar.__new__(sg.Grammar)
        g.rights, g.lefts, g.conn, g.term, g.aux = {}, {}, {}, {}, []
        masu, rareru, ni, suru, kuru, noun = [g.right(r) for r in (
            sg.Rep(('助動詞',), '特殊・マス', '基本形', {'ます'}), sg.Rep(('動詞', '接尾'), '一段', '基本形', {'られる'}),
            sg.Rep(('助詞', '格助詞', '一般'), lex={'に'}), sg.Rep(('動詞', '自立'), 'サ変・−スル', '仮定形'),
            sg.Rep(('動詞', '自立'), 'カ変・クル', '未然ウ接続'), sg.Rep(('名詞', '一般')))]
        shiro, koi, nakya = [g.right(r) for r in (
            sg.Rep(('動詞', '自立'), 'サ変・スル', '命令ｒｏ', {'する'}), sg.Rep(('動詞', '非自立'), 'カ変・クル', '命令ｉ'),
            sg.Rep(('助動詞',), '特殊・ナイ', '仮定縮約１', {'ない'}))]
        na, desu, nomi, ba, u, yo = [g.left(r) for r in (
            sg.Rep(('助詞', '終助詞'), lex={'な'}), sg.Rep(('助動詞',), '特殊・デス', lex={'です'}),
            sg.Rep(('助詞', '副助詞'), lex={'のみ'}), sg.Rep(('助詞', '接続助詞'), lex={'ば'}),
            sg.Rep(('助動詞',), '不変化型', lex={'う'}), sg.Rep(('助詞', '終助詞'), lex={'よ'}))]
        saved = ipadic.read_connect
        ipadic.read_connect = lambda: []
        try:
            g.build_matrices()
        finally:
            ipadic.read_connect = saved
        self.assertEqual(g.conn.get((masu, na)), 2)
        self.assertEqual(g.conn.get((rareru, desu)), 1)
        self.assertEqual(g.conn.get((ni, nomi)), 1)
        self.assertEqual(g.conn.get((suru, ba)), 3)
        self.assertEqual(g.conn.get((kuru, u)), 3)
        self.assertTrue(g.conn.get((shiro, yo)))
        self.assertTrue(g.conn.get((koi, yo)))
        self.assertTrue(g.conn.get((nakya, na)))
        for left in (na, desu, nomi, ba, u, yo):
            self.assertFalse(g.conn.get((noun, left)))

    def test_contracted_forms_take_final_no_where_they_take_the_copula(self):
        import ipadic
        import shipped_grammar as sg
        E = ipadic.Elem
        rules = [([E([['動詞', '非自立'], '一段', '体言接続特殊'])], [E([['助動詞'], '特殊・ダ'])], 221),
                 ([E([['動詞', '自立'], 'サ変・スル', '体言接続特殊'])], [E([['助動詞'], '特殊・ダ', '基本形'])], 300),
                 ([E([['動詞', '自立'], 'サ変・スル', '基本形'])], [E([['助動詞'], '特殊・ダ'])], 100),
                 ([E([['動詞', '非自立'], '一段', '体言接続特殊'])], [E([['助詞', '終助詞'], '*', '*', 'ねん'])], 0)]
        got = [(lefts[0].ctype, rights[0].pos, rights[0].lex, cost) for lefts, rights, cost in sg.contracted_no_rules(rules)]
        self.assertEqual(got, [('一段', ('助詞', '終助詞'), 'の', 221), ('サ変・スル', ('助詞', '終助詞'), 'の', 300)])

    def test_suffix_adjectives_take_the_finals_adjectives_take(self):
        import ipadic
        import shipped_grammar as sg
        E = ipadic.Elem
        final = lambda lex: E([['助詞', '終助詞'], '*', '*', lex])  # noqa: E731
        rules = [([E([['形容詞', '自立'], '*', '基本形'])], [final('ね')], 2199),
                 ([E([['形容詞', '自立'], '*', '基本形'])], [final('か')], 1500),
                 ([E([['形容詞', '自立'], '*', '連用テ接続'])], [final('よ')], 100),
                 ([E([['形容詞', '自立'], '*', '基本形'])], [E([['名詞', '一般']])], 300),
                 ([E([['形容詞', '接尾'], '*', '基本形'])], [final('か')], 621)]
        got = [(lefts[0].pos, lefts[0].cform, rights[0].lex, cost)
               for lefts, rights, cost in sg.suffix_adjective_final_rules(rules)]
        # ね only: か the suffix has of its own, the other form and the noun are no finals' rules.
        self.assertEqual(got, [(('形容詞', '接尾'), '基本形', 'ね', 2199)])

    def test_ka_douka_is_a_reading_of_ka(self):
        import ipadic
        import shipped_grammar as sg
        ka = ipadic.Row(['か', '359', '359', '5360', '助詞', '副助詞／並立助詞／終助詞', '*', '*', '*', '*', 'か', 'カ', 'カ'],
                        'Postp.csv')
        g = sg.Grammar.__new__(sg.Grammar)
        g.rights, g.lefts, g.aux = {}, {}, []
        saved = ipadic.read_csv
        ipadic.read_csv = lambda name: [ka] if name == 'Postp.csv' else []
        try:
            g.build_aux()
        finally:
            ipadic.read_csv = saved
        got = {a['key']: (a['left'], a['cont'], a['part']) for a in g.aux}
        self.assertEqual(sorted(set(got) - set(sg.EXTRA_FINALS)), ['か', 'かどうか'])  # (particles IPADIC lacks)
        self.assertEqual(got['かどうか'], got['か'])  # connects as か does (できるかどうかを)

    def test_no_tail_after_comma_stop_or_opening_bracket(self):
        g, (comma, stop, opening, closing, noun, particle) = self.build(
            [(('記号',), ('助詞',), 500), (('名詞',), ('助詞',), 500)],
            [('記号', '読点'), ('記号', '句点'), ('記号', '括弧開'), ('記号', '括弧閉'), ('名詞', '一般')],
            [('助詞', '格助詞')])
        self.assertEqual(g.conn.get((noun, particle)), 3)
        self.assertEqual(g.conn.get((closing, particle)), 3)  # 「…」を
        for r in (comma, stop, opening):
            self.assertIsNone(g.conn.get((r, particle)))


if __name__ == '__main__':
    unittest.main()
