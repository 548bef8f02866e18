#include "support/FreshHomePerTest.h"

#include "capture/AppListManager.h"
#include "capture/Tracker.h"
#include "core/KRLogger.h"
#include "core/Settings.h"
#include "platform/Platform.h"

#include <QCoreApplication>
#include <QEvent>

#include <cstdio>
#include <cstdlib>
#include <vector>

extern char** environ;

FreshHomePerTest::FreshHomePerTest(QString parentFolder)
    : m_parentFolder(std::move(parentFolder))
{
}

void FreshHomePerTest::endSharedInstances()
{
    // Objects a test scheduled for deletion go while their folders still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Users before what they use: the tracker and the application list hold the platform and
    // the settings, and ending the platform may still log.
    Tracker::endShared();
    AppListManager::endShared();
    Platform::setShared(nullptr);
    KRLogger::endShared();
    Settings::endShared();
}

void FreshHomePerTest::OnTestSuiteStart(const ::testing::TestSuite&)
{
    m_suiteEnvironment = currentEnvironment();
}

void FreshHomePerTest::OnTestStart(const ::testing::TestInfo& test)
{
    m_testEnvironment = currentEnvironment();
    // Anything made before (by a suite's set-up, say) lives in the folders of no test.
    endSharedInstances();
    m_home = std::make_unique<TemporaryHome>(m_parentFolder);
    if (!m_home->isValid()) {
        std::fprintf(stderr, "no temporary HOME for %s.%s\n", test.test_suite_name(), test.name());
        std::abort();
    }
}

void FreshHomePerTest::OnTestEnd(const ::testing::TestInfo&)
{
    endSharedInstances();
    m_home.reset();
    restoreEnvironment(m_testEnvironment);
}

void FreshHomePerTest::OnTestSuiteEnd(const ::testing::TestSuite&)
{
    restoreEnvironment(m_suiteEnvironment);
}

FreshHomePerTest::Environment FreshHomePerTest::currentEnvironment()
{
    Environment environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string text(*entry);
        const auto equals = text.find('=');
        if (equals != std::string::npos)
            environment.emplace(text.substr(0, equals), text.substr(equals + 1));
    }
    return environment;
}

void FreshHomePerTest::restoreEnvironment(const Environment& environment)
{
    std::vector<std::string> added;
    for (const auto& [name, value] : currentEnvironment()) {
        if (!environment.contains(name))
            added.push_back(name);
    }
    for (const std::string& name : added)
        unsetenv(name.c_str());
    for (const auto& [name, value] : environment)
        setenv(name.c_str(), value.c_str(), 1);
}
