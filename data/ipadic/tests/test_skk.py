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
おくr /送;(send)/贈/遅/
;; okuri-nasi entries.
かてい /家庭/過程;process/課程/仮定/(concat "x")/
あめ /雨/飴/天/飴/
おくれ /遅れ/後れ/
'''.splitlines(keepends=True)


class TableTest(unittest.TestCase):
    def test_ranks_of_records(self):
        wanted = {('かてい', '過程'), ('かてい', '仮定'), ('かてい', '家庭'), ('かてい', 'かてい'),
                  ('あめ', '飴'), ('あめ', '雨'), ('おく', '送'), ('おくれ', '後れ')}
        # Ranks among the kanji spellings we have (課程 and 天 are none of ours, 遅れ only a verb
        # stem here); kana spellings, annotations, Lisp candidates, repeats and the entries with
        # okurigana left out.
        self.assertEqual(skk.derive(JISYO, wanted), {
            ('かてい', '家庭'): 1, ('かてい', '過程'): 2, ('かてい', '仮定'): 3,
            ('あめ', '雨'): 1, ('あめ', '飴'): 2, ('おくれ', '後れ'): 1,
        })

    def test_round_trip_and_bad_rows(self):
        order = {('かてい', '家庭'): 1, ('おくれ', '遅れ'): 3}
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, 'skk-order.tsv')
            self.assertEqual(skk.read(path), {})
            skk.write(order, path)
            with open(path, encoding='utf-8') as fh:
                self.assertEqual(fh.read().splitlines()[1:], ['おくれ\t遅れ\t3', 'かてい\t家庭\t1'])
            self.assertEqual(skk.read(path), order)
            for bad in ('あめ\t雨\t0\n', 'あめ\t雨\n', 'あめ\t雨\tx\n'):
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
        ranks = {('かてい', '家庭'): 1, ('かてい', '過程'): 2, ('かてい', '仮定'): 3}
        self.assertEqual(self.order(items, uni(0.3), {})['かてい'], ['仮定', '過程', '家庭'])
        # Close costs: SKK's order.
        self.assertEqual(self.order(items, uni(0.3), ranks)['かてい'], ['家庭', '過程', '仮定'])
        # Far apart: the cost still decides.
        self.assertEqual(self.order(items, uni(2.0), ranks)['かてい'], ['仮定', '過程', '家庭'])

    def test_unlisted_last_and_verbs_unranked(self):
        w = maindic.SKK_WEIGHT
        items = [('かてい', n, 228, 5000, '名詞', None, None) for n in ('河底', '過程', '家庭')] + \
                [('おくれ', '送れ', 130, 5000, '動詞', '送れる', 'おくれる'),
                 ('おくれ', '遅れ', 130, 5000, '動詞', '遅れる', 'おくれる')]
        uni = {('かてい', '河底', 'N'): (3000,) * 3, ('かてい', '過程', 'N'): (3000 + int(0.3 * w),) * 3,
               ('かてい', '家庭', 'N'): (3000 + int(0.6 * w),) * 3,
               ('おくれる', '送れる', 'V'): (3000,) * 3, ('おくれる', '遅れる', 'V'): (3000 + int(0.3 * w),) * 3}
        # 河底, which SKK does not list, goes after 家庭 and 過程; a verb stem keeps its place
        # whatever the rank of a noun of its spelling.
        got = self.order(items, uni, {('かてい', '家庭'): 1, ('かてい', '過程'): 2, ('おくれ', '遅れ'): 1})
        self.assertEqual(got['かてい'], ['家庭', '過程', '河底'])
        self.assertEqual(got['おくれ'], ['送れ', '遅れ'])


if __name__ == '__main__':
    unittest.main()
