"""How an auxiliary word ends a clause, in a grammar built from a few hand-made IPADIC rows: a
base form ends it as terminal and as attributive (した|こと), each with a class of its own, but
for the copula (だ modifies a noun as な); the volitional う, which does not inflect, ends it as
a terminal form (行こう), not formless."""
import os
import re
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import test_n_contraction as nc  # noqa: E402
from test_n_contraction import Source, build, row, sg  # noqa: E402

ROWS = dict(nc.ROWS)
ROWS['Auxil.csv'] = nc.ROWS['Auxil.csv'] + [row('う', ('助動詞',), '不変化型', '基本形', 'う', 'ウ')]


def term_values(text):
    """Right class -> termination column -> value, from a grammar source."""
    ends = {}
    for r, cols, v in re.findall(r'^terminate (.*) : (.*) = (\d)$', text, re.M):
        for x in r.split():
            ends.setdefault(int(x), {}).update((c, int(v)) for c in cols.split())
    return ends


class ClauseEndsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.src = Source(build(ROWS))

    def ends(self, key):
        a = self.src.aux_of(key, key)
        self.assertEqual(len(a), 1, key)
        self.assertIn('flags', a[0], key)  # a word with endings
        return self.src.base_ends(key)

    def test_base_form_ends_twice(self):
        # The analyser keeps one end per class: one class would leave した|こと terminal only.
        ta = self.ends('た')
        self.assertEqual(set(ta), {sg.FORM['SHUSHI'], sg.FORM['RENTAI']})
        self.assertNotEqual(ta[sg.FORM['SHUSHI']], ta[sg.FORM['RENTAI']])
        da = self.ends('だ')
        self.assertEqual(da[sg.FORM['SHUSHI']], da[sg.FORM['RENTAI']])

    def test_volitional_ends_as_terminal(self):
        self.assertEqual(set(self.ends('う')), {sg.FORM['SHUSHI']})
        # ん (the negative) stays a word without endings.
        n = self.src.aux_of('ん', 'ん')
        self.assertEqual(len(n), 1)
        self.assertNotIn('flags', n[0])


class GaruStemTest(unittest.TestCase):
    """ない's ガル接続 stem (知らな|そう) ends no clause: connect.cha's rules for がる let it take any
    godan verb, which read いまなにしてる as 忌まな|西てる for 今|何|してる. Its base form still does."""

    def test_no_clause_ends_at_the_stem(self):
        rows = dict(nc.ROWS)
        rows['Auxil.csv'] = nc.ROWS['Auxil.csv'] + [
            row('な', ('助動詞',), '特殊・ナイ', 'ガル接続', 'ない', 'ナ'),
            row('ない', ('助動詞',), '特殊・ナイ', '基本形', 'ない', 'ナイ')]
        cforms = nc.CFORMS + '(特殊・ナイ ((基本形 ない) (ガル接続 な)))\n(五段・マ行 ((基本形 む)))\n'
        connect = nc.CONNECT + """
(((((助動詞) 特殊・ナイ ガル接続)) (((動詞 自立) 五段・マ行))) 621)
(((((助動詞) 特殊・ナイ 基本形)) (((名詞 一般)))) 300)
"""
        src = Source(build(rows, connect, cforms=cforms))
        ends = {ending: r for ending, r, _ in src.conj[int(src.aux_of('な', 'ない')[0]['cont'][0])]}
        stem, base = ends['-'], ends['い']
        self.assertNotIn(stem, src.term)
        self.assertIn(base, src.term)


class NounBeforeACommaTest(unittest.TestCase):
    """A content noun ends its clause before a comma as a particle does (改築、改装、修理; テレビの
    音、): connect.cha's cost (1,184) put it a step below と (970), so テレビの音、 came out 尾と、."""

    def test_comma_column(self):
        rows = dict(nc.ROWS)
        connect = nc.CONNECT + """
(((((名詞 一般))) (((記号 読点)))) 1184)
"""
        text = build(rows, connect)
        ends = term_values(text)
        noun = Source(text).conj[228][0][1]
        self.assertEqual(ends[noun].get('comma'), 3)



class TimeNounAtTheEndTest(unittest.TestCase):
    """An adverbial noun (今日, 昨日) ends the reading as a common noun does: connect.cha's end rule
    (1,111, a cell of 2) a step below the common noun's put 卿 before 今日 for a lone きょう. Before a
    full stop it keeps connect.cha's value."""

    def test_end_column(self):
        connect = nc.CONNECT + """
(((((名詞 副詞可能))) (((文末)))) 1111)
(((((名詞 副詞可能))) (((記号 句点)))) 1111)
"""
        text = build(dict(nc.ROWS), connect)
        ends = term_values(text)
        time_noun = Source(text).conj[232][0][1]
        self.assertEqual(ends[time_noun].get('end'), 3)
        self.assertEqual(ends[time_noun].get('period'), 2)


if __name__ == '__main__':
    unittest.main()
