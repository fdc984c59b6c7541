#include "WorkspaceUi.h"

#include <QKeyEvent>
#include <QLineEdit>

QMessageBox::StandardButton ShowMessage(QWidget* Parent, const QString& Text, const QString& Caption,
                                        QMessageBox::Icon Icon, QMessageBox::StandardButtons Buttons) {
  QString shown = Text;
  shown.replace(QStringLiteral("\n\r"), QStringLiteral("\n"));
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  shown.remove(QLatin1Char('\r'));
  QMessageBox box(Icon, Caption, shown, Buttons, Parent);
  box.setObjectName(QStringLiteral("kxMessage"));
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

namespace {

class TTypingFilter : public QObject {
 public:
  TTypingFilter(QLineEdit* Edit, TFieldInput Input, int MaxLength)
      : QObject(Edit), FEdit(Edit), FInput(Input), FMaxLength(MaxLength) {}

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Watched != FEdit || Event->type() != QEvent::KeyPress) return false;
    const QString typed = static_cast<QKeyEvent*>(Event)->text();
    if (typed.isEmpty() || !typed.at(0).isPrint()) return false;  // control keys pass
    for (const QChar c : typed) {
      if (FInput == TFieldInput::FileName && QStringLiteral("\\/:*?\"<>|.").contains(c)) return true;
      if (FInput == TFieldInput::Digits && c != QLatin1Char(' ') && (c < u'0' || c > u'9')) return true;
    }
    if (FMaxLength > 0 && FEdit->text().size() - FEdit->selectedText().size() + typed.size() > FMaxLength)
      return true;
    return false;
  }

 private:
  QLineEdit* FEdit;
  TFieldInput FInput;
  int FMaxLength;
};

}  // namespace

void RestrictTyping(QLineEdit* Edit, TFieldInput Input, int MaxLength) {
  Edit->installEventFilter(new TTypingFilter(Edit, Input, MaxLength));
}
