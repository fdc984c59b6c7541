/*
 * Builds a tabbed settings form for one camera and moves values between its widgets and a camera
 * file. The constructor creates the widgets once; SetCameraFile() then fills them through Load(),
 * and Save() checks them, renames the file if the name changed, and writes it. Both directions go
 * through a short-lived TIPCamCore, so between calls the edited state lives only in the widgets
 * and in the two caption members that have no widget. FCameraFile ties the steps together: it must
 * name the camera's present file before Load() or Save() runs, and Save() or Renamed() moves it on
 * when the name changes.
 */
#include "IPCamForm.h"

#include "Encoding.h"
#include "FilesUtils.h"
#include "NumberFormat.h"
#include "Texts.h"
#include "WidgetUtils.h"
#include "WorkspaceFiles.h"
#include "WorkspaceUi.h"

#include <QAction>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QStyle>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

// The format text itself is stored in the camera, not its place in this list, so entries can be
// reordered without changing saved cameras.
const char* const kDateTimeFormats[] = {"dd/mm/yyyy hh:nn:ss", "mm/dd/yyyy hh:nn:ss", "dd/mm hh:nn:ss", "hh:nn:ss",
                                        "hh:nn"};

QString Q(const std::string& Ansi) { return AnsiToQString(Ansi); }
std::string A(const QString& Text) { return QStringToAnsi(Text); }
// Unlike A(), drops spaces at both ends, so " host " is stored as "host". Use A() where the typed
// spaces have to survive.
std::string T(const QLineEdit* Edit) { return QStringToAnsi(Edit->text().trimmed()); }

// Typing is restricted only when a filter or a length is asked for; a MaxLength of 0 means no
// length limit. The widget starts without a parent and gets one when it is put into a layout that
// belongs to a widget.
QLineEdit* Edit(const char* Name, TFieldInput Input = TFieldInput::Any, int MaxLength = 0) {
  auto* edit = new QLineEdit;
  edit->setObjectName(QString::fromLatin1(Name));
  if (Input != TFieldInput::Any || MaxLength > 0) RestrictTyping(edit, Input, MaxLength);
  return edit;
}

QCheckBox* Check(const char* Caption, const char* Name) {
  auto* box = new QCheckBox(Utf8(Caption));
  box->setObjectName(QString::fromLatin1(Name));
  return box;
}

// The order of Items matters to callers: several boxes are loaded and saved by index, so moving an
// item there changes the value it stands for.
QComboBox* Combo(const char* Name, std::initializer_list<const char*> Items) {
  auto* combo = new QComboBox;
  combo->setObjectName(QString::fromLatin1(Name));
  for (const char* item : Items) combo->addItem(Utf8(item));
  return combo;
}

// A grid filled row by row: a label and its field.
struct TRows {
  // Open to callers that place cells by hand; they must advance Row themselves, or the next Add()
  // lands on the same row.
  QGridLayout* Grid;
  int Row = 0;
  // The grid becomes the layout of Owner, which then owns it and the widgets placed in it. TRows
  // itself can therefore go out of scope as soon as the rows are filled.
  explicit TRows(QWidget* Owner) : Grid(new QGridLayout(Owner)) {}
  // Returns the label so that a caller can treat it together with its field, as the proxy group
  // does to grey out both. Second goes to the third column, used for a value label or a stop
  // command.
  QLabel* Add(const char* Label, QWidget* Field, QWidget* Second = nullptr) {
    auto* label = new QLabel(Utf8(Label));
    Grid->addWidget(label, Row, 0);
    Grid->addWidget(Field, Row, 1);
    if (Second) Grid->addWidget(Second, Row, 2);
    ++Row;
    return label;
  }
  // Covers all three columns that Add() can use, so a long caption does not widen the label
  // column.
  void Span(QWidget* Field) { Grid->addWidget(Field, Row++, 0, 1, 3); }
  // Gives the spare height to the row after the last one, which keeps the filled rows together at
  // the top. Call it after the last row; it is needed only where no outer layout adds a stretch.
  void End() { Grid->setRowStretch(Row, 1); }
};

}  // namespace

