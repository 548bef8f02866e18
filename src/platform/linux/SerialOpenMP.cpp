#include "platform/linux/SerialOpenMP.h"

#include <dlfcn.h>
#include <omp.h>

#include <vector>

namespace {
thread_local bool t_isSerial = false;

// The sections regions this thread runs itself, innermost last.
struct SerialSections {
    unsigned next;
    unsigned count;
};
thread_local std::vector<SerialSections> t_sections;

template<typename Function>
Function runtimeFunction(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}
}

void SerialOpenMP::keepOnThisThread()
{
    // Regions the runtime still opens on this thread (any it is asked for other than these)
    // get no team either.
    omp_set_max_active_levels(0);
    t_isSerial = true;
}

bool SerialOpenMP::isKeptOnThisThread()
{
    return t_isSerial;
}

// The runtime's entry points for the regions the compiler outlines. Defined in the program, they
// come before the runtime's own for every library it loads.
extern "C" void GOMP_parallel(void (*body)(void*), void* data, unsigned threadCount, unsigned flags)
{
    if (t_isSerial) {
        body(data);
        return;
    }
    static const auto runtime = runtimeFunction<void (*)(void (*)(void*), void*, unsigned, unsigned)>("GOMP_parallel");
    runtime(body, data, threadCount, flags);
}

extern "C" void GOMP_parallel_sections(void (*body)(void*), void* data, unsigned threadCount, unsigned count,
                                       unsigned flags)
{
    if (t_isSerial) {
        t_sections.push_back({1, count});
        body(data);
        t_sections.pop_back();
        return;
    }
    static const auto runtime =
        runtimeFunction<void (*)(void (*)(void*), void*, unsigned, unsigned, unsigned)>("GOMP_parallel_sections");
    runtime(body, data, threadCount, count, flags);
}

// The number of the next section to run, from 1; 0 once all have run.
extern "C" long GOMP_sections_next()
{
    if (!t_sections.empty()) {
        SerialSections& sections = t_sections.back();
        return sections.next <= sections.count ? long(sections.next++) : 0;
    }
    static const auto runtime = runtimeFunction<long (*)()>("GOMP_sections_next");
    return runtime();
}

extern "C" void GOMP_sections_end_nowait()
{
    if (!t_sections.empty())
        return;
    static const auto runtime = runtimeFunction<void (*)()>("GOMP_sections_end_nowait");
    runtime();
}
