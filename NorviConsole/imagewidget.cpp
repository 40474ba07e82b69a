/*
 * Shows a camera picture and an employee's picture with id and names, each pair of view and scene
 * holding one picture. setImage() and setEmpData() work independently: each replaces its own half
 * and leaves the other alone, so the two halves can belong to different registrations. The camera
 * picture is fitted when it arrives and again whenever the widget or the view's viewport changes
 * size. m_camItem ties these together: it points to the current picture, or is null when there is
 * none to fit.
 */
#include "imagewidget.h"

#include "picturebytes.h"

#include <logtext.h>

#include <QEvent>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>

namespace {

// The view is a child of the given parent but does not own the scene, which the constructor makes
// as a child of the widget.
QGraphicsView* pictureView(QWidget* parent, const char* name, QGraphicsScene* scene)
{
    auto* view = new QGraphicsView(scene, parent);
    view->setObjectName(QLatin1String(name));
    view->setFrameShape(QFrame::NoFrame);
    view->setResizeAnchor(QGraphicsView::AnchorViewCenter);
    return view;
}

QLabel* label(QWidget* parent, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

} // namespace

ImageWidget::ImageWidget(QWidget* parent)
    : QWidget(parent)
{
    m_camScene = new QGraphicsScene(this);
    m_camScene->setBackgroundBrush(Qt::black);
    m_empScene = new QGraphicsScene(this);
    m_empScene->setBackgroundBrush(Qt::black);
    buildForm();
    Journal::connectToLog(this);
    // Must follow buildForm(), which creates the button.
    connect(m_pushButtonBack, &QPushButton::clicked, this, &ImageWidget::on_pushButtonBack_clicked);
}

void ImageWidget::buildForm()
{
    resize(516, 300);
    m_grid = new QGridLayout(this);
    m_grid->setSpacing(2);
    m_grid->setContentsMargins(2, 2, 2, 2);

    m_viewEmp = pictureView(this, "viewEmp", m_empScene);
    // The fixed size is why the employee picture, unlike the camera picture, needs no refitting on
    // resize.
    m_viewEmp->setFixedSize(120, 120);
    m_viewEmp->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_viewEmp->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_labelID = label(this, "labelID");
    m_labelLastName = label(this, "labelLastName");
    m_labelFirstName = label(this, "labelFirstName");
    m_pushButtonBack = new QPushButton(this);
    m_pushButtonBack->setObjectName(QStringLiteral("pushButtonBack"));
    m_pushButtonBack->setText(tr("Back"));
    m_spacer = new QSpacerItem(2, 2, QSizePolicy::Minimum, QSizePolicy::Minimum);
    m_view = pictureView(this, "view", m_camScene);
    // A picture that arrived while the view was hidden is fitted once the view has its size again.
    m_view->viewport()->installEventFilter(this);

    m_grid->addWidget(m_viewEmp, 0, 0);
    m_grid->addWidget(m_labelID, 1, 0);
    m_grid->addWidget(m_labelLastName, 2, 0);
    m_grid->addWidget(m_labelFirstName, 3, 0);
    m_grid->addWidget(m_pushButtonBack, 4, 0);
    // Takes up the spare height, so the picture, the labels and the button above it stay together
    // at the top.
    m_grid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 5, 0);
    m_grid->addItem(m_spacer, 0, 1);
    // Spans all six rows, so the camera view is as tall as the whole left column.
    m_grid->addWidget(m_view, 0, 2, 6, 1);
}

// Decodes picture bytes for both scenes. A valid refusedSize means that the picture was turned
// down for its size, which is logged as a warning; the pixmap is returned either way.
QPixmap ImageWidget::decoded(const QByteArray& bytes)
{
    const PictureBytes::Decoded picture = PictureBytes::decode(bytes);
    if (picture.refusedSize.isValid())
        LOG_WRITE(LogWarning, QString(), PictureBytes::refusedText(picture.refusedSize));
    return picture.pixmap;
}

void ImageWidget::setImage(int camIdx, QByteArray imgData, Registration reg)
{
    LOG_WRITE(LogInfo, QString(),
        QStringLiteral("Got image from camera %1 for registration ").arg(camIdx) + PictureBytes::registrationText(reg));
    // Removes the previous picture first, so the scene never holds more than one.
    clearImage();
    m_camItem = m_camScene->addPixmap(decoded(imgData));
    m_view->fitInView(m_camItem, Qt::KeepAspectRatio);
}

void ImageWidget::setEmpData(
    QByteArray img, Registration reg, QString id, QString lastName, QString firstName, bool forced)
{
    // Live data and data that was asked for are shown alike here; the grid in ImageWindow does
    // tell them apart.
    Q_UNUSED(forced)
    LOG_WRITE(LogInfo, QString(),
        QStringLiteral("Got employee data for registration ") + PictureBytes::registrationText(reg)
            + QStringLiteral(". ID '") + id + QStringLiteral("', Last name '") + lastName
            + QStringLiteral("', First name '") + firstName + QStringLiteral("'."));
    m_labelID->setText(id);
    m_labelLastName->setText(lastName);
    m_labelFirstName->setText(firstName);
    // Deletes the previous picture's item. No pointer to it is kept, so there is nothing to reset.
    m_empScene->clear();
    QGraphicsPixmapItem* item = m_empScene->addPixmap(decoded(img));
    m_viewEmp->fitInView(item, Qt::KeepAspectRatio);
}

void ImageWidget::clearImage()
{
    m_camScene->clear();
    // clear() has deleted the item. The resize handlers test this pointer before using it, so it
    // must not be left dangling.
    m_camItem = nullptr;
}

void ImageWidget::clearImageEmp()
{
    m_labelID->clear();
    m_labelLastName->clear();
    m_labelFirstName->clear();
    m_empScene->clear();
}

void ImageWidget::camEnabled(bool enabled)
{
    m_view->setVisible(enabled);
    // Without cameras the employee column stays at the left and the free width goes to the spacer.
    m_spacer->changeSize(2, 2, enabled ? QSizePolicy::Minimum : QSizePolicy::Expanding, QSizePolicy::Minimum);
    // A layout takes notice of a spacer's changeSize() only after it has been invalidated.
    m_grid->invalidate();
}

void ImageWidget::on_pushButtonBack_clicked()
{
    emit sigGoBack();
}

void ImageWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_camItem)
        m_view->fitInView(m_camItem, Qt::KeepAspectRatio);
}

bool ImageWidget::eventFilter(QObject* watched, QEvent* event)
{
    // The viewport already has its new size when this event arrives, so the fit is right even if
    // the view was laid out after the widget's own resizeEvent(). The event is then passed on, not
    // consumed.
    if (event->type() == QEvent::Resize && watched == m_view->viewport() && m_camItem)
        m_view->fitInView(m_camItem, Qt::KeepAspectRatio);
    return QWidget::eventFilter(watched, event);
}

void ImageWidget::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        m_pushButtonBack->setText(tr("Back"));
        m_labelID->clear();
        m_labelLastName->clear();
        m_labelFirstName->clear();
    }
    QWidget::changeEvent(event);
}
