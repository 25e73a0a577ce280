// Reading a data file byte by byte within its limit.
#include "platform/regular_file.h"

int next_byte(LimitedInput &in)
{
    if (in.too_long)
        return EOF;
    int c = fgetc(in.file);
    if (c == EOF)
        return EOF;
    // One byte beyond the limit is read to tell a file of exactly the limit
    // from a longer one.
    if (in.left == 0) {
        in.too_long = true;
        return EOF;
    }
    in.left--;
    return c;
}

void give_back(LimitedInput &in, int c)
{
    ungetc(c, in.file);
    in.left++;
}
