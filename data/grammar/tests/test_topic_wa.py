"""は after a verb or auxiliary: connect.cha lets it follow a base form (知ってるは|図だ for
知ってる|はずだ), which no modern sentence does; after a 連用 form (食べはしない) it stays. には and
とは are one particle with は's classes (それらには|以下の, not それらに|配下の)."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_n_contraction as nc  # noqa: E402
from test_n_contraction import Source, build, row  # noqa: E402

CONNECT = nc.CONNECT + """
(((((動詞 自立) 一段 基本形)) (((助詞 係助詞) * * は))) 2500)
(((((動詞 自立) 一段 連用形)) (((助詞 係助詞) * * は))) 1882)
(((((助動詞) 特殊・タ 基本形)) (((助詞 係助詞) * * は))) 2500)
"""

ROWS = dict(nc.ROWS)
ROWS['Postp.csv'] = nc.ROWS['Postp.csv'] + [row('は', ('助詞', '係助詞'), None, None, 'は', 'ハ')]


class TopicWaTest(unittest.TestCase):
    def test_what_it_follows(self):
        src = Source(build(ROWS, CONNECT))
        wa = int(src.aux_of('は', 'は')[0]['left'][0])
        ichidan = {form: r for ending, r, form in src.conj[130] if ending == 'る' or ending == '-'}
        cells = [('食べる|は', ichidan[nc.sg.FORM['SHUSHI']], 0),
                 ('食べ|は', ichidan[nc.sg.FORM['RENYO']], 2),
                 ('食べた|は', src.rights_of('た', 'た')[0], 0)]
        for name, right, want in cells:
            self.assertEqual(src.conn.get((right, wa), 0), want, name)

    def test_with_a_case_particle(self):
        src = Source(build(ROWS, CONNECT))
        wa = src.aux_of('は', 'は')[0]
        fields = ('particle', 'left', 'cont')
        for key in ('には', 'とは'):
            words = src.aux_of(key, 'は')
            self.assertEqual(len(words), 1, key)
            self.assertEqual([words[0][f] for f in fields], [wa[f] for f in fields], key)
        self.assertEqual([a for a in src.aux if a['key'] in ('では', 'にも')], [])


if __name__ == '__main__':
    unittest.main()
