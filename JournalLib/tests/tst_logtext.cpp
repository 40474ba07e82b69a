/*
 * Checks how a log line is put together: the method name cut out of a compiler's signature, the
 * text and values that LOG_WRITE sends with its signal, and the escaping of text from outside.
 * Fixed signatures go straight into Journal::qualifiedMethod(), while real ones come from calling
 * Speaker's methods and catching sigLogWrite in a lambda. Speaker and test share a thread, so the
 * lambda has run by the time the call returns. Tests that log or connect make their own Speaker,
 * so nothing caught passes from one to the next.
 */
#include "journallibinitializer.h"
#include "logtext.h"
#include "outsidetext.h"

#include <QMetaType>
#include <QRegularExpression>
#include <QTest>

#include <map>

// A class that logs the way every logging class does; its methods give the compiler's real signatures.
class Speaker : public QObject
{
    Q_OBJECT

public:
    QString said;

    // logTextAndCarriedValues() matches this prefix and message literally and expects a line
    // number smaller than its own, so the method has to stay above that test.
    void plain() { LOG_WRITE(LogInfo, QStringLiteral("[T1] "), QStringLiteral("hello")); }
    virtual int* pointer(const QString&)
    {
        LOG_WRITE(LogInfo, QString(), QString());
        return nullptr;
    }
    // The comma and the space inside the result type come before the method name, so the name
    // cannot be found by cutting at the first space.
    std::map<int, QString> templated()
    {
        LOG_WRITE(LogInfo, QString(), QString());
        return {};
    }
    void fromLambda()
    {
        // The macro expands inside the closure's call operator, so the signature names the lambda;
        // the log must still show the method around it.
        [this] { LOG_WRITE(LogInfo, QString(), QString()); }();
    }
    bool operator<(const Speaker&)
    {
        LOG_WRITE(LogInfo, QString(), QString());
        return false;
    }

signals:
    void sigLogWrite(int level, QString text, quintptr threadId, void* sender);
};

class TestLogText : public QObject
{
    Q_OBJECT

private slots:
    void qualifiedMethod_data();
    void qualifiedMethod();
    void realSignatures_data();
    void realSignatures();
    void logTextAndCarriedValues();
    void quintptrIsPointerSized();
    void noLogNoConnection();
    void outsideText_data();
    void outsideText();
};

void TestLogText::qualifiedMethod_data()
{
    QTest::addColumn<QByteArray>("signature");
    QTest::addColumn<QString>("expected");
    QTest::addRow("plain") << QByteArray("void Cmd::finish(int)") << "Cmd::finish";
    QTest::addRow("constructor") << QByteArray("Cmd::Cmd(QObject *)") << "Cmd::Cmd";
    QTest::addRow("virtual const") << QByteArray("virtual QString Cmd::name() const") << "Cmd::name";
    QTest::addRow("static") << QByteArray("static void Registration::reset()") << "Registration::reset";
    QTest::addRow("pointer result") << QByteArray("Cmd *Factory::make(int)") << "Factory::make";
    QTest::addRow("reference result") << QByteArray("const QString &Cmd::text() const") << "Cmd::text";
    QTest::addRow("template result") << QByteArray("QMap<int, QString> Db::rows(const QList<int> &)") << "Db::rows";
    // The <T> belongs to the class name and stays, while the bindings in square brackets after the
    // parameter list are dropped.
    QTest::addRow("class template") << QByteArray("void Buffer<T>::push(T) [T = int]") << "Buffer<T>::push";
    QTest::addRow("namespace") << QByteArray("void ns::Cmd::finish()") << "ns::Cmd::finish";
    // The first parenthesis belongs to the scope here, so it does not mark the start of the
    // parameters.
    QTest::addRow("anonymous namespace") << QByteArray("void (anonymous namespace)::Helper::run()")
                                         << "(anonymous namespace)::Helper::run";
    QTest::addRow("clang lambda") << QByteArray("auto Cmd::start()::(anonymous class)::operator()() const")
                                  << "Cmd::start";
    QTest::addRow("gcc lambda") << QByteArray("Cmd::start()::<lambda()>") << "Cmd::start";
    // The first pair of parentheses is part of the name and only the second holds parameters, so
    // "Less::operator()(int, int)" gives "Less::operator()".
    QTest::addRow("call operator") << QByteArray("bool Less::operator()(int, int) const") << "Less::operator()";
    QTest::addRow("less operator") << QByteArray("bool Key::operator<(const Key &) const") << "Key::operator<";
    // The & sticks to the name without a space, and the << must not be taken for opening template
    // brackets.
    QTest::addRow("shift operator") << QByteArray("QDataStream &operator<<(QDataStream &, const Status &)")
                                    << "operator<<";
    QTest::addRow("free function") << QByteArray("int main(int, char **)") << "main";
    QTest::addRow("no parameter list") << QByteArray("something") << "something";
}

void TestLogText::qualifiedMethod()
{
    QFETCH(QByteArray, signature);
    QFETCH(QString, expected);
    QCOMPARE(Journal::qualifiedMethod(signature.constData()), expected);
}

// The same, with what this compiler really puts into Q_FUNC_INFO.
void TestLogText::realSignatures_data()
{
    // The number picks the call in the switch of realSignatures(), so the two must change
    // together; 4 is handled by the default branch.
    QTest::addColumn<int>("which");
    QTest::addColumn<QString>("method");
    QTest::addRow("plain") << 0 << "Speaker::plain";
    QTest::addRow("virtual, pointer result") << 1 << "Speaker::pointer";
    QTest::addRow("template result") << 2 << "Speaker::templated";
    QTest::addRow("lambda") << 3 << "Speaker::fromLambda";
    QTest::addRow("operator") << 4 << "Speaker::operator<";
}

