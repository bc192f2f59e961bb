#include "platform/FileDialogWatch.h"

#include <dirent.h>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QSortFilterProxyModel>
#include <memory>

#include "platform/SysUtils.h"

namespace platform {

namespace {

// As the folder trees answer theirs: a file written in pieces, many files
// copied, is one burst.
constexpr int BurstPauseMs = 250;

const char* const WatchName = "FileDialogFolderWatch";

}  // namespace

// The dialog's rows as its model has them, less the files of the shown
// folder known to be gone: the model takes no word of a file removed but
// through a reading of the whole folder.
class TGoneFilesProxy : public QSortFilterProxyModel {
 public:
  explicit TGoneFilesProxy(QObject* parent) : QSortFilterProxyModel(parent) {}

  const QSet<QString>& Gone() const { return gone_; }
  void SetGone(const QModelIndex& folder, QSet<QString> gone) {
    if (folder == folder_ && gone == gone_) return;
    folder_ = folder;
    gone_ = std::move(gone);
    invalidateFilter();
  }

  // The model keeps its own order (folders first, names in natural order,
  // sizes by bytes); the rows here pass it on as it is.
  void sort(int column, Qt::SortOrder order) override {
    if (QAbstractItemModel* source = sourceModel()) source->sort(column, order);
  }

 protected:
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
    if (gone_.isEmpty() || parent != folder_) return true;
    const auto* model = static_cast<const QFileSystemModel*>(sourceModel());
    return !gone_.contains(model->fileName(model->index(row, 0, parent)));
  }

 private:
  QPersistentModelIndex folder_;
  QSet<QString> gone_;
};

TFileDialogFolderWatch::TFileDialogFolderWatch(QFileDialog& dialog)
    : QObject(&dialog), model_(dialog.findChild<QFileSystemModel*>()), proxy_(nullptr) {
  if (!model_) throw Exception("The file dialog has no model of the machine's files to follow");
  setObjectName(WatchName);
  proxy_ = new TGoneFilesProxy(&dialog);
  dialog.setProxyModel(proxy_);
  // The model's own watching reads the whole folder at every change.
  model_->setOption(QFileSystemModel::DontWatchForChanges);
  burst_.setSingleShot(true);
  burst_.setInterval(BurstPauseMs);
  QObject::connect(&burst_, &QTimer::timeout, this, [this] { Answer(); });
  QObject::connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] {
    ++changes_;
    if (!burst_.isActive()) burst_.start();
  });
  // However the dialog comes to a folder: typed, clicked, from its history.
  QObject::connect(model_, &QFileSystemModel::rootPathChanged, this,
                   [this](const QString& path) { Enter(path); });
  Enter(model_->rootPath());
}

TFileDialogFolderWatch::~TFileDialogFolderWatch() = default;

void TFileDialogFolderWatch::AnswerChangesNow() {
  burst_.stop();
  Answer();
}

void TFileDialogFolderWatch::Enter(const QString& folder) {
  if (!folder_.isEmpty()) watcher_.removePath(folder_);
  burst_.stop();
  folder_ = QDir::cleanPath(folder);
  // The model reads a folder whole as it is entered (again): what was
  // gone from it is gone from its rows too.
  proxy_->SetGone({}, {});
  names_.clear();
  if (folder_.isEmpty() || !QFileInfo(folder_).isDir()) {
    folder_.clear();
    return;
  }
  names_ = ReadNames();
  watcher_.addPath(folder_);
}

QSet<QString> TFileDialogFolderWatch::ReadNames() {
  ++reads_;
  // The names alone, as the system lists them: no file is looked at.
  QSet<QString> names;
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(QFile::encodeName(folder_).constData()),
                                                closedir);
  // A folder that went away (or became unreadable) has no names to follow;
  // the listing stays as it was, as the model left it.
  if (!dir) return names_;
  while (const dirent* entry = readdir(dir.get())) {
    const char* name = entry->d_name;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    names.insert(QFile::decodeName(name));
  }
  return names;
}

void TFileDialogFolderWatch::Answer() {
  if (folder_.isEmpty()) return;
  const QSet<QString> now = ReadNames();
  QSet<QString> gone = proxy_->Gone();
  bool came = false;
  const QString prefix = folder_.endsWith(QLatin1Char('/')) ? folder_ : folder_ + QLatin1Char('/');
  for (const QString& name : now) {
    if (names_.contains(name)) continue;
    gone.remove(name);
    // Asked for by its path, the model looks at the new file alone and
    // takes it into its rows.
    model_->index(prefix + name);
    came = true;
  }
  for (const QString& name : names_)
    if (!now.contains(name)) gone.insert(name);
  names_ = now;
  proxy_->SetGone(model_->index(folder_), std::move(gone));
  if (came) SortAndFilterAgain();
}

void TFileDialogFolderWatch::SortAndFilterAgain() {
  // A file taken in by its path passes the name filters until they are
  // set anew, and stands at the end of the rows until the model sorts
  // them. The same filters set again may be taken for no change at all:
  // first a list with one pattern more, which no name matches (a name
  // holds no slash), then the dialog's own; the model sorts and filters
  // the folder's rows once after both.
  const QStringList filters = model_->nameFilters();
  model_->setNameFilters(filters + QStringList{QStringLiteral("/")});
  model_->setNameFilters(filters);
}

TFileDialogFolderWatch& FollowFolderChanges(QFileDialog& dialog) {
  if (!dialog.testOption(QFileDialog::DontUseNativeDialog))
    throw Exception("Only a file dialog drawn by the program follows its folder through ours");
  if (FolderWatchOf(dialog)) throw Exception("The file dialog already follows its folder");
  if (dialog.proxyModel())
    throw Exception("The file dialog's rows already pass through a model of its caller's");
  return *new TFileDialogFolderWatch(dialog);
}

TFileDialogFolderWatch* FolderWatchOf(const QFileDialog& dialog) {
  return dynamic_cast<TFileDialogFolderWatch*>(
      dialog.findChild<QObject*>(WatchName, Qt::FindDirectChildrenOnly));
}

}  // namespace platform
