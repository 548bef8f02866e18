#pragma once

#include <functional>

class lanternApp;

// The program from its start to its end: the application object, its scenes, the event loop,
// and the end of the process within the quit's deadline.
namespace ApplicationMain {
// `started`, when given, is called once the scenes are declared, before the event loop runs
// (a test seam).
int run(int argc, char* argv[], const std::function<void(lanternApp&)>& started = {});
}
