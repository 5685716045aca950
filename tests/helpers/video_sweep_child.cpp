// Sweeps the stale video downloads of <folder> once, as the program does at start; with
// "photos", the unfinished photo copies of <folder> instead (however fresh).
// Usage: video_sweep_child <folder> [photos]
#include "logic/capture/media_capture_persistence.h"
#include "logic/utils/video_download.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: video_sweep_child <folder> [photos]\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    if (argc == 3 && std::strcmp(argv[2], "photos") == 0)
        sweepUnfinishedPhotoCopies(folder, std::chrono::seconds(0));
    else
        VideoDownload::sweepStale(folder);
    return 0;
}
