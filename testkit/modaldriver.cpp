/*
 * Serves modal dialogs from a queue of expectations by polling for the active modal widget. poll()
 * first drops an overdue head, then offers the widget to the routes, then to the head of the
 * queue, and fails what neither takes. serve() and the routes only queue their work, so handlers
 * run after poll() has returned. The served list keeps a dialog from being answered again while
 * its answer is pending, and the lingering fields time one that stays open.
 */
#include "modaldriver.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTest>
#include <QTextEdit>

#include <cstdio>

namespace {

qint64 now()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

// Ends a modal widget that nobody answers: a dialog is rejected, any other window closed.
void closeWidget(QWidget* widget)
{
    if (auto* dialog = qobject_cast<QDialog*>(widget))
        dialog->reject();
    else
        widget->close();
}

void failTest(const QString& text)
{
    if (QTest::currentTestFunction())
        QTest::qFail(qPrintable(text), __FILE__, __LINE__);
    else
        std::fprintf(stderr, "FAIL!  %s\n", qPrintable(text));
}

} // namespace

ModalDriver::ModalDriver(QObject* parent)
    : QObject(parent)
{
    m_poll.setInterval(10);
    connect(&m_poll, &QTimer::timeout, this, &ModalDriver::poll);
    m_poll.start();
}

ModalDriver::~ModalDriver()
{
    for (const Expectation& expectation : qAsConst(m_expected))
        fail(QStringLiteral("expected modal dialog %1 \"%2\" never came").arg(expectation.className, expectation.title),
            nullptr);
}

void ModalDriver::expect(
    const QString& className, const QString& title, const QString& button, Handler handler, int timeoutMs)
{
    // Only an expectation that enters an empty queue starts its time here; a later one starts when
    // serve() or poll() takes away the one before it. If A and B are queued at 0 s and A is served
    // at 12 s, B with the default 30000 ms has until 42 s.
    if (m_expected.isEmpty())
        m_headSince = now();
    m_expected.enqueue({className, title, button, std::move(handler), timeoutMs});
}

void ModalDriver::expectFile(const QString& absolutePath, const QString& title)
{
    expect(QStringLiteral("QFileDialog"), title, QString(), [absolutePath](QWidget* dialog) {
        // Set as typed and accepted: the dialog takes an absolute path at once, while selectFile() waits
        // for the folder's model and meanwhile reports the file as not found.
        // Not typed: the completer's popup would open on every key.
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!edit) {
            failTest(QStringLiteral("no fileNameEdit in ") + describe(dialog));
            return;
        }
        edit->setText(absolutePath);
        // accept() is protected in QFileDialog, so it is called by name through the meta-object.
        QMetaObject::invokeMethod(dialog, "accept");
    });
}

void ModalDriver::expectText(const QString& text, const QString& title)
{
    expect(QStringLiteral("QInputDialog"), title, QString(), [text](QWidget* widget) {
        auto* dialog = static_cast<QInputDialog*>(widget);
        // Null and empty differ: QString() cancels, while an empty but non-null text is entered
        // and accepted.
        if (text.isNull()) {
            dialog->reject();
            return;
        }
        dialog->setTextValue(text);
        dialog->accept();
    });
}

void ModalDriver::expectColor(const QColor& color, const QString& title)
{
    expect(QStringLiteral("QColorDialog"), title, QString(), [color](QWidget* widget) {
        auto* dialog = static_cast<QColorDialog*>(widget);
        dialog->setCurrentColor(color);
        dialog->accept();
    });
}

void ModalDriver::route(const QString& className, Route route)
{
    m_routes.append({className, std::move(route)});
}

