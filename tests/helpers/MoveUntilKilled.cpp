// Moves a data folder the way the application does and ends itself with SIGKILL when the move
// reaches a given step: what an interrupted move leaves behind, for the move's tests.
//   quillot_move_until_killed DATA_FOLDER DESTINATION STEP INDEX
// STEP is one of copying, verifying, synced, renamed, settingSaved, removing; INDEX is the
// file's, or -1 for the first time the step is reached. Before the move
// it writes one note through an open connection, as a running application holds its stores.
// Exits with 0 when the move ended without reaching the step, 1 when it failed.

#include "app/DataFolderMover.h"
#include "capture/DataFolder.h"
#include "capture/NotesManager.h"
#include "capture/StoreConnection.h"

#include <SQLiteCpp/Statement.h>

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <map>

#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    using DataFolderMover::Step;
    const std::map<QString, Step> steps = {
        {QStringLiteral("copying"), Step::copying},   {QStringLiteral("verifying"), Step::verifying},
        {QStringLiteral("synced"), Step::synced},     {QStringLiteral("renamed"), Step::renamed},
        {QStringLiteral("settingSaved"), Step::settingSaved}, {QStringLiteral("removing"), Step::removing},
    };
    const QStringList arguments = app.arguments();
    if (arguments.size() != 5 || !steps.count(arguments[3])) {
        std::fprintf(stderr, "usage: quillot_move_until_killed DATA_FOLDER DESTINATION STEP INDEX\n");
        return 2;
    }
    const QString dataFolder = arguments[1];
    const Step killAt = steps.at(arguments[3]);
    const qint64 killIndex = arguments[4].toLongLong();

    std::unique_ptr<StoreConnection> notes =
        StoreConnection::open(dataFolder + QLatin1Char('/') + QLatin1String(DataFolder::kNotesDatabase));
    if (!notes)
        return 2;
    // The store's own table, made as the application makes it where it is not there yet.
    if (!notes->tableExists("notes"))
        notes->exec(NotesManager::kCreateTableSql);
    {
        SQLite::Statement insert(*notes, NotesManager::kInsertSql);
        insert.bind(1, static_cast<int64_t>(1765702800));
        insert.bind(2, "written just before the move");
        insert.exec();
    }

    DataFolderMover::Hooks hooks;
    hooks.closeStores = [&] { notes.reset(); };
    hooks.reached = [&](Step step, qint64 index) {
        if (step == killAt && (index == killIndex || killIndex < 0))
            ::kill(::getpid(), SIGKILL);
    };
    const DataFolderMover::Result result = DataFolderMover::moveDataFolder(dataFolder, arguments[2], hooks);
    if (!result.succeeded)
        std::fprintf(stderr, "%s\n", qPrintable(result.error));
    return result.succeeded ? 0 : 1;
}
