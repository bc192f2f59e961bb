#include "platform/Shell.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace platform {

std::function<int(const std::string&, const std::string&)> ShellExecuteHook;

namespace {

// The codes the callers compare with 32.
constexpr int ShellOk = 42;
constexpr int ShellFileNotFound = 2;

}  // namespace

int ShellExecute(const std::string& target, const std::string& parameters) {
  if (ShellExecuteHook) return ShellExecuteHook(target, parameters);
  const QString text = QString::fromStdString(target);
  const QUrl url(text);
  // A scheme of one letter is a drive, not an address; plain paths are files.
  const bool address = url.isValid() && url.scheme().size() > 1 && !text.startsWith('/');
  if (address) return QDesktopServices::openUrl(url) ? ShellOk : 0;
  QFileInfo file(text);
  if (!file.exists()) return ShellFileNotFound;
  if (!parameters.empty() && file.isExecutable()) {
    const QStringList args = QProcess::splitCommand(QString::fromStdString(parameters));
    return QProcess::startDetached(file.absoluteFilePath(), args) ? ShellOk : 0;
  }
  return QDesktopServices::openUrl(QUrl::fromLocalFile(file.absoluteFilePath())) ? ShellOk : 0;
}

}  // namespace platform
