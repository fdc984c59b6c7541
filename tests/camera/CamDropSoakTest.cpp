// A camera kept connected while the simulated camera cuts every connection in
// the middle of a picture: the reader reconnects each time, the pictures
// resume on every new connection, and the process keeps its threads, open
// descriptors and resident memory.
#include "CameraTestSupport.h"

#include "AddressChecking.h"

#include "CamSim.h"

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <set>

namespace {

using camtest::CameraTest;

int CountEntries(const char* Folder) {
  int count = 0;
  if (DIR* dir = ::opendir(Folder)) {
    while (const dirent* entry = ::readdir(dir)) count += entry->d_name[0] != '.';
    ::closedir(dir);
  }
  return count;
}

struct TProcessFigures {
  int Threads = 0;
  int Descriptors = 0;
  long long ResidentBytes = 0;
};

TProcessFigures ProcessFigures() {
  TProcessFigures figures;
  figures.Threads = CountEntries("/proc/self/task");
  figures.Descriptors = CountEntries("/proc/self/fd") - 1;  // less the one reading the folder
  long long size = 0, resident = 0;
  std::ifstream("/proc/self/statm") >> size >> resident;
  figures.ResidentBytes = resident * ::sysconf(_SC_PAGESIZE);
  return figures;
}

TEST_F(CameraTest, AHundredCutConnectionsReconnectResumeAndLeaveNothingBehind) {
  constexpr int kDrops = 100;
  constexpr int kWarmUp = 10;  // connections before the first figures: pools and caches settle
  camsim::TCamSimOptions options;
  options.Width = 64;
  options.Height = 48;
  options.Fps = 100;
  options.PicturesPerConnection = 2;
  options.Fault = camsim::TFault::CutMidPicture;
  camsim::TCamSim sim(options);
  std::string error;
  ASSERT_TRUE(sim.Start(&error)) << error;
  Cam->SetHost("127.0.0.1");
  Cam->SetPort(sim.Port());
  // The connection each picture came on: the reader waits while a picture is
  // handed over, so the simulated camera's latest connection is the picture's.
  std::set<int> withPictures;
  Cam->OnNewFrame = [&](TIPCamCore&, const std::uint8_t*, int) { withPictures.insert(sim.Connections()); };
  // Figures are taken with the camera disconnected and the simulated camera
  // idle, once threads that were ending have gone.
  auto settle = [&] {
    Cam->Disconnect();
    EXPECT_TRUE(kxtest::WaitFor([&] { return sim.OpenConnections() == 0; }));
  };
  Cam->Connect();
  ASSERT_TRUE(kxtest::WaitFor([&] { return withPictures.size() >= kWarmUp; }));
  settle();
  const TProcessFigures before = ProcessFigures();
  const int firstConnection = sim.Connections() + 1;

  Cam->Connect();
  ASSERT_TRUE(kxtest::WaitFor([&] { return sim.Connections() >= firstConnection + kDrops; },
                              std::chrono::seconds(60)));
  EXPECT_TRUE(Cam->IsConnected()) << "the cuts never showed as a lost camera";
  settle();
  const int lastConnection = sim.Connections();
  // Every cut was followed by a new connection that brought pictures again
  // (the very last one may have been ended by the disconnect before its first).
  for (int c = firstConnection; c < lastConnection; ++c) EXPECT_TRUE(withPictures.count(c)) << "connection " << c;

  TProcessFigures after;
  EXPECT_TRUE(kxtest::WaitFor([&] {
    after = ProcessFigures();
    return after.Threads <= before.Threads && after.Descriptors <= before.Descriptors;
  })) << "threads " << before.Threads << " -> " << after.Threads << ", descriptors " << before.Descriptors
      << " -> " << after.Descriptors;
#ifndef KX_ADDRESS_CHECKING  // there the leak check covers memory
  EXPECT_LE(after.ResidentBytes, before.ResidentBytes + (1 << 20))
      << before.ResidentBytes << " -> " << after.ResidentBytes;
#endif
}

}  // namespace
