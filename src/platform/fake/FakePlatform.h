#pragma once

// The fake backend: every platform service in a form tests can steer. Also selectable in the
// application with QUILLOT_PLATFORM=fake.

#include "platform/Platform.h"
#include "platform/fake/FakeTextRecognizer.h"
#include "platform/fake/FakeAccessibilityTrust.h"
#include "platform/fake/FakeInstalledApplications.h"
#include "platform/fake/FakeLoginItem.h"
#include "platform/fake/FakeRunningApplications.h"

#include <QColor>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class FakeClock final : public Clock {
public:
    QDateTime now() const override { return current.isValid() ? current : QDateTime::currentDateTime(); }
    QDateTime current;
};

class FakeTimerService final : public TimerService {
public:
    struct Timer {
        double periodSeconds = 0;
        std::function<void()> tick;
        bool cancelled = false;
    };

    std::unique_ptr<Cancellable> scheduleRepeating(double periodSeconds, std::function<void()> tick) override;

    // Timers that were scheduled and not cancelled.
    int activeCount() const;
    // Fires every active timer once, as if one period had passed.
    void fireAll();
    std::vector<std::shared_ptr<Timer>> timers;
};

class FakeTaskQueue final : public TaskQueue {
public:
    struct Task {
        int delayMs = 0;
        std::function<void()> run;
    };
    void runAfter(int delayMs, std::function<void()> task) override { tasks.push_back({delayMs, std::move(task)}); }
    // Runs (and removes) every queued task, including tasks queued while running.
    void runAll();
    std::deque<Task> tasks;
};

class FakeScreenCapturePermission final : public ScreenCapturePermission {
public:
    bool preflight() override
    {
        ++calls;
        return granted;
    }
    void request() override { ++requests; }
    bool granted = true;
    int calls = 0;
    int requests = 0;
};

class FakeWindowServer final : public WindowServer {
public:
    std::vector<OnScreenWindow> onScreenWindows() override { return windows; }
    std::optional<QImage> compositeImage(const QRectF& area, const std::vector<uint32_t>& windowNumbers,
                                         CaptureResolution resolution) override;
    std::optional<QRectF> mainScreenFrame() override { return mainScreen; }
    QRectF mainDisplayBounds() override { return displayBounds; }

    std::vector<OnScreenWindow> windows;
    std::optional<QRectF> mainScreen = QRectF(0, 0, 64, 48);
    QRectF displayBounds = QRectF(0, 0, 64, 48);
    bool yieldsImage = true;
    QColor fill = QColor(40, 120, 200);

    // Images it made that something still holds.
    int liveImages() const { return *m_liveImages; }

    // What the last compositeImage call was asked for.
    QRectF lastArea;
    std::vector<uint32_t> lastWindowNumbers;
    std::optional<CaptureResolution> lastResolution;

private:
    std::shared_ptr<std::atomic<int>> m_liveImages = std::make_shared<std::atomic<int>>(0);
};

class FakeFrontmostApplication final : public FrontmostApplication {
public:
    std::optional<QString> bundleIdentifier() override { return identifier; }
    std::optional<QString> identifier;
};

class FakeSystemEvents final : public SystemEvents {
public:
    bool isSessionLocked() const override { return locked; }
    bool isScreenSaverActive() const override { return screenSaver; }
    bool locked = false;
    bool screenSaver = false;
};

// Encodes for real unless told to fail, so files written in tests are real JPEGs.
class FakeImageEncoder final : public ImageEncoder {
public:
    std::optional<QByteArray> encodeJpeg(const QImage& image, float quality) override;
    // Qualities at which encoding fails.
    std::vector<float> failingQualities;
    std::vector<float> requestedQualities;
};

// Clients that keep every event they are given, in `events` of their factory.
class FakeAnalyticsClientFactory final : public AnalyticsClientFactory {
public:
    std::unique_ptr<AnalyticsClient> create(const AnalyticsClientSettings& settings) override;
    std::vector<AnalyticsClientSettings> created;
    std::shared_ptr<std::vector<AnalyticsEvent>> events = std::make_shared<std::vector<AnalyticsEvent>>();
};

// Typed access to the fakes of a platform made by Platform::createFake().
struct FakePlatformView {
    explicit FakePlatformView(Platform& p);
    FakeClock& clock;
    FakeTimerService& timers;
    FakeTaskQueue& backgroundQueue;
    FakeScreenCapturePermission& screenCapture;
    FakeWindowServer& windowServer;
    FakeFrontmostApplication& frontmostApplication;
    FakeSystemEvents& systemEvents;
    FakeImageEncoder& imageEncoder;
    FakeTextRecognizer& textRecognizer;
    FakeAccessibilityTrust& accessibilityTrust;
    FakeRunningApplications& runningApplications;
    FakeInstalledApplications& installedApplications;
    FakeAnalyticsClientFactory& analytics;
    FakeLoginItem& loginItem;
    FakeFileManager& fileManager;
};
