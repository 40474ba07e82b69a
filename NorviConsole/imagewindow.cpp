/*
 * Keeps the latest registrations with their pictures, newest first, and shows them in a grid.
 * Camera pictures and employee data arrive separately: setImage() and setEmpData() have
 * updateList() put the item for their counter first, fill in their part and emit sigPixmap, upon
 * which each cell takes the pair at its own index. The sliders choose how many cells are placed,
 * through recalc(), and the radio buttons which pictures the cells show. A double click sends a
 * cell's pair out again for the single view. Layout and view type are kept in the settings.
 */
#include "imagewindow.h"

#include "imagewidget2.h"
#include "picturebytes.h"

#include <logtext.h>
#include <settingsini.h>

#include <QBuffer>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSlider>

ImageWindow::ImageWindow(QWidget* parent)
    : QWidget(parent)
{
    buildForm();
    Journal::connectToLog(this);

    // All cells are made up front, and recalc() relies on that: it goes through maxPairs cells
    // whatever the sliders say.
    for (int idx = 0; idx < maxPairs; ++idx) {
        auto* cell = new ImageWidget2(idx, this);
        // A direct call, as the signal carries a pointer to m_pairs that the cells read while it
        // is being emitted.
        connect(this, &ImageWindow::sigPixmap, cell, &ImageWidget2::setPixmap, Qt::DirectConnection);
        connect(cell, &ImageWidget2::sigMouseDoubleClick, this, &ImageWindow::onViewDoubleClick);
        connect(this, &ImageWindow::sigSetViewType, cell, &ImageWidget2::setViewType);
        cell->hide();
        m_cells << cell;
    }

    SettingsIni* settings = SettingsIniInstance();
    // A position outside a slider's range is taken as its nearest end.
    m_sliderColumns->setValue(settings->valueConsoleImageColumns());
    m_sliderRows->setValue(settings->valueConsoleImageRows());
    setGeometry(settings->valueConsoleImageWindowPos());

    const bool showEmp = settings->valueConsoleImageShowEmp();
    const bool showCam = settings->valueConsoleImageShowCam();
    // setChecked() does not emit clicked, so restoring the choice does not run viewTypeClick() and
    // write the settings back.
    if (showEmp && showCam)
        m_radioEmpCam->setChecked(true);
    else if (showCam)
        m_radioCam->setChecked(true);
    else if (showEmp)
        m_radioEmp->setChecked(true);
    emit sigSetViewType(showEmp, showCam);

    // Connected after the stored positions are set, so that restoring them does not lay out the
    // grid twice; the one call below does it.
    connect(m_sliderColumns, &QSlider::valueChanged, this, &ImageWindow::on_sliderColumns_valueChanged);
    connect(m_sliderRows, &QSlider::valueChanged, this, &ImageWindow::on_sliderRows_valueChanged);
    for (QRadioButton* radio : {m_radioEmp, m_radioCam, m_radioEmpCam})
        connect(radio, &QRadioButton::clicked, this, &ImageWindow::viewTypeClick);
    recalc(m_sliderColumns->value(), m_sliderRows->value());
}

ImageWindow::~ImageWindow()
{
    // The sliders are child widgets and are deleted only after this body, so their values can
    // still be read.
    savePos();
}

