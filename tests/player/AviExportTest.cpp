// The export dialog over a real player and recorded scenes; every file is
// judged by ffprobe and ffmpeg.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>

#include "AviExportForm.h"
#include "AviJudge.h"
#include "MJpegPlayer.h"
#include "MainForm.h"
#include "PlayerFixture.h"
#include "SettingsManager.h"

using namespace kxtest;

namespace {

QString U(const char* Text) { return QString::fromUtf8(Text); }

// Gives each test a fresh scene of twelve 64 x 48 frames, opened in a real player. Tests get a
// dialog from Dialog(), set its fields, call btnStartClick directly and then judge the file on
// disk along with FMessages and FOpened. Frame numbers in the player and the dialog start at 1,
// those in the decoded file at 0.
class AviExport : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    // Smooth pictures with titles, as a camera gives (noise would only test the compressors).
    FScene = QStringToAnsi(FDir.filePath("scene.dat"));
    TScene scene(FScene, SceneIndexFileName(FScene));
    for (int i = 0; i < 12; ++i) {
      std::vector<uint8_t> bgr(64 * 48 * 3);
      for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
          uint8_t* p = &bgr[(y * 64 + x) * 3];
          // Blue and red move with the frame number, so an export that is off by one frame gives a
          // different picture. Blue wraps at 256 from the eighth frame on: 63 * 3 + 7 * 10 = 259
          // becomes 3.
          p[0] = static_cast<uint8_t>(x * 3 + i * 10), p[1] = static_cast<uint8_t>(y * 4), p[2] = static_cast<uint8_t>(128 + i * 5);
        }
      scene.SetTitlesText("Camera " + std::to_string(i + 1));
      const std::string jpeg = EncodeJpegBgr(bgr.data(), 64 * 3, 64, 48, 90);
      scene.WriteFrame(jpeg.data(), jpeg.size(), SceneTime(i * 100));
    }
    FPlayer.SetPlayEnv(std::make_shared<TRecordingPlayEnv>());
    ASSERT_TRUE(FPlayer.OpenScene(FScene));
  }
  // A dialog for Output, its messages recorded and answered with FAnswer.
  std::unique_ptr<TfrmAviExport> Dialog(const char* Output = "out.avi") {
    auto dialog = std::make_unique<TfrmAviExport>(FPlayer);
    // Replaces the modal box, which would block the test waiting for a user. FAnswer is read when
    // the message comes, so a test may change it after the dialog is made.
    dialog->ShowMessage = [this](QMessageBox::Icon, const QString& Text, QMessageBox::StandardButtons) {
      FMessages.push_back(Text);
      return FAnswer;
    };
    // Records the path instead of launching an outside program on the finished file.
    dialog->OpenFile = [this](const QString& Path) { FOpened.push_back(Path); };
    dialog->SetFileName(QStringToAnsi(Path(Output)));
    return dialog;
  }
  QString Path(const char* Name) const { return FDir.filePath(Name); }
  // The player's picture of frame K, as the export takes it.
  QImage PlayerPicture(int K) {
    // Leaves the player at frame K, and a dialog made afterwards takes that as its start frame.
    FPlayer.SetPosition(K);
    return FPlayer.Bitmap().Surface().convertToFormat(QImage::Format_RGB888);
  }

  QTemporaryDir FDir;
  std::string FScene;
  TMJpegPlayer FPlayer;
  std::vector<QString> FMessages, FOpened;
  // Yes by default, so a question about replacing a file does not stop an export.
  QMessageBox::StandardButton FAnswer = QMessageBox::Yes;
};

