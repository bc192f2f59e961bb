#!/usr/bin/env python3
"""Writes the drawings that scripts/make-metafiles.sh has other programs
export as metafiles: vector drawings (svg) of text, dashes, gradients and
pictures and plain ones of shapes on pages of every unit, office drawings (fodg) of pages of shapes, text and pictures,
and spreadsheets (fods) of the series that scripts/make-office-charts.py
charts, each named for its chart: smooth series of tens to hundreds of rows
(fods), or long ones of noise and random walks, thousands of rows (dense).

    make-metafile-sources.py svg|fodg|fods|dense FOLDER
"""
import base64
import math
import os
import random
import struct
import subprocess
import sys
import tempfile
import zlib


def png_bytes(width, height):
    """A picture of soft colour bands with a disc, as PNG."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            inside = (x - width / 2) ** 2 + (y - height / 2) ** 2 < (min(width, height) / 3) ** 2
            r = 255 if inside else (x * 255 // max(width - 1, 1))
            g = (y * 255 // max(height - 1, 1))
            b = 80 if inside else 200
            rows += bytes((r, g, b))

    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', zlib.compress(bytes(rows)))
            + chunk(b'IEND', b''))


def jpeg_bytes(width, height):
    """The same picture as JPEG, coded by ImageMagick."""
    with tempfile.TemporaryDirectory() as d:
        png, jpg = os.path.join(d, 'p.png'), os.path.join(d, 'p.jpg')
        with open(png, 'wb') as f:
            f.write(png_bytes(width, height))
        subprocess.run(['convert', png, '-quality', '85', jpg], check=True)
        with open(jpg, 'rb') as f:
            return f.read()


def data_uri(kind, data):
    return 'data:image/%s;base64,%s' % (kind, base64.b64encode(data).decode())


def svg_document(width, height, background, parts):
    """A drawing of Width x Height on a rectangle of the background colour."""
    return '\n'.join(
        ['<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" '
         'width="%d" height="%d" viewBox="0 0 %d %d">' % (width, height, width, height),
         '<rect width="%d" height="%d" fill="%s"/>' % (width, height, background)] + parts +
        ['</svg>'])


def svg_text():
    out = []
    words = ('The quick brown fox jumps over the lazy dog while the metafile records '
             'every glyph of it in turn').split()
    y = 40
    for i, (family, size, weight, style) in enumerate([
            ('DejaVu Sans', 12, 'normal', 'normal'), ('DejaVu Serif', 14, 'bold', 'normal'),
            ('DejaVu Sans Mono', 10, 'normal', 'normal'), ('DejaVu Sans', 18, 'normal', 'italic'),
            ('Nimbus Roman', 16, 'normal', 'normal'), ('DejaVu Sans', 8, 'normal', 'normal')]):
        for line in range(6):
            text = ' '.join(words[(line + i) % 5:]) + ' %d' % line
            out.append('<text x="30" y="%d" font-family="%s" font-size="%d" font-weight="%s" '
                       'font-style="%s" fill="#%02x3060">%s</text>' %
                       (y, family, size, weight, style, 40 * i, text))
            y += size + 4
        y += 10
    for angle in (-30, 45, 90):
        out.append('<text x="450" y="600" font-family="DejaVu Sans" font-size="20" '
                   'transform="rotate(%d 450 600)" fill="#805000">Turned %d</text>' % (angle, angle))
    out.append('<path id="arc" d="M 60 720 Q 300 620 540 720" fill="none" stroke="#ccc"/>')
    out.append('<text font-family="DejaVu Sans" font-size="16"><textPath xlink:href="#arc">'
               'Text along a curve, one glyph at a time</textPath></text>')
    return svg_document(600, 800, 'white', out)


def svg_dashes():
    out = []
    # A chart's dotted grid: one-pixel dots along thin lines.
    for x in range(40, 621, 20):
        out.append('<line x1="%d" y1="20" x2="%d" y2="460" stroke="#888" stroke-width="1" '
                   'stroke-dasharray="1 3"/>' % (x, x))
    for y in range(20, 461, 20):
        out.append('<line x1="40" y1="%d" x2="620" y2="%d" stroke="#888" stroke-width="1" '
                   'stroke-dasharray="1 3"/>' % (y, y))
    dashes = ['8 4', '2 2', '12 3 3 3', '1 6', '20 5 5 5 5 5']
    for i, dash in enumerate(dashes):
        for cap, join in (('butt', 'miter'), ('round', 'round'), ('square', 'bevel')):
            k = i * 3 + ['butt', 'round', 'square'].index(cap)
            pts = ' '.join('%d,%d' % (60 + j * 40, 40 + k * 28 + (j % 2) * 18) for j in range(14))
            out.append('<polyline points="%s" fill="none" stroke="hsl(%d,70%%,40%%)" '
                       'stroke-width="%d" stroke-dasharray="%s" stroke-linecap="%s" '
                       'stroke-linejoin="%s"/>' % (pts, k * 23, 1 + k % 4, dash, cap, join))
    return svg_document(640, 480, 'white', out)


def svg_gradients():
    out = ['<defs>']
    for i in range(6):
        out.append('<linearGradient id="l%d" x1="0" y1="0" x2="%d" y2="1">'
                   '<stop offset="0" stop-color="hsl(%d,80%%,50%%)"/>'
                   '<stop offset="0.5" stop-color="white"/>'
                   '<stop offset="1" stop-color="hsl(%d,80%%,30%%)"/></linearGradient>' %
                   (i, i % 2, i * 60, i * 60 + 120))
        out.append('<radialGradient id="r%d" cx="0.4" cy="0.4" r="0.6">'
                   '<stop offset="0" stop-color="white"/>'
                   '<stop offset="1" stop-color="hsl(%d,70%%,40%%)"/></radialGradient>' % (i, i * 60))
    out.append('</defs><rect width="500" height="500" fill="url(#l0)"/>')
    for i in range(6):
        out.append('<rect x="%d" y="20" width="70" height="200" rx="10" fill="url(#l%d)" '
                   'stroke="black"/>' % (20 + i * 78, i))
        out.append('<circle cx="%d" cy="340" r="36" fill="url(#r%d)"/>' % (55 + i * 78, i))
    out.append('<ellipse cx="250" cy="450" rx="220" ry="30" fill="url(#r3)" stroke="#333" '
               'stroke-dasharray="6 3"/>')
    return svg_document(500, 500, 'white', out)


def svg_pictures():
    png = data_uri('png', png_bytes(160, 120))
    jpg = data_uri('jpeg', jpeg_bytes(200, 150))
    out = []
    out.append('<image x="20" y="20" width="240" height="180" xlink:href="%s"/>' % png)
    out.append('<image x="300" y="30" width="260" height="195" xlink:href="%s"/>' % jpg)
    out.append('<image x="80" y="220" width="120" height="90" transform="rotate(-12 140 265)" '
               'xlink:href="%s"/>' % jpg)
    out.append('<image x="360" y="250" width="64" height="48" xlink:href="%s"/>' % png)
    out.append('<text x="300" y="380" font-family="DejaVu Sans" font-size="18" '
               'text-anchor="middle">Pictures in a drawing</text>')
    return svg_document(600, 400, '#eef', out)


def svg_chart():
    """A chart drawn in the editor: a dotted grid, three series with marks, a key."""
    out = []
    for x in range(60, 601, 27):
        out.append('<path d="M %d 40 V 420" stroke="#999" stroke-width="0.5" '
                   'stroke-dasharray="0.5 2"/>' % x)
    for y in range(40, 421, 19):
        out.append('<path d="M 60 %d H 600" stroke="#999" stroke-width="0.5" '
                   'stroke-dasharray="0.5 2"/>' % y)
    colours = ['#c00', '#070', '#00c']
    for s in range(3):
        pts = [(60 + i * 5.4, 230 - 150 * math.sin(i * 0.12 + s * 2)) for i in range(101)]
        out.append('<polyline fill="none" stroke="%s" stroke-width="1.5" points="%s"/>' %
                   (colours[s], ' '.join('%.1f,%.1f' % p for p in pts)))
        for p in pts[::2]:
            out.append('<circle cx="%.1f" cy="%.1f" r="2" fill="none" stroke="%s"/>' %
                       (p[0], p[1], colours[s]))
        out.append('<text x="520" y="%d" font-family="DejaVu Sans" font-size="11">series %d</text>'
                   % (60 + s * 16, s + 1))
    return svg_document(640, 480, 'white', out)


OFFICE_NS = (
    'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
    'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
    'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" '
    'xmlns:chart="urn:oasis:names:tc:opendocument:xmlns:chart:1.0" '
    'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
    'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
    'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
    'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
    'xmlns:xlink="http://www.w3.org/1999/xlink"')


def office_document(styles, automatic, page, width='21cm', height='29.7cm'):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<office:document %s office:version="1.3" '
            'office:mimetype="application/vnd.oasis.opendocument.graphics">'
            '<office:styles>%s</office:styles><office:automatic-styles>'
            '<style:page-layout style:name="pm"><style:page-layout-properties fo:margin-top="0cm" '
            'fo:margin-bottom="0cm" fo:margin-left="0cm" fo:margin-right="0cm" fo:page-width="%s" '
            'fo:page-height="%s"/></style:page-layout>%s</office:automatic-styles>'
            '<office:master-styles><style:master-page style:name="Default" '
            'style:page-layout-name="pm"/></office:master-styles>'
            '<office:body><office:drawing><draw:page draw:name="page1" '
            'draw:master-page-name="Default">%s</draw:page></office:drawing></office:body>'
            '</office:document>' % (OFFICE_NS, styles, width, height, automatic, page))


def drawing_page(name):
    styles = ('<draw:gradient draw:name="g1" draw:style="linear" draw:start-color="#1e6fd9" '
              'draw:end-color="#ffffff" draw:angle="450"/>'
              '<draw:gradient draw:name="g2" draw:style="radial" draw:start-color="#ffcc00" '
              'draw:end-color="#a02000" draw:cx="40%" draw:cy="40%"/>'
              '<draw:hatch draw:name="h1" draw:style="double" draw:color="#204080" '
              'draw:distance="0.15cm" draw:rotation="450"/>'
              '<draw:stroke-dash draw:name="d1" draw:style="rect" draw:dots1="2" '
              'draw:dots1-length="0.3cm" draw:dots2="1" draw:dots2-length="0.05cm" '
              'draw:distance="0.1cm"/>'
              '<draw:stroke-dash draw:name="d2" draw:style="round" draw:dots1="1" '
              'draw:distance="0.05cm"/>')
    auto = ('<style:style style:name="gl" style:family="graphic"><style:graphic-properties '
            'draw:fill="gradient" draw:fill-gradient-name="g1" svg:stroke-color="#000000"/></style:style>'
            '<style:style style:name="gr" style:family="graphic"><style:graphic-properties '
            'draw:fill="gradient" draw:fill-gradient-name="g2" draw:stroke="dash" '
            'draw:stroke-dash="d1" svg:stroke-width="0.05cm"/></style:style>'
            '<style:style style:name="ha" style:family="graphic"><style:graphic-properties '
            'draw:fill="hatch" draw:fill-hatch-name="h1" draw:fill-hatch-solid="true" '
            'draw:fill-color="#fff0c0"/></style:style>'
            '<style:style style:name="dl" style:family="graphic"><style:graphic-properties '
            'draw:stroke="dash" draw:stroke-dash="d2" svg:stroke-width="0.03cm" '
            'svg:stroke-color="#606060" draw:fill="none"/></style:style>'
            '<style:style style:name="tx" style:family="graphic"><style:graphic-properties '
            'draw:stroke="none" draw:fill="none"/></style:style>'
            '<style:style style:name="tp" style:family="paragraph"><style:text-properties '
            'fo:font-size="12pt" style:font-name="DejaVu Sans" fo:font-family="\'DejaVu Sans\'"/>'
            '</style:style>')
    shapes = []
    if name in ('shapes', 'all'):
        for i in range(4):
            shapes.append('<draw:rect draw:style-name="gl" svg:x="%.1fcm" svg:y="1cm" svg:width="4cm" '
                          'svg:height="3cm"/>' % (1 + i * 4.8))
            shapes.append('<draw:ellipse draw:style-name="gr" svg:x="%.1fcm" svg:y="5cm" '
                          'svg:width="4cm" svg:height="3cm"/>' % (1 + i * 4.8))
        shapes.append('<draw:polygon draw:style-name="ha" svg:x="1cm" svg:y="9cm" svg:width="18cm" '
                      'svg:height="5cm" svg:viewBox="0 0 18000 5000" draw:points="0,5000 3000,0 '
                      '6000,3500 9000,500 12000,4000 15000,1000 18000,5000"/>')
    if name in ('grid', 'all'):
        for i in range(40):
            shapes.append('<draw:line draw:style-name="dl" svg:x1="1cm" svg:y1="%.2fcm" '
                          'svg:x2="20cm" svg:y2="%.2fcm"/>' % (15 + i * 0.3, 15 + i * 0.3))
        for i in range(64):
            shapes.append('<draw:line draw:style-name="dl" svg:x1="%.2fcm" svg:y1="15cm" '
                          'svg:x2="%.2fcm" svg:y2="27cm"/>' % (1 + i * 0.3, 1 + i * 0.3))
    if name in ('text', 'all'):
        paragraphs = ''.join('<text:p text:style-name="tp">Paragraph %d of a page of text, set in the '
                             'office drawing program and exported as a metafile with its glyphs.'
                             '</text:p>' % i for i in range(12))
        shapes.append('<draw:frame draw:style-name="tx" svg:x="1cm" svg:y="15cm" svg:width="19cm" '
                      'svg:height="12cm"><draw:text-box>%s</draw:text-box></draw:frame>' % paragraphs)
    if name in ('pictures', 'all'):
        for i, (kind, data) in enumerate((('png', png_bytes(160, 120)), ('jpeg', jpeg_bytes(200, 150)))):
            shapes.append('<draw:frame svg:x="%dcm" svg:y="%dcm" svg:width="8cm" svg:height="6cm">'
                          '<draw:image><office:binary-data>%s</office:binary-data></draw:image>'
                          '</draw:frame>' % (1 + i * 10, 1 if name == 'pictures' else 20,
                                             base64.b64encode(data).decode()))
    return office_document(styles, auto, ''.join(shapes))


def smooth_values(rows, series):
    """A sine for each series, with a small ripple."""
    return [[12 + c * 3 + 9 * math.sin(r * 6.0 / rows + c * 1.7) + (r * 7 + c * 3) % 5 * 0.4
             for c in range(series)] for r in range(rows)]


def dense_values(rows, series, data):
    """Noise (uniform, 0 to 10) or random walks (steps of -0.5 to 0.5 from 10),
    the same for every run: the generator is seeded."""
    rnd = random.Random(87)
    if data == 'noise':
        return [[10 * rnd.random() for _ in range(series)] for _ in range(rows)]
    walk = [10.0] * series
    out = []
    for _ in range(rows):
        walk = [w + rnd.random() - 0.5 for w in walk]
        out.append(walk)
    return out


def spreadsheet(values):
    """A sheet of the Values' columns under their names, each row numbered."""
    series = len(values[0])
    header = '<table:table-row><table:table-cell/>' + ''.join(
        '<table:table-cell office:value-type="string"><text:p>Series %d</text:p>'
        '</table:table-cell>' % (c + 1) for c in range(series)) + '</table:table-row>'
    body = []
    for r, row in enumerate(values):
        cells = ['<table:table-cell office:value-type="float" office:value="%d"/>' % (r + 1)]
        for v in row:
            cells.append('<table:table-cell office:value-type="float" office:value="%.3f"/>' % v)
        body.append('<table:table-row>%s</table:table-row>' % ''.join(cells))
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<office:document %s office:version="1.3" '
            'office:mimetype="application/vnd.oasis.opendocument.spreadsheet"><office:body>'
            '<office:spreadsheet><table:table table:name="Data">%s%s</table:table>'
            '</office:spreadsheet></office:body></office:document>' %
            (OFFICE_NS, header, ''.join(body)))


