"""ない with the conjunctive で as one auxiliary word (しないで, 怒らないで): as two words the clause
holds one word more than a noun with で (市内で), which its score counts against it."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_n_contraction as nc  # noqa: E402
from test_n_contraction import Source, build  # noqa: E402

CFORMS = nc.CFORMS + """
(特殊・ナイ ((基本形 ない) (連用テ接続 なく)))
"""
CONNECT = nc.CONNECT + """
(((((動詞 自立) 一段 未然形)) (((助動詞) 特殊・ナイ))) 0)
(((((助動詞) 特殊・ナイ 基本形)) (((助詞 接続助詞) * * で))) 200)
"""


def rows(with_de=True):
    out = dict(nc.ROWS)
    out['Auxil.csv'] = nc.ROWS['Auxil.csv'] + [
        nc.row('ない', ('助動詞',), '特殊・ナイ', '基本形', 'ない', 'ナイ'),
        nc.row('なく', ('助動詞',), '特殊・ナイ', '連用テ接続', 'ない', 'ナク')]
    if with_de:
        out['Postp.csv'] = nc.ROWS['Postp.csv'] + [
            nc.row('で', ('助詞', '接続助詞'), None, None, 'で', 'デ'),
            nc.row('で', ('助詞', '格助詞', '一般'), None, None, 'で', 'デ')]
    return out


class NaiDeTest(unittest.TestCase):
    def test_one_word_that_follows_what_nai_follows_and_ends_as_de(self):
        src = Source(build(rows(), CONNECT, cforms=CFORMS))
        words = src.aux_of('ないで', 'ないで')
        self.assertEqual(len(words), 1)
        w = words[0]
        nai_left = {a['left'][0] for a in src.aux if a['lemma'] == 'ない'}
        self.assertEqual(set(w['left']), nai_left)
        # the conjunctive で's particle class (38) and right class, not the case particle's
        de = src.aux_of('で', 'で')
        conjunctive = next(a for a in de if a['particle'] == ['38'])
        self.assertEqual((w['particle'], w['cont']), (['38'], conjunctive['cont']))
        self.assertNotIn('flags', w)

    def test_none_without_the_conjunctive_de(self):
        self.assertEqual(Source(build(rows(with_de=False), CONNECT, cforms=CFORMS)).aux_of('ないで', 'ないで'), [])


if __name__ == '__main__':
    unittest.main()
