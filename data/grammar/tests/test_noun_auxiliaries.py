"""IPADIC's nouns that serve as auxiliaries: the suffix そう (降りそう, 元気そう) after a verb's 連用
form and an adjectival noun, not after a plain noun, which connect.cha allows at its dearest cost
(下記そう for 書きそう); the suffix さ after no verb (似さ); みたい after every verb's base form, where connect.cha has it after 一段
verbs only (角みたい for 書くみたい)."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_n_contraction as nc  # noqa: E402
from test_n_contraction import Source, build, row  # noqa: E402

CONNECT = nc.CONNECT + """
(((((名詞 一般))) (((名詞 接尾 助動詞語幹)))) 3407)
(((((名詞 形容動詞語幹))) (((名詞 接尾 助動詞語幹)))) 2255)
(((((動詞 自立) 一段 連用形)) (((名詞 接尾 助動詞語幹)))) 1164)
"""


class SouSuffixTest(unittest.TestCase):
    def test_what_it_follows(self):
        rows = dict(nc.ROWS)
        rows['Noun.others.csv'] = nc.ROWS['Noun.others.csv'] + [
            row('そう', ('名詞', '接尾', '助動詞語幹'), None, None, 'そう', 'ソウ')]
        src = Source(build(rows, CONNECT))
        sou = int(src.aux_of('そう', 'そう')[0]['left'][0])
        noun = next(r for e, r, f in src.conj[228] if e == '-')
        adjectival = max(src.conn.get((r, sou), 0) for e, r, f in src.conj[230] if e == '-')
        renyo = next(r for e, r, f in src.conj[130] if f == nc.sg.FORM['RENYO'])
        # cells: a cost under 2000 gives 2, one above 1
        self.assertEqual((src.conn.get((noun, sou), 0), adjectival, src.conn.get((renyo, sou), 0)), (0, 1, 2))


SA_CONNECT = nc.CONNECT + """
(((((動詞 自立) 一段 連用形)) (((名詞 接尾 特殊)))) 1500)
(((((名詞 形容動詞語幹))) (((名詞 接尾 特殊)))) 1500)
"""


class SaSuffixTest(unittest.TestCase):
    def test_follows_no_verb(self):
        rows = dict(nc.ROWS)
        rows['Noun.others.csv'] = nc.ROWS['Noun.others.csv'] + [
            row('さ', ('名詞', '接尾', '特殊'), None, None, 'さ', 'サ'),
            row('たて', ('名詞', '接尾', '特殊'), None, None, 'たて', 'タテ')]
        src = Source(build(rows, SA_CONNECT))
        sa = int(src.aux_of('さ', 'さ')[0]['left'][0])
        tate = int(src.aux_of('たて', 'たて')[0]['left'][0])
        renyo = [r for e, r, f in src.conj[130] if f == nc.sg.FORM['RENYO']]
        adjectival = [r for e, r, f in src.conj[230] if e == '-']
        # 静かさ and 焼きたて stay; 似さ goes (cells: a cost under 2000 gives 2)
        self.assertEqual((max(src.conn.get((r, sa), 0) for r in adjectival), max(src.conn.get((r, sa), 0) for r in renyo),
                          max(src.conn.get((r, tate), 0) for r in renyo)), (2, 0, 2))


GODAN_CFORMS = """
(五段・カ行イ音便 ((基本形 く) (未然形 か) (連用形 き) (連用タ接続 い)))
"""
MITAI_CONNECT = nc.CONNECT + """
(((((動詞 自立) 一段 基本形)) (((名詞 非自立 形容動詞語幹)))) 2633)
(((((動詞 自立) 一段 基本形)) (((助詞 副助詞／並立助詞／終助詞) * * か))) 2500)
(((((動詞 自立) 五段・カ行イ音便 基本形)) (((助詞 副助詞／並立助詞／終助詞) * * か))) 300)
"""


class MitaiTest(unittest.TestCase):
    def test_godan_base_form_takes_what_ichidan_takes(self):
        rows = dict(nc.ROWS)
        rows['Noun.others.csv'] = nc.ROWS['Noun.others.csv'] + [
            row('みたい', ('名詞', '非自立', '形容動詞語幹'), None, None, 'みたい', 'ミタイ')]
        src = Source(build(rows, MITAI_CONNECT, cforms=nc.CFORMS + GODAN_CFORMS))
        mitai = int(src.aux_of('みたい', 'みたい')[0]['left'][0])
        ka = int(src.aux_of('か', 'か')[0]['left'][0])
        base = [r for e, r, f in src.conj[1] if e == 'く']
        # みたい copied at 一段's cost (a cell of 1); the godan verb's own rule for か stands (3)
        self.assertEqual((max(src.conn.get((r, mitai), 0) for r in base), max(src.conn.get((r, ka), 0) for r in base)),
                         (1, 3))


if __name__ == '__main__':
    unittest.main()
