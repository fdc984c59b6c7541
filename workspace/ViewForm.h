#pragma once
// TfrmView, the page of a view node: the view read from its file into a white
// scroll box and made active at once, so its cameras run; "Закрепить"
// (ticked: cameras run, layout fixed; not ticked: cameras stopped, layout
// editable) and "Сохранить" (writes the layout as it stands; a failure is
// reported and the file keeps the last good layout). Closing the page frees
// the view and its cameras. UI thread only.
#include <QWidget>

#include <string>

class QAction;
class QScrollArea;
class TView;

class TfrmView : public QWidget {
 public:
  explicit TfrmView(QWidget* Parent = nullptr);

  // The view file; a file renamed while the page is open is saved under its
  // new name, and the view is named after it.
  void SetViewFile(const std::string& Path);
  const std::string& ViewFile() const { return FViewFile; }
  // Reads the view file into the view (a missing file leaves an empty view)
  // and makes it active.
  void OpenView();
  // Writes the view to its file; false (with a message shown) on failure.
  bool SaveView();

  TView* View() const { return FView; }
  QScrollArea* ScrollBox() const { return FScroll; }
  QAction *ALock, *ASave;

 private:
  std::string FViewFile;
  QScrollArea* FScroll = nullptr;
  TView* FView = nullptr;
};
