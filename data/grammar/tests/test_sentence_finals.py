"""Sentence-final particles connect.cha saw too seldom (ぜ after one form, もん after none) take
what よ follows and the sentence end after it, where they have no rule of their own; ってば, which
IPADIC lacks, and じゃん, which it files as an auxiliary, are among them."""
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_n_contraction import CFORMS, Source, build, row  # noqa: E402

CFORMS_FINALS = CFORMS + """
(五段・カ行促音便 ((基本形 く) (連用形 き) (命令ｅ け)))
"""

FINAL = ('助詞', '終助詞')
CONNECT = """
(((((動詞 自立) 五段・カ行促音便 基本形)) (((助詞 終助詞) * * よ))) 900)
(((((動詞 自立) 五段・カ行促音便 命令ｅ)) (((助詞 終助詞) * * よ))) 1082)
(((((助動詞) 特殊・タ 基本形)) (((助詞 終助詞) * * よ))) 600)
(((((助動詞) 特殊・タ 基本形)) (((助詞 終助詞) * * ぜ))) 3172)
(((((助詞 終助詞) * * よ)) (((文末)))) 114)
(((((助詞 終助詞) * * ぜ)) (((名詞)))) 0)
(((((助詞 終助詞) * * のう)) (((文末)))) 2500)
(((((名詞 副詞可能))) (((助詞 終助詞) * * ね))) 3058)
(((((名詞 一般))) (((助詞 終助詞) * * ね))) 3407)
"""

ROWS = {
    'Auxil.csv': [row('た', ('助動詞',), '特殊・タ', '基本形', 'た', 'タ')],
    'Postp.csv': [row(w, FINAL, None, None, w, w) for w in ('よ', 'ぜ', 'もん', 'のう', 'な', 'ね')],
}


class SentenceFinalsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.text = build(ROWS, connect=CONNECT, cforms=CFORMS_FINALS)
        cls.src = Source(cls.text)
        cls.ends = {}  # right class -> termination columns
        for r, cols, v in re.findall(r'^terminate (.*) : (.*) = (\d)$', cls.text, re.M):
            for x in r.split():
                cls.ends.setdefault(int(x), {}).update((c, int(v)) for c in cols.split())

    def word(self, key):
        a = self.src.aux_of(key, key)
        self.assertEqual(len(a), 1, key)
        return int(a[0]['left'][0]), int(a[0]['cont'][0])

    def test_follows_what_yo_follows(self):
        verb = {form: r for ending, r, form in self.src.conj[9]}
        base, imperative = verb[11], verb[15]
        ta = self.src.base_ends('た')[11]
        for key in ('ぜ', 'もん', 'ってば', 'じゃん'):
            left, _ = self.word(key)
            # after the base form as よ (行くぜ, 知ってるもん), not after the imperative (行けよ only)
            self.assertEqual(self.src.conn.get((base, left), 0), 2, key)
            self.assertEqual(self.src.conn.get((imperative, left), 0), 0, key)
        # ぜ keeps its own rule after た (connect.cha's fallback: no cell), もん takes よ's
        self.assertEqual(self.src.conn.get((ta, self.word('ぜ')[0]), 0), 0)
        self.assertEqual(self.src.conn.get((ta, self.word('もん')[0]), 0), 3)
        # a particle not among the spoken ones is left as connect.cha has it
        self.assertEqual(self.src.conn.get((base, self.word('のう')[0]), 0), 0)

    def test_soft_imperative_na_follows_the_renyo_form(self):
        # 行きな, 寝なよ: connect.cha has な after one 連用 form only, at a fallback cost
        renyo = next(r for ending, r, form in self.src.conj[9] if ending == 'き')
        self.assertEqual(self.src.conn.get((renyo, self.word('な')[0]), 0), 2)
        self.assertEqual(self.src.conn.get((renyo, self.word('よ')[0]), 0), 0)

    def test_ne_and_yo_follow_an_adverbial_noun(self):
        # 明日ね, 今度ね, 今よ: connect.cha leaves them to its fallback (3,058); a plain noun keeps it
        # (名詞,一般 before ね at 3,407)
        adverbial, plain = int(self.src.conj[232][0][1]), int(self.src.conj[228][0][1])
        for key, want in (('よ', 1), ('ね', 1), ('ぜ', 0)):
            left = int(self.src.aux_of(key, key)[0]['left'][0])
            self.assertEqual(self.src.conn.get((adverbial, left), 0), want, key)
            self.assertEqual(self.src.conn.get((plain, left), 0), 0, key)

    def test_ends_a_sentence(self):
        for key in ('ぜ', 'もん', 'ってば', 'じゃん'):
            _, right = self.word(key)
            self.assertEqual({c: self.ends.get(right, {}).get(c) for c in ('end', 'period', 'question')},
                             {'end': 3, 'period': 3, 'question': 3}, key)
        self.assertEqual(self.ends.get(self.word('のう')[1], {}).get('end'), 1)


if __name__ == '__main__':
    unittest.main()