// Creates the tabs from left to right and leaves the fields without camera data until
// SetCameraFile() is called. Signals are connected before any file is loaded, so the handlers also
// run while Load() sets values.
TfrmIPCam::TfrmIPCam(QWidget* Parent) : QWidget(Parent) {
  setObjectName(QStringLiteral("frmIPCam"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* toolbar = new QToolBar;
  toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  toolbar->setIconSize(QSize(16, 16));
  ASave = toolbar->addAction(style()->standardIcon(QStyle::SP_DialogSaveButton), Utf8("Сохранить"));
  ASave->setObjectName(QStringLiteral("ASave"));
  connect(ASave, &QAction::triggered, this, [this] { Save(); });
  layout->addWidget(toolbar);
  pgcMain = new QTabWidget;
  pgcMain->setObjectName(QStringLiteral("pgcMain"));
  layout->addWidget(pgcMain, 1);

  // "Соединение"
  auto* connection = new QWidget;
  auto* connectionLayout = new QVBoxLayout(connection);
  auto* nameRow = new QHBoxLayout;
  edtName = Edit("edtName", TFieldInput::FileName);
  edtName->setToolTip(Utf8("Уникальное имя камеры"));
  nameRow->addWidget(new QLabel(Utf8("Имя камеры")));
  nameRow->addWidget(edtName, 1);
  connectionLayout->addLayout(nameRow);
  auto* parameters = new QGroupBox(Utf8("Параметры соединения"));
  TRows rows(parameters);
  edtHost = Edit("edtHost", TFieldInput::Any, 100);
  rows.Add("Хост:", edtHost);
  edtPort = Edit("edtPort", TFieldInput::Digits, 5);
  rows.Add("Порт", edtPort);
  edtURI = Edit("edtURI", TFieldInput::Any, 100);
  rows.Add("URI", edtURI);
  cmbHTTP = Combo("cmbHTTP", {"1.0", "1.1"});
  rows.Add("HTTP", cmbHTTP);
  trkFramePause = new QSlider(Qt::Horizontal);
  trkFramePause->setObjectName(QStringLiteral("trkFramePause"));
  // The lower bound keeps UpdateFramePauseLabel() from dividing by zero. The slider also clamps
  // what Load() gives it: a stored pause of 2 would show, and be saved, as 5.
  trkFramePause->setRange(5, 10000);
  lblFramePause = new QLabel;
  lblFramePause->setObjectName(QStringLiteral("lblFramePause"));
  lblFramePause->setMinimumWidth(150);
  // Connected only after lblFramePause exists. The setRange() call above already moves the slider
  // from its initial 0 to 5, and the handler would then use a label pointer that is not yet set.
  connect(trkFramePause, &QSlider::valueChanged, this, [this] { UpdateFramePauseLabel(); });
  rows.Add("Пауза между кадрами:", trkFramePause, lblFramePause);
  chkDropFrames = Check("Отбрасывать лишние кадры", "chkDropFrames");
  rows.Span(chkDropFrames);
  edtTimeOut = Edit("edtTimeOut", TFieldInput::Digits, 6);
  rows.Add("Таймаут (мсек)", edtTimeOut);
  cmbMode = Combo("cmbMode", {"Обычный", "Совместимость"});
  rows.Add("Режим", cmbMode);
  chkBasicAuth = Check("Использовать HTTP авторизацию:", "chkBasicAuth");
  rows.Span(chkBasicAuth);
  edtUser = Edit("edtUser", TFieldInput::Any, 15);
  rows.Add("Пользователь", edtUser);
  edtPassword = Edit("edtPassword", TFieldInput::Any, 15);
  edtPassword->setEchoMode(QLineEdit::Password);
  rows.Add("Пароль", edtPassword);
  connectionLayout->addWidget(parameters);
  auto* proxy = new QGroupBox(Utf8("HTTP прокси-сервер"));
  TRows proxyRows(proxy);
  chkUseProxy = Check("Использовать Proxy-сервер", "chkUseProxy");
  connect(chkUseProxy, &QCheckBox::toggled, this, [this] { UpdateProxyFields(); });
  proxyRows.Span(chkUseProxy);
  edtProxyHost = Edit("edtProxyHost");
  // No length limit here, so the range is enforced only by Save(), and only while the proxy is in
  // use.
  edtProxyPort = Edit("edtProxyPort", TFieldInput::Digits);
  chkProxyAuth = Check("Использовать Proxy авторизацию", "chkProxyAuth");
  edtProxyUser = Edit("edtProxyUser", TFieldInput::Any, 15);
  edtProxyPassword = Edit("edtProxyPassword", TFieldInput::Any, 15);
  edtProxyPassword->setEchoMode(QLineEdit::Password);
  // The list collects labels as well as fields, so a whole row is enabled or greyed together. A
  // new proxy row has to be added here too, or it stays enabled when the proxy is off.
  FProxyWidgets << proxyRows.Add("Хост Proxy", edtProxyHost) << edtProxyHost;
  FProxyWidgets << proxyRows.Add("Порт Proxy", edtProxyPort) << edtProxyPort;
  proxyRows.Span(chkProxyAuth);
  FProxyWidgets << chkProxyAuth;
  FProxyWidgets << proxyRows.Add("Proxy пользователь", edtProxyUser) << edtProxyUser;
  FProxyWidgets << proxyRows.Add("Proxy Пароль", edtProxyPassword) << edtProxyPassword;
  connectionLayout->addWidget(proxy);
  connectionLayout->addStretch();
  // This tab's page is the scroll area, not the inner widget, so a field's tab has to be found by
  // climbing its parents, as Save() does.
  auto* scroll = new QScrollArea;
  scroll->setWidget(connection);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  pgcMain->addTab(scroll, Utf8("Соединение"));

  // "Вид"
  auto* view = new QWidget;
  auto* viewLayout = new QVBoxLayout(view);
  auto* captions = new QGroupBox(Utf8("Подписи"));
  TRows captionRows(captions);
  chkShowCaption = Check("Текст:", "chkShowCaption");
  edtCaption = Edit("edtCaption");
  // The check box stands in the label column and its text field spans the other two. Only the
  // second call advances Row, because both share one row.
  captionRows.Grid->addWidget(chkShowCaption, captionRows.Row, 0);
  captionRows.Grid->addWidget(edtCaption, captionRows.Row++, 1, 1, 2);
  cmbCaptionPosition = Combo("cmbCaptionPosition", {"Верх", "Центр", "Низ"});
  captionRows.Add("Положение текста", cmbCaptionPosition);
  cmbCaptionAlign = Combo("cmbCaptionAlign", {"Лево", "Центр", "Право"});
  captionRows.Add("Выравнивание текста:", cmbCaptionAlign);
  chkTransparent = Check("Прозрачный фон текста", "chkTransparent");
  captionRows.Span(chkTransparent);
  chkShowDateTime = Check("Показывать дату/время", "chkShowDateTime");
  captionRows.Span(chkShowDateTime);
  cmbDateTimeFormat = Combo("cmbDateTimeFormat", {});
  for (const char* format : kDateTimeFormats) cmbDateTimeFormat->addItem(QString::fromLatin1(format));
  captionRows.Add("Формат даты/времени:", cmbDateTimeFormat);
  chkShowFPS = Check("Показывать FPS", "chkShowFPS");
  captionRows.Span(chkShowFPS);
  auto* fontButton = new QPushButton(Utf8("Шрифт..."));
  fontButton->setObjectName(QStringLiteral("btnFont"));
  connect(fontButton, &QPushButton::clicked, this, [this] {
    bool ok = false;
    // The dialog works on a copy; CaptionFont changes only after OK, and reaches the file only
    // through Save().
    const QFont font = QFontDialog::getFont(&ok, CaptionFont.ToQFont(), this);
    if (!ok) return;
    // A QFont carries no colour, so the old one is kept aside and put back after the font is
    // replaced. Cancelling the colour dialog that follows therefore keeps the new font with the
    // old colour.
    const TColor color = CaptionFont.Color();
    CaptionFont.AssignQFont(font);
    CaptionFont.SetColor(color);
    const QColor picked = QColorDialog::getColor(ColorToQColor(color), this, Utf8("Цвет шрифта"));
    if (picked.isValid()) CaptionFont.SetColor(QColorToColor(picked));
  });
  auto* backButton = new QPushButton(Utf8("Фон..."));
  backButton->setObjectName(QStringLiteral("btnBackground"));
  connect(backButton, &QPushButton::clicked, this, [this] {
    const QColor picked = QColorDialog::getColor(ColorToQColor(CaptionBkColor), this);
    // A cancelled dialog returns an invalid colour, which leaves the background as it was.
    if (picked.isValid()) CaptionBkColor = QColorToColor(picked);
  });
  auto* fontRow = new QHBoxLayout;
  fontRow->addWidget(fontButton);
  fontRow->addWidget(backButton);
  fontRow->addStretch();
  captionRows.Grid->addLayout(fontRow, captionRows.Row++, 0, 1, 3);
  viewLayout->addWidget(captions);
  auto* picture = new QGroupBox(Utf8("Изображение"));
  TRows pictureRows(picture);
  chkReflectV = Check("Отразить по вертикали", "chkReflectV");
  pictureRows.Span(chkReflectV);
  chkReflectH = Check("Отразить по горизонтали", "chkReflectH");
  pictureRows.Span(chkReflectH);
  cmbRotate = Combo("cmbRotate", {"0", "90", "180", "270"});
  pictureRows.Add("Повернуть на угол:", cmbRotate);
  viewLayout->addWidget(picture);
  viewLayout->addStretch();
  pgcMain->addTab(view, Utf8("Вид"));

  // A start/stop pair of command fields in a grid row.
  const auto command = [this](TPTZCommand Command) {
    // The shared name is only a placeholder, replaced at once by the command's own key. The
    // edtCommands slot is how Load() and Save() find the field, so each command should be created
    // through here just once; a second field would take over the slot of the first.
    auto* edit = Edit("edtCommand");
    edit->setObjectName(AnsiToQString(std::string(PTZCommandKey(Command))));
    edtCommands[Command] = edit;
    return edit;
  };

  // "PTZ"
  auto* ptz = new QWidget;
  auto* ptzLayout = new QVBoxLayout(ptz);
  auto* methodRow = new QHBoxLayout;
  cmbCommandMethod = Combo("cmbCommandMethod", {"GET", "POST"});
  methodRow->addWidget(new QLabel(Utf8("Тип HTTP запроса:")));
  methodRow->addWidget(cmbCommandMethod);
  methodRow->addStretch();
  ptzLayout->addLayout(methodRow);
  chkInvertPTZ = Check("Перевернуть управление", "chkInvertPTZ");
  ptzLayout->addWidget(chkInvertPTZ);
  auto* pan = new QGroupBox(Utf8("Панорамирование:"));
  TRows panRows(pan);
  // Headings go in columns 1 and 2, above the pairs that Add() places there; the label column
  // stays empty. Row moves on only with the second heading.
  panRows.Grid->addWidget(new QLabel(Utf8("Старт")), panRows.Row, 1);
  panRows.Grid->addWidget(new QLabel(Utf8("Стоп")), panRows.Row++, 2);
  panRows.Add("Влево:", command(pcMoveLeft), command(pcMoveLeftStop));
  panRows.Add("Вправо:", command(pcMoveRight), command(pcMoveRightStop));
  panRows.Add("Вверх:", command(pcMoveUp), command(pcMoveUpStop));
  panRows.Add("Вниз:", command(pcMoveDown), command(pcMoveDownStop));
  panRows.Add("В точку XY:", command(pcMoveXY));
  panRows.Add("Центр:", command(pcMoveCenter));
  ptzLayout->addWidget(pan);
  auto* zoom = new QGroupBox(Utf8("Трансфокатор:"));
  TRows zoomRows(zoom);
  zoomRows.Grid->addWidget(new QLabel(Utf8("Старт")), zoomRows.Row, 1);
  zoomRows.Grid->addWidget(new QLabel(Utf8("Стоп")), zoomRows.Row++, 2);
  zoomRows.Add("Ближе:", command(pcZoomIn), command(pcZoomInStop));
  zoomRows.Add("Дальше:", command(pcZoomOut), command(pcZoomOutStop));
  ptzLayout->addWidget(zoom);
  chkJoystick = Check("Использовать джойстик", "chkJoystick");
  chkControlPanel = Check("Отображать PTZ панель", "chkControlPanel");
  ptzLayout->addWidget(chkJoystick);
  ptzLayout->addWidget(chkControlPanel);
  ptzLayout->addStretch();
  pgcMain->addTab(ptz, Utf8("PTZ"));

  // "Выходы"
  auto* outputs = new QWidget;
  auto* outputsLayout = new QVBoxLayout(outputs);
  for (const auto& [caption, on, off] : {std::tuple{"Выход1", pcEnableOut1, pcDisableOut1},
                                         std::tuple{"Выход2", pcEnableOut2, pcDisableOut2}}) {
    auto* group = new QGroupBox(Utf8(caption));
    TRows outRows(group);
    outRows.Add("Вкл.:", command(on));
    outRows.Add("Выкл.:", command(off));
    outputsLayout->addWidget(group);
  }
  outputsLayout->addStretch();
  pgcMain->addTab(outputs, Utf8("Выходы"));

  // "Предустановки"
  auto* presets = new QWidget;
  TRows presetRows(presets);
  static const QByteArray kPresetLabels[] = {"Предустановка 1:", "Предустановка 2:", "Предустановка 3:",
                                             "Предустановка 4:", "Предустановка 5:", "Предустановка 6:",
                                             "Предустановка 7:", "Предустановка 8:", "Предустановка 9:",
                                             "Предустановка 10:"};
  // Relies on the ten presets being consecutive in TPTZCommand: i = 0 gives pcPreset1 and i = 9
  // gives pcPreset1 + 9. The row labels must stay in the same order.
  for (int i = 0; i < 10; ++i) presetRows.Add(kPresetLabels[i].constData(), command(TPTZCommand(pcPreset1 + i)));
  // The grid fills this tab directly, with no box layout around it to take up the spare height.
  presetRows.End();
  pgcMain->addTab(presets, Utf8("Предустановки"));

  // "Прочее"
  auto* other = new QWidget;
  auto* otherLayout = new QVBoxLayout(other);
  // Labels and commands are paired by position, so both arrays of a group must keep the same order
  // and the three entries the loop below expects.
  for (const auto& [caption, labels, commands] :
       {std::tuple{"Фокус", std::array{"Ближе:", "Дальше:", "Авто:"}, std::array{pcFocusNear, pcFocusFar, pcAutoFocus}},
        std::tuple{"Диафрагма", std::array{"Больше:", "Меньше:", "Авто:"},
                   std::array{pcIrisMore, pcIrisLess, pcAutoIris}},
        std::tuple{"Режим", std::array{"День:", "Ночь:", "Авто:"},
                   std::array{pcModeDay, pcModeNight, pcModeAuto}}}) {
    auto* group = new QGroupBox(Utf8(caption));
    TRows groupRows(group);
    for (int i = 0; i < 3; ++i) groupRows.Add(labels[i], command(commands[i]));
    otherLayout->addWidget(group);
  }
  auto* restartRow = new QHBoxLayout;
  restartRow->addWidget(new QLabel(Utf8("Перезагрузка:")));
  restartRow->addWidget(command(pcRestart), 1);
  otherLayout->addLayout(restartRow);
  otherLayout->addStretch();
  pgcMain->addTab(other, Utf8("Прочее"));

  // "Запись"
  auto* recording = new QWidget;
  auto* recordingLayout = new QVBoxLayout(recording);
  auto* dirRow = new QHBoxLayout;
  edtRecordDir = Edit("edtRecordDir");
  auto* browse = new QPushButton(Utf8("Обзор..."));
  browse->setObjectName(QStringLiteral("btnBrowse"));
  connect(browse, &QPushButton::clicked, this, [this] {
    // Opens at the folder now in the field. Cancelling returns an empty string, and the typed path
    // then stays.
    const QString folder = QFileDialog::getExistingDirectory(this, Utf8("Выберите папку"), edtRecordDir->text());
    if (!folder.isEmpty()) edtRecordDir->setText(folder);
  });
  recordingLayout->addWidget(new QLabel(Utf8("Папка для записи:")));
  dirRow->addWidget(edtRecordDir, 1);
  dirRow->addWidget(browse);
  recordingLayout->addLayout(dirRow);
  recordingLayout->addStretch();
  pgcMain->addTab(recording, Utf8("Запись"));

  // font() gives a read-only reference, so a copy is adjusted and set back; child widgets without
  // a font of their own inherit it.
  QFont font = this->font();
  AssignSystemFont(font);
  setFont(font);
}

// Turns the pause into the highest frame rate it allows, rounded to two decimals: 40 ms gives 1000
// / 40 = 25, and 300 ms gives 3.333..., rounded to 3.33.
void TfrmIPCam::UpdateFramePauseLabel() {
  const int pause = trkFramePause->value();
  lblFramePause->setText(QString::number(pause) + Utf8(" мсек (< ") +
                         Q(FloatToStrGeneral(RoundHalfEvenTo(1000.0 / pause, 2))) + Utf8(" fps)"));
}

// chkUseProxy itself is not in the list, so it can still be ticked again after the rest is greyed.
void TfrmIPCam::UpdateProxyFields() {
  for (QWidget* w : FProxyWidgets) w->setEnabled(chkUseProxy->isChecked());
}

// Replaces the contents of the fields, so edits not yet saved for the previous camera are lost.
void TfrmIPCam::SetCameraFile(const std::string& Path) {
  FCameraFile = Path;
  Load();
}

// Leaves the other fields alone, so unsaved edits survive a rename. Path and name must change
// together: Save() compares the path built from edtName with FCameraFile and would otherwise try
// to rename again.
void TfrmIPCam::Renamed(const QString& Name, const std::string& Path) {
  FCameraFile = Path;
  edtName->setText(Name);
}

// Starts on the first tab and reads through a local component that is dropped at the end. Nothing
// is written here.
void TfrmIPCam::Load() {
  pgcMain->setCurrentIndex(0);
  TIPCamCore cam;
  cam.Load(FCameraFile);
  // The name shown comes from the file name, not from a setting inside the file, which matches how
  // Save() builds the path from it.
  edtName->setText(Q(ExtractNameOnly(FCameraFile)));
  edtHost->setText(Q(cam.Host()));
  edtPort->setText(QString::number(cam.Port()));
  edtURI->setText(Q(cam.Path()));
  // Anything other than "1.0" shows as "1.1", and Save() then stores the text shown.
  cmbHTTP->setCurrentIndex(cam.HTTPVersion() == "1.0" ? 0 : 1);
  trkFramePause->setValue(cam.FramePause());
  // Called directly because valueChanged is not emitted when the value stays the same: on a new
  // page the slider already stands at 5, and a camera with a pause of 5 would leave the label
  // empty.
  UpdateFramePauseLabel();
  chkDropFrames->setChecked(cam.DropFrames());
  edtTimeOut->setText(QString::number(cam.ImageTimeOut()));
  // Type 1 is the first item and every other value shows as the second; Save() maps the items back
  // to 1 and 2.
  cmbMode->setCurrentIndex(cam.ResponseType() == 1 ? 0 : 1);
  chkBasicAuth->setChecked(cam.BasicAuthorization());
  edtUser->setText(Q(cam.UserName()));
  edtPassword->setText(Q(cam.Password()));
  chkUseProxy->setChecked(cam.UseProxy());
  edtProxyHost->setText(Q(cam.ProxyHost()));
  edtProxyPort->setText(QString::number(cam.ProxyPort()));
  chkProxyAuth->setChecked(cam.ProxyBasicAuthorization());
  edtProxyUser->setText(Q(cam.ProxyUserName()));
  edtProxyPassword->setText(Q(cam.ProxyPassword()));
  // toggled fires only on a change, so a first camera without a proxy would otherwise leave the
  // unticked page's proxy fields enabled.
  UpdateProxyFields();
  chkShowCaption->setChecked(cam.ShowCaption());
  edtCaption->setText(Q(cam.Caption()));
  // The enum value is used directly as the item index, here and for the alignment, so the items
  // must follow the order of the enums. Save() casts the index back.
  cmbCaptionPosition->setCurrentIndex(int(cam.CaptionPosition()));
  cmbCaptionAlign->setCurrentIndex(int(cam.CaptionAlign()));
  chkTransparent->setChecked(cam.CaptionTransparent());
  chkShowDateTime->setChecked(cam.ShowDateTime());
  // A stored format that is not among the items (the default "c", say) is
  // kept as an item of its own, so saving without a change keeps it.
  const QString format = Q(cam.DateTimeFormatString());
  // The search is exact and case-sensitive. An item added below stays in the list while the page
  // lives, so it is also offered for cameras shown later and is not added twice.
  int index = cmbDateTimeFormat->findText(format);
  if (index < 0) {
    cmbDateTimeFormat->addItem(format);
    index = cmbDateTimeFormat->count() - 1;
  }
  cmbDateTimeFormat->setCurrentIndex(index);
  chkShowFPS->setChecked(cam.ShowFPS());
  // Neither value has a field on the page; the members hold them for the dialogs and for Save().
  CaptionFont = cam.CaptionFont();
  CaptionBkColor = cam.CaptionBkColor();
  chkReflectV->setChecked(cam.ReflectVertical());
  chkReflectH->setChecked(cam.ReflectHorizontal());
  // Matched by text rather than by index: 180 finds the third item, and Save() turns the same text
  // back into a number.
  cmbRotate->setCurrentIndex(cmbRotate->findText(QString::number(cam.RotateAngle())));
  cmbCommandMethod->setCurrentIndex(cam.CommandMethod() == "GET" ? 0 : 1);
  chkInvertPTZ->setChecked(cam.InvertPTZ());
  chkJoystick->setChecked(cam.UseJoystick());
  chkControlPanel->setChecked(cam.EnableControlPanel());
  // Commands without a field have a null slot and are passed over.
  for (int c = 0; c < kPTZCommandCount; ++c)
    if (edtCommands[c]) edtCommands[c]->setText(Q(cam.Command(TPTZCommand(c))));
  edtRecordDir->setText(Q(cam.RecordDir()));
}

// Runs the checks in order and stops at the first failure, before the file is touched. Only when
// all have passed does it load the stored settings, overlay the fields, rename if needed and
// write.
bool TfrmIPCam::Save() {
  // Returns false every time, so a check can report and leave in a single return statement.
  const auto fail = [this](const char* Text, QWidget* Focus) {
    ShowMessage(this, Utf8(Text), Utf8(kError), QMessageBox::Critical);
    if (Focus) {
      // Climbs from the field to the tab page that holds it and brings that tab forward, since a
      // field on a hidden tab could not take the focus visibly. Ancestors that are not pages give
      // -1 and are skipped.
      for (QWidget* w = Focus->parentWidget(); w; w = w->parentWidget())
        if (int tab = pgcMain->indexOf(w); tab >= 0) pgcMain->setCurrentIndex(tab);
      Focus->setFocus();
    }
    return false;
  };
  // A port-like field: empty, not a whole number, or out of Low..High.
  const auto number = [&](QLineEdit* Edit, int Low, int High, const char* Empty, const char* NotNumber,
                          const char* Range, int& Value) {
    const QString text = Edit->text().trimmed();
    if (text.isEmpty()) return fail(Empty, Edit);
    bool ok = false;
    // toInt also fails on a number too large for int, so 99999999999 gets the "not a whole number"
    // message, while 70000 converts and is refused by the range check below.
    Value = text.toInt(&ok);
    if (!ok) return fail(NotNumber, Edit);
    if (Value < Low || Value > High) return fail(Range, Edit);
    return true;
  };
  const QString name = edtName->text().trimmed();
  if (name.isEmpty()) return fail("Необходимо указать имя камеры!", edtName);
  if (edtHost->text().trimmed().isEmpty()) return fail("Необходимо указать IP-адрес или имя хоста!", edtHost);
  int port = 0, timeOut = 0, proxyPort = 0;
  if (!number(edtPort, 1, 65535, "Не указан порт!", "Порт должен быть целым числом!",
              "Порт должен быть целым числом от 1 до 65535!", port))
    return false;
  if (edtURI->text().trimmed().isEmpty()) return fail("Не указан URI!", edtURI);
  // Letter case counts here: a name that differs only in case is another file.
  const std::string newPath = ExtractFilePath(FCameraFile) + A(name) + ".cam";
  // Folder and extension are fixed and only the name varies: for cfg/IPCams/Demo.cam the name
  // "Gate" gives cfg/IPCams/Gate.cam. An unchanged name gives an equal path, and the check below
  // is skipped so the camera does not collide with its own file.
  const bool rename = newPath != FCameraFile;
  // A folder of that name blocks the new file just as a file does, so both are checked.
  if (rename && (FileExists(newPath) || DirectoryExists(newPath))) {
    // Shown directly rather than through fail(), because the message has the typed name built into
    // it.
    ShowMessage(this, Utf8(kCameraTaken) + QLatin1Char('"') + name + QLatin1Char('"') + Utf8(kCameraExistsTail),
                Utf8(kError), QMessageBox::Critical);
    return false;
  }
  if (!number(edtTimeOut, 1000, 120000, "Не указан таймаут!", "Таймаут должен быть целым числом!",
              "Таймаут должен быть целым числом от 1000 до 120000!", timeOut))
    return false;
  // Proxy fields are checked only while the proxy is on; when it is off they are greyed and could
  // not be corrected.
  if (chkUseProxy->isChecked()) {
    if (edtProxyHost->text().trimmed().isEmpty())
      return fail("Необходимо указать IP-адрес или имя хоста Proxy!", edtProxyHost);
    if (!number(edtProxyPort, 1, 65535, "Не указан порт Proxy!", "Порт Proxy должен быть целым числом!",
                "Порт Proxy должен быть целым числом от 1 до 65535!", proxyPort))
      return false;
  } else {
    // Kept without a check or a message; an empty or unreadable port becomes 0.
    proxyPort = edtProxyPort->text().trimmed().toInt();
  }

  TIPCamCore cam;
  cam.Load(FCameraFile);  // what the page does not show keeps its stored value
  cam.SetCamName(A(name));
  cam.SetCaption(A(name));
  cam.SetHost(T(edtHost));
  cam.SetPort(port);
  cam.SetPath(T(edtURI));
  cam.SetUserName(T(edtUser));
  cam.SetPassword(T(edtPassword));
  cam.SetFramePause(trkFramePause->value());
  cam.SetImageTimeOut(timeOut);
  cam.SetDropFrames(chkDropFrames->isChecked());
  cam.SetUseProxy(chkUseProxy->isChecked());
  cam.SetProxyHost(T(edtProxyHost));
  cam.SetProxyPort(proxyPort);
  cam.SetProxyUserName(T(edtProxyUser));
  cam.SetProxyPassword(T(edtProxyPassword));
  cam.SetHTTPVersion(A(cmbHTTP->currentText()));
  // The inverse of the mapping in Load(): index 0 is stored as 1, index 1 as 2.
  cam.SetResponseType(cmbMode->currentIndex() == 0 ? 1 : 2);
  cam.SetBasicAuthorization(chkBasicAuth->isChecked());
  cam.SetProxyBasicAuthorization(chkProxyAuth->isChecked());
  cam.SetCommandMethod(A(cmbCommandMethod->currentText()));
  cam.SetInvertPTZ(chkInvertPTZ->isChecked());
  for (int c = 0; c < kPTZCommandCount; ++c) {
    // Skipping leaves the command as it was loaded from the file, instead of blanking it.
    if (!edtCommands[c]) continue;
    // The restart command is kept as typed.
    cam.SetCommand(TPTZCommand(c), c == pcRestart ? A(edtCommands[c]->text()) : T(edtCommands[c]));
  }
  cam.SetEnableControlPanel(chkControlPanel->isChecked());
  cam.SetUseJoystick(chkJoystick->isChecked());
  cam.SetRecordDir(T(edtRecordDir));
  cam.SetShowCaption(chkShowCaption->isChecked());
  cam.SetShowFPS(chkShowFPS->isChecked());
  cam.SetShowDateTime(chkShowDateTime->isChecked());
  cam.SetDateTimeFormatString(A(cmbDateTimeFormat->currentText()));
  // Must come after the earlier SetCaption() call with the camera name, so that the typed text is
  // what remains. It is not trimmed, so spaces at the ends are kept.
  cam.SetCaption(A(edtCaption->text()));
  cam.SetCaptionTransparent(chkTransparent->isChecked());
  cam.SetCaptionBkColor(CaptionBkColor);
  cam.SetCaptionFont(CaptionFont);
  cam.SetCaptionPosition(TCaptionPosition(cmbCaptionPosition->currentIndex()));
  cam.SetCaptionAlign(TCaptionAlign(cmbCaptionAlign->currentIndex()));
  cam.SetReflectHorizontal(chkReflectH->isChecked());
  cam.SetReflectVertical(chkReflectV->isChecked());
  cam.SetRotateAngle(cmbRotate->currentText().toInt());

  std::string target = FCameraFile;
  if (rename) {
    // When the rename fails the old file stays and the camera is saved under
    // the new name all the same.
    RenameNoReplace(FCameraFile, newPath);
    // FCameraFile moves on before the write, so a later Save() with the same name compares equal
    // and does not report the name as taken by its own file.
    target = newPath;
    FCameraFile = newPath;
  }
  std::string error;
  const bool saved = cam.Save(target, &error);
  if (!saved) ShowMessage(this, Utf8(kAddFailed), Utf8(kAddFailedCaption), QMessageBox::Critical);
  // The callback is optional. It gets the path after any rename, so its owner can follow the
  // camera to the new file.
  if (OnSaved) OnSaved(name, FCameraFile);
  return saved;
}
