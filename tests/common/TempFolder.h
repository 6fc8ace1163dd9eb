// A test whose files live in a fresh temporary folder, removed afterwards
// (with whatever permissions the test left on what is inside). The folder is
// made in Base(): the system's temporary folder unless a test says otherwise.
#ifndef TESTS_COMMON_TEMPFOLDER_H
#define TESTS_COMMON_TEMPFOLDER_H

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

class TempFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string tmpl = (Base() / "lin_test_XXXXXX").string();
        ASSERT_NE(::mkdtemp(&tmpl[0]), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        std::error_code ec;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir, ec))
            if (!e.is_symlink()) std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                                              std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(dir, ec);
    }
    virtual std::filesystem::path Base() const { return std::filesystem::temp_directory_path(); }
    std::filesystem::path dir;
};

#endif
