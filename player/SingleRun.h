#pragma once
// TSingleRun keeps one player per user. The first instance publishes a local
// socket under a name of this user (in the user's runtime folder, readable by
// the user alone); a later start connects to it, hands over the file from its
// command line (the full path, any length; empty for none) and ends. Only a
// peer of the same user is listened to.
//
// Hand-over: a 32-bit big-endian length, then that many bytes of the path in
// UTF-8. UI thread only.
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QLocalServer;

class TSingleRun : public QObject {
  Q_OBJECT

 public:
  // Identifier names the socket, together with the user's id.
  explicit TSingleRun(const QString& Identifier = QStringLiteral("Lumetra"), QObject* Parent = nullptr);
  ~TSingleRun() override;

  // The socket's full path for this user.
  QString ServerName() const { return FServerName; }

  // True when a running instance took FilePath (may be empty): this one should end.
  // False when none answers within the time-out (a stale socket does not count).
  bool ActivateRunning(const QString& FilePath, int TimeoutMs = 3000);
  // Starts listening, replacing a stale socket. False when it cannot.
  bool Publish();
  // Stops listening and removes the socket.
  void Unpublish();

  // Raised on the UI thread with each path handed over (empty: just come to the front).
  std::function<void(const QString& FilePath)> OnHandOver;

 private:
  void AcceptConnection();

  QString FServerName;
  std::unique_ptr<QLocalServer> FServer;
};
