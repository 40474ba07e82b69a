/*
 * Draws one grid cell from two picture items and a caption that are made once and then reused.
 * setPixmap() takes the pair at the cell's index and setViewType() says which pictures are wanted.
 * Both end in fitInView(), which decides what is visible and how it is scaled, and which also runs
 * on each resize.
 */
#include "imagewidget2.h"

#include "imageitemlabel.h"

#include <QEvent>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGridLayout>

ImageWidget2::ImageWidget2(int idx, QWidget* parent)
    : QWidget(parent)
    , m_idx(idx)
{
    setStyleSheet(QStringLiteral("background-color: rgb(0, 0, 0);"));
    resize(400, 300);
    setWindowTitle(tr("Form"));
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_view = new QGraphicsView(this);
    m_view->setObjectName(QStringLiteral("view"));
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The view passes double clicks on to the cell.
    m_view->viewport()->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(m_view, 0, 0);

    m_scene = new QGraphicsScene(this);
    m_view->setScene(m_scene);
    // The order of adding is the stacking order: camera picture, employee picture over it, caption
    // on top.
    m_camItem = m_scene->addPixmap(QPixmap());
    m_empItem = m_scene->addPixmap(QPixmap());
    m_label = new ImageItemLabel(QString());
    m_scene->addItem(m_label);
}

void ImageWidget2::setPixmap(const QList<ImagePair>* imgPairList)
{
    // With fewer pairs than cells, the cells past the end keep what they show.
    if (m_idx >= imgPairList->size())
        return;
    const ImagePair& pair = imgPairList->at(m_idx);
    m_camItem->setPixmap(pair.pixCam);
    m_empItem->setPixmap(pair.pixEmp);
    // All three are filled in at once, so a "%1" inside a name is left alone. A pair that has no
    // employee data yet reads "? ? ?".
    m_label->setText(QStringLiteral("%1 %2 %3").arg(pair.id, pair.lastName, pair.firstName));
    fitInView();
}

void ImageWidget2::setViewType(bool showEmp, bool showCam)
{
    m_showEmp = showEmp;
    m_showCam = showCam;
    fitInView();
}

void ImageWidget2::fitInView()
{
    // A picture counts as shown only if it is both wanted and present, so with one missing the
    // other gets the whole cell.
    const bool cam = m_showCam && !m_camItem->pixmap().isNull();
    const bool emp = m_showEmp && !m_empItem->pixmap().isNull();
    m_camItem->setVisible(cam);
    m_empItem->setVisible(emp);
    // The employee picture is scaled down only beside a camera picture.
    m_empItem->setScale(1.0);
    if (cam) {
        m_view->fitInView(m_camItem, Qt::KeepAspectRatio);
        m_label->setPos(0, 0);
    }
    if (!emp)
        return;
    if (!cam) {
        m_view->fitInView(m_empItem, Qt::KeepAspectRatio);
        m_label->setPos(0, 0);
        return;
    }
    // Makes the employee picture a quarter as wide as the camera picture: with widths 640 and 200
    // the scale is 640 * 0.25 / 200 = 0.8, so it appears 160 wide. Neither width can be 0, as both
    // pictures are known to be non-null here.
    m_empItem->setScale(m_camItem->pixmap().width() * 0.25 / m_empItem->pixmap().width());
    // Starts the caption at the employee picture's right edge, x = 160 in that example, so it
    // doesn't cover the face of the picture.
    m_label->setPos(m_empItem->mapToScene(m_empItem->boundingRect().topRight()).x(), 0);
}

void ImageWidget2::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitInView();
}

void ImageWidget2::mouseDoubleClickEvent(QMouseEvent* event)
{
    QWidget::mouseDoubleClickEvent(event);
    emit sigMouseDoubleClick(m_idx);
}

void ImageWidget2::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        setWindowTitle(tr("Form"));
    QWidget::changeEvent(event);
}
