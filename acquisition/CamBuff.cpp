#include "CamBuff.h"

#include <algorithm>
#include <cstring>

TBuffer::TBuffer(int32_t InitialCapacity)
    : FStart(new uint8_t[std::max<int32_t>(InitialCapacity, 0)]()),
      FCapacity(std::max<int32_t>(InitialCapacity, 0)),
      FReadPos(FStart.get()),
      FWritePos(FStart.get()) {}

int32_t TBuffer::Skip(int32_t N) {
  const int32_t dropped = std::clamp(N, 0, Length());
  FReadPos += dropped;
  return dropped;
}

// The block grows by exactly what is asked, and only when the free room is not
// larger than the request; otherwise the unread bytes move to the block's start
// when the room behind them is too small.
int32_t TBuffer::Extend(int32_t N) {
  N = std::max<int32_t>(N, 0);
  const int32_t length = Length();
  if (N >= FCapacity - length) {
    const int32_t capacity = FCapacity + N;
    // Not zero-filled: bytes behind WritePos are never read before written.
    std::unique_ptr<uint8_t[]> block(new uint8_t[capacity]);
    if (length > 0) std::memcpy(block.get(), FReadPos, length);
    FStart = std::move(block);
    FCapacity = capacity;
    FReadPos = FStart.get();
    FWritePos = FReadPos + length;
  } else if (FCapacity - length - (FReadPos - FStart.get()) < N) {
    if (length > 0) std::memmove(FStart.get(), FReadPos, length);
    FReadPos = FStart.get();
    FWritePos = FReadPos + length;
  }
  FWritePos += N;
  return Length();
}

int32_t TBuffer::Append(const void* Bytes, int32_t N) {
  if (N <= 0) return Length();
  Extend(N);
  std::memcpy(FWritePos - N, Bytes, N);
  return Length();
}

const uint8_t* TBuffer::Take(int32_t N) {
  const uint8_t* taken = FReadPos;
  Skip(N);
  return taken;
}

void TBuffer::Clear() {
  FReadPos = FStart.get();
  FWritePos = FReadPos;
}
