// The end of kolvaIDE on a signal, and the pages it kept.
//
// Every interactive way of closing asks about modified pages; a logout
// (SIGTERM) or a closed terminal (SIGHUP) cannot be asked. On either signal
// the program keeps the text of every modified page in a recovery set
// (ide/unPageRecovery.h), writes nothing over the user's files (no page, no
// project, no settings), and ends by the signal. A second signal before the
// first was handled (the event loop did not come round) ends the program at
// once.
//
// The next start offers the kept text once it has opened its own files:
// Yes puts each text into its file's page (opened as needed; the page then
// holds the kept text as an edit that is not saved, and Undo shows the
// file's), No discards the kept text, Cancel keeps it for the next start.
#pragma once
#include <QObject>
#include <functional>

class QSocketNotifier;
class TfrmMain;

class TEndOnSignal : public QObject {
  Q_OBJECT
public:
  // Takes SIGTERM and SIGHUP for the whole program (one per process).
  explicit TEndOnSignal(TfrmMain &main);
  ~TEndOnSignal() override;
  // Keeps the text of every modified page in a new recovery set; false when
  // there was none or it could not be written.
  bool KeepModifiedPages();
  // Handles a signal as its arrival in the event loop does: keeps the
  // pages, then calls End.
  void Handle(int signal);
  // Ends the program by the signal (its default action); tests replace it.
  std::function<void(int signal)> End;

private:
  TfrmMain &FMain;
  QSocketNotifier *FNotifier = nullptr;
};

// Offers the text kept by an earlier end at the end of the start-up
// (TfrmMain::StartupFinished); joined to every main window.
void AttachKeptPages(TfrmMain &main);
// The offer itself (public for tests): asks when there is kept text.
void OfferKeptPages(TfrmMain &main);
