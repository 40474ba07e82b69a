// The main window's registration list and image pages in this process, against copies of the service program:
// the row tint and Clear, the columns that show every value whole, the pages that the images action, a click
// on a row, the grid's double click and Escape switch between, and, end to end, a live registration's camera
// picture (a simulated camera) and employee (a PostgreSQL server of the test's own) in the grid and the view.
// The test runs in a copy of itself, so that the console's INI file and log/ sit beside it.

#include "camerasim.h"
#include "consolefixture.h"
#include "imagewidget.h"
#include "imagewidget2.h"
#include "imagewindow.h"
#include "odbcconfig.h"
#include "pgcluster.h"
#include "picturetest.h"
#include "screenshots.h"
#include "servicehost.h"
#include "terminalgui.h"
#include "terminalsim.h"
#include "warningguard.h"

#include <registration.h>
#include <registrationlist.h>
#include <settingsini.h>

#include <QAction>
#include <QBuffer>
#include <QGraphicsPixmapItem>
#include <QGraphicsView>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QSettings>
#include <QStackedWidget>
#include <QTest>
#include <QTreeWidget>

using namespace ConsoleTest;
using PictureTest::centre;
using PictureTest::near;

namespace {

// A device-87 line of activity 1 on 2025-10-15 08:30:45 whose media ID is 11223344 and terminal ID 5.
const QString codeOne = QStringLiteral("251015083045001000044332211000005");

// Device-87 lines whose media IDs count up from the given number, so that each row tells where it came from.
QStringList lines(int first, int count)
{
    QStringList list;
    for (int i = first; i < first + count; ++i) {
        const QString media = QStringLiteral("%1").arg(i, 8, 16, QLatin1Char('0')).toUpper();
        QString reversed;
        for (int pair = 6; pair >= 0; pair -= 2)
            reversed += media.mid(pair, 2);
        list << QStringLiteral("2510150830450010000") + reversed + QStringLiteral("000005");
    }
    return list;
}

// The window's parts that these tests drive.
struct Parts
{
    explicit Parts(MainWindow* window)
        : tree(window->findChild<QTreeWidget*>(QStringLiteral("treeWidget")))
        , stack(window->findChild<QStackedWidget*>(QStringLiteral("stackWidget")))
        , grid(window->findChild<ImageWindow*>(QStringLiteral("imageWindow")))
        , view(window->findChild<ImageWidget*>(QStringLiteral("imageWidget")))
    {
    }
    QStringList labels() const
    {
        QStringList texts;
        for (const char* name : {"labelID", "labelLastName", "labelFirstName"})
            texts << view->findChild<QLabel*>(QLatin1String(name))->text();
        return texts;
    }
    void clickRow(int row) const
    {
        const QRect rect = tree->visualItemRect(tree->topLevelItem(row));
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    }
    // Rows whose every column has that background.
    QList<int> tinted(const QColor& colour) const
    {
        QList<int> rows;
        for (int row = 0; row < tree->topLevelItemCount(); ++row) {
            QTreeWidgetItem* item = tree->topLevelItem(row);
            bool all = true;
            for (int column = 0; column < tree->columnCount(); ++column)
                all = all && item->background(column).color() == colour
                    && item->background(column).style() != Qt::NoBrush;
            if (all)
                rows << row;
        }
        return rows;
    }

    QTreeWidget* tree;
    QStackedWidget* stack;
    ImageWindow* grid;
    ImageWidget* view;
};

TerminalGui* tab(const ConsoleRun& console, int position)
{
    return qobject_cast<TerminalGui*>(console.tabs()->widget(position));
}

void pressEscape(MainWindow* window)
{
    QTest::keyClick(window, Qt::Key_Escape);
}

// The texts of the tab's shown labels that are narrower than their text.
QStringList cutLabels(const QWidget* tab)
{
    QStringList cut;
    for (const QLabel* label : tab->findChildren<QLabel*>()) {
        if (label->isVisibleTo(tab) && label->width() < label->sizeHint().width())
            cut << label->text();
    }
    return cut;
}

} // namespace

