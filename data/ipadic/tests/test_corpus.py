"""Word counts from the corpus packages' text: extraction, base readings and counting."""
import gzip
import os
import stat
import struct
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..'))

import corpus  # noqa: E402


def mo_bytes(messages):
    """A little-endian GNU message catalog holding the (id, text) pairs."""
    messages = sorted(messages)
    ids = [m[0].encode() for m in messages]
    strs = [m[1].encode() for m in messages]
    n = len(messages)
    head = 28
    o_ids, o_strs = head, head + 8 * n
    data = o_strs + 8 * n
    table_ids, table_strs, blob = b'', b'', b''
    for s in ids:
        table_ids += struct.pack('<II', len(s), data + len(blob))
        blob += s + b'\0'
    for s in strs:
        table_strs += struct.pack('<II', len(s), data + len(blob))
        blob += s + b'\0'
    return struct.pack('<7I', 0x950412de, 0, n, o_ids, o_strs, 0, 0) + table_ids + table_strs + blob


class ExtractTest(unittest.TestCase):
    def test_catalogs_manuals_and_pages(self):
        with tempfile.TemporaryDirectory() as d:
            mo = os.path.join(d, 'usr/share/locale/ja/LC_MESSAGES/app.mo')
            other = os.path.join(d, 'usr/share/locale/fr/LC_MESSAGES/app.mo')
            for path, text in ((mo, '<b>ファイルを開く</b>。設定を保存しました。'), (other, 'ファイルの保存。')):
                os.makedirs(os.path.dirname(path))
                with open(path, 'wb') as f:
                    f.write(mo_bytes([('', 'Content-Type: text/plain; charset=UTF-8\n'), ('Open', text)]))
            man = os.path.join(d, 'usr/share/man/ja/man1/tool.1.gz')
            os.makedirs(os.path.dirname(man))
            with gzip.open(man, 'wt', encoding='utf-8') as f:
                f.write('.TH TOOL 1\n.SH 説明\n\\fBtool\\fP は入力を\n読み込みます。\n.nf\n')
            page = os.path.join(d, 'usr/share/help/ja/app/index.page')
            os.makedirs(os.path.dirname(page))
            with open(page, 'w', encoding='utf-8') as f:
                f.write('<page><p>画面の右上を&amp;押します。</p><code>コードの中身です</code></page>')
            with open(os.path.join(d, 'usr/share/help/ja/app/broken.page'), 'wb') as f:
                f.write(b'\xff\xfe')
            os.symlink(page, os.path.join(d, 'usr/share/help/ja/app/link.page'))
            with open(os.path.join(d, 'usr/share/locale/ja/LC_MESSAGES/bad.mo'), 'wb') as f:
                f.write(b'not a catalog')
            got = list(corpus.sentences(d))
        # In path order (help, locale, man); tags, code, other languages, links and damaged
        # files left out; the man page's heading apart from its text.
        self.assertEqual(got, ['画面の右上を&押します。', 'ファイルを開く 。', '設定を保存しました。',
                               'tool は入力を読み込みます。'])


    def test_everyday_packages_by_section(self):
        with tempfile.TemporaryDirectory() as d:
            sections = os.path.join(d, 'sections.tsv')
            with open(sections, 'w', encoding='utf-8') as f:
                f.write('chess_1_amd64\tgames\nmines_2_all\tcontrib/games\neditor_3_amd64\teditors\nbroken\n')
            self.assertEqual(corpus.everyday_packages(sections), {'chess_1_amd64', 'mines_2_all'})
            # Only the named packages' folders are read.
            for name, text in (('chess_1_amd64', '王手をかけました。'), ('editor_3_amd64', '保存しました。')):
                path = os.path.join(d, 'text', name, 'usr/share/locale/ja/LC_MESSAGES/app.mo')
                os.makedirs(os.path.dirname(path))
                with open(path, 'wb') as f:
                    f.write(mo_bytes([('', 'Content-Type: text/plain; charset=UTF-8\n'), ('x', text)]))
            self.assertEqual(list(corpus.sentences(os.path.join(d, 'text'), {'chess_1_amd64'})), ['王手をかけました。'])


