"""What follows an interjection: connect.cha gives it が, に, を, の … at 1,754, which read なに as
な|に for 何; it takes the quoting と (ああと言った) and the sentence-final particles."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_n_contraction as nc  # noqa: E402
from test_n_contraction import Source, build  # noqa: E402

CONNECT = nc.CONNECT + """
(((((感動詞))) (((助詞 格助詞 一般) * * に))) 1754)
(((((感動詞))) (((助詞 連体化) * * の))) 1754)
(((((感動詞))) (((助詞 格助詞 引用) * * と))) 1182)
(((((感動詞))) (((助詞 終助詞) * * ね))) 1311)
"""


class InterjectionTest(unittest.TestCase):
    def test_no_case_particle(self):
        rows = dict(nc.ROWS)
        rows['Interjection.csv'] = [nc.row('な', ('感動詞',), None, None, 'な', 'ナ')]
        rows['Postp.csv'] = nc.ROWS['Postp.csv'] + [
            nc.row('に', ('助詞', '格助詞', '一般'), None, None, 'に', 'ニ'),
            nc.row('の', ('助詞', '連体化'), None, None, 'の', 'ノ'),
            nc.row('と', ('助詞', '格助詞', '引用'), None, None, 'と', 'ト'),
            nc.row('ね', ('助詞', '終助詞'), None, None, 'ね', 'ネ')]
        src = Source(build(rows, CONNECT))
        right = src.conj[264][0][1]
        for word, want in [('に', 0), ('の', 0), ('と', 2), ('ね', 2)]:
            left = int(src.aux_of(word, word)[0]['left'][0])
            self.assertEqual(src.conn.get((right, left), 0), want, word)


if __name__ == '__main__':
    unittest.main()
