#pragma once
// Scenes for the player's tests, written by the recorder's own scene writer
// into a temporary folder, and a playback environment that never sleeps.
#include <QTemporaryDir>

#include <mutex>
#include <string>
#include <vector>

#include "DateUtils.h"
#include "Encoding.h"
#include "PlayThread.h"
#include "Worker.h"
#include "Scene.h"
#include "TestSupport.h"
#include "recording/SceneTestSupport.h"

namespace kxtest {

// Records every pause instead of sleeping; OnPause (optional) runs on the
// playback thread at each pause, before it returns.
class TRecordingPlayEnv : public TWorkerEnv {
 public:
  void Pause(std::chrono::milliseconds Duration, std::stop_token) const override {
    const int ms = static_cast<int>(Duration.count());
    std::function<void(int)> hook;
    {
      std::lock_guard<std::mutex> lock(FLock);
      FPauses.push_back(ms);
      hook = OnPause;
    }
    if (hook) hook(ms);
  }
  std::vector<int> Pauses() const {
    std::lock_guard<std::mutex> lock(FLock);
    return FPauses;
  }
  std::function<void(int)> OnPause;  // set before playback starts

 private:
  mutable std::mutex FLock;
  mutable std::vector<int> FPauses;  // guarded by FLock
};

// 2026-03-14 10:00:00 plus Ms milliseconds.
inline TDateTime SceneTime(int Ms) { return EncodeDateTime(2026, 3, 14, 10, 0, 0, 0) + Ms / double(kMSecsPerDay); }

struct TTestFrame {
  int AtMs = 0;             // time from the scene's start
  std::string Caption;      // titles text
  int Orientation = kOrientationNormal;
  int Width = 64, Height = 48;
};

// Writes the frames with TScene into Dir/Name.dat and .idx; the data path.
inline std::string WriteScene(const QTemporaryDir& Dir, const std::string& Name,
                              const std::vector<TTestFrame>& Frames) {
  const std::string data = QStringToAnsi(Dir.filePath(AnsiToQString(Name))) + ".dat";
  TScene scene(data, SceneIndexFileName(data));
  for (std::size_t i = 0; i < Frames.size(); ++i) {
    const TTestFrame& f = Frames[i];
    scene.SetTitlesText(f.Caption);
    scene.SetOrientation(f.Orientation);
    const std::string jpeg = TestJpeg(static_cast<int>(i) + 1, f.Width, f.Height);
    scene.WriteFrame(jpeg.data(), jpeg.size(), SceneTime(f.AtMs));
  }
  return data;
}

// N frames 100 ms apart.
inline std::vector<TTestFrame> EvenFrames(int N, int GapMs = 100) {
  std::vector<TTestFrame> frames;
  for (int i = 0; i < N; ++i) frames.push_back({i * GapMs, "", kOrientationNormal});
  return frames;
}

}  // namespace kxtest
