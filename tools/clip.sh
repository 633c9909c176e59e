#!/usr/bin/env bash
# Makes the main job's default clip: 3 s of 44.1 kHz 16-bit stereo, real
# speech over plucked chords and a square bass.
#
# usage: clip.sh OUT.wav
#
# Credits: the speech is the two spoken channel names "Front Left" and
# "Front Right" that Debian's alsa-utils ships in /usr/share/sounds/alsa
# (GPL-2, the ALSA project); the music is synthesised here by SoX. No dither,
# so the bytes are the same wherever the package versions are.
set -euo pipefail
out=${1:?usage: clip.sh OUT.wav}
alsa=/usr/share/sounds/alsa
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sox="sox -D -V1"

# Speech: left clip on the left, right clip on the right, after 0.2 s.
$sox -M "$alsa/Front_Left.wav" "$alsa/Front_Right.wav" -r 44100 -b 16 "$tmp/speech.wav" \
    pad 0.2 rate -v 44100 trim 0 3
# Music: four plucked chords, each with a square bass an octave down.
n=0
for chord in "C3 E3 G3 C2" "A2 C3 E3 A1" "F2 A2 C3 F1" "G2 B2 D3 G1"; do
    set -- $chord
    $sox -n -r 44100 -b 16 -c 4 "$tmp/v$n.wav" synth 0.75 pluck "$1" pluck "$2" pluck "$3" \
        square "$4"
    $sox "$tmp/v$n.wav" "$tmp/c$n.wav" remix 1v0.25,2v0.2,4v0.04 1v0.2,3v0.25,4v0.04 \
        fade q 0.005 0.75 0.1
    n=$((n + 1))
done
$sox "$tmp"/c0.wav "$tmp"/c1.wav "$tmp"/c2.wav "$tmp"/c3.wav "$tmp/music.wav"
$sox -m -v 1.6 "$tmp/speech.wav" -v 0.9 "$tmp/music.wav" -b 16 -e signed-integer "$out" trim 0 3