void TestLogText::realSignatures()
{
    QFETCH(int, which);
    QFETCH(QString, method);
    Speaker speaker;
    QString text;
    // A slot may take fewer arguments than the signal sends, so thread and sender are left out. If
    // no signal came, the text would stay empty and the check below would fail.
    connect(&speaker, &Speaker::sigLogWrite, this, [&text](int, const QString& t) { text = t; });
    switch (which) {
    case 0:
        speaker.plain();
        break;
    case 1:
        speaker.pointer(QString());
        break;
    case 2:
        speaker.templated();
        break;
    case 3:
        speaker.fromLambda();
        break;
    default:
        static_cast<void>(speaker < speaker);
    }
    // The name must follow the bracket directly: a result type left in, as in "[void
    // Speaker::plain : ", fails.
    QVERIFY2(text.contains(QStringLiteral("[") + method + QStringLiteral(" : ")), qPrintable(text));
}

void TestLogText::logTextAndCarriedValues()
{
    Speaker speaker;
    int level = 0;
    QString text;
    quintptr threadId = 0;
    void* sender = nullptr;
    connect(&speaker, &Speaker::sigLogWrite, this, [&](int l, const QString& t, quintptr id, void* s) {
        level = l;
        text = t;
        threadId = id;
        sender = s;
    });
    // This is the line of the plain() call below, used as the upper bound for the logged line
    // number.
    const int line = __LINE__ + 1;
    speaker.plain();
    QCOMPARE(level, int(LogInfo));
    // The thread travels as the address of its QThread object, not as the system's thread number.
    QCOMPARE(threadId, reinterpret_cast<quintptr>(QThread::currentThread()));
    QCOMPARE(sender, static_cast<void*>(&speaker));
    // The line number is the one of the LOG_WRITE inside plain(), a fixed distance above.
    const QRegularExpression form(QStringLiteral("^\\[T1\\] hello \\[Speaker::plain : (.*) : (\\d+)\\]$"));
    const QRegularExpressionMatch match = form.match(text);
    QVERIFY2(match.hasMatch(), qPrintable(text));
    // Only the end is compared, because the directory part of the path depends on how the build
    // names the source file.
    QVERIFY(match.captured(1).endsWith(QStringLiteral("tst_logtext.cpp")));
    QVERIFY(match.captured(2).toInt() > 0 && match.captured(2).toInt() < line);

    // The %1 in the message must come out unchanged, so a message holding a placeholder is not
    // filled with the method, file or line.
    QCOMPARE(Journal::logText(QStringLiteral("P "), QStringLiteral("m %1"), "void A::b()", "x/y.cpp", 42),
        QStringLiteral("P m %1 [A::b : x/y.cpp : 42]"));
}

void TestLogText::quintptrIsPointerSized()
{
    JournalLibInitializer::init();
    // The second call checks that initialising again does no harm.
    JournalLibInitializer::init();
    QVERIFY(JournalLibInitializer::initialized);
    // The alias is looked up by name and must lead to the same id as the C++ type, with a size of
    // 8 bytes on a 64-bit platform.
    const int id = QMetaType::type("quintptr");
    QVERIFY(id != QMetaType::UnknownType);
    QCOMPARE(QMetaType::sizeOf(id), int(sizeof(void*)));
    QCOMPARE(id, qMetaTypeId<quintptr>());
}

void TestLogText::noLogNoConnection()
{
    // No log open: nothing to connect to, and every level from 1 to 5 counts as wanted.
    Speaker speaker;
    QVERIFY(!Journal::connectToLog(&speaker));
    for (int level = LogFatal; level <= LogDebug; ++level)
        QVERIFY(Journal::isLogged(level));
    // 0 and 6 are the nearest values outside the range on either side.
    QVERIFY(!Journal::isLogged(0));
    QVERIFY(!Journal::isLogged(6));
}

// A peer's text cannot start a line of its own nor grow a line without bound; printable text, non-ASCII
// too, stays as it came.
void TestLogText::outsideText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("logged");
    QTest::addRow("empty") << QString() << QString();
    QTest::addRow("printable") << QStringLiteral("A0.36.119/HALL č ž €") << QStringLiteral("A0.36.119/HALL č ž €");
    QTest::addRow("line ends") << QStringLiteral("a\r\nINFO forged") << QStringLiteral("a\\x0d\\x0aINFO forged");
    QTest::addRow("escape sequence") << QStringLiteral("\x1b[2J") << QStringLiteral("\\x1b[2J");
    // The length is given because the text would otherwise end at the NUL; the six characters are
    // a, NUL, b, tab, c and DEL.
    QTest::addRow("NUL, tab, DEL") << QString::fromLatin1("a\0b\tc\x7f", 6) << QStringLiteral("a\\x00b\\x09c\\x7f");
    QTest::addRow("256 characters") << QString(256, 'x') << QString(256, 'x');
    // One character over the limit is cut and three dots are added, so the result has 259
    // characters.
    QTest::addRow("257 characters") << QString(257, 'x') << QString(256, 'x') + QStringLiteral("...");
    // The limit counts the peer's characters, not the escapes.
    QTest::addRow("cut after escapes") << QString(300, '\n')
                                       << QStringLiteral("\\x0a").repeated(256) + QStringLiteral("...");
}

void TestLogText::outsideText()
{
    QFETCH(QString, text);
    QFETCH(QString, logged);
    QCOMPARE(Journal::outsideText(text), logged);
}

QTEST_GUILESS_MAIN(TestLogText)
#include "tst_logtext.moc"
