#pragma once

#include <QUrl>
#include <QWidget>

#include <functional>

class QPushButton;
class Settings;

// The application's icon, name and version, and a link that writes to the maker.
class AboutSettingsView : public QWidget {
    Q_OBJECT
public:
    // The link writes to the feedback address in `settings`; `openUrl` hands a mailto: address
    // to the desktop; `track` sends an analytics event.
    AboutSettingsView(const Settings& settings, std::function<void(const QUrl&)> openUrl,
                      std::function<void(const QString&)> track, QWidget* parent = nullptr);

    static constexpr const char* kFeedbackEvent = "button_feedbackshow";
    void sendFeedback();
    QPushButton* feedbackLink() const { return m_feedbackLink; }

private:
    QString m_address;
    std::function<void(const QUrl&)> m_openUrl;
    std::function<void(const QString&)> m_track;
    QPushButton* m_feedbackLink;
};
