#include "Handoff.h"

#include "LogHook.h"

#include <chrono>

struct THandoff::TRequest {
  enum TState { Queued, Running, Done, Dropped };
  explicit TRequest(std::function<void()> Fn) : Fn(std::move(Fn)) {}
  std::function<void()> Fn;
  TState State = Queued;  // guarded by THandoff::FLock
};

THandoff::THandoff() : FContext(std::make_unique<QObject>()) {}

THandoff::~THandoff() {
  Cancel();
  // Deleting the context drops the wake-ups and posts still queued for it.
  FContext.reset();
}

bool THandoff::Send(std::function<void()> Request) {
  auto request = std::make_shared<TRequest>(std::move(Request));
  {
    std::lock_guard<std::mutex> lock(FLock);
    if (FCancelled) return false;
    FPending.push_back(request);
  }
  FChanged.notify_all();
  WakeOwner();
  std::unique_lock<std::mutex> lock(FLock);
  FChanged.wait(lock, [&] { return request->State == TRequest::Done || request->State == TRequest::Dropped; });
  const bool ran = request->State == TRequest::Done;
  // Whatever the request captured is released here, on the worker's thread.
  request->Fn = nullptr;
  return ran;
}

void THandoff::Post(std::function<void()> Notification) {
  QMetaObject::invokeMethod(FContext.get(), std::move(Notification), Qt::QueuedConnection);
}

void THandoff::Cancel() {
  {
    std::lock_guard<std::mutex> lock(FLock);
    FCancelled = true;
    for (auto& request : FPending) request->State = TRequest::Dropped;
    FPending.clear();
  }
  FChanged.notify_all();
}

bool THandoff::Cancelled() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FCancelled;
}

int THandoff::PendingCount() const {
  std::lock_guard<std::mutex> lock(FLock);
  return static_cast<int>(FPending.size());
}

int THandoff::RunPending() {
  int ran = 0;
  while (RunFirst()) ++ran;
  return ran;
}

bool THandoff::RunFirst() {
  std::shared_ptr<TRequest> request;
  {
    std::lock_guard<std::mutex> lock(FLock);
    if (FPending.empty()) return false;
    request = FPending.front();
    FPending.pop_front();
    request->State = TRequest::Running;
  }
  // The request's data belongs to the worker, which waits until we are done;
  // an exception of the handler must not leave it waiting for ever.
  try {
    request->Fn();
  } catch (...) {
    LogCaughtException("Hand-off request");
  }
  {
    std::lock_guard<std::mutex> lock(FLock);
    request->State = TRequest::Done;
  }
  FChanged.notify_all();
  return true;
}

void THandoff::ServeUntil(const std::function<bool()>& Finished) {
  for (;;) {
    RunPending();
    if (Finished()) return;
    std::unique_lock<std::mutex> lock(FLock);
    FChanged.wait_for(lock, std::chrono::milliseconds(10), [&] { return !FPending.empty() || FFinishNotified; });
    FFinishNotified = false;
  }
}

void THandoff::NotifyFinished() {
  {
    std::lock_guard<std::mutex> lock(FLock);
    FFinishNotified = true;
  }
  FChanged.notify_all();
}

void THandoff::WakeOwner() {
  // One request per wake-up: a request queued while an earlier one was still
  // running must wait for the posts made before it, which queue ahead of its
  // own wake-up.
  QMetaObject::invokeMethod(FContext.get(), [this] { RunFirst(); }, Qt::QueuedConnection);
}
