#pragma once

#include <QUrl>

// Whether an address may carry update feeds or crash reports: https, or plain http to this
// machine's loopback address only (nothing leaves the machine that way).
bool isSecureAddress(const QUrl& url);
