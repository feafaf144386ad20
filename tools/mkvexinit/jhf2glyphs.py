#!/usr/bin/python3
"""Converts Hershey stroke-font data (.jhf) into the compact glyph text that mkvexinit reads.

Run once by hand when the glyph source changes; its output, data/hershey/simplex.glyphs, is
committed, so the build needs neither Python nor the hershey-fonts-data package.

    tools/mkvexinit/jhf2glyphs.py [/usr/share/hershey-fonts] > data/hershey/simplex.glyphs

Only the .jhf data files are read; nothing of the package's library is used.
"""
import os
import sys

# Hershey coordinates grow downwards and put the baseline of the Roman fonts at y = 9
# (capitals reach y = -12, so they are 21 units high: the built-in fonts' "above").
BASELINE = 9


def read_jhf(path):
    """The glyphs of a .jhf file in file order: (left, right, strokes), strokes as point lists.

    A record is a 5-column glyph number, a 3-column pair count and that many two-letter pairs;
    long records continue on the next line, so the lines are joined before the counts are used.
    """
    with open(path, 'rb') as f:
        text = ''.join(line.rstrip('\r\n') for line in f.read().decode('ascii').split('\n'))
    glyphs = []
    pos = 0
    while pos < len(text):
        count = int(text[pos + 5:pos + 8])
        body = text[pos + 8:pos + 8 + 2 * count]
        pos += 8 + 2 * count
        if len(body) != 2 * count:
            sys.exit(f'{path}: truncated record')
        left, right = ord(body[0]) - ord('R'), ord(body[1]) - ord('R')
        strokes, cur = [], []
        for k in range(2, len(body), 2):
            pair = body[k:k + 2]
            if pair == ' R':  # pen up
                if cur:
                    strokes.append(cur)
                cur = []
                continue
            cur.append((ord(pair[0]) - ord('R'), ord(pair[1]) - ord('R')))
        if cur:
            strokes.append(cur)
        glyphs.append((left, right, strokes))
    return glyphs


def glyph_line(code, glyph, comment):
    """One glyph as a line of the glyph text: origin at the left bearing on the baseline, y up."""
    left, right, strokes = glyph
    items = []
    for stroke in strokes:
        pts = [(x - left, BASELINE - y) for x, y in stroke]
        # Drop repeated points; a stroke that does not move draws nothing.
        clean = [pts[0]] + [p for a, p in zip(pts, pts[1:]) if p != a]
        if len(clean) >= 2:
            items.append(' '.join(f'{x},{y}' for x, y in clean))
    return f'{code} {right - left} : ' + ' | '.join(items) + f'   # {comment}'


def main():
    src = sys.argv[1] if len(sys.argv) > 1 else '/usr/share/hershey-fonts'
    roman = read_jhf(os.path.join(src, 'rowmans.jhf'))      # Roman Simplex, codes 32..127
    math = read_jhf(os.path.join(src, 'mathlow.jhf'))       # mathematical symbols
    out = [
        '# Glyphs of the built-in SIMPLEX font, made by tools/mkvexinit/jhf2glyphs.py from the',
        '# Hershey fonts (see ACKNOWLEDGEMENT.txt beside this file). Do not edit by hand; rerun the script.',
        '#',
        '# One glyph per line:  code advance[,advance-y] : item | item | ...   # comment',
        '# Font units, origin at the glyph start on the baseline, y up; capitals are 21 high.',
        '# An item is a polyline "x,y x,y ..." drawn with the pen down, or "circle cx,cy r", or',
        '# "arc cx,cy r start-octant octants" (counter-clockwise; negative octants clockwise).',
        '# After the items the pen moves, up, to the advance.',
        '10 0,-34 :   # line feed: down one line, back to the start',
    ]
    for code in range(32, 127):
        out.append(glyph_line(code, roman[code - 32], repr(chr(code))))
    out.append(glyph_line(256, roman[127 - 32], 'degree sign (Hershey 718)'))
    out.append(glyph_line(257, math[ord('!') - 32], 'plus-minus sign (mathlow)'))
    # No Hershey glyph is a slashed circle, so the diameter sign is a circle with a stroke across.
    out.append('258 22 : circle 11,10 7 | 3,0 19,20   # diameter sign')
    sys.stdout.write('\n'.join(out) + '\n')


if __name__ == '__main__':
    main()
