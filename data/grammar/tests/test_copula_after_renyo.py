"""What follows a verb's 連用 form. The copula: connect.cha lets だ and です follow it at a
middling cost, which no sentence does (渡しだ read as 渡す + だ beat 私だ); after a base form
(食べるだろう) it stays. The past and the negative: connect.cha lets a godan verb's 連用 form
take た, ない and て (置きた for 起きた), and てる (会いてる for 空いてる); they follow its た form (置いた, 置いて) and 未然 form
(置かない), and a verb without a た form takes た on its 連用 stem as a class of its own (食べた).
And what follows たい, which takes ない's rules where connect.cha has none of its own (知りたいなら);
and the volitional う, after the 未然ウ接続 form only (書こう)."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_n_contraction as nc  # noqa: E402
from test_n_contraction import Source, build  # noqa: E402

CONNECT = nc.CONNECT + """
(((((動詞 自立) 一段 連用形)) (((助動詞) 特殊・ダ))) 1984)
(((((動詞 自立) 一段 連用形)) (((助動詞) 特殊・デス))) 1984)
(((((動詞 自立) 一段 基本形)) (((助動詞) 特殊・ダ))) 1498)
"""


class CopulaAfterRenyoTest(unittest.TestCase):
    def test_what_follows_a_verb(self):
        src = Source(build(nc.ROWS, CONNECT))
        ichidan = {form: r for ending, r, form in src.conj[130] if ending == 'る' or ending == '-'}
        renyo, shushi = ichidan[nc.sg.FORM['RENYO']], ichidan[nc.sg.FORM['SHUSHI']]
        da = int(src.aux_of('だ', 'だ')[0]['left'][0])
        desu = int(src.aux_of('です', 'です')[0]['left'][0])
        ta = int(src.aux_of('た', 'た')[0]['left'][0])
        cells = [('食べ|だ', renyo, da, 0), ('食べ|です', renyo, desu, 0),
                 ('食べ|た', ichidan[nc.sg.FORM['RENYOTA']], ta, 3), ('食べる|だ', shushi, da, 2)]
        for name, right, left, want in cells:
            self.assertEqual(src.conn.get((right, left), 0), want, name)


PARTICLE_CONNECT = nc.CONNECT + """
(((((動詞 自立) 一段 連用形)) (((助詞 格助詞 一般) * * で))) 2714)
(((((動詞 自立) 一段 連用形)) (((助詞 格助詞 一般) * * が))) 1500)
(((((動詞 自立) 一段 連用形)) (((助詞 格助詞 一般) * * に))) 2100)
(((((動詞 自立) 一段 連用形)) (((助詞 接続助詞) * * ながら))) 2050)
(((((動詞 自立) 一段 基本形)) (((助詞 格助詞 一般) * * で))) 2714)
"""


class ParticlesAfterRenyoTest(unittest.TestCase):
    def test_fallback_particles(self):
        # A particle at connect.cha's fallback costs (2,000 on) follows no 連用 form but the
        # purpose に and a conjunctive one (言えで for 家で); a dearer rule elsewhere stays. が and
        # を follow none at any cost (来が for 気が).
        rows = dict(nc.ROWS)
        rows['Postp.csv'] = nc.ROWS['Postp.csv'] + [
            nc.row(w, ('助詞', '格助詞', '一般'), None, None, w, w) for w in ('で', 'が', 'に')] + [
            nc.row('ながら', ('助詞', '接続助詞'), None, None, 'ながら', 'ナガラ')]
        src = Source(build(rows, PARTICLE_CONNECT))
        ichidan = {form: r for ending, r, form in src.conj[130] if ending in ('る', '-')}
        renyo, shushi = ichidan[nc.sg.FORM['RENYO']], ichidan[nc.sg.FORM['SHUSHI']]
        left = {w: int(src.aux_of(w, w)[0]['left'][0]) for w in ('で', 'が', 'に', 'ながら')}
        cells = [('言え|で', renyo, 'で', 0), ('見|が', renyo, 'が', 0), ('見|に', renyo, 'に', 1),
                 ('見|ながら', renyo, 'ながら', 1), ('見る|で', shushi, 'で', 1)]
        for name, right, word, want in cells:
            self.assertEqual(src.conn.get((right, left[word]), 0), want, name)


GODAN_CFORMS = """
(五段・カ行イ音便 ((基本形 く) (未然形 か) (連用形 き) (連用タ接続 い)))
(特殊・ナイ ((基本形 ない)))
"""
PAST_CONNECT = nc.CONNECT + """
(((((動詞 自立) 五段・カ行イ音便 連用形)) (((助動詞) 特殊・タ))) 2648)
(((((動詞 自立) 五段・カ行イ音便 連用タ接続)) (((助動詞) 特殊・タ))) 312)
(((((動詞 自立) 五段・カ行イ音便 連用形)) (((助動詞) 特殊・ナイ))) 2648)
(((((動詞 自立) 五段・カ行イ音便 未然形)) (((助動詞) 特殊・ナイ))) 0)
(((((動詞 自立) 一段 連用形)) (((助動詞) 特殊・ナイ))) 2648)
(((((動詞 自立) 一段 未然形)) (((助動詞) 特殊・ナイ))) 0)
(((((動詞 自立) 五段・カ行イ音便 連用形)) (((助詞 接続助詞) * * て))) 2648)
(((((動詞 自立) 五段・カ行イ音便 連用タ接続)) (((助詞 接続助詞) * * て))) 246)
(((((動詞 自立) 一段 連用形)) (((助詞 接続助詞) * * て))) 307)
(((((動詞 自立) 五段・カ行イ音便 連用形)) (((動詞 非自立) * * てる))) 2648)
(((((動詞 自立) 五段・カ行イ音便 連用タ接続)) (((動詞 非自立) * * てる))) 300)
(((((動詞 自立) 一段 連用形)) (((動詞 非自立) * * てる))) 300)
"""


class PastAfterRenyoTest(unittest.TestCase):
    def test_past_and_negative(self):
        rows = dict(nc.ROWS)
        rows['Auxil.csv'] = nc.ROWS['Auxil.csv'] + [nc.row('ない', ('助動詞',), '特殊・ナイ', '基本形', 'ない', 'ナイ')]
        rows['Postp.csv'] = nc.ROWS['Postp.csv'] + [nc.row('て', ('助詞', '接続助詞'), None, None, 'て', 'テ')]
        rows['Verb.csv'] = [nc.row('てる', ('動詞', '非自立'), '一段', '基本形', 'てる', 'テル')]
        src = Source(build(rows, PAST_CONNECT, cforms=nc.CFORMS + GODAN_CFORMS))
        godan = {ending: r for ending, r, form in src.conj[1]}
        ichidan = {form: r for ending, r, form in src.conj[130] if ending == '-'}
        ta = int(src.aux_of('た', 'た')[0]['left'][0])
        nai = int(src.aux_of('ない', 'ない')[0]['left'][0])
        te = int(src.aux_of('て', 'て')[0]['left'][0])
        teru = int(src.aux_of('てる', 'てる')[0]['left'][0])  # the contraction of て+いる, as て
        renyo, renyota = ichidan[nc.sg.FORM['RENYO']], ichidan[nc.sg.FORM['RENYOTA']]
        self.assertNotEqual(renyo, renyota)
        cells = [('置き|た', godan['き'], ta, 0), ('置い|た', godan['い'], ta, 3),
                 ('置き|ない', godan['き'], nai, 0), ('置か|ない', godan['か'], nai, 3),
                 ('食べ(連用)|た', renyo, ta, 0), ('食べ(た形)|た', renyota, ta, 3),
                 ('食べ(連用)|ない', renyo, nai, 0), ('食べ(た形)|ない', renyota, nai, 0),
                 ('食べ(未然)|ない', ichidan[nc.sg.FORM['MIZEN']], nai, 3),
                 ('置き|て', godan['き'], te, 0), ('置い|て', godan['い'], te, 3),
                 ('食べ(連用)|て', renyo, te, 0), ('食べ(た形)|て', renyota, te, 3),
                 ('置き|てる', godan['き'], teru, 0), ('置い|てる', godan['い'], teru, 3),
                 ('食べ(連用)|てる', renyo, teru, 0), ('食べ(た形)|てる', renyota, teru, 3)]
        for name, right, left, want in cells:
            self.assertEqual(src.conn.get((right, left), 0), want, name)


VOLITIONAL_CFORMS = """
(五段・カ行イ音便 ((基本形 く) (未然形 か) (未然ウ接続 こ) (連用形 き)))
"""
VOLITIONAL_CONNECT = nc.CONNECT + """
(((((動詞 自立) 五段・カ行イ音便 未然形)) (((助動詞) 不変化型))) 2615)
(((((動詞 自立) 五段・カ行イ音便 未然ウ接続)) (((助動詞) 不変化型 * う))) 0)
"""


class VolitionalTest(unittest.TestCase):
    def test_after_the_u_form_only(self):
        # connect.cha's generic rule lets う follow the 未然形 too (付か|う for 使う); ん keeps it.
        rows = dict(nc.ROWS)
        rows['Auxil.csv'] = nc.ROWS['Auxil.csv'] + [nc.row('う', ('助動詞',), '不変化型', '基本形', 'う', 'ウ')]
        src = Source(build(rows, VOLITIONAL_CONNECT, cforms=nc.CFORMS + VOLITIONAL_CFORMS))
        godan = {ending: r for ending, r, form in src.conj[1]}
        u = int(src.aux_of('う', 'う')[0]['left'][0])
        n = int(src.aux_of('ん', 'ん')[0]['left'][0])
        for name, right, left, want in [('書か|う', godan['か'], u, 0), ('書こ|う', godan['こ'], u, 3),
                                        ('書か|ん', godan['か'], n, 1)]:
            self.assertEqual(src.conn.get((right, left), 0), want, name)


if __name__ == '__main__':
    unittest.main()


class AfterTaiTest(unittest.TestCase):
    def test_tai_takes_what_nai_takes(self):
        # connect.cha gives ない's base form the copula and し (知らないなら, 知らないし) but not
        # たい's nor らしい's: 知りたいなら came out 知りたい奈良, 見たいし 見た石. たい takes ない's rules where it
        # has none of its own.
        rows = dict(nc.ROWS)
        rows['Auxil.csv'] = nc.ROWS['Auxil.csv'] + [
            nc.row('たい', ('助動詞',), '特殊・タイ', '基本形', 'たい', 'タイ'),
            nc.row('らしい', ('助動詞',), '形容詞・イ段', '基本形', 'らしい', 'ラシイ'),
            nc.row('ない', ('助動詞',), '特殊・ナイ', '基本形', 'ない', 'ナイ'),
            nc.row('なら', ('助動詞',), '特殊・ダ', '仮定形', 'だ', 'ナラ')]
        rows['Postp.csv'] = nc.ROWS['Postp.csv'] + [nc.row('し', ('助詞', '接続助詞'), None, None, 'し', 'シ')]
        cforms = nc.CFORMS.replace('(体言接続 な)))', '(体言接続 な) (仮定形 なら)))') + \
            '(特殊・タイ ((基本形 たい)))\n(特殊・ナイ ((基本形 ない)))\n'
        connect = nc.CONNECT + """
