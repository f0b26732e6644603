"""The data cache (scripts/data-cache.py) on a small build of its own: a checkout with a data
script and a data file, a build tree whose build.ninja runs the script with a builder program
of the tree. Each input changed alone changes the key; the same inputs in another checkout
and build tree give the same key; a hit gives the miss's files without running the builder."""
import os
import shutil
import subprocess
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), 'data-cache.py')

BUILD_NINJA = """rule make
  command = sh {src}/data/make.sh $in $out {option}
rule copy
  command = cp $in $out
build bin/builder: copy {src}/data/builder.txt
build share/out.dic: make {src}/data/words.txt | bin/builder {src}/data/make.sh
build data_target: phony share/out.dic
"""

# The builder logs each run beside the trees, so that a test sees whether it ran.
MAKE_SH = """#!/bin/sh
echo run >>"$(dirname "$0")/../../runs.log"
mkdir -p "$(dirname "$2")"
{ cat "$1"; cat bin/builder; echo "$3"; } >"$2"
"""


class DataCache(unittest.TestCase):
    def setUp(self):
        self.top = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.top)
        self.env = dict(os.environ, ZV_DATA_CACHE_DIR=os.path.join(self.top, 'cache'), ZV_DATA_JOBS='1')
        self.env.pop('SOURCE_DATE_EPOCH', None)

    def tree(self, name, option='-a'):
        """A checkout (with the script) and a configured build tree below top/name."""
        src = os.path.join(self.top, name, 'src')
        build = os.path.join(self.top, name, 'build')
        os.makedirs(os.path.join(src, 'scripts'))
        os.makedirs(os.path.join(src, 'data'))
        os.makedirs(build)
        shutil.copy(SCRIPT, os.path.join(src, 'scripts', 'data-cache.py'))
        self.write(src, 'data/make.sh', MAKE_SH)
        self.write(src, 'data/words.txt', 'あい\n')
        self.write(src, 'data/builder.txt', 'builder 1\n')
        self.write(build, 'build.ninja', BUILD_NINJA.format(src=src, option=option))
        subprocess.run(['ninja', '-C', build, 'bin/builder'], check=True, stdout=subprocess.DEVNULL)
        return src, build

    @staticmethod
    def write(folder, name, text):
        with open(os.path.join(folder, name), 'w', encoding='utf-8') as f:
            f.write(text)

    def run_cache(self, src, build, mode, env=None):
        return subprocess.run(['python3', os.path.join(src, 'scripts', 'data-cache.py'), mode, build, 'data_target'],
                              check=True, stdout=subprocess.PIPE, env=env or self.env, text=True).stdout

    def key(self, src, build, env=None):
        return self.run_cache(src, build, 'key', env).strip()

    def runs(self, name):
        path = os.path.join(self.top, name, 'runs.log')
        return len(open(path).read().splitlines()) if os.path.exists(path) else 0

    def test_each_input_changes_the_key(self):
        src, build = self.tree('a')
        first = self.key(src, build)
        self.assertEqual(len(first), 64)
        self.assertEqual(self.key(src, build), first)
        changes = [
            ('data file', lambda: self.write(src, 'data/words.txt', 'あう\n')),
            ('data script', lambda: self.write(src, 'data/make.sh', MAKE_SH + '# a comment\n')),
            ('builder program', lambda: self.write(build, 'bin/builder', 'builder 2\n')),
            ('command option', lambda: self.write(build, 'build.ninja', BUILD_NINJA.format(src=src, option='-b'))),
        ]
        seen = {first}
        for what, change in changes:
            with self.subTest(what):
                change()
                k = self.key(src, build)
                self.assertNotIn(k, seen)
                seen.add(k)
        with self.subTest('SOURCE_DATE_EPOCH'):
            k = self.key(src, build, dict(self.env, SOURCE_DATE_EPOCH='1700000000'))
            self.assertNotIn(k, seen)

    def test_another_checkout_with_the_same_inputs_has_the_same_key(self):
        self.assertEqual(self.key(*self.tree('a')), self.key(*self.tree('b')))

    def test_a_hit_gives_the_files_without_running_the_builder(self):
        src, build = self.tree('a')
        self.assertIn('miss', self.run_cache(src, build, 'build'))
        self.assertEqual(self.runs('a'), 1)
        made = open(os.path.join(build, 'share', 'out.dic'), encoding='utf-8').read()
        self.assertEqual(made, 'あい\nbuilder 1\n-a\n')

        src, build = self.tree('b')
        self.assertIn('hit', self.run_cache(src, build, 'build'))
        self.assertEqual(self.runs('b'), 0)
        self.assertEqual(open(os.path.join(build, 'share', 'out.dic'), encoding='utf-8').read(), made)

        # A changed data file: built again, never the stored file.
        src, build = self.tree('c')
        self.write(src, 'data/words.txt', 'かき\n')
        self.assertIn('miss', self.run_cache(src, build, 'build'))
        self.assertEqual(self.runs('c'), 1)
        self.assertEqual(open(os.path.join(build, 'share', 'out.dic'), encoding='utf-8').read(),
                         'かき\nbuilder 1\n-a\n')


if __name__ == '__main__':
    unittest.main()
