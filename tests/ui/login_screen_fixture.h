#pragma once

// The program's root view at its login screen against the devserver's demo, before anyone
// signed in: start-up done, no update pending, the clinic role chosen.

#include "app_test_env.h"
#include "devserver_fixture.h"

#include "logic/app_manager.h"
#include "logic/service_registry.h"
#include "logic/session/odoo_manager.h"
#include "logic/settings_manager.h"
#include "ui/main_app.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <memory>

class LoginScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server().reset();
        env = AppTestEnv::started(server().baseUrl());
        settings().userType().set(QStringLiteral("b2b"));
        _get<AppManager>().startupComplete().set(true);
        _get<AppManager>().updateStatus().set(UpdateCheckStatus::clear);
        root = std::make_unique<MainApp>(MainApp::Options{.bootstrap = false});
        root->resize(1280, 720);
        root->show();
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        root.reset();
        env.reset();
    }
    static DevServer &server() { return DevServer::shared(); }

    std::unique_ptr<AppTestEnv> env;
    std::unique_ptr<MainApp> root;
};
