#include "BackgroundParse.h"

#include <QThreadPool>

#include "platform/MemoryTrim.h"
#include "platform/PathUtils.h"
#include "platform/StrUtils.h"

TBackgroundParse::TBackgroundParse(QObject *parent)
    : QObject(parent), FClock(&SystemClock()), FParser(std::make_shared<TPascalParser30>()),
      FReceiver(std::make_shared<TReceiver>()) {
  FReceiver->Model = this;
  RunWorker = [](std::function<void()> job) { Worker().start(std::move(job)); };
  ParseStep = [](TPascalParser30 &parser) { parser.Parse(); };
  RetireModel = [](std::shared_ptr<TPascalParser30> model) {
    // The job holds the only reference (no copy of it stays behind here).
    auto *held = new std::shared_ptr<TPascalParser30>(std::move(model));
    Worker().start([held] {
      delete held;
      // The freed model's pages go back to the system: between pauses the
      // process holds one model, not the room for two. Not while a build
      // runs: the trim would hold the build's allocations up.
      TrimOnWorker();
    });
  };
}

void TBackgroundParse::TrimOnWorker() {
  TrimFreedMemory([] { Worker().start([] { TrimOnWorker(); }); });
}

QThreadPool &TBackgroundParse::Worker() {
  struct TParseThread : QThreadPool {
    TParseThread() {
      setMaxThreadCount(1);
      // The thread stays: a new one could be given another arena.
      setExpiryTimeout(-1);
    }
  };
  static TParseThread thread;
  return thread;
}

TBackgroundParse::~TBackgroundParse() {
  {
    std::lock_guard<std::mutex> lock(FReceiver->Mutex);
    FReceiver->Model = nullptr;
  }
  if (FTimer) FClock->Cancel(FTimer);
}

void TBackgroundParse::SetClock(TClock &clock) {
  if (FTimer) FClock->Cancel(FTimer);
  const bool wasActive = FTimer != 0;
  FTimer = 0;
  FClock = &clock;
  if (wasActive) TextChanged();
}

bool TBackgroundParse::IsListingFile(const std::string &fileName) {
  const std::string ext = LowerCase(ExtractFileExt(fileName));
  return ext == ".asm" || ext == ".qdm";
}

void TBackgroundParse::TextChanged() {
  if (FTimer) FClock->Cancel(FTimer);
  FTimer = FClock->After(ParseDelay, [this] {
    FTimer = 0;
    Tick();
  });
}

void TBackgroundParse::Tick() {
  if (FTimer) FClock->Cancel(FTimer);
  FTimer = 0;
  if (FileName && IsListingFile(FileName())) return ScanLabels();
  if (FRunning) {
    FPending = true;
    return;
  }
  StartParse();
}

void TBackgroundParse::StartParse() {
  auto parser = std::make_shared<TPascalParser30>();
  parser->SourceStream = SourceText ? SourceText() : std::string();
  FRunning = true;
  FPending = false;
  std::shared_ptr<TReceiver> receiver = FReceiver;
  RunWorker([parser, receiver, step = ParseStep] {
    bool ok = true;
    try {
      step(*parser);
    } catch (...) {
      ok = false;
    }
    std::lock_guard<std::mutex> lock(receiver->Mutex);
    if (TBackgroundParse *model = receiver->Model)
      QMetaObject::invokeMethod(model, [model, parser, ok] { model->Finish(parser, ok); }, Qt::QueuedConnection);
  });
}

void TBackgroundParse::Finish(const std::shared_ptr<TPascalParser30> &parser, bool ok) {
  FRunning = false;
  ++FFinished;
  if (ok) {
    // The previous model lives until the page has refreshed what points
    // into it.
    std::shared_ptr<TPascalParser30> previous = std::exchange(FParser, parser);
    if (OnParsed) OnParsed();
    Retire(std::move(previous));
  }
  if (FPending) StartParse();
}

void TBackgroundParse::ScanLabels() {
  auto parser = std::make_shared<TPascalParser30>();
  try {
    parser->ScanLabels(SourceText ? SourceText() : std::string());
  } catch (...) {
    return;
  }
  std::shared_ptr<TPascalParser30> previous = std::exchange(FParser, parser);
  if (OnLabelsScanned) OnLabelsScanned();
  Retire(std::move(previous));
}

void TBackgroundParse::Retire(std::shared_ptr<TPascalParser30> previous) {
  // Another holder (the routine list) frees it when it lets go.
  if (previous.use_count() == 1 && RetireModel) RetireModel(std::move(previous));
}
