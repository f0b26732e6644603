"""The committed tables under data/maindic: tab-separated rows, '#' comment lines."""
import os


def rows(path, width):
    """Each row's fields, numbered from line 1; nothing when the file is missing. A row of
    another width is an error."""
    if not os.path.exists(path):
        return
    with open(path, encoding='utf-8') as fh:
        for n, line in enumerate(fh, 1):
            if line.startswith('#') or not line.strip():
                continue
            f = line.rstrip('\n').split('\t')
            if len(f) != width:
                raise ValueError('%s:%d: expected %d fields, found %d' % (path, n, width, len(f)))
            yield f