(((((助動詞) 特殊・ナイ 基本形)) (((助動詞) 特殊・ダ))) 1335)
(((((助動詞) 特殊・ナイ 基本形)) (((助詞 接続助詞) * * し))) 1618)
(((((助動詞) 特殊・ナイ 基本形)) (((助詞 副助詞／並立助詞／終助詞) * * か))) 2500)
(((((助動詞) 特殊・タイ 基本形)) (((助詞 副助詞／並立助詞／終助詞) * * か))) 300)
"""
        src = Source(build(rows, connect, cforms=cforms))
        tai = src.base_ends('たい')[nc.sg.FORM['SHUSHI']]
        nara = [int(a['left'][0]) for key in ('な', 'なら') for a in src.aux_of(key, 'だ')
                if any(e == 'ら' or (key == 'なら' and e == '-') for e, _, _ in src.conj[int(a['cont'][0])])]
        self.assertTrue(nara)
        shi = int(src.aux_of('し', 'し')[0]['left'][0])
        ka = int(src.aux_of('か', 'か')[0]['left'][0])
        # (cells: under 700 a cell of 3, under 2000 one of 2; たい's own rule for か stands)
        for name, left, want in [('たい|なら', nara[0], 2), ('たい|し', shi, 2), ('たい|か', ka, 3)]:
            self.assertEqual(src.conn.get((tai, left), 0), want, name)
        # らしい conjugates as an adjective too (降るらしいよ, not 降るらしい余): ない's rules
        rashii = src.base_ends('らしい')[nc.sg.FORM['SHUSHI']]
        self.assertEqual(src.conn.get((rashii, shi), 0), 2)
