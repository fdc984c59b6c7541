/*
 * Checks how a camera's settings travel to and from its INI file, and which rules bend a value on
 * the way. Loading is tested by writing a small file by hand, passing it to Load on a camera and
 * reading the getters; a failed load is checked for its error text and for what had already been
 * applied. Saving is tested twice over: the written keys are read raw through TIniFile, and a
 * second camera loads the same file. The name rules are covered too, because the camera's name
 * ends up in its record and log folders. Loading also ends a running connection.
 */
#include "CameraTestSupport.h"

#include "IniFile.h"
#include "MotionDetector.h"
#include "PreRecordingBuffer.h"
#include "Sheduler.h"
#include "StringUtils.h"

#include <functional>

namespace {

using camtest::Ansi;
using camtest::CameraTest;

class CamFile : public CameraTest {};

// One hand-written camera file and what a new camera looks like after loading it.
struct TLoadCase {
  // Shown by SCOPED_TRACE with each failure, since all cases run through the same loop.
  const char* Name;
  // Part of the test input, because Load takes the camera's name from it: "Gate.cam" gives "Gate"
  // even when a CamName key says otherwise.
  const char* FileName;
  // Only a pointer is kept, so text built at run time must outlive the table.
  const char* Text;  // UTF-8, converted to Windows-1251
  // Runs before the load, to give the camera values whose survival can be checked; null when the
  // construction values will do.
  std::function<void(TIPCamCore&)> Prepare;
  // Runs only after a load that succeeded, so no case in this table can describe a refused file.
  std::function<void(TIPCamCore&)> Check;
};

TEST_F(CamFile, HandWrittenFilesLoadByTheRules) {
  // Far longer than a value may be, so that the cut at kIniMaxValueChars shows.
  const std::string huge(200000, 'x');
  // Control and non-ASCII bytes but no zero byte: the text is handed on through c_str() and would
  // end there. The string lives as long as the table that points into it.
  const std::string binary = std::string("[Connection]\nHost=\x01\x02\xff\xfe\nPath=/a\x7f") +
                             "\n[Video]\nCaption=" + huge + "\n";
  const TLoadCase cases[] = {
      {"the file names the camera, not its CamName key", "Gate.cam",
       "[General]\nCamName=Other\n", nullptr,
       [](TIPCamCore& c) { EXPECT_EQ(c.CamName(), "Gate"); }},
      {"only the first of each forbidden character of the file name is replaced", "a:b:c.d.cam",
       "", nullptr, [](TIPCamCore& c) { EXPECT_EQ(c.CamName(), "a_b:c_d"); }},
      {"no Caption gives the camera's name", "Yard.cam", "[Video]\nShowFPS=0\n", nullptr,
       [](TIPCamCore& c) { EXPECT_EQ(c.Caption(), "Yard"); }},
      {"a position or alignment not spelled exactly leaves the old one", "c.cam",
       "[Video]\nCaptionPosition=Top\nCaptionAlign=RIGHT\n",
       [](TIPCamCore& c) {
         // Set beforehand so that "left alone" can be told from a value assigned by the load.
         // "Top" and "RIGHT" fail on letter case alone, as the lower-case spellings in the next
         // case are accepted.
         c.SetCaptionPosition(cpCenter);
         c.SetCaptionAlign(caCenter);
       },
       [](TIPCamCore& c) {
         EXPECT_EQ(c.CaptionPosition(), cpCenter);
         EXPECT_EQ(c.CaptionAlign(), caCenter);
       }},
      {"exact position and alignment are taken", "c.cam",
       "[Video]\nCaptionPosition=bottom\nCaptionAlign=right\n", nullptr,
       [](TIPCamCore& c) {
         EXPECT_EQ(c.CaptionPosition(), cpBottom);
         EXPECT_EQ(c.CaptionAlign(), caRight);
       }},
      {"out-of-range connection values take their defaults", "c.cam",
       "[Connection]\nPort=70000\nProxyPort=0\nHTTPVersion=2.0\nResponseType=3\nFramePause=1\n"
       "ImageTimeOut=999999\n[Video]\nRotateAngle=45\n[Control]\nCommandMethod=post\n",
       nullptr,
       [](TIPCamCore& c) {
         // 70000 is above the highest TCP port, 65535.
         EXPECT_EQ(c.Port(), 80);
         EXPECT_EQ(c.ProxyPort(), 3128);
         EXPECT_EQ(c.HTTPVersion(), "1.0");
         EXPECT_EQ(c.ResponseType(), 1);
         EXPECT_EQ(c.FramePause(), 5);
         EXPECT_EQ(c.ImageTimeOut(), 120000);
         EXPECT_EQ(c.RotateAngle(), 0);
         EXPECT_EQ(c.CommandMethod(), "GET");
       }},
      {"port 0 gives 80, angle 270 and POST are taken", "c.cam",
       "[Connection]\nPort=0\nHTTPVersion= 1.1 \n[Video]\nRotateAngle=270\n"
       "[Control]\nCommandMethod=POST\n",
       nullptr,
       [](TIPCamCore& c) {
         EXPECT_EQ(c.Port(), 80);
         // The blanks around 1.1 in the file are dropped before the value is compared; otherwise
         // it would be refused and 1.0 taken, as happens with 2.0.
         EXPECT_EQ(c.HTTPVersion(), "1.1");
         EXPECT_EQ(c.RotateAngle(), 270);
         EXPECT_EQ(c.CommandMethod(), "POST");
       }},
      {"values outside a setter's range leave the old value", "c.cam",
       "[Recording]\nPostAlarmRecordingTime=500\n", nullptr,
       [](TIPCamCore& c) {
         // Here a refused value keeps what the camera had, unlike the connection values above,
         // which are replaced by a default.
         EXPECT_EQ(c.PostAlarmRecordingTime(), 2000);
         // The file has no MaxSceneSize key, so the loader offers its own default; the setter
         // refuses that and the 1 GiB from construction stays.
         EXPECT_EQ(c.MaxSceneSize(), 1073741824);  // the file default is out of range
       }},
      {"sizes below the least are raised to it", "c.cam",
       "[Recording]\nMinDiskFreeSpace=1000\nMaxCameraUsedDiskSpace=$10\nMaxSceneSize=2097152\n"
       "MaxSceneAge=0\nRecordEveryFrame=-4\n",
       nullptr,
       [](TIPCamCore& c) {
         // 1000 and $10 are both raised to 1 MiB. $10 must be accepted as a number for that, since
         // a size that is no number stops the load. The 2 MiB scene size is above the least and
         // passes unchanged.
         EXPECT_EQ(c.MinDiskFreeSpace(), 1048576);
         EXPECT_EQ(c.MaxCameraUsedDiskSpace(), 1048576);
         EXPECT_EQ(c.MaxSceneSize(), 2097152);
         EXPECT_EQ(c.MaxSceneAge(), 1);
         EXPECT_EQ(c.RecordEveryFrame(), 1);
       }},
      {"a plain password without its Crypt key loads as it stands", "c.cam",
       "[Connection]\nPassword=secret\nProxyPassword=pp\n", nullptr,
       [](TIPCamCore& c) {
         // The Crypt key, not the look of the text, decides whether a password is decoded, so
         // clear text typed by hand still works.
         EXPECT_EQ(c.Password(), "secret");
         EXPECT_EQ(c.ProxyPassword(), "pp");
         EXPECT_FALSE(c.PasswordCrypt());
       }},
      {"a plain titles password loads as it stands", "c.cam",
       "[Titles]\nTitlesServerPass=plain\n", nullptr,
       [](TIPCamCore& c) { EXPECT_EQ(c.TitlesServerPass(), "plain"); }},
      {"pre- and post-alarm switches load independently", "c.cam",
       "[Recording]\nUsePostAlarmRecordingTime=0\nUsePreAlarmRecordingTime=1\n", nullptr,
       [](TIPCamCore& c) {
         EXPECT_FALSE(c.UsePostAlarmRecordingTime());
         EXPECT_TRUE(c.UsePreAlarmRecordingTime());
       }},
      {"2 is false for the 1-only keys and true for the non-zero keys", "c.cam",
       "[General]\nAutostart=2\n[Connection]\nDropFrames=2\n[Video]\nLiveVideo=2\n"
       "[Control]\nInvertPTZ=2\n[Titles]\nShowTitles=2\nRecordTitles=2\n",
       nullptr,
       [](TIPCamCore& c) {
         EXPECT_FALSE(c.Autostart());
         EXPECT_FALSE(c.DropFrames());
         EXPECT_FALSE(c.LiveVideo());
         EXPECT_TRUE(c.InvertPTZ());
         EXPECT_TRUE(c.ShowTitles());
         EXPECT_TRUE(c.RecordTitles());
       }},
      {"missing keys take the file's defaults, not the construction values", "c.cam", "[X]\n",
       nullptr,
       [](TIPCamCore& c) {
         // The file holds only an unrelated section, so what is checked here comes from the
         // fallbacks used by the loader.
         EXPECT_FALSE(c.CloseSceneIfTimeOut());  // true after construction
         EXPECT_EQ(c.TitlesChannelID(), 1);      // 0 after construction
         EXPECT_EQ(c.ReturnFramePauseTime(), 5);  // 0 after construction
         EXPECT_EQ(c.MinDiskFreeSpace(), 10485760);
         // The fallback differs by command: empty for this move, "/" for the preset.
         EXPECT_EQ(c.Command(pcMoveUp), "");
         EXPECT_EQ(c.Command(pcPreset10), "/");
         EXPECT_EQ(c.Host(), "192.168.0.20");
         EXPECT_EQ(c.TitlesServerPass(), "tovy");
         EXPECT_EQ(c.PreRecordingBuffer().MaxDuration(), 2000);
       }},
      {"Windows record folder: backslashes become slashes, the trailing one goes", "c.cam",
       "[Recording]\nRecordDir=D:\\Archive\\Cams\\\n", nullptr,
       [](TIPCamCore& c) { EXPECT_EQ(c.RecordDir(), "D:/Archive/Cams"); }},
      {"binary bytes and a huge caption load without harm", "c.cam", binary.c_str(), nullptr,
       [&](TIPCamCore& c) {
         EXPECT_EQ(c.Caption(), std::string(kIniMaxValueChars, 'x'));  // cut as every INI value
         EXPECT_EQ(c.Path(), "/a\x7f");
       }},
      {"stop commands keep their blanks, the others are trimmed", "c.cam",
       "[Control]\nMoveUpCommand= /up \nMoveUpStopCommand=\" /stop \"\n", nullptr,
       [](TIPCamCore& c) {
         EXPECT_EQ(c.Command(pcMoveUp), "/up");
         // The quotes in the file protect the outer blanks and are not part of the value.
         EXPECT_EQ(c.Command(pcMoveUpStop), " /stop ");
       }},
      {"the motion detector and the schedule load from the same file", "c.cam",
       "[MotionDetector]\nMotionDetection=1\nColumns=10\n[Sheduler]\nActive=1\n"
       "Job0=1 8:00:00 18:00:00 2\n",
       nullptr,
       [](TIPCamCore& c) {
         EXPECT_TRUE(c.MotionDetection());
         EXPECT_EQ(c.MotionDetector().Columns(), 10);
         EXPECT_TRUE(c.Sheduler().Active());
         EXPECT_EQ(c.Sheduler().Items().Count(), 1);
       }},
  };
  // A new camera for each case keeps one case's settings from hiding what the next load does or
  // leaves undone.
  for (const TLoadCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Log.clear();
    auto cam = NewCamera();
    // An empty std::function throws when called, hence the test for null.
    if (c.Prepare) c.Prepare(*cam);
    const std::string path = WriteCamFile(c.FileName, c.Text);
    std::string error;
    ASSERT_TRUE(cam->Load(path, &error)) << error;
    c.Check(*cam);
  }
}

// A failed load is not rolled back: settings applied before the bad size stay, and those after it
// keep their construction values. The error must name both the key and the text, so that the user
// can find the line.
TEST_F(CamFile, SizeKeyThatIsNoNumberStopsTheLoadAndNamesTheKey) {
  const char* keys[] = {"MinDiskFreeSpace", "MaxCameraUsedDiskSpace", "MaxSceneSize"};
  for (const char* key : keys) {
    SCOPED_TRACE(key);
    auto cam = NewCamera();
    const std::string path = WriteCamFile(
        "c.cam", std::string("[General]\nLogging=1\n[Recording]\nUseMinDiskFreeSpace=1\n") + key +
                     "=12abc\nUsePostAlarmRecordingTime=0\n[MotionDetector]\nColumns=10\n");
    std::string error;
    EXPECT_FALSE(cam->Load(path, &error));
    EXPECT_NE(error.find(key), std::string::npos) << error;
    EXPECT_NE(error.find("12abc"), std::string::npos) << error;
    EXPECT_TRUE(cam->Logging());               // applied before the failure
    EXPECT_TRUE(cam->UseMinDiskFreeSpace());   // likewise
    EXPECT_TRUE(cam->UsePostAlarmRecordingTime());  // after it: not applied
    EXPECT_EQ(cam->MotionDetector().Columns(), 64);  // the detector is not loaded
  }
}

// The host is changed first, so an untouched camera differs from one reset to defaults. The name
// must not become "none" either, so it may not be taken from the path before the file is found.
TEST_F(CamFile, MissingFileChangesNothing) {
  Cam->SetHost("10.0.0.1");
  std::string error;
  EXPECT_FALSE(Cam->Load(Root + "none.cam", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(Cam->Host(), "10.0.0.1");
  EXPECT_EQ(Cam->CamName(), "Camera");
}

// One camera serves all cases, so blank names must give "Camera" and not keep the previous name.
// The seven underscores come from seven different characters, each replaced at its first
// occurrence; in ".." only the first dot goes.
TEST(CamNameSetter, ReplacesOnlyTheFirstOfEachForbiddenCharacter) {
  const struct {
    const char* Given;
    const char* Expected;
  } cases[] = {
      {"a:b:c", "a_b:c"},   {"cam.1", "cam_1"},    {"   ", "Camera"},
      {" x ", "x"},         {"a/b/c", "a_b/c"},    {"\\*?\"<>|", "_______"},
      {"..", "_."},         {"", "Camera"},
  };
  TIPCamCore cam(std::make_shared<camtest::TTestCameraEnv>());
  for (const auto& c : cases) {
    cam.SetCamName(c.Given);
    EXPECT_EQ(cam.CamName(), c.Expected) << c.Given;
  }
}

// The setter turns only the first "/" and the first "." into "_", so "a/b/../../c" becomes
// "a_b/_./../c". Folder names need more: there the remaining slashes are replaced too, giving the
// single level "a_b__._.._c", in which ".." can no longer climb.
TEST_F(CamFile, NameWithSlashStaysInsideItsFolders) {
  Cam->SetCamName("a/b/../../c");  // keeps "/" after the first one
  EXPECT_EQ(Cam->CamName(), "a_b/_./../c");
  EXPECT_EQ(Cam->CameraRecordFolder(), Cam->RecordDir() + "/a_b__._.._c/");
  // The remover must work in the folder the camera records to, so both have to derive the same
  // name.
  EXPECT_EQ(Cam->SceneRemover().RootFolder(), Cam->CameraRecordFolder());
  EXPECT_EQ(ExtractFilePath(Cam->LogFileName(Env->Clock)), Root + "Log/a_b__._.._c/");
}

TEST_F(CamFile, SaveWritesScrambledPasswordsThatLoadBack) {
  Cam->SetCamName("Gate");
  Cam->SetCaption("");  // the name
  Cam->SetPassword("Pa55word");
  // An empty password is a case of its own: its key is still written and its Crypt flag still set.
  Cam->SetProxyPassword("");
  Cam->SetTitlesServerPass("tovy");
  Cam->SetCaptionBkColor(clBtnFace);
  Cam->SetCaptionPosition(cpBottom);
  Cam->SetRotateAngle(180);
  Cam->SetMaxSceneSize(5000000);
  Cam->SetTitlesRect(TRect{1, 2, 300, 200});
  Cam->MotionDetector().SetColumns(20);
  Cam->Sheduler().SetActive(true);
  const std::string path = Root + "cfg/IPCams/Group/Gate.cam";
  std::string error;
  ASSERT_TRUE(Cam->Save(path, &error)) << error;
  EXPECT_TRUE(Cam->PasswordCrypt());
  EXPECT_TRUE(Cam->ProxyPasswordCrypt());

  TIniFile ini(path);
  EXPECT_EQ(ini.ReadString("Connection", "PasswordCrypt", ""), "1");
  EXPECT_EQ(ini.ReadString("Connection", "ProxyPasswordCrypt", ""), "1");
  const std::string stored = ini.ReadString("Connection", "Password", "");
  // Two hex digits for each of the eight characters.
  EXPECT_EQ(stored.size(), 16u);
  EXPECT_EQ(stored.find_first_not_of("0123456789abcdef"), std::string::npos) << stored;
  EXPECT_EQ(stored, XorHexEncode(kDefaultPasswordKey, "Pa55word"));
  EXPECT_TRUE(ini.ValueExists("Connection", "ProxyPassword"));
  // The fallback "x" tells a stored empty value from a missing key, which would return "x".
  EXPECT_EQ(ini.ReadString("Connection", "ProxyPassword", "x"), "");
  EXPECT_EQ(ini.ReadString("Titles", "TitlesServerPassCrypt", ""), "1");
  EXPECT_NE(ini.ReadString("Titles", "TitlesServerPass", ""), "tovy");  // never in clear
  EXPECT_EQ(ini.ReadString("Video", "Caption", ""), "Gate");
  EXPECT_EQ(ini.ReadString("Video", "CaptionPosition", ""), "bottom");
  EXPECT_EQ(ini.ReadString("Video", "RotateAngle", ""), "180");
  EXPECT_EQ(ini.ReadString("General", "CamName", ""), "Gate");
  EXPECT_EQ(ini.ReadString("MotionDetector", "Columns", ""), "20");
  EXPECT_EQ(ini.ReadString("Sheduler", "Active", ""), "1");
  // Sections in the order of writing.
  const std::vector<std::string> sections = ini.ReadSections();
  // Comparing whole vectors checks the order as well as the names, so moving or adding a section
  // in Save fails here.
  const std::vector<std::string> expected = {"General",  "Connection", "Video",
                                             "Control",  "Position",   "Titles",
                                             "MotionDetector", "Recording", "Sheduler"};
  EXPECT_EQ(sections, expected);

  // A second camera is used because the first already holds these values and would pass even if
  // the load did nothing.
  auto loaded = NewCamera();
  ASSERT_TRUE(loaded->Load(path, &error)) << error;
  EXPECT_EQ(loaded->Password(), "Pa55word");
  EXPECT_EQ(loaded->ProxyPassword(), "");
  EXPECT_EQ(loaded->TitlesServerPass(), "tovy");
  EXPECT_EQ(loaded->CaptionBkColor(), clBtnFace);
  EXPECT_EQ(loaded->CaptionPosition(), cpBottom);
  EXPECT_EQ(loaded->RotateAngle(), 180);
  EXPECT_EQ(loaded->MaxSceneSize(), 5000000);
  // The extra parentheses keep the macro from splitting the braces at their commas.
  EXPECT_EQ(loaded->TitlesRect(), (TRect{1, 2, 300, 200}));
  EXPECT_EQ(loaded->CaptionFont(), Cam->CaptionFont());
  EXPECT_EQ(loaded->TitlesFont(), Cam->TitlesFont());
  EXPECT_EQ(loaded->MotionDetector().Columns(), 20);
  EXPECT_TRUE(loaded->Sheduler().Active());
}

// The setting is written before the camera is made, and the new camera has the key without any
// further call. Comparing the stored text with XorHexEncode under that key shows that Save uses it
// in place of the default.
TEST_F(CamFile, ScramblingKeyIsTheSuiteSetting) {
  TIniFile suite(SuiteSettingsFileName());
  suite.WriteString("Cameras", "PasswordKey", "0123456789");
  auto cam = NewCamera();
  EXPECT_EQ(cam->PasswordKey(), "0123456789");
  cam->SetPassword("abc");
  const std::string path = Root + "k.cam";
  ASSERT_TRUE(cam->Save(path));
  EXPECT_EQ(TIniFile(path).ReadString("Connection", "Password", ""), XorHexEncode("0123456789", "abc"));
}

TEST_F(CamFile, SaveReportsAFolderThatCannotBeMade) {
  // An ordinary file now stands where the path needs a folder, so "file/sub" cannot be created.
  ASSERT_TRUE(kxtest::WriteFileBytes(ToFsPath(Root + "file"), "x"));
  std::string error;
  EXPECT_FALSE(Cam->Save(Root + "file/sub/c.cam", &error));
  EXPECT_FALSE(error.empty());
}

// A camera still trying to connect already has a reader thread, though no picture has come. Load
// must end that one too, and it does not connect again by itself afterwards.
TEST_F(CamFile, LoadDisconnectsAReaderThatHasNotDeliveredYet) {
  Cam->SetHost("127.0.0.1");
  Cam->SetPort(9);  // nothing answers: the reader keeps trying
  Cam->Connect();
  ASSERT_NE(Cam->Thread(), nullptr);
  ASSERT_TRUE(Cam->Load(WriteCamFile("c.cam", "[Connection]\nHost=127.0.0.1\n")));
  EXPECT_EQ(Cam->Thread(), nullptr);
  EXPECT_FALSE(Cam->IsConnecting());
}

}  // namespace
