"""じゃ (では) after a noun: connect.cha gives the restricting particle じゃ only after some noun
classes (静かじゃない), so after a common noun it fell to the fallbacks, which reach no particle
(本じゃ|内か for 本じゃないか); the builder adds it after every noun."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_n_contraction as nc  # noqa: E402
from test_n_contraction import Source, build, row  # noqa: E402

ROWS = dict(nc.ROWS)
ROWS['Postp.csv'] = nc.ROWS['Postp.csv'] + [row('じゃ', ('助詞', '副助詞'), None, None, 'じゃ', 'ジャ'),
                                            row('じゃ', ('助詞', '接続助詞'), None, None, 'じゃ', 'ジャ')]


class JaAfterNounTest(unittest.TestCase):
    def test_what_it_follows(self):
        src = Source(build(ROWS))
        noun = next(r for e, r, f in src.conj[228] if e == '-')
        left = {int(a['particle'][0]): int(a['left'][0]) for a in src.aux_of('じゃ', 'じゃ')}
        restricting = left.pop(nc.sg.particle_class(('助詞', '副助詞'), 'じゃ', None))
        # The restricting じゃ at connect.cha's cost after noun classes (a cell of 1); the
        # conjunctive じゃ (読んじゃ) after no noun.
        self.assertEqual(src.conn.get((noun, restricting), 0), 1)
        self.assertEqual([src.conn.get((noun, c), 0) for c in left.values()], [0])


if __name__ == '__main__':
    unittest.main()
