// NetConstants: the request paths of the effect and model services. Constant; any thread.
#pragma once

namespace lookhub {

// The paths are compile-time constants of the class, so callers such as ModFavoriteTask read them
// directly, without getInstance. Each starts with a slash because it is the tail of an address,
// placed after host and API address.
class NetConstants {
 public:
  static const NetConstants& getInstance();

  static constexpr const char* PATH_PANEL_EFFECTS = "/v3/effects";
  static constexpr const char* PATH_CHECK_UPDATE = "/checkUpdate";
  static constexpr const char* PATH_CATEGORY_CHECK = "/category/check";
  static constexpr const char* PATH_PANEL_CHECK = "/panel/check";
  static constexpr const char* PATH_FILTERS = "/filters";
  // Serves both adding and removing: ModFavoriteTask posts here either way, and its "type"
  // parameter tells the two apart.
  static constexpr const char* PATH_FAVORITE = "/v3/effect/favorite";
  static constexpr const char* PATH_EFFECT_LIST = "/v3/effect/list";
  static constexpr const char* PATH_EFFECT_LIST_BY_RESOURCE_ID = "/v3/effect/listByResourceId";
  static constexpr const char* PATH_RESOURCE = "/lumo/resource";
  static constexpr const char* PATH_RESOURCE_LATEST = "/lumo/resource_lastest";
  static constexpr const char* PATH_SEARCH = "/search";
  static constexpr const char* PATH_STICKERS_RECOMMEND = "/stickers/recommend";
  static constexpr const char* PATH_STICKERS_SEARCH = "/stickers/search";
  static constexpr const char* PATH_MY_EFFECTS = "/v3/effect/my";
  static constexpr const char* PATH_CATEGORY_EFFECTS = "/category/effects";
  // A v2 path is a separate constant beside its plain one, which suits page::buildPageRequest: it
  // takes both and picks one by the request strategy.
  static constexpr const char* PATH_CATEGORY_EFFECTS_V2 = "/category/effects/v2";
  static constexpr const char* PATH_PANEL_INFO = "/panel/info";
  static constexpr const char* PATH_PANEL_INFO_V2 = "/panel/info/v2";
  static constexpr const char* PATH_QRCODE_EFFECT = "/tidyEffect/secId";
  static constexpr const char* PATH_USED_STICKER = "/user/usedSticker";
  static constexpr const char* PATH_MODEL_LIST = "/model/api/arithmetics";
  static constexpr const char* PATH_HOT_EFFECTS = "/hoteffects";
  static constexpr const char* PATH_MODEL_INFO = "/model/api/model";

 private:
  // Private, yet reachable from getInstance, which is a member and builds the shared object with
  // it.
  NetConstants() = default;
};

}  // namespace lookhub
