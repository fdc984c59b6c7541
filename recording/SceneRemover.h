#pragma once
// The scene remover: one worker thread per camera that keeps the camera's
// archive within three limits (free space left on the record drive, space used
// by the camera's recordings, age of a scene). It walks the camera's record
// folder once a minute at a gentle pace, reports the space the camera uses
// after every walk and after every file it deletes, removes the oldest scene
// files while a limit is passed and reports each removal attempt. Folders left
// empty are removed.
//
// Pace: a pause of kPace after every kEntriesPerPause folder entries walked,
// files examined and removals tried (a stop is seen at every one of them);
// kCycleWait between cycles, cut short by a stop or a change of a setting. The
// first cycle after Start runs at once.
//
// What it may delete: only the ".dat" and ".idx" files of scenes found under
// its root folder, through the scene-file lock (a scene a writer holds open is
// never deleted), and never a file its owner may not write (a write-protected
// recording stays). Symbolic links inside the root folder are neither followed
// nor listed.
//
// Which files the limits choose:
// - Every regular file under the root folder is listed and counts towards the
//   used space, scene file or not.
// - Other files ("foreign" files) are never chosen by any limit: they are not
//   ours to delete, and choosing them would report a failed removal at every
//   cycle and, as the oldest file, stop the space limits for good.
// - The age limit chooses every scene file at least that many whole days old;
//   a write-protected one counts as created at time 0, so it is chosen, refused
//   and reported with result 0 at every cycle (the operator sees it is kept),
//   and nothing of its scene is deleted. A file gone since the walk is skipped.
// - The two space limits choose scene files the age limit did not choose in
//   this cycle, oldest first (creation time, then walk order), whose removal
//   would delete a file its owner may write: a write-protected scene would be
//   refused for ever and block them. The free-space limit removes until the
//   free space lies above its minimum plus kRemovalMargin (the bytes deleted
//   count as freed at once, even where the file system releases them late, so
//   a file a player holds open never drives it to delete more); then the
//   quota removes until the used space, less the bytes deleted, is within the
//   quota. A file whose removal failed (a scene held open by a writer) is
//   reported with result 0 and not chosen again in the same cycle; the next
//   oldest is taken instead.
//
// Thread-safety: the settings may be read and written from any thread, each
// access under the remover's lock. Create, start, stop and destroy the object
// on its owner's thread: that is where the owner's messages run, from its event
// loop.
#include "DateUtils.h"
#include "RetentionForecast.h"
#include "Worker.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

// Message numbers (WM_USER + 120 and + 121), private to the camera component
// that receives them. Both are sent: the remover waits until they are handled.
constexpr unsigned WM_CAM_USED_SPACE = 0x478;     // the used space of the last walk
constexpr unsigned WM_CAM_SCENE_REMOVED = 0x479;  // one removal attempt

// The limit that chose a file, as carried by WM_CAM_SCENE_REMOVED.
enum TSceneRemovalReason : std::uint8_t {
  srMaxCameraUsedDiskSpace = 0,
  srMinDiskFreeSpace = 1,
  srMaxSceneAge = 2,
};

// The record handed over with WM_CAM_SCENE_REMOVED. Everything it points to
// belongs to the remover and is valid only while the owner handles the message.
struct TSceneRemoval {
  const char* Path = nullptr;  // the chosen file, zero-terminated, Windows-1251
  std::uint8_t Reason = 0;     // a TSceneRemovalReason
  std::uint8_t Result = 0;     // 1 when a file was deleted, else 0
};

// The receiver of a remover's messages (its "window"). Every member runs on the
// thread that created the remover, from that thread's event loop, while the
// remover waits.
class TSceneRemoverOwner {
 public:
  virtual ~TSceneRemoverOwner() = default;
  // WM_CAM_USED_SPACE: bytes of every file listed by the walk just finished,
  // less the bytes deleted since (sent again after every deleted file).
  virtual void CamUsedSpace(const std::int64_t& UsedSpace) = 0;
  // WM_CAM_SCENE_REMOVED: after every removal attempt.
  virtual void CamSceneRemoved(const TSceneRemoval& Removal) = 0;
};

class TSceneRemover {
 public:
  // The free-space limit starts removing this many bytes above the minimum, so
  // that removals begin before the camera stops recording at the minimum itself.
  static constexpr std::int64_t kRemovalMargin = kRetentionRemovalMargin;
  // The disk is never scanned in a tight loop: a pause of kPace after every
  // kEntriesPerPause entries, and kCycleWait between cycles.
  static constexpr std::chrono::milliseconds kPace{20};
  static constexpr int kEntriesPerPause = 200;
  static constexpr std::chrono::milliseconds kCycleWait{60000};

  // Created suspended with the defaults below. Env gives the clock (Now), the
  // free space and the pauses; null means the real system. Construct on the
  // owner's thread.
  explicit TSceneRemover(std::shared_ptr<const TWorkerEnv> Env = nullptr);
  // Stops the thread (as Stop) and frees everything.
  virtual ~TSceneRemover();
  TSceneRemover(const TSceneRemover&) = delete;
  TSceneRemover& operator=(const TSceneRemover&) = delete;

