#include "platform/Shell.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

namespace platform {

std::function<int(const std::string&, const std::string&)> ShellExecuteHook;
int ShellOpenerAnswerMs = 5000;

namespace {

// The codes the callers compare with 32.
constexpr int ShellOk = 42;
constexpr int ShellFileNotFound = 2;

// The desktop's opener tells whether anything took the address: it ends with
// a failure code when no program is set up for it or the one set up failed,
// with 0 once a program took it, and where it waits for the program it
// started, it is still running. Handing the address over without waiting
// (as the framework does) would count "no mail program" as opened.
int OpenWithOpener(const QString& opener, const QString& target) {
  auto* process = new QProcess(QCoreApplication::instance());
  process->setProgram(opener);
  process->setArguments({target});
  process->setStandardOutputFile(QProcess::nullDevice());
  process->setStandardErrorFile(QProcess::nullDevice());
  process->start();
  if (!process->waitForStarted()) {
    delete process;
    return 0;
  }
  if (process->state() != QProcess::NotRunning) {
    // The windows stay painted while the opener looks for a program.
    QEventLoop wait;
    QObject::connect(process, &QProcess::finished, &wait, &QEventLoop::quit);
    QTimer::singleShot(ShellOpenerAnswerMs, &wait, &QEventLoop::quit);
    wait.exec(QEventLoop::ExcludeUserInputEvents);
  }
  if (process->state() != QProcess::NotRunning) {
    // A program took the address and runs; the opener ends with it.
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    return ShellOk;
  }
  const bool opened = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
  delete process;
  return opened ? ShellOk : 0;
}

int OpenWithDesktop(const QUrl& url) {
  const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  if (!opener.isEmpty()) return OpenWithOpener(opener, url.toString(QUrl::FullyEncoded));
  // Without the opener the framework looks for a browser itself and says
  // when it finds none.
  return QDesktopServices::openUrl(url) ? ShellOk : 0;
}

}  // namespace

std::string UserPicturesFolder() {
  const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  if (!pictures.isEmpty() && QDir(pictures).exists()) return pictures.toStdString();
  return QDir::homePath().toStdString();
}

int ShellExecute(const std::string& target, const std::string& parameters) {
  if (ShellExecuteHook) return ShellExecuteHook(target, parameters);
  const QString text = QString::fromStdString(target);
  const QUrl url(text);
  // A scheme of one letter is a drive, not an address; plain paths are files.
  const bool address = url.isValid() && url.scheme().size() > 1 && !text.startsWith('/');
  if (address) return OpenWithDesktop(url);
  QFileInfo file(text);
  if (!file.exists()) return ShellFileNotFound;
  if (!parameters.empty() && file.isExecutable()) {
    const QStringList args = QProcess::splitCommand(QString::fromStdString(parameters));
    return QProcess::startDetached(file.absoluteFilePath(), args) ? ShellOk : 0;
  }
  return OpenWithDesktop(QUrl::fromLocalFile(file.absoluteFilePath()));
}

}  // namespace platform
