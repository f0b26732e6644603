"""What follows a particle: connect.cha's fallback rules (2,800 on) let a case particle take the
verbs that follow a て form (に + いる, に + ある at 3,189), which made 彼にあった one clause, the
dependent ある in its tail, for 彼に|会った. Nor does も take them at any cost: connect.cha's も
before them (してもいる) follows any word, which made 旅行でもいきたい one clause for 旅行でも|行きたい.
Cheaper rules stay (ばかりいる, はいる)."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_n_contraction as nc  # noqa: E402
from test_n_contraction import Source, build  # noqa: E402

CONNECT = nc.CONNECT + """
(((((助詞 格助詞 一般) * * に)) (((動詞 非自立) 一段 * いる))) 3189)
(((((助詞 係助詞) * * は)) (((動詞 非自立) 一段 * いる))) 2334)
(((((助詞 係助詞) * * も)) (((動詞 非自立) 一段 * いる))) 2438)
(((((助詞 副助詞) * * ばかり)) (((動詞 非自立) 一段 * いる))) 1148)
"""


class ParticleDependentVerbTest(unittest.TestCase):
    def test_fallback_rules_cut(self):
        rows = dict(nc.ROWS)
        rows['Postp.csv'] = nc.ROWS['Postp.csv'] + [
            nc.row('に', ('助詞', '格助詞', '一般'), None, None, 'に', 'ニ'),
            nc.row('は', ('助詞', '係助詞'), None, None, 'は', 'ハ'),
            nc.row('も', ('助詞', '係助詞'), None, None, 'も', 'モ'),
            nc.row('ばかり', ('助詞', '副助詞'), None, None, 'ばかり', 'バカリ')]
        rows['Verb.csv'] = [nc.row('いる', ('動詞', '非自立'), '一段', '基本形', 'いる', 'イル')]
        src = Source(build(rows, CONNECT))
        iru = int(src.aux_of('いる', 'いる')[0]['left'][0])
        for word, want in [('に', 0), ('も', 0), ('は', 1), ('ばかり', 2)]:
            right = src.rights_of(word, word)[0]
            self.assertEqual(src.conn.get((right, iru), 0), want, word)


if __name__ == '__main__':
    unittest.main()
