/*
 * Runs the main window: a tree that mirrors the workspace's folders and camera and view files, and
 * beside it a page for the selected node. A node stores just its text and kind; its path is
 * computed from its ancestors by GetFullNodePath whenever it is needed. Adding, renaming, moving
 * and deleting change the disk first and the tree only on success, so the two stay in step. The
 * tree class knows nothing of files and hands drops, deletions and typed names to the window
 * through callbacks. Selecting a node destroys the old page and opens a new one, so code running
 * inside a page must not select directly but go through PostSelect.
 */
#include "MainForm.h"

#include "ArchiveForm.h"
#include "Encoding.h"
#include "FilesUtils.h"
#include "IPCamCore.h"
#include "IPCamForm.h"
#include "IniFile.h"
#include "LiveVideo.h"
#include "NewCamForm.h"
#include "NewViewForm.h"
#include "RootViewsForm.h"
#include "StringUtils.h"
#include "Texts.h"
#include "ViewForm.h"
#include "WidgetUtils.h"
#include "Workspace.h"
#include "WorkspaceFiles.h"
#include "WorkspaceUi.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDragMoveEvent>
#include <QKeyEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

#include <cstdio>

namespace {

// The node's TNodeKind is kept under this role in column 0; AddNode writes it and NodeKind reads
// it back.
constexpr int kKindRole = Qt::UserRole;

// Image list of the tree: 0 configuration, 1 closed folder, 2 open folder,
// 3 camera, 4 live video, 5 archive, 6 view.
QIcon TreeImage(int Index) {
  QStyle* style = QApplication::style();
  switch (Index) {
    case 0: return style->standardIcon(QStyle::SP_ComputerIcon);
    case 1: return style->standardIcon(QStyle::SP_DirClosedIcon);
    case 2: return style->standardIcon(QStyle::SP_DirOpenIcon);
    case 3: return style->standardIcon(QStyle::SP_DesktopIcon);
    case 4: return style->standardIcon(QStyle::SP_MediaPlay);
    case 5: return style->standardIcon(QStyle::SP_DriveHDIcon);
    default: return style->standardIcon(QStyle::SP_FileDialogDetailedView);
  }
}

// An icon showing Normal normally and Selected while the node is selected.
QIcon NodeIcon(int Normal, int Selected) {
  QIcon icon = TreeImage(Normal);
  if (Selected != Normal) {
    // Qt picks the pixmap by mode, so adding the second picture under QIcon::Selected in the same
    // sizes lets the tree swap them by itself.
    for (const QSize& size : icon.availableSizes()) icon.addPixmap(TreeImage(Selected).pixmap(size), QIcon::Selected);
  }
  return icon;
}

// Groups are the folders a user makes. The fixed cameras and views nodes are folders too, but
// don't count: they can't be renamed, dragged or deleted.
bool IsGroup(TNodeKind Kind) { return Kind == nkCameraGroup || Kind == nkViewGroup; }

// The name a new camera or view is offered in Folder: Base, or Base with the
// first free number, as a file Base + Extension.
QString ProposedName(const std::string& Folder, const char* Base, const char* Extension) {
  // Uniqueness is tested on the full path, extension included; folder and extension are then
  // stripped to leave the bare name for the dialog.
  return AnsiToQString(ExtractNameOnly(UniqueFileName(Folder + QStringToAnsi(Utf8(Base)) + Extension)));
}

// Siblings stand in natural order of their Windows-1251 texts.
class TNodeItem : public QTreeWidgetItem {
 public:
  using QTreeWidgetItem::QTreeWidgetItem;
  // The tree's sorting calls this, so it decides where a node lands on insertion and after its
  // text changes.
  bool operator<(const QTreeWidgetItem& Other) const override {
    // A camera's two fixed children keep their order: live video first.
    const int kind = data(0, kKindRole).toInt(), otherKind = Other.data(0, kKindRole).toInt();
    // Compares the enum values themselves, so nkLiveVideo must stay below nkArchive in TNodeKind.
    // AddCamera counts on live video being a camera's first child.
    if ((kind == nkLiveVideo || kind == nkArchive) && (otherKind == nkLiveVideo || otherKind == nkArchive))
      return kind < otherKind;
    // In natural order "Gate 2" stands before "Gate 10", where a plain text comparison would put
    // it after.
    return NaturalCompare(QStringToAnsi(text(0)), QStringToAnsi(Other.text(0))) < 0;
  }
};

// Hands a name typed in place to the tree's owner after the editor has
// closed; the node keeps its text until the owner accepts the new one.
class TRenameDelegate : public QStyledItemDelegate {
 public:
  // The tree is also the delegate's QObject parent, so FTree outlives the delegate's use of it.
  explicit TRenameDelegate(TConfigTree* Tree) : QStyledItemDelegate(Tree), FTree(Tree) {}
  // Deliberately leaves the model alone. The text changes later in RenameNode, after the file
  // itself has been renamed.
  void setModelData(QWidget* Editor, QAbstractItemModel*, const QModelIndex& Index) const override {
    auto* edit = qobject_cast<QLineEdit*>(Editor);
    QTreeWidgetItem* node = FTree->itemFromIndex(Index);
    if (!edit || !node || !FTree->Renamed) return;
    const QString typed = edit->text();
    // The text is copied because the editor will be gone by then. The persistent index turns
    // invalid if the node is removed in the meantime, and with FTree as context the call is
    // dropped if the tree is destroyed.
    QTimer::singleShot(0, FTree, [Tree = FTree, Node = QPersistentModelIndex(Index), typed] {
      if (QTreeWidgetItem* item = Node.isValid() ? Tree->itemFromIndex(Node) : nullptr) Tree->Renamed(item, typed);
    });
  }

