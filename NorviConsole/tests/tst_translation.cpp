// The Serbian translation against the sources: lupdate runs into a copy of the .ts file, and every source
// text must be there, finished, with the same place markers and accelerator marks as its source.

#include "warningguard.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

namespace {

// An empty type marks a finished translation; otherwise it holds the attribute's text, such as
// "unfinished".
struct Message
{
    QString context;
    QString source;
    QString translation;
    QString type;
};

// Returns the messages in file order. A file that cannot be opened gives an empty list, which the
// test rejects.
QList<Message> readTs(const QString& path)
{
    QList<Message> messages;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return messages;
    QXmlStreamReader xml(&file);
    QString context;
    Message message;
    while (!xml.atEnd()) {
        // False also comes at each closing tag, so the loop goes on until the document ends
        // instead of stopping there.
        if (!xml.readNextStartElement())
            continue;
        if (xml.name() == QLatin1String("name")) {
            // The context's name stands before its messages and is copied into each of them until
            // the next name replaces it.
            context = xml.readElementText();
        } else if (xml.name() == QLatin1String("message")) {
            message = Message {context, {}, {}, {}};
        } else if (xml.name() == QLatin1String("source")) {
            message.source = xml.readElementText();
        } else if (xml.name() == QLatin1String("translation")) {
            message.type = xml.attributes().value(QLatin1String("type")).toString();
            message.translation = xml.readElementText();
            // The translation follows its source within a message, so the record is complete here.
            messages << message;
        }
    }
    return messages;
}

// Place markers (%1, %n) and accelerator marks, which a translation must keep.
QString marks(const QString& text)
{
    QStringList found;
    // "&&" is tried before "&", so an escaped ampersand counts as one mark: "Save && &Close %1"
    // gives "%1 & &&" once sorted.
    QRegularExpressionMatchIterator it = QRegularExpression(QStringLiteral("%[0-9n]|&&|&")).globalMatch(text);
    while (it.hasNext())
        found << it.next().captured();
    // Sorting lets a translation reorder its markers: "%1 of %2" and "%2: %1" both give "%1 %2". A
    // repeated marker still counts each time.
    found.sort();
    return found.join(QLatin1Char(' '));
}

} // namespace

class tst_Translation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { WarningGuard::install(); }
    void cleanup() { QVERIFY2(WarningGuard::take().isEmpty(), "unexpected Qt warnings"); }

    void serbianLatinIsComplete();
};

void tst_Translation::serbianLatinIsComplete()
{
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("norvi-sr-lat.ts"));
    QVERIFY(QFile::copy(QStringLiteral(NORVI_CONSOLE_TS), copy));
    // QFile::copy carries the permissions over, and lupdate could not update a copy of a read-only
    // file.
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
    QProcess lupdate;
    lupdate.start(QStringLiteral(NORVI_LUPDATE),
        {QStringLiteral("-silent"), QStringLiteral("-locations"), QStringLiteral("none"), QStringLiteral("-extensions"),
            QStringLiteral("h,cpp,ui"), QStringLiteral(NORVI_CONSOLE_SOURCES), QStringLiteral("-ts"), copy});
    // Also false when lupdate could not be started, so the exit code is read only after a finished
    // run.
    QVERIFY(lupdate.waitForFinished(120000));
    QCOMPARE(lupdate.exitCode(), 0);

    const QList<Message> messages = readTs(copy);
    QVERIFY(!messages.isEmpty());
    QStringList faults;
    for (const Message& message : messages) {
        const QString where = message.context + QStringLiteral(": \"") + message.source + QLatin1Char('"');
        // These entries no longer have a text in the sources, so their translations are not
        // checked.
        if (message.type == QLatin1String("vanished") || message.type == QLatin1String("obsolete"))
            continue;
        // A source text new to the .ts file is added by lupdate as unfinished, so this catches
        // absent entries too.
        if (message.type == QLatin1String("unfinished"))
            faults << where + QStringLiteral(" is missing or unfinished");
        else if (marks(message.source) != marks(message.translation))
            faults << where + QStringLiteral(" has other markers: ") + message.translation;
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

QTEST_GUILESS_MAIN(tst_Translation)
#include "tst_translation.moc"
