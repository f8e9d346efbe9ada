/*
 * Every early return in the creator runs the deleter through NodeMutexPtr, and initialized, set
 * only after pthread_mutex_init succeeded, tells it whether a mutex must be destroyed before the
 * record is freed.
 */
#include "nodes/mfnr/node_mutex.h"

#include <cstring>
#include <new>

void NodeMutexDeleter::operator()(NodeMutex* record) const noexcept {
  if (record == nullptr) {
    return;
  }
  if (record->initialized == 1) {
    pthread_mutex_destroy(&record->mutex);
  }
  delete record;
}

NodeMutexPtr CreateRecursiveNodeMutex(const char* name) {
  NodeMutexPtr record(new (std::nothrow) NodeMutex());
  if (record == nullptr) {
    return nullptr;
  }
  // Bounded copy: a longer name is cut, the text always ends in NUL.
  const size_t length = strnlen(name, kNodeMutexNameLength - 1);
  std::memcpy(record->name, name, length);
  record->name[length] = '\0';

  pthread_mutexattr_t attributes;
  if (pthread_mutexattr_init(&attributes) != 0) {
    return nullptr;
  }
  // The && skips pthread_mutex_init when the recursive type was refused, so no mutex of another
  // type is created.
  const bool created = pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE) == 0 &&
                       pthread_mutex_init(&record->mutex, &attributes) == 0;
  pthread_mutexattr_destroy(&attributes);
  if (!created) {
    return nullptr;
  }
  record->initialized = 1;
  return record;
}
