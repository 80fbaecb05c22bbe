// EffectCategoryModel::checkValued: gives a category without icons empty ones and tells
// whether it can be shown.
#include "lookkit/model/records.h"

namespace lookhub::model {

bool EffectCategoryModel::checkValued() {
  if (!icon_)
    icon_ = std::make_shared<UrlModel>();
  if (!icon_selected_)
    icon_selected_ = std::make_shared<UrlModel>();
  return !id_.empty();
}

}  // namespace lookhub::model
