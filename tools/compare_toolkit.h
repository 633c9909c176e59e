/* The comparison of two toolkit builds, run by nibwell_compare --toolkit. */
#ifndef NIBWELL_TOOLS_COMPARE_TOOLKIT_H
#define NIBWELL_TOOLS_COMPARE_TOOLKIT_H

/* argv: OLD_TOOLKIT.so NEW_TOOLKIT.so [--samples=N] [--frames=N]
 * [--levels=A-B] [FILE.wav ...]. Returns 0 when everything matched, 1 on a
 * difference, 2 on a bad argument or a build that will not load. */
int compare_toolkits(int argc, char **argv);

#endif
