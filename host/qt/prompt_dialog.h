#pragma once

#include "host/core/host_services.h"

#include <QDialog>

#include <optional>
#include <vector>

class QCloseEvent;
class QPushButton;

namespace qorb::host {

// A modal prompt that only its buttons end: Escape and the close command are
// ignored. The title is the window title and the heading; the first button
// is the default. Texts are shown as plain text.
class PromptDialog : public QDialog {
    Q_OBJECT
public:
    PromptDialog(const QString &title, const QString &body, const std::vector<PromptButton> &buttons,
                 QWidget *parent = nullptr);

    // The id of the button that ended the prompt; nothing while it is open.
    std::optional<int> pressed() const { return _pressed; }
    // The button with the given id, or nullptr.
    QPushButton *button(int id) const;

public Q_SLOTS:
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    std::optional<int> _pressed;
    std::vector<std::pair<int, QPushButton *>> _buttons;
};

} // namespace qorb::host
