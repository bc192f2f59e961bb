#!/usr/bin/python3
"""Has the office suite's spreadsheet chart the cells of the spreadsheets in
FOLDER (the .fods files that make-metafile-sources.py fods writes) and
export each chart as both kinds of metafile, beside its spreadsheet: the
charts a user copies out of a spreadsheet, with their data drawn.

    make-office-charts.py FOLDER

Each spreadsheet's name gives its chart:
calc-NN-KIND-ROWS-GRID[-DATA][-minor][-stacked]-WxH.fods, KIND one of line,
marks (lines with marks), bar, area, scatter; GRID dotted, solid or none,
ydotted or ysolid for lines across the values only;
DATA what the series hold (not read here); stacked series drawn one on
another; the chart's size in hundredths of a millimetre. Runs the
suite headless on a profile of its own, which it removes after. Needs
Debian's python3 with python3-uno and the suite's spreadsheet.
"""
import glob
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import uno
from com.sun.star.awt import Rectangle
from com.sun.star.beans import PropertyValue
from com.sun.star.connection import NoConnectException
from com.sun.star.table import CellRangeAddress


def prop(name, value):
    p = PropertyValue()
    p.Name, p.Value = name, value
    return p


def connect(pipe):
    """The suite's component context, once it listens on Pipe (a minute at most)."""
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext(
        'com.sun.star.bridge.UnoUrlResolver', local)
    for _ in range(600):
        try:
            return resolver.resolve('uno:pipe,name=%s;urp;StarOffice.ComponentContext' % pipe)
        except NoConnectException:
            time.sleep(0.1)
    sys.exit('make-office-charts: the office suite did not start')


def dotted(grid):
    """A grid line of round dots, grey."""
    dash = uno.createUnoStruct('com.sun.star.drawing.LineDash')
    dash.Style = uno.Enum('com.sun.star.drawing.DashStyle', 'ROUNDRELATIVE')
    dash.Dots, dash.DotLen, dash.Dashes, dash.DashLen, dash.Distance = 1, 0, 0, 0, 200
    grid.LineStyle = uno.Enum('com.sun.star.drawing.LineStyle', 'DASH')
    grid.LineDash = dash
    grid.LineColor = 0x8C8C8C


def make_chart(sheet, name, kind, rows, series, grid, minor, stacked, width, height):
    area = CellRangeAddress()
    area.Sheet, area.StartColumn, area.StartRow = 0, 0, 0
    area.EndColumn, area.EndRow = series, rows
    where = Rectangle()
    where.X, where.Y, where.Width, where.Height = 500, 500, width, height
    sheet.Charts.addNewByName(name, where, (area,), True, True)
    doc = sheet.Charts.getByName(name).EmbeddedObject
    diagram = doc.createInstance({
        'line': 'com.sun.star.chart.LineDiagram',
        'marks': 'com.sun.star.chart.LineDiagram',
        'bar': 'com.sun.star.chart.BarDiagram',
        'area': 'com.sun.star.chart.AreaDiagram',
        'scatter': 'com.sun.star.chart.XYDiagram'}[kind])
    doc.setDiagram(diagram)
    if stacked:
        diagram.Stacked = True
    doc.HasMainTitle = True
    doc.Title.String = '%s chart of %d rows' % (kind.capitalize(), rows)
    if kind in ('line', 'marks', 'scatter'):
        symbols = uno.getConstantByName('com.sun.star.chart.ChartSymbolType.' +
                                        ('NONE' if kind == 'line' else 'AUTO'))
        diagram.SymbolType = symbols
    # A grid named with a leading y has lines across the values only, as the
    # suite draws by default: over thousands of categories a line at each
    # would be a block of grey.
    values_only = grid.startswith('y')
    line = grid[1:] if values_only else grid
    diagram.HasXAxisGrid = line != 'none' and not values_only
    diagram.HasYAxisGrid = line != 'none'
    if line == 'dotted':
        if not values_only:
            dotted(diagram.XMainGrid)
        dotted(diagram.YMainGrid)
    if minor:
        diagram.HasXAxisHelpGrid = True
        diagram.HasYAxisHelpGrid = True
        dotted(diagram.XHelpGrid)
        dotted(diagram.YHelpGrid)
        diagram.YHelpGrid.LineColor = 0xC0C0C0
    doc.setModified(True)


def export(ctx, shape, path):
    for kind, media in (('emf', 'image/x-emf'), ('wmf', 'image/x-wmf')):
        exporter = ctx.ServiceManager.createInstanceWithContext(
            'com.sun.star.drawing.GraphicExportFilter', ctx)
        exporter.setSourceDocument(shape)
        exporter.filter((prop('URL', uno.systemPathToFileUrl('%s.%s' % (path, kind))),
                         prop('MediaType', media)))


def main():
    folder = os.path.abspath(sys.argv[1])
    profile = tempfile.mkdtemp()
    pipe = 'charts%d' % os.getpid()
    office = subprocess.Popen(
        ['soffice', '-env:UserInstallation=' + uno.systemPathToFileUrl(profile), '--headless',
         '--invisible', '--norestore', '--accept=pipe,name=%s;urp;' % pipe],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        ctx = connect(pipe)
        desktop = ctx.ServiceManager.createInstanceWithContext('com.sun.star.frame.Desktop', ctx)
        for fods in sorted(glob.glob(os.path.join(folder, 'calc-*.fods'))):
            base = fods[:-len('.fods')]
            parts = os.path.basename(base).split('-')
            kind, rows, grid = parts[2], int(parts[3]), parts[4]
            minor, stacked = 'minor' in parts, 'stacked' in parts
            width, height = (int(v) for v in parts[-1].split('x'))
            book = desktop.loadComponentFromURL(uno.systemPathToFileUrl(fods), '_blank', 0,
                                                (prop('Hidden', True),))
            sheet = book.Sheets.getByIndex(0)
            names = sheet.getCellRangeByName('B1:Z1').getDataArray()[0]
            series = len(names) - names.count('')
            make_chart(sheet, 'chart', kind, rows, series, grid, minor, stacked, width, height)
            export(ctx, sheet.DrawPage.getByIndex(0), base)
            book.close(True)
        try:
            desktop.terminate()
        except Exception:  # the bridge goes down as the suite ends
            pass
        office.wait(timeout=60)
    finally:
        # The command starts the suite's program as a child of its own:
        # whatever of the group is left after a failure goes with it.
        try:
            os.killpg(office.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        office.wait()
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == '__main__':
    main()
