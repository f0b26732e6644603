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


def write(path, header, rows):
    """Writes the table (its header line or lines, then each row's fields) through a temporary
    file, so a failed refresh leaves the committed table as it was."""
    tmp = path + '.tmp'
    with open(tmp, 'w', encoding='utf-8', newline='\n') as fh:
        fh.write(header)
        for f in rows:
            fh.write('\t'.join(str(x) for x in f) + '\n')
    os.replace(tmp, path)
