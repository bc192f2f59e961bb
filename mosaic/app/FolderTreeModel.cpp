/*
 * Serves the folder tree to Qt views as an item model that reads the disk one folder at a time.
 * The nodes form a tree owned from root_, and each valid index carries a raw pointer to its node.
 * List reads a folder once, when a view fetches it, a path lookup passes through it or setRootPath
 * names it, and puts it under watch. Later changes run from the watcher through Changed, pending_
 * and the burst_ timer to RefreshPending, which has Refresh adjust the rows. Rows come and go only
 * between the matching begin and end calls, which keeps the views' indexes right.
 */
#include "mosaic/app/FolderTreeModel.h"

#include <QApplication>
#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QStyle>
#include <algorithm>
#include <utility>

namespace mosaic {

namespace {

// A burst of changes (a file written in pieces, many files copied) is
// answered by one reading once it has paused this long.
constexpr int BurstPauseMs = 250;

// Natural order without regard to case, as a file manager lists folders.
bool FolderBefore(const QString& a, const QString& b) {
  // Built once, on the first comparison. Numeric mode puts "img2" before "img10".
  static const QCollator collator = [] {
    QCollator c;
    c.setNumericMode(true);
    c.setCaseSensitivity(Qt::CaseInsensitive);
    return c;
  }();
  const int order = collator.compare(a, b);
  // Names that differ only in case may compare equal; the plain comparison then decides. Refresh
  // relies on this strict order to find an existing name by binary search.
  return order != 0 ? order < 0 : a < b;
}

}  // namespace

TFolderTreeModel::TFolderTreeModel(QObject* parent)
    : QAbstractItemModel(parent),
      root_(std::make_unique<TNode>()),
      folderIcon_(QApplication::style()->standardIcon(QStyle::SP_DirIcon)) {
  auto top = std::make_unique<TNode>();
  top->Name = QDir::rootPath();
  top->Parent = root_.get();
  root_->Children.push_back(std::move(top));
  // The invisible root has no path to read, so it counts as listed from the start and List returns
  // at once for it.
  root_->Listed = true;
  burst_.setSingleShot(true);
  burst_.setInterval(BurstPauseMs);
  QObject::connect(&burst_, &QTimer::timeout, this, [this] { RefreshPending(); });
  QObject::connect(&watcher_, &QFileSystemWatcher::directoryChanged, this,
                   [this](const QString& path) { Changed(path); });
}

TFolderTreeModel::~TFolderTreeModel() = default;

TFolderTreeModel::TNode* TFolderTreeModel::NodeOf(const QModelIndex& index) const {
  // An invalid index stands for the invisible root. The pointer in a valid one stays good while
  // rows are inserted, since the vectors move the owning pointers and not the nodes.
  return index.isValid() ? static_cast<TNode*>(index.internalPointer()) : root_.get();
}

QModelIndex TFolderTreeModel::IndexOf(TNode* node) const {
  if (!node || node == root_.get()) return {};
  const auto& siblings = node->Parent->Children;
  // The row is searched for each time, not stored in the node, because insertions and removals
  // shift it.
  for (size_t row = 0; row < siblings.size(); ++row)
    if (siblings[row].get() == node) return createIndex(static_cast<int>(row), 0, node);
  return {};
}

QString TFolderTreeModel::PathOf(const TNode* node) const {
  if (!node || node == root_.get()) return {};
  if (node->Parent == root_.get()) return node->Name;
  const QString parent = PathOf(node->Parent);
  // The top folder's name already ends in a slash, so "/" and "home" give "/home", while "/home"
  // and "pics" need one put between them.
  return parent.endsWith(QLatin1Char('/')) ? parent + node->Name
                                           : parent + QLatin1Char('/') + node->Name;
}

// Walks down from the top folder one name at a time: "/a/b/../c" is cleaned to "/a/c" and looks up
// "a", then "c"; "/" has no parts and gives the top node. With read set, unread folders on the way
// are listed, which changes the model although the method is const. Without it the disk is left
// alone and an unread folder ends the search with null.
TFolderTreeModel::TNode* TFolderTreeModel::Find(const QString& path, bool read) const {
  const QString clean = QDir::cleanPath(QDir::fromNativeSeparators(path));
  if (!clean.startsWith(QLatin1Char('/'))) return nullptr;
  auto* self = const_cast<TFolderTreeModel*>(this);
  TNode* node = root_->Children.front().get();
  for (const QString& part : clean.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    if (!node->Listed) {
      if (!read) return nullptr;
      self->List(node);
    }
    TNode* next = nullptr;
    for (const auto& child : node->Children)
      if (child->Name == part) next = child.get();
    if (!next) return nullptr;
    node = next;
  }
  return node;
}

QModelIndex TFolderTreeModel::index(const QString& path) const {
  return IndexOf(Find(path, true));
}

QString TFolderTreeModel::filePath(const QModelIndex& index) const {
  return index.isValid() ? PathOf(NodeOf(index)) : QString();
}

QString TFolderTreeModel::fileName(const QModelIndex& index) const {
  return index.isValid() ? NodeOf(index)->Name : QString();
}

QModelIndex TFolderTreeModel::setRootPath(const QString& path) {
  TNode* node = Find(path, true);
  // Find lists only the folders above the target, so the target itself may still be unread here.
  if (node && !node->Listed) List(node);
  return IndexOf(node);
}

QStringList TFolderTreeModel::ReadFolderNames(const QString& path) const {
  ++reads_;
  ++readsOf_[path];
  // Folders only, hidden ones left out: the system's entry types tell them
  // without a look at any file.
  QStringList names = QDir(path).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort);
  std::sort(names.begin(), names.end(), FolderBefore);
  return names;
}

