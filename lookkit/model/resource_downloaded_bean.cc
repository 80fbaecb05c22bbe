// ResourceDownloadedBean::copy: a new record from the two values given.
#include "lookkit/model/records.h"

namespace lookhub::model {

std::shared_ptr<ResourceDownloadedBean> ResourceDownloadedBean::copy(
    std::shared_ptr<ResourceListModel_ResourceListBean> resourceBean,
    std::string localFilePath) const {
  return std::make_shared<ResourceDownloadedBean>(std::move(resourceBean),
                                                  std::move(localFilePath));
}

}  // namespace lookhub::model
