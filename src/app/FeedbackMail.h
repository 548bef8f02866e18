#pragma once

#include <QString>
#include <QUrl>

class Settings;

// The one address the about tab and the tray's feedback item write to.
namespace FeedbackMail {

inline const QString kSettingKey = QStringLiteral("feedbackMailAddress");
inline const QString kDefaultAddress = QStringLiteral("feedback@quillot.com");

// The address in the settings, or the default one.
QString address(const Settings& settings);

// "mailto:" + the address, or an empty address when it is not a plain mail address.
QUrl mailUrl(const QString& address);

}