void ImageWindow::buildForm()
{
    resize(512, 292);
    // The page shares the main window's stack with the terminal tabs: its sliders and buttons must not make
    // the window wider than the tabs do; a narrow window squeezes them instead.
    setMinimumWidth(200);
    auto* outer = new QGridLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    m_labelColumns = new QLabel(this);
    m_sliderColumns = new QSlider(Qt::Horizontal, this);
    m_sliderColumns->setObjectName(QStringLiteral("sliderColumns"));
    // The position is the index of the last visible column: 0 shows one column, maxColumns - 1
    // shows them all. The row slider works the same way.
    m_sliderColumns->setRange(0, maxColumns - 1);
    m_sliderColumns->setPageStep(1);
    m_sliderColumns->setTickPosition(QSlider::TicksBothSides);
    m_radioEmp = new QRadioButton(this);
    m_radioEmp->setObjectName(QStringLiteral("radioButtonEmp"));
    m_radioEmp->setChecked(true);
    m_radioCam = new QRadioButton(this);
    m_radioCam->setObjectName(QStringLiteral("radioButtonCam"));
    m_radioEmpCam = new QRadioButton(this);
    m_radioEmpCam->setObjectName(QStringLiteral("radioButtonEmpCam"));
    auto* top = new QHBoxLayout;
    top->setSpacing(0);
    top->addWidget(m_sliderColumns, 1);
    for (QRadioButton* radio : {m_radioEmp, m_radioCam, m_radioEmpCam})
        top->addWidget(radio);

    m_labelRows = new QLabel(this);
    m_sliderRows = new QSlider(Qt::Vertical, this);
    m_sliderRows->setObjectName(QStringLiteral("sliderRows"));
    m_sliderRows->setRange(0, maxRows - 1);
    m_sliderRows->setPageStep(1);
    // Row 0 at the top.
    m_sliderRows->setInvertedAppearance(true);
    // Goes with the inverted appearance: the Up key and the wheel then move the handle up, towards
    // row 0.
    m_sliderRows->setInvertedControls(true);
    m_sliderRows->setTickPosition(QSlider::TicksBothSides);

    m_grid = new QGridLayout;
    m_grid->setObjectName(QStringLiteral("grid"));
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setSpacing(0);

    outer->addWidget(m_labelColumns, 0, 0);
    outer->addLayout(top, 0, 1);
    outer->addWidget(m_labelRows, 1, 0);
    outer->addWidget(m_sliderRows, 2, 0, Qt::AlignHCenter);
    // Spans the rows of the "Rows" label and its slider, so the cells stand beside both.
    outer->addLayout(m_grid, 1, 1, 2, 1);
    outer->setRowStretch(2, 1);
    outer->setColumnStretch(1, 1);
    retranslateUi();
}

void ImageWindow::retranslateUi()
{
    m_labelColumns->setText(tr("Columns"));
    m_labelRows->setText(tr("Rows"));
    m_radioEmp->setText(tr("Employees"));
    m_radioCam->setText(tr("Cameras"));
    m_radioEmpCam->setText(tr("Both"));
}

void ImageWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
    QWidget::changeEvent(event);
}

// Lays the grid out again for the given last column and last row, both counted from 0. Cells are
// handed out in order of their index, not by position, so the newest pairs fill the visible places
// without gaps. Were maxColumns 4, then cols = 1 and rows = 1 would leave places 0, 1, 4 and 5
// visible, and these would get cells 0, 1, 2 and 3.
void ImageWindow::recalc(int cols, int rows)
{
    int placed = 0;
    for (int j = 0; j < maxPairs; ++j) {
        const int row = j / maxColumns;
        const int column = j % maxColumns;
        // placed never exceeds j, so the cell placed below has already been hidden and taken out
        // in this run, and no later pass hides it again.
        m_cells.at(j)->hide();
        m_grid->removeWidget(m_cells.at(j));
        if (column <= cols && row <= rows) {
            ImageWidget2* cell = m_cells.at(placed++);
            m_grid->addWidget(cell, row, column);
            cell->show();
        }
    }
    fitInView();
}

void ImageWindow::fitInView()
{
    for (ImageWidget2* cell : qAsConst(m_cells))
        cell->fitInView();
}

void ImageWindow::on_sliderColumns_valueChanged(int value)
{
    recalc(value, m_sliderRows->value());
}

void ImageWindow::on_sliderRows_valueChanged(int value)
{
    recalc(m_sliderColumns->value(), value);
}

// Makes sure that the first item is the one for this counter, which both callers then fill through
// m_pairs.first(). Only the first item is compared, so a camera picture and employee data share an
// item when no other counter comes between them.
void ImageWindow::updateList(int counter)
{
    if (m_pairs.isEmpty() || m_pairs.first().counter != counter) {
        m_pairs.prepend(ImagePair(counter));
        LOG_WRITE(LogInfo, QString(), QStringLiteral("Added new image list item."));
    }
    // Drops the oldest items, as new ones are put in at the front.
    while (m_pairs.size() > maxPairs) {
        m_pairs.removeLast();
        LOG_WRITE(LogInfo, QString(), QStringLiteral("Removed last image list item."));
    }
}

