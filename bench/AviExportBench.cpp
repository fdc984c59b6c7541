// AVI export speed: 300 frames of a recorded 1280x720 scene with titles
// exported on the fly through the export dialog, to Motion JPEG and to MPEG-4
// part 2, as frames written per second against bare libjpeg-turbo decodes per
// second of the same frames ("x_bare"), timed in the same iterations. The
// export reads, decodes and titles each frame in the player, scales it to the
// output size (the same here), converts it and compresses it.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QSpinBox>
#include <QTemporaryDir>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "AviExportForm.h"
#include "BareJpegDecode.h"
#include "Encoding.h"
#include "MJpegPlayer.h"
#include "Scene.h"
#include "QtBenchMain.h"
#include "StreetScene.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFrames = 300;

struct TBenchScene {
  QTemporaryDir Dir;
  std::string DataFileName;
  std::vector<std::string> Records;
};

TBenchScene& Scene() {
  static TBenchScene scene = [] {
    TBenchScene s;
    s.DataFileName = QStringToAnsi(s.Dir.filePath("10-00-00 (000)")) + ".dat";
    s.Records = bench::WriteStreetScene(s.DataFileName, kFrames, 25, 12);
    return s;
  }();
  return scene;
}

// Code: the compressor's item in the dialog's list.
void BM_ExportOnTheFly_300x1280x720(benchmark::State& State, const char* Code) {
  TBenchScene& scene = Scene();
  TMJpegPlayer player;
  if (!player.OpenScene(scene.DataFileName)) std::abort();
  std::vector<uint8_t> buffer;
  double ours = 0, bare = 0;
  for (auto _ : State) {
    TfrmAviExport dialog(player);
    dialog.SetFileName(QStringToAnsi(scene.Dir.filePath("bench.avi")));
    dialog.ShowMessage = [](QMessageBox::Icon, const QString& Text, QMessageBox::StandardButtons) {
      if (!Text.contains(QString::fromUtf8("заменить"))) std::abort();  // a failure
      return QMessageBox::Yes;
    };
    dialog.cbxShow->setChecked(false);
    const int item = dialog.cboxCodec->findText(QString::fromLatin1(Code), Qt::MatchStartsWith);
    if (item < 1) std::abort();
    dialog.cboxCodec->setCurrentIndex(item);
    dialog.cboxCodecChange();
    dialog.spnedtStartFrame->setValue(1);
    dialog.spnedtEndFrame->setValue(kFrames);
    const auto t0 = Clock::now();
    dialog.btnStartClick();
    const auto t1 = Clock::now();
    for (const std::string& jpeg : scene.Records)
      if (!bench::BareJpegDecode(jpeg, buffer)) std::abort();
    const auto t2 = Clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    bare += std::chrono::duration<double>(t2 - t1).count();
  }
  const double frames = double(kFrames) * double(State.iterations());
  State.counters["fps_export"] = frames / ours;
  State.counters["fps_bare"] = frames / bare;
  State.counters["x_bare"] = (frames / ours) / (frames / bare);
}
BENCHMARK_CAPTURE(BM_ExportOnTheFly_300x1280x720, MJPG, "MJPG")->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExportOnTheFly_300x1280x720, FMP4, "FMP4")->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::RunWidgetBenchmarks(argc, argv); }
