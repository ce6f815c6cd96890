#pragma once
// Process-wide stores of Put.io values.

#include "baseworks/storage.hpp"
#include "vantry/putio/file.hpp"
#include "vantry/putio/transfers.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantry {

struct PutioCache {
  PutioCache() = delete;
  // The files store, created empty on first use; it may be replaced.
  static std::shared_ptr<baseworks::ObjectStorage<PutioFile>> filesStorage();
  static void setFilesStorage(std::shared_ptr<baseworks::ObjectStorage<PutioFile>> storage);
  // The dumpable caches as they were at this list's first use (a later replacement is not seen).
  static const std::vector<std::shared_ptr<baseworks::CacheDumpable>>& allCaches();
};

// Items by text id. No lock of its own: use one instance from one thread at a time.
template <baseworks::Identifiable T>
class PutioGlobalStorage {
 public:
  const std::map<std::string, T>& items() const { return items_; }
  std::optional<T> itemForId(const std::string& id) const {
    auto it = items_.find(id);
    if (it == items_.end()) return std::nullopt;
    return it->second;
  }
  // Stored under the item's identifier, replacing an item with the same one.
  void appendItem(const T& item) { items_.insert_or_assign(std::string(item.identifier()), item); }
  void appendContentsOf(const std::vector<T>& items) {
    for (const auto& item : items) appendItem(item);
  }

 private:
  std::map<std::string, T> items_;
};

namespace PutioGlobalStorages {
PutioGlobalStorage<PutioFile>& files();
PutioGlobalStorage<PutioTransfer>& transfers();
}  // namespace PutioGlobalStorages

}  // namespace vantry
