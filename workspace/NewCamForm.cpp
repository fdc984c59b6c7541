/*
 * Lets the user turn a camera template into a new camera file. Opening the button's menu lists the
 * template folder afresh, and picking an entry runs ChooseTemplate, which remembers the path and
 * fills the path, port, user and photo from it. OK runs Accept, which checks the fields, loads the
 * template into a camera object, lays the field values over it and saves the result. Because
 * showEvent puts the default port and user back, a template must be chosen after the dialog is
 * shown for its own values to stand.
 */
#include "NewCamForm.h"

#include "Encoding.h"
#include "FilesUtils.h"
#include "IPCamCore.h"
#include "IniFile.h"
#include "StringUtils.h"
#include "Texts.h"
#include "Workspace.h"
#include "WorkspaceFiles.h"
#include "WorkspaceUi.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr const char* kDefaultHost = "192.168.0.20";
constexpr const char* kDefaultPort = "80";
constexpr const char* kDefaultUser = "admin";

// The field is made without a parent; it gets the dialog as parent, and so as owner, when the
// form's layout joins the dialog's. A null Hint leaves the tooltip out, as for the port.
QLineEdit* Field(const char* Name, const char* Hint) {
  auto* edit = new QLineEdit;
  edit->setObjectName(QString::fromLatin1(Name));
  if (Hint) edit->setToolTip(Utf8(Hint));
  return edit;
}

}  // namespace

