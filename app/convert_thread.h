// The window's conversion run: a worker thread converts the drawings of the conversion list
// one by one, writing a status per drawing, and tells the dialog when it has ended.
#pragma once
#include <atomic>

#include "fw/fw_string.h"

// The dialog as the worker sees it. The worker calls these from its own thread; each call
// returns only after the dialog's thread has carried it out (or once the dialog is gone, when
// it does nothing).
class ConvertDialogLink {
 public:
  virtual ~ConvertDialogLink() = default;
  // The run has ended: the worker's last call; the job is not touched after it returns.
  virtual void ConvertDone() = 0;
};

// The conversion list: column 0 holds the drawing paths, column 1 the statuses.
class ConvertListLink {
 public:
  virtual ~ConvertListLink() = default;
  virtual int GetItemCount() = 0;
  virtual CFwString GetItemText(int item) = 0;
  virtual void SetItemStatus(int item, const char* text) = 0;
};

// The dialog's status line.
class ConvertStatusLink {
 public:
  virtual ~ConvertStatusLink() = default;
  virtual void SetStatusText(const char* text) = 0;
};

// The record handed to one worker; owned by the dialog, which frees it after the run.
struct ConvertJob {
  ConvertDialogLink* m_dialog = nullptr;
  ConvertListLink* m_list = nullptr;
  ConvertStatusLink* m_status = nullptr;
  // 0 = go on; set by the dialog (Stop, or closing during a run), read between drawings.
  std::atomic<int> m_stop{0};
};

// The worker's body: converts every entry of the list with the stored output type, folder
// and options, then reports the end. Returns 0.
unsigned ConvertThreadProc(ConvertJob* job);

// The output file extension (no dot) of an output type; "bmp" for an unknown code.
const char* OutputExtensionWord(int outputType);
