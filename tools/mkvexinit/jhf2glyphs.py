#!/usr/bin/python3
"""Converts Hershey stroke-font data (.jhf) into the compact glyph text that mkvexinit reads.

Run once by hand when the glyph source changes; its output, data/hershey/simplex.glyphs, is
committed, so the build needs neither Python nor the hershey-fonts-data package.

    tools/mkvexinit/jhf2glyphs.py [/usr/share/hershey-fonts] > data/hershey/simplex.glyphs
    tools/mkvexinit/jhf2glyphs.py --fallback [/usr/share/hershey-fonts] > data/hershey/fallback.glyphs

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


def strokes_of(glyph):
    """The strokes of a .jhf glyph in glyph-text units (origin at the left bearing, y up), its advance."""
    left, right, strokes = glyph
    out = []
    for stroke in strokes:
        pts = [(x - left, BASELINE - y) for x, y in stroke]
        clean = [pts[0]] + [p for a, p in zip(pts, pts[1:]) if p != a]
        if len(clean) >= 2:
            out.append(clean)
    return out, right - left


def line_of(code, strokes, advance, comment):
    items = ' | '.join(' '.join(f'{x},{y}' for x, y in st) for st in strokes)
    return f'{code} {advance} : {items}   # {comment}'


def shifted(strokes, dx, dy=0):
    return [[(x + dx, y + dy) for x, y in st] for st in strokes]


def bounds(strokes):
    xs = [x for st in strokes for x, _ in st]
    ys = [y for st in strokes for _, y in st]
    return (min(xs), min(ys), max(xs), max(ys)) if xs else (0, 0, 0, 0)


# Diacritics drawn on their own, centred on x = 0 with their foot at y = 0.
MARKS = {
    0x300: [[(-2, 3), (1, 0)]],                                   # grave
    0x301: [[(2, 3), (-1, 0)]],                                   # acute
    0x302: [[(-3, 0), (0, 3), (3, 0)]],                           # circumflex
    0x303: [[(-4, 0), (-2, 2), (2, 0), (4, 2)]],                  # tilde
    0x304: [[(-3, 1), (3, 1)]],                                   # macron
    0x306: [[(-3, 3), (-2, 1), (0, 0), (2, 1), (3, 3)]],          # breve
    0x307: [[(0, 0), (0, 1)]],                                    # dot above
    0x308: [[(-3, 0), (-3, 1)], [(3, 0), (3, 1)]],                # diaeresis
    0x30A: [[(0, 0), (-1, 1), (-1, 2), (0, 3), (1, 3), (2, 2), (2, 1), (1, 0), (0, 0)]],  # ring
    0x30B: [[(0, 3), (-2, 0)], [(4, 3), (2, 0)]],                 # double acute
    0x30C: [[(-3, 3), (0, 0), (3, 3)]],                           # caron
}
BELOW_MARKS = {
    0x327: [[(0, 0), (0, -2), (2, -3), (1, -5), (-1, -5)]],       # cedilla
    0x328: [[(0, 0), (-2, -2), (-1, -4), (1, -5)]],               # ogonek
}


def main_fallback(src):
    """The fallback shape font of unicode codes: Latin-1, Latin Extended-A, Greek and Cyrillic
    made from the Hershey simplex, simplex Greek and Cyrillic glyphs, accented letters built
    from their base letter and a drawn diacritic. Read together with simplex.glyphs."""
    import unicodedata
    roman = read_jhf(os.path.join(src, 'rowmans.jhf'))
    greek = read_jhf(os.path.join(src, 'greeks.jhf'))
    cyr = read_jhf(os.path.join(src, 'cyrillic.jhf'))
    base = {chr(32 + i): strokes_of(g) for i, g in enumerate(roman)}

    def tallest(strokes):
        return max(strokes, key=lambda st: max(y for _, y in st) - min(y for _, y in st))

    # Dotless i and j: their marks replace the dot.
    dotless_i = ([tallest(base['i'][0])], base['i'][1])
    dotless_j = ([tallest(base['j'][0])], base['j'][1])
    out = [
        '# Glyphs of the fallback unicode shape font, read after simplex.glyphs; made by',
        '# tools/mkvexinit/jhf2glyphs.py --fallback from the Hershey fonts (see ACKNOWLEDGEMENT.txt).',
        '# Do not edit by hand; rerun the script. Same format as simplex.glyphs.',
        '176 = 256   # degree sign',
        '177 = 257   # plus-minus sign',
        '8709 = 258   # diameter sign',
    ]
    glyph = {}  # code -> (strokes, advance)

    # Greek: the simplex Greek letters stand where the .jhf puts Latin A..X and a..x.
    caps = [0x391 + i for i in range(17)] + [0x3A3 + i for i in range(7)]  # no code at U+03A2
    small = [0x3B1 + i for i in range(17)] + [0x3C3 + i for i in range(7)]
    for i in range(24):
        glyph[caps[i]] = strokes_of(greek[ord('A') + i - 32])
        glyph[small[i]] = strokes_of(greek[ord('a') + i - 32])
    glyph[0x3C2] = glyph[0x3C3]  # final sigma drawn as sigma
    glyph[0xB5] = glyph[0x3BC]   # micro sign

    # Cyrillic: the .jhf keeps the letters on a phonetic keyboard layout.
    upper = {'A': 'А', 'B': 'Б', 'V': 'В', 'G': 'Г', 'D': 'Д', '[': 'Е', 'H': 'Ж', 'Z': 'З', 'I': 'И',
             'E': 'Й', 'K': 'К', 'L': 'Л', 'M': 'М', 'N': 'Н', 'O': 'О', 'P': 'П', 'R': 'Р', 'S': 'С',
             'T': 'Т', 'Y': 'У', 'F': 'Ф', 'X': 'Х', '`': 'Ц', 'J': 'Ч', 'Q': 'Ш', 'W': 'Щ', ']': 'Ъ',
             '$': 'Ы', '_': 'Ь', 'C': 'Э', 'U': 'Ю', '^': 'Я'}
    lower = {'a': 'а', 'b': 'б', 'v': 'в', 'g': 'г', 'd': 'д', '{': 'е', 'h': 'ж', 'z': 'з', 'i': 'и',
             'e': 'й', 'k': 'к', 'l': 'л', 'm': 'м', 'n': 'н', 'o': 'о', 'p': 'п', 'r': 'р', 's': 'с',
             't': 'т', 'y': 'у', 'f': 'ф', 'x': 'х', '%': 'ц', 'j': 'ч', 'q': 'ш', 'w': 'щ', '|': 'ъ',
             '&': 'ы', '~': 'ь', 'c': 'э', 'u': 'ю', '}': 'я'}
    for table in (upper, lower):
        for key, letter in table.items():
            glyph[ord(letter)] = strokes_of(cyr[ord(key) - 32])

    def get(ch):
        if ch in base:
            return base[ch]
        return glyph.get(ord(ch))

    def compose(letter, marks):
        strokes, advance = letter
        strokes = [list(st) for st in strokes]
        x0, y0, x1, y1 = bounds(strokes)
        centre = (x0 + x1) // 2
        for m in marks:
            if m in MARKS:
                # Over the letter: above capitals and ascenders, over the x-height otherwise.
                foot = max(y1, 14) + 2
                strokes += shifted(MARKS[m], centre, foot)
            elif m in BELOW_MARKS:
                strokes += shifted(BELOW_MARKS[m], centre, 0)
            else:
                return None
        return strokes, advance

    def join(parts):
        strokes, pen = [], 0
        for st, adv in parts:
            strokes += shifted(st, pen)
            pen += adv
        return strokes, pen

    def with_bar(letter, y, x0=None, x1=None):
        strokes, advance = letter
        bx0, _, bx1, _ = bounds(strokes)
        return strokes + [[(bx0 - 1 if x0 is None else x0, y), (bx1 + 1 if x1 is None else x1, y)]], advance

    def rotated(letter):
        strokes, advance = letter
        x0, y0, x1, y1 = bounds(strokes)
        return [[(x0 + x1 - x, y0 + y1 - y - 7) for x, y in st] for st in strokes], advance

    special = {
        0xA0: ([], base[' '][1]),
        0xA1: rotated(base['!']),
        0xBF: rotated(base['?']),
        0xA2: with_bar(base['c'], 7),
        0xA6: base['|'],
        0xAA: base['a'],
        0xBA: base['o'],
        0xAD: base['-'],
        0xB7: ([[(4, 10), (4, 11)]], 8),
        0xD7: ([[(4, 3), (14, 13)], [(14, 3), (4, 13)]], 18),
        0xF7: ([[(3, 9), (17, 9)], [(10, 13), (10, 14)], [(10, 4), (10, 5)]], 20),
        0xAB: ([[(8, 13), (4, 8), (8, 3)], [(13, 13), (9, 8), (13, 3)]], 16),
        0xBB: ([[(4, 13), (8, 8), (4, 3)], [(9, 13), (13, 8), (9, 3)]], 16),
        0xAC: ([[(3, 10), (17, 10), (17, 6)]], 20),
        0xAF: (shifted(MARKS[0x304], 5, 21), 10),
        0xB4: (shifted(MARKS[0x301], 5, 18), 10),
        0xA8: (shifted(MARKS[0x308], 5, 18), 10),
        0xB8: (shifted(BELOW_MARKS[0x327], 5, 0), 10),
        0xD0: with_bar(base['D'], 11, 1, 8),
        0x110: with_bar(base['D'], 11, 1, 8),
        0x111: with_bar(base['d'], 18, 11, 19),
        0xD8: (base['O'][0] + [[(2, -1), (20, 22)]], base['O'][1]),
        0xF8: (base['o'][0] + [[(2, -1), (17, 15)]], base['o'][1]),
        0x126: with_bar(base['H'], 16),
        0x127: with_bar(base['h'], 18, 1, 8),
        0x141: (base['L'][0] + [[(1, 9), (8, 14)]], base['L'][1]),
        0x142: (base['l'][0] + [[(1, 9), (7, 14)]], base['l'][1]),
        0x131: dotless_i,
        0x138: base['k'],
        0x13F: (base['L'][0] + [[(10, 10), (10, 11)]], base['L'][1]),
        0x140: (base['l'][0] + [[(7, 10), (7, 11)]], base['l'][1] + 3),
        0x14A: base['N'],
        0x166: with_bar(base['T'], 11, 4, 12),
        0x167: with_bar(base['t'], 8, 2, 9),
        0x149: join([([[(2, 21), (1, 17)]], 4), base['n']]),
        0x14B: base['n'],
        0x17F: base['f'],
        0xDE: base['P'],
        0xFE: base['p'],
        0xF0: base['d'],
        # No Hershey glyph is a sharp s: a stem rising into a hooked top bowl over a lower bowl,
        # open at the foot of the stem, so that it is never read as a capital B.
        0xDF: ([[(4, 0), (4, 15), (5, 18), (7, 20), (10, 21), (12, 21), (14, 20), (15, 18), (15, 16), (14, 14),
                 (12, 13), (9, 13)],
                [(12, 13), (15, 12), (17, 10), (18, 7), (18, 5), (17, 2), (15, 1), (13, 0), (10, 0)]], 21),
        0xC6: join([base['A'], base['E']]),
        0xE6: join([base['a'], base['e']]),
        0x152: join([base['O'], base['E']]),
        0x153: join([base['o'], base['e']]),
        0xA9: ([[(3, 10), (4, 15), (8, 19), (12, 19), (16, 15), (17, 10), (16, 5), (12, 1), (8, 1), (4, 5), (3, 10)],
                [(13, 12), (12, 14), (10, 15), (8, 14), (7, 12), (7, 8), (8, 6), (10, 5), (12, 6), (13, 8)]], 20),
        0xAE: ([[(3, 10), (4, 15), (8, 19), (12, 19), (16, 15), (17, 10), (16, 5), (12, 1), (8, 1), (4, 5), (3, 10)],
                [(8, 5), (8, 15), (11, 15), (12, 14), (12, 11), (11, 10), (8, 10)], [(10, 10), (12, 5)]], 20),
        0xA7: base['S'],
        0xB6: base['P'],
        0xA3: with_bar(base['L'], 10, 1, 9),
        0xA5: with_bar(with_bar(base['Y'], 9, 4, 14), 6, 4, 14),
        0xA4: base['o'],
    }
    for code in range(0xA0, 0x180):
        if code in special:
            glyph.setdefault(code, special[code])
            continue
        d = unicodedata.decomposition(chr(code))
        if not d:
            continue
        parts = d.split()
        if parts[0] == '<compat>' or parts[0] == '<super>' or parts[0] == '<fraction>':
            chars = [chr(int(x, 16)) for x in parts[1:]]
            chars = ['/' if c == '\u2044' else c for c in chars]
            pieces = [get(c) for c in chars]
            if all(pieces):
                glyph[code] = join(pieces)
            continue
        if parts[0].startswith('<'):
            continue
        first = chr(int(parts[0], 16))
        letter = dotless_i if first == 'i' else dotless_j if first == 'j' else get(first)
        if not letter:
            continue
        marks = [int(x, 16) for x in parts[1:]]
        made = compose(letter, marks)
        if made:
            glyph[code] = made
    # Cyrillic letters with marks over their base letter.
    glyph[0x401] = compose(glyph[0x415], [0x308])
    glyph[0x451] = compose(glyph[0x435], [0x308])
    for code in sorted(glyph):
        strokes, advance = glyph[code]
        out.append(line_of(code, strokes, advance, f'U+{code:04X} {unicodedata.name(chr(code), "")}'.strip()))
    sys.stdout.write('\n'.join(out) + '\n')


def main():
    if len(sys.argv) > 1 and sys.argv[1] == '--fallback':
        main_fallback(sys.argv[2] if len(sys.argv) > 2 else '/usr/share/hershey-fonts')
        return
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
