/*
 * Builds a fixed-size dialog in code and carries the title settings through it. EditTitlesSettings
 * fills the controls with SetValues, runs the dialog and, once it is accepted, reads the values
 * back and saves them. The check box and the number fields keep their values in the widgets until
 * they are read, while the font and its colour live together in FFont, which the two buttons
 * change and ShowSample displays. SetValues has to come before the dialog is shown, because the
 * constructor leaves the number fields and the sample empty.
 */
#include "TitlesSettingsForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QFontDialog>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QVBoxLayout>

#include "Encoding.h"
#include "SettingsManager.h"
#include "Texts.h"

namespace {

// A field of at most four digits.
QLineEdit* NumberField(QWidget* Parent, const char* Name) {
  auto* edit = new QLineEdit(Parent);
  edit->setObjectName(QString::fromLatin1(Name));
  edit->setMaxLength(4);
  // The field owns the validator and deletes it with itself. The pattern takes no sign and also
  // matches an empty text, so a field may be left blank.
  edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,4}")), edit));
  return edit;
}

// toInt fails on an empty text, which the validator lets through; such a field counts as 0.
int FieldValue(const QLineEdit* Edit) {
  bool ok = false;
  const int value = Edit->text().toInt(&ok);
  return ok ? value : 0;
}

}  // namespace

TfrmTitlesSettings::TfrmTitlesSettings(QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName(QStringLiteral("frmTitlesSettings"));
  setWindowTitle(QString::fromUtf8(kTitlesCaption));
  // Font is both the starting choice and the result, and is written only on OK. The member is
  // public, so it can be replaced once the dialog is constructed.
  AskFont = [this](QFont& Font) {
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, Font, this);
    if (ok) Font = chosen;
    return ok;
  };
  // getColor has no OK flag: it returns an invalid colour on cancel, so validity tells the two
  // outcomes apart.
  AskColor = [this](QColor& Color) {
    const QColor chosen = QColorDialog::getColor(Color, this);
    if (chosen.isValid()) Color = chosen;
    return chosen.isValid();
  };

  auto* group = new QGroupBox(QString::fromUtf8(kTitlesGroup), this);
  // Qt's default tab order follows the order in which these controls are created, so moving a line
  // here also moves its stop.
  chbxShowTitles = new QCheckBox(QString::fromUtf8(kShowTitles), group);
  chbxShowTitles->setObjectName(QStringLiteral("chbxShowTitles"));
  edtX = NumberField(group, "edtX");
  edtY = NumberField(group, "edtY");
  edtWidth = NumberField(group, "edtWidth");
  edtHeight = NumberField(group, "edtHeight");
  btnSelectFont = new QPushButton(QString::fromUtf8(kSelectFont), group);
  btnSelectFont->setObjectName(QStringLiteral("btnSelectFont"));
  btnSelectColor = new QPushButton(QString::fromUtf8("Цвет..."), group);
  btnSelectColor->setObjectName(QStringLiteral("btnSelectColor"));
  auto* samplePanel = new QFrame(group);
  samplePanel->setFrameShape(QFrame::StyledPanel);
  // A plain child widget does not paint its own Window colour by default; without this the grey
  // set below would not show.
  samplePanel->setAutoFillBackground(true);
  QPalette grey = samplePanel->palette();
  grey.setColor(QPalette::Window, QColor(128, 128, 128));
  samplePanel->setPalette(grey);
  samplePanel->setMinimumHeight(48);
  lblTitlesSample = new QLabel(samplePanel);
  lblTitlesSample->setObjectName(QStringLiteral("lblTitlesSample"));
  lblTitlesSample->setAlignment(Qt::AlignCenter);
  (new QVBoxLayout(samplePanel))->addWidget(lblTitlesSample);

  auto* fields = new QGridLayout;
  const std::pair<const char*, QLineEdit*> rows[] = {
      {"X:", edtX}, {"Y:", edtY}, {"Ширина:", edtWidth}, {"Высота:", edtHeight}};
  for (int i = 0; i < 4; ++i) {
    auto* label = new QLabel(QString::fromUtf8(rows[i].first), group);
    label->setBuddy(rows[i].second);
    // Two label and field pairs to a row: i = 1 (Y) goes to row 0, columns 2 and 3; i = 2 (width)
    // to row 1, columns 0 and 1.
    fields->addWidget(label, i / 2, (i % 2) * 2);
    fields->addWidget(rows[i].second, i / 2, (i % 2) * 2 + 1);
  }
  auto* fontButtons = new QHBoxLayout;
  fontButtons->addWidget(btnSelectFont);
  fontButtons->addWidget(btnSelectColor);
  fontButtons->addStretch();
  auto* groupLayout = new QVBoxLayout(group);
  groupLayout->addWidget(chbxShowTitles);
  groupLayout->addWidget(new QLabel(QString::fromUtf8(kTitlesRectLabel), group));
  groupLayout->addLayout(fields);
  groupLayout->addLayout(fontButtons);
  groupLayout->addWidget(new QLabel(QString::fromUtf8(kFontSample), group));
  groupLayout->addWidget(samplePanel);

  btnOk = new QPushButton(QString::fromUtf8(kOk), this);
  btnOk->setObjectName(QStringLiteral("btnOk"));
  btnOk->setDefault(true);
  btnCancel = new QPushButton(QString::fromUtf8(kCancel), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnOk);
  buttons->addWidget(btnCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addLayout(buttons);
  // Ties the dialog to its size hint, so it cannot be resized by hand but follows the sample when
  // a larger font needs more room.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // These slots set the result that exec returns in EditTitlesSettings.
  connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnSelectFont, &QPushButton::clicked, this, [this] { btnSelectFontClick(); });
  connect(btnSelectColor, &QPushButton::clicked, this, [this] { btnSelectColorClick(); });
  // There may be no primary screen, and then Qt chooses the place. Otherwise the corner is the
  // centre less half the size: centre (959, 519) and a hint of 400 x 300 give (759, 369).
  if (const QScreen* screen = QApplication::primaryScreen())
    move(screen->availableGeometry().center() - QPoint(sizeHint().width() / 2, sizeHint().height() / 2));
}

