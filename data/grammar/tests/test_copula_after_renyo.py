"""The copula after a verb: connect.cha lets だ and です follow a 連用 form at a middling cost,
which no sentence does (渡しだ read as 渡す + だ beat 私だ); after a base form (食べるだろう) and
the past after a 連用 form (食べた) stay."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_n_contraction as nc  # noqa: E402
from test_n_contraction import Source, build  # noqa: E402

CONNECT = nc.CONNECT + """
(((((動詞 自立) 一段 連用形)) (((助動詞) 特殊・ダ))) 1984)
(((((動詞 自立) 一段 連用形)) (((助動詞) 特殊・デス))) 1984)
(((((動詞 自立) 一段 基本形)) (((助動詞) 特殊・ダ))) 1498)
"""


class CopulaAfterRenyoTest(unittest.TestCase):
    def test_what_follows_a_verb(self):
        src = Source(build(nc.ROWS, CONNECT))
        ichidan = {form: r for ending, r, form in src.conj[130] if ending == 'る' or ending == '-'}
        renyo, shushi = ichidan[nc.sg.FORM['RENYO']], ichidan[nc.sg.FORM['SHUSHI']]
        da = int(src.aux_of('だ', 'だ')[0]['left'][0])
        desu = int(src.aux_of('です', 'です')[0]['left'][0])
        ta = int(src.aux_of('た', 'た')[0]['left'][0])
        cells = [('食べ|だ', renyo, da, 0), ('食べ|です', renyo, desu, 0),
                 ('食べ|た', renyo, ta, 3), ('食べる|だ', shushi, da, 2)]
        for name, right, left, want in cells:
            self.assertEqual(src.conn.get((right, left), 0), want, name)


if __name__ == '__main__':
    unittest.main()
