#include "uInstanceMessage.h"

#include <QByteArray>
#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <unistd.h>

namespace {

// A request: the tag and the file name, each a QString in a QDataStream; the
// answer: one byte.
constexpr char kAnswer = '1';

QByteArray Request(const QString &File)
{
    QByteArray Bytes;
    QDataStream Out(&Bytes, QIODevice::WriteOnly);
    Out.setVersion(QDataStream::Qt_6_0);
    Out << QString::fromLatin1(kInstanceMessageName) << File;
    return Bytes;
}

} // namespace

QString InstanceChannelName()
{
    const QString Name = QString::fromLatin1(kInstanceMessageName) + QString::number(::getuid());
    const QString Runtime = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
    if (!Runtime.isEmpty() && QFileInfo(Runtime).isDir())
        return QDir(Runtime).filePath(Name);
    return Name;
}

bool HandOverToRunningInstance(const QString &File, const QString &Channel, int TimeoutMs)
{
    QLocalSocket Socket;
    Socket.connectToServer(Channel);
    if (!Socket.waitForConnected(TimeoutMs))
        return false;
    Socket.write(Request(File));
    if (!Socket.waitForBytesWritten(TimeoutMs))
        return false;
    // The answer says the request arrived; what the instance does with it
    // is its own business.
    while (Socket.bytesAvailable() < 1) {
        if (!Socket.waitForReadyRead(TimeoutMs))
            return false;
    }
    char Answer = 0;
    return Socket.getChar(&Answer) && Answer == kAnswer;
}

TInstanceServer::TInstanceServer(const QString &Channel, QObject *Parent)
    : QObject(Parent),
      FServer(new QLocalServer(this))
{
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    // Listening would replace the socket of a live instance, so ask first;
    // a socket nobody answers on was left by a program that crashed.
    QLocalSocket Probe;
    Probe.connectToServer(Channel);
    if (Probe.waitForConnected(1000)) {
        Probe.abort();
        return;
    }
    QLocalServer::removeServer(Channel);
    FServer->listen(Channel);
    connect(FServer, &QLocalServer::newConnection, this, &TInstanceServer::Accept);
}

TInstanceServer::~TInstanceServer() = default;

bool TInstanceServer::Listening() const
{
    return FServer->isListening();
}

void TInstanceServer::Accept()
{
    while (QLocalSocket *Socket = FServer->nextPendingConnection()) {
        connect(Socket, &QLocalSocket::disconnected, Socket, &QObject::deleteLater);
        connect(Socket, &QLocalSocket::readyRead, this, [this, Socket] { Read(Socket); });
        // A sender that never completes its request is dropped.
        QTimer::singleShot(10000, Socket, [Socket] { Socket->abort(); });
        if (Socket->bytesAvailable() > 0)
            Read(Socket);
    }
}

void TInstanceServer::Read(QLocalSocket *Socket)
{
    QDataStream In(Socket);
    In.setVersion(QDataStream::Qt_6_0);
    In.startTransaction();
    QString Tag;
    QString File;
    In >> Tag >> File;
    if (!In.commitTransaction())
        return; // not all there yet
    if (Tag != QLatin1String(kInstanceMessageName)) {
        Socket->abort();
        return;
    }
    Socket->putChar(kAnswer);
    Socket->flush();
    Socket->disconnectFromServer();
    // Answered first, so the sender can end while the window does its work
    // (which may ask the user questions).
    if (OnRequest) {
        const auto Request = OnRequest;
        QTimer::singleShot(0, this, [Request, File] { Request(File); });
    }
}
