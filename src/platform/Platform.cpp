#include "platform/Platform.h"

#include "core/KRLogger.h"

#include <QByteArray>

namespace {
std::unique_ptr<Platform>& sharedSlot()
{
    static std::unique_ptr<Platform> platform;
    return platform;
}
}

Platform::~Platform()
{
    backgroundQueue.reset();
    recognitionWorker.reset();
}

bool Platform::endBackgroundWork(QDeadlineTimer deadline)
{
    if (textRecognizer)
        textRecognizer->cancel();
    bool ended = true;
    // Recognition first: a copy that background work hands it from now on waits on disk.
    for (TaskQueue* queue : {recognitionWorker.get(), backgroundQueue.get()}) {
        if (queue && !queue->end(deadline))
            ended = false;
    }
    return ended;
}

std::unique_ptr<Platform> Platform::create()
{
    const QByteArray forced = qgetenv("QUILLOT_PLATFORM");
    if (forced == "fake") {
        KRLogger::shared().log("[Platform] Using the fake platform (QUILLOT_PLATFORM=fake)");
        return createFake();
    }
    return createLinux();
}

Platform& Platform::shared()
{
    auto& slot = sharedSlot();
    if (!slot)
        slot = create();
    return *slot;
}

void Platform::setShared(std::unique_ptr<Platform> platform)
{
    sharedSlot() = std::move(platform);
}
