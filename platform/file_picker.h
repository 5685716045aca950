#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <stdexcept>

namespace qorb {

// One open-file dialog.
struct FilePickRequest {
    // Allowed extensions without dots ("jpg", "png"); empty: any file.
    QStringList extensions;
    bool allowMultiple = false;
    // Dialog title; empty: the system's default.
    QString title;
};

// Raised when no dialog can be shown.
class FilePickerUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The system's open-file dialog. The program installs its dialog once; tests put an
// override in front of it.
class FilePicker {
public:
    virtual ~FilePicker() = default;

    // Paths of the chosen files; empty when the user cancelled. Throws when the dialog fails.
    virtual QCoro::Task<QStringList> pickFiles(FilePickRequest request) = 0;

    // The override when one is set, else the installed dialog, else none.
    static std::shared_ptr<FilePicker> current();
    static void install(std::shared_ptr<FilePicker> picker);
    // Opens the current dialog; FilePickerUnavailable when there is none.
    static QCoro::Task<QStringList> open(FilePickRequest request);

private:
    friend class FilePickerOverride;
    static std::shared_ptr<FilePicker> &_installed();
    static std::shared_ptr<FilePicker> &_override();
};

// Dialog patterns for extensions in both letter cases: {"jpg", "png"} → "*.jpg *.JPG *.png *.PNG".
// Entries are trimmed, leading dots dropped, duplicates (in any case) kept once.
QString filePickerPatterns(const QStringList &extensions);

// Answers dialogs with a function while it lives (tests).
class FilePickerOverride {
public:
    using Answer = std::function<QStringList(const FilePickRequest &)>;
    explicit FilePickerOverride(Answer answer);
    explicit FilePickerOverride(std::shared_ptr<FilePicker> picker);
    ~FilePickerOverride();
    FilePickerOverride(const FilePickerOverride &) = delete;
    FilePickerOverride &operator=(const FilePickerOverride &) = delete;

private:
    std::shared_ptr<FilePicker> _previous;
};

} // namespace qorb
