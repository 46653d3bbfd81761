// The program's application object: a QApplication whose event dispatch
// catches every exception an event handler lets out, hands it to the
// program's exception handler and carries on, so an unexpected error costs
// the user one action instead of the whole program.
//
// The handler is whichever object is registered with SetExceptionHandler (the
// main window): it is called through Qt's meta-object system by the name
// below, so the launcher, which builds this unit into itself, needs nothing
// else of the library. Without a handler the text goes to standard error.
//
// Only Qt Core and Widgets are used here.
#pragma once

#include <QApplication>
#include <QByteArray>

class TBryApplication : public QApplication
{
    Q_OBJECT

public:
    TBryApplication(int &Argc, char **Argv);

    bool notify(QObject *Receiver, QEvent *Event) override;

    // Handler: an object with the invokable method
    //   void HandleUnexpectedException(const QByteArray &Message)
    // (the message as the exception carries it). Kept on the application
    // object, which both sides of the library boundary share.
    static void SetExceptionHandler(QObject *Handler);
    static void ReportException(const QByteArray &Message);
};
