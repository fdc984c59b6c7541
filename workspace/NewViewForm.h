#pragma once
// TfrmNewView, the add-view dialog: a layout chosen from the view templates
// ("Templates/Views/", *.ini view files in folders to any depth) and a name;
// OK writes a new view file made of the template into the target folder.
// Nothing is written until every check has passed. UI thread only.
#include <QDialog>

#include <string>

class QLineEdit;
class QMenu;
class QPushButton;
class TViewThumbnail;

class TfrmNewView : public QDialog {
 public:
  explicit TfrmNewView(QWidget* Parent = nullptr);

  // Set by the caller before showing: the folder the view goes to (the views
  // folder when it does not exist) and the proposed name.
  void SetTargetFolder(const std::string& Folder) { FTargetFolder = Folder; }
  void SetViewName(const QString& Name);
  // The template library; by default the one shipped beside the program.
  void SetTemplatesFolder(const std::string& Folder) { FTemplatesFolder = Folder; }
  // The view file written on OK; empty otherwise.
  const std::string& ViewFile() const { return FViewFile; }

  // The template menu as it opens now (rebuilt each time), and a choice.
  QMenu* TemplateMenu() const { return FMenu; }
  void ChooseTemplate(const std::string& Path);
  const std::string& TemplatePath() const { return FTemplate; }
  // The OK button's work: the checks in order (a failed one says so, gives
  // its field the focus and keeps the dialog open), then the view file is
  // written and the dialog ends: OK when written, Cancel when the template
  // could not be read or the file not written.
  void Accept();

  QPushButton* btnTemplate;
  QLineEdit* edtName;
  TViewThumbnail* Preview;

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  void BuildMenu();

  std::string FTargetFolder, FTemplatesFolder, FTemplate, FViewFile;
  QMenu* FMenu;
};
