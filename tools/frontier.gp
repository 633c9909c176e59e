# SNR against encoding speed, one colour per signal; the line joins each signal's frontier.
set terminal pngcairo size 1000,640 font ",11" noenhanced
set output out
set logscale x
set grid
set key outside right top
set xlabel "encoding speed, M samples/s (one thread, log scale)"
set ylabel "SNR after decoding, dB"
set title "nibwell encoders: quality against speed"
set datafile separator whitespace
# names: the signals, one word each, in the order of the data blocks.
n = words(names)
plot for [i=0:n-1] data index i using 5:3 with points pt 7 ps 1.2 lc i+1 title word(names, i+1), \
     for [i=0:n-1] data index i using ($6 > 0 ? $5 : NaN):3 smooth unique with lines lc i+1 lw 2 notitle, \
     for [i=0:n-1] data index i using 5:3:2 with labels font ",8" offset char 0.6,0.6 left textcolor lt i+1 notitle
