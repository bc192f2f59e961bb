#!/usr/bin/env bash
# Makes real metafiles with programs of Debian's packages, into the current
# folder: the charts, drawings and pages that the metafile players are
# tested and measured on. scripts/fetch-test-material.sh runs it once for
# each maker, which it installs first.
#   scripts/make-metafiles.sh gnuplot|gnuplot-dense|gnuplot-heavy|inkscape|libreoffice|libreoffice-dense
# Fails when the maker fails or makes fewer files than it should.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)

# Charts of the plotting program's enhanced-metafile terminal: grids solid
# and dotted, lines, points, boxes filled and see-through, many samples,
# text and keys, surfaces, at several sizes.
make_gnuplot() {
  local size body name n=0
  # name|plot commands (three series of 100 samples unless said otherwise).
  local bodies=(
    "lines|set samples 100; plot sin(x), cos(x), sin(x)*cos(x) with lines"
    "grid-lines|set grid; set samples 100; plot sin(x) with lines, cos(x) with lines, sin(x)*cos(x) with lines"
    "grid-linespoints|set grid; set samples 100; plot sin(x) with linespoints, cos(x) with linespoints, sin(x)*cos(x) with linespoints"
    "boxes|set samples 100; plot sin(x) with boxes fs solid 0.5, cos(x) with boxes fs solid 0.5, sin(x)*cos(x) with boxes fs solid 0.5"
    "grid-boxes|set grid; set samples 100; plot sin(x) with boxes fs solid 0.5, cos(x) with boxes fs solid 0.5, sin(x)*cos(x) with boxes fs solid 0.5"
    "dotted-linespoints-500|set grid lt 0; set samples 500; plot sin(x) with linespoints, cos(x) with linespoints, sin(x)*cos(x) with linespoints"
    "dotted-points|set grid lt 0 lw 1; set samples 200; plot sin(x) with points pt 6, cos(x) with points pt 7, x/10 with points pt 2"
    "see-through-boxes|set grid; set style fill transparent solid 0.4 border; set samples 60; plot sin(x) with boxes, cos(x) with boxes"
    "pattern-boxes|set style fill pattern 2 border; set samples 40; plot sin(x) with boxes, cos(x) with boxes fs pattern 4"
    "impulses-key|set key box opaque; set title 'Impulses and {/Symbol a}^2 labels' font ',14'; set xlabel 'time (s)'; set ylabel 'height' rotate by 90; set samples 150; plot sin(x) with impulses title 'sin x', cos(x)**2 with steps title 'cos^2 x'"
    "filledcurves|set grid mxtics mytics; set mxtics 5; set mytics 5; set grid lt 0, lt 0 lc 'grey'; set samples 300; plot '+' using 1:(sin(\$1)):(sin(\$1)+0.5) with filledcurves fs transparent solid 0.3 title 'band', cos(x) with lines lw 3"
    "errorbars|set grid; set samples 40; plot '+' using 1:(sin(\$1)):(0.2) with yerrorbars title 'measured', '+' using 1:(cos(\$1)):(0.3):(0.1) with xyerrorbars"
    "histogram|set style data histograms; set style histogram clustered gap 1; set style fill solid 0.7 border -1; set grid ytics lt 0; plot \$data using 2:xtic(1) title 'a', '' using 3 title 'b', '' using 4 title 'c'"
    "log-minor-grid|set logscale xy; set grid xtics ytics mxtics mytics lt 0, lt 0; set samples 1000; set xrange [1:1000]; plot x**1.5 with lines, 100*log(x) with lines dt 2, 1e4/x with lines dt 4 lw 2"
    "many-samples|set samples 5000; set grid; plot sin(50*x)*exp(-x*x/50) with lines, cos(40*x) with dots"
    "dashes|set samples 200; plot sin(x) dt 1 lw 2, sin(x+1) dt 2 lw 2, sin(x+2) dt 3 lw 2, sin(x+3) dt 4 lw 2, sin(x+4) dt 5, sin(x+5) dt '.-_' lw 3"
    "polar|set polar; set grid polar; set samples 500; unset border; plot 1+0.5*cos(5*t) with lines lw 2, 0.5+0.2*sin(7*t) with filledcurves fs transparent solid 0.3"
    "surface|set hidden3d; set isosamples 40,40; set xrange [-3:3]; set yrange [-3:3]; splot exp(-x*x-y*y)*cos(2*x) with lines"
    "pm3d-map|set pm3d map; set isosamples 60,60; set xrange [-3:3]; set yrange [-3:3]; splot sin(x)*cos(y)"
    "pm3d-surface|set pm3d; set isosamples 30,30; set xrange [-2:2]; set yrange [-2:2]; set contour base; splot x*x-y*y with pm3d"
    "multiplot|set multiplot layout 2,2 title 'Four charts'; set grid lt 0; plot sin(x); plot cos(x) with boxes fs solid 0.5; plot x with points pt 7; set samples 500; plot sin(x)*x with linespoints; unset multiplot"
  )
  local data=$'$data << EOD\na 1 3 2\nb 2 4 5\nc 4 3 6\nd 3 5 2\ne 5 2 4\nf 2 6 3\nEOD'
  for size in 640,480 320,240 1024,768; do
    for body in "${bodies[@]}"; do
      name=${body%%|*}
      {
        echo "set terminal emf enhanced size $size font 'DejaVu Sans,10'"
        echo "set output 'gnuplot-$name-${size/,/x}.emf'"
        echo "$data"
        echo "${body#*|}"
        echo "unset output"
      } | gnuplot
      n=$((n + 1))
    done
  done
  # The terminal's other settings: without colour, dashed, thick lines,
  # without enhanced text, large.
  for opts in "monochrome" "color dashed linewidth 3" "noenhanced size 1600,1200 font 'DejaVu Serif,20'" "solid size 800,600 fontscale 0.7"; do
    n=$((n + 1))
    printf '%s\n' "set terminal emf $opts" "set output 'gnuplot-terminal-$n.emf'" \
      "set grid lt 0; set key outside; set title 'Terminal $n'" \
      "set samples 100; plot sin(x) with linespoints, cos(x) with boxes fs solid 0.5, x/5 with points" \
      "unset output" | gnuplot
  done
  [ "$(ls gnuplot-*.emf | wc -l)" -eq "$n" ]
}

