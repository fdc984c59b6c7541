#pragma once
// Answers the modal message boxes a window opens during a widget test.
#include <QApplication>
#include <QMessageBox>
#include <QTextDocument>
#include <QTimer>

#include <functional>
#include <vector>

namespace kxtest {

// What a modal message box said before the test answered it.
struct TShownBox {
  QString Title;
  QString Text;
  QMessageBox::Icon Icon = QMessageBox::NoIcon;
  QString Seen;  // Text as a person reads it: markup taken as markup where the box does
};

// The text of Box as its label shows it.
inline QString SeenText(const QMessageBox& Box) {
  const bool markup = Box.textFormat() == Qt::RichText ||
                      (Box.textFormat() == Qt::AutoText && Qt::mightBeRichText(Box.text()));
  if (!markup) return Box.text();
  QTextDocument document;
  document.setHtml(Box.text());
  return document.toPlainText();
}

// Runs Action; every modal message box it opens is recorded and ended with
// Answer (OK by default; Cancel to decline a question).
inline std::vector<TShownBox> RunAnsweringBoxes(const std::function<void()>& Action,
                                                QMessageBox::StandardButton Answer = QMessageBox::Ok) {
  std::vector<TShownBox> shown;
  QTimer poll;
  poll.setInterval(5);
  QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      shown.push_back({box->windowTitle(), box->text(), box->icon(), SeenText(*box)});
      box->done(Answer);
    }
  });
  poll.start();
  Action();
  return shown;
}

}  // namespace kxtest
