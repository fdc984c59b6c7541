#pragma once
// Small pieces the windows of kestrix share. UI thread only.
#include <QMessageBox>
#include <QObject>
#include <QString>

#include <functional>
#include <string>
#include <string_view>

class QDialog;
class QDialogButtonBox;
class QLineEdit;
class QMenu;

inline QString Utf8(const char* Text) { return QString::fromUtf8(Text); }

// A message box with Text, Caption and Icon. The texts' "\n\r" line breaks
// show as one line break, and no other carriage return shows as a glyph; the
// text is plain (a name in it never reads as markup).
QMessageBox::StandardButton ShowMessage(QWidget* Parent, const QString& Text, const QString& Caption,
                                        QMessageBox::Icon Icon,
                                        QMessageBox::StandardButtons Buttons = QMessageBox::Ok);

// What may be typed into a field: the filter refuses typed characters, and
// only typed ones, so a longer or other text filled in from a file stays
// whole (a widget's own length limit would cut it).
enum class TFieldInput {
  Any,
  FileName,  // not \ / : * ? " < > | or the dot
  Digits,    // printable characters other than 0 to 9 refused; the blank passes
};
// Filters what is typed into Edit; MaxLength > 0 also stops typing at that
// many characters. The filter belongs to Edit.
void RestrictTyping(QLineEdit* Edit, TFieldInput Input, int MaxLength = 0);

// Fills Menu with a template library: a sub-menu (folder image) for every
// sub-folder, to any depth, and an item (template image) for every file whose
// extension is exactly Extension (".tpl"; letter case counts). Captions are
// the names without extension, shown as written ("&" is no accelerator),
// sorted by name; hidden entries and folders named "images" (any case) are
// left out. Choosing an item runs Choose with the template's full path; the
// item's data holds that path too. Folder ends with "/". The camera files'
// menu lists "images" folders too (SkipImages false): there they are groups.
void FillTemplateMenu(QMenu* Menu, const std::string& Folder, std::string_view Extension,
                      const std::function<void(const std::string& Path)>& Choose, bool SkipImages = true);

// Empties a menu before it is filled again: its items and its sub-menus,
// which QMenu::clear leaves behind as the menu's children.
void ClearMenu(QMenu* Menu);

// The OK and "Отмена" buttons of a dialog that writes something: OK (the
// default button, Enter) runs Accept, which ends the dialog itself; "Отмена"
// rejects it. Named btnOK and btnCancel, with their hints.
QDialogButtonBox* OkCancelButtons(QDialog* Dialog, const std::function<void()>& Accept);
