// Where in its second each tick of the one-second capture timer lands, on this machine as it
// is loaded now.
//
//   build/bench/timer_ticks [seconds=60]
//
// Captures are named by their second. The timer aims at the middle of each second, so that a
// tick may be up to half a second late before it would share the next second with the tick
// after it. Printed: the ticks, how far into its second the earliest, median and latest one
// came, and how many came in the first half of a second: early, or so late that they left the
// second they were due in. Goal: none. Load the machine meanwhile (a build, `stress`) to see
// how much room the half second leaves.

#include "platform/linux/QtTimerService.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;

    QtTimerService timers;
    std::vector<qint64> intoSecondMs;
    auto handle = timers.scheduleRepeating(1.0, [&] {
        intoSecondMs.push_back(QDateTime::currentMSecsSinceEpoch() % 1000);
        if (int(intoSecondMs.size()) >= seconds)
            app.quit();
    });
    QTimer::singleShot((seconds + 5) * 1000, &app, &QCoreApplication::quit);
    app.exec();
    handle->cancel();

    if (intoSecondMs.empty()) {
        std::fprintf(stderr, "no tick\n");
        return 1;
    }
    std::vector<qint64> sorted = intoSecondMs;
    std::sort(sorted.begin(), sorted.end());
    // A tick in the first half of a second came early, or so late that it left the second it
    // was due in.
    const auto outside = std::count_if(sorted.begin(), sorted.end(), [](qint64 ms) { return ms < 500; });
    std::printf("ticks %zu  into their second: earliest %lld ms  median %lld ms  latest %lld ms  outside their second's second half %lld\n",
                sorted.size(), static_cast<long long>(sorted.front()), static_cast<long long>(sorted[sorted.size() / 2]),
                static_cast<long long>(sorted.back()), static_cast<long long>(outside));
    return 0;
}
