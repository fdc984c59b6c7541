/*
 * Shows message boxes, limits typing in line edits, turns a folder tree into nested menus and
 * builds a dialog's button row. The functions keep no state between calls: a typing filter lives
 * with its field, and menu connections end with their menu. Filling a menu only adds entries, so
 * ClearMenu has to run before a refill. One TFolderWalk goes through the whole recursion and
 * decides which folders are entered.
 */
#include "WorkspaceUi.h"

#include "Encoding.h"
#include "FilesUtils.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStyle>

QMessageBox::StandardButton ShowMessage(QWidget* Parent, const QString& Text, const QString& Caption,
                                        QMessageBox::Icon Icon, QMessageBox::StandardButtons Buttons) {
  QString shown = Text;
  shown.replace(QStringLiteral("\n\r"), QStringLiteral("\n"));
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  // A lone carriage return is dropped, not turned into a break: "a\rb" shows as "ab".
  shown.remove(QLatin1Char('\r'));
  QMessageBox box(Icon, Caption, shown, Buttons, Parent);
  box.setObjectName(QStringLiteral("kxMessage"));
  // The texts carry names from outside (files, typed names): shown as they
  // are spelt, never read as markup.
  box.setTextFormat(Qt::PlainText);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

namespace {

class TTypingFilter : public QObject {
 public:
  TTypingFilter(QLineEdit* Edit, TFieldInput Input, int MaxLength)
      : QObject(Edit), FEdit(Edit), FInput(Input), FMaxLength(MaxLength) {}

 protected:
  // Returning true swallows the key press before the field sees it; false lets it through. Only
  // key presses are examined, so setText and a paste from the context menu are not filtered.
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Watched != FEdit || Event->type() != QEvent::KeyPress) return false;
    const QString typed = static_cast<QKeyEvent*>(Event)->text();
    if (typed.isEmpty() || !typed.at(0).isPrint()) return false;  // control keys pass
    for (const QChar c : typed) {
      if (FInput == TFieldInput::FileName && QStringLiteral("\\/:*?\"<>|.").contains(c)) return true;
      if (FInput == TFieldInput::Digits && c != QLatin1Char(' ') && (c < u'0' || c > u'9')) return true;
    }
    // Typing replaces the selection, so selected characters do not count: with a limit of 8, a
    // full field with 3 selected gives 8 - 3 + 1 = 6 and passes, while with none selected 9 is
    // refused.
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

namespace {

void FillFolderMenu(QMenu* Menu, const std::string& Folder, std::string_view Extension,
                    const std::function<void(const std::string& Path)>& Choose, bool SkipImages,
                    TFolderWalk& Walk) {
  QStyle* style = QApplication::style();
  // Listed by name: the file system's own order changes from run to run.
  for (const std::string& name : ListFolder(Folder, TListFilter::Both)) {
    if (name.empty() || name.front() == '.' || (SkipImages && AnsiSameText(name, "images"))) continue;
    const std::string path = Folder + name;
    const bool folder = DirectoryExists(path);
    QString caption = AnsiToQString(folder ? name : ExtractNameOnly(name));
    caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
    if (folder) {
      // Leave must match a successful Enter, so a refused folder is skipped before its sub-menu is
      // made.
      if (!Walk.Enter(path)) continue;  // a link back up, or below a link
      QMenu* sub = Menu->addMenu(style->standardIcon(QStyle::SP_DirIcon), caption);
      FillFolderMenu(sub, path + "/", Extension, Choose, SkipImages, Walk);
      Walk.Leave();
    } else if (ExtractFileExt(name) == Extension) {
      QAction* item = Menu->addAction(style->standardIcon(QStyle::SP_FileIcon), caption);
      item->setData(QString::fromStdString(path));  // the bytes of the Windows-1251 path
      // Path and Choose are captured by copy, since both the loop variable and the caller's
      // function may be gone when the item is chosen.
      QObject::connect(item, &QAction::triggered, Menu, [Choose, path] { Choose(path); });
    }
  }
}

}  // namespace

void FillTemplateMenu(QMenu* Menu, const std::string& Folder, std::string_view Extension,
                      const std::function<void(const std::string& Path)>& Choose, bool SkipImages) {
  TFolderWalk walk(Folder);
  FillFolderMenu(Menu, Folder, Extension, Choose, SkipImages, walk);
}

void ClearMenu(QMenu* Menu) {
  Menu->clear();
  // Only direct children are listed: deeper sub-menus die with their parent, and a recursive list
  // would still hold their deleted pointers.
  for (QMenu* sub : Menu->findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) delete sub;
}

// The box is returned without a parent, so the caller has to place it in a layout or own it. OK is
// wired to Accept alone, which lets Accept keep the dialog open.
QDialogButtonBox* OkCancelButtons(QDialog* Dialog, const std::function<void()>& Accept) {
  auto* buttons = new QDialogButtonBox;
  QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  ok->setObjectName(QStringLiteral("btnOK"));
  ok->setDefault(true);
  ok->setToolTip(Utf8("Сохранить изменения"));
  QPushButton* cancel = buttons->addButton(Utf8("Отмена"), QDialogButtonBox::RejectRole);
  cancel->setObjectName(QStringLiteral("btnCancel"));
  cancel->setToolTip(Utf8("Не сохранять изменений"));
  QObject::connect(ok, &QPushButton::clicked, Dialog, Accept);
  QObject::connect(cancel, &QPushButton::clicked, Dialog, &QDialog::reject);
  return buttons;
}
