// The image grid page on its own: the list of pairs that the service's pictures and employee data build, the
// cells that the sliders place, a cell's pictures and caption by view type, the re-sending on a double click,
// and pictures that do not decode or claim a size too large to decode. Pictures are JPEGs made by QImage, of
// known size and colour.

#include "camerasim.h"
#include "consolefixture.h"
#include "imageitemlabel.h"
#include "imagewidget2.h"
#include "imagewindow.h"
#include "picturebytes.h"
#include "picturetest.h"
#include "screenshots.h"
#include "warningguard.h"

#include <registration.h>

#include <QBuffer>
#include <QGraphicsPixmapItem>
#include <QRadioButton>
#include <QSettings>
#include <QSlider>
#include <QTest>
#include <QTranslator>

using namespace ConsoleTest;
using PictureTest::centre;
using PictureTest::near;

namespace {

// The tests hand JPEG bytes straight to ImageWindow through setImage and setEmpData, as if the
// service had sent them, then read back the pairs, the cells, the signals and the log lines. Each
// picture has one flat colour, so the colour in its middle tells which one ended up where.
// Registrations are built from this same text, and counter() is what tells them apart. GridRun
// supplies the page with its INI file and log spy, and cleanup() removes the INI file after each
// test.
const QString raw = QStringLiteral("25101508304501A000044332211000005");

// A JPEG whose frame header claims a picture of width × height pixels, with the few bytes of a small one.
QByteArray claimingJpeg(int width, int height)
{
    QByteArray bytes = CameraSim::jpeg(QSize(16, 16), Qt::red);
    // FF C0 marks a baseline frame header. After the two marker bytes come two of length and one
    // of precision, which puts the height at offset 5 and the width at offset 7.
    const int frame = bytes.indexOf(QByteArray("\xFF\xC0", 2));
    // A JPEG opens with FF D8, so a real match lies past 0, and indexOf gives -1 if there is none.
    Q_ASSERT(frame > 0);
    const std::pair<int, int> fields[] = {{frame + 5, height}, {frame + 7, width}};
    for (const auto& field : fields) {
        // JPEG stores sizes high byte first: 8193 is written as 20 01, and 65000 as FD E8.
        bytes[field.first] = char(field.second >> 8);
        bytes[field.first + 1] = char(field.second & 0xFF);
    }
    return bytes;
}

// The counters in list order, as strings, so that one comparison checks both which registrations
// are kept and their order.
QStringList counters(const QList<ImagePair>& pairs)
{
    QStringList list;
    for (const ImagePair& pair : pairs)
        list << QString::number(pair.counter);
    return list;
}

// The page with the console's INI text, shown at the main window's default size.
class GridRun : private ConsoleFiles
{
public:
    // The ConsoleFiles base is built before the page, so the INI text is in place when ImageWindow
    // is created.
    explicit GridRun(const QString& ini = QString())
        : ConsoleFiles(ini)
    {
        window = new ImageWindow;
        // The spy is connected after the page is built, so log lines written during its
        // construction are not in log().
        spy = new QSignalSpy(window, &ImageWindow::sigLogWrite);
        window->resize(700, 390);
        window->show();
    }
    // Both objects belong to this class. The page goes here, in the destructor's body, while the
    // ConsoleFiles base still exists; settingsKept relies on the INI file being complete once this
    // has run.
    ~GridRun()
    {
        delete spy;
        delete window;
    }
    QStringList log() const { return messages(*spy); }
    // The name is the slider's objectName in the page. findChild gives null for a name it does not
    // find, so these strings must match the page's own.
    QSlider* slider(const char* name) const { return window->findChild<QSlider*>(QLatin1String(name)); }
    QRadioButton* radio(const char* name) const { return window->findChild<QRadioButton*>(QLatin1String(name)); }
    // Once the layout has placed the cells, which it does from the event loop.
    void save(const QString& name) const
    {
        // Delivers the pending layout requests of all widgets at once, so the picture is not taken
        // with the cells still in their old places.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        ScreenShots::save(window, name);
    }
    QList<int> visibleCells() const
    {
        QList<int> cells;
        for (int i = 0; i < ImageWindow::maxPairs; ++i) {
            // isVisible() is true only if the parents are shown as well, so this needs the show()
            // in the constructor.
            if (window->cell(i)->isVisible())
                cells << i;
        }
        return cells;
    }

