// Return codes shared by the hand-detection code: 0 for success, negative for failures.
#ifndef ORRERY_GLINT_MODULES_UTILS_SRC_GLINT_CODES_H_
#define ORRERY_GLINT_MODULES_UTILS_SRC_GLINT_CODES_H_

namespace glint {

constexpr int GLINT_OK = 0;
constexpr int GLINT_E_NOT_READY = -102;
constexpr int GLINT_E_ALLOC = -103;
constexpr int GLINT_E_ARG = -104;
constexpr int GLINT_E_ENGINE = -105;
constexpr int GLINT_E_EMPTY_IMAGE = -101;

}  // namespace glint

#endif  // ORRERY_GLINT_MODULES_UTILS_SRC_GLINT_CODES_H_
