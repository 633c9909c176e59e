# SNR against encoding speed (a fraction of greedy's, same form, same run), one
# panel per signal and form; presets are labelled by level, the line joins
# the settings that no other setting beats in both speed and SNR.
# Variables: data (the file nibwell_quality --data wrote), out (PNG), names
# (the panels, one word each, in the order of the data blocks).
n = words(names)
rows = (n + 1) / 2
set terminal pngcairo size 1400,(300 * rows + 60) font ",9" noenhanced
set output out
set multiplot layout rows,2 title "nibwell encoders: SNR after decoding against encoding speed (one thread)"
set logscale x
set grid
set xrange [0.0001:2]
set ylabel "SNR, dB"
unset key
do for [i=0:n-1] {
    if (i >= n - 2) { set xlabel "speed as a fraction of greedy's (log scale)" }
    set title word(names, i + 1)
    plot data index n + i using 5:3 with lines lw 2 lc rgb "#d95f02", \
         data index i using 5:3 with points pt 7 ps 0.6 lc rgb "#999999", \
         data index i using ($6 >= 0 ? $5 : 1/0):3 with points pt 7 ps 1.1 lc rgb "#1b9e77", \
         data index i using 5:3:($6 >= 0 ? sprintf("L%d", $6) : "") with labels font ",8" offset char 0.4,0.6 left
}
unset multiplot
