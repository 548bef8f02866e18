/*
 * Ties the updater's can-check flag to a menu action. The view model caches the flag and passes on
 * only real changes. The action follows that signal for its enabled state and, when triggered,
 * asks the updater to check.
 */
#include "app/CheckForUpdatesView.h"

#include "platform/Updater.h"
#include "ui/Strings.h"

CheckForUpdatesViewModel::CheckForUpdatesViewModel(Updater& updater, QObject* parent)
    : QObject(parent)
{
    connect(&updater, &Updater::canCheckForUpdatesChanged, this, &CheckForUpdatesViewModel::assign);
    assign(updater.canCheckForUpdates());
}

void CheckForUpdatesViewModel::assign(bool canCheck)
{
    // Equal values are dropped, so listeners see only changes; a first call with false, the
    // default, emits nothing.
    if (canCheck == m_canCheckForUpdates)
        return;
    m_canCheckForUpdates = canCheck;
    emit canCheckForUpdatesChanged(canCheck);
}

CheckForUpdatesView::CheckForUpdatesView(CheckForUpdatesViewModel* model, Updater& updater, QObject* parent)
    : QAction(Strings::text(QStringLiteral("button.check.for.updates")), parent)
    , m_model(model)
    , m_updater(&updater)
{
    model->setParent(this);
    setEnabled(model->canCheckForUpdates());
    connect(model, &CheckForUpdatesViewModel::canCheckForUpdatesChanged, this, &QAction::setEnabled);
    connect(this, &QAction::triggered, this, [this] {
        if (m_updater && m_model->canCheckForUpdates())
            m_updater->checkForUpdates();
    });
}

CheckForUpdatesView* makeCheckForUpdatesView(Updater& updater, QObject* parent)
{
    return new CheckForUpdatesView(new CheckForUpdatesViewModel(updater), updater, parent);
}
