# Draws a session of tabfunc into one PNG: the two tables, their sum and
# product, the interpolated sum and the fitted line of the product. The
# files are read from, and the picture written to, the folder gnuplot runs
# in. Each file name is a variable, by default the example session's (see
# README.md); one set to '' is left out. The axes fit the data.
#   gnuplot plot.gp                      writes plot.png
#   gnuplot -e "out='x.png'" plot.gp     writes x.png
#   gnuplot -e "first='a.txt'; second='b.txt'; sum='s.txt'; product='p.txt'; interpolated=''; line='l.txt'" PATH/TO/plot.gp
# The last runs a copy installed elsewhere (share/doc/tabfunc/examples) on
# a session of one's own, in its folder.

if (!exists("first")) first = "first.txt"
if (!exists("second")) second = "second.txt"
if (!exists("sum")) sum = "sum.txt"
if (!exists("product")) product = "product.txt"
if (!exists("interpolated")) interpolated = "interpolated.txt"
if (!exists("line")) line = "line.txt"
if (!exists("out")) out = "plot.png"

# File names are shown as they are: no _ or ^ taken for a subscript.
set terminal pngcairo size 800,540 font ",10" noenhanced
set output out
tables = (strlen(first) > 0 ? first : "") . \
         (strlen(first) > 0 && strlen(second) > 0 ? " and " : "") . \
         (strlen(second) > 0 ? second : "")
set title "tabfunc: " . tables
set xlabel "x"
set ylabel "y"
set key outside below horizontal maxcols 3 Left reverse
set grid
set autoscale
set offsets graph 0.03, graph 0.03, graph 0.05, graph 0.05

# One entry of the plot command for each file that is named.
plots = ""
add(entry) = plots . (strlen(plots) > 0 ? ", " : "") . entry
# A table file starts with its point count: every ::1 skips that line.
if (strlen(first) > 0) plots = add(sprintf("'%s' every ::1 using 1:2 with points pt 7 ps 1.2 lc rgb '#1f4e9c' title '%s'", first, first))
if (strlen(second) > 0) plots = add(sprintf("'%s' every ::1 using 1:2 with points pt 5 ps 1.2 lc rgb '#2a8c3a' title '%s'", second, second))
if (strlen(sum) > 0) plots = add(sprintf("'%s' using 1:2 with points pt 9 ps 1.6 lc rgb '#c0392b' title '%s: sum (option 3)'", sum, sum))
if (strlen(interpolated) > 0) plots = add(sprintf("'%s' using 1:2 with points pt 6 ps 1.0 lc rgb '#e67e22' title '%s: sum at step 0.5 (option 5)'", interpolated, interpolated))
if (strlen(product) > 0) plots = add(sprintf("'%s' using 1:2 with points pt 13 ps 1.4 lc rgb '#7d3c98' title '%s: product (option 4)'", product, product))
if (strlen(line) > 0) plots = add(sprintf("'%s' using 1:2 with lines lw 2 lc rgb '#7d3c98' title '%s: line fitted to the product (option 6)'", line, line))
eval "plot " . plots