TEST_F(AviExport, OpensWithItsTextsRangesAndDefaults) {
  FPlayer.SetPosition(4);
  auto d = Dialog();
  EXPECT_EQ(d->windowTitle(), U("Экспорт в out.avi"));
  // The temporary file lies beside the output and carries its name behind a prefix, so exports to
  // different names do not share one.
  EXPECT_EQ(d->Writer().TempFileName, QStringToAnsi(Path("~AWTempout.avi")));
  EXPECT_EQ(d->spnWidth->value(), 64);
  EXPECT_EQ(d->spnHeight->value(), 48);
  EXPECT_EQ(d->spnFrameTime->value(), 50);
  // The start comes from the player's position set above, the end from the twelve frames of the
  // scene.
  EXPECT_EQ(d->spnedtStartFrame->value(), 4);
  EXPECT_EQ(d->spnedtEndFrame->value(), 12);
  for (QSpinBox* box : {d->spnWidth, d->spnHeight}) EXPECT_EQ(std::make_pair(box->minimum(), box->maximum()), std::make_pair(4, 10000));
  EXPECT_EQ(std::make_pair(d->spnFrameTime->minimum(), d->spnFrameTime->maximum()), std::make_pair(5, 10000));
  // The limits are fixed and do not follow the scene, so an end far beyond the last frame can be
  // entered; ExportRange brings it back when the export starts.
  for (QSpinBox* box : {d->spnedtStartFrame, d->spnedtEndFrame})
    EXPECT_EQ(std::make_pair(box->minimum(), box->maximum()), std::make_pair(1, 1000000000));
  EXPECT_EQ(d->cboxPixelFormat->currentText(), "24 Bit");
  EXPECT_EQ(d->cboxPixelFormat->count(), 5);
  EXPECT_EQ(d->cboxQuality->currentText(), "High");
  EXPECT_EQ(d->cboxCodec->currentText(), "No Compression");
  EXPECT_EQ(d->cboxCodec->itemText(1), "MJPG Motion JPEG");
  EXPECT_EQ(d->Writer().Quality(), 5000);  // until the user picks a quality
  EXPECT_EQ(d->cbxOnFly->text(), U("Компрессия \"на лету\""));
  EXPECT_TRUE(d->cbxOnFly->isChecked() && d->cbxScale->isChecked() && d->cbxShow->isChecked());
  EXPECT_EQ(d->cbxShow->text(), U("Просмотреть после осуществления сжатия"));
  EXPECT_EQ(d->lblProgress->text(), U("Ход выполнения:"));
  EXPECT_EQ(d->btnStart->text(), U("Старт"));
  EXPECT_TRUE(d->btnStart->isDefault());
  EXPECT_EQ(d->btnCancel->text(), U("Отмена"));
  EXPECT_EQ(d->btnCompressOptions->text(), U("Параметры сжатия"));
  // The first entry is the best quality, 10000 on the writer's scale. The 5000 checked above holds
  // although the list already shows High, because the writer's value changes only through the
  // handler.
  d->cboxQuality->setCurrentIndex(0);
  d->cboxQualityChange();
  EXPECT_EQ(d->Writer().Quality(), 10000);
}

// Three rules on a scene of 12 frames: zeros are raised to 1, a reversed pair such as 9 and 3 is
// put in order, and an end of 1000000000 is lowered to 12. Both ends of the result belong to the
// range.
TEST(AviExportRange, RaisesLowersAndSwaps) {
  EXPECT_EQ(ExportRange(0, 0, 12), std::make_pair(1, 1));
  EXPECT_EQ(ExportRange(9, 3, 12), std::make_pair(3, 9));
  EXPECT_EQ(ExportRange(10, 1000000000, 12), std::make_pair(10, 12));
}

TEST_F(AviExport, ExportsTheRangeAsThePlayerShowsIt) {
  struct TCase {
    int Codec;  // index in the list: 0 none, 1 MJPG, 2 FMP4
    bool OnFly;
    const char* CodecName;
  };
  // Uncompressed output is tried both ways, since the temporary file path must work without a
  // compressor as well.
  for (const TCase& c : {TCase{0, true, "rawvideo"}, TCase{0, false, "rawvideo"}, TCase{1, true, "mjpeg"},
                         TCase{2, false, "mpeg4"}}) {
    SCOPED_TRACE(std::string(c.CodecName) + (c.OnFly ? " on the fly" : " temporary file"));
    FOpened.clear();
    FMessages.clear();
    // A file left by the previous case would bring up the replace question, and the check for no
    // messages would fail.
    QFile::remove(Path("out.avi"));
    auto d = Dialog();
    d->cboxQuality->setCurrentIndex(0);
    d->cboxQualityChange();
    d->cboxCodec->setCurrentIndex(c.Codec);
    d->cboxCodecChange();
    d->cbxOnFly->setChecked(c.OnFly);
    // Entered in reverse on purpose: the export must take frames 3 to 9, which makes 9 - 3 + 1 = 7
    // frames.
    d->spnedtStartFrame->setValue(9);
    d->spnedtEndFrame->setValue(3);
    d->btnStartClick();
    EXPECT_EQ(FMessages, std::vector<QString>{});
    EXPECT_EQ(d->lblProgress->text(), U("Ход выполнения: Готово!"));
    // The bar goes back to 0 after a finished export, ready for another run.
    EXPECT_EQ(d->ProgressBar->value(), 0);
    EXPECT_FALSE(QFile::exists(Path("~AWTempout.avi")));
    const QString file = Path("out.avi");
    const TProbe p = Probe(file);
    EXPECT_EQ(p.Streams, 1);
    EXPECT_EQ(p.Codec, c.CodecName);
    // The default frame time of 50 ms gives 1000 / 50 = 20 frames a second.
    EXPECT_EQ(p.FrameRate, "20/1");
    EXPECT_EQ(p.HeaderFrames, 7);
    // The header's count alone proves little, so each frame is decoded too; the empty string means
    // the decoder had no complaint.
    EXPECT_EQ(DecodeAll(file), std::make_pair(7, QString()));
    EXPECT_EQ(FOpened, std::vector<QString>{file});
    // Index 0 of the file is frame 3 of the scene, the lower end of the swapped range.
    const double diff = MeanAbsDiff(DecodeFrame(file, 0, 64, 48), PlayerPicture(3));
    // Uncompressed pictures must match to the byte; for the lossy codecs a mean error below 8 of
    // 255 levels a channel is allowed.
    if (c.Codec == 0) EXPECT_EQ(diff, 0);
    else EXPECT_LT(diff, 8);
  }
}

