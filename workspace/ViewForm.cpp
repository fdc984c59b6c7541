/*
 * Hosts one view canvas in a scroll area under a toolbar that locks and saves it. SetViewFile sets
 * the path that OpenView reads and SaveView writes, so it comes first. The lock action holds the
 * mode: checked runs the cameras, unchecked allows editing.
 */
#include "ViewForm.h"

#include "FilesUtils.h"
#include "Texts.h"
#include "View.h"
#include "WorkspaceUi.h"

#include <QAction>
#include <QScrollArea>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

TfrmView::TfrmView(QWidget* Parent) : QWidget(Parent) {
  setObjectName(QStringLiteral("frmView"));
  ALock = new QAction(style()->standardIcon(QStyle::SP_DialogApplyButton), Utf8(kLockView), this);
  ALock->setObjectName(QStringLiteral("ALock"));
  ALock->setToolTip(Utf8(kLockView));
  ALock->setCheckable(true);
  // Set before toggled is connected, so the new view stays inactive until OpenView applies the
  // lock state.
  ALock->setChecked(true);
  ASave = new QAction(style()->standardIcon(QStyle::SP_DialogSaveButton), Utf8(kSaveView), this);
  ASave->setObjectName(QStringLiteral("ASave"));
  ASave->setToolTip(Utf8(kSaveView));
  auto* toolbar = new QToolBar;
  toolbar->setObjectName(QStringLiteral("tlbrView"));
  toolbar->setIconSize(QSize(16, 16));
  toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  toolbar->addActions({ALock, ASave});

  FScroll = new QScrollArea;
  FScroll->setObjectName(QStringLiteral("scrlbxView"));
  // The canvas keeps its own size, which is saved with the view; resizing it to the viewport would
  // change that.
  FScroll->setWidgetResizable(false);
  FScroll->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  FScroll->setBackgroundRole(QPalette::Base);
  QPalette white = FScroll->palette();
  white.setColor(QPalette::Base, Qt::white);
  FScroll->setPalette(white);
  FView = new TView;
  FScroll->setWidget(FView);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(toolbar);
  layout->addWidget(FScroll, 1);

  connect(ALock, &QAction::toggled, this, [this](bool Locked) { FView->SetActive(Locked); });
  connect(ASave, &QAction::triggered, this, &TfrmView::SaveView);
}

// Reads nothing; the view gets its name even when the file does not exist.
void TfrmView::SetViewFile(const std::string& Path) {
  FViewFile = Path;
  FView->SetViewName(ExtractNameOnly(Path));
}

// Loading adds to the containers already there, so a second call would duplicate them.
void TfrmView::OpenView() {
  FView->LoadFromFile(FViewFile);
  FView->SetActive(ALock->isChecked());
}

// On failure the old file stays intact and the view keeps its edits, so saving can be retried.
bool TfrmView::SaveView() {
  if (FView->SaveToFile(FViewFile)) return true;
  ShowMessage(this, Utf8(kSaveViewFailed), Utf8(kSaveViewFailedCaption), QMessageBox::Critical);
  return false;
}
