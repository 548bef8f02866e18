#pragma once

// Keeps the OpenMP parallel regions that a thread opens on that thread, run by it alone.
//
// The text recognition library opens a region (a loop or sections) for every time step of its
// network. A team of threads spinning for those costs several times the CPU time, and even a team
// of one costs the runtime a team made and ended per region, with a system call that wakes its
// waiters although there can be none (about a sixth of the recognition's CPU time). On a thread
// that asked for it, the region's body is run directly, the sections handed out one after
// another, as the team's only member would run them; other threads keep the runtime's regions.
namespace SerialOpenMP {
void keepOnThisThread();
bool isKeptOnThisThread();
}
