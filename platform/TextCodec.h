// Conversion between the programs' UTF-8 strings and the GBK bytes that the
// files of the adapter's tools carry (send-list names, trace files), through
// iconv. A character GBK has no form for is refused, never replaced.
#ifndef PLATFORM_TEXTCODEC_H
#define PLATFORM_TEXTCODEC_H

#include <string>

// UTF-8 → GBK. Returns false (and leaves out empty) when the text is not
// valid UTF-8 or holds a character GBK cannot encode.
bool Utf8ToGbk(const std::string& utf8, std::string& out);

// GBK → UTF-8. Returns false (out empty) for bytes that are not valid GBK.
bool GbkToUtf8(const std::string& gbk, std::string& out);

// GBK → UTF-8 in one conversion, where every byte that does not begin a
// GBK character becomes "?". Returns false when any did (out holds the
// text all the same).
bool GbkToUtf8Replacing(const std::string& gbk, std::string& out);

// The same between UTF-8 and any encoding iconv knows ("GBK", "UTF-8", ...).
bool ConvertText(const std::string& text, const char* from, const char* to, std::string& out);

#endif