 private:
  TConfigTree* FTree;
};

}  // namespace

// A null node reads as nkRoot. Callers for whom the difference matters must test the pointer as
// well, as GetFullNodePath does for parents.
TNodeKind NodeKind(const QTreeWidgetItem* Node) {
  return static_cast<TNodeKind>(Node ? Node->data(0, kKindRole).toInt() : nkRoot);
}

// ---- TConfigTree ----

TConfigTree::TConfigTree(QWidget* Parent) : QTreeWidget(Parent) {
  setObjectName(QStringLiteral("trvwMain"));
  setHeaderHidden(true);
  setRootIsDecorated(false);
  setIndentation(19);
  setMouseTracking(true);  // hot tracking
  setDragEnabled(true);
  setAcceptDrops(true);
  setDropIndicatorShown(true);
  setDragDropMode(QAbstractItemView::DragDrop);
  // Editing in place starts with the platform's edit key or a click on the already selected node;
  // the item flags set in AddNode decide which nodes allow it.
  setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
  setItemDelegate(new TRenameDelegate(this));
  // Sorting stays on, so nodes may be added in any order and move to their place by TNodeItem's
  // comparison. Child positions can therefore shift when a text changes.
  setSortingEnabled(true);
  sortByColumn(0, Qt::AscendingOrder);
  SetExplorerTheme(this);
}

void TConfigTree::keyPressEvent(QKeyEvent* Event) {
  // While a name is being edited, Delete belongs to the editor. On a fixed node the callback has
  // no effect, because DeleteNode checks the kind itself.
  if (Event->key() == Qt::Key_Delete && Event->modifiers() == Qt::NoModifier && !Editing() && DeletePressed) {
    DeletePressed();
    return;
  }
  QTreeWidget::keyPressEvent(Event);
}

void TConfigTree::dragEnterEvent(QDragEnterEvent* Event) {
  // Drags from other windows and programs are refused: a drop here means moving one of this tree's
  // own nodes.
  if (Event->source() == this) Event->acceptProposedAction();
  else Event->ignore();
}

void TConfigTree::dragMoveEvent(QDragMoveEvent* Event) {
  QTreeWidgetItem* target = itemAt(Event->position().toPoint());
  // The current node is taken for the dragged one, here and in dropEvent. CanDrop is asked again
  // at each move, so the cursor shows whether the node under it will accept.
  if (Event->source() == this && CanDrop && CanDrop(currentItem(), target)) Event->acceptProposedAction();
  else Event->ignore();
}

void TConfigTree::dropEvent(QDropEvent* Event) {
  QTreeWidgetItem* target = itemAt(Event->position().toPoint());
  QTreeWidgetItem* dragged = currentItem();
  // The tree's own move is never used: the owner moves the node after the
  // file or folder has moved.
  Event->setDropAction(Qt::IgnoreAction);
  // The event is accepted with IgnoreAction as its result, so the drag that started it doesn't see
  // a move and Qt won't remove the dragged row by itself.
  Event->accept();
  // Asked once more, because the drop may land on another node than the last move event did.
  if (Event->source() == this && CanDrop && CanDrop(dragged, target) && Drop) Drop(dragged, target);
}

// ---- TfrmMain ----

