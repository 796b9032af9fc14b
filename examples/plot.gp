# Draws the example session into one PNG: the two tables, their sum and
# product, the interpolated sum and the fitted line of the product.
# Run it in the folder of the session's files (see README.md):
#   gnuplot plot.gp                      writes plot.png
#   gnuplot -e "out='x.png'" plot.gp     writes x.png

if (!exists("out")) out = "plot.png"

set terminal pngcairo size 800,540 font ",10"
set output out
set title "tabfunc: the example session"
set xlabel "x"
set ylabel "y"
set key outside below horizontal maxcols 3 Left reverse
set grid
set xrange [-0.5:9.5]
set yrange [0:85]

# A table file starts with its point count: every ::1 skips that line.
plot "first.txt"        every ::1 using 1:2 with points pt 7 ps 1.2 lc rgb "#1f4e9c" title "first.txt", \
     "second.txt"       every ::1 using 1:2 with points pt 5 ps 1.2 lc rgb "#2a8c3a" title "second.txt", \
     "sum.txt"          using 1:2 with points pt 9 ps 1.6 lc rgb "#c0392b" title "sum (option 3)", \
     "interpolated.txt" using 1:2 with points pt 6 ps 1.0 lc rgb "#e67e22" title "sum at step 0.5 (option 5)", \
     "product.txt"      using 1:2 with points pt 13 ps 1.4 lc rgb "#7d3c98" title "product (option 4)", \
     "line.txt"         using 1:2 with lines lw 2 lc rgb "#7d3c98" title "line fitted to the product (option 6)"
