// kolvaIDE runs once per user and settings folder: the first start listens
// on a local socket named from the user and the settings folder; a later
// start hands its command line (absolute paths) to it and ends. The socket
// is created for its owner only, and a connection from another user is
// refused, so no other account can make the IDE open files. A socket left
// behind by an instance that died is removed when the next one starts.
//
// Message: a QDataStream of the magic "kolvaIDE-open" and the list of
// paths; the running instance answers "ok" once it has taken them.
#pragma once
#include <QLocalServer>
#include <QObject>
#include <functional>
#include <string>
#include <vector>

class TIdeInstance : public QObject {
  Q_OBJECT
public:
  explicit TIdeInstance(std::string configDir, QObject *parent = nullptr);

  // The socket of this user and settings folder, in the user's runtime
  // folder.
  static QString SocketName(const std::string &configDir);
  // Hands `paths` to a running instance; true when it took them (this
  // start then ends), false when none answers within `waitMs`.
  bool SendToRunning(const std::vector<std::string> &paths, int waitMs = 5000);
  // Starts listening (a stale socket removed first); false when the socket
  // cannot be created.
  bool Listen();
  bool Listening() const { return FServer.isListening(); }
  // A later start's paths, in its order.
  std::function<void(const std::vector<std::string> &paths)> OnCommandLine;

private:
  void Accept();
  std::string FConfigDir;
  QLocalServer FServer;
};
