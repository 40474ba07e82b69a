/*
 * Answers the message boxes a ModalDriver hands over and keeps what each one showed. The
 * constructor registers answer() as a route, which compares a box with the rules in the order they
 * were appended. The route holds this recorder's address, so the recorder must outlive the
 * driver's last use of it.
 */
#include "messageboxrecorder.h"

#include "modaldriver.h"

#include <QAbstractButton>
#include <QMetaEnum>

QString MessageBoxRecorder::Box::toString() const
{
    const QMetaObject& meta = QMessageBox::staticMetaObject;
    const QMetaEnum icons = meta.enumerator(meta.indexOfEnumerator("Icon"));
    const QMetaEnum standardButton = meta.enumerator(meta.indexOfEnumerator("StandardButton"));
    QStringList names;
    // Each standard button is one bit, so the shift visits them by rising value: Ok (0x400) and
    // Cancel (0x400000) give "Ok|Cancel", in whatever order the box shows them.
    for (int bit = QMessageBox::FirstButton; bit <= QMessageBox::LastButton; bit <<= 1) {
        if (buttons.testFlag(QMessageBox::StandardButton(bit)))
            names << QLatin1String(standardButton.valueToKey(bit));
    }
    return QStringLiteral("%1 \"%2\" \"%3\" [%4]")
        .arg(QLatin1String(icons.valueToKey(icon)), title, text, names.join(QLatin1Char('|')));
}

MessageBoxRecorder::MessageBoxRecorder(ModalDriver& driver)
{
    driver.route(QStringLiteral("QMessageBox"), [this](QWidget* widget) { return answer(widget); });
}

void MessageBoxRecorder::admit(const QString& title, const QRegularExpression& text, QMessageBox::StandardButton answer)
{
    m_rules.append({title, text, answer});
}

void MessageBoxRecorder::admitAll(QMessageBox::StandardButton answer)
{
    m_rules.append({QString(), QRegularExpression(), answer});
}

QStringList MessageBoxRecorder::lines() const
{
    QStringList lines;
    for (const Box& box : m_boxes)
        lines << box.toString();
    return lines;
}

bool MessageBoxRecorder::answer(QWidget* widget)
{
    auto* box = static_cast<QMessageBox*>(widget);
    m_boxes.append({box->icon(), box->windowTitle(), box->text(), box->standardButtons()});
    // The first matching rule decides alone: if the box lacks its button, later rules are not
    // tried and the driver fails the test. An admitAll() rule therefore belongs last.
    for (const Rule& rule : qAsConst(m_rules)) {
        if ((rule.title.isNull() || rule.title == box->windowTitle()) && rule.text.match(box->text()).hasMatch()) {
            QAbstractButton* button = box->button(rule.answer);
            if (!button)
                return false;
            button->click();
            return true;
        }
    }
    return false;
}
