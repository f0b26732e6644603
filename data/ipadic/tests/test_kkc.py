"""libkkc-data's trigram tables read from hand-made records, and the collocation table's rows."""
import contextlib
import os
import struct
import sys
import tempfile
import types
import unittest
from unittest import mock

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..'))

import kkc  # noqa: E402


def fake_marisa(words):
    """A stand-in for Debian's marisa module over a trie of these keys, numbered from 0."""
    class Agent:
        def set_query(self, q):
            self.q = q

        def key_id(self):
            return self.id

        def key_str(self):
            return words[self.q]

    class Trie:
        def load(self, path):
            pass

        def lookup(self, agent):
            agent.id = words.index(agent.q) if agent.q in words else None
            return agent.id is not None

        def reverse_lookup(self, agent):
            pass
    fake = types.ModuleType('marisa')
    fake.Trie, fake.Agent = Trie, Agent
    return fake


@contextlib.contextmanager
def bigram_model(words, records):
    """A model folder whose data.2gram holds these (word, word before, cost) records over the
    trie of words (marisa stood in for)."""
    with tempfile.TemporaryDirectory() as d, mock.patch.dict(sys.modules, {'marisa': fake_marisa(words)}):
        with open(os.path.join(d, 'data.2gram'), 'wb') as fh:
            fh.write(b''.join(struct.pack('<IIHH', w, before, cost, 0) for w, before, cost in records))
        yield d


class TrigramTest(unittest.TestCase):
    def test_trigrams_name_their_two_words_before(self):
        # data.2gram: word id, id of the word before, cost, back-off (u32, u32, u16, u16, little
        # endian); data.3gram: word id, index of the 2gram record of the two words before, cost.
        bigram = struct.pack('<IIHH', 7, 3, 100, 0) + struct.pack('<IIHH', 9, 7, 200, 5)
        trigram = struct.pack('<IIH', 12, 1, 4000) + struct.pack('<IIH', 5, 0, 70) + \
            struct.pack('<IIH', 6, 2, 80)  # a record past the bigram table is no trigram
        self.assertEqual(list(kkc.trigrams(bigram, trigram)), [(7, 9, 12, 4000), (3, 7, 5, 70)])

    def test_unigram_costs_of_spellings_with_the_iteration_mark(self):
        # The model spells a repeated kanji out (佐佐木 for 佐々木): a spelling with 々 takes that
        # word's cost; its own entry, where the model has one, comes first.
        words = ['ささき/佐佐木', 'ときどき/時々', 'ときどき/時時', 'ひと/人']
        costs = [40000, 41000, 45000, 30000]
        with tempfile.TemporaryDirectory() as d, mock.patch.dict(sys.modules, {'marisa': fake_marisa(words)}):
            with open(os.path.join(d, 'data.1gram'), 'wb') as fh:
                fh.write(b''.join(struct.pack('<HHH', c, 0, 0) for c in costs))
            got = kkc.derive(d, {('ささき', '佐々木'), ('ときどき', '時々'), ('ひと', '人'), ('ひとびと', '人々')})
        self.assertEqual(got, {('ささき', '佐々木'): 40000, ('ときどき', '時々'): 41000, ('ひと', '人'): 30000})

    def test_nouns_before_a_person_suffix(self):
        # data.2gram records (word, word before, cost, back-off): a noun before さん and before 様
        # keeps its lowest cost; a word the nouns lack, and a noun before another word, are left.
        words = ['さん/さん', 'さま/様', 'てんいん/店員', 'かんじゃ/患者', 'は/は', 'たろう/太郎', 'あめ/雨']
        with bigram_model(words, ((0, 2, 9000), (1, 2, 8000), (1, 3, 12000), (0, 5, 3000), (4, 6, 100),
                                  (0, 4, 20000))) as d:
            got = kkc.derive_person_nouns(d, {('てんいん', '店員'), ('かんじゃ', '患者'), ('あめ', '雨')})
            self.assertEqual(got, [('かんじゃ', '患者', 12000), ('てんいん', '店員', 8000)])
            path = os.path.join(d, 'kkc-person-nouns.tsv')
            kkc.write_person_nouns(got, path)
            self.assertEqual(kkc.read_person_nouns(path), {('かんじゃ', '患者'), ('てんいん', '店員')})

    def test_adjectival_nouns_before_suru(self):
        # A noun before し or する, with that bigram's lowest cost above the lowest of any word
        # after it; a noun never before し or する, and a word outside the nouns, are left.
        words = ['し/し', 'する/する', 'な/な', 'むり/無理', 'あんてい/安定', 'げんき/元気', 'は/は']
        with bigram_model(words, ((2, 3, 7000), (0, 3, 9800), (1, 3, 19000), (1, 4, 6500), (0, 4, 8000),
                                  (2, 5, 8000), (6, 5, 9000), (0, 6, 100))) as d:
            got = kkc.derive_sahen_nouns(d, {('むり', '無理'), ('あんてい', '安定'), ('げんき', '元気')})
            self.assertEqual(got, [('あんてい', '安定', 0), ('むり', '無理', 2800)])
            path = os.path.join(d, 'kkc-sahen-nouns.tsv')
            kkc.write_sahen_nouns(got, path)
            self.assertEqual(kkc.read_sahen_nouns(path), {('あんてい', '安定'): 0, ('むり', '無理'): 2800})

    def test_collocation_rows_round_trip(self):
        rows = [('ひ', '火', 'を', 'け', '消', 13872), ('ふく', '服', 'を', 'き', '着', 9000)]
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, 'kkc-collocations.tsv')
            kkc.write_collocations(rows, path)
            with open(path, encoding='utf-8') as fh:
                self.assertTrue(fh.readline().startswith('# noun reading'))
            self.assertEqual(kkc.read_collocations(path), rows)
            self.assertEqual(kkc.read_collocations(os.path.join(d, 'missing.tsv')), [])


if __name__ == '__main__':
    unittest.main()
