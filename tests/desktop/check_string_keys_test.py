#!/usr/bin/env python3
"""The string-key check on small fixtures: a key without its string and an identifier key
that is its own string fail; a complete table passes."""
import os
import subprocess
import sys
import tempfile

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts', 'check-string-keys.py')


def run(folder, table, source, extra=()):
    with open(os.path.join(folder, 't.strings'), 'w', encoding='utf-8') as f:
        f.write(table)
    with open(os.path.join(folder, 's.cpp'), 'w', encoding='utf-8') as f:
        f.write(source)
    p = subprocess.run([sys.executable, SCRIPT, '--table', os.path.join(folder, 't.strings'), '--call', 'L',
                        '--source', os.path.join(folder, 's.cpp')] + list(extra), capture_output=True, text=True)
    return p.returncode, p.stderr


def main():
    source = '''
      // L("commented out") is no call.
      title = L("Input");
      button = ctrl.L( "kSTR_Send" , "default");
      other = NotL("ignored");
      dynamic = L(name);
    '''
    with tempfile.TemporaryDirectory() as d:
        cases = [
            ('"Input" = "入力";\n/* "kSTR_Send" = "x"; */', 1, ['"kSTR_Send"'], ['"Input"', 'ignored', 'commented']),
            ('"Input" = "入力"; "kSTR_Send" = "kSTR_Send";', 1, ['key itself'], []),
            ('"Input" = "Input"; // a plain word may stay as it is\n"kSTR_Send" = "送信";', 0, [], []),
        ]
        failures = 0
        for table, status, present, absent in cases:
            code, err = run(d, table, source)
            ok = code == status and all(p in err for p in present) and not any(a in err for a in absent)
            if not ok:
                failures += 1
                print('FAILED: table %r gave %d: %s' % (table, code, err))
        code, err = run(d, '"Input" = "入力"; "kSTR_Send" = "送信";', source, ['--key', 'kSTR_Other'])
        if code != 1 or 'kSTR_Other' not in err:
            failures += 1
            print('FAILED: a given key without its string passed')
        # Keys found by a pattern, looked up in a property-list table.
        plist = os.path.join(d, 't.plist')
        with open(plist, 'w', encoding='utf-8') as f:
            f.write('<?xml version="1.0"?><plist version="1.0"><dict><key>kSTR_Send</key><string>送信</string>'
                    '</dict></plist>')
        with open(os.path.join(d, 'p.cpp'), 'w', encoding='utf-8') as f:
            f.write('a = T("kSTR_Send"); b = T("kSTR_Gone"); c = "kBTN_Other";')
        p = subprocess.run([sys.executable, SCRIPT, '--table', plist, '--pattern', r'"kSTR_[A-Za-z]+"',
                            '--source', os.path.join(d, 'p.cpp')], capture_output=True, text=True)
        if p.returncode != 1 or 'kSTR_Gone' not in p.stderr or 'kSTR_Send' in p.stderr or 'kBTN' in p.stderr:
            failures += 1
            print('FAILED: pattern keys: %d %s' % (p.returncode, p.stderr))
        return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