bool ModalDriver::finish(int timeoutMs)
{
    // poll() also empties the queue by dropping overdue expectations, so an empty queue alone does
    // not mean success; the failure count tells the two apart. Failures from before this call do
    // not count.
    const int failuresBefore = m_failures.size();
    const QDeadlineTimer deadline(timeoutMs);
    while (!m_expected.isEmpty() && !deadline.hasExpired())
        QTest::qWait(10);
    if (!m_expected.isEmpty())
        fail(
            QStringLiteral("%1 expected modal dialogs still awaited after %2 ms").arg(m_expected.size()).arg(timeoutMs),
            nullptr);
    return m_expected.isEmpty() && m_failures.size() == failuresBefore;
}

bool ModalDriver::matches(QWidget* widget, const Expectation& expectation) const
{
    // The class must be the same, not a base: an expectation for QDialog does not admit a
    // QFileDialog, unlike a route, which goes by inherits().
    return expectation.className == QLatin1String(widget->metaObject()->className())
        && (expectation.title.isNull() || expectation.title == widget->windowTitle());
}

void ModalDriver::poll()
{
    m_served.removeAll(nullptr);
    if (!m_expected.isEmpty() && now() - m_headSince > m_expected.head().timeoutMs) {
        const Expectation missed = m_expected.dequeue();
        m_headSince = now();
        fail(QStringLiteral("expected modal dialog %1 \"%2\" did not come within %3 ms")
                 .arg(missed.className, missed.title)
                 .arg(missed.timeoutMs),
            nullptr);
    }

    QWidget* widget = QApplication::activeModalWidget();
    if (!widget) {
        m_lingering = nullptr;
        return;
    }
    if (!m_served.contains(widget)) {
        for (const auto& route : qAsConst(m_routes)) {
            if (widget->inherits(route.first.toLatin1().constData())) {
                // Marked before the answer is queued, so that the polls until then do not route
                // the same widget again.
                m_served << widget;
                const QString description = describe(widget);
                const Route answer = route.second;
                QPointer<QWidget> routed(widget);
                QMetaObject::invokeMethod(
                    this,
                    [this, answer, routed, description] {
                        // The widget may be gone before this runs, which is no failure; if the
                        // answer itself destroys it, fail() gets null and closes nothing.
                        if (routed && !answer(routed))
                            fail(QStringLiteral("modal dialog not admitted: ") + description, routed);
                    },
                    Qt::QueuedConnection);
                return;
            }
        }
    }
    if (!m_expected.isEmpty() && matches(widget, m_expected.head()) && widget != m_lingering.data()
        && !m_served.contains(widget)) {
        serve(widget, m_expected.dequeue());
        return;
    }
    // Only the head of the queue is compared, so a dialog that would fit the second expectation is
    // unexpected too: it is failed and closed, and the queue stays as it was.
    if (!m_served.contains(widget)) {
        fail(QStringLiteral("unexpected modal dialog: ") + describe(widget), widget);
        return;
    }
    // A served dialog that is still the active one: the next expectation may answer it again once its
    // handler is done; otherwise it must close within the next expectation's time.
    if (m_lingering != widget) {
        // The first sight of a lingering dialog only starts its clock. serve() clears m_lingering,
        // so a dialog uncovered after a nested one was served starts again from zero.
        m_lingering = widget;
        m_lingeringSince = now();
        return;
    }
    // Two expectations for one login dialog, a wrong password and then the right one, both reach
    // it this way. The widget leaves the served list first because serve() adds it again.
    if (!m_expected.isEmpty() && matches(widget, m_expected.head()) && !m_busy) {
        m_served.removeAll(widget);
        serve(widget, m_expected.dequeue());
        return;
    }
    const int timeoutMs = m_expected.isEmpty() ? defaultTimeoutMs : m_expected.head().timeoutMs;
    if (now() - m_lingeringSince > timeoutMs)
        fail(QStringLiteral("modal dialog still open after its answer: ") + describe(widget), widget);
}

