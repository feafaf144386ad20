/*
 * Keeps three registries in one global module: message loops by thread, objects waiting to be
 * collected by the thread that added them, and callbacks to run at termination. Each registry has
 * its own mutex. Init must run before message loops can be registered, and Term empties all three.
 */
#include "fw/fw_module.h"

#include <pthread.h>

#include <new>

CFwModule g_module;
FwUiEntries g_uiEntries = {nullptr, nullptr};

uint64_t FwCurrentThreadId() { return (uint64_t)pthread_self(); }

int CFwModule::Init(void* instance) {
  m_recordSize = 132;
  m_version = 768;
  m_instance = instance;
  m_initThread = FwCurrentThreadId();
  std::lock_guard<std::mutex> g(m_loopLock);
  // A repeated Init keeps the loops already registered; -1 means the map couldn't be allocated.
  if (!m_loops) {
    m_loops = new (std::nothrow) CFwPairArray<uint64_t, CFwMessageLoop*>();
    if (!m_loops) return -1;
  }
  return 0;
}

int CFwModule::Term() {
  TermNode* list;
  {
    // The list is detached under the lock and run without it, so a callback may call AddTermFunc
    // without deadlock. Callbacks run newest first: A then B registered gives B, A.
    std::lock_guard<std::mutex> g(m_termLock);
    list = m_termList;
    m_termList = nullptr;
  }
  while (list) {
    TermNode* next = list->next;
    list->callback(list->user);
    delete list;
    list = next;
  }
  {
    std::lock_guard<std::mutex> g(m_createLock);
    while (m_createList) {
      CreateNode* next = m_createList->next;
      // Frees the node alone; the object it points to is not deleted.
      delete m_createList;
      m_createList = next;
    }
  }
  std::lock_guard<std::mutex> g(m_loopLock);
  delete m_loops;
  m_loops = nullptr;
  return 0;
}

void CFwModule::AddCreateData(void* object) {
  CreateNode* node = new (std::nothrow) CreateNode{object, FwCurrentThreadId(), nullptr};
  if (!node) return;
  std::lock_guard<std::mutex> g(m_createLock);
  node->next = m_createList;
  m_createList = node;
}

// Hands back the calling thread's newest object and forgets it: after adding A then B, calls give
// B, A, then null.
void* CFwModule::ExtractCreateData() {
  uint64_t me = FwCurrentThreadId();
  std::lock_guard<std::mutex> g(m_createLock);
  // Walking the links rather than the nodes lets the head and a middle node be unlinked the same
  // way.
  for (CreateNode** link = &m_createList; *link; link = &(*link)->next) {
    if ((*link)->thread != me) continue;
    CreateNode* node = *link;
    *link = node->next;
    void* object = node->object;
    delete node;
    return object;
  }
  return nullptr;
}

int CFwModule::AddTermFunc(TermCallback callback, void* user) {
  if (!callback) return 0;
  TermNode* node = new (std::nothrow) TermNode{callback, user, nullptr};
  if (!node) return 0;
  std::lock_guard<std::mutex> g(m_termLock);
  node->next = m_termList;
  m_termList = node;
  return 1;
}

// A second loop on the same thread is appended, not swapped in: lookups keep finding the first
// until RemoveMessageLoop drops it.
int CFwModule::AddMessageLoop(CFwMessageLoop* loop) {
  std::lock_guard<std::mutex> g(m_loopLock);
  return m_loops ? m_loops->Add(FwCurrentThreadId(), loop) : 0;
}

CFwMessageLoop* CFwModule::GetMessageLoop() const {
  std::lock_guard<std::mutex> g(m_loopLock);
  return m_loops ? m_loops->FindKey(FwCurrentThreadId()) : nullptr;
}

int CFwModule::RemoveMessageLoop() {
  std::lock_guard<std::mutex> g(m_loopLock);
  return m_loops ? m_loops->Remove(FwCurrentThreadId()) : 0;
}
