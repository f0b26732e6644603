"""だ's attributive な and the uncontracted の in a grammar built from a few hand-made IPADIC rows
and connect.cha rules: after a noun stem (ような) な ends a clause before the word it modifies;
after a plain noun or a particle (学生な, 駅じゃな) only の, ん, ので or のに follow it."""
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import test_n_contraction as nc  # noqa: E402
from test_n_contraction import Source, build, row  # noqa: E402

# connect.cha gives だ after any noun and lets its attributive form reach a noun, ので and the
# noun の alike; under 700 a cell of 3, under 2000 one of 2.
CONNECT = nc.CONNECT + """
(((((名詞 一般))) (((助動詞) 特殊・ダ))) 600)
(((((名詞 非自立 助動詞語幹))) (((助動詞) 特殊・ダ))) 600)
(((((助詞 副助詞) * * じゃ)) (((助動詞) 特殊・ダ))) 1500)
(((((助動詞) 特殊・ダ 体言接続)) (((名詞 一般)))) 600)
(((((助動詞) 特殊・ダ 体言接続)) (((助詞 接続助詞) * * ので))) 600)
(((((名詞 一般))) (((文末)))) 300)
"""

ROWS = dict(nc.ROWS)
ROWS['Noun.others.csv'] = nc.ROWS['Noun.others.csv'] + [
    row('の', ('名詞', '非自立', '一般'), None, None, 'の', 'ノ'),
    row('よう', ('名詞', '非自立', '助動詞語幹'), None, None, 'よう', 'ヨウ')]
ROWS['Postp.csv'] = nc.ROWS['Postp.csv'] + [
    row('ので', ('助詞', '接続助詞'), None, None, 'ので', 'ノデ'),
    row('じゃ', ('助詞', '副助詞'), None, None, 'じゃ', 'ジャ')]


class AttributiveNaTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.src = Source(build(ROWS, CONNECT))
        cls.na = cls.src.aux_of('な', 'だ')
        cls.lefts = {key: int(cls.src.aux_of(key, lemma)[0]['left'][0])
                     for key, lemma in (('ので', 'ので'), ('の', 'の'), ('ん', 'の'))}

    def right_of(self, key, lemma):
        return self.src.rights_of(key, lemma)[0]

    def test_two_words(self):
        # One な for anything (its 体言接続 item and なら would share it), one after noun stems.
        self.assertEqual(len(self.na), 2)
        self.assertEqual(len({int(a['left'][0]) for a in self.na}), 2)

    def test_what_it_follows(self):
        noun = next(r for e, r, f in self.src.conj[228] if e == '-')
        you = self.right_of('よう', 'よう')
        ja = self.right_of('じゃ', 'じゃ')
        left_of = {}
        for a in self.na:
            rights = [r for g in a['cont'] for _, r, _ in self.src.conj[int(g)]]
            left_of['modifies' if 63 in rights else 'before の'] = int(a['left'][0])
        # The な that modifies the next word follows only the noun stem; the other follows all.
        self.assertEqual(self.src.conn.get((you, left_of['modifies']), 0), 3)
        self.assertEqual(self.src.conn.get((noun, left_of['modifies']), 0), 0)
        self.assertEqual(self.src.conn.get((ja, left_of['modifies']), 0), 0)
        self.assertEqual(self.src.conn.get((noun, left_of['before の']), 0), 3)
        self.assertEqual(self.src.conn.get((ja, left_of['before の']), 0), 2)

    def test_what_follows_it(self):
        for a in self.na:
            rights = {r for g in a['cont'] for e, r, _ in self.src.conj[int(g)] if e == '-'}
            followers = {lc for r, lc in self.src.conn if r in rights}
            if 63 in rights:
                # Modifying: the noun's clause may start after it, and ので still follows.
                self.assertIn(63, self.src.term)
                self.assertIn(self.lefts['ので'], followers)
            else:
                # Before の only: ので, の and ん (学生なので, 学生なのです, 学生なんだ), and it
                # ends no clause (駅じゃな|位).
                self.assertEqual(followers, {self.lefts['ので'], self.lefts['の']})
                self.assertFalse(rights & self.src.term)

    def test_uncontracted_no(self):
        # の as ん is: right class 296, before the copula only.
        no = self.src.aux_of('の', 'の')
        self.assertEqual(len(no), 1)
        self.assertEqual(no[0]['cont'], ['296'])
        self.assertEqual(self.lefts['の'], self.lefts['ん'])


if __name__ == '__main__':
    unittest.main()