TfrmMain::TfrmMain(QWidget* Parent) : QMainWindow(Parent) {
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(Utf8(kAppTitle));
  setMinimumSize(400, 300);
  QFont font = this->font();
  AssignSystemFont(font);
  setFont(font);
  // The outside world is reached through these three members, so that they can be replaced by
  // assignment, for instance to run without a user at the desktop.
  OpenUrl = [](const QUrl& Url) { return QDesktopServices::openUrl(Url); };
  RunNewCamDialog = [](TfrmNewCam& Dialog) { return Dialog.exec(); };
  RunNewViewDialog = [](TfrmNewView& Dialog) { return Dialog.exec(); };

  // Hint may be null, which leaves the action with Qt's default tool tip and no status tip.
  auto action = [this](const char* Caption, const char* Hint, int Image, const char* Name) {
    auto* a = new QAction(Utf8(Caption), this);
    a->setObjectName(QString::fromLatin1(Name));
    if (Hint) {
      a->setToolTip(Utf8(Hint));
      a->setStatusTip(Utf8(Hint));
    }
    // Image is an index into kImages, 0 to 4; a negative value means no icon. Adding a picture
    // means extending the array as well.
    if (Image >= 0) {
      static const QStyle::StandardPixmap kImages[] = {QStyle::SP_FileDialogNewFolder, QStyle::SP_FileDialogNewFolder,
                                                       QStyle::SP_FileDialogContentsView, QStyle::SP_TrashIcon,
                                                       QStyle::SP_FileDialogListView};
      a->setIcon(style()->standardIcon(kImages[Image]));
    }
    return a;
  };
  AAddCam = action(kAddCam, kAddCam, 0, "AAddCam");
  // Replaces the picture just set by index with the one camera nodes carry in the tree.
  AAddCam->setIcon(TreeImage(3));
  ARenameCam = action(kRenameCam, nullptr, 2, "ARenameCam");
  AAddView = action(kAddView, kAddView, 4, "AAddView");
  ARenameView = action(kRenameView, nullptr, 2, "ARenameView");
  AAddGroup = action(kAddGroup, kAddGroup, 1, "AAddGroup");
  ARenameGroup = action(kRenameGroup, nullptr, 2, "ARenameGroup");
  ADel = action(kDel, kDel, 3, "ADel");
  AExit = action(kExit, kExitHint, -1, "AExit");
  AExit->setShortcut(Qt::Key_F10);
  AHelp = action(kHelp, nullptr, -1, "AHelp");
  AHelp->setShortcut(Qt::Key_F1);
  AGoSite = action(kGoSite, kGoSiteHint, -1, "AGoSite");
  AAbout = action(kAbout, kAboutHint, -1, "AAbout");

  connect(AAddCam, &QAction::triggered, this, &TfrmMain::AddCamera);
  connect(AAddGroup, &QAction::triggered, this, &TfrmMain::AddGroup);
  connect(AAddView, &QAction::triggered, this, &TfrmMain::AddView);
  // One slot serves the three rename actions. They differ in caption and in the kind of node they
  // are shown for.
  for (QAction* a : {ARenameCam, ARenameView, ARenameGroup}) connect(a, &QAction::triggered, this, &TfrmMain::StartRename);
  connect(ADel, &QAction::triggered, this, &TfrmMain::DeleteNode);
  connect(AExit, &QAction::triggered, this, &QWidget::close);
  connect(AHelp, &QAction::triggered, this, &TfrmMain::ShowHelp);
  connect(AGoSite, &QAction::triggered, this, &TfrmMain::GoSite);
  connect(AAbout, &QAction::triggered, this, &TfrmMain::About);

  // Left: header, toolbar, tree. Right: header over the page.
  auto* left = new QWidget;
  left->setObjectName(QStringLiteral("pnlLeft"));
  auto* leftLayout = new QVBoxLayout(left);
  leftLayout->setContentsMargins(0, 0, 0, 0);
  leftLayout->setSpacing(0);
  auto* leftHeader = new QLabel(Utf8(kRootText));
  leftHeader->setObjectName(QStringLiteral("lblLeftHeader"));
  leftHeader->setMargin(4);
  leftHeader->setStyleSheet(QStringLiteral("font-weight: bold"));
  auto* toolbar = new QToolBar;
  toolbar->setObjectName(QStringLiteral("tlbrTree"));
  toolbar->setIconSize(QSize(16, 16));
  toolbar->addActions({AAddCam, AAddView, AAddGroup, ADel});
  trvwMain = new TConfigTree(left);
  // The context menu is made of the tree's own actions. Hidden ones are left out, so SetActionsFor
  // decides what the menu offers.
  trvwMain->setContextMenuPolicy(Qt::ActionsContextMenu);
  trvwMain->addActions({AAddCam, ARenameCam, AAddView, ARenameView, AAddGroup, ARenameGroup, ADel});
  ADel->setShortcut(Qt::Key_Delete);
  // Limited to the widget that has the focus, so that pressing Delete in a text field of a page
  // doesn't delete the selected node.
  ADel->setShortcutContext(Qt::WidgetShortcut);
  leftLayout->addWidget(leftHeader);
  leftLayout->addWidget(toolbar);
  leftLayout->addWidget(trvwMain);

  auto* right = new QWidget;
  right->setObjectName(QStringLiteral("pnlRight"));
  auto* rightLayout = new QVBoxLayout(right);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  rightLayout->setSpacing(0);
  lblRightHeader = new QLabel(Utf8(kDescriptionText));
  lblRightHeader->setObjectName(QStringLiteral("lblRightHeader"));
  lblRightHeader->setMargin(4);
  lblRightHeader->setStyleSheet(QStringLiteral("font-weight: bold"));
  lblRightHeader->setTextFormat(Qt::PlainText);  // node names come from the disk: never markup
  FPageHost = new QWidget;
  FPageHost->setObjectName(QStringLiteral("pnlPage"));
  auto* pageLayout = new QVBoxLayout(FPageHost);
  pageLayout->setContentsMargins(0, 0, 0, 0);
  rightLayout->addWidget(lblRightHeader);
  rightLayout->addWidget(FPageHost, 1);

  auto* splitter = new QSplitter;
  splitter->addWidget(left);
  splitter->addWidget(right);
  // When the window grows, the page takes the extra width and the tree keeps its own.
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({200, 800});
  setCentralWidget(splitter);

  FStatus = new QLabel;
  FStatus->setObjectName(QStringLiteral("lblStatus"));
  FStatus->setTextFormat(Qt::PlainText);
  statusBar()->addWidget(FStatus, 1);

  QMenu* file = menuBar()->addMenu(Utf8(kFileMenu));
  file->addAction(AExit);
  QMenu* help = menuBar()->addMenu(Utf8(kHelpMenu));
  help->addActions({AHelp, AGoSite, AAbout});

  trvwMain->CanDrop = [this](QTreeWidgetItem* Dragged, QTreeWidgetItem* Target) { return CanDrop(Dragged, Target); };
  trvwMain->Drop = [this](QTreeWidgetItem* Dragged, QTreeWidgetItem* Target) { DropNode(Dragged, Target); };
  trvwMain->DeletePressed = [this] { DeleteNode(); };
  trvwMain->Renamed = [this](QTreeWidgetItem* Node, const QString& Typed) { RenameNode(Node, Typed); };
  // The selection alone drives the pages: whatever makes another node current, mouse, keyboard or
  // code, ends up in SelectionChanged.
  connect(trvwMain, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* Current) { SelectionChanged(Current); });
  // An expanded group shows the open folder whether selected or not; collapsing it brings back the
  // closed one for both states.
  connect(trvwMain, &QTreeWidget::itemExpanded, this, [](QTreeWidgetItem* Node) {
    if (IsGroup(NodeKind(Node))) Node->setIcon(0, NodeIcon(2, 2));
  });
  connect(trvwMain, &QTreeWidget::itemCollapsed, this, [](QTreeWidgetItem* Node) {
    if (IsGroup(NodeKind(Node))) Node->setIcon(0, NodeIcon(1, 1));
  });

  LoadTree();
}

