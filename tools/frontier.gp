# SNR against encoding speed, one panel per signal; the line joins the settings
# that no other setting beats in both speed and SNR.
# Variables: data (the file nibwell_quality --data wrote), out (PNG), names
# (the signals, one word each, in the order of the data blocks).
n = words(names)
set terminal pngcairo size 1000,(330 * n + 40) font ",10" noenhanced
set output out
set multiplot layout n,1 title "nibwell encoders: SNR after decoding against encoding speed (one thread)"
set logscale x
set grid
set xrange [0.01:200]
set ylabel "SNR, dB"
unset key
do for [i=0:n-1] {
    if (i == n - 1) { set xlabel "encoding speed, M samples/s (log scale)" }
    set title word(names, i + 1)
    plot data index n + i using 5:3 with lines lw 2 lc rgb "#d95f02", \
         data index i using 5:3 with points pt 7 ps 1.1 lc rgb "#1b9e77", \
         data index i using 5:3:2 with labels font ",8" offset char 0.5,0.7 left rotate by 15
}
unset multiplot
