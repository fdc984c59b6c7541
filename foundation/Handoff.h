#pragma once
// The blocking hand-off from a worker thread to its owner's thread.
//
// A worker that must give data to its owner and wait until the owner has used
// it calls Send: the request is queued, the owner's thread is woken with a
// queued call, and the worker waits until the request ran there or was
// cancelled. Posted notifications (values only, no waiting) go through Post.
//
// Stopping a worker: the owner calls Cancel (every waiting and every later
// Send returns false at once and its request never runs), then joins the
// worker. Where the pending requests must still run, the owner joins with
// ServeUntil instead, which keeps running them while it waits. Never wait for
// the worker on the owner's thread without one of the two: the worker may be
// blocked in Send.
//
// Thread-safe. Construct and destroy on the owner's thread; requests and posts
// run on that thread from its event loop. Destroying the hand-off cancels what
// is pending and drops posts that have not run yet.
#include <QObject>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

// The first number of the private messages that a worker and its owner
// exchange; each protocol numbers its messages from here (WM_USER + 100, ...).
constexpr unsigned WM_USER = 0x400;

class THandoff {
 public:
  THandoff();
  ~THandoff();
  THandoff(const THandoff&) = delete;
  THandoff& operator=(const THandoff&) = delete;

  // Worker thread: runs Request on the owner's thread and blocks until it has
  // returned (true) or was cancelled before it started (false; Request was not
  // called and is destroyed on the calling thread). Must not be called on the
  // owner's thread (it would wait for itself). An exception that leaves
  // Request is reported through the log hook (LogHook.h) and counts as returned.
  bool Send(std::function<void()> Request);

  // Any thread: runs Notification on the owner's thread later, in order with
  // the requests of Send. Never waits. Dropped when the hand-off is destroyed
  // first; not affected by Cancel.
  void Post(std::function<void()> Notification);

  // Any thread: cancels every request that has not started and makes every
  // later Send return false at once. A request already running completes.
  void Cancel();
  // Whether Cancel has been called.
  bool Cancelled() const;
  // Requests queued and not yet started.
  int PendingCount() const;

  // Owner's thread: runs every request queued so far. Returns how many ran.
  int RunPending();

  // Owner's thread: runs requests as they arrive until Finished() holds.
  // Finished is checked after each request, when woken by NotifyFinished, and
  // at least every 10 ms.
  void ServeUntil(const std::function<bool()>& Finished);
  // Any thread (normally the worker, last thing before it ends): wakes ServeUntil.
  void NotifyFinished();

 private:
  struct TRequest;
  void WakeOwner();
  bool RunFirst();  // runs the oldest queued request; false when there is none

  mutable std::mutex FLock;
  std::condition_variable FChanged;                // requests done, cancelled or queued
  std::deque<std::shared_ptr<TRequest>> FPending;  // guarded by FLock
  bool FCancelled = false;                         // guarded by FLock
  bool FFinishNotified = false;                    // guarded by FLock
  std::unique_ptr<QObject> FContext;               // lives in the owner's thread
};