    ImageWindow* window = nullptr;
    QSignalSpy* spy = nullptr;
};

} // namespace

class tst_ImageWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        WarningGuard::install();
        // Qt prints this on platforms that have no size hints, such as offscreen; it does not come
        // from the page's own work.
        WarningGuard::allow(QRegularExpression(QStringLiteral("This plugin does not support propagateSizeHints")));
    }
    void cleanup()
    {
        QVERIFY2(WarningGuard::take().isEmpty(), "unexpected Qt warnings");
        // Removed here and not with GridRun, because settingsKept reads the file after its page is
        // gone. The next test then starts without stored settings.
        QFile::remove(consoleIni());
    }

    void pairList();
    void pairsJoinByRegistration();
    void requestedPicturesStayOut();
    void sliders_data();
    void sliders();
    void settingsKept();
    void cellByViewType();
    void doubleClickResends();
    void badPictures_data();
    void badPictures();
    void screenshots();
};

void tst_ImageWindow::pairList()
{
    GridRun run;
    QList<Registration> regs;
    // One registration more than the 20 that the grid holds, so that exactly one is dropped. Hues
    // step by 15 degrees from 0 to 300, which gives every registration its own colour.
    for (int i = 0; i < 21; ++i) {
        regs << Registration(raw, -1);
        run.window->setImage(0, CameraSim::jpeg(QSize(64, 48), QColor::fromHsv(i * 15, 255, 255)), regs.last());
    }
    QStringList newestFirst;
    // Runs from 20 down to 1: registration 0, the oldest, is the one pushed out.
    for (int i = 20; i > 0; --i)
        newestFirst << QString::number(regs.at(i).counter());
    QCOMPARE(counters(run.window->pairs()), newestFirst);
    QCOMPARE(run.log().count(QStringLiteral("Added new image list item.")), 21);
    QCOMPARE(run.log().count(QStringLiteral("Removed last image list item.")), 1);
    // Registration 20 has hue 20 × 15 = 300; the oldest one kept, registration 1, has hue 15.
    QVERIFY(near(centre(run.window->pairs().first().pixCam), QColor::fromHsv(300, 255, 255)));
    // Every cell shows its pair: cell 19 the oldest kept.
    QVERIFY(near(centre(run.window->cell(19)->camItem()->pixmap()), QColor::fromHsv(15, 255, 255)));
    // The item holds the picture in its received size; fitting it to the cell does not shrink the
    // pixmap.
    QCOMPARE(run.window->cell(0)->camItem()->pixmap().size(), QSize(64, 48));

    // A second live picture for the newest registration (another camera of the terminal) replaces the first.
    run.window->setImage(1, CameraSim::jpeg(QSize(64, 48), Qt::blue), regs.last());
    // Still 20, and the first pair now has the new colour: the picture went into the existing
    // pair.
    QCOMPARE(run.window->pairs().size(), 20);
    QVERIFY(near(centre(run.window->pairs().first().pixCam), Qt::blue));
}

void tst_ImageWindow::pairsJoinByRegistration()
{
    GridRun run;
    // Both have the same raw text, so a join by text would merge them into one pair.
    const Registration a(raw, -1);
    const Registration b(raw, -1);
    run.window->setImage(0, CameraSim::jpeg(QSize(64, 48), Qt::red), a);
    // Employee data arrives before the picture here: it has to open the pair for b by itself, and
    // the picture that follows must join it.
    run.window->setEmpData(CameraSim::jpeg(QSize(32, 32), Qt::green), b, QStringLiteral("17"),
        QStringLiteral("Petrović"), QStringLiteral("Ana"), false);
    run.window->setImage(0, CameraSim::jpeg(QSize(64, 48), Qt::blue), b);

    const QList<ImagePair>& pairs = run.window->pairs();
    // b is the newer of the two, so it stands first.
    QCOMPARE(counters(pairs), QStringList({QString::number(b.counter()), QString::number(a.counter())}));
    QVERIFY(near(centre(pairs.at(0).pixCam), Qt::blue));
    QVERIFY(near(centre(pairs.at(0).pixEmp), Qt::green));
    QCOMPARE(QStringList({pairs.at(0).id, pairs.at(0).lastName, pairs.at(0).firstName}),
        QStringList({QStringLiteral("17"), QStringLiteral("Petrović"), QStringLiteral("Ana")}));
    QVERIFY(near(centre(pairs.at(1).pixCam), Qt::red));
    QVERIFY(pairs.at(1).pixEmp.isNull());
    // Until employee data arrives, a pair holds question marks, and these make up the caption "? ?
    // ?" checked below.
    QCOMPARE(QStringList({pairs.at(1).id, pairs.at(1).lastName, pairs.at(1).firstName}),
        QStringList({QStringLiteral("?"), QStringLiteral("?"), QStringLiteral("?")}));
    QCOMPARE(run.window->cell(0)->label()->text(), QStringLiteral("17 Petrović Ana"));
    QCOMPARE(run.window->cell(1)->label()->text(), QStringLiteral("? ? ?"));
    QCOMPARE(run.window->pairs().at(0).reg.counter(), b.counter());
}

