// checkValue of the envelopes whose payload needs more than being present.
#include "lookkit/model/records.h"

namespace lookhub::model::net {

bool CategoryEffectListResponse::checkValue() const {
  return data_ && data_->get_category_effects();
}

bool EffectNetListResponse::checkValue() const {
  if (!data_)
    return false;
  // Lets the channel complete itself; that never fails.
  data_->checkValued();
  return true;
}

bool ResourceListResponse::checkValue() const {
  return data_ && data_->get_resource_list();
}

bool ScanQRCodeResponse::checkValue() const {
  return data_ && data_->get_effect();
}

bool SearchEffectResponse::checkValue() const {
  return effect_list_ && !effect_list_->empty();
}

}  // namespace lookhub::model::net