void TfrmTitlesSettings::SetValues(bool ShowTitles, const TRect& Rect, const TFontValue& Font) {
  chbxShowTitles->setChecked(ShowTitles);
  edtX->setText(QString::number(Rect.Left));
  edtY->setText(QString::number(Rect.Top));
  // The rectangle stores edges but the dialog shows sizes: Left 10 and Right 410 appear as X 10
  // and width 400.
  edtWidth->setText(QString::number(Rect.Right - Rect.Left));
  edtHeight->setText(QString::number(Rect.Bottom - Rect.Top));
  FFont = Font;
  // Must follow the assignment above, since the sample is drawn from FFont.
  ShowSample();
}

bool TfrmTitlesSettings::ShowTitles() const { return chbxShowTitles->isChecked(); }

// Turns sizes back into edges, the reverse of SetValues: X 10 and width 400 give Right 410. A
// field holds at most 9999, so an edge reaches 19998 at most and the sums cannot overflow.
TRect TfrmTitlesSettings::TitlesRect() const {
  const int x = FieldValue(edtX), y = FieldValue(edtY);
  return {x, y, x + FieldValue(edtWidth), y + FieldValue(edtHeight)};
}

void TfrmTitlesSettings::ShowSample() {
  lblTitlesSample->setFont(FFont.ToQFont());
  // Works on a copy of the label's palette and sets it back, so the other colour roles stay as
  // they were. WindowText is the role a label draws its text with.
  QPalette palette = lblTitlesSample->palette();
  palette.setColor(QPalette::WindowText, FFont.ToQColor());
  lblTitlesSample->setPalette(palette);
  // The caption names the font it is drawn in, for example "Courier New, 14".
  lblTitlesSample->setText(AnsiToQString(FFont.Name()) + QStringLiteral(", ") + QString::number(FFont.Size()));
}

void TfrmTitlesSettings::btnSelectFontClick() {
  QFont font = FFont.ToQFont();
  // The asker works on a local copy, so a cancel leaves FFont and the sample untouched. An empty
  // AskFont counts as a cancel.
  if (!AskFont || !AskFont(font)) return;
  FFont.AssignQFont(font);
  ShowSample();
}

void TfrmTitlesSettings::btnSelectColorClick() {
  QColor color = FFont.ToQColor();
  // The same order as for the font: ask on a copy, then store, then redraw.
  if (!AskColor || !AskColor(color)) return;
  FFont.SetColor(QColorToColor(color));
  ShowSample();
}

bool EditTitlesSettings(TSettingsManager& Settings, QWidget* Parent,
                        const std::function<void(TfrmTitlesSettings&)>& Prepare) {
  TfrmTitlesSettings dialog(Parent);
  dialog.SetValues(Settings.ShowTitles, Settings.TitlesRect, Settings.TitlesFont);
  // Runs after the controls are filled and before exec blocks, so it can change field values or
  // replace AskFont and AskColor for this run.
  if (Prepare) Prepare(dialog);
  if (dialog.exec() != QDialog::Accepted) return false;
  Settings.ShowTitles = dialog.ShowTitles();
  Settings.TitlesRect = dialog.TitlesRect();
  Settings.TitlesFont = dialog.TitlesFont();
  Settings.Save();
  return true;
}