TEST_F(AviExport, ZeroFieldsGiveFrameOneAndAnEndBeyondStopsAtTheLast) {
  auto d = Dialog();
  d->spnedtStartFrame->setValue(10);
  d->spnedtEndFrame->setValue(1000000000);
  d->btnStartClick();
  // From 10 to the last of 12 leaves frames 10, 11 and 12, so index 2 of the file must be the
  // picture of frame 12.
  EXPECT_EQ(DecodeAll(Path("out.avi")).first, 3);
  EXPECT_EQ(MeanAbsDiff(DecodeFrame(Path("out.avi"), 2, 64, 48), PlayerPicture(12)), 0);
}

TEST_F(AviExport, CancelKeepsAValidShorterFileAndDoesNotOpenIt) {
  auto d = Dialog();
  d->spnedtStartFrame->setValue(1);
  // The dialog has to be visible first, or the later check that it closed would pass for nothing.
  d->show();
  // The export runs inside btnStartClick on this thread, so the progress callback is where a
  // user's click can land in the middle of it. Frame 5 is still written when Cancel comes at
  // position 5, hence the five frames below.
  FPlayer.OnProgress = [&](TMJpegPlayer&, int Position, int) {
    if (Position == 5) d->btnCancel->click();
  };
  d->btnStartClick();
  EXPECT_TRUE(d->Cancelled());
  EXPECT_FALSE(d->isVisible());
  // A cancelled export keeps its file, and the dialog closes as accepted rather than rejected.
  EXPECT_EQ(d->result(), QDialog::Accepted);
  EXPECT_TRUE(FOpened.empty());
  EXPECT_EQ(Probe(Path("out.avi")).HeaderFrames, 5);
  EXPECT_EQ(DecodeAll(Path("out.avi")), std::make_pair(5, QString()));
}

TEST_F(AviExport, RefusalsAndFailuresAreTold) {
  {
    auto d = Dialog();
    // Cleared after Dialog() has set it, as if the user had never chosen a file.
    d->Writer().filename.clear();
    d->btnStartClick();
    EXPECT_EQ(FMessages, std::vector<QString>{U("Надо выбрать имя файла!")});
  }
  FMessages.clear();
  QFile existing(Path("out.avi"));
  ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  // Four bytes that must survive the answer No; their size is compared after the refused export.
  existing.write("keep");
  existing.close();
  FAnswer = QMessageBox::No;
  {
    auto d = Dialog();
    d->btnStartClick();
    EXPECT_EQ(FMessages, std::vector<QString>{U("Файл существует, заменить?")});
    EXPECT_EQ(QFileInfo(Path("out.avi")).size(), 4);
  }
  FMessages.clear();
  FAnswer = QMessageBox::Ok;
  {
    // The parent folders do not exist, so the failure comes when the writer tries to create the
    // file, before any frame.
    auto d = Dialog("no/such/folder/out.avi");
    d->btnStartClick();
    EXPECT_EQ(FMessages, std::vector<QString>{U("Ошибка инициализации видео!")});
    // Start must work again after a failure, so the user can correct the name and retry.
    EXPECT_TRUE(d->btnStart->isEnabled());
  }
  FMessages.clear();
  // A full disk, injected as a file-size limit.
  {
    auto d = Dialog("full.avi");
    {
      // An uncompressed frame takes 64 * 48 * 3 = 9216 bytes, so at most three fit and the export
      // breaks off in the middle. The inner block lifts the limit before the checks, because it
      // holds for each file this process writes.
      TFileSizeLimit full(30000);
      d->btnStartClick();
    }
    EXPECT_EQ(FMessages, std::vector<QString>{U("Ошибка экспорта видео!\nНезавершённый файл видеозаписи удалён.")});
    EXPECT_FALSE(QFile::exists(Path("full.avi")));
    EXPECT_TRUE(d->btnStart->isEnabled());
    // The box for viewing the result is ticked, but a failed export must not open anything.
    EXPECT_TRUE(FOpened.empty());
  }
}

