// How a second launch reaches the program that already runs for the same
// user: a local socket named after the instance message ("xBryKetraMutx")
// and the user id. The launcher hands over the file it was given and exits;
// the running main window opens it (or says why it cannot).
//
// The socket lies in the user's private runtime directory when the session
// has one, so no other user can take the name. A socket left behind by a
// program that crashed is removed when the next one starts listening.
//
// Only Qt Core and Network are used here, so the launcher can build this unit
// into itself.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;
class QLocalSocket;

// The tag every request carries; a request with another tag is ignored.
inline constexpr const char *kInstanceMessageName = "xBryKetraMutx";

// The socket name of the current user's instance.
QString InstanceChannelName();

// Hands File (may be empty: just bring the window to the front) to the
// instance listening on Channel. False when none answers.
bool HandOverToRunningInstance(const QString &File, const QString &Channel = InstanceChannelName(),
                               int TimeoutMs = 5000);

// The running instance's end: listens on Channel and tells OnRequest about
// every file handed over, after the sender has been answered.
class TInstanceServer : public QObject
{
    Q_OBJECT

public:
    explicit TInstanceServer(const QString &Channel = InstanceChannelName(), QObject *Parent = nullptr);
    ~TInstanceServer() override;

    // False when another live instance holds the name (or it cannot be made).
    bool Listening() const;
    std::function<void(const QString &File)> OnRequest;

private:
    void Accept();
    void Read(QLocalSocket *Socket);

    QLocalServer *FServer;
};
