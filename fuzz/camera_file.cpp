// The camera file: a camera loads the input as its file, in a workspace of
// its own, with no timer and no connection.
#include "FuzzSupport.h"
#include "IPCamCore.h"
#include "Workspace.h"

namespace {

class TFuzzCameraEnv : public TCameraEnv {
 public:
  bool RunsTimer() const override { return false; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  kxfuzz::EnsureApplication();
  static const bool workspace = SetWorkspaceFolder(kxfuzz::TempFolder());
  (void)workspace;
  const std::string path = kxfuzz::WriteTemp("Fuzz.cam", kxfuzz::AsText(Data, Size));
  TIPCamCore camera(std::make_shared<TFuzzCameraEnv>());
  std::string error;
  (void)camera.Load(path, &error);
  return 0;
}
