// Icon themes made for a test: folders of solid-coloured icons with their
// index, under a data folder that the test names in XDG_DATA_DIRS.
#pragma once

#include <QColor>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QStandardPaths>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/tests/ScopedEnv.h"

namespace platform::testing {

struct TestIcon {
  // A vector icon (Svg) lies in a folder of any size from 8 to 512: its
  // upper half of Colour, its lower half of Lower (of Colour when not given).
  TestIcon(std::string folder, int size, std::string name, QColor colour, bool svg = false,
           QColor lower = {})
      : Folder(std::move(folder)),
        Size(size),
        Name(std::move(name)),
        Colour(colour),
        Svg(svg),
        Lower(lower) {}
  std::string Folder;  // "32x32/mimetypes"
  int Size = 32;
  std::string Name;  // "image-x-generic"
  QColor Colour;
  bool Svg = false;
  QColor Lower;
};

// Writes theme Name under DataDir/icons with the icons given (each folder a
// fixed size, or scalable for vector icons) and the parent themes listed in
// Inherits ("a,b").
inline void WriteIconTheme(const std::string& dataDir, const std::string& name,
                           const std::string& inherits, const std::vector<TestIcon>& icons) {
  const QString root = QString::fromStdString(dataDir + "/icons/" + name);
  QDir().mkpath(root);
  QStringList folders;
  QString sections;
  for (const TestIcon& i : icons) {
    const QString folder = QString::fromStdString(i.Folder);
    QDir().mkpath(root + "/" + folder);
    const QString file = root + "/" + folder + "/" + QString::fromStdString(i.Name);
    if (i.Svg) {
      const QColor lower = i.Lower.isValid() ? i.Lower : i.Colour;
      QFile svg(file + ".svg");
      svg.open(QIODevice::WriteOnly);
      svg.write(QString("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%1\" "
                        "viewBox=\"0 0 16 16\"><rect width=\"16\" height=\"8\" fill=\"%2\"/>"
                        "<rect y=\"8\" width=\"16\" height=\"8\" fill=\"%3\"/></svg>\n")
                    .arg(i.Size)
                    .arg(i.Colour.name(), lower.name())
                    .toUtf8());
    } else {
      QImage img(i.Size, i.Size, QImage::Format_ARGB32);
      img.fill(i.Colour);
      img.save(file + ".png");
    }
    if (folders.contains(folder)) continue;
    folders << folder;
    sections += i.Svg ? QString("\n[%1]\nSize=%2\nType=Scalable\nMinSize=8\nMaxSize=512\n")
                            .arg(folder)
                            .arg(i.Size)
                      : QString("\n[%1]\nSize=%2\nType=Fixed\n").arg(folder).arg(i.Size);
  }
  QFile index(root + "/index.theme");
  index.open(QIODevice::WriteOnly);
  QString text = "[Icon Theme]\nName=" + QString::fromStdString(name) + "\n";
  if (!inherits.empty()) text += "Inherits=" + QString::fromStdString(inherits) + "\n";
  text += "Directories=" + folders.join(',') + "\n" + sections;
  index.write(text.toUtf8());
}

// Makes the toolkit's icon theme Name, found under Folder alone, for the
// object's life.
class ScopedToolkitIconTheme {
 public:
  ScopedToolkitIconTheme(const std::string& folder, const std::string& name)
      : paths_(QIcon::themeSearchPaths()), name_(QIcon::themeName()) {
    QIcon::setThemeSearchPaths({QString::fromStdString(folder)});
    QIcon::setThemeName(QString::fromStdString(name));
  }
  ~ScopedToolkitIconTheme() {
    QIcon::setThemeSearchPaths(paths_);
    QIcon::setThemeName(name_);
  }
  ScopedToolkitIconTheme(const ScopedToolkitIconTheme&) = delete;
  ScopedToolkitIconTheme& operator=(const ScopedToolkitIconTheme&) = delete;

 private:
  QStringList paths_;
  QString name_;
};

// Points the desktop's data folders at DataDir for the object's life, so
// that only the themes written there are found. The file types still come
// from the system's type database, linked in beside them.
class ScopedIconData {
 public:
  explicit ScopedIconData(const std::string& dataDir)
      : data_("XDG_DATA_DIRS", Linked(dataDir).c_str()),
        user_("XDG_DATA_HOME", (dataDir + "/user").c_str()),
        home_("HOME", (dataDir + "/home").c_str()) {}

 private:
  static std::string Linked(const std::string& dataDir) {
    const QString mime = QStandardPaths::locate(QStandardPaths::GenericDataLocation, "mime",
                                                QStandardPaths::LocateDirectory);
    std::error_code ec;
    if (!mime.isEmpty())
      std::filesystem::create_directory_symlink(mime.toStdString(), dataDir + "/mime", ec);
    return dataDir;
  }
  ScopedEnv data_, user_, home_;
};

}  // namespace platform::testing
