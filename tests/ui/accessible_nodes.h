#pragma once

// A screen as assistive tools see it: the showing nodes, which of them act, and the check
// that every acting node has a name of its own and no icon glyph in its texts.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QObject>
#include <QString>
#include <QWidget>

#include <map>
#include <optional>
#include <vector>

inline bool hasPrivateUseCharacter(const QString &text)
{
    for (char32_t c : text.toUcs4()) {
        if ((c >= 0xE000 && c <= 0xF8FF) || c >= 0xF0000)
            return true;
    }
    return false;
}

inline bool isActionable(QAccessibleInterface *node)
{
    switch (node->role()) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::Link:
    case QAccessible::MenuItem:
    case QAccessible::PageTab:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
        return true;
    default:
        break;
    }
    QAccessibleActionInterface *actions = node->actionInterface();
    return actions && actions->actionNames().contains(QAccessibleActionInterface::pressAction());
}

// What an assistive tool finds below a widget: the showing nodes only.
inline void collectShowing(QAccessibleInterface *node, std::vector<QAccessibleInterface *> &out)
{
    if (!node || !node->isValid() || node->state().invisible)
        return;
    out.push_back(node);
    for (int i = 0; i < node->childCount(); ++i)
        collectShowing(node->child(i), out);
}

inline std::vector<QAccessibleInterface *> showingNodes(QWidget *widget)
{
    std::vector<QAccessibleInterface *> nodes;
    collectShowing(QAccessible::queryAccessibleInterface(widget), nodes);
    return nodes;
}

inline QAccessibleInterface *findNode(QWidget *root, QAccessible::Role role, const QString &name)
{
    for (QAccessibleInterface *node : showingNodes(root)) {
        if (node->role() == role && node->text(QAccessible::Name) == name)
            return node;
    }
    return nullptr;
}

// The names of the rows an item view shows to assistive tools, in order.
inline std::vector<QString> rowNames(QWidget *view)
{
    std::vector<QString> names;
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(view);
    for (int i = 0; list && i < list->childCount(); ++i) {
        QAccessibleInterface *node = list->child(i);
        if (node && (node->role() == QAccessible::ListItem || node->role() == QAccessible::Cell))
            names.push_back(node->text(QAccessible::Name));
    }
    return names;
}

// A label whose name was set apart from its text: it speaks for a value beside a caption.
inline bool isRenamedLabel(QAccessibleInterface *node)
{
    auto *label = qobject_cast<QLabel *>(node->object());
    return label && !label->accessibleName().isEmpty() && label->accessibleName() != label->text();
}

// What assistive tools read for the value beside `caption`: the rest of the one showing node
// that does not act and is named "caption: …" ("caption:" alone reads as an empty value);
// nullopt without such a node.
inline std::optional<QString> readValue(QWidget *screen, const QString &caption)
{
    std::optional<QString> read;
    for (QAccessibleInterface *node : showingNodes(screen)) {
        const QString name = node->text(QAccessible::Name);
        if (isActionable(node) || !name.startsWith(caption + QLatin1Char(':')))
            continue;
        EXPECT_FALSE(read) << "two nodes read a value for " << caption.toStdString();
        read = name.mid(caption.size() + 1).trimmed();
    }
    return read;
}

// Every acting node below `screen` has a non-empty name used once, and no text carries an icon
// glyph; every picture has a name, and no label speaking for a value is named like a caption
// shown beside it (a label read as its own text).
inline void expectNamedOnceWithoutGlyphs(QWidget *screen)
{
    std::map<QString, int> names;
    std::map<QString, int> plainNames;
    const std::vector<QAccessibleInterface *> nodes = showingNodes(screen);
    for (QAccessibleInterface *node : nodes) {
        if (!isRenamedLabel(node))
            ++plainNames[node->text(QAccessible::Name)];
    }
    for (QAccessibleInterface *node : nodes) {
        const std::string objectName = node->object() ? std::string(node->object()->metaObject()->className()) + " "
                                                            + node->object()->objectName().toStdString()
                                                      : std::string();
        if (node->role() == QAccessible::Graphic) {
            EXPECT_FALSE(node->text(QAccessible::Name).trimmed().isEmpty()) << "picture without a name " << objectName;
        }
        if (isRenamedLabel(node)) {
            EXPECT_EQ(plainNames[node->text(QAccessible::Name)], 0)
                << "a value label named like a caption: " << node->text(QAccessible::Name).toStdString();
        }
        for (QAccessible::Text t : {QAccessible::Name, QAccessible::Value, QAccessible::Description})
            EXPECT_FALSE(hasPrivateUseCharacter(node->text(t))) << node->text(t).toStdString();
        if (!isActionable(node))
            continue;
        const QString name = node->text(QAccessible::Name);
        EXPECT_FALSE(name.trimmed().isEmpty()) << "role " << int(node->role()) << " " << objectName;
        ++names[name];
    }
    for (const auto &[name, count] : names)
        EXPECT_EQ(count, 1) << name.toStdString();
}
