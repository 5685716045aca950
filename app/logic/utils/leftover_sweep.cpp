/*
 * Clears two folders at start-up, the video cache and then the photo folder, logging rather than
 * throwing when one fails.
 */
#include "logic/utils/leftover_sweep.h"

#include "logic/capture/media_capture_persistence.h"
#include "logic/utils/app_storage_paths.h"
#include "logic/utils/video_download.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcLeftoverSweep, "qorb.leftover_sweep")

void sweepLeftoversOfEarlierRuns()
{
    const AppStoragePaths paths;
    try {
        VideoDownload::sweepStale(paths.videoCacheDirectory());
    } catch (const std::exception &e) {
        qCWarning(lcLeftoverSweep) << "No video cache to sweep:" << e.what();
    }
    // A try block of its own, so that a failure in the video cache does not keep the photos from
    // being swept.
    try {
        const int removed = sweepUnfinishedPhotoCopies(paths.photoDirectoryNow());
        if (removed > 0)
            qCInfo(lcLeftoverSweep) << "Removed" << removed << "unfinished photo copies";
    } catch (const std::exception &e) {
        qCWarning(lcLeftoverSweep) << "No photo folder to sweep; photos cannot be kept:" << e.what();
    }
}