class tst_MainWindowImages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        WarningGuard::install();
        // The offscreen platform has neither a tray nor a window manager, and says so for every window.
        WarningGuard::allow(QRegularExpression(
            QStringLiteral("systemTrayWindowChanged|This plugin does not support (propagateSizeHints|raise)")));
    }
    void cleanup()
    {
        QVERIFY2(WarningGuard::take().isEmpty(), "unexpected Qt warnings");
        QFile::remove(consoleIni());
    }

    void rowTint();
    void columnsShowValuesWhole_data();
    void columnsShowValuesWhole();
    void pagesWithoutCameras();
    void endToEnd();
};

void tst_MainWindowImages::rowTint()
{
    ServiceCopy service;
    QVERIFY(service.configure({QStringLiteral("A"), QStringLiteral("B")}));
    QVERIFY(service.serve());
    ConsoleRun console(serviceSection(service.port())
        + QStringLiteral("[Console]\nUseAltRowColor=true\nAltRowCount=10\nAltRowColor=65280\n"));
    QTRY_COMPARE_WITH_TIMEOUT(console.tabs()->count(), 2, startTimeoutMs);
    const Parts parts(console.window);
    const QColor green(0x00, 0xFF, 0x00);

    // Rows 10 and 20 since start, whichever tab added them.
    tab(console, 0)->onRegs(RegistrationList(lines(1, 7), false, 1));
    tab(console, 1)->onRegs(RegistrationList(lines(8, 8), false, 2));
    tab(console, 0)->onRegs(RegistrationList(lines(16, 7), true, 1));
    QCOMPARE(parts.tree->topLevelItemCount(), 22);
    QCOMPARE(parts.tinted(green), QList<int>({9, 19}));

    // Clear starts the count again.
    console.action("actionClear")->trigger();
    QCOMPARE(parts.tree->topLevelItemCount(), 0);
    tab(console, 1)->onRegs(RegistrationList(lines(1, 12), false, 2));
    QCOMPARE(parts.tinted(green), QList<int>({9}));

    // A count of 1 tints every row; 0, which only an INI file edited by hand holds, tints none.
    console.action("actionClear")->trigger();
    SettingsIniInstance()->setValueConsoleAltRowCount(1);
    tab(console, 0)->onRegs(RegistrationList(lines(1, 3), false, 1));
    QCOMPARE(parts.tinted(green), QList<int>({0, 1, 2}));
    SettingsIniInstance()->setValueConsoleAltRowCount(0);
    tab(console, 0)->onRegs(RegistrationList(lines(4, 25), false, 1));
    QCOMPARE(parts.tinted(green), QList<int>({0, 1, 2}));

    // Switched off: no tint.
    console.action("actionClear")->trigger();
    SettingsIniInstance()->setValueConsoleAltRowCount(10);
    SettingsIniInstance()->setValueConsoleUseAltRowColor(false);
    tab(console, 0)->onRegs(RegistrationList(lines(1, 20), false, 1));
    QCOMPARE(parts.tinted(green), QList<int>());
}

void tst_MainWindowImages::columnsShowValuesWhole_data()
{
    QTest::addColumn<int>("lang");
    QTest::addColumn<bool>("maximised");
    QTest::addRow("English") << 0 << false;
    QTest::addRow("English, maximised") << 0 << true;
    QTest::addRow("Serbian") << 2 << false;
    QTest::addRow("Serbian, maximised") << 2 << true;
}