void tst_ImageWindow::requestedPicturesStayOut()
{
    GridRun run;
    const Registration live(raw, -1);
    run.window->setImage(0, CameraSim::jpeg(QSize(64, 48), Qt::red), live);
    int pixmaps = 0;
    // Connected after the live picture, so that just the signals caused by the requested data are
    // counted.
    connect(run.window, &ImageWindow::sigPixmap, this, [&pixmaps] { ++pixmaps; });

    const Registration asked(raw, -1);
    // Camera number -1 marks a picture that was asked for. Employee data has no camera number, so
    // its last argument, true, says the same.
    run.window->setImage(-1, CameraSim::jpeg(QSize(64, 48), Qt::blue), asked);
    run.window->setEmpData(CameraSim::jpeg(QSize(32, 32), Qt::green), asked, QStringLiteral("1"), QStringLiteral("L"),
        QStringLiteral("F"), true);
    QCOMPARE(pixmaps, 0);
    QCOMPARE(counters(run.window->pairs()), QStringList(QString::number(live.counter())));
    QVERIFY(near(centre(run.window->pairs().first().pixCam), Qt::red));
    QVERIFY(run.window->pairs().first().pixEmp.isNull());
    // The requested picture is still logged.
    QCOMPARE(run.log().filter(QStringLiteral("Got image from camera -1 for registration '")).size(), 1);
    QCOMPARE(run.log().filter(QStringLiteral("Got image from camera 0 for registration '")).size(), 1);
}

void tst_ImageWindow::sliders_data()
{
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QList<int>>("rowOfCell"); // the grid row of each visible cell, in cell order

    // The slider positions count from 0: position 2 shows three columns and position 1 two rows,
    // which makes 3 × 2 = 6 cells.
    QTest::addRow("2 and 1") << 2 << 1 << QList<int>({0, 0, 0, 1, 1, 1});
    QTest::addRow("0 and 0") << 0 << 0 << QList<int>({0});
    QTest::addRow("4 and 0") << 4 << 0 << QList<int>({0, 0, 0, 0, 0});
    QTest::addRow("0 and 3") << 0 << 3 << QList<int>({0, 1, 2, 3});
    QTest::addRow("full") << 4 << 3 << QList<int>({0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3});
}

void tst_ImageWindow::sliders()
{
    QFETCH(int, columns);
    QFETCH(int, rows);
    QFETCH(QList<int>, rowOfCell);
    GridRun run;
    // Without stored settings all 20 cells show, so each row of the table starts from the full
    // grid.
    QCOMPARE(run.visibleCells().size(), ImageWindow::maxPairs);
    run.slider("sliderColumns")->setValue(columns);
    run.slider("sliderRows")->setValue(rows);

    // The visible cells must be numbers 0 to n - 1 without gaps: fewer cells show fewer
    // registrations, with the newest kept.
    QList<int> expected;
    for (int i = 0; i < rowOfCell.size(); ++i)
        expected << i;
    QCOMPARE(run.visibleCells(), expected);
    // Cell 0, the newest registration, top left; then row by row, left to right.
    for (int i = 1; i < rowOfCell.size(); ++i) {
        const QRect before = run.window->cell(i - 1)->geometry();
        const QRect now = run.window->cell(i)->geometry();
        // Same row as the cell before: same top, further right. Otherwise a new row has begun,
        // which must lie lower and start at the left edge of cell 0.
        if (rowOfCell.at(i) == rowOfCell.at(i - 1)) {
            QCOMPARE(now.top(), before.top());
            QVERIFY(now.left() > before.left());
        } else {
            QVERIFY(now.top() > before.top());
            QCOMPARE(now.left(), run.window->cell(0)->geometry().left());
        }
    }
}

