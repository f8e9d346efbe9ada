#include "nodes/mfnr/node_mutex.h"

void NodeMutexDeleter::operator()(NodeMutex* record) const noexcept {
  if (record == nullptr) {
    return;
  }
  if (record->initialized == 1) {
    pthread_mutex_destroy(&record->mutex);
  }
  delete record;
}
