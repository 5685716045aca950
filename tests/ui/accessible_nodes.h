#pragma once

// A screen as assistive tools see it: the showing nodes, which of them act, and the check
// that every acting node has a name of its own and no icon glyph in its texts.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QObject>
#include <QString>
#include <QWidget>

#include <map>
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

// Every acting node below `screen` has a non-empty name used once, and no text carries an icon glyph.
inline void expectNamedOnceWithoutGlyphs(QWidget *screen)
{
    std::map<QString, int> names;
    for (QAccessibleInterface *node : showingNodes(screen)) {
        for (QAccessible::Text t : {QAccessible::Name, QAccessible::Value, QAccessible::Description})
            EXPECT_FALSE(hasPrivateUseCharacter(node->text(t))) << node->text(t).toStdString();
        if (!isActionable(node))
            continue;
        const QString name = node->text(QAccessible::Name);
        EXPECT_FALSE(name.trimmed().isEmpty())
            << "role " << int(node->role()) << " " << (node->object() ? node->object()->objectName().toStdString() : "");
        ++names[name];
    }
    for (const auto &[name, count] : names)
        EXPECT_EQ(count, 1) << name.toStdString();
}