void tst_ImageWindow::settingsKept()
{
    {
        // Stored positions 0 and 0 show the newest pair alone from the start; "Cameras" alone is selected.
        GridRun run(QStringLiteral("[Console]\nImageColumns=0\nImageRows=0\nImageShowEmp=false\nImageShowCam=true\n"));
        QCOMPARE(run.visibleCells(), QList<int>({0}));
        QVERIFY(run.radio("radioButtonCam")->isChecked());
        run.slider("sliderColumns")->setValue(3);
        run.slider("sliderRows")->setValue(2);
        run.radio("radioButtonEmpCam")->click();
        // Positions 3 and 2 give 4 columns × 3 rows = 12 cells.
        QCOMPARE(run.visibleCells().size(), 12);
    }
    // Read only after the block above has destroyed the page, so that what it stores while closing
    // is included.
    QSettings ini(consoleIni(), QSettings::IniFormat);
    QCOMPARE(ini.value(QStringLiteral("Console/ImageColumns")).toInt(), 3);
    QCOMPARE(ini.value(QStringLiteral("Console/ImageRows")).toInt(), 2);
    // The view type is stored as two flags: "Both" sets the two of them, while the "Cameras"
    // setting above had the employee flag off.
    QCOMPARE(ini.value(QStringLiteral("Console/ImageShowEmp")).toBool(), true);
    QCOMPARE(ini.value(QStringLiteral("Console/ImageShowCam")).toBool(), true);
    // Its presence alone is checked, since the stored value depends on the window.
    QVERIFY(ini.contains(QStringLiteral("Console/ImageWindowPos")));

    // The defaults, beyond the sliders' ends, give the full grid with "Employees".
    GridRun fresh;
    QCOMPARE(fresh.visibleCells().size(), ImageWindow::maxPairs);
    // 4 and 3 are the sliders' highest positions, which gives 5 × 4 = 20 cells.
    QCOMPARE(fresh.slider("sliderColumns")->value(), 4);
    QCOMPARE(fresh.slider("sliderRows")->value(), 3);
    QVERIFY(fresh.radio("radioButtonEmp")->isChecked());
}

void tst_ImageWindow::cellByViewType()
{
    GridRun run;
    const Registration reg(raw, -1);
    run.window->setImage(0, CameraSim::jpeg(QSize(640, 480), Qt::red), reg);
    ImageWidget2* cell = run.window->cell(0);

    // "Employees" without an employee picture: the caption alone.
    QVERIFY(run.radio("radioButtonEmp")->isChecked());
    // The camera picture has arrived, but this view type keeps it hidden.
    QVERIFY(!cell->camItem()->isVisible());
    QVERIFY(!cell->empItem()->isVisible());
    QVERIFY(cell->label()->isVisible());
    QCOMPARE(cell->label()->text(), QStringLiteral("? ? ?"));

    run.radio("radioButtonCam")->click();
    QVERIFY(cell->camItem()->isVisible());
    QCOMPARE(cell->label()->pos(), QPointF(0, 0));

    run.window->setEmpData(CameraSim::jpeg(QSize(320, 400), Qt::green), reg, QStringLiteral("5"),
        QStringLiteral("Jović"), QStringLiteral("Mina"), false);
    run.radio("radioButtonEmpCam")->click();
    QVERIFY(cell->camItem()->isVisible());
    QVERIFY(cell->empItem()->isVisible());
    // The employee picture covers a quarter of the camera picture's width, the caption right of it.
    QCOMPARE(cell->empItem()->scale(), 0.5);
    // A quarter of 640 is 160, and the 320 pixel wide employee picture needs the scale 160 / 320 =
    // 0.5 to fill it. The caption therefore starts at 160.
    QCOMPARE(cell->label()->pos(), QPointF(160, 0));

    run.radio("radioButtonEmp")->click();
    QVERIFY(!cell->camItem()->isVisible());
    QVERIFY(cell->empItem()->isVisible());
    QCOMPARE(cell->label()->pos(), QPointF(0, 0));
    QCOMPARE(cell->label()->text(), QStringLiteral("5 Jović Mina"));
}

