#include "platform/fake/FakePlatform.h"

#include "platform/linux/TurboJpegEncoder.h"

#include <algorithm>

namespace {
class FakeTimerHandle final : public Cancellable {
public:
    explicit FakeTimerHandle(std::shared_ptr<FakeTimerService::Timer> timer) : m_timer(std::move(timer)) {}
    ~FakeTimerHandle() override { cancel(); }
    void cancel() override { m_timer->cancelled = true; }

private:
    std::shared_ptr<FakeTimerService::Timer> m_timer;
};
}

std::unique_ptr<Cancellable> FakeTimerService::scheduleRepeating(double periodSeconds, std::function<void()> tick)
{
    auto timer = std::make_shared<Timer>(Timer{periodSeconds, std::move(tick), false});
    timers.push_back(timer);
    return std::make_unique<FakeTimerHandle>(timer);
}

int FakeTimerService::activeCount() const
{
    return int(std::count_if(timers.begin(), timers.end(), [](const auto& t) { return !t->cancelled; }));
}

void FakeTimerService::fireAll()
{
    const auto snapshot = timers;
    for (const auto& timer : snapshot) {
        if (!timer->cancelled)
            timer->tick();
    }
}

void FakeTaskQueue::runAll()
{
    while (!tasks.empty()) {
        auto task = std::move(tasks.front());
        tasks.pop_front();
        task.run();
    }
}

std::optional<QImage> FakeWindowServer::compositeImage(const QRectF& area, const std::vector<uint32_t>& windowNumbers,
                                                       CaptureResolution resolution)
{
    lastArea = area;
    lastWindowNumbers = windowNumbers;
    lastResolution = resolution;
    if (!yieldsImage)
        return std::nullopt;
    const QRectF bounds = isInfiniteRect(area) ? displayBounds : area;
    const QSize size = bounds.size().toSize().expandedTo(QSize(1, 1));
    // Counted while alive, as the real server's images hold shared memory.
    struct Pixels {
        std::shared_ptr<std::atomic<int>> live;
        std::vector<uchar> bytes;
    };
    auto* pixels = new Pixels{m_liveImages, std::vector<uchar>(std::size_t(size.width()) * std::size_t(size.height()) * 4)};
    ++*m_liveImages;
    QImage image(
        pixels->bytes.data(), size.width(), size.height(), qsizetype(size.width()) * 4, QImage::Format_RGB32,
        [](void* info) {
            auto* held = static_cast<Pixels*>(info);
            --*held->live;
            delete held;
        },
        pixels);
    image.fill(fill);
    return image;
}

std::optional<QByteArray> FakeImageEncoder::encodeJpeg(const QImage& image, float quality)
{
    requestedQualities.push_back(quality);
    if (std::find(failingQualities.begin(), failingQualities.end(), quality) != failingQualities.end())
        return std::nullopt;
    return TurboJpegEncoder().encodeJpeg(image, quality);
}

namespace {
class FakeAnalyticsClient final : public AnalyticsClient {
public:
    explicit FakeAnalyticsClient(std::shared_ptr<std::vector<AnalyticsEvent>> events) : m_events(std::move(events)) {}
    void track(const AnalyticsEvent& event) override { m_events->push_back(event); }

private:
    std::shared_ptr<std::vector<AnalyticsEvent>> m_events;
};
}

std::unique_ptr<AnalyticsClient> FakeAnalyticsClientFactory::create(const AnalyticsClientSettings& settings)
{
    created.push_back(settings);
    return std::make_unique<FakeAnalyticsClient>(events);
}

FakePlatformView::FakePlatformView(Platform& p)
    : clock(dynamic_cast<FakeClock&>(*p.clock))
    , timers(dynamic_cast<FakeTimerService&>(*p.timers))
    , backgroundQueue(dynamic_cast<FakeTaskQueue&>(*p.backgroundQueue))
    , screenCapture(dynamic_cast<FakeScreenCapturePermission&>(*p.screenCapture))
    , windowServer(dynamic_cast<FakeWindowServer&>(*p.windowServer))
    , frontmostApplication(dynamic_cast<FakeFrontmostApplication&>(*p.frontmostApplication))
    , systemEvents(dynamic_cast<FakeSystemEvents&>(*p.systemEvents))
    , imageEncoder(dynamic_cast<FakeImageEncoder&>(*p.imageEncoder))
    , textRecognizer(dynamic_cast<FakeTextRecognizer&>(*p.textRecognizer))
    , accessibilityTrust(dynamic_cast<FakeAccessibilityTrust&>(*p.accessibilityTrust))
    , runningApplications(dynamic_cast<FakeRunningApplications&>(*p.runningApplications))
    , installedApplications(dynamic_cast<FakeInstalledApplications&>(*p.installedApplications))
    , analytics(dynamic_cast<FakeAnalyticsClientFactory&>(*p.analytics))
    , loginItem(dynamic_cast<FakeLoginItem&>(*p.loginItem))
    , fileManager(dynamic_cast<FakeFileManager&>(*p.fileManager))
{
}

std::unique_ptr<Platform> Platform::createFake()
{
    auto p = std::make_unique<Platform>();
    p->clock = std::make_unique<FakeClock>();
    p->timers = std::make_unique<FakeTimerService>();
    p->backgroundQueue = std::make_unique<FakeTaskQueue>();
    p->screenCapture = std::make_unique<FakeScreenCapturePermission>();
    p->windowServer = std::make_unique<FakeWindowServer>();
    p->frontmostApplication = std::make_unique<FakeFrontmostApplication>();
    p->systemEvents = std::make_unique<FakeSystemEvents>();
    p->imageEncoder = std::make_unique<FakeImageEncoder>();
    p->textRecognizer = std::make_unique<FakeTextRecognizer>();
    p->accessibilityTrust = std::make_unique<FakeAccessibilityTrust>();
    p->runningApplications = std::make_unique<FakeRunningApplications>();
    p->installedApplications = std::make_unique<FakeInstalledApplications>();
    p->analytics = std::make_unique<FakeAnalyticsClientFactory>();
    p->loginItem = std::make_unique<FakeLoginItem>();
    p->fileManager = std::make_unique<FakeFileManager>();
    return p;
}
