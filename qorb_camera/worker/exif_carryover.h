#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace qorb::camera::worker {

// The TIFF data of a JPEG's EXIF segment (after "Exif\0\0"); empty when there is none.
QByteArray jpegExif(QByteArrayView jpeg);

// The TIFF data without the orientation entry of its first directory; empty when the
// data cannot be read. Other offsets stay valid: the directory keeps its place and size.
QByteArray withoutOrientation(QByteArray tiff);

// The JPEG with an EXIF segment holding the TIFF data inserted after its header segment;
// unchanged when the data is empty or too large for one segment.
QByteArray withExif(const QByteArray &jpeg, const QByteArray &tiff);

} // namespace qorb::camera::worker
