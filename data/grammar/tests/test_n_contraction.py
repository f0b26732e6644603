"""ん for の (食べたんだ, 静かなんです) in a grammar built from a few hand-made IPADIC rows and
connect.cha rules: the source the builder writes, compiled by zv-mkgrammar when the build
gives its path (ZV_MKGRAMMAR)."""
import collections
import os
import re
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..'))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'ipadic'))
import ipadic  # noqa: E402
import shipped_grammar as sg  # noqa: E402

CFORMS = """
(一段 ((基本形 る) (未然形 *) (連用形 *)))
(特殊・タ ((基本形 た)))
(特殊・ダ ((基本形 だ) (体言接続 な)))
(特殊・デス ((基本形 です)))
(不変化型 ((基本形 *)))
"""

# Costs as connect.cha gives them: under 700 a cell of 3, under 2000 one of 2.
CONNECT = """
(((((動詞 自立) 一段 基本形)) (((名詞 非自立 一般)))) 587)
(((((助動詞) 特殊・タ 基本形)) (((名詞 非自立 一般)))) 753)
(((((助動詞) 特殊・ダ 体言接続)) (((名詞 非自立 一般)))) 589)
(((((助動詞) 特殊・ダ 基本形)) (((名詞 非自立 一般)))) 1859)
(((((助動詞) 不変化型 基本形 ん)) (((名詞 非自立 一般)))) 1383)
(((((動詞 自立) 一段 連用形)) (((助動詞) 特殊・タ))) 0)
(((((動詞 自立) 一段 未然形)) (((助動詞) 不変化型 * ん))) 0)
(((((動詞 自立) 一段 基本形)) (((文末)))) 300)
(((((名詞 非自立 一般))) (((助動詞) 特殊・ダ))) 545)
(((((名詞 非自立 一般))) (((助動詞) 特殊・デス))) 971)
(((((名詞 非自立 一般))) (((助詞 副助詞／並立助詞／終助詞) * * か))) 1019)
(((((名詞 非自立 一般))) (((助詞 格助詞 一般) * * が))) 1030)
(((((名詞 非自立 一般))) (((助詞 係助詞) * * は))) 1025)
(((((名詞 非自立 一般))) (((文末)))) 1111)
"""


def row(surface, pos, ctype, cform, base, reading):
    return ipadic.Row([surface, '0', '0', '5000'] + (list(pos) + ['*'] * 4)[:4] +
                      [ctype or '*', cform or '*', base, reading, reading], '')


ROWS = {
    'Auxil.csv': [row('た', ('助動詞',), '特殊・タ', '基本形', 'た', 'タ'),
                  row('だ', ('助動詞',), '特殊・ダ', '基本形', 'だ', 'ダ'),
                  row('な', ('助動詞',), '特殊・ダ', '体言接続', 'だ', 'ナ'),
                  row('です', ('助動詞',), '特殊・デス', '基本形', 'です', 'デス'),
                  row('ん', ('助動詞',), '不変化型', '基本形', 'ん', 'ン')],
    'Postp.csv': [row('か', ('助詞', '副助詞／並立助詞／終助詞'), None, None, 'か', 'カ'),
                  row('が', ('助詞', '格助詞', '一般'), None, None, 'が', 'ガ'),
                  row('は', ('助詞', '係助詞'), None, None, 'は', 'ハ')],
    'Noun.others.csv': [row('ん', ('名詞', '非自立', '一般'), None, None, 'ん', 'ン')],
}


def build(rows, connect=CONNECT, tails=frozenset(), cforms=CFORMS):
    with tempfile.TemporaryDirectory() as tmp:
        for name, text in (('cforms.cha', cforms), ('connect.cha', connect)):
            with open(os.path.join(tmp, name), 'w', encoding='utf-8') as fh:
                fh.write(text)
        saved = ipadic.CHASEN_DIR, ipadic.read_csv
        ipadic.CHASEN_DIR = tmp
        ipadic.read_csv = lambda name: list(rows.get(name, []))
        try:
            g = sg.Grammar(log=lambda msg: None, tails=tails)
            g.cforms = collections.defaultdict(list, g.cforms)
            g.build_word_groups()
            g.build_aux()
            g.build_matrices()
            g.allocate([])
        finally:
            ipadic.CHASEN_DIR, ipadic.read_csv = saved
    return g.source()


