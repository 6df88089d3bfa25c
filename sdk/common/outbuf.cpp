// The collection of one text's bytes for the caller into a single write:
// what outchar writes while an OutHold lives is handed over when the
// outermost one ends.
#include <cstddef>

#include "platform/host.h"
#include "sdk/common/internal.h"

char outbuf_held[OUTBUF_CAP];
std::size_t outbuf_len = 0;
int outbuf_depth = 0;

void outbuf_flush()
{
    if (outbuf_len == 0) return;
    std::size_t n = outbuf_len;
    outbuf_len = 0;
    host::sys().caller_write(outbuf_held, n);
}

OutHold::OutHold()
{
    ++outbuf_depth;
}

OutHold::~OutHold()
{
    if (--outbuf_depth == 0) outbuf_flush();
}
