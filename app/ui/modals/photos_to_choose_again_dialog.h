#pragma once

// Usage:
//   qorb::runDetached(showPhotosToChooseAgain(this, titles), QStringLiteral("photos to choose again"));
// Names the confirmed photos that a program closed while saving them left unsaved and that
// can no longer be read from where they were chosen, so that the user chooses them again.

#include <QCoro/QCoroTask>

#include <QPointer>
#include <QStringList>
#include <QWidget>

class QLabel;

// What the dialog shows: a title, one line per photo and "Ok".
class PhotosToChooseAgainView : public QWidget {
    Q_OBJECT
public:
    explicit PhotosToChooseAgainView(const QStringList &titles, QWidget *parent = nullptr);

    QLabel *text() const { return _text; }

private:
    QLabel *_text = nullptr;
};

// Shows PhotosToChooseAgainView over `context` while it exists.
QCoro::Task<void> showPhotosToChooseAgain(QPointer<QWidget> context, QStringList titles);
