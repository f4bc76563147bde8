// TFindFiles: the folder-scan component. Walks a folder tree on a worker
// thread (ThrFindFiles) and reports every file that the extension masks let
// through, and optionally every line holding a text, through events that run
// on the main thread while the worker waits for them to return. Used for the
// device list at start-up, the colour schemes of the Preferences and the
// recursive build tool. The walk's rules are in editor/unFindFiles.h.
//
// Finished arrives twice per walk: first from the worker, without a sender,
// when the walk is done; then, once the thread has ended and the component
// is idle again, with the component as sender. Users tolerate the second
// call. Start while a walk runs does nothing; after Finished it walks again.
#pragma once
#include <QObject>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "editor/unFindFiles.h"

class ThrFindFiles;

class TFindFiles : public QObject {
  Q_OBJECT
public:
  explicit TFindFiles(QObject *parent = nullptr);
  // Ends a running walk (the worker stops at its next entry) and waits for it.
  ~TFindFiles() override;

  // Comma-separated extension masks such as "*.zeul".
  std::string FileTypes;
  // Text looked for in each reported file; '' = report files only.
  std::string TextToFind;
  std::string Folder;
  void SetFileTypes(const std::string &value) { FileTypes = value; }

  std::function<void(const std::string &fileName)> FileFound;
  std::function<void(TTextPosition pos, const std::string &lineText, const std::string &fileName,
                     const std::string &searchText)>
      FoundText;
  std::function<void(TFindFiles *sender)> Finished;

  void Start();
  bool Busy() const { return FBusy; }

private:
  friend class ThrFindFiles;
  // Runs `fn` on the main thread and returns when it has (or when the
  // component is being destroyed).
  void RunOnMainThread(const std::function<void()> &fn);
  void ThreadEnded();

  bool FBusy = false;
  std::atomic<bool> FStop{false};
  std::unique_ptr<ThrFindFiles> FThread;
};
