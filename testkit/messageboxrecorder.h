#pragma once

// Records every message box that the code under test shows (icon, title, text, buttons), in order, and
// answers each by the first rule that admits it; a box that no rule admits fails the running test function
// and is closed. It takes the message boxes from a ModalDriver, which keeps answering the other dialogs.

#include "guitestkit_global.h"

#include <QMessageBox>
#include <QRegularExpression>
#include <QStringList>
#include <QVector>

class ModalDriver;

class GUITESTKIT_EXPORT MessageBoxRecorder
{
public:
    struct Box
    {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString title;
        QString text;
        QMessageBox::StandardButtons buttons;

        bool operator==(const Box& other) const
        {
            return icon == other.icon && title == other.title && text == other.text && buttons == other.buttons;
        }
        // As "Critical "Error" "Invalid password." [Ok]", for comparisons that print what differs.
        QString toString() const;
    };

    explicit MessageBoxRecorder(ModalDriver& driver);

    // Boxes of the title (exact) whose text matches the pattern (unanchored; an empty pattern: any text)
    // are admitted and answered with the button.
    void admit(const QString& title, const QRegularExpression& text = QRegularExpression(),
        QMessageBox::StandardButton answer = QMessageBox::Ok);
    void admitAll(QMessageBox::StandardButton answer = QMessageBox::Ok);

    QVector<Box> boxes() const { return m_boxes; }
    // The boxes as toString() writes them.
    QStringList lines() const;

private:
    struct Rule
    {
        QString title; // null: any
        QRegularExpression text;
        QMessageBox::StandardButton answer;
    };

    bool answer(QWidget* widget);

    QVector<Rule> m_rules;
    QVector<Box> m_boxes;
};
