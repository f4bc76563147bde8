// The background parse of one editor page. Every edit restarts a 700 ms
// timer on the page's clock; when it fires, a Pascal page's text is copied
// into a new TPascalParser30, which the parse thread (Worker) parses while
// the page goes on; the finish step runs on the main thread, swaps the new
// parser in as the page's model and tells the page (which refreshes its
// explorer tree). ".asm" and ".qdm" pages get the label scan at once on
// the main thread instead.
//
// Invariants: the model is never a parser that a worker is still filling
// (readers on the main thread see one finished parse or the one before);
// at most one parse of a page runs at a time; a tick that finds one running
// marks the text to be parsed again as soon as it has finished, so the
// model never stays behind the last edit. A parse that ends in an internal
// fault keeps the previous model and shows nothing. A page destroyed while
// its parse runs drops the result; the worker only touches its own parser.
#pragma once
#include <QObject>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "editor/PascalParser30.h"
#include "platform/Clock.h"

class QThreadPool;

class TBackgroundParse : public QObject {
  Q_OBJECT
public:
  static constexpr TMicros ParseDelay = Milliseconds(700);
  // Runs a parse job off the main thread; tests may run it when they like.
  using TWorkerRunner = std::function<void(std::function<void()> job)>;

  explicit TBackgroundParse(QObject *parent = nullptr);
  ~TBackgroundParse() override;

  void SetClock(TClock &clock);
  TClock &Clock() const { return *FClock; }

  // The page's text (a byte copy is parsed) and its file name (the
  // extension chooses the label scan).
  std::function<std::string()> SourceText;
  std::function<std::string()> FileName;
  // After a new Pascal model was swapped in / after a label scan.
  std::function<void()> OnParsed;
  std::function<void()> OnLabelsScanned;
  TWorkerRunner RunWorker;
  // Frees a model that nothing on the GUI thread points into any more
  // (freeing the model of a large unit takes a while): on Worker by
  // default.
  std::function<void(std::shared_ptr<TPascalParser30> model)> RetireModel;
  // What the worker does with the new parser (Parse; tests may fail it).
  std::function<void(TPascalParser30 &)> ParseStep;

  // The current model: an empty parser until the first parse; never null.
  TPascalParser30 &Parser() const { return *FParser; }
  std::shared_ptr<TPascalParser30> SharedParser() const { return FParser; }

  // A text change: the timer starts again.
  void TextChanged();
  // The timer's tick (also callable directly).
  void Tick();
  bool TimerActive() const { return FTimer != 0 && FClock->Pending(FTimer); }
  bool ParseRunning() const { return FRunning; }
  // Parses completed since creation (swapped in or dropped by a fault).
  int ParsesFinished() const { return FFinished; }

  static bool IsListingFile(const std::string &fileName);

  // The one thread on which the parses of every page run and the models
  // they replaced are freed, in the order asked. A model is built and freed
  // on the same thread, so the allocator gives the memory of the model
  // before to the next one: on a pool of threads each thread's allocator
  // arena kept a model's worth of freed memory, and the process grew at
  // every pause in typing until every thread had held a model.
  static QThreadPool &Worker();

private:
  // Gives freed pages back on the worker, now or when no build holds
  // trims off (TTrimHold).
  static void TrimOnWorker();
  // Shared with the workers: the model while it lives.
  struct TReceiver {
    std::mutex Mutex;
    TBackgroundParse *Model = nullptr;
  };
  void StartParse();
  void Finish(const std::shared_ptr<TPascalParser30> &parser, bool ok);
  void ScanLabels();
  // The model before the swap, once the page has refreshed what pointed
  // into it.
  void Retire(std::shared_ptr<TPascalParser30> previous);

  TClock *FClock;
  int FTimer = 0;
  std::shared_ptr<TPascalParser30> FParser;
  std::shared_ptr<TReceiver> FReceiver;
  bool FRunning = false;
  bool FPending = false;
  int FFinished = 0;
};
