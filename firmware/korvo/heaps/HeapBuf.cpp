// Fixed-block heap start-up: with no static or constructed instance there are no blocks to
// lay out, so the module is done at once.
#include "korvo/heaps/HeapBuf.h"

qel_Int zel_korvo_heaps_HeapBuf_Module_startup__E(qel_Int)
{
    return -1;
}
