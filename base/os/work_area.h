// The desktop work area of the primary screen: the root window's _NET_WORKAREA (desktop 0)
// as the window manager publishes it, else the whole screen; 0 x 0 without a display.
#pragma once

namespace plat {

struct WorkArea {
  int width = 0;
  int height = 0;
};

WorkArea PrimaryWorkArea();

}  // namespace plat
