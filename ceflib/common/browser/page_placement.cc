/*
 * Integer and logarithm arithmetic that turns screen sizes into a zoom level or a window
 * rectangle, with no state kept between calls.
 */
#include "ceflib/common/browser/page_placement.h"

#include <algorithm>
#include <cmath>

namespace pagecore {

double HomeZoomLevel(int work_area_width) {
  if (work_area_width <= 0)
    return 0.0;
  // The cap at 1 keeps wide areas at level 0; a width of 683 gives a ratio of 0.5 and a level of
  // about -3.8.
  const double ratio = std::min(work_area_width / 1366.0, 1.0);
  return std::log(ratio) / std::log(1.2);
}

PagePlacement UserPagePlacement(int work_area_width, int work_area_height, int full_screen_width) {
  PagePlacement placement;
  placement.width = 530;
  placement.height = 490;
  if (full_screen_width >= 2560) {
    placement.width *= 2;
    placement.height *= 2;
  }
  // Centring uses the size after doubling; an area smaller than the window gives a negative
  // offset.
  placement.x = (work_area_width - placement.width) / 2;
  placement.y = (work_area_height - placement.height) / 2;
  placement.min_width = placement.width;
  placement.min_height = placement.height;
  return placement;
}

PagePlacement LeaveUserPagePlacement(int work_area_width, int work_area_height) {
  PagePlacement placement;
  placement.width = work_area_width;
  placement.height = work_area_height;
  placement.min_width = 800;
  placement.min_height = 600;
  return placement;
}

}  // namespace pagecore
