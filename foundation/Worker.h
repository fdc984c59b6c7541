#pragma once
// The one pattern of the suite's worker threads (the frame reader, the scene
// remover, and every later worker):
//
//  - TWorkerEnv (WorkerEnv.h): what the worker takes from the system (clocks,
//    free space, pauses), injected so that tests replace single members;
//  - TWorker: the thread, its stop (a std::stop_token that cuts every pause
//    short and cancels the hand-off) and the hand-off to the owner's thread;
//  - TOwnerLink: the receiver of the worker's messages, looked up when a
//    message runs on the owner's thread, never when it is queued;
//  - LockedRead / LockedWrite: a setting shared by the owner and the worker,
//    read or written under the worker's lock.
//
// A worker class holds one TWorker and one TOwnerLink, keeps its settings
// under its own mutex, and stops in its destructor before its members go.
#include "Handoff.h"
#include "WorkerEnv.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>

// A worker's thread, its stop and its hand-off to the owner's thread.
// Construct, start, stop and destroy on the owner's thread (the hand-off's
// requests run there); the rest as each member says.
class TWorker {
 public:
  // Env null means TWorkerEnv::System().
  explicit TWorker(std::shared_ptr<const TWorkerEnv> Env = nullptr);
  // Stops (RequestStop) and joins.
  ~TWorker();
  TWorker(const TWorker&) = delete;
  TWorker& operator=(const TWorker&) = delete;

  enum TPriority { NormalPriority, BelowNormalPriority };
  // Runs Body on a new thread with the stop token. Does nothing once started
  // or after a stop: a stopped worker is never started again. When Body
  // returns, Finished() turns true and the hand-off's ServeUntil is woken; an
  // exception leaving Body ends the thread and is logged under Name.
  void Start(std::string Name, TPriority Priority, std::function<void(std::stop_token)> Body);

  // Any thread: the stop. Every pause on the token returns at once, a hand-off
  // in flight returns false without its handler running, and every later one
  // fails at once. Never waits.
  void RequestStop();
  bool StopRequested() const { return FStop.stop_requested(); }
  std::stop_token Token() const { return FStop.get_token(); }
  // Owner's thread: waits until Body has returned. Never from inside a
  // handler of this worker's messages (the worker may be waiting there).
  void Join();
  // True once Body has returned.
  bool Finished() const { return FFinished; }

  // Worker thread: Env().Pause(Duration, Token()).
  void Pause(std::chrono::milliseconds Duration) const { FEnv->Pause(Duration, Token()); }
  const TWorkerEnv& Env() const { return *FEnv; }
  THandoff& Handoff() { return FHandoff; }
  const THandoff& Handoff() const { return FHandoff; }

 private:
  const std::shared_ptr<const TWorkerEnv> FEnv;
  std::stop_source FStop;
  THandoff FHandoff;
  bool FStarted = false;  // owner's thread only
  std::atomic<bool> FFinished{false};
  std::jthread FThread;
};

// The receiver of a worker's messages. Set and read from any thread. A message
// goes to the receiver set when it runs on the owner's thread, not to the one
// set when it was queued: an owner that replaced or cleared its receiver in
// the meantime may be gone.
template <class TOwner>
class TOwnerLink {
 public:
  TOwner* Get() const { return FOwner.load(); }
  void Set(TOwner* Owner) { FOwner.store(Owner); }

  // Worker thread: runs Handler(owner) on the owner's thread and waits. False
  // only when the hand-off was cancelled (the worker is stopping; Handler did
  // not run). Nothing is queued while no receiver is set; a receiver cleared
  // before the turn of Handler comes leaves it unrun.
  template <class F>
  bool Send(THandoff& Handoff, F&& Handler) const {
    if (!Get()) return true;
    return Handoff.Send([this, &Handler] {
      if (TOwner* owner = Get()) Handler(*owner);
    });
  }
  // Any thread: runs Handler(owner) on the owner's thread later, in order with
  // the sent messages; never waits. Nothing is queued when no receiver is set.
  // Handler must carry values, not pointers into the worker's state.
  template <class F>
  void Post(THandoff& Handoff, F Handler) const {
    if (!Get()) return;
    Handoff.Post([this, Handler = std::move(Handler)] {
      if (TOwner* owner = Get()) Handler(*owner);
    });
  }

 private:
  std::atomic<TOwner*> FOwner{nullptr};
};

// The accessor helper: one setting shared by the owner and the worker, read or
// written under the worker's lock. A worker that needs several settings at
// once takes them under one lock itself.
template <class T>
T LockedRead(std::mutex& Lock, const T& Field) {
  std::lock_guard<std::mutex> lock(Lock);
  return Field;
}
template <class T, class V>
void LockedWrite(std::mutex& Lock, T& Field, V&& Value) {
  std::lock_guard<std::mutex> lock(Lock);
  Field = std::forward<V>(Value);
}
