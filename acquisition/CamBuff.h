#pragma once
// The reader's receive buffer: a first-in first-out window over one heap block.
// Invariant: Start <= ReadPos <= WritePos <= Start + Capacity. Not thread-safe.
#include <cstdint>
#include <memory>

class TBuffer {
 public:
  // A buffer with a block of InitialCapacity bytes (0 allowed).
  explicit TBuffer(int32_t InitialCapacity = 0);
  TBuffer(const TBuffer&) = delete;
  TBuffer& operator=(const TBuffer&) = delete;

  // Unread bytes (WritePos - ReadPos) and the size of the block.
  int32_t Length() const { return static_cast<int32_t>(FWritePos - FReadPos); }
  int32_t Capacity() const { return FCapacity; }

  // Drops min(N, Length) bytes from the front; returns how many were dropped.
  int32_t Skip(int32_t N);
  // Makes room for N more bytes behind the unread ones and counts them as
  // stored (their content is unspecified); returns the new Length. Moves the
  // unread bytes, so earlier Data pointers become invalid. Requires N >= 0.
  int32_t Extend(int32_t N);
  // Stores N bytes behind the unread ones; returns the new Length.
  int32_t Append(const void* Bytes, int32_t N);
  // Returns ReadPos, then drops min(N, Length) bytes; the returned bytes stay
  // valid until the next Extend or Append.
  const uint8_t* Take(int32_t N);
  // ReadPos and WritePos.
  const uint8_t* Data() const { return FReadPos; }
  const uint8_t* DataEnd() const { return FWritePos; }
  // Forgets every unread byte; keeps the block.
  void Clear();

 private:
  std::unique_ptr<uint8_t[]> FStart;
  int32_t FCapacity = 0;
  uint8_t* FReadPos = nullptr;
  uint8_t* FWritePos = nullptr;
};
