/*
 * Gives file dialogs a fixed set of icons: the constructor takes them from the application's
 * style, both icon overloads hand out those members, and UsePlainFileIcons sets the one shared
 * provider on a dialog.
 */
#include "platform/FileDialogIcons.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QStyle>

#include "platform/SysUtils.h"

namespace platform {

namespace {

QIcon Standard(QStyle::StandardPixmap which) {
  return QApplication::style()->standardIcon(which);
}

}  // namespace

TPlainFileIconProvider::TPlainFileIconProvider()
    : computer_(Standard(QStyle::SP_ComputerIcon)),
      desktop_(Standard(QStyle::SP_DesktopIcon)),
      trash_(Standard(QStyle::SP_TrashIcon)),
      network_(Standard(QStyle::SP_DriveNetIcon)),
      drive_(Standard(QStyle::SP_DriveHDIcon)),
      folder_(Standard(QStyle::SP_DirIcon)),
      file_(Standard(QStyle::SP_FileIcon)) {}

QIcon TPlainFileIconProvider::icon(IconType type) const {
  switch (type) {
    case Computer:
      return computer_;
    case Desktop:
      return desktop_;
    case Trashcan:
      return trash_;
    case Network:
      return network_;
    case Drive:
      return drive_;
    case Folder:
      return folder_;
    case File:
      return file_;
  }
  return file_;
}

QIcon TPlainFileIconProvider::icon(const QFileInfo& info) const {
  // Relaxed order is enough, as the count guards no other data.
  given_.fetch_add(1, std::memory_order_relaxed);
  // Only what the reader already knows of the entry: no further look at
  // the file, its contents or its kind of data.
  if (info.isRoot()) return drive_;
  // A root is a directory too, so the drive test has to come before this one.
  if (info.isDir()) return folder_;
  return file_;
}

TPlainFileIconProvider& PlainFileIcons() {
  // The first call reads the application's style, so it belongs on the GUI thread once
  // QApplication exists.
  static TPlainFileIconProvider* provider = new TPlainFileIconProvider();
  return *provider;
}

void UsePlainFileIcons(QFileDialog& dialog) {
  if (!dialog.testOption(QFileDialog::DontUseNativeDialog))
    throw Exception("Only a file dialog drawn by the program shows its plain file icons");
  // The dialog does not take ownership of the provider.
  dialog.setIconProvider(&PlainFileIcons());
}

}  // namespace platform