# The spreadsheet charts: kind, rows, series, grid, minor grid, size in
# hundredths of a millimetre.
SHEET_CHARTS = [
    ('line', 30, 3, 'dotted', False, (16000, 10000)),
    ('line', 100, 3, 'dotted', True, (12000, 9000)),
    ('marks', 40, 3, 'dotted', False, (16000, 10000)),
    ('marks', 300, 4, 'dotted', False, (25000, 15000)),
    ('marks', 20, 2, 'solid', False, (8000, 6000)),
    ('bar', 12, 3, 'dotted', False, (16000, 10000)),
    ('bar', 60, 4, 'dotted', True, (20000, 12000)),
    ('bar', 200, 2, 'solid', False, (25000, 12000)),
    ('area', 50, 3, 'dotted', False, (16000, 10000)),
    ('area', 150, 2, 'dotted', True, (9000, 6000)),
    ('scatter', 200, 3, 'dotted', True, (16000, 12000)),
    ('line', 500, 2, 'none', False, (30000, 18000)),
]

# Plain drawings that both kinds of metafile carry whole (no gradients,
# transparency, filters or pictures): each a page of its own size, given in
# one of the units a drawing may have (pixels, millimetres, inches, points,
# centimetres), with a view box of units of their own, so that each export
# maps its drawing onto its frame from units of another scale. Width,
# height, unit, view-box units per page unit, seed.
PLAIN_PAGES = [
    (400, 200, 'px', 1, 1), (640, 480, 'px', 1, 2), (300, 500, 'px', 2, 3),
    (210, 297, 'mm', 1, 4), (100, 60, 'mm', 10, 5), (297, 210, 'mm', 0.5, 6),
    (8.5, 11, 'in', 100, 7), (4, 3, 'in', 96, 8), (6, 2, 'in', 1000, 9),
    (500, 300, 'pt', 1, 10), (200, 400, 'pt', 4, 11), (12, 9, 'cm', 100, 12),
    (20, 8, 'cm', 10, 13), (1200, 900, 'px', 1, 14), (150, 150, 'px', 1, 15),
    (5, 5, 'in', 72, 16),
]


