// Figures of send-list imports: time per unit of lists of growing length,
// and of texts with many attributes, on one element (refused before the
// parser, whose time grows with their square there) and spread over many.
// The time per unit or attribute stays flat as the files grow.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "SendListFile.h"

namespace {

double Seconds(const std::chrono::steady_clock::time_point& start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Write(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

void Import(const std::string& path, const char* what, std::size_t n)
{
    std::vector<t_SendListItem> list;
    const auto start = std::chrono::steady_clock::now();
    const SendFileResult r = ImportSendList(path, list);
    const double s = Seconds(start);
    std::printf("%-44s %8zu  %-8s %8.1f ms  %7.3f us each\n", what, n, r.Ok() ? "read" : "refused", s * 1e3,
                s * 1e6 / static_cast<double>(n));
}

} // namespace

int main()
{
    const std::string dir = std::filesystem::temp_directory_path() / "lin_bench_sendfiles";
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/bench.sl";
    std::printf("%-44s %8s  %-8s %11s  %15s\n", "file", "n", "result", "import", "per unit/attr");
    for (std::size_t n : {2500u, 5000u, 10000u, 20001u, 40000u, 70000u}) {
        std::string text = "<?xml version=\"1.0\" ?>\n<LINSendList>\n";
        for (std::size_t i = 0; i < n; ++i)
            text += "    <SendListUnit Data=\"3C0811223344556677885D0001000000140000000000000000000000\" "
                    "Name=\"B7A2CBCD" + std::to_string(i) + "\" />\n";
        text += "</LINSendList>\n";
        Write(path, text);
        Import(path, "units of a list", n);
    }
    for (std::size_t n : {20000u, 60000u, 180000u}) {
        std::string one = "<LINSendList";
        for (std::size_t i = 0; i < n; ++i) one += " a" + std::to_string(i) + "=\"1\"";
        Write(path, one + "/>");
        Import(path, "attributes on one element", n);
        std::string spread = "<LINSendList>";
        for (std::size_t i = 0; i < n; i += 2)
            spread += "<u a" + std::to_string(i) + "=\"1\" b=\"2\"/>";
        Write(path, spread + "</LINSendList>");
        Import(path, "attributes spread over elements of 2", n);
    }
    std::filesystem::remove_all(dir);
    return 0;
}
