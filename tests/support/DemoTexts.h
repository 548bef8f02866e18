#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The made-up material the demo history's windows show: a few source files being typed, a
// shell session, web articles being read and a team chat. Plain data, the same at every run.
namespace DemoTexts {

struct SourceFile {
    QString name;       // "InvoiceExporter.cpp"
    QString folder;     // "~/src/ledger/src"
    QStringList lines;
};

struct Article {
    QString title;
    QString url;
    QStringList lines;  // already wrapped for the browser's column
};

struct ChatMessage {
    QString author;
    QString text;
};

const QList<SourceFile>& sourceFiles();
// Command blocks of a shell session: the prompt line's command first, then its output.
const QList<QStringList>& shellBlocks();
const QList<Article>& articles();
const QList<ChatMessage>& chatMessages();
const QStringList& chatChannels();
const QStringList& noteTexts();

}