def count_with_fake_mecab(d, lines):
    """corpus.count over one catalog in d, with a MeCab that answers lines whatever it reads."""
    fake = os.path.join(d, 'mecab')
    with open(fake, 'w', encoding='utf-8') as f:
        f.write('#!/bin/sh\ncat >/dev/null\ncat <<"EOF"\n%s\nEOF\n' % '\n'.join(lines))
    os.chmod(fake, stat.S_IRWXU)
    root = os.path.join(d, 'usr/share/locale/ja/LC_MESSAGES')
    os.makedirs(root)
    with open(os.path.join(root, 'a.mo'), 'wb') as f:
        f.write(mo_bytes([('', 'Content-Type: text/plain; charset=UTF-8\n'), ('x', 'いい天気です。')]))
    return corpus.count(d, fake)


class BaseReadingTest(unittest.TestCase):
    def test_base_readings(self):
        for surface, base, reading, want in [
                ('天気', '天気', 'テンキ', 'テンキ'),
                ('行っ', '行く', 'イッ', 'イク'),
                ('書か', '書く', 'カカ', 'カク'),
                ('見', '見る', 'ミ', 'ミル'),
                ('美しく', '美しい', 'ウツクシク', 'ウツクシイ'),
                ('来', '来る', 'キ', 'クル'),        # the stem's reading changes: no base reading
                ('行っ', '行く', 'オコナッ', 'オコナク')]:  # as MeCab reads it
            got = corpus._base_reading(surface, base, reading, 'カ変・来ル' if surface == '来' else '*')  # noqa: SLF001
            if surface == '来':
                self.assertIsNone(got)
            else:
                self.assertEqual(got, want, surface)

    def test_counting_skips_auxiliary_uses(self):
        lines = ['天気\t名詞,一般,*,*,*,*,天気,テンキ,テンキ',
                 'いっ\t動詞,非自立,*,*,五段・カ行促音便,連用タ接続,いく,イッ,イッ',
                 '行き\t動詞,自立,*,*,五段・カ行促音便,連用形,行く,イキ,イキ',
                 '始め\t動詞,非自立,*,*,一段,連用形,始める,ハジメ,ハジメ',
                 '的\t名詞,接尾,形容動詞語幹,*,*,*,的,テキ,テキ',
                 '一般\t名詞,一般,*,*,*,*,一般,イッパン,イッパン',
                 '的\t名詞,接尾,形容動詞語幹,*,*,*,的,テキ,テキ',
                 'に対して\t助詞,格助詞,連語,*,*,*,に対して,ニタイシテ,ニタイシテ',
                 'は\t助詞,係助詞,*,*,*,*,は,ハ,ワ',
                 'Linux\t名詞,固有名詞,組織,*,*,*,*',
                 'ダイアログ\t名詞,一般,*,*,*,*,*',
                 'ー\t名詞,一般,*,*,*,*,*',
                 'EOS']
        with tempfile.TemporaryDirectory() as d:
            counts = count_with_fake_mecab(d, lines * 2)
            # A noun-suffix compound counts as a word (class CMP), and so does a katakana word
            # MeCab does not know (KATA); a compound particle counts for its verb; a verb's
            # auxiliary use counts as a tail by its spelling (VX), not for the verb.
            self.assertEqual(dict(counts), {('てんき', '天気', 'N'): 2, ('いく', '行く', 'V'): 2,
                                            ('いく', 'いく', 'VX'): 2, ('はじめる', '始める', 'VX'): 2,
                                            ('てき', '的', 'SUF'): 4, ('いっぱん', '一般', 'N'): 2,
                                            ('いっぱんてき', '一般的', 'CMP'): 2, ('たいする', '対する', 'V'): 2,
                                            ('だいあろぐ', 'ダイアログ', 'KATA'): 2})
            path = os.path.join(d, 'counts.tsv')
            counts = {k: n for k, n in counts.items() if k[2] not in ('CMP', 'KATA')}
            counts[('あ', '亜', 'N')] = 1
            self.assertEqual(corpus.write(counts, path), 7)  # once is too few to keep
            del counts[('あ', '亜', 'N')]
            self.assertEqual(corpus.read(path), counts)
            self.assertEqual(corpus.read(os.path.join(d, 'missing.tsv')), {})

    def test_katakana_nouns_before_suru(self):
        lines = ['インストール\t名詞,一般,*,*,*,*,インストール,インストール,インストール',
                 'し\t動詞,自立,*,*,サ変・スル,連用形,する,シ,シ',
                 'ダイアログ\t名詞,一般,*,*,*,*,*',
                 'できる\t動詞,自立,*,*,一段,基本形,できる,デキル,デキル',
                 'ファイル\t名詞,一般,*,*,*,*,ファイル,ファイル,ファイル',
                 'を\t助詞,格助詞,一般,*,*,*,を,ヲ,ヲ',
                 'し\t動詞,自立,*,*,サ変・スル,連用形,する,シ,シ',
                 'テスト\t名詞,サ変接続,*,*,*,*,テスト,テスト,テスト',
                 'する\t動詞,自立,*,*,サ変・スル,基本形,する,スル,スル',
                 'EOS',
                 'ダブル\t名詞,一般,*,*,*,*,ダブル,ダブル,ダブル',
                 'クリック\t名詞,サ変接続,*,*,*,*,クリック,クリック,クリック',
                 'し\t動詞,自立,*,*,サ変・スル,連用形,する,シ,シ',
                 'EOS',
                 'データ\t名詞,一般,*,*,*,*,データ,データ,データ',
                 'セット\t名詞,サ変接続,*,*,*,*,セット,セット,セット',
                 'を\t助詞,格助詞,一般,*,*,*,を,ヲ,ヲ',
                 'する\t動詞,自立,*,*,サ変・スル,基本形,する,スル,スル',
                 'EOS']
        with tempfile.TemporaryDirectory() as d:
            counts = count_with_fake_mecab(d, lines)
        # A katakana noun right before する or できる, known to MeCab or not, counts as a サ変
        # use (KATAS); one with a particle between does not, nor does a サ変 noun of the lexicon.
        self.assertEqual({k: n for k, n in counts.items() if k[2] == 'KATAS'},
                         {('いんすとーる', 'インストール', 'KATAS'): 1, ('だいあろぐ', 'ダイアログ', 'KATAS'): 1})
        # So does a pair of nouns (NNS, beside its NN count), not one with a particle between.
        self.assertEqual({k: n for k, n in counts.items() if k[2] in ('NN', 'NNS')},
                         {('だぶる+くりっく', 'ダブル+クリック', 'NN'): 1, ('だぶる+くりっく', 'ダブル+クリック', 'NNS'): 1,
                          ('でーた+せっと', 'データ+セット', 'NN'): 1})

    def test_numerals_and_counters(self):
        lines = ['何\t名詞,数,*,*,*,*,何,ナン,ナン',
                 '回\t名詞,接尾,助数詞,*,*,*,回,カイ,カイ',
                 'も\t助詞,係助詞,*,*,*,*,も,モ,モ',
                 'EOS',
                 '一\t名詞,数,*,*,*,*,一,イチ,イチ',
                 '人\t名詞,接尾,助数詞,*,*,*,人,ニン,ニン',
                 'EOS',
                 '数\t名詞,数,*,*,*,*,数,スウ,スー',
                 '時間\t名詞,接尾,助数詞,*,*,*,時間,ジカン,ジカン',
                 'EOS']
        with tempfile.TemporaryDirectory() as d:
            counts = count_with_fake_mecab(d, lines)
        # 何 and 数 before a counter, not 一 (一人 reads ひとり, which the lemma readings do not give)
        self.assertEqual({k: n for k, n in counts.items() if k[2] == 'NC'},
                         {('なんかい', '何回', 'NC'): 1, ('すうじかん', '数時間', 'NC'): 1})
        # kept where the lexicon (or EDICT's nouns) has the spelling; read as that noun's count
        kept = corpus.keep(counts, set(), set(), {('なんかい', '何回')})
        self.assertEqual({k for k in kept if k[2] == 'NC'}, {('なんかい', '何回', 'NC')})
        folded, nouns = corpus.fold_numeral_counters({('なんかい', '何回', 'NC'): 39, ('なんかい', '何回', 'N'): 1,
                                                      ('なんかい', '難解', 'N'): 10})
        self.assertEqual(folded, {('なんかい', '何回', 'N'): 40, ('なんかい', '難解', 'N'): 10})
        self.assertEqual(nouns, {('なんかい', '何回')})

    def test_noun_pairs_and_collocations(self):
        lines = ['雨\t名詞,一般,*,*,*,*,雨,アメ,アメ',
                 'が\t助詞,格助詞,一般,*,*,*,が,ガ,ガ',
                 '降っ\t動詞,自立,*,*,五段・ラ行,連用タ接続,降る,フッ,フッ',
                 'た\t助動詞,*,*,*,特殊・タ,基本形,た,タ,タ',
                 'EOS',
                 '伝送\t名詞,サ変接続,*,*,*,*,伝送,デンソウ,デンソー',
                 '線路\t名詞,一般,*,*,*,*,線路,センロ,センロ',
                 'の\t助詞,連体化,*,*,*,*,の,ノ,ノ',
                 'ダイアログ\t名詞,一般,*,*,*,*,*',
                 'を\t助詞,格助詞,一般,*,*,*,を,ヲ,ヲ',
                 '削除\t名詞,サ変接続,*,*,*,*,削除,サクジョ,サクジョ',
                 'する\t動詞,自立,*,*,サ変・スル,基本形,する,スル,スル',
                 'EOS',
                 '各\t接頭詞,名詞接続,*,*,*,*,各,カク,カク',
                 'タイル\t名詞,一般,*,*,*,*,タイル,タイル,タイル',
                 'お\t接頭詞,名詞接続,*,*,*,*,お,オ,オ',
                 '名前\t名詞,一般,*,*,*,*,名前,ナマエ,ナマエ',
                 '全\t接頭詞,名詞接続,*,*,*,*,全,ゼン,ゼン',
                 '日本\t名詞,固有名詞,地域,国,*,*,日本,ニッポン,ニッポン',
                 'EOS',
                 '今日\t名詞,副詞可能,*,*,*,*,今日,キョウ,キョー',
                 '天気\t名詞,一般,*,*,*,*,天気,テンキ,テンキ',
                 'は\t助詞,係助詞,*,*,*,*,は,ハ,ワ',
                 '良い\t形容詞,自立,*,*,形容詞・アウオ段,基本形,良い,ヨイ,ヨイ',
                 'EOS',
                 '必要\t名詞,形容動詞語幹,*,*,*,*,必要,ヒツヨウ,ヒツヨー',
                 'ない\t形容詞,自立,*,*,形容詞・アウオ段,基本形,ない,ナイ,ナイ',
                 'EOS',
                 '雨\t名詞,一般,*,*,*,*,雨,アメ,アメ',
                 'が\t助詞,格助詞,一般,*,*,*,が,ガ,ガ',
                 'EOS',
                 '降る\t動詞,自立,*,*,五段・ラ行,基本形,降る,フル,フル']
        with tempfile.TemporaryDirectory() as d:
            counts = count_with_fake_mecab(d, lines)
        # Two nouns in a row (not after an adverbial noun); a noun, a case particle and the verb,
        # adjective or サ変 noun right after (not across a sentence's end, not after は); ない
        # right after a noun.
        # A kanji prefix and the common noun after it (not a kana prefix, not a proper noun).
        self.assertEqual({k: n for k, n in counts.items() if k[2] in ('NN', 'PN', 'CV', 'CA', 'CN', 'NAI', 'ARU')},
                         {('でんそう+せんろ', '伝送+線路', 'NN'): 1, ('あめ+が+ふる', '雨+が+降る', 'CV'): 1,
                          ('かく+たいる', '各+タイル', 'PN'): 1,
                          ('だいあろぐ+を+さくじょ', 'ダイアログ+を+削除', 'CN'): 1,
                          ('ひつよう', '必要', 'NAI'): 1})
        # A collocation is kept from one use when its words are ours; other rows from two.
        wanted = {('ふる', '降る', 'V'), ('さくじょ', '削除', 'N')}
        kept = corpus.keep(counts, wanted, {('あめ', '雨')})
        self.assertIn(('あめ+が+ふる', '雨+が+降る', 'CV'), kept)
        self.assertNotIn(('だいあろぐ+を+さくじょ', 'ダイアログ+を+削除', 'CN'), kept)  # no such noun
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, 'counts.tsv')
            corpus.write(kept, path)
            self.assertEqual(set(corpus.read(path)), {('あめ+が+ふる', '雨+が+降る', 'CV'), ('ふる', '降る', 'V')})


if __name__ == '__main__':
    unittest.main()
