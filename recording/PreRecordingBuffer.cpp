/*
 * Queues frames with their arrival times and replays them oldest first into a scene, keeping FSize
 * equal to the summed entry lengths through every add, drop and clear.
 */
#include "PreRecordingBuffer.h"

#include "Scene.h"

TPreRecordingBuffer::TPreRecordingBuffer(TClock Clock) : FClock(std::move(Clock)) {}

void TPreRecordingBuffer::Add(const void* Data, std::size_t Size) {
  if (Data == nullptr && Size > 0) return;
  const TDateTime now = FClock ? FClock() : Now();
  const auto length = static_cast<std::int64_t>(Size);
  while (!FEntries.empty()) {
    const TEntry& oldest = FEntries.front();
    // A frame longer than FMaxSize makes the right side negative, so the loop empties the queue:
    // 33554432 - 40000000 is below any FSize.
    if (MilliSecondsBetween(oldest.Time, now) <= FMaxDuration && FSize <= FMaxSize - length) break;
    // Must come before pop_front, which destroys the entry that oldest refers to.
    FSize -= static_cast<std::int64_t>(oldest.Data.size());
    FEntries.pop_front();
  }
  FEntries.push_back({Size > 0 ? std::string(static_cast<const char*>(Data), Size) : std::string(), now});
  FSize += length;
}

void TPreRecordingBuffer::FlushTo(TScene* Scene) {
  if (!Scene) return;
  for (const TEntry& entry : FEntries) Scene->WriteFrame(entry.Data.data(), entry.Data.size(), entry.Time);
  Clear();
}

void TPreRecordingBuffer::Clear() {
  FEntries.clear();
  FSize = 0;
}

void TPreRecordingBuffer::SetMaxDuration(int Value) {
  if (Value < kMinMaxDuration || Value > kMaxMaxDuration || Value == FMaxDuration) return;
  FMaxDuration = Value;
  Clear();
}

void TPreRecordingBuffer::SetMaxSize(std::int64_t Value) {
  if (Value < kMinMaxSize || Value > kMaxMaxSize || Value == FMaxSize) return;
  FMaxSize = Value;
  Clear();
}
