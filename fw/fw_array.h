// The framework's small containers: CFwArray {items, count, capacity} and CFwPairArray, a
// map kept in insertion order with exact-size storage.
#pragma once
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "fw/fw_string.h"

// Elements are moved by their bytes when the storage grows: they are pointers, plain values
// or CFwString (one pointer), none of which points into itself.
template <class T>
class CFwArray {
 public:
  CFwArray() = default;
  CFwArray(const CFwArray&) = delete;  // lists are handed on by reference, never duplicated
  CFwArray& operator=(const CFwArray&) = delete;
  ~CFwArray() { RemoveAll(); }

  // Appends a copy (a string shares its data); 0 when memory runs out.
  int Add(const T& value) {
    if (m_count == m_capacity) {
      int cap = m_capacity == 0 ? 1 : m_capacity * 2;
      if (cap <= m_capacity) return 0;
      void* grown = realloc(static_cast<void*>(m_items), sizeof(T) * (size_t)cap);
      if (!grown) return 0;
      m_items = static_cast<T*>(grown);
      m_capacity = cap;
    }
    new (&m_items[m_count]) T(value);
    m_count++;
    return 1;
  }
  int AddPointer(const T& value) { return Add(value); }

  // Address of element i; callers stay below GetCount().
  T& ElementAt(int i) { return m_items[i]; }
  const T& ElementAt(int i) const { return m_items[i]; }
  T& operator[](int i) { return m_items[i]; }
  const T& operator[](int i) const { return m_items[i]; }

  int GetCount() const { return m_count; }
  int GetCapacity() const { return m_capacity; }

  // Releases every element and frees the storage.
  void RemoveAll() {
    for (int i = 0; i < m_count; i++) m_items[i].~T();
    free(static_cast<void*>(m_items));
    m_items = nullptr;
    m_count = 0;
    m_capacity = 0;
  }

 private:
  T* m_items = nullptr;
  int m_count = 0;
  int m_capacity = 0;
};

using CFwStringArray = CFwArray<CFwString>;

// Releases the strings of a list and frees its storage.
inline void FwDestroyStringArray(CFwStringArray& list) { list.RemoveAll(); }

template <class K, class V>
class CFwPairArray {
  static_assert(std::is_trivially_copyable_v<K> && std::is_trivially_copyable_v<V>, "keys and values are plain values");

 public:
  CFwPairArray() = default;
  CFwPairArray(const CFwPairArray&) = delete;
  CFwPairArray& operator=(const CFwPairArray&) = delete;
  ~CFwPairArray() { RemoveAll(); }

  // Each array is reallocated to exactly count + 1 elements; 0 when memory runs out.
  int Add(const K& key, const V& value) {
    K* keys = static_cast<K*>(realloc(m_keys, sizeof(K) * (size_t)(m_count + 1)));
    if (!keys) return 0;
    m_keys = keys;
    V* values = static_cast<V*>(realloc(m_values, sizeof(V) * (size_t)(m_count + 1)));
    if (!values) return 0;
    m_values = values;
    m_keys[m_count] = key;
    m_values[m_count] = value;
    m_count++;
    return 1;
  }

  // The value stored under the key, or a zero value when absent.
  V FindKey(const K& key) const {
    for (int i = 0; i < m_count; i++)
      if (m_keys[i] == key) return m_values[i];
    return V();
  }

  // Removes the first pair with the key; the arrays shrink to count - 1. 1 when found.
  int Remove(const K& key) {
    for (int i = 0; i < m_count; i++) {
      if (!(m_keys[i] == key)) continue;
      memmove(m_keys + i, m_keys + i + 1, sizeof(K) * (size_t)(m_count - i - 1));
      memmove(m_values + i, m_values + i + 1, sizeof(V) * (size_t)(m_count - i - 1));
      m_count--;
      if (m_count == 0) {
        RemoveAll();
      } else {
        if (K* k = static_cast<K*>(realloc(m_keys, sizeof(K) * (size_t)m_count))) m_keys = k;
        if (V* v = static_cast<V*>(realloc(m_values, sizeof(V) * (size_t)m_count))) m_values = v;
      }
      return 1;
    }
    return 0;
  }

  int GetCount() const { return m_count; }

  void RemoveAll() {
    free(m_keys);
    free(m_values);
    m_keys = nullptr;
    m_values = nullptr;
    m_count = 0;
  }

 private:
  K* m_keys = nullptr;
  V* m_values = nullptr;
  int m_count = 0;
};
