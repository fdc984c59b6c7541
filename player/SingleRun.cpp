#include "SingleRun.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>
#include <QtEndian>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// A path longer than this is no path: the connection is dropped.
constexpr quint32 kMaxHandOverBytes = 1 << 20;
constexpr int kReadTimeoutMs = 3000;

// The peer's user id, or -1 when it cannot be told.
long PeerUid(QLocalSocket& Socket) {
  ucred credentials{};
  socklen_t size = sizeof(credentials);
  if (::getsockopt(static_cast<int>(Socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
    return -1;
  return static_cast<long>(credentials.uid);
}

}  // namespace

TSingleRun::TSingleRun(const QString& Identifier, QObject* Parent) : QObject(Parent) {
  // The runtime folder belongs to the user alone; without it, the temporary folder.
  QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (folder.isEmpty()) folder = QDir::tempPath();
  FServerName = QDir(folder).filePath(QStringLiteral("%1-%2.sock").arg(Identifier).arg(::getuid()));
}

TSingleRun::~TSingleRun() { Unpublish(); }

bool TSingleRun::ActivateRunning(const QString& FilePath, int TimeoutMs) {
  QLocalSocket socket;
  socket.connectToServer(FServerName);
  if (!socket.waitForConnected(TimeoutMs)) return false;
  // Only our own user's instance may be handed a file.
  if (PeerUid(socket) != static_cast<long>(::getuid())) return false;
  const QByteArray path = FilePath.toUtf8();
  uchar length[4];
  qToBigEndian<quint32>(static_cast<quint32>(path.size()), length);
  socket.write(reinterpret_cast<const char*>(length), 4);
  socket.write(path);
  if (!socket.waitForBytesWritten(TimeoutMs) && socket.bytesToWrite() > 0) return false;
  // The first instance answers one byte once it has the whole path.
  if (!socket.waitForReadyRead(TimeoutMs)) return false;
  socket.disconnectFromServer();
  return true;
}

bool TSingleRun::Publish() {
  if (FServer) return true;
  auto server = std::make_unique<QLocalServer>();
  server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server->listen(FServerName)) {
    // A socket left by an instance that ended without removing it.
    QLocalSocket probe;
    probe.connectToServer(FServerName);
    if (probe.waitForConnected(500)) return false;  // someone listens after all
    QLocalServer::removeServer(FServerName);
    if (!server->listen(FServerName)) return false;
  }
  connect(server.get(), &QLocalServer::newConnection, this, [this] { AcceptConnection(); });
  FServer = std::move(server);
  return true;
}

void TSingleRun::Unpublish() {
  if (!FServer) return;
  FServer->close();
  FServer.reset();
}

void TSingleRun::AcceptConnection() {
  while (QLocalSocket* socket = FServer ? FServer->nextPendingConnection() : nullptr) {
    socket->setParent(this);
    if (PeerUid(*socket) != static_cast<long>(::getuid())) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    // Reads the length, then the path, as the bytes arrive.
    // -1: waiting for the length; -2: done.
    auto length = std::make_shared<qint64>(-1);
    auto finish = [this, socket, length](const QString& Path, bool Complete) {
      *length = -2;
      if (Complete) {
        socket->write("1", 1);
        socket->flush();
        if (OnHandOver) OnHandOver(Path);
      }
      socket->disconnectFromServer();
      socket->deleteLater();
    };
    auto read = [socket, length, finish] {
      if (*length == -2) return;
      if (*length < 0) {
        if (socket->bytesAvailable() < 4) return;
        uchar bytes[4];
        socket->read(reinterpret_cast<char*>(bytes), 4);
        const quint32 size = qFromBigEndian<quint32>(bytes);
        if (size > kMaxHandOverBytes) return finish({}, false);
        *length = size;
      }
      if (socket->bytesAvailable() < *length) return;
      finish(QString::fromUtf8(socket->read(*length)), true);
    };
    connect(socket, &QLocalSocket::readyRead, this, read);
    // A peer that never completes its message is dropped.
    QTimer::singleShot(kReadTimeoutMs, socket, [socket] { socket->abort(); });
    read();
  }
}
