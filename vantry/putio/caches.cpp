/*
 * Holds the process-wide stores: a replaceable files storage guarded by a mutex, and two global
 * item stores created on first use.
 */
#include "vantry/putio/caches.hpp"

#include <mutex>

namespace vantry {

namespace {
std::mutex& filesMutex() {
  static std::mutex m;
  return m;
}
std::shared_ptr<baseworks::ObjectStorage<PutioFile>>& filesSlot() {
  static std::shared_ptr<baseworks::ObjectStorage<PutioFile>> storage =
      std::make_shared<baseworks::ObjectStorage<PutioFile>>();
  return storage;
}
}  // namespace

std::shared_ptr<baseworks::ObjectStorage<PutioFile>> PutioCache::filesStorage() {
  // The pointer is copied under the lock, so a caller keeps the store it got even after
  // setFilesStorage replaces it.
  std::lock_guard lock(filesMutex());
  return filesSlot();
}

void PutioCache::setFilesStorage(std::shared_ptr<baseworks::ObjectStorage<PutioFile>> storage) {
  std::lock_guard lock(filesMutex());
  filesSlot() = std::move(storage);
}

const std::vector<std::shared_ptr<baseworks::CacheDumpable>>& PutioCache::allCaches() {
  static const std::vector<std::shared_ptr<baseworks::CacheDumpable>> caches{filesStorage()};
  return caches;
}

namespace PutioGlobalStorages {
PutioGlobalStorage<PutioFile>& files() {
  // Allocated and never deleted, so the store stays usable from code that runs during static
  // destruction.
  static auto* storage = new PutioGlobalStorage<PutioFile>();
  return *storage;
}
PutioGlobalStorage<PutioTransfer>& transfers() {
  static auto* storage = new PutioGlobalStorage<PutioTransfer>();
  return *storage;
}
}  // namespace PutioGlobalStorages

}  // namespace vantry
