#pragma once

// Bounds the threads of every video decoder the process's pipelines make. A frame-threaded
// decoder holds a few frames per thread, and left to itself runs a thread per processor: at
// 3840 x 2160 each thread costs about 50 MB, so a machine with many processors would spend
// hundreds of MB on one guide video.

#include <QSize>

namespace qorb::media {

// The processors the decoders may use: the machine's, or QORB_PROCESSORS where set (tests
// report a larger machine through it).
int processorCount();

// How many threads a decoder of frames of `frame` may run on `processors` processors: as many
// as fit a budget for the frames they hold, at least one and at most one per processor. A
// frame of unknown size counts as the largest a guide plays.
int decoderThreads(QSize frame, int processors);

// From now on, each video decoder added to a pipeline of this process gets its thread count
// from decoderThreads() once its input's frame size is known, unless it asked for fewer. Once
// per process; the media framework must be loaded (a QMediaPlayer exists). Each video sink
// shows frames that come late rather than dropping them.
void boundDecoderThreads();

} // namespace qorb::media