TfrmMain::~TfrmMain() {
  // The page goes first, while the tree and labels its callbacks use still exist.
  ClosePage();
  // Clearing the tree changes the current node. With signals on, that would reach SelectionChanged
  // and open pages in a window being destroyed.
  trvwMain->blockSignals(true);
  trvwMain->clear();
}

void TfrmMain::changeEvent(QEvent* Event) {
  // The desktop's font again after a change of the system's settings.
  if (Event->type() == QEvent::ApplicationFontChange) {
    // setFont raises FontChange, which is a different event from the one tested here, so this
    // doesn't call itself.
    QFont font = this->font();
    AssignSystemFont(font);
    setFont(font);
  }
  QMainWindow::changeEvent(Event);
}

QString TfrmMain::StatusText() const { return FStatus->text(); }
QString TfrmMain::HeaderText() const { return lblRightHeader->text(); }

// ---- Loading ----

QTreeWidgetItem* TfrmMain::AddNode(QTreeWidgetItem* Parent, const QString& Text, TNodeKind Kind, bool Loaded) {
  auto* node = Parent ? new TNodeItem(Parent) : new TNodeItem(trvwMain);
  node->setText(0, Text);
  node->setData(0, kKindRole, int(Kind));
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  // Being editable and draggable goes with having a file or folder that the user named. The fixed
  // nodes and a camera's two children are neither.
  if (IsGroup(Kind) || Kind == nkCamera || Kind == nkView) flags |= Qt::ItemIsEditable | Qt::ItemIsDragEnabled;
  // Drops are allowed on nodes that stand for folders, the two fixed ones included. Whether the
  // dragged kind suits the target is left to CanDrop.
  if (IsGroup(Kind) || Kind == nkCameras || Kind == nkViews) flags |= Qt::ItemIsDropEnabled;
  node->setFlags(flags);
  switch (Kind) {
    case nkRoot: node->setIcon(0, NodeIcon(0, 0)); break;
    case nkCameras:
    case nkCamera: node->setIcon(0, NodeIcon(3, 3)); break;
    case nkCameraGroup:
    // With Loaded set, a group shows the open folder while selected. A group just created keeps
    // the closed one until it is expanded.
    case nkViewGroup: node->setIcon(0, Loaded ? NodeIcon(1, 2) : NodeIcon(1, 1)); break;
    case nkLiveVideo: node->setIcon(0, NodeIcon(4, 4)); break;
    case nkArchive: node->setIcon(0, NodeIcon(5, 5)); break;
    case nkViews:
    case nkView: node->setIcon(0, NodeIcon(6, 6)); break;
  }
  return node;
}

// The two children have no files of their own in the workspace; GetFullNodePath derives their
// paths from the camera node above them.
QTreeWidgetItem* TfrmMain::AddCameraNode(QTreeWidgetItem* Parent, const QString& Name) {
  QTreeWidgetItem* node = AddNode(Parent, Name, nkCamera);
  AddNode(node, Utf8(kLiveVideoText), nkLiveVideo);
  AddNode(node, Utf8(kArchiveText), nkArchive);
  return node;
}

void TfrmMain::LoadTree() {
  FConfigPath = ConfigFolder();
  FCamerasPath = CamerasFolder();
  FViewsPath = ViewsFolder();
  QTreeWidgetItem* root = AddNode(nullptr, Utf8(kRootText), nkRoot);
  QTreeWidgetItem* cameras = AddNode(root, Utf8(kCamerasText), nkCameras);
  QTreeWidgetItem* views = AddNode(root, Utf8(kViewsText), nkViews);
  root->setExpanded(true);
  // An empty path means there is no such folder; the fixed node is still shown, without children.
  if (!FCamerasPath.empty()) LoadFolder(FCamerasPath, cameras, true);
  cameras->setExpanded(true);
  if (!FViewsPath.empty()) LoadFolder(FViewsPath, views, false);
  views->setExpanded(true);
  // Must stay last: it fires SelectionChanged, which needs the paths set above and opens the
  // root's page.
  trvwMain->setCurrentItem(root);
}

