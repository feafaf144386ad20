// CFwModule: the one module object of the process. It holds the instance, the window-creation
// hand-over list, the termination callbacks and the map from thread to message loop.
#pragma once
#include <cstdint>
#include <mutex>

#include "fw/fw_array.h"

class CFwMessageLoop;

// The calling thread's id as the framework keys it.
uint64_t FwCurrentThreadId();

class CFwModule {
 public:
  using TermCallback = void (*)(void* user);

  // Fills the record; 0, or a failure code when the loop map cannot be allocated.
  int Init(void* instance);
  // Calls every termination callback with its user value and frees the lists; 0.
  int Term();

  // Pushes a creation node {object, current thread} at the head of the list.
  void AddCreateData(void* object);
  // Takes the newest node of the current thread off the list; null when there is none.
  void* ExtractCreateData();

  int AddTermFunc(TermCallback callback, void* user);

  int AddMessageLoop(CFwMessageLoop* loop);
  CFwMessageLoop* GetMessageLoop() const;
  int RemoveMessageLoop();

  void* GetInstance() const { return m_instance; }
  int GetRecordSize() const { return m_recordSize; }
  int GetVersion() const { return m_version; }
  uint64_t GetInitThreadId() const { return m_initThread; }

 private:
  struct CreateNode {
    void* object;
    uint64_t thread;
    CreateNode* next;
  };
  struct TermNode {
    TermCallback callback;
    void* user;
    TermNode* next;
  };

  int m_recordSize = 0;
  int m_version = 0;
  void* m_instance = nullptr;
  std::mutex m_createLock;
  std::mutex m_termLock;
  mutable std::mutex m_loopLock;
  CreateNode* m_createList = nullptr;
  TermNode* m_termList = nullptr;
  uint64_t m_initThread = 0;
  CFwPairArray<uint64_t, CFwMessageLoop*>* m_loops = nullptr;
};

extern CFwModule g_module;

// Entries of the window face that the command line reaches. The program's start fills them in
// when the user interface is built in; the application library itself never links it.
struct FwUiEntries {
  int (*runOptionsDialog)();  // the /options switch: process exit status
  // The box that ends a command-line run that is not hidden, shown on the display; false when
  // there is no display to show it on (the run then just ends).
  bool (*showResultBox)(const char* text, const char* caption);
};
extern FwUiEntries g_uiEntries;
