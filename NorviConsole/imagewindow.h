#pragma once

// The image grid page of the main window: the camera and employee pictures of the latest registrations,
// newest first, one registration per cell, in up to 5 columns and 4 rows.

#include "imagepair.h"
#include "norviconsole_global.h"

#include <registration.h>

#include <QList>
#include <QVector>
#include <QWidget>

class ImageWidget2;
class QGridLayout;
class QLabel;
class QRadioButton;
class QSlider;

class NORVICONSOLEUI_EXPORT ImageWindow : public QWidget
{
    Q_OBJECT

public:
    static constexpr int maxColumns = 5;
    static constexpr int maxRows = 4;
    static constexpr int maxPairs = maxColumns * maxRows;

    explicit ImageWindow(QWidget* parent = nullptr);
    ~ImageWindow() override;

    const QList<ImagePair>& pairs() const { return m_pairs; }
    ImageWidget2* cell(int idx) const { return m_cells.at(idx); }

signals:
    void sigLogWrite(int level, QString msg, quintptr threadId, void* ptr);
    // Points at the page's own list, so it is connected directly: the cells read the list while it is emitted.
    void sigPixmap(const QList<ImagePair>* imgPairList);
    void sigSetViewType(bool emp, bool cam);
    void sigShowImageWidget();
    void sigImageAvailable(int camIdx, QByteArray imgData, Registration reg);
    void sigEmpData(QByteArray img, Registration reg, QString id, QString lastName, QString firstName, bool forced);

public slots:
    void setImage(int camIdx, QByteArray imgData, Registration reg);
    void setEmpData(QByteArray img, Registration reg, QString id, QString lastName, QString firstName, bool forced);
    void recalc(int cols, int rows);
    void fitInView();
    void onViewDoubleClick(int idx);
    void viewTypeClick();
    void savePos();
    void camEnabled(bool enabled);
    void on_sliderRows_valueChanged(int value);
    void on_sliderColumns_valueChanged(int value);

protected:
    void changeEvent(QEvent* event) override;

private:
    void buildForm();
    void retranslateUi();
    void updateList(int counter);
    QPixmap decoded(const QByteArray& bytes);

    QList<ImagePair> m_pairs;
    QVector<ImageWidget2*> m_cells;
    QLabel* m_labelColumns = nullptr;
    QLabel* m_labelRows = nullptr;
    QSlider* m_sliderColumns = nullptr;
    QSlider* m_sliderRows = nullptr;
    QRadioButton* m_radioEmp = nullptr;
    QRadioButton* m_radioCam = nullptr;
    QRadioButton* m_radioEmpCam = nullptr;
    QGridLayout* m_grid = nullptr;
};
