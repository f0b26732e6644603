"""The register of an auxiliary word: dialect and colloquial ones carry a cost, so a standard
reading wins where both fit (もう一度して, not 位置 + Kyoto どし + て). IPADIC files the Kyoto
copula どす and polite やす under the standard conjugations (特殊・デス, 特殊・マス), so they are
told apart by their base form."""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
import shipped_grammar as sg  # noqa: E402


class Row:
    def __init__(self, cost):
        self.cost = cost


class AuxRegisterTest(unittest.TestCase):
    def test_cost_and_flags(self):
        cases = [  # (conjugation, base form, IPADIC cost) -> (cost byte, colloquial)
            (('特殊・デス', 'どす', 7117), (2, True)),
            (('特殊・マス', 'やす', 7822), (2, True)),
            (('特殊・ヤ', 'や', 8500), (2, True)),
            (('特殊・デス', 'です', 4063), (0, False)),
            (('特殊・マス', 'ます', 5537), (0, False)),
            (('特殊・デス', 'っす', 6880), (1, True)),
        ]
        for (ctype, base, cost), (want_cost, colloquial) in cases:
            got_cost, flags = sg.aux_cost('助動詞', ctype, base, [Row(cost)])
            self.assertEqual((got_cost, bool(flags & sg.COLLOQUIAL)), (want_cost, colloquial), base)


if __name__ == '__main__':
    unittest.main()
