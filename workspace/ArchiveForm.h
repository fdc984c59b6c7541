#pragma once
// TfrmArchive, the page of a camera's "Видеоархив" node: the scenes of the
// camera's archive folder last written on one chosen day, with size and
// creation time, as a table or as icons, sorted by any column, deleted
// through the scene-file lock (never while recorded, never when
// write-protected) and opened in the player. The sort column, direction and
// header picture are shared by every archive page for the whole run. UI
// thread only.
#include "DateUtils.h"
#include "SceneOpener.h"

#include <QStackedWidget>
#include <QWidget>

#include <functional>
#include <string>
#include <string_view>

class QAbstractItemView;
class QAction;
class QDateEdit;
class QItemSelectionModel;
class QLabel;
class QListView;
class QMenu;
class QStandardItemModel;
class QTableView;

// How a list shows its items.
enum TViewStyle { vsIcon, vsSmallIcon, vsList, vsReport };

// The list lstvwArchive: one model shown as a table with a header (report) or
// as icons; both views share the model and the selection (one item at most).
class TArchiveList : public QStackedWidget {
 public:
  explicit TArchiveList(QWidget* Parent = nullptr);
  QStandardItemModel* Model() const { return FModel; }
  QTableView* Table() const { return FTable; }
  QListView* Icons() const { return FIcons; }
  QItemSelectionModel* Selection() const;
  TViewStyle ViewStyle() const { return FViewStyle; }
  void SetViewStyle(TViewStyle Value);
  QAbstractItemView* ActiveView() const;
  int Count() const;
  // The selected row; -1 for none.
  int SelectedRow() const;
  // Makes Row the current and selected item.
  void FocusRow(int Row);

 private:
  QStandardItemModel* FModel;
  QTableView* FTable;
  QListView* FIcons;
  TViewStyle FViewStyle = vsReport;
};

class TfrmArchive : public QWidget {
 public:
  explicit TfrmArchive(QWidget* Parent = nullptr);

  // The camera's archive folder, ending with "/" (Windows-1251).
  const std::string& ArchiveFolder() const { return FArchiveFolder; }
  void SetArchiveFolder(const std::string& Value) { FArchiveFolder = Value; }
  // The day chosen in edtDate (no time part).
  TDateTime Date() const;
  void SetDate(TDateTime Value);

  // Adds to List every scene of the folder tree Folder (ending with "/")
  // last written on the calendar day of Date: ".dat" files, the extension in
  // lower case exactly; hidden entries (a leading dot) and links are passed
  // over. One batch per folder.
  void Scan(QStandardItemModel& List, const std::string& Folder, TDateTime Date) const;
  // The actions' work: list the chosen day; delete the selected scene (after
  // asking); open the selected scene in the player.
  void ShowFiles();
  void DeleteScene();
  void OpenScene();
  // A click on a column header: that column sorts, in the other direction.
  void ColumnClick(int Column);

  // The data file of a row of the list.
  std::string ScenePath(int Row) const;

  // The shared sort: column 0..2 and direction -1 or 1 (0 and -1 at start),
  // and the picture on the sort column's header (0 none at start, 1 or 2).
  static int SortColumn();
  static int SortDirection();
  static int SortPicture();
  // Back to the start state (tests).
  static void ResetSort();

  QDateEdit* edtDate = nullptr;
  QAction *AShowFiles, *AShowTable, *AShowSmallIcon, *AShowLargeIcon, *ADeleteFile, *ARefresh, *AOpen;
  TArchiveList* lstvwArchive = nullptr;
  QMenu* pmArchive = nullptr;
  QLabel* stbrArchive[3];

  // The creation time shown for a file: FileBirthTime unless replaced (a
  // test cannot set a file's birth time).
  std::function<TDateTime(std::string_view FileName)> CreationTime;
  // Hands a scene to the player; tests replace its parts.
  TSceneOpener Opener;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void SortList();
  void ShowSortPicture();
  void UpdateCount();
  void UpdateActions();

  std::string FArchiveFolder;
};
