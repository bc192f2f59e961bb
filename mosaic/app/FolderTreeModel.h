// The machine's folders as the program's folder trees show them: folders
// only, read when a folder is opened, with the style's folder icon. A
// folder of files being written (a download, a camera's import) costs one
// reading of its sub-folders' names per burst of changes and nothing for
// its files: no file is looked at, no icon looked up for one.
#pragma once

#include <QAbstractItemModel>
#include <QFileSystemWatcher>
#include <QHash>
#include <QIcon>
#include <QSet>
#include <QString>
#include <QTimer>
#include <memory>
#include <vector>

namespace mosaic {

class TFolderTreeModel : public QAbstractItemModel {
 public:
  explicit TFolderTreeModel(QObject* parent = nullptr);
  ~TFolderTreeModel() override;

  // The row of the folder Path, its parents read on the way (an invalid
  // index when it is not a folder).
  QModelIndex index(const QString& path) const;
  QString filePath(const QModelIndex& index) const;
  QString fileName(const QModelIndex& index) const;
  // The folder the tree starts from: read at once, as its rows are wanted.
  QModelIndex setRootPath(const QString& path);

  // Readings of folders since the model was made (each lists the
  // sub-folders of one folder), and the changes told by the system that
  // they answer; the tests follow the model's work with them.
  long FolderReads() const { return reads_; }
  long ChangesHeard() const { return changes_; }
  // The same for one folder: other programs change the folders above it.
  long FolderReadsOf(const QString& path) const { return readsOf_.value(path); }
  long ChangesHeardOf(const QString& path) const { return changesOf_.value(path); }
  // The pause after which a burst of changes is answered, and the answer
  // given at once (the tests' clock).
  void SetBurstPause(int ms) { burst_.setInterval(ms); }
  void AnswerChangesNow() {
    burst_.stop();
    RefreshPending();
  }

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool hasChildren(const QModelIndex& parent = {}) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;

 private:
  struct TNode {
    QString Name;  // "/" for the top folder
    TNode* Parent = nullptr;
    std::vector<std::unique_ptr<TNode>> Children;
    bool Listed = false;
  };
  TNode* NodeOf(const QModelIndex& index) const;
  QModelIndex IndexOf(TNode* node) const;
  QString PathOf(const TNode* node) const;
  // The node of Path among those read; null when it is not (yet) there.
  TNode* Find(const QString& path, bool read) const;
  QStringList ReadFolderNames(const QString& path) const;
  void List(TNode* node);
  // Brings Node's rows in step with its folder: rows of folders gone
  // removed, rows of new ones put at their sorted place; nothing told when
  // nothing changed.
  void Refresh(TNode* node);
  void Unwatch(TNode* node);
  void Changed(const QString& path);
  void RefreshPending();

  // The invisible root, whose one row is the top folder.
  std::unique_ptr<TNode> root_;
  QFileSystemWatcher watcher_;
  QTimer burst_;
  QSet<QString> pending_;
  QIcon folderIcon_;
  mutable long reads_ = 0;
  long changes_ = 0;
  mutable QHash<QString, long> readsOf_;
  QHash<QString, long> changesOf_;
};

}  // namespace mosaic
