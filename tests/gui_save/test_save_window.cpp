// Trace saving in the real program against the simulated adapter: Ctrl+S
// and Ctrl+Shift+S with their enable rules, received traffic saved in real
// time to each form and read back complete, the whole-trace export with its
// pane text, and the targets that are refused (needs an X server).
#include <gtest/gtest.h>

#include <wx/wx.h>

#include <fstream>
#include <map>
#include <sstream>

#include "BUSTraceListCtrl.h"
#include "FrameHarness.h"
#include "MainFrm.h"
#include "Resource.h"
#include "SaveTestUtil.h"
#include "SaveWindow.h"
#include "TraceFileFormat.h"
#include "TraceSaver.h"
#include "XInput.h"
#include "XNested.h"
#include "XlsWorkbook.h"
#include "linsim.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace savetest;

namespace {

const uint8_t kIds[] = {0x01, 0x10, 0x3C};

uint32_t SequenceOf(const std::string& data)
{
    // "B0 B1 B2 B3 ..." with the sequence number little-endian in B0..B3.
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<uint32_t>(std::stoul(data.substr(static_cast<size_t>(i) * 3, 2), nullptr, 16));
    return v;
}

std::map<std::string, CBUSTraceItem> TraceByIndex(CMainFrame* f)
{
    std::map<std::string, CBUSTraceItem> m;
    CBUSTraceItem row;
    for (int i = 0; f->m_pTraceView->GetItem(i, row) >= 0; ++i)
        m[row.m_strIndex] = row;
    return m;
}

std::vector<std::string> Lines(const std::string& file)
{
    std::vector<std::string> v;
    size_t p = 0;
    while (p < file.size()) {
        const size_t e = file.find("\r\n", p);
        if (e == std::string::npos)
            break;
        v.push_back(file.substr(p, e - p + 2));
        p = e + 2;
    }
    return v;
}

class SaveFrameTest : public testing::Test {
protected:
    void SetUp() override
    {
        frame = Frame();
        ASSERT_NE(frame, nullptr);
        linsim_reset();
        Messages().clear();
        frame->m_pTraceView->ClearList();
        frame->GetSaveWindow()->m_fnSaveDialog = [this](std::string& path) {
            ++nDialogs;
            if (target.empty())
                return false;
            path = target;
            return true;
        };
    }
    void TearDown() override
    {
        linsim_set_traffic(0, kIds, 3, 8);
        if (frame->m_bRTSave)
            frame->RunCommand(ID_SAVE_TRACE_RT);
        WaitFor([this] { return frame->m_bRTThreadRunning == 0 && frame->m_bSaveRunning == 0; });
        if (frame->m_bDeviceOpen)
            frame->CloseDeviceForUpdate();
        frame->GetSaveWindow()->m_fnSaveDialog = nullptr;
        frame->m_pTraceView->ClearList();
        frame->m_pSaveStatePane->SetText(wxString());
        Pump();
    }
    void Connect()
    {
        ASSERT_EQ(PressShortcut(frame, KeyDown(WXK_F5)), ID_DEVICE_OPEN);
        ASSERT_EQ(frame->m_bDeviceOpen, 1);
        Messages().clear();
    }

    // Saves the traffic in real time to the target until n rows are in it.
    void SaveRealTime(const std::string& path, uint32_t n)
    {
        target = path;
        ASSERT_EQ(PressShortcut(frame, KeyDown('S', true, true)), ID_SAVE_TRACE_RT);
        ASSERT_EQ(frame->m_bRTSave, 1);
        ASSERT_TRUE(WaitFor([this] { return frame->GetSaveWindow()->IsSaveTimerRunning(); }));
        ASSERT_TRUE(WaitFor([&] { return frame->m_nRTRows >= n; }));
        // Ctrl+Shift+S again ends it; the thread writes the rest.
        ASSERT_EQ(PressShortcut(frame, KeyDown('S', true, true)), ID_SAVE_TRACE_RT);
        EXPECT_EQ(frame->m_bRTSave, 0);
        ASSERT_TRUE(WaitFor([this] { return frame->m_bRTThreadRunning == 0; }));
        EXPECT_TRUE(WaitFor([this] { return !frame->GetSaveWindow()->IsSaveTimerRunning(); }));
        EXPECT_TRUE(Messages().empty()) << Messages()[0];
    }

