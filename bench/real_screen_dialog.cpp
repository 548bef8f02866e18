// Qt dialogs for the real-screen corpus of bench/ocr (bench/real_screens/make_screens.py):
// ordinary Qt Widgets dialogs in the default style, drawn by Qt itself.
//
//   build-*/bench/real_screen_dialog NAME X Y      shows dialog NAME at X, Y until killed
//   build-*/bench/real_screen_dialog --truth NAME  prints its text as JSON: [[kind, line], ...]
//
// NAME is preferences, message or table. The text is written beside the widgets, line by line
// as the dialog lays it out: the corpus scores recognition against it.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

namespace {
using Lines = std::vector<std::pair<const char*, QString>>;

// Dialog pairs the widget tree with the truth lines. window stays null when only the truth is
// asked for, so callers must not touch it on that path.
struct Dialog {
    std::unique_ptr<QDialog> window;
    Lines lines;
};

// Adds one button per caption. The last caption gets AcceptRole and every other one RejectRole.
// QDialogButtonBox places buttons by role, so the caption order need not be the order on screen,
// which the truth lines record.
QDialogButtonBox* buttons(QDialog* dialog, const QStringList& captions)
{
    auto* box = new QDialogButtonBox(dialog);
    for (const QString& caption : captions)
        box->addButton(caption, caption == captions.last() ? QDialogButtonBox::AcceptRole : QDialogButtonBox::RejectRole);
    return box;
}

Dialog preferences(bool show)
{
    // No QDialog is built when show is false, because main asks for the truth before any
    // QApplication exists, and widgets cannot be made without one.
    Dialog d{show ? std::make_unique<QDialog>() : nullptr,
             {{"title", "Preferences - Ledger"},
              {"tabs", "General Accounts Sync Advanced"},
              {"text", "Default currency: Swiss franc (CHF)"},
              {"text", "First day of the week: Monday"},
              {"text", "Decimal places: 2"},
              {"text", "Open the last file at start-up"},
              {"text", "Ask before deleting a transaction"},
              {"text", "Backups"},
              {"text", "Every day Every week Never"},
              {"text", "Save Cancel"}}};
    // The truth lines are complete here; everything below only builds the widgets that display
    // them.
    if (!show)
        return d;
    QDialog* w = d.window.get();
    // The title is read from lines[0], so the window and the truth cannot disagree. The other
    // lines are matched to widgets by hand, so both must be edited together.
    w->setWindowTitle(d.lines[0].second);
    auto* layout = new QVBoxLayout(w);
    auto* tabs = new QTabWidget(w);
    // These widgets and layouts start without parents. Adding them to a layout or tab reparents
    // them, so the tab widget and then the dialog end up owning them.
    auto* general = new QWidget;
    auto* form = new QFormLayout;
    auto* currency = new QComboBox;
    currency->addItem(QStringLiteral("Swiss franc (CHF)"));
    auto* week = new QComboBox;
    week->addItem(QStringLiteral("Monday"));
    auto* places = new QSpinBox;
    // 2 lies within QSpinBox's default range of 0 to 99, so it is shown as set.
    places->setValue(2);
    form->addRow(QStringLiteral("Default currency:"), currency);
    form->addRow(QStringLiteral("First day of the week:"), week);
    form->addRow(QStringLiteral("Decimal places:"), places);
    auto* page = new QVBoxLayout(general);
    page->addLayout(form);
    auto* open = new QCheckBox(QStringLiteral("Open the last file at start-up"));
    open->setChecked(true);
    page->addWidget(open);
    page->addWidget(new QCheckBox(QStringLiteral("Ask before deleting a transaction")));
    auto* backups = new QGroupBox(QStringLiteral("Backups"));
    auto* row = new QHBoxLayout(backups);
    auto* daily = new QRadioButton(QStringLiteral("Every day"));
    daily->setChecked(true);
    row->addWidget(daily);
    row->addWidget(new QRadioButton(QStringLiteral("Every week")));
    row->addWidget(new QRadioButton(QStringLiteral("Never")));
    page->addWidget(backups);
    // The stretch keeps the form, check boxes and group box packed at the top of the page.
    page->addStretch();
    tabs->addTab(general, QStringLiteral("General"));
    // The other tabs are empty pages; only their titles appear, as in the "tabs" line.
    for (const char* name : {"Accounts", "Sync", "Advanced"})
        tabs->addTab(new QWidget, QString::fromLatin1(name));
    layout->addWidget(tabs);
    layout->addWidget(buttons(w, {QStringLiteral("Cancel"), QStringLiteral("Save")}));
    // A fixed size keeps the layout, and so the lines the truth describes, the same on every run.
    w->resize(520, 400);
    return d;
}

Dialog message(bool show)
{
    Dialog d{show ? std::make_unique<QDialog>() : nullptr,
             {{"title", "Ledger"},
              {"text", "Save the changes to budget-2024.ledger before closing?"},
              {"text", "Your changes will be lost if you close without saving."},
              {"text", "Save Close without Saving Cancel"}}};
    if (!show)
        return d;
    QDialog* w = d.window.get();
    w->setWindowTitle(d.lines[0].second);
    auto* layout = new QVBoxLayout(w);
    // lines[1] and lines[2] are used by index, so reordering the truth list changes which text is
    // bold.
    auto* text = new QLabel(d.lines[1].second);
    QFont bold = text->font();
    bold.setBold(true);
    text->setFont(bold);
    layout->addWidget(text);
    layout->addWidget(new QLabel(d.lines[2].second));
    layout->addSpacing(12);
    // Save comes last, so it takes AcceptRole.
    layout->addWidget(buttons(w, {QStringLiteral("Close without Saving"), QStringLiteral("Cancel"), QStringLiteral("Save")}));
    return d;
}

Dialog table(bool show)
{
    const QStringList header = {QStringLiteral("Date"), QStringLiteral("Payee"), QStringLiteral("Category"),
                                QStringLiteral("Amount")};
    const QList<QStringList> rows = {
        {"2024-03-01", "Migros Zurich", "Groceries", "-84.35"},   {"2024-03-02", "SBB CFF FFS", "Travel", "-52.00"},
        {"2024-03-04", "Salary March", "Income", "6,420.00"},     {"2024-03-05", "Swisscom", "Phone", "-49.90"},
        {"2024-03-07", "Orell Fuessli", "Books", "-36.80"},       {"2024-03-09", "Coop Pronto", "Groceries", "-17.45"},
    };
    Dialog d{show ? std::make_unique<QDialog>() : nullptr,
             {{"title", "Import transactions"}, {"text", "Review the rows before they are imported."},
              {"table", header.join(QLatin1Char(' '))}}};
    // Each truth row is built from the same rows the grid shows, with cells joined by one blank,
    // e.g. "2024-03-01 Migros Zurich Groceries -84.35".
    for (const QStringList& r : rows)
        d.lines.push_back({"table", r.join(QLatin1Char(' '))});
    d.lines.push_back({"text", "Import 6 rows Cancel"});
    if (!show)
        return d;
    QDialog* w = d.window.get();
    w->setWindowTitle(d.lines[0].second);
    auto* layout = new QVBoxLayout(w);
    layout->addWidget(new QLabel(d.lines[1].second));
    auto* grid = new QTableWidget(int(rows.size()), int(header.size()));
    grid->setHorizontalHeaderLabels(header);
    // Hiding the row numbers keeps text off the screen that has no truth line.
    grid->verticalHeader()->hide();
    // rows[r][c] needs every row to hold header.size() cells; each row has four.
    for (int r = 0; r < int(rows.size()); ++r) {
        for (int c = 0; c < int(header.size()); ++c)
            grid->setItem(r, c, new QTableWidgetItem(rows[r][c]));
    }
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->setColumnWidth(1, 150);
    layout->addWidget(grid);
    layout->addWidget(buttons(w, {QStringLiteral("Cancel"), QStringLiteral("Import 6 rows")}));
    w->resize(560, 330);
    return d;
}

// Any name other than message or table, including a misspelt one, gives preferences.
Dialog make(const QString& name, bool show)
{
    if (name == QLatin1String("message"))
        return message(show);
    if (name == QLatin1String("table"))
        return table(show);
    return preferences(show);
}
}

int main(int argc, char** argv)
{
    // The truth path runs before any QApplication is made, and arguments after NAME are ignored.
    if (argc >= 3 && QByteArray(argv[1]) == "--truth") {
        QJsonArray lines;
        for (const auto& [kind, text] : make(QString::fromLocal8Bit(argv[2]), false).lines)
            lines.append(QJsonArray{QString::fromLatin1(kind), text});
        // Prints one compact line, for example [["title","Ledger"],["text","..."]].
        std::printf("%s\n", QJsonDocument(lines).toJson(QJsonDocument::Compact).constData());
        return 0;
    }
    if (argc < 4) {
        std::fprintf(stderr, "usage: real_screen_dialog NAME X Y | --truth NAME\n");
        return 2;
    }
    QApplication app(argc, argv);
    Dialog d = make(QString::fromLocal8Bit(argv[1]), true);
    // toInt gives 0 for text that is not a number, so a bad coordinate places the dialog at 0.
    d.window->move(QString::fromLocal8Bit(argv[2]).toInt(), QString::fromLocal8Bit(argv[3]).toInt());
    d.window->show();
    // The event loop runs until the process is killed or the dialog's last window closes.
    return app.exec();
}