void tst_MainWindowImages::columnsShowValuesWhole()
{
    QFETCH(int, lang);
    QFETCH(bool, maximised);
    ServiceCopy service;
    QVERIFY(service.configure({QStringLiteral("A"), QStringLiteral("B")}));
    QVERIFY(service.serve());
    const QRect placed(40, 40, 700, 390);
    ConsoleRun console(serviceSection(service.port())
        + QStringLiteral("[Console]\nLang=%1\nWindowPos=@Rect(%2 %3 %4 %5)\n")
              .arg(lang)
              .arg(placed.x())
              .arg(placed.y())
              .arg(placed.width())
              .arg(placed.height()));
    QTRY_COMPARE_WITH_TIMEOUT(console.tabs()->count(), 2, startTimeoutMs);
    TerminalGui* first = tab(console, 0);
    QTRY_COMPARE(first->findChild<QLabel*>(QStringLiteral("labelHostValue"))->text(), QStringLiteral("127.0.0.1"));
    // The window's minimum follows the list and the tabs, and the window grows to it, no further.
    MainWindow* window = console.window;
    const auto settled = [window] {
        return window->minimumWidth() == window->layout()->totalMinimumSize().width()
            && window->width() >= window->minimumWidth();
    };
    const auto besideList = [window, &console] {
        const QRect list = window->findChild<QTreeWidget*>()->geometry();
        const QRect tabs(console.tabs()->mapTo(window, QPoint(0, 0)), console.tabs()->size());
        return tabs.left() > list.right() && tabs.right() < window->width();
    };
    QTRY_VERIFY(settled());
    QCOMPARE(window->width(), qMax(placed.width(), window->minimumWidth()));
    QCOMPARE(cutLabels(first), QStringList());
    QVERIFY(besideList());
    if (maximised) {
        console.window->showMaximized();
        QTRY_VERIFY(console.window->isMaximized());
    }
    const Parts parts(console.window);
    // The widest values: media IDs of eight wide letters, a terminal ID of three digits.
    QStringList wide;
    for (const QString& media : {QStringLiteral("MMMMWWWW"), QStringLiteral("DDDDDDDD"), QStringLiteral("88888888")}) {
        Registration fields;
        fields.setDatetime(QDateTime({2026, 12, 17}, {20, 48, 58}));
        fields.setCode(0x8F);
        fields.setMedia(media);
        fields.setId(255);
        fields.makeRawVexa28x();
        wide << fields.raw();
    }
    first->onRegs(RegistrationList(wide + lines(0x2A3B4C5D, 3), false, 1));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCOMPARE(parts.tree->topLevelItem(0)->text(1), QStringLiteral("2026-12-17 20:48:58"));

    // Every column at least as wide as its widest value and its header, and all of them inside the list.
    QHeaderView* header = parts.tree->header();
    const QFontMetrics metrics(parts.tree->font());
    for (int column = 0; column < 4; ++column) {
        int widest = header->sectionSizeHint(column);
        for (int row = 0; row < parts.tree->topLevelItemCount(); ++row)
            widest = qMax(widest, metrics.horizontalAdvance(parts.tree->topLevelItem(row)->text(column)));
        QVERIFY2(header->sectionSize(column) >= widest, qPrintable(QString::number(column)));
    }
    QVERIFY2(header->length() <= parts.tree->viewport()->width(),
        qPrintable(QStringLiteral("%1 > %2").arg(header->length()).arg(parts.tree->viewport()->width())));
    QCOMPARE(header->sectionPosition(0), 0);
    QVERIFY(header->isSectionHidden(4));
    // The wider list widens the window rather than squeezing the terminal tab.
    QTRY_VERIFY(settled());
    if (!maximised)
        QCOMPARE(window->width(), qMax(placed.width(), window->minimumWidth()));
    QCOMPARE(cutLabels(first), QStringList());
    QVERIFY(besideList());
    if (lang == 0) {
        const QTreeWidgetItem* titles = parts.tree->headerItem();
        QCOMPARE(QStringList({titles->text(0), titles->text(1), titles->text(2), titles->text(3), titles->text(4)}),
            QStringList({QStringLiteral("MediaID"), QStringLiteral("DateTime"), QStringLiteral("Code"),
                QStringLiteral("ID"), QStringLiteral("Raw")}));
    }
    ScreenShots::save(console.window,
        QStringLiteral("list-%1%2")
            .arg(lang == 2 ? QStringLiteral("serbian") : QStringLiteral("english"),
                maximised ? QStringLiteral("-maximised") : QString()));
}

