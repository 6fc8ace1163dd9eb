// Whole files for the tests: read one as bytes, write one (with its folder),
// list the names in a folder.
#ifndef TESTS_COMMON_TESTFILES_H
#define TESTS_COMMON_TESTFILES_H

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

// The file's bytes, or "" when it cannot be read.
inline std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes content as the whole file, making its folder first.
inline void WriteAll(const std::filesystem::path& path, const std::string& content)
{
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// The names in a folder.
inline std::set<std::string> NamesIn(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

#endif
