#pragma once

#include "logic/startup/start_folders.h"

#include <QFrame>

class QLabel;

// Says on the home that photos cannot be kept, naming their folder and why it cannot be made.
class PhotoFolderNotice : public QFrame {
    Q_OBJECT
public:
    explicit PhotoFolderNotice(const FolderProblem &problem, QWidget *parent = nullptr);

    // The heading and the details, as shown.
    QString text() const;

private:
    QLabel *_heading = nullptr;
    QLabel *_details = nullptr;
};
