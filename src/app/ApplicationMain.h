#pragma once

#include "app/DataFolderMover.h"

#include <functional>

class lanternApp;

// The program from its start to its end: the application object, its scenes, the event loop,
// and the end of the process within the quit's deadline.
namespace ApplicationMain {
// Test seams; the program itself gives none.
struct Hooks {
    // Called once the scenes are declared, before the event loop runs.
    std::function<void(lanternApp&)> started;
    // Called on the data-folder move's worker as the move reaches each step.
    std::function<void(DataFolderMover::Step step, qint64 index)> moveStepReached;
};

int run(int argc, char* argv[], const Hooks& hooks = {});
}
