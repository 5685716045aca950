/*
 * Builds a modal dialog from a title, a body and a list of buttons, and keeps it open until one of
 * them is clicked. A click stores the button's id in _pressed and then accepts the dialog, while
 * reject() and closeEvent() turn away the other ways out.
 */
#include "host/qt/prompt_dialog.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace qorb::host {
namespace {
QString fromUtf16(const std::u16string &text)
{
    return QString::fromStdU16String(text);
}
} // namespace

PromptDialog::PromptDialog(const QString &title, const QString &body, const std::vector<PromptButton> &buttons,
                           QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("hostPrompt"));
    setWindowTitle(title);
    setModal(true);
    // No close button in the title bar; closeEvent covers window managers that add one anyway.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);

    auto *heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("promptTitle"));
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    QFont headingFont = heading->font();
    headingFont.setBold(true);
    // A font sized in pixels reports a point size of -1, so its pixel size is scaled instead: 11
    // px gives 13.2, rounded to 13.
    if (headingFont.pointSizeF() > 0)
        headingFont.setPointSizeF(headingFont.pointSizeF() * 1.2);
    else if (headingFont.pixelSize() > 0)
        headingFont.setPixelSize(qRound(headingFont.pixelSize() * 1.2));
    heading->setFont(headingFont);
    layout->addWidget(heading);

    auto *content = new QLabel(body, this);
    content->setObjectName(QStringLiteral("promptBody"));
    content->setTextFormat(Qt::PlainText);
    content->setWordWrap(true);
    content->setMinimumWidth(360);
    layout->addWidget(content);

    auto *row = new QHBoxLayout;
    row->addStretch(1);
    for (const PromptButton &entry : buttons) {
        const QString label = fromUtf16(entry.text);
        auto *button = new QPushButton(label, this);
        button->setObjectName(QStringLiteral("promptButton%1").arg(entry.id));
        button->setAccessibleName(label);
        button->setAutoDefault(true);
        const int id = entry.id;
        // The id is stored before accept() ends exec(), because the caller reads pressed() right
        // after that.
        connect(button, &QPushButton::clicked, this, [this, id] {
            _pressed = id;
            accept();
        });
        row->addWidget(button);
        _buttons.emplace_back(id, button);
    }
    layout->addLayout(row);

    if (!_buttons.empty()) {
        _buttons.front().second->setDefault(true);
        _buttons.front().second->setFocus();
    }
}

// Searches in the order the buttons were added, so the first wins if ids repeat. The dialog still
// owns the returned button.
QPushButton *PromptDialog::button(int id) const
{
    for (const auto &[buttonId, button] : _buttons) {
        if (buttonId == id)
            return button;
    }
    return nullptr;
}

// The base version would end exec() with pressed() still empty.
void PromptDialog::reject()
{
    // Escape lands here; only a button ends the prompt.
}

void PromptDialog::closeEvent(QCloseEvent *event)
{
    // Tests whether an id is present, not its value, so a button with id 0 also counts as pressed.
    if (_pressed)
        QDialog::closeEvent(event);
    else
        event->ignore();
}

} // namespace qorb::host
