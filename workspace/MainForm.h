#pragma once
// TfrmMain, the window of kestrix: the configuration tree read from the
// workspace's "cfg/IPCams" (camera groups as folders, cameras as ".cam"
// files) and "cfg/Views" (view groups, ".vw" views), written straight to disk
// by every operation of the tree, and the page of the selected node in the
// right pane. UI thread only.
#include <QMainWindow>
#include <QTreeWidget>

#include <cstdint>
#include <functional>
#include <string>

class QAction;
class QLabel;
class QUrl;
class TfrmNewCam;
class TfrmNewView;

// The kind of a tree node (kept in the node as its data).
enum TNodeKind : std::uint8_t {
  nkRoot = 0,
  nkCameras = 4,
  nkCameraGroup = 5,
  nkViewGroup = 6,
  nkCamera = 7,
  nkLiveVideo = 8,
  nkArchive = 9,
  nkViews = 10,
  nkView = 11,
};

TNodeKind NodeKind(const QTreeWidgetItem* Node);

// The tree: natural order among siblings, rename in place and dragging of
// nodes, both decided by its owner.
class TConfigTree : public QTreeWidget {
 public:
  explicit TConfigTree(QWidget* Parent);
  bool Editing() const { return state() == QAbstractItemView::EditingState; }
  // Whether Dragged may be dropped onto Target, and the drop itself.
  std::function<bool(QTreeWidgetItem* Dragged, QTreeWidgetItem* Target)> CanDrop;
  std::function<void(QTreeWidgetItem* Dragged, QTreeWidgetItem* Target)> Drop;
  // A name typed in place (the node keeps its text until the owner takes it).
  std::function<void(QTreeWidgetItem* Node, const QString& Typed)> Renamed;
  // The Delete key while no text is being edited.
  std::function<void()> DeletePressed;

 protected:
  void keyPressEvent(QKeyEvent* Event) override;
  void dragEnterEvent(QDragEnterEvent* Event) override;
  void dragMoveEvent(QDragMoveEvent* Event) override;
  void dropEvent(QDropEvent* Event) override;
};

class TfrmMain : public QMainWindow {
 public:
  explicit TfrmMain(QWidget* Parent = nullptr);
  ~TfrmMain() override;

  TConfigTree* Tree() const { return trvwMain; }
  QWidget* Page() const { return FPage; }
  QString StatusText() const;
  QString HeaderText() const;

  // The path of a node: a folder path ends with "/"; "" for other pairings.
  std::string GetFullNodePath(const QTreeWidgetItem* Node) const;
  // The last node in tree order whose path is Path exactly; null for none.
  QTreeWidgetItem* FindNodeByPath(const std::string& Path) const;
  // The status bar: the selected node's ancestors from the top, then Text,
  // each followed by " \ ".
  void UpdateStatusBarText(const QString& Text);
  // Selects Node once the running handler has returned.
  void PostSelect(QTreeWidgetItem* Node);

  // Runs the add-camera dialog modally (tests fill it in and press OK).
  std::function<int(TfrmNewCam& Dialog)> RunNewCamDialog;
  // Runs the add-view dialog modally (tests fill it in and press OK).
  std::function<int(TfrmNewView& Dialog)> RunNewViewDialog;
  // Opens a URL with the desktop (help pages, the web site); tests replace it.
  std::function<bool(const QUrl& Url)> OpenUrl;

  QAction *AAddCam, *ARenameCam, *AAddView, *ARenameView, *AAddGroup, *ARenameGroup, *ADel, *AExit,
      *AHelp, *AGoSite, *AAbout;

  // The operations of the tree, also run by the actions.
  void AddGroup();
  void AddCamera();
  void AddView();
  void DeleteNode();
  void StartRename();
  bool RenameNode(QTreeWidgetItem* Node, const QString& Typed);
  bool CanDrop(QTreeWidgetItem* Dragged, QTreeWidgetItem* Target) const;
  void DropNode(QTreeWidgetItem* Dragged, QTreeWidgetItem* Target);
  void ShowHelp();
  void GoSite();
  void About();

 protected:
  void changeEvent(QEvent* Event) override;

 private:
  void LoadTree();
  void LoadFolder(const std::string& Folder, QTreeWidgetItem* Parent, bool Cameras);
  QTreeWidgetItem* AddNode(QTreeWidgetItem* Parent, const QString& Text, TNodeKind Kind, bool Loaded = true);
  QTreeWidgetItem* AddCameraNode(QTreeWidgetItem* Parent, const QString& Name);
  void SelectionChanged(QTreeWidgetItem* Node);
  void ClosePage();
  void OpenPage(QTreeWidgetItem* Node);
  void SetActionsFor(TNodeKind Kind);

  std::string FConfigPath, FCamerasPath, FViewsPath;  // found or created at start; "" when impossible
  TConfigTree* trvwMain = nullptr;
  QLabel* lblRightHeader = nullptr;
  QWidget* FPageHost = nullptr;
  QWidget* FPage = nullptr;
  QLabel* FStatus = nullptr;
  // Tells the open page that its node's file was renamed in the tree.
  std::function<void(QTreeWidgetItem* Node, const std::string& NewPath)> FPageRenamed;
};
