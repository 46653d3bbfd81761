/*
 * Keeps exceptions from escaping through Qt's event loop: notify catches them and ReportException
 * passes the text to the registered handler, or to standard error.
 */
#include "uBryApplication.h"

#include <QMetaObject>
#include <QPointer>
#include <QVariant>

#include <cstdio>
#include <exception>

namespace {

constexpr const char *kHandlerProperty = "BryExceptionHandler";

} // namespace

TBryApplication::TBryApplication(int &Argc, char **Argv)
    : QApplication(Argc, Argv)
{
}

bool TBryApplication::notify(QObject *Receiver, QEvent *Event)
{
    try {
        return QApplication::notify(Receiver, Event);
    } catch (const std::exception &Error) {
        ReportException(QByteArray(Error.what()));
    } catch (...) {
        ReportException(QByteArrayLiteral("unknown exception"));
    }
    // The event is reported as not handled, since the receiver was interrupted.
    return false;
}

void TBryApplication::SetExceptionHandler(QObject *Handler)
{
    // QPointer turns null when the handler is destroyed, so a late error does not reach a dead
    // object.
    if (QCoreApplication *App = QCoreApplication::instance())
        App->setProperty(kHandlerProperty, QVariant::fromValue(QPointer<QObject>(Handler)));
}

void TBryApplication::ReportException(const QByteArray &Message)
{
    QPointer<QObject> Handler;
    if (QCoreApplication *App = QCoreApplication::instance())
        Handler = App->property(kHandlerProperty).value<QPointer<QObject>>();
    bool Handled = false;
    if (Handler) {
        try {
            // A direct call finishes before Message goes out of scope. It returns false when the
            // handler has no such method, and the text then goes to standard error.
            Handled = QMetaObject::invokeMethod(Handler.data(), "HandleUnexpectedException", Qt::DirectConnection,
                                                Q_ARG(QByteArray, Message));
        } catch (...) {
            // The handler failed as well; standard error is all that is left.
        }
    }
    if (!Handled)
        std::fprintf(stderr, "bry: unexpected error: %s\n", Message.constData());
}
