#pragma once

// Brings decoded video frames to the size they are shown at, on the player's side: a 4K frame
// becomes an image of the view's size without a full-size copy of it ever being made.

#include <QImage>
#include <QSize>

class QVideoFrame;

namespace qorb::media {

// The largest size within `bound` with the aspect ratio of `source`, never larger than it.
QSize fittedFrameSize(QSize source, QSize bound);

// The size `frame` is shown at: turned a quarter when its video says so, as a phone's is.
QSize shownFrameSize(const QVideoFrame &frame);

// `frame` as an image of fittedFrameSize(shownFrameSize(frame), bound), turned and mirrored as
// its video says, each pixel the mean of the pixels it covers. YUV frames (8 to 16 bits a sample, planar or with interleaved chroma) and
// 32-bit RGB ones are read in place; any other format goes through Qt's conversion first.
// Null when the frame cannot be read. The image owns its pixels: it outlives the frame.
QImage scaledFrameImage(QVideoFrame frame, QSize bound);

} // namespace qorb::media
