/*
 * Draws a caption that brings its own background: its bounding rectangle is filled black first,
 * and the base class then draws the white text over it.
 */
#include "imageitemlabel.h"

#include <QBrush>
#include <QFont>
#include <QPainter>

ImageItemLabel::ImageItemLabel(QString text)
    : QGraphicsSimpleTextItem(text)
{
    setBrush(Qt::white);
    setFont(QFont(QStringLiteral("Arial"), 10, QFont::Bold));
    setFlag(QGraphicsItem::ItemIgnoresTransformations);
}

void ImageItemLabel::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    painter->fillRect(boundingRect(), Qt::black);
    QGraphicsSimpleTextItem::paint(painter, option, widget);
}
