// The dialogs' images, painted at build time beside the program's other images: the icons
// of the message and update dialogs, their buttons and the toasts' backgrounds.
#pragma once

#include <QString>
#include <QStringList>

// Writes imgs/<name>.png and imgs-2/<name>.png (twice the size) for each named image and
// appends the names; writes the images the dialogs address by full path
// (":/new/icon/image/...") below out and appends their paths relative to it. False when a
// file cannot be written.
bool SaveDialogImages(const QString& out, QStringList* names, QStringList* files);
// How many names SaveDialogImages appends.
int DialogImageCount();