def svg_plain(width, height, unit, scale, seed):
    """A page of Width x Height Unit (a view box of Scale units for each) of
    a frame, rectangles, circles, ellipses, polygons, stars, open lines of
    several widths, curves and a line of text, in a seeded layout."""
    rnd = random.Random(seed)
    w, h = width * scale, height * scale
    size = min(w, h)
    colours = ['#c0392b', '#2980b9', '#27ae60', '#f39c12', '#8e44ad', '#16a085', '#2c3e50']
    out = ['<rect x="%g" y="%g" width="%g" height="%g" fill="none" stroke="#000000" '
           'stroke-width="%g"/>' % (size / 100, size / 100, w - size / 50, h - size / 50, size / 50)]
    for _ in range(6):
        x, y = rnd.uniform(0.05, 0.7) * w, rnd.uniform(0.05, 0.7) * h
        out.append('<rect x="%g" y="%g" width="%g" height="%g" fill="%s" stroke="#000000" '
                   'stroke-width="%g"/>' % (x, y, rnd.uniform(0.1, 0.25) * w, rnd.uniform(0.1, 0.25) * h,
                                           rnd.choice(colours), size / 200))
    for _ in range(4):
        out.append('<circle cx="%g" cy="%g" r="%g" fill="%s"/>' % (
            rnd.uniform(0.2, 0.8) * w, rnd.uniform(0.2, 0.8) * h, rnd.uniform(0.04, 0.12) * size,
            rnd.choice(colours)))
        out.append('<ellipse cx="%g" cy="%g" rx="%g" ry="%g" fill="%s" stroke="%s" '
                   'stroke-width="%g"/>' % (
                       rnd.uniform(0.2, 0.8) * w, rnd.uniform(0.2, 0.8) * h, rnd.uniform(0.05, 0.15) * w,
                       rnd.uniform(0.03, 0.1) * h, rnd.choice(colours), rnd.choice(colours), size / 150))
    for points in (5, 7):
        cx, cy, r = rnd.uniform(0.3, 0.7) * w, rnd.uniform(0.3, 0.7) * h, rnd.uniform(0.1, 0.2) * size
        star = ' '.join('%g,%g' % (cx + (r if i % 2 == 0 else r / 2.5) * math.sin(i * math.pi / points),
                                   cy - (r if i % 2 == 0 else r / 2.5) * math.cos(i * math.pi / points))
                        for i in range(2 * points))
        out.append('<polygon points="%s" fill="%s" stroke="#000000" stroke-width="%g"/>' % (
            star, rnd.choice(colours), size / 300))
    for i in range(5):
        line = ' '.join('%g,%g' % (x * w / 20, h * (0.5 + 0.4 * math.sin(x / 3 + i + seed)))
                        for x in range(21))
        out.append('<polyline points="%s" fill="none" stroke="%s" stroke-width="%g"/>' % (
            line, colours[i], size / 400 * (i + 1)))
    out.append('<path d="M %g %g C %g %g %g %g %g %g" fill="none" stroke="#000000" '
               'stroke-width="%g"/>' % (0.1 * w, 0.9 * h, 0.3 * w, 0.1 * h, 0.7 * w, 1.0 * h, 0.9 * w,
                                        0.2 * h, size / 120))
    out.append('<text x="%g" y="%g" font-family="DejaVu Sans" font-size="%g" fill="#000000">'
               'Plain drawing %d</text>' % (0.05 * w, 0.12 * h, size / 12, seed))
    return '\n'.join(
        ['<svg xmlns="http://www.w3.org/2000/svg" width="%g%s" height="%g%s" viewBox="0 0 %g %g">'
         % (width, unit, height, unit, w, h), '<rect width="%g" height="%g" fill="white"/>' % (w, h)]
        + out + ['</svg>'])


