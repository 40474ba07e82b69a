#pragma once

// The name caption of an image grid cell: white on black, the same size however the view is scaled.

#include "norviconsole_global.h"

#include <QGraphicsSimpleTextItem>

class NORVICONSOLEUI_EXPORT ImageItemLabel : public QGraphicsSimpleTextItem
{
public:
    explicit ImageItemLabel(QString text);

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
};