// Walks the folder recursively and adds nodes as it goes. Cameras tells which side is loaded, and
// with it the kind of group and the file extension looked for.
void TfrmMain::LoadFolder(const std::string& Folder, QTreeWidgetItem* Parent, bool Cameras) {
  // One walk object is shared by all levels, since it has to know the folders entered so far to
  // stop a link from leading into an endless loop.
  TFolderWalk walk(Folder);
  const std::function<void(const std::string&, QTreeWidgetItem*)> load = [&](const std::string& Dir,
                                                                           QTreeWidgetItem* Node) {
    // Names the code page cannot spell are left out by the listing: they could
    // not be opened again by their name.
    for (const std::string& name : ListFolder(Dir, TListFilter::Both)) {
      if (name.empty() || name.front() == '.') continue;  // hidden
      const std::string path = Dir + name;
      // Folders are tested first, so a folder named "Yard.cam" becomes a group and not a camera.
      if (DirectoryExists(path)) {
        if (!walk.Enter(path)) continue;  // a link back up, or below a link
        // The slash has to be added here: load joins Dir and a name without a separator.
        load(path + "/", AddNode(Node, AnsiToQString(name), Cameras ? nkCameraGroup : nkViewGroup));
        // Must match the successful Enter above; the skipping branch has not entered and so
        // doesn't leave.
        walk.Leave();
      } else if (ExtractFileExt(name) == (Cameras ? ".cam" : ".vw")) {
        const QString text = AnsiToQString(ExtractNameOnly(name));
        if (Cameras) AddCameraNode(Node, text);
        else AddNode(Node, text, nkView);
      }
    }
  };
  load(Folder, Parent);
}

// ---- Paths and the status bar ----

std::string TfrmMain::GetFullNodePath(const QTreeWidgetItem* Node) const {
  if (!Node) return {};
  const TNodeKind kind = NodeKind(Node);
  const QTreeWidgetItem* parent = Node->parent();
  const TNodeKind parentKind = NodeKind(parent);
  const std::string text = QStringToAnsi(Node->text(0));
  switch (kind) {
    case nkRoot: return parent ? "" : FConfigPath;
    // The pointer is tested as well as the kind, because NodeKind reports a missing parent as
    // nkRoot.
    case nkCameras: return parent && parentKind == nkRoot ? FCamerasPath : "";
    case nkViews: return parent && parentKind == nkRoot ? FViewsPath : "";
    case nkCameraGroup:
    case nkViewGroup:
      if (!parent || !(parentKind == nkCameras || parentKind == nkViews || IsGroup(parentKind))) return {};
      return GetFullNodePath(parent) + text + "/";
    case nkCamera:
      if (!parent || !(parentKind == nkCameras || IsGroup(parentKind))) return {};
      return GetFullNodePath(parent) + text + ".cam";
    case nkView:
      if (!parent || !(parentKind == nkViews || IsGroup(parentKind))) return {};
      return GetFullNodePath(parent) + text + ".vw";
    // A live video node has the same path as its camera: the camera file, which the live page
    // loads.
    case nkLiveVideo: return parentKind == nkCamera && parent ? GetFullNodePath(parent) : "";
    case nkArchive:
      if (!parent || parentKind != nkCamera) return {};
      // Where the camera records: its name and folder as the camera keeps them.
      return CameraFileRecordFolder(GetFullNodePath(parent));
  }
  return {};
}

QTreeWidgetItem* TfrmMain::FindNodeByPath(const std::string& Path) const {
  QTreeWidgetItem* found = nullptr;
  // Runs through the whole tree and keeps the last match; null means none. A camera file matches
  // both the camera and its live video node, and the latter comes later, so it is the one
  // returned. A view file has a single node.
  for (QTreeWidgetItemIterator it(trvwMain); *it; ++it) {
    if (GetFullNodePath(*it) == Path) found = *it;
  }
  return found;
}

void TfrmMain::UpdateStatusBarText(const QString& Text) {
  QStringList parts;
  if (QTreeWidgetItem* node = trvwMain->currentItem()) {
    for (QTreeWidgetItem* p = node->parent(); p; p = p->parent()) parts.prepend(p->text(0));
  }
  parts.append(Text);
  QString text;
  for (const QString& part : parts) text += part + QStringLiteral(" \\ ");
  FStatus->setText(text);
}

// Selecting destroys the current page, and the request may come from that very page, as with a
// click on a preview. The zero timer lets the caller return first.
void TfrmMain::PostSelect(QTreeWidgetItem* Node) {
  // A null Node gives an invalid index and then nothing is selected; the same happens if the node
  // is deleted before the timer fires.
  QTimer::singleShot(0, this, [this, Node = QPersistentModelIndex(trvwMain->indexFromItem(Node))] {
    if (Node.isValid()) trvwMain->setCurrentIndex(Node);
  });
}

// ---- Selection and pages ----

void TfrmMain::SetActionsFor(TNodeKind Kind) {
  const bool cameraSide = Kind == nkCameras || Kind == nkCameraGroup;
  const bool viewSide = Kind == nkViews || Kind == nkViewGroup;
  AAddGroup->setVisible(cameraSide || viewSide);
  ARenameGroup->setVisible(IsGroup(Kind));
  AAddCam->setVisible(cameraSide);
  ARenameCam->setVisible(Kind == nkCamera);
  AAddView->setVisible(viewSide);
  ARenameView->setVisible(Kind == nkView);
  ADel->setVisible(IsGroup(Kind) || Kind == nkCamera || Kind == nkView);
  // Disabled as well as hidden, so that its Delete shortcut is off on nodes that can't be deleted.
  ADel->setEnabled(ADel->isVisible());
}

void TfrmMain::ClosePage() {
  // The rename callback holds a bare pointer to the page and has to go before the page does.
  FPageRenamed = nullptr;
  if (!FPage) return;
  QWidget* page = FPage;
  // Cleared before the delete, so that anything run by the page's destructor doesn't find a
  // half-destroyed page in FPage.
  FPage = nullptr;
  delete page;
}