    CMainFrame* frame = nullptr;
    std::string target;
    int nDialogs = 0;
    TempDir dir;
};

} // namespace

TEST_F(SaveFrameTest, SaveCommandsNeedAnOpenAdapter)
{
    target = dir / "closed.csv";
    EXPECT_FALSE(IsEnabledByUpdate(frame, ID_SAVE_TRACE));
    EXPECT_FALSE(IsEnabledByUpdate(frame, ID_SAVE_TRACE_RT));
    EXPECT_EQ(PressShortcut(frame, KeyDown('S', true)), ID_SAVE_TRACE);
    EXPECT_EQ(PressShortcut(frame, KeyDown('S', true, true)), ID_SAVE_TRACE_RT);
    EXPECT_EQ(nDialogs, 0);
    EXPECT_EQ(frame->m_bRTSave, 0);
    Connect();
    EXPECT_TRUE(IsEnabledByUpdate(frame, ID_SAVE_TRACE));
    EXPECT_TRUE(IsEnabledByUpdate(frame, ID_SAVE_TRACE_RT));
}

TEST_F(SaveFrameTest, TrafficSavedInRealTimeToEveryFormIsReadBackComplete)
{
    Connect();
    linsim_set_traffic(800, kIds, 3, 8);
    for (const char* ext : {"txt", "csv", "xls"}) {
        SCOPED_TRACE(ext);
        const std::string path = dir / (std::string("live.") + ext);
        SaveRealTime(path, 600);
        const uint32_t nSaved = frame->m_nRTRows;
        const auto trace = TraceByIndex(frame);
        std::vector<CBUSTraceItem> fileRows;
        if (std::string(ext) == "xls") {
            CXlsWorkbook book;
            ASSERT_TRUE(CXlsWorkbook::Read(path, book).bOk);
            auto sheet = book.GetSheet(0);
            ASSERT_EQ(sheet->GetRowCount(), static_cast<int>(nSaved) + 1);
            EXPECT_EQ(sheet->GetValue(0, 6).strText, "校验");
            for (int r = 1; r < sheet->GetRowCount(); ++r) {
                CBUSTraceItem row;
                for (int c = 0; c < 7; ++c)
                    *row.Text(c) = sheet->GetValue(r, c).strText;
                fileRows.push_back(row);
            }
        } else {
            const auto lines = Lines(ReadAll(path));
            ASSERT_EQ(lines.size(), nSaved + 1u);
            for (size_t i = 1; i < lines.size(); ++i) {
                const std::string idx = lines[i].substr(0, lines[i].find_first_of(" ,"));
                ASSERT_TRUE(trace.count(idx)) << idx;
                std::string expected;
                (std::string(ext) == "txt" ? AppendTextLine : AppendCsvLine)(trace.at(idx), expected);
                ASSERT_EQ(lines[i], expected);
                fileRows.push_back(trace.at(idx));
            }
        }
        // Every row as the trace holds it, none missing between the first and the last.
        for (size_t i = 0; i < fileRows.size(); ++i) {
            const CBUSTraceItem& r = fileRows[i];
            ASSERT_TRUE(trace.count(r.m_strIndex));
            for (int c = 0; c < 7; ++c)
                ASSERT_EQ(r.GetText(c), trace.at(r.m_strIndex).GetText(c));
            if (i > 0) {
                ASSERT_EQ(SequenceOf(r.m_strData), SequenceOf(fileRows[i - 1].m_strData) + 1);
            }
        }
    }
    if (std::string(XLS_DUMP_SCRIPT).size()) {
        const XlrdBook xb = ReadWithXlrd(dir / "live.xls");
        ASSERT_TRUE(xb.bOk);
        EXPECT_EQ(xb.sheets[0].text.at({0, 2}), "传输方向");
        EXPECT_EQ(xb.sheets[0].format.at({1, 0}), "@");
    }
}

