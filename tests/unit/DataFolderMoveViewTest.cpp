/*
 * Checks that the view's progress count fits on one line beside its percentage for counts of five
 * to nine digits, by comparing the label's laid-out width with the width its text needs in the
 * label's own font. Only dataFolder is supplied, since the view is built without a move running.
 */
#include "app/DataFolderMoveView.h"
#include "capture/DataFolder.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLayout>

#include <gtest/gtest.h>

// The progress count keeps to one line in its row beside the percentage, however many files.
TEST(DataFolderMoveViewTest, TheProgressCountStaysOnOneLine)
{
    DataFolderMove::Services services;
    services.dataFolder = [] { return rootPath(); };
    DataFolderMove move(services);
    DataFolderMoveView view(move);
    view.resize(640, 340);
    QLabel* count = view.countsLabel();
    ASSERT_NE(count, nullptr);
    const struct {
        qint64 completed, total;
    } cases[] = {{0, 43200}, {32730, 77087}, {999999, 1000000}, {123456789, 987654321}};
    for (const auto& c : cases) {
        count->setText(DataFolderMoveView::countsText(c.completed, c.total));
        // Activating the layout applies the new text's size now, without waiting for the event
        // loop, so width() already reflects it.
        count->parentWidget()->layout()->activate();
        const QFontMetrics metrics(count->font());
        // A label narrower than its text's advance would have to wrap or cut its text.
        EXPECT_GE(count->width(), metrics.horizontalAdvance(count->text())) << count->text().toStdString();
    }
}