void tst_ImageWindow::doubleClickResends()
{
    GridRun run;
    QSignalSpy shown(run.window, &ImageWindow::sigShowImageWidget);
    QSignalSpy pictures(run.window, &ImageWindow::sigImageAvailable);
    QSignalSpy employees(run.window, &ImageWindow::sigEmpData);
    const Registration full(raw, -1);
    run.window->setImage(2, CameraSim::jpeg(QSize(64, 48), Qt::red), full);
    run.window->setEmpData(CameraSim::jpeg(QSize(32, 40), Qt::green), full, QStringLiteral("9"), QStringLiteral("Ilić"),
        QStringLiteral("Jan"), false);
    // Being newer, this one takes cell 0 and moves the full pair to cell 1.
    const Registration cameraOnly(raw, -1);
    run.window->setImage(2, CameraSim::jpeg(QSize(64, 48), Qt::blue), cameraOnly);

    // A cell without a pair does nothing.
    QTest::mouseDClick(run.window->cell(5), Qt::LeftButton);
    QCOMPARE(shown.size(), 0);

    QTest::mouseDClick(run.window->cell(1), Qt::LeftButton);
    QCOMPARE(shown.size(), 1);
    QCOMPARE(pictures.size(), 1);
    // The picture came from camera 2 but is sent again as -1, the mark of a requested picture,
    // which the grid's own list does not take in.
    QCOMPARE(pictures.at(0).at(0).toInt(), -1);
    const QByteArray camBytes = pictures.at(0).at(1).toByteArray();
    // FF D8 opens every JPEG, so the buffered picture is sent in encoded form.
    QVERIFY(camBytes.startsWith("\xFF\xD8"));
    // The middle of the 64 × 48 picture; near() and not equality, because JPEG coding shifts
    // colours slightly.
    QVERIFY(near(QImage::fromData(camBytes).pixelColor(32, 24), Qt::red));
    QCOMPARE(pictures.at(0).at(2).value<Registration>().counter(), full.counter());
    QCOMPARE(employees.size(), 1);
    const QList<QVariant>& emp = employees.at(0);
    QVERIFY(emp.at(0).toByteArray().startsWith("\xFF\xD8"));
    QVERIFY(near(QImage::fromData(emp.at(0).toByteArray()).pixelColor(16, 20), Qt::green));
    QCOMPARE(emp.at(1).value<Registration>().counter(), full.counter());
    QCOMPARE(QStringList({emp.at(2).toString(), emp.at(3).toString(), emp.at(4).toString()}),
        QStringList({QStringLiteral("9"), QStringLiteral("Ilić"), QStringLiteral("Jan")}));
    // Sent as forced, in line with the -1 of the picture.
    QCOMPARE(emp.at(5).toBool(), true);
    QVERIFY(run.log().contains(QStringLiteral("Sending buffered camera image.")));
    QVERIFY(run.log().contains(QStringLiteral("Sending buffered employee data.")));

    // A pair with its camera picture alone sends that alone.
    QTest::mouseDClick(run.window->cell(0), Qt::LeftButton);
    // The spies keep counting from the first double click: one more page change and one more
    // picture, and no second set of employee data.
    QCOMPARE(shown.size(), 2);
    QCOMPARE(pictures.size(), 2);
    QCOMPARE(employees.size(), 1);
}

void tst_ImageWindow::badPictures_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // True where the size claimed is over the limit, which the page logs; bytes that merely fail
    // to decode get no such log line.
    QTest::addColumn<bool>("refused");

    QTest::addRow("empty") << QByteArray() << false;
    QTest::addRow("not a picture") << QByteArray("no picture here") << false;
    QTest::addRow("cut JPEG") << CameraSim::jpeg(QSize(64, 48), Qt::red).left(20) << false;
    QTest::addRow("65000 a side") << claimingJpeg(65000, 65000) << true;
    // 8193 × 16 is just 131088 pixels, so this row and the next show that the limit applies to
    // each side and not to the area.
    QTest::addRow("8193 wide") << claimingJpeg(8193, 16) << true;
    QTest::addRow("8193 high") << claimingJpeg(16, 8193) << true;
}