TEST_F(SaveFrameTest, WholeTraceExportShowsItsPaneTextAndWritesTheTrace)
{
    Connect();
    linsim_set_traffic(800, kIds, 3, 8);
    ASSERT_TRUE(WaitFor([this] { return frame->m_pTraceView->GetTraceCount() >= 300; }));
    linsim_set_traffic(0, kIds, 3, 8);
    // Frames already on their way still arrive: wait until the trace shows
    // every frame the adapter sent.
    ASSERT_TRUE(WaitFor([this] {
        return frame->m_pTraceView->GetTraceCount() == static_cast<int>(linsim_records_generated());
    }));
    const int n = frame->m_pTraceView->GetTraceCount();
    for (const char* ext : {"txt", "csv", "xls"}) {
        SCOPED_TRACE(ext);
        target = dir / (std::string("all.") + ext);
        ASSERT_EQ(PressShortcut(frame, KeyDown('S', true)), ID_SAVE_TRACE);
        EXPECT_EQ(frame->m_pSaveStatePane->GetText(), U8("正在保存"));
        ASSERT_TRUE(WaitFor([this] { return frame->m_bSaveRunning == 0; }));
        EXPECT_TRUE(WaitFor([this] { return frame->m_pSaveStatePane->GetText().empty(); }));
        EXPECT_TRUE(Messages().empty());
        if (std::string(ext) == "xls") {
            CXlsWorkbook book;
            ASSERT_TRUE(CXlsWorkbook::Read(target, book).bOk);
            EXPECT_EQ(book.GetSheet(0)->GetRowCount(), n + 1);
        } else {
            EXPECT_EQ(Lines(ReadAll(target)).size(), static_cast<size_t>(n) + 1);
        }
    }
}

