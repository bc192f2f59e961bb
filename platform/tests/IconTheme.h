// Icon themes made for a test: folders of solid-coloured icons with their
// index, under a data folder that the test names in XDG_DATA_DIRS.
#pragma once

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QStandardPaths>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/tests/ScopedEnv.h"

namespace platform::testing {

struct TestIcon {
  std::string Folder;  // "32x32/mimetypes"
  int Size = 32;
  std::string Name;  // "image-x-generic"
  QColor Colour;
};

// Writes theme Name under DataDir/icons with the icons given (each folder a
// fixed size) and the parent themes listed in Inherits ("a,b").
inline void WriteIconTheme(const std::string& dataDir, const std::string& name,
                           const std::string& inherits, const std::vector<TestIcon>& icons) {
  const QString root = QString::fromStdString(dataDir + "/icons/" + name);
  QDir().mkpath(root);
  QStringList folders;
  QString sections;
  for (const TestIcon& i : icons) {
    const QString folder = QString::fromStdString(i.Folder);
    QDir().mkpath(root + "/" + folder);
    QImage img(i.Size, i.Size, QImage::Format_ARGB32);
    img.fill(i.Colour);
    img.save(root + "/" + folder + "/" + QString::fromStdString(i.Name) + ".png");
    if (folders.contains(folder)) continue;
    folders << folder;
    sections += QString("\n[%1]\nSize=%2\nType=Fixed\n").arg(folder).arg(i.Size);
  }
  QFile index(root + "/index.theme");
  index.open(QIODevice::WriteOnly);
  QString text = "[Icon Theme]\nName=" + QString::fromStdString(name) + "\n";
  if (!inherits.empty()) text += "Inherits=" + QString::fromStdString(inherits) + "\n";
  text += "Directories=" + folders.join(',') + "\n" + sections;
  index.write(text.toUtf8());
}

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
