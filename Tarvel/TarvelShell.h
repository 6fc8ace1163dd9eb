// The application's plain facts: its version text and its folders.
#ifndef TARVEL_TARVELSHELL_H
#define TARVEL_TARVELSHELL_H

#include <cstdint>
#include <string>

// The program's title: the main window's caption and the caption of its
// message boxes.
extern const char* const TARVEL_TITLE; // "Ostrel"

// Version number of the program.
constexpr uint32_t TARVEL_VERSION = 1012;

// "版本 %d.%02d.%d" of v / 1000, (v mod 1000) / 10 and v mod 10 (UTF-8):
// 1012 reads 版本 1.01.2.
std::string FormatVersionText(uint32_t nVersion);

// The folder part of a program path: the characters before the last '/'
// when that slash is at position 1 or later, else empty.
std::string CutProgramFolder(const std::string& strPath);

// The program's folder with a trailing '/', and its styles folder
// (folder + "/Styles/"), built from the program path.
std::string AppFolderOf(const std::string& strPath);
std::string StylesFolderOf(const std::string& strPath);

// Full path of the running program (from /proc/self/exe), "" when it
// cannot be read.
std::string ReadProgramPath();

#endif
