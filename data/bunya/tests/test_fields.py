"""The field dictionary's source from EDICT's field tags, on hand-made EDICT lines and ids."""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
FIELDS = os.path.join(HERE, '..', 'fields.py')

EDICT = '''\
　？？？ /EDICT header/
判決 [はんけつ] /(n,vs) (law) judicial decision/(P)/
曲 [きょく] /(n) (1) (music) tune/(n) (2) piece/(P)/
打つ [うつ] /(v5t) (1) (baseb) to bat/(v5t) (2) (MA) to strike/
患者 [かんじゃ] /(n) (med) patient/
ファイル /(n) (comp) file/
未登録 [みとうろく] /(n) (comp) unregistered/
'''
IDS = '''\
# id, key, notation, first code
000100\tはんけつ\t判決\t211
000200\tきょく\t曲\t228
000300\tう\t打\t41
000400\tかんじゃ\t患者\t228
000500\tふぁいる\tファイル\t228
'''
HAND = '''\
date 20250101
field 1002 医療
field 1003 法律
word 0x01000400 かんじゃ 患者 医療 5 6
'''


class FieldSource(unittest.TestCase):
    def test_words_get_their_fields_by_how_many_senses_carry_them(self):
        with tempfile.TemporaryDirectory() as d:
            paths = {}
            for name, text in (('edict', EDICT), ('ids', IDS), ('hand', HAND)):
                paths[name] = os.path.join(d, name)
                with open(paths[name], 'w', encoding='euc_jp' if name == 'edict' else 'utf-8') as fh:
                    fh.write(text)
            out = os.path.join(d, 'out')
            subprocess.run([sys.executable, '-B', FIELDS, '--hand', paths['hand'], '--ids', paths['ids'],
                            '--edict', paths['edict'], '--output', out], check=True, stderr=subprocess.DEVNULL)
            with open(out, encoding='utf-8') as fh:
                lines = fh.read().splitlines()
        words = sorted(l for l in lines if l.startswith('word'))
        self.assertEqual(words, [
            'word 0x01000100 はんけつ 判決 1003 3 4',     # every sense of law: strong
            'word 0x01000200 きょく 曲 1006 1 2',         # one sense of two: weak
            'word 0x01000300 う 打 1005 3 4',             # the verb's stem; baseb and MA both sports
            'word 0x01000300 う 打 1020 1 2',
            'word 0x01000300 う 打 1021 1 2',
            'word 0x01000400 かんじゃ 患者 医療 5 6',     # the hand-written entry wins
            'word 0x01000500 ふぁいる ファイル 1001 3 4',
        ])
        # The fields the hand source lacks are defined once; 未登録 has no id and stays out.
        self.assertEqual(sum(1 for l in lines if l.startswith('field 1002 ')), 1)
        self.assertIn('field 1001 情報', lines)
        self.assertFalse(any('未登録' in l for l in lines))


if __name__ == '__main__':
    unittest.main()
