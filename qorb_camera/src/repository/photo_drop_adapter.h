#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <memory>

namespace qorb::camera {

class PhotoImportNormalizer;

// One item of a drop: a local path, or something that is not a file (a link, text).
struct DropItem {
    QString path;
    bool isFile = true;
};

// Turns the items of one drop into a normalised photo.
class PhotoDropAdapter {
public:
    // Exactly one file item, normalised; invalidFormat for anything else, sourceUnavailable
    // for failures outside the normaliser.
    static QCoro::Task<QString> normalizeOne(QList<DropItem> items, std::shared_ptr<PhotoImportNormalizer> normalizer);
};

} // namespace qorb::camera
