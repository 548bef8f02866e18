#pragma once

#include <QUrl>
#include <QWidget>

#include <functional>

class QPushButton;

// The application's icon, name and version, and a link that writes to support.
class AboutSettingsView : public QWidget {
    Q_OBJECT
public:
    // `openUrl` hands a mailto: address to the desktop; `track` sends an analytics event.
    AboutSettingsView(std::function<void(const QUrl&)> openUrl, std::function<void(const QString&)> track,
                      QWidget* parent = nullptr);

    static constexpr const char* kSupportAddress = "support@quillot.app";
    static constexpr const char* kFeedbackEvent = "button_feedbackshow";
    void sendFeedback();
    QPushButton* feedbackLink() const { return m_feedbackLink; }

private:
    std::function<void(const QUrl&)> m_openUrl;
    std::function<void(const QString&)> m_track;
    QPushButton* m_feedbackLink;
};
