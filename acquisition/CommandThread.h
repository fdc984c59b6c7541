#pragma once
// TCamCommand: a camera's command sender. A worker thread takes command
// addresses ("http://user:password@host:port/path?query") from a queue, first
// in first out, and sends each as one GET request with Basic authorisation,
// closing the connection without reading the reply. Fire and forget: nothing
// is reported, nothing is retried, and addresses (which carry credentials)
// are never logged.
//
// Thread-safe: EnqueueCommand, ClearCommands and Pending may be called from
// any thread and never wait for a send in progress. Create and destroy the
// object on its owner's thread.
#include "NetUtils.h"
#include "Worker.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>

// One queued command.
struct TCommandData {
  std::string Address;
};

// The request text of one command, each line ended by CR LF: the request line
// for Path "?" Query (the "?" also when the query is empty), the fixed headers,
// the host line "Host: host:port", the Basic authorisation of user ":" password
// (also when both are empty), "Connection: Keep-Alive" and an empty line.
std::string CommandRequestText(const TSplitUrl& Url, int Port);

class TCamCommand {
 public:
  // Waits of one command, in milliseconds: a connect is given up after
  // kConnectLimitMs (polled every kConnectPollMs); after the request is sent
  // the connection stays open kLingerMs, then kAfterCloseMs pass, then
  // kAfterCommandMs before the next command is taken.
  static constexpr int kConnectLimitMs = 5000;
  static constexpr int kConnectPollMs = 50;
  static constexpr int kLingerMs = 100;
  static constexpr int kAfterCloseMs = 100;
  static constexpr int kAfterCommandMs = 100;

  // Starts the thread at once. Env (its monotonic clock and pauses) null
  // means the real system.
  explicit TCamCommand(std::shared_ptr<const TWorkerEnv> Env = nullptr);
  // Clears the queue and stops the thread; a send in progress ends at once
  // (its socket is shut down).
  ~TCamCommand();
  TCamCommand(const TCamCommand&) = delete;
  TCamCommand& operator=(const TCamCommand&) = delete;

  // Appends Address to the queue; an empty address is ignored.
  void EnqueueCommand(std::string Address);
  // Drops every queued command (not the one being sent).
  void ClearCommands();
  // Commands queued and not yet taken by the thread.
  int Pending() const;

 private:
  void Execute(std::stop_token Stop);
  void Send(const std::string& Address, std::stop_token Stop);
  // -1 when not connected within the limit or on a stop.
  int ConnectSocket(std::uint32_t Address, int Port, std::stop_token Stop);
  void CloseSocket();

  mutable std::mutex FLock;
  std::condition_variable_any FQueued;
  std::deque<TCommandData> FQueue;  // guarded by FLock
  int FSocket = -1;                 // guarded by FLock; only the thread closes it
  TWorker FWorker;                  // last: its thread stops before the rest goes
};