void TfrmMain::SelectionChanged(QTreeWidgetItem* Node) {
  // Without a current node there is nothing to show, and the page is left as it is.
  if (!Node) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  UpdateStatusBarText(Node->text(0));
  lblRightHeader->setText(Node->text(0));
  // The old page goes before the new one is made. A live video page disconnects in its destructor,
  // so its camera is released before another page opens.
  ClosePage();
  SetActionsFor(NodeKind(Node));
  OpenPage(Node);
  QApplication::restoreOverrideCursor();
}

// Makes the page that suits the node's kind and stores it in FPage. Kinds whose node can be
// renamed also set FPageRenamed, so that RenameNode can pass on the new path; live video and
// archive nodes can't be edited and set none.
void TfrmMain::OpenPage(QTreeWidgetItem* Node) {
  FPageRenamed = nullptr;
  const std::string path = GetFullNodePath(Node);
  if (NodeKind(Node) == nkCamera) {
    auto* page = new TfrmIPCam(FPageHost);
    page->SetCameraFile(path);
    page->OnSaved = [this, Node](const QString& Name, const std::string&) {
      // The saved name is applied only while a camera node is current, since header and status bar
      // describe the current node.
      if (NodeKind(trvwMain->currentItem()) != nkCamera) return;
      Node->setText(0, Name);
      lblRightHeader->setText(Name);
      UpdateStatusBarText(Name);
    };
    FPageRenamed = [page](QTreeWidgetItem* Renamed, const std::string& NewPath) {
      page->Renamed(Renamed->text(0), NewPath);
    };
    FPage = page;
  } else if (NodeKind(Node) == nkLiveVideo) {
    auto* page = new TfrmLiveVideo(FPageHost);
    page->SetCameraFile(path);
    FPage = page;
    // Placed and shown before StartCam, so that the video panel has a real size when the picture
    // is laid out.
    FPageHost->layout()->addWidget(page);
    page->show();
    page->StartCam();
    return;
  } else if (NodeKind(Node) == nkArchive) {
    auto* page = new TfrmArchive(FPageHost);
    page->SetArchiveFolder(path);
    FPage = page;
    FPageHost->layout()->addWidget(page);
    page->show();
    // The date is set first, because triggering AShowFiles lists the recordings for the date the
    // page holds.
    page->SetDate(Date());
    page->AShowFiles->trigger();
    return;
  } else if (NodeKind(Node) == nkViews || NodeKind(Node) == nkViewGroup) {
    auto* page = new TfrmRootViews(FPageHost);
    page->SetFolder(path);
    // The click comes from inside this page, and selecting the view deletes the page, hence
    // PostSelect and not a direct selection.
    page->OnSelectView = [this](const std::string& ViewFile) { PostSelect(FindNodeByPath(ViewFile)); };
    // The previews name their files by path: a renamed group is listed again.
    FPageRenamed = [page](QTreeWidgetItem*, const std::string& NewPath) {
      // RenameNode passes a group's path without the closing slash, while the page was first given
      // one with it.
      page->SetFolder(IncludeTrailingPathDelimiter(NewPath));
      page->ShowViews();
    };
    FPage = page;
  } else if (NodeKind(Node) == nkView) {
    auto* page = new TfrmView(FPageHost);
    page->SetViewFile(path);
    FPageRenamed = [page](QTreeWidgetItem*, const std::string& NewPath) { page->SetViewFile(NewPath); };
    FPage = page;
    FPageHost->layout()->addWidget(page);
    page->show();
    page->OpenView();
    return;
  } else {
    // Pages of other kinds are not there yet: the empty page.
    FPage = new QWidget(FPageHost);
    FPage->setObjectName(QStringLiteral("pgEmpty"));
  }
  // The common ending for pages that need no further call once shown; the other branches have
  // returned by now.
  FPageHost->layout()->addWidget(FPage);
  FPage->show();
}

// ---- Operations ----

void TfrmMain::AddGroup() {
  QTreeWidgetItem* selected = trvwMain->currentItem();
  const TNodeKind kind = NodeKind(selected);
  if (!selected || !(kind == nkCameras || kind == nkViews || IsGroup(kind))) return;
  const std::string folder = GetFullNodePath(selected);
  const std::string path = UniqueFolderName(folder + QStringToAnsi(Utf8(kNewGroupName)));
  const std::string name = ExtractFileName(path);
  // UniqueFolderName gives a path without a closing slash, so one is added here; the bare form was
  // needed to extract the name.
  if (folder.empty() || !ForceFolder(path + "/")) {
    ShowMessage(this, Utf8(kGroupCreateFailed1) + '"' + AnsiToQString(name) + '"' + Utf8(kGroupCreateFailed2),
                Utf8(kGroupCreateCaption), QMessageBox::NoIcon);
    return;
  }
  const bool cameras = kind == nkCameras || kind == nkCameraGroup;
  QTreeWidgetItem* node = AddNode(selected, AnsiToQString(name), cameras ? nkCameraGroup : nkViewGroup, false);
  selected->setExpanded(true);
  // The new group becomes current before editing starts, so when the typed name arrives,
  // RenameNode also updates the header, the status bar and the page.
  trvwMain->setCurrentItem(node);
  trvwMain->editItem(node);
}