void ModalDriver::serve(QWidget* dialog, const Expectation& expectation)
{
    m_headSince = now();
    m_served << dialog;
    m_lingering = nullptr;
    m_busy = true;
    QPointer<QWidget> target(dialog);
    // From the event loop: the poll's timer does not fire again while its own slot runs, and the button may
    // run a nested dialog that the poll must see.
    QMetaObject::invokeMethod(
        this,
        [this, target, expectation] {
            // The lambda holds its own copy of the expectation, since the reference is to a
            // temporary that poll() dequeued. The handler may destroy the dialog, which is why the
            // pointer is tested again before the click.
            if (target && expectation.handler)
                expectation.handler(target);
            if (target && !expectation.button.isEmpty() && !click(target, expectation.button))
                fail(
                    QStringLiteral("no button \"%1\" to press in ").arg(expectation.button) + describe(target), target);
            m_busy = false;
        },
        Qt::QueuedConnection);
}

void ModalDriver::fail(const QString& text, QWidget* close)
{
    m_failures << text;
    failTest(text);
    if (close) {
        // Forgotten before closing, so that the next poll looks at it afresh if it stays open or
        // the same object is shown again.
        m_served.removeAll(close);
        closeWidget(close);
    }
}

bool ModalDriver::fill(QWidget* dialog, const QString& objectName, const QVariant& value)
{
    QWidget* widget = dialog->findChild<QWidget*>(objectName);
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        // The text is sent as key events, so validators and textEdited() take part as they do for
        // typing; an empty value just clears the field.
        edit->selectAll();
        edit->del();
        QTest::keyClicks(edit, value.toString());
    } else if (auto* spin = qobject_cast<QSpinBox*>(widget)) {
        spin->setValue(value.toInt());
    } else if (auto* doubleSpin = qobject_cast<QDoubleSpinBox*>(widget)) {
        doubleSpin->setValue(value.toDouble());
    } else if (auto* dateTime = qobject_cast<QDateTimeEdit*>(widget)) {
        dateTime->setDateTime(value.toDateTime());
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        // Only a QVariant of type Int selects by index: 2 picks the third entry, "2" the entry
        // with that text.
        if (value.type() == QVariant::Int)
            combo->setCurrentIndex(value.toInt());
        else
            combo->setCurrentText(value.toString());
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget); button && button->isCheckable()) {
        // Clicked, so that the slots on its clicked() and toggled() signals run as for an operator.
        if (button->isChecked() != value.toBool())
            button->click();
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
        plain->setPlainText(value.toString());
    } else if (auto* text = qobject_cast<QTextEdit*>(widget)) {
        text->setPlainText(value.toString());
    } else {
        failTest(QStringLiteral("no widget \"%1\" to fill in ").arg(objectName) + describe(dialog));
        return false;
    }
    return true;
}

bool ModalDriver::click(QWidget* dialog, const QString& button)
{
    const QList<QAbstractButton*> buttons = dialog->findChildren<QAbstractButton*>();
    for (QAbstractButton* candidate : buttons) {
        // isVisibleTo() asks whether the button would show along with the dialog, so one on a
        // hidden page is passed over. Of those left, the first that fits wins; a button shown as
        // "&Save" answers to "Save".
        if (!candidate->isEnabled() || !candidate->isVisibleTo(dialog))
            continue;
        if (candidate->objectName() == button || candidate->text().remove(QLatin1Char('&')) == button) {
            candidate->click();
            return true;
        }
    }
    return false;
}

QString ModalDriver::describe(QWidget* widget)
{
    QStringList texts;
    const QList<QLabel*> labels = widget->findChildren<QLabel*>();
    for (const QLabel* label : labels) {
        if (!label->text().isEmpty() && label->isVisibleTo(widget))
            texts << label->text();
    }
    // One arg() call puts in all three, so a "%1" inside a title or label is not replaced.
    return QStringLiteral("%1 \"%2\" [%3]")
        .arg(
            QLatin1String(widget->metaObject()->className()), widget->windowTitle(), texts.join(QStringLiteral(" | ")));
}
