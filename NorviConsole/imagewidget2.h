#pragma once

// One cell of the image grid: the camera picture, the employee's picture above it, and the caption with the
// employee's id and names, for the pair at the cell's index in the grid's list.

#include "imagepair.h"
#include "norviconsole_global.h"

#include <QList>
#include <QWidget>

class ImageItemLabel;
class QGraphicsPixmapItem;
class QGraphicsScene;
class QGraphicsView;

class NORVICONSOLEUI_EXPORT ImageWidget2 : public QWidget
{
    Q_OBJECT

public:
    ImageWidget2(int idx, QWidget* parent = nullptr);

    int index() const { return m_idx; }
    QGraphicsPixmapItem* camItem() const { return m_camItem; }
    QGraphicsPixmapItem* empItem() const { return m_empItem; }
    ImageItemLabel* label() const { return m_label; }

signals:
    void sigMouseDoubleClick(int idx);

public slots:
    void setPixmap(const QList<ImagePair>* imgPairList);
    void setViewType(bool showEmp, bool showCam);
    void fitInView();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int m_idx = 0;
    bool m_showEmp = true;
    bool m_showCam = false;
    QGraphicsView* m_view = nullptr;
    QGraphicsScene* m_scene = nullptr;
    QGraphicsPixmapItem* m_camItem = nullptr;
    QGraphicsPixmapItem* m_empItem = nullptr;
    ImageItemLabel* m_label = nullptr;
};
