#pragma once

#include <QString>

// A message to the person through the desktop's notification service (on the session bus),
// for what Quillot cannot show in a window of its own.
namespace DesktopNotification {

// Sends the notification without waiting for the service's answer; false when there is no
// session bus to send it on.
bool show(const QString& summary, const QString& body);

}
