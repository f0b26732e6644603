"""What follows a particle: connect.cha's fallback rules (2,800 on) let a case particle take the
verbs that follow a て form (に + いる, に + ある at 3,189), which made 彼にあった one clause, the
dependent ある in its tail, for 彼に|会った. Nor do も and は take them, or the auxiliary ある, at
any cost: connect.cha's も and は before them (してもいる, ではある) follow any word, which made
旅行でもいきたい one clause for 旅行でも|行きたい and 駅まではある|いて for 駅までは|歩いて. Cheaper
rules of other particles stay (ばかりいる)."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_n_contraction as nc  # noqa: E402
from test_n_contraction import Source, build  # noqa: E402

CFORMS = nc.CFORMS + """
(五段・ラ行アル ((基本形 ある)))
"""
CONNECT = nc.CONNECT + """
(((((助詞 格助詞 一般) * * に)) (((動詞 非自立) 一段 * いる))) 3189)
(((((助詞 係助詞) * * は)) (((動詞 非自立) 一段 * いる))) 2334)
(((((助詞 係助詞) * * も)) (((動詞 非自立) 一段 * いる))) 2438)
(((((助詞 副助詞) * * ばかり)) (((動詞 非自立) 一段 * いる))) 1148)
(((((助詞 係助詞) * * は)) (((助動詞) 五段・ラ行アル))) 1500)
(((((助詞 副助詞) * * ばかり)) (((助動詞) 五段・ラ行アル))) 1500)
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
        rows['Auxil.csv'] = nc.ROWS['Auxil.csv'] + [
            nc.row('ある', ('助動詞',), '五段・ラ行アル', '基本形', 'ある', 'アル')]
        src = Source(build(rows, CONNECT, cforms=CFORMS))
        iru = int(src.aux_of('いる', 'いる')[0]['left'][0])
        aru = int(next(a for a in src.aux if a['lemma'] == 'ある')['left'][0])
        for word, want_iru, want_aru in [('に', 0, 0), ('も', 0, 0), ('は', 0, 0), ('ばかり', 2, 2)]:
            right = src.rights_of(word, word)[0]
            self.assertEqual(src.conn.get((right, iru), 0), want_iru, word)
            self.assertEqual(src.conn.get((right, aru), 0), want_aru, word)


if __name__ == '__main__':
    unittest.main()