void tst_ImageWindow::badPictures()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, refused);
    // Qt's JPEG reader complains about a cut or refused file on its own.
    WarningGuard::allow(QRegularExpression(QStringLiteral("Premature end of JPEG|Corrupt JPEG|JPEG datastream")));
    GridRun run;
    const Registration reg(raw, -1);
    run.window->setImage(0, bytes, reg);
    run.window->setEmpData(bytes, reg, QStringLiteral("3"), QStringLiteral("L"), QStringLiteral("F"), false);
    // A picture that fails to decode still makes a pair, so the registration and its caption are
    // not lost.
    QCOMPARE(run.window->pairs().size(), 1);
    QVERIFY(run.window->pairs().first().pixCam.isNull());
    QVERIFY(run.window->pairs().first().pixEmp.isNull());
    QVERIFY(!run.window->cell(0)->camItem()->isVisible());
    QCOMPARE(run.window->cell(0)->label()->text(), QStringLiteral("3 L F"));
    const QStringList warnings = run.log().filter(QRegularExpression(QStringLiteral("^Picture of \\d+ x \\d+ pixels")));
    // Two warnings for a refused size, one from the camera picture and one from the employee
    // picture, as both calls were given the same bytes.
    QCOMPARE(warnings.size(), refused ? 2 : 0);

    // The limit itself still decodes (the claimed rows beyond the data come out grey).
    if (refused) {
        // 8192 is the largest side that decodes, one less than in the refused rows. refusedSize
        // stays invalid when nothing was refused.
        const PictureBytes::Decoded edge = PictureBytes::decode(claimingJpeg(8192, 16));
        QVERIFY(!edge.refusedSize.isValid());
        QCOMPARE(edge.pixmap.size(), QSize(8192, 16));
    }
}

void tst_ImageWindow::screenshots()
{
    GridRun run(QStringLiteral("[Console]\nImageShowEmp=true\nImageShowCam=true\n"));
    run.window->resize(900, 520);
    const QStringList names = {QStringLiteral("Ana"), QStringLiteral("Marko"), QStringLiteral("Jelena"),
        QStringLiteral("Stefan"), QStringLiteral("Milica")};
    for (int i = 0; i < ImageWindow::maxPairs; ++i) {
        const Registration reg(raw, -1);
        run.window->setImage(0, CameraSim::jpeg(QSize(640, 480), QColor::fromHsv(i * 17, 160, 220)), reg);
        // Every third registration, from 0 to 18, gets no employee data: the grid then shows 13
        // complete pairs and 7 with question marks.
        if (i % 3 != 0) {
            run.window->setEmpData(CameraSim::jpeg(QSize(320, 400), QColor::fromHsv(i * 17, 255, 120)), reg,
                QString::number(100 + i), QStringLiteral("Petrović"), names.at(i % names.size()), false);
        }
    }
    run.save(QStringLiteral("grid-both-5x4"));
    run.slider("sliderColumns")->setValue(2);
    run.slider("sliderRows")->setValue(1);
    run.save(QStringLiteral("grid-both-3x2"));
    run.radio("radioButtonEmp")->click();
    run.save(QStringLiteral("grid-employees-3x2"));
    run.radio("radioButtonCam")->click();
    run.save(QStringLiteral("grid-cameras-3x2"));

    QTranslator serbian;
    QVERIFY(serbian.load(QStringLiteral(":/norvi-sr-lat.qm")));
    QCoreApplication::installTranslator(&serbian);
    // Qt passes a language change on to the windows through posted events, so the new text appears
    // only once the event loop has run.
    QTRY_COMPARE(run.radio("radioButtonEmpCam")->text(), QStringLiteral("Oba"));
    run.radio("radioButtonEmpCam")->click();
    run.save(QStringLiteral("grid-both-3x2-serbian"));
    // The translator is a local object. Taking it out by hand, before it is destroyed, lets the
    // next line check that the texts go back to English.
    QCoreApplication::removeTranslator(&serbian);
    QTRY_COMPARE(run.radio("radioButtonEmpCam")->text(), QStringLiteral("Both"));
}

CONSOLE_TEST_MAIN(tst_ImageWindow)
#include "tst_imagewindow.moc"
