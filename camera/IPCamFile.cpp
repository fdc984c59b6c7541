// The camera file: one camera's settings in an INI file (TIniFileEx), section
// by section in a fixed order of application and of writing.
#include "IPCamCore.h"

#include "CamText.h"
#include "FilesUtils.h"
#include "MotionDetector.h"
#include "PreRecordingBuffer.h"
#include "Sheduler.h"
#include "StringUtils.h"
#include "Workspace.h"

#include <climits>
#include <exception>

using camtext::Ansi;

namespace {

// These section names are shared by ApplyFileKeys and WriteFileKeys, so a changed name moves
// reading and writing together. Files saved under the old name then give defaults for that whole
// section.
constexpr const char* kGeneral = "General";
constexpr const char* kConnection = "Connection";
constexpr const char* kVideo = "Video";
constexpr const char* kControl = "Control";
constexpr const char* kPosition = "Position";
constexpr const char* kTitles = "Titles";
constexpr const char* kMotion = "MotionDetector";
constexpr const char* kRecording = "Recording";

// Two reading rules for booleans: most keys are true only for exactly 1, a few
// for any non-zero number.
bool ReadOneOnly(TIniFileEx& Ini, const char* Section, const char* Key, bool Default) {
  // The default travels as 1 or 0, so it comes out of the comparison unchanged. A stored 2 or -1
  // is false here but true in ReadNonZero. WriteFileKeys writes only "1" or "0", so the two rules
  // agree on any file it has written.
  return Ini.ReadInteger(Section, Key, Default ? 1 : 0) == 1;
}
bool ReadNonZero(TIniFileEx& Ini, const char* Section, const char* Key, bool Default) {
  return Ini.ReadInteger(Section, Key, Default ? 1 : 0) != 0;
}

// A whole number of 64 bits: optional sign, then decimal digits, or
// hexadecimal after "$" or "0x".
bool TryTextToInt64(const std::string& Text, std::int64_t& Value) {
  // Value is assigned only on success, so a caller's variable keeps its content when the text is
  // rejected. Spaces are not skipped: " 10" and "10 " both fail.
  size_t i = 0;
  bool negative = false;
  // Either sign is stepped over, but only "-" sets the flag. The sign comes before the base
  // prefix, so "-$10" is accepted and gives -16.
  if (i < Text.size() && (Text[i] == '+' || Text[i] == '-')) negative = Text[i++] == '-';
  int base = 10;
  if (i < Text.size() && Text[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < Text.size() && Text[i] == '0' && (Text[i + 1] == 'x' || Text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // At least one digit must follow the sign and prefix. Empty text, a lone "-", "$" and "0x" all
  // end here, while a plain "0" has no "x" after it and goes on as a decimal digit.
  if (i >= Text.size()) return false;
  unsigned long long magnitude = 0;
  for (; i < Text.size(); ++i) {
    const char c = Text[i];
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return false;
    // The test runs before the multiplication, because unsigned arithmetic would wrap silently and
    // the range check below would see a small, wrong number. In decimal, a magnitude of
    // 1844674407370955161 may still take the digit 5, which gives exactly ULLONG_MAX, but the
    // digit 6 is refused.
    if (magnitude > (ULLONG_MAX - unsigned(digit)) / unsigned(base)) return false;
    magnitude = magnitude * unsigned(base) + unsigned(digit);
  }
  // The negative side reaches one further than the positive side, so -9223372036854775808 is
  // accepted and +9223372036854775808 is not. The limit holds for hexadecimal too:
  // "$FFFFFFFFFFFFFFFF" is refused and does not become -1.
  const unsigned long long limit = negative ? 9223372036854775808ULL : 9223372036854775807ULL;
  if (magnitude > limit) return false;
  // The negation is done on the unsigned magnitude. Negating a signed value would overflow for the
  // lowest 64-bit number, whose positive counterpart does not exist.
  Value = negative ? std::int64_t(0 - magnitude) : std::int64_t(magnitude);
  return true;
}

// A size key: a value that is not a whole number stops the load.
std::int64_t ReadSize(TIniFileEx& Ini, const char* Key, const char* Default) {
  // The size is fetched as text and parsed here because it may exceed 32 bits: the default for
  // MaxSceneSize, 10737418240, is above 2147483647. The default is text as well and passes through
  // the same parser, so it must be a valid number.
  const std::string text = Ini.ReadString(kRecording, Key, Default);
  std::int64_t value = 0;
  // The exception leaves ApplyFileKeys at the key being read and is caught in Load, which hands
  // the message to its caller. The message names the key, its value, the section and the file, so
  // the user can find the entry.
  if (!TryTextToInt64(text, value))
    throw EIniFileException(Ansi("Значение \"") + text + Ansi("\" ключа \"") + Key +
                            Ansi("\" (секция \"") + kRecording +
                            Ansi("\") не является целым числом. Файл: ") + Ini.FileName());
  return value;
}

// These words must match, letter case included, the ones ApplyFileKeys compares with; otherwise a
// saved position would be ignored on the next load. A value other than center or bottom is written
// as "top".
const char* PositionText(TCaptionPosition Position) {
  return Position == cpCenter ? "center" : Position == cpBottom ? "bottom" : "top";
}
const char* AlignText(TCaptionAlign Align) {
  return Align == caCenter ? "center" : Align == caRight ? "right" : "left";
}

}  // namespace

// Values go through the setters, except for the two limits of the pre-recording buffer. Each key
// passes its own default, so loading a file that lacks a key generally resets that setting instead
// of keeping the former one. A new setting needs a line here and one in WriteFileKeys with the
// same section and key.
void TIPCamCore::ApplyFileKeys(TIniFileEx& Ini) {
  // General
  SetAutostart(ReadOneOnly(Ini, kGeneral, "Autostart", true));
  SetLogging(ReadOneOnly(Ini, kGeneral, "Logging", false));
  SetCamDescription(Ini.ReadString(kGeneral, "Description", ""));

  // Connection
  SetHost(Ini.ReadString(kConnection, "Host", "192.168.0.20"));
  SetPort(Ini.ReadInteger(kConnection, "Port", 80));
  SetBasicAuthorization(ReadOneOnly(Ini, kConnection, "BasicAuthorization", true));
  SetPath(Ini.ReadString(kConnection, "Path", "/video.cgi"));
  SetUserName(Ini.ReadString(kConnection, "Username", "admin"));
  SetPasswordCrypt(ReadOneOnly(Ini, kConnection, "PasswordCrypt", false));
  const std::string password = Ini.ReadString(kConnection, "Password", "");
  // SetPasswordCrypt has to run before this line, since the flag decides how the text is
  // understood. With the flag absent the default is false, and the password is taken as plain
  // text. Decoding uses the same FPasswordKey as the encoding in WriteFileKeys.
  SetPassword(FPasswordCrypt ? XorHexDecode(FPasswordKey, password) : password);
  SetFramePause(Ini.ReadInteger(kConnection, "FramePause", 5));
  SetImageTimeOut(Ini.ReadInteger(kConnection, "ImageTimeOut", 10000));
  SetDropFrames(ReadOneOnly(Ini, kConnection, "DropFrames", true));
  SetResponseType(Ini.ReadInteger(kConnection, "ResponseType", 1));
  SetUseProxy(ReadOneOnly(Ini, kConnection, "UseProxy", false));
  SetProxyHost(Ini.ReadString(kConnection, "ProxyHost", "127.0.0.1"));
  SetProxyBasicAuthorization(ReadOneOnly(Ini, kConnection, "ProxyBasicAuthorization", true));
  SetProxyPort(Ini.ReadInteger(kConnection, "ProxyPort", 3128));
  SetProxyUserName(Ini.ReadString(kConnection, "ProxyUsername", "proxyuser"));
  SetProxyPasswordCrypt(ReadOneOnly(Ini, kConnection, "ProxyPasswordCrypt", false));
  const std::string proxyPassword = Ini.ReadString(kConnection, "ProxyPassword", "");
  // The proxy password follows the same rule with its own flag but shares FPasswordKey, so one
  // password may be plain in the file while the other is encoded.
  SetProxyPassword(FProxyPasswordCrypt ? XorHexDecode(FPasswordKey, proxyPassword) : proxyPassword);
  SetHTTPVersion(Ini.ReadString(kConnection, "HTTPVersion", "1.0"));

  // Video, up to the caption font. The caption comes after the camera name,
  // so an empty caption becomes the name.
  SetCaption(Ini.ReadString(kVideo, "Caption", ""));
  SetShowCaption(ReadOneOnly(Ini, kVideo, "ShowCaption", true));
  SetShowDateTime(ReadOneOnly(Ini, kVideo, "ShowDateTime", true));
  SetShowFPS(ReadOneOnly(Ini, kVideo, "ShowFPS", true));
  SetDateTimeFormatString(Ini.ReadString(kVideo, "DateTimeFormatString", "c"));
  // Compared with letter case; any other text leaves the value as it was.
  const std::string position = Ini.ReadString(kVideo, "CaptionPosition", "top");
  if (position == "top") SetCaptionPosition(cpTop);
  if (position == "center") SetCaptionPosition(cpCenter);
  if (position == "bottom") SetCaptionPosition(cpBottom);
  const std::string align = Ini.ReadString(kVideo, "CaptionAlign", "left");
  if (align == "left") SetCaptionAlign(caLeft);
  if (align == "center") SetCaptionAlign(caCenter);
  if (align == "right") SetCaptionAlign(caRight);
  SetCaptionBkColor(TColor(Ini.ReadInteger(kVideo, "CaptionBkColor", 0)));
  SetCaptionTransparent(ReadOneOnly(Ini, kVideo, "CaptionTransparent", false));
  // The font the camera has now is passed along with the key, where the neighbouring keys pass
  // fixed defaults.
  TFontValue captionFont = FCaptionFont;
  SetCaptionFont(Ini.ReadFont(kVideo, "CaptionFont", captionFont));

  // Titles. The password is stored scrambled beside a flag; a file written
  // by hand with the plain password still loads. ShowTitles comes last, so a
  // titles client it starts takes the loaded server settings.
  SetRecordTitles(ReadNonZero(Ini, kTitles, "RecordTitles", false));
  SetTitlesChannelID(Ini.ReadInteger(kTitles, "TitlesChannelID", 1));
  TFontValue titlesFont = FTitlesFont;
  SetTitlesFont(Ini.ReadFont(kTitles, "TitlesFont", titlesFont));
  SetTitlesRect(Ini.ReadRect(kTitles, "TitlesRect", TRect{0, 0, 400, 300}));
  SetTitlesServerIP(Ini.ReadString(kTitles, "TitlesServerIP", "127.0.0.1"));
  SetTitlesServerPort(Ini.ReadInteger(kTitles, "TitlesServerPort", 4005));
  SetTitlesServerLogin(Ini.ReadString(kTitles, "TitlesServerLogin", "root"));
  // This flag is needed only while loading, so it stays in a local variable, unlike the flags of
  // the two connection passwords, which are kept in fields.
  const bool titlesPassCrypt = ReadOneOnly(Ini, kTitles, "TitlesServerPassCrypt", false);
  const std::string titlesPass = Ini.ReadString(kTitles, "TitlesServerPass", "tovy");
  SetTitlesServerPass(titlesPassCrypt ? XorHexDecode(FPasswordKey, titlesPass) : titlesPass);
  SetTitlesServerSafePass(ReadNonZero(Ini, kTitles, "TitlesServerSafePass", true));
  SetShowTitles(ReadNonZero(Ini, kTitles, "ShowTitles", false));

  // Control
  SetUseJoystick(ReadOneOnly(Ini, kControl, "UseJoystick", true));
  SetCommandMethod(Ini.ReadString(kControl, "CommandMethod", "GET"));
  SetEnableControlPanel(ReadOneOnly(Ini, kControl, "EnableControlPanel", true));
  SetInvertPTZ(ReadNonZero(Ini, kControl, "InvertPTZ", false));
  // The loop casts each index to a command, so the enumeration must run from 0 without gaps up to
  // kPTZCommandCount - 1. WriteFileKeys walks the same range and uses the index for FCommands.
  for (int c = 0; c < kPTZCommandCount; ++c) {
    const auto command = TPTZCommand(c);
    // The range test relies on the ten presets standing next to each other in the enumeration. A
    // preset missing from the file gets "/", any other missing command gets an empty string.
    const bool preset = command >= pcPreset1 && command <= pcPreset10;
    SetCommand(command, Ini.ReadString(kControl, PTZCommandKey(command), preset ? "/" : ""));
  }

  // The rest of Video
  SetLiveVideo(ReadOneOnly(Ini, kVideo, "LiveVideo", true));
  SetRotateAngle(Ini.ReadInteger(kVideo, "RotateAngle", 0));
  SetReflectHorizontal(ReadOneOnly(Ini, kVideo, "ReflectHorizontal", false));
  SetReflectVertical(ReadOneOnly(Ini, kVideo, "ReflectVertical", false));

  // Position
  SetBounds(Ini.ReadInteger(kPosition, "Left", 0), Ini.ReadInteger(kPosition, "Top", 0),
            Ini.ReadInteger(kPosition, "Width", 320), Ini.ReadInteger(kPosition, "Height", 240));

  // The camera's keys of the motion detector's section
  SetMotionDetection(ReadNonZero(Ini, kMotion, "MotionDetection", false));
  SetChangeFramePauseOnMotion(ReadNonZero(Ini, kMotion, "ChangeFramePauseOnMotion", false));
  SetFramePauseOnMotion(Ini.ReadInteger(kMotion, "FramePauseOnMotion", 5));
  SetReturnFramePauseTime(Ini.ReadInteger(kMotion, "ReturnFramePauseTime", 5));

  // Recording
  SetEnableRecording(ReadOneOnly(Ini, kRecording, "EnableRecording", false));
  SetRecordDir(Ini.ReadString(kRecording, "RecordDir", DefaultRecordFolder()));
  SetRecordDirNameFormat(Ini.ReadString(kRecording, "RecordDirNameFormat", "yyyy-mm-dd"));
  SetCloseSceneIfTimeOut(ReadOneOnly(Ini, kRecording, "CloseSceneIfTimeOut", false));
  SetRecordEveryFrame(Ini.ReadInteger(kRecording, "RecordEveryFrame", 1));
  SetUseMinDiskFreeSpace(ReadOneOnly(Ini, kRecording, "UseMinDiskFreeSpace", false));
  // ReadSize may throw here and at the two other size keys below. Everything applied above stays
  // applied, and the recording settings after the failing key are not reached.
  SetMinDiskFreeSpace(ReadSize(Ini, "MinDiskFreeSpace", "10485760"));
  SetUseMaxCameraUsedDiskSpace(ReadOneOnly(Ini, kRecording, "UseMaxCameraUsedDiskSpace", false));
  SetMaxCameraUsedDiskSpace(ReadSize(Ini, "MaxCameraUsedDiskSpace", "524288000"));
  SetUseMaxSceneAge(ReadOneOnly(Ini, kRecording, "UseMaxSceneAge", true));
  SetMaxSceneAge(Ini.ReadInteger(kRecording, "MaxSceneAge", 7));
  SetUseNoMotionInterval(ReadOneOnly(Ini, kRecording, "UseNoMotionInterval", false));
  SetNoMotionInterval(Ini.ReadInteger(kRecording, "NoMotionInterval", 5));
  SetUseMaxSceneSize(ReadOneOnly(Ini, kRecording, "UseMaxSceneSize", true));
  SetMaxSceneSize(ReadSize(Ini, "MaxSceneSize", "10737418240"));
  SetUseMaxSceneDuration(ReadOneOnly(Ini, kRecording, "UseMaxSceneDuration", true));
  SetMaxSceneDuration(Ini.ReadInteger(kRecording, "MaxSceneDuration", 60));
  SetUsePostAlarmRecordingTime(ReadOneOnly(Ini, kRecording, "UsePostAlarmRecordingTime", true));
  SetPostAlarmRecordingTime(Ini.ReadInteger(kRecording, "PostAlarmRecordingTime", 2000));
  SetUsePreAlarmRecordingTime(ReadOneOnly(Ini, kRecording, "UsePreAlarmRecordingTime", true));
  // These two limits live in the pre-recording buffer, not in the camera's fields, so the buffer
  // must exist before a load. WriteFileKeys asks the buffer for them again when saving.
  FPreRecordingBuffer->SetMaxSize(Ini.ReadInteger(kRecording, "PreAlarmMaxBufferSize", 33554432));
  FPreRecordingBuffer->SetMaxDuration(Ini.ReadInteger(kRecording, "PreAlarmRecordingTime", 2000));
}

bool TIPCamCore::Load(const std::string& FileName, std::string* Error) {
  // The check comes before anything is changed: with a missing file the camera keeps its settings
  // and its connection.
  if (!FileExists(FileName)) {
    if (Error) *Error = Ansi("Файл камеры не найден: ") + FileName;
    return false;
  }
  // The camera is disconnected before the first setting changes, whether it is still connecting or
  // already has a reader.
  if (FIsConnecting || FReader) Disconnect();
  TIniFileEx ini(FileName);
  // The name is taken from the file name, and the CamName key is not read, so renaming the file
  // renames the camera. This must precede ApplyFileKeys, where an empty caption is replaced by the
  // name.
  SetCamName(ExtractNameOnly(FileName));
  try {
    ApplyFileKeys(ini);
  } catch (const std::exception& e) {
    // A failed load is not rolled back: the new name and the keys applied so far remain, and the
    // motion detector and the scheduler are not loaded from this file.
    if (Error) *Error = e.what();
    return false;
  }
  // The detector and the scheduler read their own settings from the same file, once the camera's
  // keys have all been accepted.
  FMotionDetector->LoadFromFile(FileName);
  FSheduler->LoadFromFile(FileName);
  return true;
}

void TIPCamCore::WriteFileKeys(TIniFileEx& Ini) {
  // Writing "1" and "0" satisfies both reading rules, so the writer need not know which of them a
  // key uses.
  auto writeBool = [&](const char* Section, std::string_view Key, bool Value) {
    Ini.WriteString(Section, Key, Value ? "1" : "0");
  };
  // The 64-bit parameter takes ordinary integers and the large sizes alike. The decimal text it
  // produces, with "-" for negative values, is a form TryTextToInt64 accepts.
  auto writeInt = [&](const char* Section, std::string_view Key, std::int64_t Value) {
    Ini.WriteString(Section, Key, std::to_string(Value));
  };

  Ini.WriteString(kGeneral, "CamName", FCamName);
  writeBool(kGeneral, "Autostart", FAutostart);
  writeBool(kGeneral, "Logging", FLogging);
  Ini.WriteString(kGeneral, "Description", FCamDescription);

  Ini.WriteString(kConnection, "Host", FHost);
  writeInt(kConnection, "Port", FPort);
  writeBool(kConnection, "BasicAuthorization", FBasicAuthorization);
  Ini.WriteString(kConnection, "Path", FPath);
  Ini.WriteString(kConnection, "Username", FUserName);
  // The flag is written as true whatever FPasswordCrypt holds, because the next line always writes
  // the encoded form. The two lines belong together: a false flag would make Load take the encoded
  // text for the password itself.
  writeBool(kConnection, "PasswordCrypt", true);
  Ini.WriteString(kConnection, "Password", XorHexEncode(FPasswordKey, FPassword));
  writeInt(kConnection, "FramePause", FFramePause);
  writeInt(kConnection, "ImageTimeOut", FImageTimeOut);
  writeBool(kConnection, "DropFrames", FDropFrames);
  writeInt(kConnection, "ResponseType", FResponseType);
  writeBool(kConnection, "UseProxy", FUseProxy);
  Ini.WriteString(kConnection, "ProxyHost", FProxyHost);
  writeInt(kConnection, "ProxyPort", FProxyPort);
  writeBool(kConnection, "ProxyBasicAuthorization", FProxyBasicAuthorization);
  Ini.WriteString(kConnection, "ProxyUserName", FProxyUserName);
  writeBool(kConnection, "ProxyPasswordCrypt", true);
  Ini.WriteString(kConnection, "ProxyPassword", XorHexEncode(FPasswordKey, FProxyPassword));
  Ini.WriteString(kConnection, "HTTPVersion", FHTTPVersion);

  Ini.WriteString(kVideo, "Caption", FCaption);
  writeBool(kVideo, "ShowCaption", FShowCaption);
  writeBool(kVideo, "ShowDateTime", FShowDateTime);
  writeBool(kVideo, "ShowFPS", FShowFPS);
  Ini.WriteString(kVideo, "DateTimeFormatString", FDateTimeFormatString);
  Ini.WriteString(kVideo, "CaptionPosition", PositionText(FCaptionPosition));
  Ini.WriteString(kVideo, "CaptionAlign", AlignText(FCaptionAlign));
  writeInt(kVideo, "CaptionBkColor", FCaptionBkColor);
  writeBool(kVideo, "CaptionTransparent", FCaptionTransparent);
  Ini.WriteFont(kVideo, "CaptionFont", FCaptionFont);

  writeBool(kControl, "UseJoystick", FUseJoystick);
  Ini.WriteString(kControl, "CommandMethod", FCommandMethod);
  writeBool(kControl, "EnableControlPanel", FEnableControlPanel);
  writeBool(kControl, "InvertPTZ", FInvertPTZ);
  for (int c = 0; c < kPTZCommandCount; ++c)
    Ini.WriteString(kControl, PTZCommandKey(TPTZCommand(c)), FCommands[c]);

  // The Video section is written in two parts, as it is read in two parts, with Control between
  // them.
  writeBool(kVideo, "LiveVideo", FLiveVideo);
  writeInt(kVideo, "RotateAngle", FRotateAngle);
  writeBool(kVideo, "ReflectHorizontal", FReflectHorizontal);
  writeBool(kVideo, "ReflectVertical", FReflectVertical);

  writeInt(kPosition, "Left", FLeft);
  writeInt(kPosition, "Top", FTop);
  writeInt(kPosition, "Width", FWidth);
  writeInt(kPosition, "Height", FHeight);

  // ShowTitles is written first in its section, although ApplyFileKeys applies it last. Keys are
  // looked up by name, so the order of application depends on the reading code alone.
  writeBool(kTitles, "ShowTitles", FShowTitles);
  writeBool(kTitles, "RecordTitles", FRecordTitles);
  writeInt(kTitles, "TitlesChannelID", FTitlesChannelID);
  Ini.WriteFont(kTitles, "TitlesFont", FTitlesFont);
  Ini.WriteRect(kTitles, "TitlesRect", FTitlesRect);
  Ini.WriteString(kTitles, "TitlesServerIP", FTitlesServerIP);
  writeInt(kTitles, "TitlesServerPort", FTitlesServerPort);
  Ini.WriteString(kTitles, "TitlesServerLogin", FTitlesServerLogin);
  // As with the connection passwords, the flag is always true to match the encoded text on the
  // next line.
  writeBool(kTitles, "TitlesServerPassCrypt", true);
  Ini.WriteString(kTitles, "TitlesServerPass", XorHexEncode(FPasswordKey, FTitlesServerPass));
  writeBool(kTitles, "TitlesServerSafePass", FTitlesServerSafePass);

  writeBool(kMotion, "MotionDetection", FMotionDetection);
  writeBool(kMotion, "ChangeFramePauseOnMotion", FChangeFramePauseOnMotion);
  writeInt(kMotion, "FramePauseOnMotion", FFramePauseOnMotion);
  writeInt(kMotion, "ReturnFramePauseTime", FReturnFramePauseTime);

  Ini.WriteString(kRecording, "RecordDir", FRecordDir);
  Ini.WriteString(kRecording, "RecordDirNameFormat", FRecordDirNameFormat);
  writeBool(kRecording, "EnableRecording", FEnableRecording);
  writeInt(kRecording, "RecordEveryFrame", FRecordEveryFrame);
  writeBool(kRecording, "CloseSceneIfTimeOut", FCloseSceneIfTimeOut);
  writeBool(kRecording, "UseMinDiskFreeSpace", FUseMinDiskFreeSpace);
  writeInt(kRecording, "MinDiskFreeSpace", FMinDiskFreeSpace);
  writeBool(kRecording, "UseMaxCameraUsedDiskSpace", FUseMaxCameraUsedDiskSpace);
  writeInt(kRecording, "MaxCameraUsedDiskSpace", FMaxCameraUsedDiskSpace);
  writeBool(kRecording, "UseMaxSceneAge", FUseMaxSceneAge);
  writeInt(kRecording, "MaxSceneAge", FMaxSceneAge);
  writeBool(kRecording, "UseNoMotionInterval", FUseNoMotionInterval);
  writeInt(kRecording, "NoMotionInterval", FNoMotionInterval);
  writeBool(kRecording, "UseMaxSceneSize", FUseMaxSceneSize);
  writeInt(kRecording, "MaxSceneSize", FMaxSceneSize);
  writeBool(kRecording, "UseMaxSceneDuration", FUseMaxSceneDuration);
  writeInt(kRecording, "MaxSceneDuration", FMaxSceneDuration);
  writeBool(kRecording, "UsePostAlarmRecordingTime", FUsePostAlarmRecordingTime);
  writeInt(kRecording, "PostAlarmRecordingTime", FPostAlarmRecordingTime);
  writeBool(kRecording, "UsePreAlarmRecordingTime", FUsePreAlarmRecordingTime);
  // The key names differ from the buffer's terms: PreAlarmRecordingTime is its maximum duration
  // and PreAlarmMaxBufferSize its maximum size. The pairing must stay the same as in
  // ApplyFileKeys.
  writeInt(kRecording, "PreAlarmRecordingTime", FPreRecordingBuffer->MaxDuration());
  writeInt(kRecording, "PreAlarmMaxBufferSize", FPreRecordingBuffer->MaxSize());
}

bool TIPCamCore::Save(const std::string& FileName, std::string* Error) {
  // This stores the message if the caller asked for one and returns false, so each failure can be
  // a single return statement.
  auto fail = [&](const std::string& Message) {
    if (Error) *Error = Message;
    return false;
  };
  // The folder is created first, so that saving to a new location works.
  if (!ForceFolder(ExtractFilePath(FileName)))
    return fail(Ansi("Не удалось создать папку ") + ExtractFilePath(FileName));
  try {
    TIniFileEx ini(FileName);
    ini.WriteAll([&] { WriteFileKeys(ini); });
    // The flags change only after WriteAll has returned without an exception. From then on they
    // agree with the file, which holds both passwords encoded.
    FPasswordCrypt = true;
    FProxyPasswordCrypt = true;
    // The detector adds its settings to the same file after the camera's keys. If it fails, Save
    // reports false although the camera's part has already been through WriteAll, and the
    // scheduler is not saved.
    if (!FMotionDetector->SaveToFile(FileName))
      return fail(Ansi("Не удалось записать настройки детектора движения в файл ") + FileName);
    FSheduler->SaveToFile(FileName);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  return true;
}
