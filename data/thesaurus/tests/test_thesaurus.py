"""The thesaurus's headwords from hand-made synonym groups: every word a lexicon gives is a
synonym of the others, but only words a conversion can give are headwords."""
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..'))

import thesaurus  # noqa: E402

# word -> (record, whether the main lexicon has it); None: no lexicon gives it.
RECORDS = {
    '曖昧': (('曖昧', 'あいまい', (230,)), True),
    '不明瞭': (('不明瞭', 'ふめいりょう', (230,)), True),
    '朦朧': (('朦朧', 'もうろう', (230,)), False),      # only a lexicon the dictionary leaves out
    'あやふや': (('あやふや', 'あやふや', (230,)), False),  # kana: any reading converts to it
    'ファジー': (('ファジー', 'ふぁじー', (228,)), False),
    '勝手に': (('勝手に', 'かってに', (212,)), False),
    '恣意的': None,
}


def group(*words, hidden=()):
    return {'items': [{'midashi': w} for w in words] + [{'midashi': w, 'expandControl': 2} for w in hidden]}


class HeadwordTest(unittest.TestCase):
    def test_heads_are_words_a_conversion_gives(self):
        groups = [group('曖昧', '朦朧', 'あやふや', 'ファジー', '恣意的', hidden=('不明瞭',)),
                  group('勝手に', '恣意的'),   # one word a lexicon gives: no group
                  group('朦朧', '勝手に')]     # no headword a conversion gives
        heads, words = thesaurus.synonym_heads(groups, RECORDS.get)
        self.assertEqual(words, 9)
        rec = {w: RECORDS[w][0] for w in RECORDS if RECORDS[w]}
        self.assertEqual(heads, {
            rec['曖昧']: [(1,) + rec['朦朧'], (1,) + rec['あやふや'], (1,) + rec['ファジー']],
            rec['あやふや']: [(1,) + rec['曖昧'], (1,) + rec['朦朧'], (1,) + rec['ファジー']],
            rec['ファジー']: [(1,) + rec['曖昧'], (1,) + rec['朦朧'], (1,) + rec['あやふや']],
        })

    def test_a_word_in_several_groups_gathers_their_synonyms_once(self):
        groups = [group('曖昧', 'あやふや'), group('曖昧', 'あやふや', '朦朧')]
        heads, _ = thesaurus.synonym_heads(groups, RECORDS.get)
        rec = {w: RECORDS[w][0] for w in RECORDS if RECORDS[w]}
        self.assertEqual(heads[rec['曖昧']], [(1,) + rec['あやふや'], (1,) + rec['朦朧']])


if __name__ == '__main__':
    unittest.main()
