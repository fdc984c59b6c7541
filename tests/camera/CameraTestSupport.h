#pragma once
// A camera in a temporary workspace whose clock, free space and timer the test
// controls, with every log line it writes collected.
#include "CamText.h"
#include "Encoding.h"
#include "FilesUtils.h"
#include "IPCamCore.h"
#include "TestSupport.h"
#include "Workspace.h"
#include "acquisition/ReaderFixture.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace camtest {

using camtext::Ansi;

// The camera's system: a clock that moves only when the test moves it, a free
// space the test sets (nullopt: unknown), readers with short waits, no timer.
class TTestCameraEnv : public TCameraEnv {
 public:
  TDateTime Clock = EncodeDateTime(2026, 12, 14, 10, 0, 0, 0);
  std::optional<std::uint64_t> Free = std::uint64_t(100) << 30;

  TDateTime Now() const override { return Clock; }
  std::optional<std::uint64_t> DiskFree(std::string_view) const override { return Free; }
  std::unique_ptr<THTTPInputThread> CreateReader() const override {
    return std::make_unique<readertest::TTestReader>();
  }
  bool RunsTimer() const override { return false; }
  void Advance(std::int64_t Ms) { Clock = IncMilliSecond(Clock, Ms); }
};

class CameraTest : public ::testing::Test {
 protected:
  QTemporaryDir Temp;
  std::string Root;  // the workspace, Windows-1251, ending with "/"
  std::shared_ptr<TTestCameraEnv> Env = std::make_shared<TTestCameraEnv>();
  std::unique_ptr<TIPCamCore> Cam;
  std::vector<std::string> Log;  // every log line, without its time and line end

  void SetUp() override {
    ASSERT_TRUE(Temp.isValid());
    Root = FromFsPath(Temp.path().toStdString()) + "/";
    ASSERT_TRUE(SetWorkspaceFolder(Root));
    Cam = NewCamera();
  }
  void TearDown() override {
    Cam.reset();
    SetWorkspaceFolder("");
  }
  std::unique_ptr<TIPCamCore> NewCamera() {
    auto cam = std::make_unique<TIPCamCore>(Env);
    cam->OnLogLine = [this](TIPCamCore&, const std::string& Line) {
      const auto dash = Line.find(" - ");
      std::string text = dash == std::string::npos ? Line : Line.substr(dash + 3);
      if (text.size() >= 2) text.resize(text.size() - 2);
      Log.push_back(text);
    };
    return cam;
  }
  // Writes a camera file (its text given as UTF-8) and returns its path.
  std::string WriteCamFile(const std::string& Name, const std::string& Utf8Text) {
    const std::string path = Root + "cfg/IPCams/" + Name;
    ForceFolder(ExtractFilePath(path));
    EXPECT_TRUE(kxtest::WriteFileBytes(ToFsPath(path), Ansi(Utf8Text.c_str())));
    return path;
  }
  int LogCount(const char* Utf8) const {
    int n = 0;
    for (const auto& line : Log) n += line == Ansi(Utf8);
    return n;
  }
  bool LogHasPrefix(const char* Utf8) const {
    for (const auto& line : Log)
      if (line.rfind(Ansi(Utf8), 0) == 0) return true;
    return false;
  }
};

}  // namespace camtest