class Source:
    """The parts of a grammar source the checks read."""

    def __init__(self, text):
        self.text = text
        self.conj = collections.defaultdict(list)  # group -> (ending, right, form)
        self.aux = []                              # dicts of the fields, with the key and lemma
        self.conn = {}
        self.term = set()
        cur = None
        for line in text.splitlines():
            f = line.split()
            if not f:
                cur = None
            elif f[0] == 'conj':
                cur = int(f[1])
            elif f[0] == 'aux':
                cur = None
                self.aux.append({'key': f[1].strip('"'), 'lemma': f[-1]})
            elif f[0] == 'connect':
                rights, lefts, value = re.match(r'connect (.*) : (.*) = (\d)', line).groups()
                for r in rights.split():
                    for lc in lefts.split():
                        self.conn[(int(r), int(lc))] = int(value)
            elif f[0] == 'terminate':
                self.term.update(int(r) for r in line.split(':')[0].split()[1:])
            elif cur is not None:
                self.conj[cur].append((f[0].strip('"'), int(f[1]), int(f[2])))
            elif self.aux and len(f) >= 2:
                self.aux[-1][f[0]] = f[1:]

    def aux_of(self, key, lemma):
        return [a for a in self.aux if a['key'] == key and a['lemma'] == lemma]

    def base_ends(self, key):
        """Form code -> right class of the clause ends of a conjugating auxiliary's empty ending
        (its base form)."""
        a = self.aux_of(key, key)[0]
        return {form: r for ending, r, form in self.conj[int(a['cont'][0])] if ending == '-'}

    def rights_of(self, key, lemma):
        """Right classes an auxiliary word ends with."""
        out = []
        for a in self.aux_of(key, lemma):
            if 'flags' in a and int(a['flags'][0]) & 0x40:
                out += [r for group in a['cont'] for _, r, _ in self.conj[int(group)]]
            else:
                out += [int(r) for r in a['cont']]
        return out


class NContractionTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.text = build(ROWS)
        cls.src = Source(cls.text)
        cls.words = cls.src.aux_of('ん', 'の')
        cls.n = cls.words[0] if cls.words else {'left': ['0']}
        cls.n_left = int(cls.n['left'][0])

    def test_the_word(self):
        # One word: particle class 22 (の), right class 296, no conjugation, no flags.
        self.assertEqual(len(self.words), 1)
        self.assertEqual(self.n['particle'], ['22'])
        self.assertEqual(self.n['cont'], ['296'])
        self.assertNotIn('flags', self.n)

    def test_what_it_follows(self):
        ichidan = {form: r for ending, r, form in self.src.conj[130] if ending == 'る'}
        shushi, rentai = ichidan[sg.FORM['SHUSHI']], ichidan[sg.FORM['RENTAI']]
        self.assertNotEqual(shushi, rentai)
        ta = self.src.base_ends('た')
        cells = [('食べる: attributive', rentai, 3),
                 ('食べる: terminal', shushi, 0),
                 ('食べた: attributive', ta[sg.FORM['RENTAI']], 2),
                 ('食べた: terminal', ta[sg.FORM['SHUSHI']], 0),
                 ('静かな', 63, 3),
                 ('だ (base form)', self.src.rights_of('だ', 'だ')[0], 0),
                 ('食べん (negative)', self.src.rights_of('ん', 'ん')[0], 0)]
        for name, right, want in cells:
            self.assertEqual(self.src.conn.get((right, self.n_left), 0), want, name)

    def test_what_follows_it(self):
        # The copula, and a case particle or the topic は as after a noun (食べるのが好き, 行くのは
        # 難しい: else the clause ended at the verb and the の began a noun, 食べる|逃す|気).
        lefts = {lemma: int(self.src.aux_of(key, lemma)[0]['left'][0])
                 for key, lemma in (('だ', 'だ'), ('です', 'です'), ('か', 'か'), ('が', 'が'), ('は', 'は'))}
        for lemma, want in (('だ', 3), ('です', 2), ('か', 0), ('が', 2), ('は', 2)):
            self.assertEqual(self.src.conn.get((296, lefts[lemma]), 0), want, lemma)
        # Nothing else follows it, and it ends no clause.
        self.assertEqual({lc for r, lc in self.src.conn if r == 296},
                         {lefts['だ'], lefts['です'], lefts['が'], lefts['は']})
        self.assertNotIn(296, self.src.term)

    def test_the_source_compiles(self):
        tool = os.environ.get('ZV_MKGRAMMAR')
        if not tool:
            self.skipTest('ZV_MKGRAMMAR is not set')
        with tempfile.TemporaryDirectory() as tmp:
            src, out = os.path.join(tmp, 'n.grm'), os.path.join(tmp, 'n.gdic')
            with open(src, 'w', encoding='utf-8') as fh:
                fh.write(self.text)
            r = subprocess.run([tool, '--source', src, '--output', out], capture_output=True, text=True)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertGreater(os.path.getsize(out), 0)

    def test_no_word_without_the_ipadic_row(self):
        rows = dict(ROWS)
        del rows['Noun.others.csv']
        self.assertEqual(Source(build(rows)).aux_of('ん', 'の'), [])