void TfrmMain::AddCamera() {
  QTreeWidgetItem* selected = trvwMain->currentItem();
  const TNodeKind kind = NodeKind(selected);
  // The action is hidden elsewhere, but the slot checks the kind again and doesn't count on that.
  if (!selected || !(kind == nkCameras || kind == nkCameraGroup)) return;
  const std::string folder = GetFullNodePath(selected);
  TfrmNewCam dialog(this);
  dialog.SetTargetFolder(folder);
  dialog.SetCameraName(ProposedName(folder, kNewCameraName, ".cam"));
  if (RunNewCamDialog(dialog) != QDialog::Accepted) return;
  // The dialog writes into the cameras folder when the target has gone.
  QTreeWidgetItem* parent = ExtractFilePath(dialog.CameraFile()) == folder ? selected : trvwMain->topLevelItem(0)->child(0);
  // The name is taken from the file the dialog wrote, not from the one proposed, which the user
  // may have changed.
  QTreeWidgetItem* node = AddCameraNode(parent, AnsiToQString(ExtractNameOnly(dialog.CameraFile())));
  parent->setExpanded(true);
  // Takes the root's first child to be the cameras node. The tree sorts siblings by text, so this
  // depends on how the two captions compare; the same goes for child(1) in AddView.
  trvwMain->topLevelItem(0)->child(0)->setExpanded(true);
  // The first child is the live video node, so a new camera starts showing its picture straight
  // away.
  PostSelect(node->child(0));
  trvwMain->setFocus();
}

void TfrmMain::AddView() {
  QTreeWidgetItem* selected = trvwMain->currentItem();
  const TNodeKind kind = NodeKind(selected);
  if (!selected || !(kind == nkViews || kind == nkViewGroup)) return;
  const std::string folder = GetFullNodePath(selected);
  TfrmNewView dialog(this);
  dialog.SetTargetFolder(folder);
  dialog.SetViewName(ProposedName(folder, kNewViewName, ".vw"));
  if (RunNewViewDialog(dialog) != QDialog::Accepted) return;
  // The dialog writes into the views folder when the target has gone.
  QTreeWidgetItem* views = trvwMain->topLevelItem(0)->child(1);
  QTreeWidgetItem* parent = ExtractFilePath(dialog.ViewFile()) == folder ? selected : views;
  // A view has no child nodes, so the node itself is selected below and its page opens.
  QTreeWidgetItem* node = AddNode(parent, AnsiToQString(ExtractNameOnly(dialog.ViewFile())), nkView);
  parent->setExpanded(true);
  views->setExpanded(true);
  PostSelect(node);
  trvwMain->setFocus();
}

