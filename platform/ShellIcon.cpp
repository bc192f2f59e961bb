#include "platform/ShellIcon.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QMimeDatabase>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextStream>
#include <climits>
#include <cstdlib>
#include <mutex>

#include "platform/System.h"

namespace platform {

namespace {

struct IconDir {
  QString Path;  // relative to the theme's folder
  int Size = 0, MinSize = 0, MaxSize = 0, Threshold = 2;
  enum { Fixed, Scalable, Threshold_ } Type = Threshold_;

  bool Matches(int size) const {
    if (Type == Fixed) return size == Size;
    if (Type == Scalable) return size >= MinSize && size <= MaxSize;
    return size >= Size - Threshold && size <= Size + Threshold;
  }
  int Distance(int size) const {
    if (Type == Fixed) return std::abs(Size - size);
    if (Type == Scalable)
      return size < MinSize ? MinSize - size : size > MaxSize ? size - MaxSize : 0;
    if (size < Size - Threshold) return MinSize - size;
    if (size > Size + Threshold) return size - MaxSize;
    return 0;
  }
};

struct Theme {
  QStringList Bases;  // the base folders that hold a folder of this theme
  QStringList Inherits;
  std::vector<IconDir> Dirs;
};

// Where icon themes live, first the user's own.
QStringList BaseFolders() {
  QStringList bases{QString::fromStdString(XdgDataHome()) + "/icons", QDir::homePath() + "/.icons"};
  QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
  if (dataDirs.isEmpty()) dataDirs = "/usr/local/share/:/usr/share/";
  for (const QString& d : dataDirs.split(':', Qt::SkipEmptyParts)) bases << d + "/icons";
  return bases;
}

// The theme's index: its parents and the folders of each size. False when
// no base folder holds the theme.
bool ReadTheme(const QString& name, const QStringList& bases, Theme& theme) {
  QString index;
  for (const QString& b : bases) {
    if (!QFileInfo(b + "/" + name).isDir()) continue;
    theme.Bases << b + "/" + name;
    if (index.isEmpty() && QFile::exists(b + "/" + name + "/index.theme"))
      index = b + "/" + name + "/index.theme";
  }
  QFile f(index);
  if (index.isEmpty() || !f.open(QIODevice::ReadOnly)) return false;
  QHash<QString, QHash<QString, QString>> groups;
  QString group;
  QTextStream in(&f);
  while (!in.atEnd()) {
    const QString line = in.readLine().trimmed();
    if (line.startsWith('[') && line.endsWith(']')) {
      group = line.mid(1, line.size() - 2);
    } else if (const int eq = line.indexOf('='); eq > 0 && !line.startsWith('#')) {
      groups[group][line.left(eq).trimmed()] = line.mid(eq + 1).trimmed();
    }
  }
  const auto& head = groups["Icon Theme"];
  theme.Inherits = head.value("Inherits").split(',', Qt::SkipEmptyParts);
  for (const QString& path : head.value("Directories").split(',', Qt::SkipEmptyParts)) {
    const auto& g = groups[path];
    // Folders drawn for screens of higher density hold larger pictures.
    if (g.value("Scale", "1") != "1") continue;
    IconDir d;
    d.Path = path;
    d.Size = g.value("Size").toInt();
    d.MinSize = g.value("MinSize", QString::number(d.Size)).toInt();
    d.MaxSize = g.value("MaxSize", QString::number(d.Size)).toInt();
    d.Threshold = g.value("Threshold", "2").toInt();
    const QString type = g.value("Type", "Threshold");
    d.Type = type == "Fixed"      ? IconDir::Fixed
             : type == "Scalable" ? IconDir::Scalable
                                  : IconDir::Threshold_;
    if (d.Size > 0) theme.Dirs.push_back(d);
  }
  return true;
}

// The picture of Name in Theme alone: of the size asked when there is one,
// else the nearest size.
QString LookupIcon(const Theme& theme, const QString& name, int size) {
  QString closest;
  int best = INT_MAX;
  for (const bool exact : {true, false})
    for (const IconDir& d : theme.Dirs)
      for (const QString& base : theme.Bases)
        for (const char* ext : {".png", ".svg", ".xpm"}) {
          if (exact != d.Matches(size) || (!exact && d.Distance(size) >= best)) continue;
          const QString file = base + "/" + d.Path + "/" + name + ext;
          if (!QFile::exists(file)) continue;
          if (exact) return file;
          closest = file;
          best = d.Distance(size);
        }
  return closest;
}

// The themes to look in, the chosen one first, each before its parents,
// the shared base theme last.
std::vector<Theme> ThemeChain(const QStringList& bases, QString chosen) {
  // A platform without a desktop of its own names only the base theme.
  if (chosen.isEmpty() || chosen == "hicolor") chosen = "default";
  std::vector<Theme> chain;
  QStringList seen, pending{chosen};
  while (!pending.isEmpty()) {
    const QString name = pending.takeFirst();
    if (seen.contains(name) || name == "hicolor") continue;
    seen << name;
    Theme t;
    if (!ReadTheme(name, bases, t)) continue;
    pending = t.Inherits + pending;
    chain.push_back(std::move(t));
  }
  Theme base;
  if (ReadTheme("hicolor", bases, base)) chain.push_back(std::move(base));
  return chain;
}

// A vector icon drawn at Size, its drawing's proportions kept and centred;
// null when the file is no drawing.
QImage RenderVectorIcon(const QString& file, int size) {
  QSvgRenderer drawing(file);
  if (!drawing.isValid()) return {};
  QSizeF extent = drawing.viewBoxF().size();
  if (extent.isEmpty()) extent = drawing.defaultSize();
  if (extent.isEmpty()) return {};
  extent.scale(size, size, Qt::KeepAspectRatio);
  QImage icon(size, size, QImage::Format_ARGB32_Premultiplied);
  icon.fill(Qt::transparent);
  QPainter p(&icon);
  drawing.render(
      &p, QRectF(QPointF((size - extent.width()) / 2, (size - extent.height()) / 2), extent));
  return icon;
}

// The picture of the first of Names any theme of Chain has, at Size; null
// when none has one.
QImage FindIcon(const QStringList& names, const std::vector<Theme>& chain, int size) {
  for (const QString& name : names)
    for (const Theme& theme : chain) {
      const QString file = LookupIcon(theme, name, size);
      if (file.isEmpty()) continue;
      QImage icon = file.endsWith(".svg") ? RenderVectorIcon(file, size) : QImage(file);
      if (icon.isNull()) continue;
      if (icon.width() != size || icon.height() != size)
        icon = icon.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
      return icon.convertToFormat(QImage::Format_ARGB32);
    }
  return {};
}

// The themes are read once for each theme choice and set of folders, and
// each icon looked up once for each size: a folder of unreadable pictures
// asks for the same icon again and again, and a lookup reads every index
// file of the chain and tries a file name in every folder of it.
struct IconCache {
  bool Filled = false;
  QString ThemeName;
  QStringList Bases;
  std::vector<Theme> Chain;
  QHash<QString, QImage> Icons;  // by the icon names and the size
};

std::mutex cacheLock;
IconCache cache;

}  // namespace

QImage ShellFileIcon(const std::string& fileName, int size) {
  const QMimeType type = QMimeDatabase().mimeTypeForFile(QString::fromStdString(fileName));
  const QStringList names{type.iconName(), type.genericIconName()};
  const QString themeName = QIcon::themeName();
  const QStringList bases = BaseFolders();
  std::lock_guard<std::mutex> l(cacheLock);
  if (!cache.Filled || cache.ThemeName != themeName || cache.Bases != bases)
    cache = IconCache{true, themeName, bases, ThemeChain(bases, themeName), {}};
  const QString key = names.join('/') + '/' + QString::number(size);
  if (auto it = cache.Icons.constFind(key); it != cache.Icons.constEnd()) return *it;
  QImage icon = FindIcon(names, cache.Chain, size);
  cache.Icons.insert(key, icon);
  return icon;
}

}  // namespace platform
