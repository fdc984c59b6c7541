/*
 * Lets the user turn a view template into a new view file. The menu is refilled from the template
 * folder each time it opens; a choice goes to ChooseTemplate, which stores the path and loads the
 * preview. OK runs Accept, which reads the template again from disk and saves it under the entered
 * name, so the preview plays no part in what is written. Showing the dialog forgets the earlier
 * choice and result, so a template must be chosen after that.
 */
#include "NewViewForm.h"

#include "Encoding.h"
#include "FilesUtils.h"
#include "Texts.h"
#include "View.h"
#include "Workspace.h"
#include "WorkspaceFiles.h"
#include "WorkspaceUi.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

constexpr int kPreviewWidth = 320, kPreviewHeight = 240;

}  // namespace

TfrmNewView::TfrmNewView(QWidget* Parent) : QDialog(Parent), FTemplatesFolder(ShippedDataFolder("Templates/Views/")) {
  setObjectName(QStringLiteral("frmNewView"));
  setWindowTitle(Utf8(kNewViewCaption));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

  auto* header = new QLabel(Utf8(kNewViewHeader));
  header->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 12pt"));
  auto* subHeader = new QLabel(Utf8(kNewViewSubHeader));

  btnTemplate = new QPushButton(Utf8(kChooseViewTemplate));
  btnTemplate->setObjectName(QStringLiteral("btnTemplate"));
  btnTemplate->setToolTip(Utf8(kChooseViewTemplateHint));
  btnTemplate->setAutoDefault(false);  // Enter runs OK, never opens the menu
  // Owned by the dialog, since setMenu leaves ownership unchanged.
  FMenu = new QMenu(this);
  FMenu->setObjectName(QStringLiteral("mnuTemplates"));
  btnTemplate->setMenu(FMenu);
  connect(FMenu, &QMenu::aboutToShow, this, &TfrmNewView::BuildMenu);

  edtName = new QLineEdit;
  edtName->setObjectName(QStringLiteral("edtName"));
  edtName->setToolTip(Utf8("Укажите здесь название нового вида"));
  RestrictTyping(edtName, TFieldInput::FileName);

  Preview = new TViewThumbnail;
  Preview->setObjectName(QStringLiteral("Preview"));
  Preview->SetAutoSize(false);
  Preview->setFixedSize(kPreviewWidth, kPreviewHeight);
  Preview->setFocusPolicy(Qt::ClickFocus);  // no focus by tabbing
  Preview->setToolTip(Utf8("Предварительный просмотр вида"));

  QDialogButtonBox* buttons = OkCancelButtons(this, [this] { Accept(); });

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(header);
  layout->addWidget(subHeader);
  layout->addSpacing(8);
  layout->addWidget(btnTemplate);
  layout->addSpacing(4);
  layout->addWidget(new QLabel(Utf8("Введите название нового вида:")));
  layout->addWidget(edtName);
  layout->addSpacing(4);
  layout->addWidget(new QLabel(Utf8("Предварительный просмотр вида:")));
  layout->addWidget(Preview, 0, Qt::AlignHCenter);
  layout->addSpacing(8);
  layout->addWidget(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  edtName->setText(Utf8(kNewViewName));
}

void TfrmNewView::SetViewName(const QString& Name) { edtName->setText(Name); }

// A spontaneous show event comes from the window system, for example when a minimised window is
// restored; the choice made so far must survive it. Only a show made by the program starts a new
// round. The name is left alone, so SetViewName may be called before showing.
void TfrmNewView::showEvent(QShowEvent* Event) {
  if (!Event->spontaneous()) {
    FTemplate.clear();
    FViewFile.clear();
    btnTemplate->setText(Utf8(kChooseViewTemplate));
  }
  QDialog::showEvent(Event);
}

void TfrmNewView::BuildMenu() {
  ClearMenu(FMenu);
  FillTemplateMenu(FMenu, FTemplatesFolder, ".ini", [this](const std::string& Path) { ChooseTemplate(Path); });
}

void TfrmNewView::ChooseTemplate(const std::string& Path) {
  FTemplate = Path;
  QString caption = AnsiToQString(ExtractNameOnly(Path));
  // A single "&" in button text marks a shortcut letter and is not drawn; doubled, "A&B" becomes
  // "A&&B" and reads "A&B" on the button.
  caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
  btnTemplate->setText(caption);
  Preview->LoadFromFile(Path);
}

void TfrmNewView::Accept() {
  std::string target = FTargetFolder;
  // Falls back to the common views folder, which may itself be empty; that case is carried down to
  // the save step. A folder that is set must end with a separator, because the file name is
  // appended directly.
  if (target.empty() || !DirectoryExists(target)) target = ViewsFolder();
  const auto fail = [this](const QString& Text, QWidget* Focus) {
    ShowMessage(this, Text, Utf8(kError), QMessageBox::Critical);
    Focus->setFocus();
  };
  if (FTemplate.empty()) return fail(Utf8(kViewTemplateMissing), btnTemplate);
  // A pasted name may hold what typing refuses: it loses it here, so the file
  // is always made in the target folder.
  const QString name = AnsiToQString(CleanFileName(QStringToAnsi(edtName->text().trimmed())));
  // Tested after cleaning, so a name left with nothing by CleanFileName counts as missing.
  if (name.isEmpty()) return fail(Utf8(kViewNameMissing), edtName);
  const std::string file = target + QStringToAnsi(name) + ".vw";
  // A folder bearing the file's name blocks it as well. With no target the test is skipped, since
  // the bare name would be looked up in the current directory.
  if (!target.empty() && (FileExists(file) || DirectoryExists(file))) {
    return fail(Utf8(kViewNameTaken) + QLatin1Char('"') + name + QLatin1Char('"') + Utf8(kCameraExistsTail), edtName);
  }
  // A template that has gone since it was chosen writes nothing.
  TView view;
  if (!view.LoadFromFile(FTemplate)) {
    ShowMessage(this, Utf8(kViewTemplateUnreadable), Utf8(kError), QMessageBox::Critical);
    reject();
    return;
  }
  // An empty target stops here before SaveToFile is called, so nothing lands in the current
  // directory. The entered name goes into the file name alone; the loaded view is saved without
  // changes made here.
  if (target.empty() || !view.SaveToFile(file)) {
    ShowMessage(this, Utf8(kAddViewFailed), Utf8(kAddViewFailedCaption), QMessageBox::Critical);
    reject();
    return;
  }
  // Set only once the file is written, so ViewFile stays empty after a failure in this showing.
  FViewFile = file;
  accept();
}
