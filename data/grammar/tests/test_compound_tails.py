"""Compound-verb tails: IPADIC's 非自立 verbs (遊び+始める) become tails that carry their reading
only, so a tail the counted text writes in kanji more often than in kana is left out with its kana
twin (the lexicon's verb then follows the 連用 form); tails usually in kana stay."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_n_contraction as nc  # noqa: E402
from test_n_contraction import Source, build, row  # noqa: E402

AUX = ('動詞', '非自立')


def verb(base, stem, reading_stem):
    return [row(base, AUX, '一段', '基本形', base, reading_stem + 'ル'),
            row(stem, AUX, '一段', '連用形', base, reading_stem)]


ROWS = dict(nc.ROWS)
ROWS['Verb.csv'] = verb('始める', '始め', 'ハジメ') + verb('はじめる', 'はじめ', 'ハジメ') + \
    verb('できる', 'でき', 'デキ') + verb('得る', '得', 'エ')

COUNTS = {('はじめる', '始める', 'VX'): 5, ('はじめる', 'はじめる', 'VX'): 2,  # kanji more often
          ('できる', 'できる', 'VX'): 40,                                       # kana only
          ('える', '得る', 'VX'): 2,                                            # too few
          ('つづける', '続ける', 'VX'): 3, ('つづける', 'つづける', 'VX'): 3,   # no more often
          ('みる', '見る', 'V'): 90}                                            # not a tail


class CompoundTailsTest(unittest.TestCase):
    def test_which_tails(self):
        self.assertEqual(nc.sg.kanji_tails(COUNTS), {('はじめる', '始める'), ('はじめる', 'はじめる')})
        # A kana twin the corpus never counted goes with its kanji spelling.
        self.assertEqual(nc.sg.kanji_tails({('おえる', '終える', 'VX'): 30}),
                         {('おえる', '終える'), ('おえる', 'おえる')})
        self.assertEqual(nc.sg.kanji_tails({}), frozenset())

    def test_left_out_of_the_grammar(self):
        words = [('はじめ', '始める'), ('はじめ', 'はじめる'), ('でき', 'できる'), ('え', '得る')]
        every = Source(build(ROWS))
        self.assertTrue(all(every.aux_of(*w) for w in words))
        src = Source(build(ROWS, tails=nc.sg.kanji_tails(COUNTS)))
        self.assertEqual([bool(src.aux_of(*w)) for w in words], [False, False, True, True])


if __name__ == '__main__':
    unittest.main()
