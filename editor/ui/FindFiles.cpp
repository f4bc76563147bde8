#include "FindFiles.h"

#include <QSemaphore>
#include <QThread>

// The worker: copies of the component's settings, so that a change of the
// component's fields during a walk does not reach it.
class ThrFindFiles : public QThread {
public:
  ThrFindFiles(TFindFiles &owner, std::string fileTypes, std::string folder, std::string textToFind)
      : FOwner(owner) {
    FWalk.FileTypes = NormaliseFileTypes(fileTypes);
    FWalk.Folder = std::move(folder);
    FWalk.TextToFind = std::move(textToFind);
    FWalk.Stop = &owner.FStop;
  }

protected:
  void run() override {
    FWalk.OnFile = [this](const std::string &fileName) {
      FOwner.RunOnMainThread([&] {
        if (FOwner.FileFound) FOwner.FileFound(fileName);
      });
    };
    FWalk.OnText = [this](TTextPosition pos, const std::string &lineText, const std::string &fileName) {
      FOwner.RunOnMainThread([&] {
        if (FOwner.FoundText) FOwner.FoundText(pos, lineText, fileName, FWalk.TextToFind);
      });
    };
    FWalk.Run();
    FOwner.RunOnMainThread([&] {
      if (FOwner.Finished) FOwner.Finished(nullptr);
    });
  }

private:
  TFindFiles &FOwner;
  TFolderWalk FWalk;
};

TFindFiles::TFindFiles(QObject *parent) : QObject(parent) {}

TFindFiles::~TFindFiles() {
  FStop = true;
  // The worker gives up its pending hand-over at once; the queued call it
  // posted is dropped with this object.
  if (FThread) FThread->wait();
}

void TFindFiles::RunOnMainThread(const std::function<void()> &fn) {
  if (FStop) return;
  auto done = std::make_shared<QSemaphore>();
  auto stopped = std::make_shared<std::atomic<bool>>(false);
  QMetaObject::invokeMethod(
      this,
      [fn, done, stopped] {
        if (!*stopped) fn();
        done->release();
      },
      Qt::QueuedConnection);
  while (!done->tryAcquire(1, 20))
    if (FStop) {
      *stopped = true;  // `fn` refers to the worker's stack: never run it late
      return;
    }
}

void TFindFiles::Start() {
  if (FBusy) return;
  FBusy = true;
  FStop = false;
  if (FThread) FThread->wait();
  FThread = std::make_unique<ThrFindFiles>(*this, FileTypes, Folder, TextToFind);
  connect(FThread.get(), &QThread::finished, this, &TFindFiles::ThreadEnded, Qt::QueuedConnection);
  FThread->start();
}

void TFindFiles::ThreadEnded() {
  FThread->wait();
  FBusy = false;
  if (Finished) Finished(this);
}