void tst_MainWindowImages::pagesWithoutCameras()
{
    ServiceHost host;
    host.addTerminals(1);
    QVERIFY(host.writeIni(host.iniText()));
    host.start();
    QVERIFY(host.waitReady());
    ConsoleRun console(serviceSection(host.port()) + QStringLiteral("[Console]\nImageWindowShow=true\n"));
    const Parts parts(console.window);
    // Checked from the start, the grid shows once connected.
    QVERIFY(console.action("actionShowImages")->isChecked());
    QCOMPARE(parts.stack->currentIndex(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(parts.stack->currentIndex(), 1, startTimeoutMs);
    QVERIFY(!parts.view->findChild<QGraphicsView*>(QStringLiteral("view"))->isVisibleTo(parts.view));

    host.onTerminals([](const QVector<TerminalSim*>& terminals) {
        terminals.at(0)->send(TerminalSim::opening(false) + TerminalSim::block({codeOne}));
    });
    QTRY_COMPARE_WITH_TIMEOUT(parts.tree->topLevelItemCount(), 1, startTimeoutMs);
    // A row whose raw text does not parse goes to the service as it is, which checks its media ID.
    parts.tree->addTopLevelItem(new QTreeWidgetItem(
        {QStringLiteral("?"), QString(), QString(), QString(), QStringLiteral("../../etc/passwd")}));

    for (int row : {0, 1}) {
        parts.clickRow(row);
        QCOMPARE(parts.stack->currentIndex(), 2);
        pressEscape(console.window);
        QCOMPARE(parts.stack->currentIndex(), 1);
    }
    // The service answers both employee requests, and is never asked for a camera picture.
    QVERIFY(console.window->isVisible());
    QVERIFY(!host.logContains(QStringLiteral("Client requested image for registration")));

    // Escape from the grid goes to the terminals and keeps the images off.
    pressEscape(console.window);
    QCOMPARE(parts.stack->currentIndex(), 0);
    QVERIFY(!console.action("actionShowImages")->isChecked());
    QCOMPARE(SettingsIniInstance()->valueConsoleImageWindowShow(), false);
    pressEscape(console.window);
    QCOMPARE(parts.stack->currentIndex(), 0);

    // With the images off a click on a row stays on the terminals.
    parts.clickRow(0);
    QCOMPARE(parts.stack->currentIndex(), 0);
    console.action("actionShowImages")->trigger();
    QCOMPARE(parts.stack->currentIndex(), 1);
    QCOMPARE(SettingsIniInstance()->valueConsoleImageWindowShow(), true);

    // A language change empties the view's labels.
    parts.view->setEmpData(QByteArray(), Registration(codeOne, -1), QStringLiteral("7"), QStringLiteral("Ilić"),
        QStringLiteral("Ana"), false);
    console.action("actionSerbianLat")->trigger();
    QTRY_COMPARE(parts.labels(), QStringList({QString(), QString(), QString()}));
    console.action("actionEnglish")->trigger();
    QVERIFY(host.process().state() == QProcess::Running);
}

void tst_MainWindowImages::endToEnd()
{
    PgCluster cluster;
    OdbcConfig odbc;
    QVERIFY2(cluster.init(), qPrintable(cluster.errorString()));
    QVERIFY2(odbc.install(), qPrintable(odbc.errorString()));
    QVERIFY2(cluster.start(), qPrintable(cluster.errorString()));
    const QByteArray photo = CameraSim::jpeg(QSize(300, 400), Qt::green);
    QVERIFY2(cluster.createDatabase(QStringLiteral("attendance"), PgCluster::schema(QStringLiteral("tavo"))),
        qPrintable(cluster.errorString()));
    // The card 001122334400 as a reader of this kind reads it: 11223344.
    QVERIFY2(cluster.runSql(QStringLiteral("attendance"),
                 QStringLiteral("insert into Zaposleni (IDZaposlenog, Prezime, Ime, NazivSektora, Fotografija) values "
                                "('007', 'Marković', 'Jovana', 'IT', decode('%1', 'hex'));"
                                "insert into Medij values ('001122334400', '007', '2020-01-01', null);")
                     .arg(QString::fromLatin1(photo.toHex()))),
        qPrintable(cluster.errorString()));

    CameraSim camera;
    camera.setPicture(QSize(640, 480), Qt::blue);
    ServiceHost host;
    host.addTerminals(1);
    QVERIFY(host.writeIni(host.iniText()
        + QStringLiteral("[Databases]\nCount=1\n\n[Database1]\nType=0\nName=Attendance\nDriver=%1\nServer=%2\n"
                         "Port=%3\nDatabase=attendance\nUsername=%4\nPassword=%5\nImage=true\n\n")
              .arg(OdbcConfig::postgresDriver(), cluster.host())
              .arg(cluster.port())
              .arg(cluster.user(), cluster.password())
        + QStringLiteral("[Cameras]\nCount=1\nFolder=%1\n\n[Camera1]\nHost=%2\nPort=%3\nTerminals=1\nTerminal1=1\n\n")
              .arg(host.path(QStringLiteral("Pic")), camera.host())
              .arg(camera.port())));
    host.start();
    QVERIFY(host.waitReady());
    QVERIFY(host.waitForLog(QStringLiteral("[Attendance] reguesting registrations from buffer"), 1, 60000));

    ConsoleRun console(serviceSection(host.port())
        + QStringLiteral("[Console]\nImageWindowShow=true\nImageShowEmp=true\nImageShowCam=true\n"));
    const Parts parts(console.window);
    // Room for the grid's sliders and buttons beside the list.
    console.window->resize(1024, 640);
    QTRY_COMPARE_WITH_TIMEOUT(parts.stack->currentIndex(), 1, startTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(host.countLines(QStringLiteral(" finished: ")) >= 1, startTimeoutMs);

    host.onTerminals([](const QVector<TerminalSim*>& terminals) {
        terminals.at(0)->send(TerminalSim::opening(false) + TerminalSim::block({codeOne}));
    });
    QTRY_COMPARE_WITH_TIMEOUT(parts.tree->topLevelItemCount(), 1, startTimeoutMs);
    // The list makes room for its columns while the grid is shown too.
    QTRY_VERIFY(parts.tree->header()->length() <= parts.tree->viewport()->width());
    // The camera's picture and the employee come to cell 0 as one pair.
    QTRY_VERIFY_WITH_TIMEOUT(!parts.grid->pairs().isEmpty() && !parts.grid->pairs().first().pixCam.isNull()
            && !parts.grid->pairs().first().pixEmp.isNull(),
        60000);
    const ImagePair& pair = parts.grid->pairs().first();
    QVERIFY(near(centre(pair.pixCam), Qt::blue));
    QVERIFY(near(centre(pair.pixEmp), Qt::green));
    QCOMPARE(QStringList({pair.id, pair.lastName, pair.firstName}),
        QStringList({QStringLiteral("007"), QStringLiteral("Marković"), QStringLiteral("Jovana")}));
    QCOMPARE(parts.grid->cell(0)->camItem()->pixmap().size(), QSize(640, 480));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    ScreenShots::save(console.window, QStringLiteral("grid-live-registration"));

    // A click on its row asks the service for both, and the view shows them.
    parts.view->clearImage();
    parts.view->clearImageEmp();
    parts.clickRow(0);
    QCOMPARE(parts.stack->currentIndex(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(host.logContains(QStringLiteral("Client requested image for registration ")), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(parts.labels(),
        QStringList({QStringLiteral("007"), QStringLiteral("Marković"), QStringLiteral("Jovana")}), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(parts.view->camItem() && !parts.view->camItem()->pixmap().isNull(), 30000);
    QVERIFY(near(centre(parts.view->camItem()->pixmap()), Qt::blue));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    ScreenShots::save(console.window, QStringLiteral("view-requested-registration"));

    // Back to the grid; a double click on the pair sends its stored pictures to the view.
    pressEscape(console.window);
    QCOMPARE(parts.stack->currentIndex(), 1);
    parts.view->clearImage();
    QTest::mouseDClick(parts.grid->cell(0), Qt::LeftButton);
    QCOMPARE(parts.stack->currentIndex(), 2);
    QVERIFY(near(centre(parts.view->camItem()->pixmap()), Qt::blue));
}

CONSOLE_TEST_MAIN(tst_MainWindowImages)
#include "tst_mainwindowimages.moc"