TEST_F(SaveFrameTest, RefusedTargetsAreTold)
{
    Connect();
    const struct {
        std::string path;
        std::string message;
    } cases[] = {
        {dir / "upper.TXT", SAVE_MSG_BAD_EXTENSION},
        {dir / "other.dbf", SAVE_MSG_BAD_EXTENSION},
        {dir / "held.csv", SAVE_MSG_CLOSE_EXCEL},
    };
    std::ofstream(dir / ".~lock.held.csv#") << "user";
    for (const auto& c : cases) {
        for (int cmd : {ID_SAVE_TRACE, ID_SAVE_TRACE_RT}) {
            SCOPED_TRACE(c.path);
            Messages().clear();
            target = c.path;
            ASSERT_TRUE(frame->RunCommand(cmd));
            ASSERT_TRUE(WaitFor([] { return !Messages().empty(); }));
            ASSERT_EQ(Messages().size(), 1u);
            EXPECT_EQ(Messages()[0], U8(c.message.c_str()));
            EXPECT_EQ(frame->m_bSaveRunning, 0);
            EXPECT_EQ(frame->m_bRTSave, 0);
            EXPECT_FALSE(Exists(c.path));
        }
    }
    // Targets the savers refuse on their own threads, without blocking: the
    // user is told, the window stays free and the target stays as it was.
    ASSERT_EQ(::mkfifo((dir / "pipe.csv").c_str(), 0644), 0);
    WriteAll(dir / "ro.xls", "kept");
    ::chmod((dir / "ro.xls").c_str(), 0444);
    const struct {
        std::string path;
        std::string message;
    } refused[] = {{dir / "pipe.csv", SAVE_MSG_NOT_REGULAR}, {dir / "ro.xls", SAVE_MSG_CANNOT_DELETE}};
    for (const auto& c : refused)
        for (int cmd : {ID_SAVE_TRACE, ID_SAVE_TRACE_RT}) {
            SCOPED_TRACE(c.path);
            Messages().clear();
            target = c.path;
            ASSERT_TRUE(frame->RunCommand(cmd));
            ASSERT_TRUE(WaitFor([] { return !Messages().empty(); }));
            EXPECT_EQ(Messages(), std::vector<wxString>{U8(c.message.c_str())});
            ASSERT_TRUE(WaitFor([this] { return frame->m_bSaveRunning == 0 && frame->m_bRTThreadRunning == 0; }));
        }
    struct stat st;
    ASSERT_EQ(::lstat((dir / "pipe.csv").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(ReadAll(dir / "ro.xls"), "kept");
    // A name without an extension gets ".csv"; a text target is never refused.
    std::ofstream(dir / ".~lock.free.txt#") << "user";
    target = dir / "plain";
    ASSERT_TRUE(frame->RunCommand(ID_SAVE_TRACE));
    ASSERT_TRUE(WaitFor([this] { return frame->m_bSaveRunning == 0; }));
    EXPECT_TRUE(Exists(dir / "plain.csv"));
    target = dir / "free.txt";
    ASSERT_TRUE(frame->RunCommand(ID_SAVE_TRACE));
    ASSERT_TRUE(WaitFor([this] { return frame->m_bSaveRunning == 0; }));
    EXPECT_TRUE(Exists(dir / "free.txt"));
}

// ---------------------------------------------------------------------------
// The real save dialog, driven by key presses through the X server.

namespace {

// Gives a GTK dialog the keyboard (no window manager runs under Xvfb).
void FocusDialog(GtkWindow* w)
{
    gtk_window_present(w);
    WaitFor([w] { return XiHasKeyboard(w); });
}

// A user at the keyboard, acting on the dialogs as the program shows them:
// a timer that also runs inside the dialogs' own event loops. Each step
// waits for its dialog, then presses its keys.
class DialogUser : public wxTimer {
public:
    struct Step {
        GType type;                // the dialog it waits for
        std::string keys;          // typed text (nothing to type: empty)
        std::string press;         // then this key combination
        std::string* pText = nullptr; // a message dialog's text is kept here
        std::string* pTitle = nullptr; // and its caption here
    };
    explicit DialogUser(std::vector<Step> steps)
        : m_steps(std::move(steps))
    {
        Start(100);
    }
    bool Done() const { return m_next == m_steps.size(); }
    void Notify() override
    {
        if (m_bBusy || Done())
            return;
        m_bBusy = true;
        Step& step = m_steps[m_next];
        if (m_pActed) {
            // The step is taken once its dialog has gone; a key the dialog
            // did not take (a completion pop-up took it) is pressed again.
            if (!gtk_widget_get_visible(GTK_WIDGET(m_pActed))) {
                g_object_unref(m_pActed);
                m_pActed = nullptr;
                ++m_next;
                m_nTries = 0;
            } else if (++m_nTries > kMaxTries) {
                // The dialog never took its keys: close it, so that the test
                // fails on what it finds instead of waiting for good.
                ADD_FAILURE() << "a dialog did not take its keys";
                FocusDialog(m_pActed);
                XiKey("Escape");
            } else {
                FocusDialog(m_pActed);
                TypeName(m_pActed, step.keys);
                XiKey(step.press);
            }
        } else if (GtkWindow* w = XiShownGtkWindow(step.type)) {
            m_pActed = GTK_WINDOW(g_object_ref(w));
            FocusDialog(w);
            if (step.pText) {
                gchar* text = nullptr;
                g_object_get(w, "text", &text, nullptr);
                *step.pText = text ? text : "";
                g_free(text);
            }
            if (step.pTitle)
                *step.pTitle = gtk_window_get_title(w) ? gtk_window_get_title(w) : "";
            if (!step.keys.empty())
                XiType(step.keys);
            TypeName(w, step.keys);
            XiKey(step.press);
        }
        m_bBusy = false;
    }
    ~DialogUser() override
    {
        Stop();
        if (m_pActed)
            g_object_unref(m_pActed);
    }

private:
    static constexpr int kMaxTries = 50;
    // Keys typed while a file dialog is still settling can be lost (a busy
    // machine): the name is typed again until the dialog shows it.
    static void TypeName(GtkWindow* w, const std::string& keys)
    {
        if (keys.empty() || !GTK_IS_FILE_CHOOSER(w))
            return;
        for (int i = 0; i < 5 && CurrentName(w) != keys; ++i) {
            FocusDialog(w);
            XiKey("ctrl+a");
            XiType(keys);
        }
    }
    static std::string CurrentName(GtkWindow* w)
    {
        gchar* name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(w));
        std::string s = name ? name : "";
        g_free(name);
        return s;
    }

    std::vector<Step> m_steps;
    int m_nTries = 0;
    size_t m_next = 0;
    bool m_bBusy = false;
    GtkWindow* m_pActed = nullptr; // the dialog of the current step, once acted on
};

class SaveDialogTest : public SaveFrameTest {
protected:
    void SetUp() override
    {
        SaveFrameTest::SetUp();
        frame->GetSaveWindow()->m_fnSaveDialog = nullptr; // the real dialog
        char buf[4096];
        m_strOldCwd = ::getcwd(buf, sizeof buf) ? buf : "/";
        // The dialog opens in the current folder: the user types a bare name.
        ASSERT_EQ(::chdir(dir.Path().c_str()), 0);
    }
    void TearDown() override
    {
        if (::chdir(m_strOldCwd.c_str()) != 0)
            ADD_FAILURE() << "cannot return to " << m_strOldCwd;
        SaveFrameTest::TearDown();
    }
    // Presses the command's keys in the main window while the user answers
    // the dialogs; true when every step was taken.
    bool PressWithDialogs(const std::string& combo, std::vector<DialogUser::Step> steps)
    {
        if (!XiActivate(frame))
            return false;
        DialogUser user(std::move(steps));
        XiKey(combo);
        return WaitFor([&] { return user.Done(); });
    }
    std::string m_strOldCwd;
};

} // namespace

// A name typed without extension is saved as NAME.csv: when that file
// exists, the user is asked before it is replaced, for both save commands.
TEST_F(SaveDialogTest, ATypedNameWithoutExtensionAsksBeforeReplacingItsCsvFile)
{
    Connect();
    const std::string old = dir / "old.csv";
    const struct {
        const char* combo;
        const char* answer; // key pressed in the question
        bool bReplaced;
    } cases[] = {
        {"ctrl+s", "Return", false},       // No is the default
        {"ctrl+shift+s", "Return", false},
        {"ctrl+s", "alt+y", true},
        {"ctrl+shift+s", "alt+y", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.combo) + " " + c.answer);
        WriteAll(old, "old content");
        std::string question, caption;
        ASSERT_TRUE(PressWithDialogs(c.combo, {{GTK_TYPE_FILE_CHOOSER_DIALOG, "old", "Return"},
                                               {GTK_TYPE_MESSAGE_DIALOG, "", c.answer, &question, &caption}}));
        EXPECT_EQ(question, "old.csv 已存在。\n要替换它吗?");
        EXPECT_EQ(caption, "Ostrel") << "the program's title, as every box of the program";
        if (frame->m_bRTSave) {
            ASSERT_TRUE(WaitFor([this] { return frame->m_nRTRows > 0 || frame->m_bRTThreadRunning; }));
            frame->RunCommand(ID_SAVE_TRACE_RT);
        }
        ASSERT_TRUE(WaitFor([this] { return frame->m_bRTThreadRunning == 0 && frame->m_bSaveRunning == 0; }));
        if (c.bReplaced)
            EXPECT_EQ(ReadAll(old).substr(0, 4), Gbk("序号")) << "the trace replaced it";
        else
            EXPECT_EQ(ReadAll(old), "old content") << "nothing was saved";
        EXPECT_FALSE(Exists(dir / "old")) << "the name as typed is never written";
        EXPECT_TRUE(Messages().empty());
    }
    // A new name is not asked about.
    ASSERT_TRUE(PressWithDialogs("ctrl+s", {{GTK_TYPE_FILE_CHOOSER_DIALOG, "fresh", "Return"}}));
    ASSERT_TRUE(WaitFor([this] { return frame->m_bSaveRunning == 0; }));
    EXPECT_EQ(ReadAll(dir / "fresh.csv").substr(0, 4), Gbk("序号"));
    EXPECT_EQ(XiShownGtkWindow(GTK_TYPE_MESSAGE_DIALOG), nullptr);
}

int main(int argc, char** argv)
{
    return RunFrameTests(argc, argv);
}
