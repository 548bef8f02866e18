#pragma once

#include <QDateTime>

// Wall clock. The capture engine reads it for folder names and capture identities,
// so tests steer it through the fake.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};
