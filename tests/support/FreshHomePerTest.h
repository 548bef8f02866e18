#pragma once

#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

// Makes every test start as if in a process of its own, also when the whole binary runs as one
// process: a fresh temporary HOME with its XDG folders (inside `parentFolder`), no shared
// instance left from an earlier test (settings, logger, platform, tracker, application list),
// and the environment put back after each test and each suite.
class FreshHomePerTest : public ::testing::EmptyTestEventListener {
public:
    explicit FreshHomePerTest(QString parentFolder);

    // Ends every process-wide shared instance; the next use makes a new one over the HOME in
    // effect then.
    static void endSharedInstances();

    void OnTestSuiteStart(const ::testing::TestSuite& suite) override;
    void OnTestStart(const ::testing::TestInfo& test) override;
    void OnTestEnd(const ::testing::TestInfo& test) override;
    void OnTestSuiteEnd(const ::testing::TestSuite& suite) override;

private:
    using Environment = std::map<std::string, std::string>;
    static Environment currentEnvironment();
    static void restoreEnvironment(const Environment& environment);

    QString m_parentFolder;
    std::unique_ptr<TemporaryHome> m_home;
    Environment m_suiteEnvironment;
    Environment m_testEnvironment;
};
