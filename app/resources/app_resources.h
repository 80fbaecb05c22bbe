// The images, icon and translation catalogue compiled into the program (":/imgs/...",
// ":/imgs-2/...", ":/icon/icon", ":/language.qm"). They live in a static library, so they
// are registered on first use rather than by a static initialiser the linker may drop.
#pragma once

void initAppResources();
