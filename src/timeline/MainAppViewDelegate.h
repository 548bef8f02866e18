#pragma once

#include "capture/ScreenshotManagerDelegate.h"
#include "timeline/MainAppView.h"

#include <QPointer>

// The capture engine keeps its delegate for the life of the process while main views come and
// go with the window: the engine holds this adapter, which reaches the view only while it
// exists.
class MainAppViewDelegate final : public ScreenshotManagerDelegate {
public:
    explicit MainAppViewDelegate(MainAppView* view) : m_view(view) {}

    void didSaveScreenshot(const QString& path, qint64 epochSeconds, const std::optional<QString>& identifier) override
    {
        if (m_view)
            m_view->didSaveScreenshot(path, epochSeconds, identifier);
    }

private:
    QPointer<MainAppView> m_view;
};
