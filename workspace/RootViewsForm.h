#pragma once
// TfrmRootViews, the view list page of the views root and of a view group:
// one labelled preview of every view file below the folder, sub-groups
// included, in a column that scrolls. Double-clicking a preview asks for that
// view's node (the owner selects it once the click has been handled). UI
// thread only.
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QLabel;
class QScrollArea;
class TFolderWalk;
class TViewThumbnail;

class TfrmRootViews : public QWidget {
 public:
  explicit TfrmRootViews(QWidget* Parent = nullptr);

  // The folder of the page's node, ending with "/"; listed when the page shows.
  void SetFolder(const std::string& Folder) { FFolder = Folder; }
  const std::string& Folder() const { return FFolder; }
  // Lists the folder again: the views found depth first, hidden entries left
  // out, files whose extension is exactly ".vw".
  void ShowViews();

  // Runs, from the double-click's handler, with the view file of a preview.
  std::function<void(const std::string& ViewFile)> OnSelectView;

  // What the page shows, in order.
  const std::vector<QLabel*>& Labels() const { return FLabels; }
  const std::vector<TViewThumbnail*>& Previews() const { return FPreviews; }
  QScrollArea* ScrollBox() const { return FScroll; }

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  void AddViews(const std::string& Folder, TFolderWalk& Walk);
  void AddView(const std::string& File);

  std::string FFolder;
  QScrollArea* FScroll = nullptr;
  QWidget* FColumn = nullptr;  // the scroll box's content
  int FTop = 10;               // where the next label goes
  std::vector<QLabel*> FLabels;
  std::vector<TViewThumbnail*> FPreviews;
};