QPixmap ImageWindow::decoded(const QByteArray& bytes)
{
    const PictureBytes::Decoded picture = PictureBytes::decode(bytes);
    if (picture.refusedSize.isValid())
        LOG_WRITE(LogWarning, QString(), PictureBytes::refusedText(picture.refusedSize));
    return picture.pixmap;
}

void ImageWindow::setImage(int camIdx, QByteArray imgData, Registration reg)
{
    LOG_WRITE(LogInfo, QString(),
        QStringLiteral("Got image from camera %1 for registration ").arg(camIdx) + PictureBytes::registrationText(reg));
    // A picture that a client asked for belongs to the single view, not to the live grid.
    if (camIdx == -1)
        return;
    // Must come before the reference is taken, since it can insert and remove items.
    updateList(int(reg.counter()));
    ImagePair& pair = m_pairs.first();
    pair.pixCam = decoded(imgData);
    // Kept so that a double click can send the pictures out with their registration.
    pair.reg = reg;
    // Sent to every cell, not just the first: a new item moves all the others on by one.
    emit sigPixmap(&m_pairs);
}

void ImageWindow::setEmpData(
    QByteArray img, Registration reg, QString id, QString lastName, QString firstName, bool forced)
{
    // Data that was asked for is left out of the grid, like a camera index of -1 in setImage().
    if (forced)
        return;
    updateList(int(reg.counter()));
    ImagePair& pair = m_pairs.first();
    pair.pixEmp = decoded(img);
    pair.id = id;
    pair.lastName = lastName;
    pair.firstName = firstName;
    pair.reg = reg;
    emit sigPixmap(&m_pairs);
}

namespace {

// Encodes a picture again as JPEG, as the signals carry bytes, not pixmaps. The result is lossy
// and so not identical to the bytes first received. The callers pass no null pixmap.
QByteArray jpegBytes(const QPixmap& pixmap)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    pixmap.save(&buffer, "JPG");
    return bytes;
}

} // namespace

void ImageWindow::onViewDoubleClick(int idx)
{
    // A visible cell can lie past the end of the list while there are fewer pairs than cells.
    if (idx < 0 || idx >= m_pairs.size())
        return;
    emit sigShowImageWidget();
    // A copy: the receivers may change the list before these lines are done.
    const ImagePair pair = m_pairs.at(idx);
    if (!pair.pixCam.isNull()) {
        const QByteArray bytes = jpegBytes(pair.pixCam);
        LOG_WRITE(LogInfo, QString(), QStringLiteral("Sending buffered camera image."));
        // The index -1 marks the picture as asked for; setImage() here ignores such a picture, so
        // it would not enter the grid a second time.
        emit sigImageAvailable(-1, bytes, pair.reg);
    }
    if (!pair.pixEmp.isNull()) {
        const QByteArray bytes = jpegBytes(pair.pixEmp);
        LOG_WRITE(LogInfo, QString(), QStringLiteral("Sending buffered employee data."));
        // The final true is the forced flag, which setEmpData() here ignores in the same way.
        emit sigEmpData(bytes, pair.reg, pair.id, pair.lastName, pair.firstName, true);
    }
}

void ImageWindow::viewTypeClick()
{
    // "Both" counts for each kind of picture, so it sets the two flags together; the other buttons
    // set one each.
    const bool showEmp = m_radioEmp->isChecked() || m_radioEmpCam->isChecked();
    const bool showCam = m_radioCam->isChecked() || m_radioEmpCam->isChecked();
    SettingsIni* settings = SettingsIniInstance();
    settings->setValueConsoleImageShowEmp(showEmp);
    settings->setValueConsoleImageShowCam(showCam);
    emit sigSetViewType(showEmp, showCam);
}

void ImageWindow::savePos()
{
    SettingsIni* settings = SettingsIniInstance();
    settings->setValueConsoleImageWindowPos(geometry());
    // Stores slider positions, not counts, as the constructor reads them back: one visible column
    // is saved as 0.
    settings->setValueConsoleImageColumns(m_sliderColumns->value());
    settings->setValueConsoleImageRows(m_sliderRows->value());
}

void ImageWindow::camEnabled(bool enabled)
{
    Q_UNUSED(enabled)
}
