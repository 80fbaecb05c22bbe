// EffectUtils: gives effects of a service answer their local state (archive path, unpack
// folder, panel, recommendation id) and complete URL lists from the answer's URL prefixes,
// and answers whether an effect has an address and what its URLs are. Stateless; changes
// the records in place, so one list is handed to one call at a time.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lookkit/model/records.h"

namespace lookhub::util {

class EffectUtils {
 public:
  using Effects = model::RecordListRef<model::Effect>;

  // zipPath = folder/id.zip, unzipPath = folder/id, panel = panel or "". An effect whose id
  // is not a plain file name gets empty paths (its archive would land outside the folder);
  // one log line per list names the first such id.
  static void setEffectField(const std::string& folder,
                             const std::optional<std::string>& panel,
                             const Effects& effects);
  // The two paths alone.
  static void setEffectPath(const std::string& folder, const Effects& effects);
  // Every recId = recId when the id is present and not empty.
  static void setEffectRecId(const std::optional<std::string>& recId, const Effects& effects);
  // file_url, icon_url and (when it has URLs) hint_icon get one URL per prefix: the prefix
  // followed by their uri ("null" when absent); an absent prefix list empties them.
  static void setUrlModel(const model::StringListRef& prefixes, const Effects& effects);
  static model::StringListRef appendUriForUrlPrefix(const model::StringListRef& prefixes,
                                                    const std::optional<std::string>& uri);

  // The model's own URL list; a new empty list when it has none.
  static model::StringListRef getUrl(const std::shared_ptr<model::UrlModel>& url);
  // The sticker's URL, or "".
  static std::string getUrl(const model::ProviderEffect& effect);
  static bool isUrlModelEmpty(const std::shared_ptr<model::UrlModel>& url);
  static bool isEffectValid(const std::shared_ptr<model::Effect>& effect);
};

}  // namespace lookhub::util
