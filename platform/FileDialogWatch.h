// The folder a program-drawn file dialog shows, followed as the program's
// folder trees follow theirs. Left to itself the dialog's model reads the
// whole folder again, a look at every file, at each change the system tells;
// a folder another program writes a file into every moment would keep it
// busy. Here the dialog's own watching is off; a burst of changes is
// answered once after a pause by one reading of the folder's names (no look
// at any file), and only the files that came or went are handed to the
// dialog's model: a new one looked at once, one gone taken off the list.
//
// A file changed in place keeps the size and date the listing showed; the
// folder entered again shows them anew.
#pragma once

#include <QFileSystemWatcher>
#include <QPersistentModelIndex>
#include <QSet>
#include <QString>
#include <QTimer>

class QFileDialog;
class QFileSystemModel;

namespace platform {

class TGoneFilesProxy;

class TFileDialogFolderWatch : public QObject {
 public:
  // Follows Dialog's folder from now on, as a child of Dialog; Dialog must
  // be one drawn by the program (a native one has no model of ours to tell).
  explicit TFileDialogFolderWatch(QFileDialog& dialog);
  ~TFileDialogFolderWatch() override;

  // Readings of the folder's names since the dialog opened on it (one when
  // it is entered, one per burst of changes after), and the changes the
  // system told; the tests follow the work with them.
  long FolderReads() const { return reads_; }
  long ChangesHeard() const { return changes_; }
  // The pause after which a burst of changes is answered, and the answer
  // given at once (the tests' clock).
  void SetBurstPause(int ms) { burst_.setInterval(ms); }
  void AnswerChangesNow();
  // Whether changes wait for their answer.
  bool ChangesPending() const { return burst_.isActive(); }

 private:
  void Enter(const QString& folder);
  QSet<QString> ReadNames();
  void Answer();
  void SortAndFilterAgain();

  QFileSystemModel* model_;
  TGoneFilesProxy* proxy_;
  QFileSystemWatcher watcher_;
  QTimer burst_;
  QString folder_;
  QSet<QString> names_;  // as the last reading found them
  long reads_ = 0;
  long changes_ = 0;
};

// Dialog follows its folder through a watch of ours (see above); the
// dialog owns it. Refused for a native dialog and for one that already has
// its own proxy model.
TFileDialogFolderWatch& FollowFolderChanges(QFileDialog& dialog);
// The watch FollowFolderChanges gave Dialog, or null.
TFileDialogFolderWatch* FolderWatchOf(const QFileDialog& dialog);

}  // namespace platform
