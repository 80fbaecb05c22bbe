// Where the host window goes and how the page is zoomed when a page announces itself with
// "msg_on_page_change": the "user" page is a centred 530 x 490 window (doubled on screens of
// 2560 pixels and more), leaving it restores the full work area with an 800 x 600 minimum,
// and the "home" page is shrunk on work areas narrower than 1366 pixels. Pure functions.
#pragma once

namespace pagecore {

struct PagePlacement {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
};

// The engine's zoom level for the "home" page: ln(min(width / 1366, 1)) / ln(1.2); 0.0 when
// the width is unknown (0 or less), so a missing display never zooms to -infinity.
double HomeZoomLevel(int work_area_width);

// The "user" page's window, centred on the work area (division truncates toward zero).
PagePlacement UserPagePlacement(int work_area_width, int work_area_height, int full_screen_width);

// The window when the page leaves "user": the whole work area, at least 800 x 600.
PagePlacement LeaveUserPagePlacement(int work_area_width, int work_area_height);

}  // namespace pagecore
