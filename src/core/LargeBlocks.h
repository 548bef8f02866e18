#pragma once

// How the process's allocator treats large blocks (screen images, JPEG buffers: megabytes
// each, made and freed at every capture).
namespace LargeBlocks {
// Keeps freed large blocks in the process for the next ones instead of handing them back to
// the system and mapping them anew. Each hand-back (munmap, heap trim) makes the kernel stop
// every other running thread of the process to flush its address translations: with a
// recognition running beside it, a capture spent more time on that than on its own work.
// Call once, first thing in main.
void keepForReuse();
}
