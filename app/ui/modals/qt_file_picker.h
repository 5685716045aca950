#pragma once

#include "platform/file_picker.h"

class QFileDialog;

// The open-file dialog of the desktop, modal over the active window.
class QtFilePicker : public qorb::FilePicker {
public:
    QCoro::Task<QStringList> pickFiles(qorb::FilePickRequest request) override;

    // Applies a request's mode, title and filter to a dialog.
    static void configure(QFileDialog &dialog, const qorb::FilePickRequest &request);
};