TfrmNewCam::TfrmNewCam(QWidget* Parent) : QDialog(Parent), FTemplatesFolder(ShippedDataFolder("Templates/IPCams/")) {
  setObjectName(QStringLiteral("frmNewCam"));
  setWindowTitle(Utf8(kNewCamCaption));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

  auto* header = new QLabel(Utf8(kNewCamHeader));
  header->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 12pt"));
  auto* subHeader = new QLabel(Utf8(kNewCamSubHeader));

  btnModel = new QPushButton(Utf8(kChooseModel));
  btnModel->setObjectName(QStringLiteral("btnModel"));
  btnModel->setToolTip(Utf8(kChooseModelHint));
  // QPushButton::setMenu does not take ownership, so the dialog is made the menu's parent.
  FMenu = new QMenu(this);
  FMenu->setObjectName(QStringLiteral("mnuTemplates"));
  btnModel->setMenu(FMenu);
  // Filling the menu as it opens lets a folder given to SetTemplatesFolder after construction take
  // effect.
  connect(FMenu, &QMenu::aboutToShow, this, &TfrmNewCam::BuildMenu);

  edtName = Field("edtName", "Введите здесь имя добавляемой камеры");
  RestrictTyping(edtName, TFieldInput::FileName);
  edtHost = Field("edtHost", "Введите здесь адрес или имя узла камеры");
  edtPort = Field("edtPort", nullptr);
  RestrictTyping(edtPort, TFieldInput::Digits, 5);
  edtPath = Field("edtPath", "Укажите путь для для запроса видео");
  edtUser = Field("edtUser", "Введите здесь имя пользователя для доступа к камере");
  edtPassword = Field("edtPassword", "Введите здесь пароль для доступа к камере");
  edtPassword->setEchoMode(QLineEdit::Password);

  imgPhoto = new QLabel;
  imgPhoto->setObjectName(QStringLiteral("imgPhoto"));
  imgPhoto->setFixedSize(100, 100);
  imgPhoto->setScaledContents(true);
  imgPhoto->setFrameShape(QFrame::StyledPanel);
  imgPhoto->setToolTip(Utf8("Фотография выбранной камеры"));

  auto* form = new QFormLayout;
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  edtName->setMinimumWidth(240);
  form->addRow(Utf8("Имя камеры:"), edtName);
  form->addRow(Utf8("IP адрес камеры или имя узла:"), edtHost);
  form->addRow(Utf8("Порт:"), edtPort);
  form->addRow(Utf8("Путь:"), edtPath);
  form->addRow(Utf8("Имя пользователя:"), edtUser);
  form->addRow(Utf8("Пароль:"), edtPassword);

  auto* photo = new QVBoxLayout;
  photo->addWidget(new QLabel(Utf8("Фото:")));
  photo->addWidget(imgPhoto);
  photo->addStretch();
  auto* middle = new QHBoxLayout;
  middle->addLayout(form, 1);
  middle->addSpacing(12);
  middle->addLayout(photo);

  QDialogButtonBox* buttons = OkCancelButtons(this, [this] { Accept(); });

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(header);
  layout->addWidget(subHeader);
  layout->addSpacing(8);
  layout->addWidget(btnModel);
  layout->addLayout(middle);
  layout->addWidget(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  edtName->setText(Utf8(kNewCameraName));
  edtHost->setText(QString::fromLatin1(kDefaultHost));
  edtPort->setText(QString::fromLatin1(kDefaultPort));
  edtUser->setText(QString::fromLatin1(kDefaultUser));
}

void TfrmNewCam::SetCameraName(const QString& Name) { edtName->setText(Name); }

// Puts the host, port and user back to their defaults and empties the password, so values typed
// earlier do not carry over to a second showing. The name is replaced only when empty, which keeps
// one given through SetCameraName beforehand.
void TfrmNewCam::showEvent(QShowEvent* Event) {
  if (edtName->text().isEmpty()) edtName->setText(Utf8(kNewCameraName));
  edtHost->setText(QString::fromLatin1(kDefaultHost));
  edtPort->setText(QString::fromLatin1(kDefaultPort));
  edtUser->setText(QString::fromLatin1(kDefaultUser));
  edtPassword->clear();
  QDialog::showEvent(Event);
}

void TfrmNewCam::BuildMenu() {
  ClearMenu(FMenu);
  FillTemplateMenu(FMenu, FTemplatesFolder, ".tpl", [this](const std::string& Path) { ChooseTemplate(Path); });
}

// Keys the template lacks fall back to "/", port 80 and the default user. The name, host and
// password fields stay as they are.
void TfrmNewCam::ChooseTemplate(const std::string& Path) {
  FTemplate = Path;
  TIniFile ini(Path);
  edtPath->setText(AnsiToQString(ini.ReadString("Connection", "Path", "/")));
  edtPort->setText(QString::number(ini.ReadInteger("Connection", "Port", 80)));
  edtUser->setText(AnsiToQString(ini.ReadString("Connection", "Username", kDefaultUser)));
  btnModel->setText(AnsiToQString(ExtractNameOnly(Path)));
  // Cleared first, so a template with no readable picture leaves the frame empty instead of
  // showing the previous model's photo.
  imgPhoto->clear();
  // The photo is looked up beside the template: "Dome/D1.tpl" gives "Dome/images/D1.jpg".
  const std::string picture = ExtractFilePath(Path) + "images/" + ExtractNameOnly(Path) + ".jpg";
  if (FileExists(picture)) {
    QImageReader reader(QString::fromStdString(ToFsPath(picture)));
    const QImage image = reader.read();
    if (!image.isNull()) imgPhoto->setPixmap(QPixmap::fromImage(image));
  }
}

void TfrmNewCam::Accept() {
  std::string target = FTargetFolder;
  // The folder is tested at each OK, so one removed while the dialog was open gives way to the
  // common cameras folder. The name is appended directly, so the folder must end with a separator:
  // "cams/" and "Gate" make "cams/Gate.cam".
  if (target.empty() || !DirectoryExists(target)) target = CamerasFolder();
  // Reports a failed check; "return fail(...)" then leaves Accept with the dialog still open and
  // the input kept. Focus may be null, as taken passes it, and then the focus is not moved.
  const auto fail = [this](const QString& Text, QWidget* Focus) {
    ShowMessage(this, Text, Utf8(kError), QMessageBox::Critical);
    if (Focus) Focus->setFocus();
  };
  if (FTemplate.empty()) return fail(Utf8(kModelMissing), btnModel);
  const QString name = edtName->text().trimmed();
  if (name.isEmpty()) return fail(Utf8(kNameMissing), edtName);
  const auto taken = [&](const QString& Name) {
    fail(Utf8(kCameraTaken) + QLatin1Char('"') + Name + QLatin1Char('"') + Utf8(kCameraExistsTail), nullptr);
  };
  if (FileExists(target + QStringToAnsi(name) + ".cam")) return taken(name);
  if (edtHost->text().trimmed().isEmpty()) return fail(Utf8(kHostMissing), edtHost);
  bool isNumber = false;
  // toInt clears the flag for empty text too, so a blank port ends in the same message as a
  // non-numeric one.
  const int port = edtPort->text().trimmed().toInt(&isNumber);
  if (!isNumber) return fail(Utf8(kPortNotNumber), edtPort);

  TIPCamCore camera;
  camera.Load(FTemplate);  // a missing template leaves the defaults
  // The setters come after Load so that the form's values replace those of the template.
  camera.SetCamName(QStringToAnsi(name));
  camera.SetCaption(QStringToAnsi(name));
  camera.SetHost(QStringToAnsi(edtHost->text().trimmed()));
  camera.SetPort(port);
  camera.SetUserName(QStringToAnsi(edtUser->text().trimmed()));
  camera.SetPassword(QStringToAnsi(edtPassword->text().trimmed()));
  camera.SetPath(QStringToAnsi(edtPath->text()));
  // The name setter may clean a pasted name further: the file written must
  // still not replace another camera.
  const std::string file = target + camera.CamName() + ".cam";
  if (FileExists(file)) return taken(AnsiToQString(camera.CamName()));
  // A failed write closes the dialog as cancelled. CameraFile is set only after a successful save,
  // so it does not name the file that failed.
  if (!camera.Save(file)) {
    ShowMessage(this, Utf8(kAddFailed), Utf8(kAddFailedCaption), QMessageBox::Critical);
    reject();
    return;
  }
  FCameraFile = file;
  accept();
}
