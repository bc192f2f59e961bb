// The icons the program's file dialogs show for the machine's files: the
// style's few standard icons by kind (folder, file, drive), made once. A
// folder another program writes into re-reads its files at each change, and
// an icon looked up in the icon theme for each file would cost hundreds of
// tries of icon paths per file per change; these cost none.
#pragma once

#include <QAbstractFileIconProvider>
#include <QIcon>
#include <atomic>

class QFileDialog;

namespace platform {

class TPlainFileIconProvider : public QAbstractFileIconProvider {
 public:
  // Made where the application's style is at hand (the GUI thread); the
  // dialogs' readers ask for icons from their own threads.
  TPlainFileIconProvider();

  QIcon icon(IconType type) const override;
  QIcon icon(const QFileInfo& info) const override;

  // The icons handed out for files and folders since the provider was made;
  // the tests follow the dialogs' work with it.
  long FileIconsGiven() const { return given_.load(std::memory_order_relaxed); }

 private:
  QIcon computer_, desktop_, trash_, network_, drive_, folder_, file_;
  mutable std::atomic<long> given_{0};
};

// The one provider every file dialog of the program shares; it lives until
// the process ends, as the dialogs' readers may still ask it while a
// dialog goes away.
TPlainFileIconProvider& PlainFileIcons();

// Dialog shows the plain icons; Dialog must be one drawn by the toolkit
// (a native one shows its own and is refused).
void UsePlainFileIcons(QFileDialog& dialog);

}  // namespace platform
