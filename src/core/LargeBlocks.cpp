#include "core/LargeBlocks.h"

#include <malloc.h>

namespace LargeBlocks {

void keepForReuse()
{
    // Blocks up to 128 MB (a 4K screen is 33 MB) come from the heap, and the heap keeps up to
    // 512 MB free before it trims: in practice the few blocks one capture uses, over and over.
    mallopt(M_MMAP_THRESHOLD, 128 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
}

}
