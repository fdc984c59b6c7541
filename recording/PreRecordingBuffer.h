#pragma once
// TPreRecordingBuffer keeps copies of a camera's most recent frames, limited
// by their age and their total size, so that a scene started by an alarm can
// begin with the seconds before it. Its memory never exceeds MaxSize plus one
// frame. Not thread-safe: one camera thread creates, uses and destroys it.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "DateUtils.h"

class TScene;

class TPreRecordingBuffer {
 public:
  // The current local date-time; Now() unless replaced (tests).
  using TClock = std::function<TDateTime()>;

  static constexpr int kDefaultMaxDuration = 2000;  // milliseconds
  static constexpr int kMinMaxDuration = 1000;
  static constexpr int kMaxMaxDuration = 60000;
  static constexpr std::int64_t kDefaultMaxSize = 33554432;  // bytes
  static constexpr std::int64_t kMinMaxSize = 1048576;
  static constexpr std::int64_t kMaxMaxSize = 1073741824;

  explicit TPreRecordingBuffer(TClock Clock = {});

  // First drops the oldest entries while the oldest is more than MaxDuration
  // whole milliseconds old or the new frame would not fit beside the rest in
  // MaxSize; then keeps a copy of Data[0..Size) with the time now. A frame
  // larger than MaxSize thus stays alone. A null Data with a Size is ignored.
  void Add(const void* Data, std::size_t Size);
  // Writes every entry, oldest first, with its own time into Scene, then
  // empties the buffer; the single results are not looked at. A null Scene
  // changes nothing.
  void FlushTo(TScene* Scene);
  void Clear();

  int Count() const { return static_cast<int>(FEntries.size()); }
  // The time of the oldest entry; 0 when empty.
  TDateTime FirstEntryTime() const { return FEntries.empty() ? 0 : FEntries.front().Time; }
  // The sum of the lengths of all entries.
  std::int64_t Size() const { return FSize; }

  // A value in range and different from the current one is taken and empties
  // the buffer; anything else is ignored.
  int MaxDuration() const { return FMaxDuration; }
  void SetMaxDuration(int Value);
  std::int64_t MaxSize() const { return FMaxSize; }
  void SetMaxSize(std::int64_t Value);

 private:
  struct TEntry {
    std::string Data;
    TDateTime Time;
  };
  TClock FClock;
  std::deque<TEntry> FEntries;  // oldest first
  std::int64_t FSize = 0;
  int FMaxDuration = kDefaultMaxDuration;
  std::int64_t FMaxSize = kDefaultMaxSize;
};