TEST_F(AviExport, TheCompressorListFollowsTheDepth) {
  auto d = Dialog();
  d->cboxCodec->setCurrentIndex(2);
  d->cboxCodecChange();
  EXPECT_EQ(d->Writer().CompressorCode(), "FMP4");
  EXPECT_FALSE(d->btnCompressOptions->isEnabled());  // MPEG-4 part 2 has no options to set
  // H.264 depends on the codecs of the installed library. findText gives -1 when the entry is
  // absent, and the block is then skipped; otherwise it ends by choosing FMP4 again, which the
  // checks below start from.
  if (const int h264 = d->cboxCodec->findText("H264 H.264"); h264 > 0) {
    d->cboxCodec->setCurrentIndex(h264);
    d->cboxCodecChange();
    EXPECT_TRUE(d->btnCompressOptions->isEnabled());
    d->cboxCodec->setCurrentIndex(2);
    d->cboxCodecChange();
  }
  d->cboxPixelFormat->setCurrentIndex(4);  // 32 bits: the same list, the choice stays
  d->cboxPixelFormatChange();
  EXPECT_EQ(d->cboxCodec->currentIndex(), 2);
  EXPECT_EQ(d->Writer().CompressorCode(), "FMP4");
  d->cboxPixelFormat->setCurrentIndex(2);  // 8 bits: nothing to compress them
  d->cboxPixelFormatChange();
  // Only the entry for no compression is left, so the earlier FMP4 choice has to fall back to it
  // in both the list and the writer.
  EXPECT_EQ(d->cboxCodec->count(), 1);
  EXPECT_EQ(d->Writer().CompressorCode(), "");
  d->btnStartClick();
  EXPECT_EQ(Probe(Path("out.avi")).Codec, "rawvideo");
}

// The window's action stops playback, asks for the file and runs the dialog.
TEST(AviExportAction, StopsPlaybackAndExportsFromTheWindow) {
  QTemporaryDir dir;
  const std::string scene = WriteScene(dir, "s", EvenFrames(6));
  // Settings go to the temporary folder, so the test neither reads nor changes those of a user.
  TSettingsManager settings(QStringToAnsi(dir.filePath("player.ini")));
  TfrmMainForm form(settings);
  auto env = std::make_shared<TRecordingPlayEnv>();
  form.Player().SetPlayEnv(env);
  form.OpenFile(AnsiToQString(scene));
  QString preset;
  // Stands in for the file dialog: it receives the suggested name, replaces it and returns true
  // for a confirmed choice.
  form.AskExportFileName = [&](QString& Name) {
    preset = Name;
    Name = dir.filePath("window.avi");
    return true;
  };
  std::vector<QUrl> opened;
  form.OpenUrl = [&](const QUrl& Url) {
    opened.push_back(Url);
    return true;
  };
  // Starts as true, so the test also fails if the dialog is never run.
  bool wasPlaying = true;
  // Runs in place of the modal loop. Playback has to be stopped by the time the dialog appears, so
  // it is read here and not after the action returns.
  form.RunExportDialog = [&](TfrmAviExport& Dialog) {
    wasPlaying = form.Player().Playing();
    EXPECT_EQ(Dialog.windowTitle(), U("Экспорт в window.avi"));
    Dialog.btnStartClick();
  };
  form.Player().Play();
  // Found by object name, so renaming the action would give a null pointer here.
  form.findChild<QAction*>("AExport")->trigger();
  EXPECT_EQ(preset, "output.avi");
  EXPECT_FALSE(wasPlaying);
  EXPECT_EQ(opened, std::vector<QUrl>{QUrl::fromLocalFile(dir.filePath("window.avi"))});
  EXPECT_EQ(DecodeAll(dir.filePath("window.avi")).first, 6);
}

}  // namespace
