"""The case particle に after an adjective's 連用テ接続 form (夜遅くに, 朝早くに): connect.cha gives
that form から and へ (遠くから) but leaves に to its fallback, so 遅くに was no clause and
よるおそくに came out よる尾即に."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_n_contraction import CFORMS, Source, build, row  # noqa: E402

CFORMS_ADJ = CFORMS + """
(形容詞・アウオ段 ((基本形 い) (連用テ接続 く)))
"""
CONNECT = """
(((((形容詞 自立) * 連用テ接続)) (((助詞 格助詞 一般) * * から))) 2358)
"""
CASE = ('助詞', '格助詞', '一般')
ROWS = {'Postp.csv': [row(w, CASE, None, None, w, w) for w in ('に', 'から', 'を')]}


class AdjectiveNiTest(unittest.TestCase):
    def test_ni_follows_the_form(self):
        src = Source(build(ROWS, connect=CONNECT, cforms=CFORMS_ADJ))
        renyo_te = next(r for ending, r, form in src.conj[177] if ending == 'く')
        cell = {p: src.conn.get((renyo_te, int(src.aux_of(p, p)[0]['left'][0])), 0) for p in ('に', 'から', 'を')}
        # に as から (a cell of 1 at connect.cha's 2,358), を still not
        self.assertEqual(cell, {'に': 1, 'から': 1, 'を': 0})


if __name__ == '__main__':
    unittest.main()
