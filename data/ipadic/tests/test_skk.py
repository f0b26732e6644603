"""SKK-JISYO.L's candidate order: the table's rows from hand-made entries, and how a rank moves a
key's homophones."""
import os
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, '..'))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'grammar'))

import maindic  # noqa: E402
import skk  # noqa: E402
from test_record_order import builder  # noqa: E402

JISYO = '''\
;; okuri-ari entries.
おくr /送;(send)/贈;(present) 賞を贈る/遅/後;気後れ/
ふr /振/触/降;雨が降る/
かu /買/飼/
かw /変/買/
たかi /高/
うつくs /美/
;; okuri-nasi entries.
かてい /家庭/過程;process/課程/仮定/(concat "x")/
あめ /雨/飴/
'''.splitlines(keepends=True)

WANTED = [
    ('おく', '送', 73), ('おく', '贈', 73), ('おくれ', '送れ', 130), ('おくれ', '遅れ', 130), ('おくれ', '後れ', 130),
    ('ふ', '振', 73), ('ふ', '降', 73), ('ふれ', '触れ', 130),
    ('か', '買', 105), ('か', '飼', 105), ('かわ', '変わ', 73),
    ('たか', '高', 177), ('うつくし', '美し', 178),
    ('かてい', '過程', 228), ('かてい', '仮定', 211), ('かてい', '家庭', 228), ('かてい', 'かてい', 228),
    ('あめ', '飴', 228), ('あめ', '雨', 228), ('あめ', '編め', 130),
    ('くる', '来る', 173),
]


class TableTest(unittest.TestCase):
    def test_ranks_of_records(self):
        got = skk.derive(JISYO, WANTED)
        self.assertEqual(got, {
            # おくr: 送 is 送る (the shorter key), not the potential 送れる; 遅 and 後 can only be
            # 遅れる and 後れる, ranked among おくれ's stems.
            ('おく', '送', 1): 1, ('おく', '贈', 1): 2, ('おくれ', '遅れ', 1): 1, ('おくれ', '後れ', 1): 2,
            ('ふ', '振', 1): 1, ('ふ', '降', 1): 2, ('ふれ', '触れ', 1): 1,
            # ワ行 verbs under both letters: the better rank.
            ('か', '買', 1): 1, ('か', '飼', 1): 2, ('かわ', '変わ', 1): 1,
            ('たか', '高', 1): 1, ('うつくし', '美し', 1): 1,
            # Ranks among the spellings we have (課程 is none of ours); kana spellings, annotations
            # and Lisp candidates left out; a stem never ranked by an entry without okurigana.
            ('かてい', '家庭', 0): 1, ('かてい', '過程', 0): 2, ('かてい', '仮定', 0): 3,
            ('あめ', '雨', 0): 1, ('あめ', '飴', 0): 2,
        })

    def test_round_trip_and_bad_rows(self):
        order = {('かてい', '家庭', 0): 1, ('おくれ', '遅れ', 1): 1, ('おくれ', '遅れ', 0): 3}
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, 'skk-order.tsv')
            self.assertEqual(skk.read(path), {})
            skk.write(order, path)
            with open(path, encoding='utf-8') as fh:
                self.assertEqual(fh.read().splitlines()[1:],
                                 ['おくれ\t遅れ\t0\t3', 'おくれ\t遅れ\t1\t1', 'かてい\t家庭\t0\t1'])
            self.assertEqual(skk.read(path), order)
            for bad in ('あめ\t雨\t0\t0\n', 'あめ\t雨\t2\t1\n', 'あめ\t雨\t1\n'):
                with open(path, 'w', encoding='utf-8') as fh:
                    fh.write(bad)
                with self.assertRaises(ValueError):
                    skk.read(path)


class OrderTest(unittest.TestCase):
    def order(self, items, uni, skk_order):
        recs = maindic.rank(builder(items), uni, {}, {}, {}, skk_order)
        return {k: [r[3] for r in v] for k, v in recs.items()}

    def test_rank_weighs_against_the_cost(self):
        w = maindic.SKK_WEIGHT
        items = [('かてい', n, c, 5000, '名詞', None, None) for n, c in (('仮定', 211), ('過程', 228), ('家庭', 228))]

        def uni(gap):
            return {('かてい', n, 'N'): (3000 + int(i * gap * w),) * 3 for i, n in enumerate(('仮定', '過程', '家庭'))}
        ranks = {('かてい', '家庭', 0): 1, ('かてい', '過程', 0): 2, ('かてい', '仮定', 0): 3}
        self.assertEqual(self.order(items, uni(0.3), {})['かてい'], ['仮定', '過程', '家庭'])
        # Close costs: SKK's order.
        self.assertEqual(self.order(items, uni(0.3), ranks)['かてい'], ['家庭', '過程', '仮定'])
        # Far apart: the cost still decides.
        self.assertEqual(self.order(items, uni(2.0), ranks)['かてい'], ['仮定', '過程', '家庭'])

    def test_stems_take_the_ranks_with_okurigana(self):
        w = maindic.SKK_WEIGHT
        items = [('おくれ', '送れ', 130, 5000, '動詞', '送れる', 'おくれる'),
                 ('おくれ', '遅れ', 130, 5000, '動詞', '遅れる', 'おくれる'),
                 ('おくれ', '後れ', 130, 5000, '動詞', '後れる', 'おくれる')]
        uni = {('おくれる', '送れる', 'V'): (3000,) * 3, ('おくれる', '遅れる', 'V'): (3000 + int(0.3 * w),) * 3,
               ('おくれる', '後れる', 'V'): (3000 + int(0.2 * w),) * 3}
        # 遅れ's rank as a stem counts; a noun's rank of the same spelling does not; 送れ, which
        # SKK lists under none of おくれ's stems, goes after those it lists.
        got = self.order(items, uni, {('おくれ', '遅れ', 1): 1, ('おくれ', '後れ', 1): 2, ('おくれ', '送れ', 0): 1})
        self.assertEqual(got['おくれ'], ['遅れ', '後れ', '送れ'])
        got = self.order(items, uni, {('おくれ', '送れ', 0): 1, ('おくれ', '遅れ', 0): 5})
        self.assertEqual(got['おくれ'], ['送れ', '後れ', '遅れ'])


if __name__ == '__main__':
    unittest.main()
