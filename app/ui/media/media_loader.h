#pragma once

// Usage:
//   if (const auto *media = qorb::media::factory())
//       _animation = media->loadLottie(json, path, QString());
//   else
//       ...   // the screen's own failure path
// Loads the media module (libqorb_media.so) on the first call, from the folder of the code
// that holds this loader or that folder's data/ subfolder, and nowhere else. Null when it
// cannot be loaded; the reason is logged once. Call on the UI thread.

#include "ui/media/media_module.h"

#include <QString>

namespace qorb::media {

const MediaFactory *factory();

// Tests only: the next call looks for the module in `folder` alone (an empty folder
// restores the usual places) and loads it again. A module once loaded stays mapped.
void setModuleFolderForTests(const QString &folder);

} // namespace qorb::media
