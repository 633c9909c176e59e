/* Decodes a file with libsndfile and prints how many frames it read: an
 * independent reader of the command's outputs. With --loops first, it
 * prints the loops libsndfile found instead, one "START END" a line. */
#include <sndfile.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char **argv) {
    SF_INFO info;
    SNDFILE *f;
    short buf[4096];
    long long frames = 0;
    sf_count_t n;
    int loops = argc == 3 && strcmp(argv[1], "--loops") == 0;
    if (argc != 2 && !loops) return 2;
    memset(&info, 0, sizeof info);
    f = sf_open(argv[argc - 1], SFM_READ, &info);
    if (!f || info.channels < 1 || info.channels > 64) return 1;
    if (loops) {
        SF_INSTRUMENT inst;
        int i;
        memset(&inst, 0, sizeof inst);
        if (sf_command(f, SFC_GET_INSTRUMENT, &inst, sizeof inst) == SF_TRUE)
            for (i = 0; i < inst.loop_count && i < 16; ++i)
                printf("%u %u\n", inst.loops[i].start, inst.loops[i].end);
        sf_close(f);
        return 0;
    }
    while ((n = sf_readf_short(f, buf, 4096 / info.channels)) > 0) frames += n;
    sf_close(f);
    printf("%lld\n", frames);
    return 0;
}
