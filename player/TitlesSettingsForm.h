#pragma once
// TfrmTitlesSettings: the dialog that edits whether titles are shown, the
// rectangle they are drawn in (picture pixels) and their font and colour.
// UI thread only.
#include <QDialog>

#include <functional>

#include "FontValue.h"
#include "GraphicsTypes.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TSettingsManager;

class TfrmTitlesSettings : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmTitlesSettings(QWidget* Parent = nullptr);

  // Fills the controls from the values.
  void SetValues(bool ShowTitles, const TRect& Rect, const TFontValue& Font);
  // The values of the controls: fields that are empty or no number count as 0;
  // the rectangle is (X, Y, X + width, Y + height).
  bool ShowTitles() const;
  TRect TitlesRect() const;
  const TFontValue& TitlesFont() const { return FFont; }

  // Ask the user for a font or a colour; true on OK. Dialogs by default (tests replace them).
  std::function<bool(QFont& Font)> AskFont;
  std::function<bool(QColor& Color)> AskColor;

  QCheckBox* chbxShowTitles = nullptr;
  QLineEdit* edtX = nullptr;
  QLineEdit* edtY = nullptr;
  QLineEdit* edtWidth = nullptr;
  QLineEdit* edtHeight = nullptr;
  QPushButton* btnSelectFont = nullptr;
  QPushButton* btnSelectColor = nullptr;
  QLabel* lblTitlesSample = nullptr;
  QPushButton* btnOk = nullptr;
  QPushButton* btnCancel = nullptr;

 private:
  void ShowSample();
  void btnSelectFontClick();
  void btnSelectColorClick();

  TFontValue FFont;
};

// Runs the dialog over Settings: on OK the settings take its values and are
// saved; true then. Cancel changes nothing.
bool EditTitlesSettings(TSettingsManager& Settings, QWidget* Parent,
                        const std::function<void(TfrmTitlesSettings&)>& Prepare = {});