# The charts of long series: kind, rows, series, data (noise or walk), grid,
# stacked, size in hundredths of a millimetre.
DENSE_CHARTS = [
    ('line', 5000, 1, 'noise', 'ydotted', False, (25000, 15000)),
    ('line', 5000, 2, 'walk', 'ysolid', False, (25000, 15000)),
    ('line', 2000, 3, 'noise', 'ydotted', False, (12000, 9000)),
    ('area', 5000, 3, 'walk', 'ydotted', True, (25000, 15000)),
    ('area', 3000, 1, 'noise', 'ysolid', False, (16000, 10000)),
    ('bar', 2000, 1, 'noise', 'ydotted', False, (25000, 15000)),
    ('bar', 5000, 1, 'walk', 'none', False, (16000, 10000)),
    ('scatter', 2000, 2, 'noise', 'dotted', False, (16000, 12000)),
]


def main():
    what, folder = sys.argv[1], sys.argv[2]
    files = {}
    if what == 'svg':
        files = {'drawn-text.svg': svg_text(), 'drawn-dashes.svg': svg_dashes(),
                 'drawn-gradients.svg': svg_gradients(), 'drawn-pictures.svg': svg_pictures(),
                 'drawn-chart.svg': svg_chart()}
        for page in PLAIN_PAGES:
            files['drawn-plain-%02d-%g%s.svg' % (page[4], page[0], page[2])] = svg_plain(*page)
    elif what == 'fodg':
        for name in ('shapes', 'grid', 'text', 'pictures', 'all'):
            files['page-%s.fodg' % name] = drawing_page(name)
    elif what == 'fods':
        for i, (kind, rows, series, grid, minor, size) in enumerate(SHEET_CHARTS):
            name = 'calc-%02d-%s-%d-%s%s-%dx%d.fods' % (i, kind, rows, grid, '-minor' if minor else '',
                                                        size[0], size[1])
            files[name] = spreadsheet(smooth_values(rows, series))
    elif what == 'dense':
        for i, (kind, rows, series, data, grid, stacked, size) in enumerate(DENSE_CHARTS):
            name = 'calc-%02d-%s-%d-%s-%s%s-%dx%d.fods' % (i, kind, rows, grid, data,
                                                         '-stacked' if stacked else '',
                                                         size[0], size[1])
            files[name] = spreadsheet(dense_values(rows, series, data))
    else:
        sys.exit('usage: make-metafile-sources.py svg|fodg|fods|dense FOLDER')
    for name, text in files.items():
        with open(os.path.join(folder, name), 'w') as f:
            f.write(text)


if __name__ == '__main__':
    main()