void TFolderTreeModel::List(TNode* node) {
  if (node->Listed) return;
  // Set before any rows are announced, so that a view asking canFetchMore during the insertion
  // does not start a second reading. It also holds for a folder without sub-folders, whose
  // hasChildren then turns false.
  node->Listed = true;
  const QString path = PathOf(node);
  const QStringList names = ReadFolderNames(path);
  // Watched from its first reading: a folder made or removed in it after
  // this shows.
  watcher_.addPath(path);
  // An empty list would announce rows 0 to -1, which beginInsertRows does not allow.
  if (names.isEmpty()) return;
  beginInsertRows(IndexOf(node), 0, static_cast<int>(names.size()) - 1);
  for (const QString& name : names) {
    auto child = std::make_unique<TNode>();
    child->Name = name;
    child->Parent = node;
    node->Children.push_back(std::move(child));
  }
  endInsertRows();
}

// Ends the watch on a whole branch. It must run while the nodes are still linked, because PathOf
// climbs the Parent pointers.
void TFolderTreeModel::Unwatch(TNode* node) {
  if (node->Listed) watcher_.removePath(PathOf(node));
  for (const auto& child : node->Children) Unwatch(child.get());
}

void TFolderTreeModel::Refresh(TNode* node) {
  const QString path = PathOf(node);
  const QStringList names = ReadFolderNames(path);
  const QModelIndex parent = IndexOf(node);
  auto& rows = node->Children;
  // Rows of folders gone, from the last up.
  for (int row = static_cast<int>(rows.size()) - 1; row >= 0; --row) {
    // A folder still there keeps its node, and with it the sub-folders already read. A renamed
    // folder counts as one gone and one new, so its branch starts unread.
    if (names.contains(rows[static_cast<size_t>(row)]->Name)) continue;
    beginRemoveRows(parent, row, row);
    Unwatch(rows[static_cast<size_t>(row)].get());
    rows.erase(rows.begin() + row);
    endRemoveRows();
  }
  // New folders at their sorted place.
  for (const QString& name : names) {
    // With rows "a" and "c", the name "b" lands at row 1; for a name already present the search
    // stops on that very row and nothing is inserted.
    const auto at = std::lower_bound(
        rows.begin(), rows.end(), name,
        [](const std::unique_ptr<TNode>& n, const QString& v) { return FolderBefore(n->Name, v); });
    if (at != rows.end() && (*at)->Name == name) continue;
    const int row = static_cast<int>(at - rows.begin());
    beginInsertRows(parent, row, row);
    auto child = std::make_unique<TNode>();
    child->Name = name;
    child->Parent = node;
    rows.insert(rows.begin() + row, std::move(child));
    endInsertRows();
  }
}

void TFolderTreeModel::Changed(const QString& path) {
  ++changes_;
  ++changesOf_[path];
  pending_.insert(path);
  // The timer runs from the first change and later ones do not restart it, so a steady stream is
  // still answered at intervals. As pending_ is a set, forty changes in one folder cost one
  // reading.
  if (!burst_.isActive()) burst_.start();
}

void TFolderTreeModel::RefreshPending() {
  // Emptied before the work starts, so changes reported from here on are gathered for the next
  // round.
  const QSet<QString> paths = std::exchange(pending_, {});
  for (const QString& path : paths) {
    // A folder removed is taken away with its parent's reading.
    TNode* node = Find(path, false);
    if (node && node->Listed) Refresh(node);
  }
}

QModelIndex TFolderTreeModel::index(int row, int column, const QModelIndex& parent) const {
  TNode* node = NodeOf(parent);
  if (column != 0 || row < 0 || row >= static_cast<int>(node->Children.size())) return {};
  return createIndex(row, 0, node->Children[static_cast<size_t>(row)].get());
}

QModelIndex TFolderTreeModel::parent(const QModelIndex& child) const {
  if (!child.isValid()) return {};
  // The top folder's parent is the invisible root, which IndexOf turns into the invalid index that
  // Qt expects for top-level rows.
  return IndexOf(NodeOf(child)->Parent);
}

int TFolderTreeModel::rowCount(const QModelIndex& parent) const {
  if (parent.column() > 0) return 0;
  return static_cast<int>(NodeOf(parent)->Children.size());
}

int TFolderTreeModel::columnCount(const QModelIndex&) const {
  return 1;
}

QVariant TFolderTreeModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      return NodeOf(index)->Name;
    case Qt::DecorationRole:
      return folderIcon_;
    default:
      return {};
  }
}

bool TFolderTreeModel::hasChildren(const QModelIndex& parent) const {
  const TNode* node = NodeOf(parent);
  // Unread, a folder offers to open: whether it holds folders is read
  // when it is opened.
  return !node->Listed || !node->Children.empty();
}

bool TFolderTreeModel::canFetchMore(const QModelIndex& parent) const {
  return !NodeOf(parent)->Listed;
}

void TFolderTreeModel::fetchMore(const QModelIndex& parent) {
  // List returns at once for a folder already read, so a repeated call adds no rows twice.
  List(NodeOf(parent));
}

}  // namespace mosaic
