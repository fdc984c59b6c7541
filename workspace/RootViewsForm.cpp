/*
 * Builds a scrolling column of labelled previews from a folder tree. When the program shows the
 * page, the old widgets are deleted, the folder is walked depth first, and each view file found
 * gets a label with its preview below. FTop carries the next free vertical position from one file
 * to the next and finally gives the column its height. A double-click on a preview hands its path
 * to OnSelectView.
 */
#include "RootViewsForm.h"

#include "Encoding.h"
#include "FilesUtils.h"
#include "StringUtils.h"
#include "Texts.h"
#include "View.h"
#include "WorkspaceUi.h"

#include <QShowEvent>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kLeft = 10;
constexpr int kFirstTop = 10;
constexpr int kLabelGap = 5;
constexpr int kPreviewGap = 10;

}  // namespace

TfrmRootViews::TfrmRootViews(QWidget* Parent) : QWidget(Parent) {
  setObjectName(QStringLiteral("frmRootViews"));
  FScroll = new QScrollArea(this);
  FScroll->setObjectName(QStringLiteral("scrlbxViews"));
  FScroll->setWidgetResizable(false);
  FColumn = new QWidget;
  FColumn->setObjectName(QStringLiteral("pnlViews"));
  FScroll->setWidget(FColumn);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(FScroll);
}

void TfrmRootViews::showEvent(QShowEvent* Event) {
  // A spontaneous show event comes from the window system, such as on restoring a minimised
  // window; the list is then kept as it is.
  if (!Event->spontaneous()) ShowViews();
  QWidget::showEvent(Event);
}

void TfrmRootViews::ShowViews() {
  for (QLabel* label : FLabels) delete label;
  for (TViewThumbnail* preview : FPreviews) delete preview;
  FLabels.clear();
  FPreviews.clear();
  FTop = kFirstTop;
  if (!FFolder.empty()) {
    TFolderWalk walk(FFolder);
    AddViews(FFolder, walk);
  }
  int width = 0;
  for (TViewThumbnail* preview : FPreviews) width = std::max(width, preview->width());
  for (QLabel* label : FLabels) width = std::max(width, label->width());
  // The scroll area does not resize its content, so the column is sized here. A widest preview of
  // 200 gives 10 + 200 + 10 = 220; with no views the column is 20 by 10.
  FColumn->resize(kLeft + width + kLeft, FTop);
}

void TfrmRootViews::AddViews(const std::string& Folder, TFolderWalk& Walk) {
  // Listed in the tree's order (natural, so "2" before "10"): the file
  // system's own order changes from run to run.
  std::vector<std::string> names = ListFolder(Folder, TListFilter::Both);
  std::stable_sort(names.begin(), names.end(),
                   [](const std::string& A, const std::string& B) { return NaturalCompare(A, B) < 0; });
  for (const std::string& name : names) {
    if (name.empty() || name.front() == '.') continue;  // hidden
    const std::string path = Folder + name;
    if (DirectoryExists(path)) {
      if (!Walk.Enter(path)) continue;  // a link back up, or below a link
      AddViews(path + "/", Walk);
      // Pairs with the Enter that succeeded, once the whole sub-folder has been listed.
      Walk.Leave();
    } else if (ExtractFileExt(name) == ".vw") {
      AddView(path);
    }
  }
}

void TfrmRootViews::AddView(const std::string& File) {
  auto* label = new QLabel(FColumn);
  label->setTextFormat(Qt::PlainText);  // a file's name never reads as markup
  label->move(kLeft, FTop);
  auto* preview = new TViewThumbnail(FColumn);
  // Set before loading, because LoadFromFile reads the flag to choose the preview's size.
  preview->SetAutoSize(true);
  preview->LoadFromFile(File);
  preview->setToolTip(Utf8(kViewPreviewHint));
  preview->OnDblClick = [this](TViewThumbnail& Sender) {
    if (OnSelectView) OnSelectView(Sender.Path());
  };
  // The view's own size: the preview's, a quarter of it, may have lost a
  // remainder.
  label->setText(AnsiToQString(preview->ViewName()) + QStringLiteral(" (%1 x %2 x %3)")
                                                          .arg(preview->ViewWidth())
                                                          .arg(preview->ViewHeight())
                                                          .arg(preview->Count()));
  label->adjustSize();
  // With FTop at 10 and a label 15 high, the preview goes to 30; a preview 60 high then puts the
  // next label at 100.
  FTop += label->height() + kLabelGap;
  preview->move(kLeft, FTop);
  FTop += preview->height() + kPreviewGap;
  // Children added to a parent that is already visible stay hidden until shown.
  label->show();
  preview->show();
  FLabels.push_back(label);
  FPreviews.push_back(preview);
}
