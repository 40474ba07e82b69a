/*
 * Declares the page's interface: slots that take the two halves of a registration, a signal for
 * leaving the page, and read access to the scenes. The widgets and scenes are created once and
 * live as long as the page. Only the picture items in the scenes come and go.
 */
#pragma once

// The single image page of the main window: one registration large, with its camera picture, the employee's
// picture, id and names, whichever of them arrived last, live or asked for.

#include "norviconsole_global.h"

#include <registration.h>

#include <QWidget>

class QGraphicsPixmapItem;
class QGraphicsScene;
class QGraphicsView;
class QGridLayout;
class QLabel;
class QPushButton;
class QSpacerItem;

class NORVICONSOLEUI_EXPORT ImageWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ImageWidget(QWidget* parent = nullptr);

    QGraphicsScene* camScene() const { return m_camScene; }
    QGraphicsScene* empScene() const { return m_empScene; }
    // Null until the first setImage() and after clearImage(). The next setImage() deletes the
    // item, so don't keep the pointer.
    QGraphicsPixmapItem* camItem() const { return m_camItem; }

signals:
    void sigLogWrite(int level, QString msg, quintptr threadId, void* ptr);
    void sigGoBack();

public slots:
    void setImage(int camIdx, QByteArray imgData, Registration reg);
    void setEmpData(QByteArray img, Registration reg, QString id, QString lastName, QString firstName, bool forced);
    void clearImage();
    void clearImageEmp();
    void camEnabled(bool enabled);
    void on_pushButtonBack_clicked();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildForm();
    QPixmap decoded(const QByteArray& bytes);

    QGraphicsScene* m_camScene = nullptr;
    QGraphicsScene* m_empScene = nullptr;
    // Owned by m_camScene; must be set to null whenever that scene is cleared.
    QGraphicsPixmapItem* m_camItem = nullptr;
    QGraphicsView* m_view = nullptr;
    QGraphicsView* m_viewEmp = nullptr;
    QLabel* m_labelID = nullptr;
    QLabel* m_labelLastName = nullptr;
    QLabel* m_labelFirstName = nullptr;
    QPushButton* m_pushButtonBack = nullptr;
    QGridLayout* m_grid = nullptr;
    // Lies between the employee column and the camera view; camEnabled() lets it expand when the
    // view is hidden.
    QSpacerItem* m_spacer = nullptr;
};
