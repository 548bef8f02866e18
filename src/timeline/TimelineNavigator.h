#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

class ViewModel;

// The keyboard and toolbar steps through the shown day: one shot, 25 shots, to either end
// (stepping past an end moves to the neighbouring day) and a whole day back or forward.
// Main thread only.
class TimelineNavigator {
public:
    enum class Command {
        moveBackwardEnd,
        moveBackwardSome,
        moveBackwardFrame,
        moveForwardFrame,
        moveForwardSome,
        moveForwardEnd,
        previousDay,
        nextDay,
    };

    // The main view's shown date: assigning it makes the main view load that day.
    using ShownDateSetter = std::function<void(const QDateTime&)>;

    static constexpr int kSomeStep = 25;
    static constexpr qint64 kDaySeconds = 86400;
    // After a day change the new day is loaded first; the selection at its end follows this late.
    static constexpr int kFollowUpDelayMs = 100;

    TimelineNavigator(ViewModel& model, ShownDateSetter setShownDate);

    // Runs the command, then sends its analytics event (also when nothing changed).
    void perform(Command command);
    static QString eventName(Command command);

    void moveBackwardEnd();
    void moveBackwardSome();
    void moveBackwardFrame();
    void moveForwardFrame();
    void moveForwardSome();
    void moveForwardEnd();
    void previousDay();
    void nextDay();

    // Moves the shown instant by exactly that many seconds (not a calendar day: across a
    // daylight-saving change a day step is 23 or 25 hours of local clock time).
    void shiftSelectedDate(qint64 seconds);
    void selectLastImage();
    void selectFirstImage();

    static void selectLast(ViewModel& model);
    // Runs `step` kFollowUpDelayMs after a change of the shown day, and not before the day
    // asked for has been read.
    static void afterDayChange(ViewModel& model, void (*step)(ViewModel&));

private:
    int imageCount() const;

    ViewModel& m_model;
    ShownDateSetter m_setShownDate;
};
