/* Stands in for a published executable: the tests check that the file
 * switched in runs and is the one that was served. */
#include <stdio.h>

int main(void) {
    puts("mosswick-update-probe");
    return 0;
}