  // Starts the suspended thread (one step below normal priority); does nothing
  // once started or after a stop.
  void Start();
  // The owner's stop, in two steps or at once with Stop. Terminate tells the
  // thread to stop (it ends within one folder entry or one listed file, and
  // deletes nothing more) and cancels a message in flight (its handler does
  // not run). WaitFor joins. Never call them from inside a handler of this
  // remover's messages (the remover waits there). A stopped remover cannot be
  // started again.
  void Terminate();
  void WaitFor();
  void Stop();
  bool Terminated() const;
  // True once the thread body has returned.
  bool Finished() const { return FWorker.Finished(); }

  // Settings, read by the thread when it needs them: a change takes effect at
  // the next step that uses it (a new root folder at the next cycle). A
  // setter that changes a value ends the wait between cycles, so the next
  // cycle runs at once.
  // Whether the limits are enforced; the walk and the used space run in any case.
  bool Active() const;  // false
  void SetActive(bool Value);
  // The camera's record folder; stored with a trailing "/" (empty stays empty:
  // no walk at all).
  std::string RootFolder() const;  // ""
  void SetRootFolder(const std::string& Value);
  // The receiver of both messages; must outlive the remover or be replaced
  // first (on the owner's thread: a message already queued then goes to the
  // new receiver). Null: no message is sent.
  TSceneRemoverOwner* Window() const;  // null
  void SetWindow(TSceneRemoverOwner* Value);
  // Negative sizes and ages are taken as 0.
  bool UseMinDiskFreeSpace() const;  // false
  void SetUseMinDiskFreeSpace(bool Value);
  std::int64_t MinDiskFreeSpace() const;  // 10485760
  void SetMinDiskFreeSpace(std::int64_t Value);
  bool UseMaxCameraUsedDiskSpace() const;  // false
  void SetUseMaxCameraUsedDiskSpace(bool Value);
  std::int64_t MaxCameraUsedDiskSpace() const;  // 524288000
  void SetMaxCameraUsedDiskSpace(std::int64_t Value);
  bool UseMaxSceneAge() const;  // false
  void SetUseMaxSceneAge(bool Value);
  int MaxSceneAge() const;  // 180 days
  void SetMaxSceneAge(int Value);

  // The result of the last complete walk: every regular file under the root
  // folder in walk order (folders and names sorted as ListFolder sorts them);
  // and the used space last reported (their sizes, less the bytes deleted since).
  std::vector<std::string> FileList() const;
  std::int64_t UsedSpace() const;
  // The estimate made at the end of the last cycle (RetentionForecast.h):
  // the days of recordings the limits in use keep at the last day's rate.
  // Nullopt before the first cycle ends.
  std::optional<TRetentionForecast> Forecast() const;

  // Removes the scene that Path (a ".dat" or ".idx" file under the root folder)
  // belongs to: its data file, or, when the scene has no data file any more,
  // its index file. True when a file was deleted. Deletes nothing, and gives
  // false, for any other path, a path outside the root folder (links
  // resolved), a Path its owner may not write (its data file is not deleted
  // on its account either), a data file its owner may not write, a file a
  // writer holds open, or a data file that cannot be deleted (its index then
  // stays with it). Any thread.
  bool DeleteScene(std::string_view Path);

 protected:
  // The hand-off to the owner, for tests that watch a message in flight.
  const THandoff& Handoff() const { return FWorker.Handoff(); }

 private:
  // One cycle's list, and what the limits did to it.
  struct TCycle;

  void Execute(std::stop_token Stop);
  void WaitForNextCycle(std::stop_token Stop);
  void RunCycle(std::stop_token Stop);
  bool Walk(const std::string& Folder, std::vector<TArchiveFile>& Files, std::int64_t& Used,
            std::stop_token Stop);
  void ApplyLimits(TCycle& Cycle, std::stop_token Stop);
  bool Remove(TCycle& Cycle, std::size_t Index, TSceneRemovalReason Reason);
  std::optional<std::int64_t> DeleteSceneBytes(std::string_view Path);
  bool SendUsedSpace(std::int64_t Used);
  // Counts one entry and pauses after every kEntriesPerPause of them.
  void Step();
  // Stores Value and, when it changed, ends the wait between cycles.
  template <typename T>
  void Change(T& Field, const T& Value) {
    std::lock_guard<std::mutex> lock(FLock);
    if (Field == Value) return;
    Field = Value;
    FSettingsChanged = true;
    FWake.request_stop();
  }

  mutable std::mutex FLock;
  // Guarded by FLock.
  bool FActive = false;
  std::string FRootFolder;
  bool FUseMinDiskFreeSpace = false;
  std::int64_t FMinDiskFreeSpace = 10485760;
  bool FUseMaxCameraUsedDiskSpace = false;
  std::int64_t FMaxCameraUsedDiskSpace = 524288000;
  bool FUseMaxSceneAge = false;
  int FMaxSceneAge = 180;
  std::vector<std::string> FFileList;
  std::int64_t FUsedSpace = 0;
  std::optional<TRetentionForecast> FForecast;
  bool FSettingsChanged = false;  // since the current cycle began
  std::stop_source FWake;         // ends the current wait between cycles

  int FSteps = 0;  // the thread's own
  TOwnerLink<TSceneRemoverOwner> FWindow;
  TWorker FWorker;
};
