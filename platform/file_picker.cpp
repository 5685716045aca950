/*
 * Chooses which file dialog answers a request and builds the name patterns for a dialog. Two
 * process-wide slots hold the installed dialog and an override; the override wins while it is set.
 * An override puts back the value it displaced, so nested ones must be destroyed in reverse order
 * of creation.
 */
#include "platform/file_picker.h"

#include <QSet>

namespace qorb {

namespace {
class FunctionFilePicker : public FilePicker {
public:
    explicit FunctionFilePicker(FilePickerOverride::Answer answer) : _answer(std::move(answer)) {}
    QCoro::Task<QStringList> pickFiles(FilePickRequest request) override { co_return _answer(request); }

private:
    FilePickerOverride::Answer _answer;
};
} // namespace

std::shared_ptr<FilePicker> &FilePicker::_installed()
{
    static std::shared_ptr<FilePicker> picker;
    return picker;
}

std::shared_ptr<FilePicker> &FilePicker::_override()
{
    static std::shared_ptr<FilePicker> picker;
    return picker;
}

std::shared_ptr<FilePicker> FilePicker::current()
{
    return _override() ? _override() : _installed();
}

void FilePicker::install(std::shared_ptr<FilePicker> picker)
{
    _installed() = std::move(picker);
}

QCoro::Task<QStringList> FilePicker::open(FilePickRequest request)
{
    // The local shared_ptr lives in the coroutine frame, so the dialog survives a change of either
    // slot while it is open.
    const auto picker = current();
    if (!picker)
        throw FilePickerUnavailable("No file dialog is available");
    co_return co_await picker->pickFiles(std::move(request));
}

QString filePickerPatterns(const QStringList &extensions)
{
    QStringList patterns;
    QSet<QString> seen;
    // {" .JPG", "jpg", "."} gives "*.jpg *.JPG": the first entry loses its space and dot, the
    // second is a duplicate, the third is empty once stripped.
    for (QString e : extensions) {
        e = e.trimmed();
        while (e.startsWith(QLatin1Char('.')))
            e.remove(0, 1);
        if (e.isEmpty() || seen.contains(e.toLower()))
            continue;
        seen.insert(e.toLower());
        patterns << QStringLiteral("*.") + e.toLower() << QStringLiteral("*.") + e.toUpper();
    }
    return patterns.join(QLatin1Char(' '));
}

FilePickerOverride::FilePickerOverride(Answer answer)
    : FilePickerOverride(std::make_shared<FunctionFilePicker>(std::move(answer)))
{
}

FilePickerOverride::FilePickerOverride(std::shared_ptr<FilePicker> picker)
    : _previous(std::exchange(FilePicker::_override(), std::move(picker)))
{
}

FilePickerOverride::~FilePickerOverride()
{
    FilePicker::_override() = std::move(_previous);
}

} // namespace qorb
