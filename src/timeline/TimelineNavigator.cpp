/*
 * Carries out the navigation commands on the view model. Frame and 25-shot steps clamp to the
 * list. End steps first jump within the day; only when already at that end do they shift the date
 * by a day, and they select the far end once the new day has loaded. perform() runs each command
 * and reports it. A date shift writes the model's selected date and, when a setter was given, the
 * main view's shown date.
 */
#include "timeline/TimelineNavigator.h"

#include "capture/Tracker.h"
#include "timeline/ViewModel.h"

#include <QPointer>
#include <QTimer>

#include <utility>

void TimelineNavigator::selectLast(ViewModel& model)
{
    // On an empty list this asks for index -1.
    model.setSelectedImageIndex(int(model.imagePaths().size()) - 1);
}

void TimelineNavigator::afterDayChange(ViewModel& model, void (*step)(ViewModel&))
{
    // The follow-up is not cancelled by later input; it only dies with the model.
    QTimer::singleShot(kFollowUpDelayMs, &model, [model = QPointer<ViewModel>(&model), step] {
        if (!model)
            return;
        if (!model->isLoadingInBackground()) {
            step(*model);
            return;
        }
        // The new day is read off the UI thread and may land later. Queued: after the load's
        // own `done`, which gives the day its first selection.
        ViewModel* shown = model.data();
        // The connection fires at most once, and its context is the model, so it is dropped along
        // with the model.
        QObject::connect(shown, &ViewModel::dayLoaded, shown, [shown, step] { step(*shown); },
                         Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
    });
}

TimelineNavigator::TimelineNavigator(ViewModel& model, ShownDateSetter setShownDate)
    : m_model(model)
    , m_setShownDate(std::move(setShownDate))
{
}

QString TimelineNavigator::eventName(Command command)
{
    switch (command) {
    case Command::moveBackwardEnd: return QStringLiteral("arrows_moveBackwardEnd");
    case Command::moveBackwardSome: return QStringLiteral("arrows_moveBackwardSome");
    case Command::moveBackwardFrame: return QStringLiteral("arrows_moveBackwardFrame");
    case Command::moveForwardFrame: return QStringLiteral("arrows_moveForwardFrame");
    case Command::moveForwardSome: return QStringLiteral("arrows_moveForwardSome");
    case Command::moveForwardEnd: return QStringLiteral("arrows_moveForwardEnd");
    case Command::previousDay: return QStringLiteral("button_prev_day");
    case Command::nextDay: return QStringLiteral("button_next_day");
    }
    // Reached only for a value outside the listed commands, which gets an empty name.
    return {};
}

void TimelineNavigator::perform(Command command)
{
    switch (command) {
    case Command::moveBackwardEnd: moveBackwardEnd(); break;
    case Command::moveBackwardSome: moveBackwardSome(); break;
    case Command::moveBackwardFrame: moveBackwardFrame(); break;
    case Command::moveForwardFrame: moveForwardFrame(); break;
    case Command::moveForwardSome: moveForwardSome(); break;
    case Command::moveForwardEnd: moveForwardEnd(); break;
    case Command::previousDay: previousDay(); break;
    case Command::nextDay: nextDay(); break;
    }
    // Sent after every command, whatever it changed.
    Tracker::shared().track(eventName(command));
}

int TimelineNavigator::imageCount() const
{
    return int(m_model.imagePaths().size());
}

void TimelineNavigator::moveBackwardEnd()
{
    // Not yet on the first shot: jump there and stay on this day.
    if (m_model.selectedImageIndex() != 0) {
        m_model.setSelectedImageIndex(0);
        return;
    }
    // Already on the first shot: go to the previous day and end on its last shot.
    shiftSelectedDate(-kDaySeconds);
    afterDayChange(m_model, &TimelineNavigator::selectLast);
}

void TimelineNavigator::moveBackwardSome()
{
    const int i = m_model.selectedImageIndex();
    // Clamped at 0: from 10 it goes to 0, and from 40 it goes to 15.
    m_model.setSelectedImageIndex(i - kSomeStep < 0 ? 0 : i - kSomeStep);
}

void TimelineNavigator::moveBackwardFrame()
{
    const int i = m_model.selectedImageIndex();
    // Does nothing on the first shot or with no selection.
    if (i >= 1)
        m_model.setSelectedImageIndex(i - 1);
}

void TimelineNavigator::moveForwardFrame()
{
    const int i = m_model.selectedImageIndex();
    // Does nothing on the last shot. With an empty list the count less one is -1, so nothing
    // happens then either.
    if (i < imageCount() - 1)
        m_model.setSelectedImageIndex(i + 1);
}

void TimelineNavigator::moveForwardSome()
{
    const int i = m_model.selectedImageIndex();
    const int n = imageCount();
    // Clamped at the last shot: with 30 shots, 10 goes to 29 and 3 goes to 28. On an empty list
    // this asks for -1.
    m_model.setSelectedImageIndex(i + kSomeStep >= n ? n - 1 : i + kSomeStep);
}

void TimelineNavigator::moveForwardEnd()
{
    // Only index n - 1 counts as being at the end, since the count is compared with the index plus
    // one.
    if (imageCount() != m_model.selectedImageIndex() + 1) {
        selectLastImage();
        return;
    }
    shiftSelectedDate(kDaySeconds);
    // A lambda without captures converts to the plain function pointer that afterDayChange takes.
    afterDayChange(m_model, [](ViewModel& model) { model.setSelectedImageIndex(0); });
}

void TimelineNavigator::previousDay()
{
    shiftSelectedDate(-kDaySeconds);
}

void TimelineNavigator::nextDay()
{
    shiftSelectedDate(kDaySeconds);
}

void TimelineNavigator::shiftSelectedDate(qint64 seconds)
{
    const QDateTime shifted = m_model.selectedDate().addSecs(seconds);
    m_model.setSelectedDate(shifted);
    // The setter may be empty; then only the model changes.
    if (m_setShownDate)
        m_setShownDate(shifted);
}

void TimelineNavigator::selectLastImage()
{
    selectLast(m_model);
}

void TimelineNavigator::selectFirstImage()
{
    m_model.setSelectedImageIndex(0);
}
