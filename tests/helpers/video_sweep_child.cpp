// Sweeps the stale video downloads of <folder> once, as the program does at start.
// Usage: video_sweep_child <folder>
#include "logic/utils/video_download.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: video_sweep_child <folder>\n");
        return 2;
    }
    VideoDownload::sweepStale(QString::fromLocal8Bit(argv[1]));
    return 0;
}
