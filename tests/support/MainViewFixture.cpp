#include "support/MainViewFixture.h"

#include "core/Settings.h"
#include "platform/linux/TurboJpegEncoder.h"
#include "support/DayFolderBuilder.h"

#include <QFile>
#include <QImage>
#include <QThreadPool>

namespace {
Platform& installFakePlatform()
{
    // The text index and the tracker reach the shared platform: it is the fake one too.
    Platform::setShared(Platform::createFake());
    return Platform::shared();
}
}

MainViewFixture::MainViewFixture()
    : platform(installFakePlatform())
    , fake(platform)
{
    fake.clock.current = QDateTime(QDate(2025, 2, 3), QTime(15, 0), Qt::LocalTime);
    fake.accessibilityTrust.trusted = true;
    fake.screenCapture.granted = true;
    // The clean-up measures age by the real clock: with it on, the made-up days would go.
    Settings::shared().setValue(SettingsKey::cleanOnLaunchAutomatically, false);
}

MainViewFixture::~MainViewFixture()
{
    // Views hand work that uses the platform and the stores to the shared pool (the settings
    // window's scan of installed applications, searches): it ends before they go, as the
    // application's own end waits for it.
    QThreadPool::globalInstance()->waitForDone();
}

void MainViewFixture::start()
{
    if (!usage)
        usage = std::make_unique<UsageManager>();
    engine = std::make_unique<ScreenshotManager>(platform, usage.get());
    notes = std::make_unique<NotesManager>();
    model = std::make_unique<ViewModel>(*usage, *notes);
    model->setColorSource([](const QString&) { return QColor(Qt::red); });
    model->setSelectedDate(now());
    accessibility = std::make_unique<AccessibilityManager>(platform);
    accessibility->checkPermissions();
}

MainAppView::Services MainViewFixture::services()
{
    return MainAppView::Services{platform, *engine, *model, *usage, *accessibility, [this] {
                                     ++settingsOpened;
                                     if (onOpenSettings)
                                         onOpenSettings();
                                 }};
}

std::unique_ptr<MainAppView> MainViewFixture::makeView()
{
    return std::make_unique<MainAppView>(services());
}

QStringList MainViewFixture::writeShots(const QDate& day, const QList<int>& minutes, const QSize& size)
{
    QStringList paths;
    for (const int minute : minutes) {
        const qint64 seconds = DayFolderBuilder::localSeconds(day, 9 + minute / 60, minute % 60);
        const QString path = DayFolderBuilder::hourFolderOf(seconds) + "/" + QString::number(seconds) + ".jpeg";
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor::fromHsv((minute * 37) % 360, 200, 220));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(*TurboJpegEncoder().encodeJpeg(image, 0.8f));
        paths << path;
    }
    return paths;
}
