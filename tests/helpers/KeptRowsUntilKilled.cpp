// Writes the rows a lock kept out of a store at an earlier end, as the next start does, and
// ends itself with SIGKILL when the writing reaches a given step: what a start cut short
// there leaves behind, for the tests of the kept rows.
//   quillot_kept_rows_until_killed STORE STEP
// STORE is usage or notes, in the data folder the settings name; STEP is one of written
// (in the transaction), committed (the file not yet removed), removed. Exits with 0 when
// the writing ended without reaching the step.

#include "capture/DataFolder.h"
#include "capture/NotesManager.h"
#include "capture/StoreWriter.h"
#include "capture/UsageManager.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <map>

#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    using Step = StoreWriter::KeptRowsStep;
    const std::map<QString, Step> steps = {
        {QStringLiteral("written"), Step::written},
        {QStringLiteral("committed"), Step::committed},
        {QStringLiteral("removed"), Step::removed},
    };
    const QStringList arguments = app.arguments();
    const bool usage = arguments.value(1) == QLatin1String("usage");
    if (arguments.size() != 3 || !(usage || arguments[1] == QLatin1String("notes")) || !steps.count(arguments[2])) {
        std::fprintf(stderr, "usage: quillot_kept_rows_until_killed usage|notes written|committed|removed\n");
        return 2;
    }
    const Step killAt = steps.at(arguments[2]);
    StoreWriter::Keeping keeping = usage ? UsageManager::keptRecords() : NotesManager::keptNotes();
    keeping.reached = [killAt](Step step) {
        if (step == killAt)
            ::kill(::getpid(), SIGKILL);
    };
    StoreWriter writer(usage ? DataFolder::kUsageDatabase : DataFolder::kNotesDatabase,
                       usage ? &UsageManager::openForRecords : &NotesManager::openForWriter, keeping);
    return writer.waitUntilIdle(60000) ? 0 : 1;
}
