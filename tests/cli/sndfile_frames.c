/* Decodes a file with libsndfile and prints how many frames it read: an
 * independent reader of the command's outputs. */
#include <sndfile.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char **argv) {
    SF_INFO info;
    SNDFILE *f;
    short buf[4096];
    long long frames = 0;
    sf_count_t n;
    if (argc != 2) return 2;
    memset(&info, 0, sizeof info);
    f = sf_open(argv[1], SFM_READ, &info);
    if (!f || info.channels < 1 || info.channels > 64) return 1;
    while ((n = sf_readf_short(f, buf, 4096 / info.channels)) > 0) frames += n;
    sf_close(f);
    printf("%lld\n", frames);
    return 0;
}