# The copula's forms ん takes with it, and a godan verb whose た form connect.cha lets the copula
# follow (読ん|だ is the past だ, never the copula).
CFORMS_COPULA = CFORMS.replace('(特殊・ダ ((基本形 だ) (体言接続 な)))',
                               '(特殊・ダ ((基本形 だ) (未然形 だろ) (連用タ接続 だっ) (体言接続 な) (命令ｅ なれ)))').replace(
    '(一段 ((基本形 る) (未然形 *) (連用形 *)))', '(一段 ((基本形 る) (未然形 *) (連用形 *) (体言接続特殊 ん)))') + """
(五段・マ行 ((基本形 む) (連用タ接続 ん)))
"""
CONNECT_COPULA = CONNECT + """
(((((動詞 自立) 五段・マ行 連用タ接続)) (((助動詞) 特殊・ダ))) 1899)
(((((動詞 自立) 五段・マ行 連用タ接続)) (((助動詞) 特殊・タ))) 0)
"""
ROWS_COPULA = dict(ROWS, **{'Auxil.csv': ROWS['Auxil.csv'] + [
    row(s, ('助動詞',), '特殊・ダ', cf, 'だ', s) for s, cf in (('だろ', '未然形'), ('だっ', '連用タ接続'), ('なれ', '命令ｅ'))],
    'Verb.csv': [row(s, ('動詞', '非自立'), '一段', cf, 'てる', s) for s, cf in (('てる', '基本形'), ('てん', '体言接続特殊'))]})


class NCopulaTest(unittest.TestCase):
    """ん with the copula as one word (行くんだ, 行くんです): as two the clause counts one word more
    than a noun with the copula (偉勲だ)."""

    @classmethod
    def setUpClass(cls):
        cls.src = Source(build(ROWS_COPULA, connect=CONNECT_COPULA, cforms=CFORMS_COPULA))
        cls.words = cls.src.aux_of('ん', 'のだ')
        cls.n_left = int(cls.src.aux_of('ん', 'の')[0]['left'][0])

    def test_the_word_takes_the_copulas_forms(self):
        self.assertEqual(len(self.words), 1)
        w = self.words[0]
        self.assertEqual((w['particle'], w['left']), (['177'], [str(self.n_left)]))
        ends = {ending: r for ending, r, _ in self.src.conj[int(w['cont'][0])]}
        # the attributive な (ん is no noun stem) and the imperative なれ are not among them
        self.assertEqual(set(ends), {'だ', 'だろ', 'だっ', 'です'})
        for ending, key, lemma in (('だ', 'だ', 'だ'), ('だろ', 'だ', 'だ'), ('です', 'です', 'です')):
            self.assertIn(ends[ending], self.src.rights_of(key, lemma), ending)

    def test_copula_follows_the_contracted_teru(self):
        # やってんだ: てる's ん holds the の, as connect.cha has it after 自立 verbs (するんだ → すんだ)
        teru = self.src.aux_of('て', 'てる')[0]
        ten = next(r for ending, r, form in self.src.conj[int(teru['cont'][0])] if ending == 'ん')
        da = int(self.src.aux_of('だ', 'だ')[0]['left'][0])
        self.assertEqual(self.src.conn.get((ten, da), 0), 3)

    def test_copula_follows_no_ta_form(self):
        yon = next(r for ending, r, form in self.src.conj[65] if ending == 'ん')
        da = int(self.src.aux_of('だ', 'だ')[0]['left'][0])
        ta = int(self.src.aux_of('た', 'た')[0]['left'][0])
        self.assertEqual((self.src.conn.get((yon, da), 0), self.src.conn.get((yon, ta), 0)), (0, 3))


if __name__ == '__main__':
    unittest.main()
