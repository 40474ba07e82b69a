// The single image page on its own: whichever picture or employee data arrived last is shown, live or asked
// for; pictures that do not decode leave it black; the camera view hides without cameras and shows the
// newest picture when they come back; a language change empties the employee's labels.

#include "camerasim.h"
#include "consolefixture.h"
#include "imagewidget.h"
#include "picturetest.h"
#include "screenshots.h"
#include "warningguard.h"

#include <registration.h>

#include <QBuffer>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace ConsoleTest;
using PictureTest::centre;
using PictureTest::near;

namespace {

const QString raw = QStringLiteral("25101508304501A000044332211000005");

// The page with the console's INI file and log, at the main window's page size.
class ViewRun : private ConsoleFiles
{
public:
    ViewRun()
        : ConsoleFiles(QString())
    {
        widget = new ImageWidget;
        spy = new QSignalSpy(widget, &ImageWidget::sigLogWrite);
        widget->resize(600, 400);
        widget->show();
    }
    ~ViewRun()
    {
        delete spy;
        delete widget;
    }
    QGraphicsView* view(const char* name) const { return widget->findChild<QGraphicsView*>(QLatin1String(name)); }
    QString text(const char* name) const { return widget->findChild<QLabel*>(QLatin1String(name))->text(); }
    QStringList labels() const { return {text("labelID"), text("labelLastName"), text("labelFirstName")}; }
    // What the camera view shows in its middle, once the layout has placed it.
    QColor shownCentre() const
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QGraphicsView* camera = view("view");
        const QImage image = camera->viewport()->grab().toImage();
        return centre(image);
    }

    ImageWidget* widget = nullptr;
    QSignalSpy* spy = nullptr;
};

} // namespace

class tst_ImageWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        WarningGuard::install();
        WarningGuard::allow(QRegularExpression(QStringLiteral("This plugin does not support propagateSizeHints")));
    }
    void cleanup()
    {
        QVERIFY2(WarningGuard::take().isEmpty(), "unexpected Qt warnings");
        QFile::remove(consoleIni());
    }

    void latestPictureShown();
    void emptyPictureLeavesBlack();
    void employeeData();
    void withoutCameras();
    void backAndLanguage();
};

void tst_ImageWidget::latestPictureShown()
{
    ViewRun run;
    const Registration reg(raw, -1);
    // Asked for, then live, then asked for again: the latest always shows.
    const QList<QPair<int, QColor>> arrivals = {{-1, Qt::red}, {0, Qt::blue}, {-1, Qt::green}};
    for (const auto& arrival : arrivals) {
        run.widget->setImage(arrival.first, CameraSim::jpeg(QSize(640, 480), arrival.second), reg);
        QCOMPARE(run.widget->camScene()->items().size(), 1);
        QVERIFY(near(run.shownCentre(), arrival.second));
    }
    QCOMPARE(run.spy->size(), 3);
    QCOMPARE(messages(*run.spy).at(1),
        QStringLiteral("Got image from camera 0 for registration '%1 %2 %3 %4'")
            .arg(reg.datetimeStr(), reg.media())
            .arg(reg.code())
            .arg(reg.id()));

    // The picture keeps filling the view as the page grows.
    run.widget->resize(1000, 700);
    QVERIFY(near(run.shownCentre(), Qt::green));
    const QRectF shown = run.view("view")->mapFromScene(run.widget->camItem()->sceneBoundingRect()).boundingRect();
    QVERIFY(shown.width() > 900 || shown.height() > 650);
}

void tst_ImageWidget::emptyPictureLeavesBlack()
{
    ViewRun run;
    const Registration reg(raw, -1);
    run.widget->setImage(0, CameraSim::jpeg(QSize(640, 480), Qt::red), reg);
    // The service has no stored picture for a requested registration: empty bytes.
    run.widget->setImage(-1, QByteArray(), reg);
    QVERIFY(run.widget->camItem()->pixmap().isNull());
    QCOMPARE(run.shownCentre(), QColor(Qt::black));
    run.widget->setImage(-1, QByteArray("not a picture"), reg);
    QCOMPARE(run.shownCentre(), QColor(Qt::black));
}

void tst_ImageWidget::employeeData()
{
    ViewRun run;
    const Registration reg(raw, -1);
    // Live (forced false) and requested (forced true) alike.
    for (bool forced : {false, true}) {
        const QString id = forced ? QStringLiteral("42") : QStringLiteral("7");
        run.widget->setEmpData(CameraSim::jpeg(QSize(300, 400), forced ? Qt::green : Qt::yellow), reg, id,
            QStringLiteral("Đorđević"), QStringLiteral("Ljubica"), forced);
        QCOMPARE(run.labels(), QStringList({id, QStringLiteral("Đorđević"), QStringLiteral("Ljubica")}));
        const QImage shown = run.view("viewEmp")->viewport()->grab().toImage();
        QVERIFY(near(centre(shown), forced ? Qt::green : Qt::yellow));
    }
    QVERIFY(messages(*run.spy).last().startsWith(QStringLiteral("Got employee data for registration '")));
    QVERIFY(
        messages(*run.spy).last().endsWith(QStringLiteral("'. ID '42', Last name 'Đorđević', First name 'Ljubica'.")));
    run.widget->clearImageEmp();
    QCOMPARE(run.labels(), QStringList({QString(), QString(), QString()}));
    QVERIFY(run.widget->empScene()->items().isEmpty());
}

void tst_ImageWidget::withoutCameras()
{
    ViewRun run;
    const Registration reg(raw, -1);
    run.widget->setEmpData(CameraSim::jpeg(QSize(300, 400), Qt::green), reg, QStringLiteral("7"),
        QStringLiteral("Ilić"), QStringLiteral("Ana"), false);
    run.widget->setImage(0, CameraSim::jpeg(QSize(640, 480), Qt::red), reg);
    run.widget->camEnabled(false);
    QVERIFY(!run.view("view")->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // The employee column stays at the left.
    QCOMPARE(run.view("viewEmp")->geometry().left(), 2);
    ScreenShots::save(run.widget, QStringLiteral("view-without-cameras"));

    // A picture that arrives meanwhile shows once the cameras are back.
    run.widget->setImage(0, CameraSim::jpeg(QSize(640, 480), Qt::blue), reg);
    run.widget->camEnabled(true);
    QVERIFY(run.view("view")->isVisible());
    QVERIFY(near(run.shownCentre(), Qt::blue));
    ScreenShots::save(run.widget, QStringLiteral("view-with-cameras"));
}

void tst_ImageWidget::backAndLanguage()
{
    ViewRun run;
    QSignalSpy back(run.widget, &ImageWidget::sigGoBack);
    run.widget->findChild<QPushButton*>(QStringLiteral("pushButtonBack"))->click();
    QCOMPARE(back.size(), 1);

    run.widget->setEmpData(
        QByteArray(), Registration(raw, -1), QStringLiteral("7"), QStringLiteral("Ilić"), QStringLiteral("Ana"), false);
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(run.widget, &change);
    QCOMPARE(run.labels(), QStringList({QString(), QString(), QString()}));
}

CONSOLE_TEST_MAIN(tst_ImageWidget)
#include "tst_imagewidget.moc"
