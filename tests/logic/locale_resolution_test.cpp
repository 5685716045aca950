/*
 * Checks how backend language codes and device locales are reduced to the supported locales, and
 * when the device stage switches the view's locale. The mapping tests call static AppManager
 * functions with input and result pairs. The stage test passes a FakeContext to the manager and
 * then reads the switches it recorded.
 */
#include "logic/app_manager.h"
#include "support/app_test_env.h"

#include <gtest/gtest.h>

namespace {

// A view context that records locale switches.
class FakeContext : public qorb::UiContext {
public:
    bool attached = true;
    QLocale device{"en_US"};
    QLocale current{"en_US"};
    std::vector<QLocale> switches;

    bool isAttached() const override { return attached; }
    QLocale deviceLocale() const override { return device; }
    QLocale currentLocale() const override { return current; }
    QCoro::Task<void> setLocale(QLocale locale) override
    {
        // Keeps the full sequence, so a repeated or needless switch shows up as well as a wrong
        // one.
        switches.push_back(locale);
        current = locale;
        co_return;
    }
};

} // namespace

TEST(LocaleResolution, BackendLanguagesAndDeviceLocalesMapToSupportedOnes)
{
    struct Case {
        const char *input;
        const char *expected;
    };
    // The language part decides: "fr_BE" gives fr_FR and "de-CH.UTF-8" gives de_DE. Case and outer
    // spaces do not matter. "ast_ES" shows that a supported territory is not enough, and empty or
    // unknown codes end at en_US.
    const Case odoo[] = {
        {"es_ES", "es_ES"}, {"fr_BE", "fr_FR"}, {"de-CH.UTF-8", "de_DE"}, {"it", "it_IT"},  {"EN_us", "en_US"},
        {"pt_BR", "en_US"}, {"ast_ES", "en_US"}, {"", "en_US"},            {"123", "en_US"}, {"  de_DE  ", "de_DE"},
        {"fr_", "fr_FR"},   {"es_ES@euro", "es_ES"},
    };
    for (const auto &c : odoo) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(AppManager::_resolveOdooLocale(c.input).name(), c.expected);
    }
    const Case device[] = {{"de_AT", "de_DE"}, {"en_GB", "en_US"}, {"es_ES", "es_ES"}, {"ja_JP", "en_US"},
                           {"it_CH", "it_IT"}, {"C", "en_US"}};
    for (const auto &c : device) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(AppManager::_resolveDeviceLocale(QLocale(c.input)).name(), c.expected);
    }
}

TEST(LocaleResolution, DeviceStageSwitchesOnlyWhenNeededAndMounted)
{
    AppTestEnv env("http://127.0.0.1:9");
    AppManager manager;
    struct Case {
        const char *name;
        bool attached;
        const char *device;
        const char *current;
        std::vector<QString> switches;
    } cases[] = {
        {"different best match", true, "de_AT", "es_ES", {"de_DE"}},
        {"already current", true, "de_AT", "de_DE", {}},
        {"unmounted view", false, "de_AT", "es_ES", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh context per case keeps the recorded switches apart, while the manager is shared.
        auto context = std::make_shared<FakeContext>();
        context->attached = c.attached;
        context->device = QLocale(c.device);
        context->current = QLocale(c.current);
        waitTask(manager._applyDeviceLocale(context));
        std::vector<QString> names;
        for (const auto &l : context->switches)
            names.push_back(l.name());
        // de_AT resolves to de_DE, so a view at es_ES gets one switch and a view already at de_DE
        // gets none.
        EXPECT_EQ(names, c.switches);
    }
}
