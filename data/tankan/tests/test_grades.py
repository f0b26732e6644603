"""The hand-entered grade tables, kanji by kanji, against KANJIDIC2's grade field (Debian
kanjidic-xml, an independent list) and the counts the 2017 notice publishes."""
import gzip
import os
import plistlib
import re
import subprocess
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
GRADES = os.path.join(HERE, '..', '..', 'maindic', 'grades.txt')
MOVES = os.path.join(HERE, '..', 'gakunen-changes-2017.txt')
KANJIDIC2 = os.environ.get('ZV_KANJIDIC2', '/usr/share/edict/kanjidic2.xml.gz')
TOOL = os.environ.get('ZV_MKJAPANESENAMES', '')

# 学年別漢字配当表: kanji per grade before (1989 notice) and after (2017 notice) the moves.
OLD_COUNTS = {1: 80, 2: 160, 3: 200, 4: 200, 5: 185, 6: 181}
NEW_COUNTS = {1: 80, 2: 160, 3: 200, 4: 202, 5: 193, 6: 191}


def kanjidic_grades():
    """kanji -> KANJIDIC2 grade (1-6 school grades, 8 the rest of the joyo kanji)."""
    with gzip.open(KANJIDIC2, 'rt', encoding='utf-8') as fh:
        text = fh.read()
    out = {}
    for m in re.finditer(r'<literal>(.*?)</literal>(.*?)</character>', text, re.S):
        g = re.search(r'<grade>(\d+)</grade>', m.group(2))
        if g:
            out[m.group(1)] = int(g.group(1))
    return out


def read_table(path):
    """[(first field, second field, kanji)] of a hand-entered table."""
    rows = []
    with open(path, encoding='utf-8') as fh:
        for line in fh:
            f = line.split()
            if f and not f[0].startswith('#'):
                rows.append((f[0], f[1], f[2]) if len(f) == 3 else (f[0], None, f[1]))
    return rows


@unittest.skipUnless(os.path.exists(KANJIDIC2), 'no KANJIDIC2 (kanjidic-xml)')
class GradeTables(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.kd = kanjidic_grades()

    def test_grade_table_matches_kanjidic_kanji_by_kanji(self):
        ours = {}
        for grade, _, kanji in read_table(GRADES):
            for k in kanji:
                self.assertNotIn(k, ours, 'entered twice: ' + k)
                ours[k] = int(grade)
        # KANJIDIC2 grade 8 is a joyo kanji outside the school grades: our grade 7.
        theirs = {k: (g if g <= 6 else 7) for k, g in self.kd.items() if g <= 8}
        self.assertEqual(len(ours), 2136)
        differ = sorted((k, ours.get(k), theirs.get(k)) for k in set(ours) | set(theirs) if ours.get(k) != theirs.get(k))
        self.assertEqual(differ, [])
        for g, n in NEW_COUNTS.items():
            self.assertEqual(sum(1 for v in ours.values() if v == g), n, g)

    def test_moves_lead_from_the_old_table_to_kanjidic_grades(self):
        added, removed = {g: set() for g in OLD_COUNTS}, {g: set() for g in OLD_COUNTS}
        for to, frm, kanji in read_table(MOVES):
            for k in kanji:
                self.assertEqual(self.kd.get(k), int(to), k)
                added[int(to)].add(k)
                if frm != '-':
                    removed[int(frm)].add(k)
        for g in OLD_COUNTS:
            self.assertEqual(NEW_COUNTS[g] - len(added[g]) + len(removed[g]), OLD_COUNTS[g], g)
        self.assertEqual(len(added[4]), 25)   # 20 kanji of prefecture names and 5 from grades 5, 6

    @unittest.skipUnless(os.access(TOOL, os.X_OK), 'zv-mkjapanesenames not built')
    def test_tool_writes_the_moves_per_grade(self):
        with tempfile.TemporaryDirectory() as d:
            names, changes = os.path.join(d, 'n.plist'), os.path.join(d, 'c.plist')
            subprocess.run([TOOL, '--source', KANJIDIC2, '--names', names, '--moves', MOVES, '--changes', changes],
                           check=True)
            with open(changes, 'rb') as fh:
                c = plistlib.load(fh)['changes_2017']
            self.assertIn('囲', c['Grade-5']['ADDITIONS'])
            self.assertIn('囲', c['Grade-4']['DELETIONS'])
            self.assertIn('茨', c['Grade-4']['ADDITIONS'])
            self.assertNotIn('茨', sum((c['Grade-%d' % g]['DELETIONS'] for g in range(1, 7)), []))
            bad = os.path.join(d, 'bad.txt')
            with open(bad, 'w', encoding='utf-8') as fh:
                fh.write('4 4 茨\n')
            r = subprocess.run([TOOL, '--source', KANJIDIC2, '--names', names, '--moves', bad, '--changes', changes],
                               stderr=subprocess.PIPE)
            self.assertNotEqual(r.returncode, 0)


if __name__ == '__main__':
    unittest.main()