void TfrmMain::DeleteNode() {
  QTreeWidgetItem* node = trvwMain->currentItem();
  const TNodeKind kind = NodeKind(node);
  if (!node || !(IsGroup(kind) || kind == nkCamera || kind == nkView)) return;
  // Delete pressed while a name is being typed must not remove the node under the editor.
  if (trvwMain->Editing()) return;
  const QString name = node->text(0);
  if (ShowMessage(this, Utf8(kDeleteQuestion) + name + QLatin1Char('?'), Utf8(kDeleteCaption),
                  QMessageBox::Question, QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
    return;
  const std::string path = GetFullNodePath(node);
  // A group goes with everything in it; links inside are removed, never
  // followed, so nothing outside the workspace is touched. Recordings live
  // elsewhere and stay.
  const bool deleted = IsGroup(kind) ? DeleteFolder(path) : std::remove(ToFsPath(path).c_str()) == 0;
  if (!deleted) {
    ShowMessage(this, Utf8(kDeleteFailed1) + name + Utf8(kDeleteFailed2), Utf8(kDeleteFailedCaption),
                QMessageBox::NoIcon);
    return;
  }
  // Takes the child nodes along. If the node was current, the tree moves to another one and
  // SelectionChanged replaces the page.
  delete node;
}

void TfrmMain::StartRename() {
  QTreeWidgetItem* node = trvwMain->currentItem();
  const TNodeKind kind = NodeKind(node);
  // Opens the editor and nothing more. The typed name comes back later through the delegate and
  // the tree's Renamed callback to RenameNode.
  if (node && (IsGroup(kind) || kind == nkCamera || kind == nkView)) trvwMain->editItem(node);
}

// Checks the typed name, renames the file or folder, and then updates the node. True means that
// the node now has the wanted name, which includes no change at all; on false the old text is
// still there.
bool TfrmMain::RenameNode(QTreeWidgetItem* Node, const QString& Typed) {
  const TNodeKind kind = NodeKind(Node);
  if (!(IsGroup(kind) || kind == nkCamera || kind == nkView)) return false;
  const QString oldText = Node->text(0);
  // The checks below see the cleaned name, so typing nothing but characters that cleaning removes
  // counts as an empty name.
  const QString name = AnsiToQString(CleanFileName(QStringToAnsi(Typed)));
  const auto refuse = [&](const char* Text, const QString& Caption) {
    ShowMessage(this, Text ? Utf8(Text) : Caption, Text ? Utf8(kError) : Caption, QMessageBox::Critical);
    trvwMain->setFocus();
    return false;
  };
  if (name.trimmed().isEmpty()) {
    return refuse(IsGroup(kind) ? kEmptyGroupName : kind == nkCamera ? kEmptyCameraName : kEmptyViewName, {});
  }
  // Has to precede the test for a taken name, which would otherwise find the node's own file.
  if (name == oldText) return true;
  const std::string oldPath = GetFullNodePath(Node);
  // A group's path ends with a slash, so cutting it after the last slash would give the group
  // itself: "cams/Yard/" needs ParentFolder to become "cams/", while "cams/Gate.cam" gets there
  // with ExtractFilePath.
  const std::string folder = IsGroup(kind) ? ParentFolder(oldPath) : ExtractFilePath(oldPath);
  const std::string newPath = folder + QStringToAnsi(name) +
                              (kind == nkCamera ? ".cam" : kind == nkView ? ".vw" : "");
  // Letter case counts on this file system: a name that differs only in case
  // is a real rename, and refused like any other when that name is taken.
  const bool taken = IsGroup(kind) ? DirectoryExists(newPath) : FileExists(newPath) || DirectoryExists(newPath);
  if (taken) {
    const QString quoted = QLatin1Char('"') + name + QLatin1Char('"');
    QString text, caption = Utf8(kError);
    if (IsGroup(kind)) {
      text = Utf8(kGroupTaken) + quoted + Utf8(kTakenTail);
      caption = Utf8(kRenameCaption);
    } else {
      text = Utf8(kind == nkCamera ? kCameraTaken : kViewTaken) + quoted + Utf8(kTakenTail);
    }
    ShowMessage(this, text, caption, QMessageBox::Critical);
    trvwMain->setFocus();
    return false;
  }
  // Another program may take the name after the check above, so the rename itself must also refuse
  // to replace a file.
  if (!RenameNoReplace(oldPath, newPath)) {
    ShowMessage(this, Utf8(kSaveFailed), Utf8(kSaveFailedCaption),
                IsGroup(kind) ? QMessageBox::NoIcon : QMessageBox::Critical);
    return false;
  }
  // The new text may move the node among its siblings, as the tree stays sorted; the pointer
  // remains valid.
  Node->setText(0, name);
  if (Node == trvwMain->currentItem()) {
    lblRightHeader->setText(name);
    UpdateStatusBarText(name);
    // The open page still has the old path and would go on using it, so it is told the new one.
    // For a group that path has no closing slash.
    if (FPageRenamed) FPageRenamed(Node, newPath);
  }
  return true;
}

bool TfrmMain::CanDrop(QTreeWidgetItem* Dragged, QTreeWidgetItem* Target) const {
  // Dropping a node on its own parent would leave it where it is, so it is refused along with a
  // drop on itself or beside the nodes.
  if (!Dragged || !Target || Dragged == Target || Dragged->parent() == Target) return false;
  const TNodeKind dragged = NodeKind(Dragged), target = NodeKind(Target);
  // Cameras and their groups stay on the cameras side, views and theirs on the views side. A group
  // dragged into its own sub-group passes this test and is stopped in DropNode.
  if ((target == nkCameras || target == nkCameraGroup) && (dragged == nkCamera || dragged == nkCameraGroup))
    return true;
  return (target == nkViews || target == nkViewGroup) && (dragged == nkView || dragged == nkViewGroup);
}

void TfrmMain::DropNode(QTreeWidgetItem* Dragged, QTreeWidgetItem* Target) {
  if (!CanDrop(Dragged, Target)) return;
  const std::string from = GetFullNodePath(Dragged);
  // A group's path ends with a slash and would give an empty name: "cams/Yard/" is cut to
  // "cams/Yard" first, which gives "Yard". For files nothing is cut.
  const std::string name = ExtractFileName(ExcludeTrailingPathDelimiter(from));
  // A group dropped into its own sub-group fails here (the file system
  // refuses it), as does a name taken in the target.
  if (from.empty() || !RenameNoReplace(from, GetFullNodePath(Target) + name)) {
    ShowMessage(this, Utf8(kMoveFailed), Utf8(kError), QMessageBox::Critical);
    return;
  }
  const bool wasCurrent = trvwMain->currentItem() == Dragged;
  // The page was opened with the old path, which no longer exists after the move.
  if (wasCurrent) ClosePage();
  QTreeWidgetItem* parent = Dragged->parent();
  // takeChild removes the node with its subtree without deleting it; addChild then hands it to the
  // new parent, so the children needn't be loaded again.
  parent->takeChild(parent->indexOfChild(Dragged));
  Target->addChild(Dragged);
  Target->sortChildren(0, Qt::AscendingOrder);
  // Shows the folder that received the node. Deferred, so that the tree finishes handling the drop
  // before pages change.
  PostSelect(Target);
}

void TfrmMain::ShowHelp() {
  const std::string page = ShippedDataFolder("help/") + "kestrix.html";
  if (!FileExists(page)) {
    ShowMessage(this, Utf8(kHelpMissing), Utf8(kHelpMissingCaption), QMessageBox::Critical);
    return;
  }
  // Paths are kept in the program's own code page, and ToFsPath turns them into the form the file
  // system uses, which the URL needs.
  OpenUrl(QUrl::fromLocalFile(QString::fromStdString(ToFsPath(page))));
}

void TfrmMain::GoSite() {
  // The address is a setting of the suite's settings file.
  const std::string url = TIniFile(SuiteSettingsFileName()).ReadString("General", "SiteUrl", kSiteUrl);
  OpenUrl(QUrl(AnsiToQString(url)));
}

void TfrmMain::About() {
  QMessageBox::about(this, Utf8(kAboutHint),
                     Utf8("<b>%1</b><br>Версия %2<br><br>Видеонаблюдение с сетевыми камерами: "
                          "живое видео, запись по движению, архив.")
                         .arg(Utf8(kAppTitle), QStringLiteral(KX_VERSION)));
}
