#pragma once
// TfrmNewCam, the add-camera dialog: a camera model chosen from the template
// library ("Templates/IPCams/", *.tpl in folders to any depth, pictures in
// "images" folders), a name, an address and credentials; OK writes a new
// camera file made of the template with those values. UI thread only.
#include <QDialog>

#include <string>

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

class TfrmNewCam : public QDialog {
 public:
  explicit TfrmNewCam(QWidget* Parent = nullptr);

  // Set by the caller before showing.
  void SetTargetFolder(const std::string& Folder) { FTargetFolder = Folder; }
  void SetCameraName(const QString& Name);
  // The template library; by default the one shipped beside the program.
  void SetTemplatesFolder(const std::string& Folder) { FTemplatesFolder = Folder; }
  // The camera file written on OK.
  const std::string& CameraFile() const { return FCameraFile; }

  // The template menu as it opens now (rebuilt each time), and a choice.
  QMenu* TemplateMenu() const { return FMenu; }
  void ChooseTemplate(const std::string& Path);
  const std::string& TemplatePath() const { return FTemplate; }
  // The OK button's work: checks, then writes the camera file.
  void Accept();

  QLineEdit *edtName, *edtHost, *edtPort, *edtPath, *edtUser, *edtPassword;
  QPushButton* btnModel;
  QLabel* imgPhoto;

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  void BuildMenu();

  std::string FTargetFolder, FTemplatesFolder, FTemplate, FCameraFile;
  QMenu* FMenu;
};