# Charts of dense data, in every plotting style: thousands of samples of
# noise and of random walks, one series each (three stacked areas), at a
# large size and smaller ones. The generator is seeded, so every run writes
# the same files. Each chart is named
# gnuplot-dense-STYLE-DATA-SAMPLES-WxH.emf, DATA noise or walk.
make_gnuplot_dense() {
  local plan size samples datas data column style n=0
  local styles=(
    "lines|with lines"
    "steps|with steps"
    "fillsteps|with fillsteps fs solid 0.5"
    "impulses|with impulses"
    "boxes|with boxes fs solid 0.7"
    "points|with points"
    "filledcurves|with filledcurves y1=0 fs solid 0.5"
  )
  # size:samples:data
  for plan in 1200,900:1000:noise,walk 1200,900:5000:noise 1200,900:20000:noise,walk \
      640,480:2000:noise,walk 320,240:1000:noise; do
    IFS=: read -r size samples datas <<<"$plan"
    {
      echo "set terminal emf enhanced size $size font 'DejaVu Sans,10'"
      echo "set samples $samples; set xrange [0:1]; set grid"
      # Columns: x, three series of noise (0 to 1), three random walks.
      echo "seed = rand(87); w1 = 0; w2 = 0; w3 = 0"
      echo "set table \$d"
      echo "plot '+' using 1:(rand(0)):(rand(0)):(rand(0)):(w1 = w1 + rand(0) - 0.5):(w2 = w2 + rand(0) - 0.5):(w3 = w3 + rand(0) - 0.5) with table"
      echo "unset table"
      for data in ${datas//,/ }; do
        column=2
        [ "$data" = walk ] && column=5
        for style in "${styles[@]}"; do
          echo "set output 'gnuplot-dense-${style%%|*}-$data-$samples-${size/,/x}.emf'"
          echo "plot \$d using 1:$column ${style#*|} title '$data'"
        done
        # Three series stacked: each area lies on the sum of those below.
        local a="abs(\$$column)" b="abs(\$$((column + 1)))" c="abs(\$$((column + 2)))"
        echo "set output 'gnuplot-dense-stacked-$data-$samples-${size/,/x}.emf'"
        echo "plot \$d using 1:(0):($a) with filledcurves fs solid 0.6 title 'a', \\"
        echo "  '' using 1:($a):($a+$b) with filledcurves fs solid 0.6 title 'b', \\"
        echo "  '' using 1:($a+$b):($a+$b+$c) with filledcurves fs solid 0.6 title 'c'"
      done
      echo "unset output"
    } | gnuplot
    # Each style, and the stacked areas, of each kind of data.
    n=$((n + (${#styles[@]} + 1) * $(tr , '\n' <<<"$datas" | wc -l)))
  done
  [ "$(ls gnuplot-dense-*.emf | wc -l)" -eq "$n" ]
}

# Charts of many small figures, each of a kind the other charts lack, at
# their own size: 30,000 filled markers on a large picture (3000 x 2250)
# and on a smaller one, 100,000 dots, a colour map of 200 x 200 samples
# (some 40,000 filled quadrilaterals) and 5,000 error bars. Seeded, so
# every run writes the same files.
make_gnuplot_heavy() {
  gnuplot <<'EOF_PLOT'
seed = rand(95)
set terminal emf enhanced size 3000,2250 font 'DejaVu Sans,10'
set output 'gnuplot-heavy-markers-30000-3000x2250.emf'
set samples 30000
plot '+' using (rand(0)):(rand(0)) with points pt 7 ps 0.8 title 'markers'
set terminal emf enhanced size 1200,900 font 'DejaVu Sans,10'
set output 'gnuplot-heavy-markers-30000-1200x900.emf'
plot '+' using (rand(0)):(rand(0)) with points pt 7 ps 0.8 title 'markers'
set output 'gnuplot-heavy-dots-100000-1200x900.emf'
set samples 100000
plot '+' using (rand(0)):(rand(0) + rand(0)) with dots title 'dots'
set output 'gnuplot-heavy-errorbars-5000-1200x900.emf'
set samples 5000
plot '+' using 1:(sin(10 * $1) + rand(0)):(0.1 + rand(0) / 5) with yerrorbars title 'bars'
set output 'gnuplot-heavy-colourmap-200x200-1200x900.emf'
set pm3d map
set samples 200, 200
set isosamples 200, 200
set xrange [-3:3]
set yrange [-3:3]
splot sin(x * x + y) * cos(x - y * y) title 'map'
unset output
EOF_PLOT
  [ "$(ls gnuplot-heavy-*.emf | wc -l)" -eq 5 ]
}

# Drawings of the vector editor exported as both kinds of metafile: its own
# examples, and drawings made here of text, dashes, gradients and pictures
# and plain ones on pages of every unit. Beside each, the editor's own
# picture of it (at its 96 pixels an inch, on white): what the metafiles
# are drawn as where they carry the drawing whole.
make_inkscape() {
  local f svg kind profile
  # A profile of its own: editors run at once over one profile crash.
  profile=$(mktemp -d)
  export INKSCAPE_PROFILE_DIR=$profile
  python3 "$here/make-metafile-sources.py" svg .
  for svg in /usr/share/inkscape/examples/*.svg /usr/share/inkscape/examples/*.svgz ./*.svg; do
    f=inkscape-$(basename "${svg%.*}")
    # Its filters are exported as a picture of 49 MB, past the most a
    # metafile may hold.
    [ "$f" = inkscape-filters ] && continue
    # The editor fails on the older kind for a few of its examples,
    # leaving an empty file, which is not kept.
    for kind in emf wmf; do
      (inkscape "$svg" --export-type=$kind --export-filename="$f.$kind") >/dev/null 2>&1 ||
        rm -f "$f.$kind"
    done
    (inkscape "$svg" --export-type=png --export-background=white --export-background-opacity=1 \
      --export-filename="$f.png") >/dev/null 2>&1 || rm -f "$f.png"
  done
  find . -name 'inkscape-*' -size 0 -delete
  rm -rf ./*.svg "$profile"
  # Each drawing made here, and most examples, in both kinds; the plain
  # drawings' pictures.
  [ "$(ls inkscape-*.emf inkscape-*.wmf | wc -l)" -ge 90 ]
  [ "$(ls inkscape-drawn-plain-*.png | wc -l)" -eq 16 ]
}

# The office suite's charts and drawing pages, exported as both kinds: the
# spreadsheet's charts of the cells of a sheet (lines, lines with marks,
# bars, areas and points, with dotted major and minor grids, at several
# sizes), drawn with their data, and pages of shapes, gradients, hatches,
# dashed lines, text and pictures. The suite runs on a profile of its own,
# removed after.
make_libreoffice() {
  local profile kind f
  profile=$(mktemp -d)
  python3 "$here/make-metafile-sources.py" fodg .
  for kind in emf wmf; do
    soffice -env:UserInstallation="file://$profile" --headless --convert-to "$kind" ./*.fodg \
      >/dev/null 2>&1
  done
  rm -rf "$profile" ./*.fodg
  # The spreadsheet's charts, through the suite's own programming interface
  # (Debian's python3 with python3-uno): its command line converts a whole
  # sheet, not a chart.
  python3 "$here/make-metafile-sources.py" fods .
  /usr/bin/python3 "$here/make-office-charts.py" .
  rm -f ./*.fods
  for f in ./*.emf ./*.wmf; do mv "$f" "libreoffice-${f#./}"; done
  [ "$(ls libreoffice-calc-*.emf libreoffice-calc-*.wmf | wc -l)" -eq 24 ]
  [ "$(ls libreoffice-*.emf libreoffice-*.wmf | wc -l)" -eq 34 ]
}

# The spreadsheet's charts of long series, thousands of rows of noise and of
# random walks (lines, stacked and plain areas, bars, points), exported as
# both kinds.
make_libreoffice_dense() {
  local f
  python3 "$here/make-metafile-sources.py" dense .
  /usr/bin/python3 "$here/make-office-charts.py" .
  rm -f ./*.fods
  for f in ./*.emf ./*.wmf; do mv "$f" "libreoffice-dense-${f#./}"; done
  [ "$(ls libreoffice-dense-calc-*.emf libreoffice-dense-calc-*.wmf | wc -l)" -eq 16 ]
}

case "${1:-}" in
  gnuplot) make_gnuplot ;;
  gnuplot-dense) make_gnuplot_dense ;;
  gnuplot-heavy) make_gnuplot_heavy ;;
  inkscape) make_inkscape ;;
  libreoffice) make_libreoffice ;;
  libreoffice-dense) make_libreoffice_dense ;;
  *)
    echo "usage: $0 gnuplot|gnuplot-dense|gnuplot-heavy|inkscape|libreoffice|libreoffice-dense" >&2
    exit 2
    ;;
esac
