#pragma once

#include <QStringList>

#include <functional>

class QWidget;

struct MainArguments {
    QStringList arguments;
    // Called once after the root view's first frame.
    std::function<void()> firstFrame;
};

// Localisation, storage, registry and the root view, in this order. Nullptr (and a line on
// stderr; a message box the user closes when a folder cannot be made) when a step fails.
QWidget *appMain(const MainArguments &arguments);

// The preference file of the flavour: $XDG_DATA_HOME/com.qorb/app/<flavour>/shared_preferences.json.
QString defaultPreferenceFile();
