// The channel and panel records' own operations: the panel model repairs a missing icon,
// and a channel response names its panel model after its panel when it is built.
#include "lookkit/model/records.h"

namespace lookhub::model {

bool EffectPanelModel::checkValued() {
  if (!icon_)
    icon_ = std::make_shared<UrlModel>();
  return true;
}

bool EffectChannelModel::checkValued() {
  if (panel_model_)
    panel_model_->checkValued();
  return true;
}

void EffectChannelResponse::linkPanelModel() {
  if (panel_model_)
    panel_model_->set_id(panel_);
}

}  // namespace lookhub::model
