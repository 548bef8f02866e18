#include "app/FeedbackMail.h"

#include "core/Settings.h"

#include <QRegularExpression>

QString FeedbackMail::address(const Settings& settings)
{
    return settings.stringValue(kSettingKey, kDefaultAddress);
}

QUrl FeedbackMail::mailUrl(const QString& address)
{
    // A plain address only: no header fields or further recipients ride along.
    static const QRegularExpression plainAddress(QStringLiteral(R"(^[A-Za-z0-9._+-]+@[A-Za-z0-9-]+(\.[A-Za-z0-9-]+)+$)"));
    if (!plainAddress.match(address).hasMatch())
        return {};
    const QUrl url(QStringLiteral("mailto:") + address);
    return url.isValid() ? url : QUrl();
}
