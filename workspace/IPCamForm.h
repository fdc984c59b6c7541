#pragma once
// TfrmIPCam, the camera settings page of the right pane: seven tabs of fields
// read from the camera file when the page opens, checked and written back
// through a camera component by "Сохранить" (renaming the file when the
// name changed). Settings the page does not show keep their stored values.
// UI thread only.
#include "FontValue.h"
#include "IPCamCore.h"
#include "GraphicsTypes.h"

#include <QWidget>

#include <functional>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSlider;
class QTabWidget;
class QAction;

class TfrmIPCam : public QWidget {
 public:
  explicit TfrmIPCam(QWidget* Parent = nullptr);

  // The camera file; reads it into the fields.
  void SetCameraFile(const std::string& Path);
  const std::string& CameraFile() const { return FCameraFile; }
  // The tree renamed the camera: the page takes the new name and file.
  void Renamed(const QString& Name, const std::string& Path);
  // Checks and writes; false when a check or the write failed (its message shown).
  bool Save();
  // After a save: the trimmed name and the file it now lives in.
  std::function<void(const QString& Name, const std::string& Path)> OnSaved;

  // The caption font and background held between showing and saving (the
  // font and colour dialogs edit them).
  TFontValue CaptionFont;
  TColor CaptionBkColor = 0;

  QTabWidget* pgcMain;
  QAction* ASave;
  QLineEdit *edtName, *edtHost, *edtPort, *edtURI, *edtTimeOut, *edtUser, *edtPassword;
  QComboBox *cmbHTTP, *cmbMode;
  QSlider* trkFramePause;
  QLabel* lblFramePause;
  QCheckBox *chkDropFrames, *chkBasicAuth, *chkUseProxy, *chkProxyAuth;
  QLineEdit *edtProxyHost, *edtProxyPort, *edtProxyUser, *edtProxyPassword;
  QCheckBox *chkShowCaption, *chkTransparent, *chkShowDateTime, *chkShowFPS;
  QLineEdit* edtCaption;
  QComboBox *cmbCaptionPosition, *cmbCaptionAlign, *cmbDateTimeFormat;
  QCheckBox *chkReflectV, *chkReflectH;
  QComboBox* cmbRotate;
  QComboBox* cmbCommandMethod;
  QCheckBox *chkInvertPTZ, *chkJoystick, *chkControlPanel;
  QLineEdit* edtCommands[kPTZCommandCount] = {};  // by TPTZCommand; null where the page has none
  QLineEdit* edtRecordDir;

 private:
  void Load();
  void UpdateFramePauseLabel();
  void UpdateProxyFields();

  std::string FCameraFile;
  QList<QWidget*> FProxyWidgets;
};
