#pragma once

// Answers the modal dialogs that the code under test runs, from the test: the test queues what it expects
// (the dialog's class and title, a handler that fills its widgets, the button to press) before it sets the
// code going, and a 10 ms poll of the active modal widget serves the expectations in order, nested dialogs
// too. A modal dialog that no expectation admits, or an expectation that no dialog meets within its
// time-out, fails the running test function with the dialog's class, title and texts, and the dialog is
// closed, so that nothing waits for an answer that never comes.
//
// Handlers run from the event loop, not from the poll, so that a button they press may run a nested
// dialog, which the poll then serves in its turn. A served dialog that stays open (an input check refused
// it) may be served again by the next expectation.

#include "guitestkit_global.h"

#include <QColor>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QStringList>
#include <QTimer>
#include <QVariant>

#include <functional>

class QWidget;

class GUITESTKIT_EXPORT ModalDriver : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<void(QWidget* dialog)>;
    // Takes the modal widgets of a class (as its meta-object names it, or one it inherits) away from the
    // expectations; it answers them itself and returns false for one it does not admit, which fails the test.
    using Route = std::function<bool(QWidget* widget)>;

    static constexpr int defaultTimeoutMs = 30000;

    explicit ModalDriver(QObject* parent = nullptr);
    // Fails the test with what is still expected.
    ~ModalDriver() override;

    // The next dialog is of the class (its meta-object's class name) and title (exact; a null title: any);
    // the handler fills it, then the button (object name, or shown text without '&') is clicked. With no
    // button the handler ends the dialog itself. The time-out runs from when the expectation is the next.
    void expect(const QString& className, const QString& title, const QString& button, Handler handler = {},
        int timeoutMs = defaultTimeoutMs);

    // The three standard dialogs, through Qt's own widgets (the tests run without a platform theme):
    // QFileDialog::getOpenFileName and its kin take the absolute path; QInputDialog::getText the text, or
    // Cancel for a null text; QColorDialog::getColor the colour.
    void expectFile(const QString& absolutePath, const QString& title = QString());
    void expectText(const QString& text, const QString& title = QString());
    void expectColor(const QColor& color, const QString& title = QString());

    void route(const QString& className, Route route);

    // Waits until every expectation is served or has failed; true when all were served.
    bool finish(int timeoutMs = defaultTimeoutMs);

    // What failed so far, as the test failures say it.
    QStringList failures() const { return m_failures; }

    // Fills a widget of the dialog by object name: a line edit is typed into (its old text replaced), a spin
    // box, combo box, check box or text edit is set. Fails the test when there is no such widget.
    static bool fill(QWidget* dialog, const QString& objectName, const QVariant& value);
    // Clicks the button by object name or shown text; false when the dialog has none.
    static bool click(QWidget* dialog, const QString& button);
    // The dialog's class, title and the texts of its labels, as failures name them.
    static QString describe(QWidget* widget);

private:
    struct Expectation
    {
        QString className;
        QString title;
        QString button;
        Handler handler;
        int timeoutMs = defaultTimeoutMs;
    };

    void poll();
    void serve(QWidget* dialog, const Expectation& expectation);
    void fail(const QString& text, QWidget* close);
    bool matches(QWidget* widget, const Expectation& expectation) const;

    QTimer m_poll;
    QQueue<Expectation> m_expected;
    qint64 m_headSince = 0; // when the head of the queue became the next, in ms of m_clock
    QList<QPair<QString, Route>> m_routes;
    QList<QPointer<QWidget>> m_served; // dialogs served (or routed) that may still be open
    QPointer<QWidget> m_lingering; // a served dialog still active, and since when
    qint64 m_lingeringSince = 0;
    bool m_busy = false; // a handler is running: the dialog it fills is not yet to be looked at again
    QStringList m_failures;
};
