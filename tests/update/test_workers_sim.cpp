// The device update workers end to end: the real interface library against
// the simulated adapter.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "Cadwen.h"
#include "DevUpgrade.h"
#include "linsim.h"

namespace {

using namespace std::chrono_literals;

struct Msg {
    int nMsg;
    int wParam;
    std::string status;
};

// The owner: records what the worker posts, as a window's queue would.
class Recorder : public IUpgradeOwner {
public:
    void PostUpgradeMessage(int nMsg, int wParam, const std::string& strStatus) override
    {
        std::lock_guard<std::mutex> lock(m_mu);
        m_msgs.push_back({nMsg, wParam, strStatus});
        m_cv.notify_all();
    }
    void ShowUpgradeMessage(const std::string& strText) override { m_boxes.push_back(strText); }

    // Waits for an end message (aborted, finished, reset failed) of the
    // kind whose first message is nBase; returns it (0 on time-out).
    int WaitEnd(int nBase, std::chrono::milliseconds limit = 20s)
    {
        std::unique_lock<std::mutex> lock(m_mu);
        int nEnd = 0;
        m_cv.wait_for(lock, limit, [&] {
            for (const Msg& m : m_msgs)
                if (m.nMsg >= nBase + 3 && m.nMsg <= nBase + 5)
                    nEnd = m.nMsg;
            return nEnd != 0;
        });
        return nEnd;
    }
    std::vector<Msg> Msgs()
    {
        std::lock_guard<std::mutex> lock(m_mu);
        return m_msgs;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_mu);
        m_msgs.clear();
    }
    std::vector<std::string> m_boxes;

private:
    std::mutex m_mu;
    std::condition_variable m_cv;
    std::vector<Msg> m_msgs;
};

// Update packets written to the adapter (code, step, value, count).
struct UpdPacket {
    uint8_t code, step;
    uint32_t value;
    uint8_t count;
};

std::vector<UpdPacket> UpdatePackets()
{
    std::vector<UpdPacket> out;
    const int n = linsim_transfer_count();
    for (int i = 0; i < n; ++i) {
        linsim_transfer t;
        if (linsim_get_transfer(i, &t) != 0 || t.endpoint != 0x01 || t.length != 63)
            continue;
        if (t.data[0] != 0x80 && t.data[0] != 0x81)
            continue;
        const uint32_t v = uint32_t(t.data[2]) | uint32_t(t.data[3]) << 8 | uint32_t(t.data[4]) << 16 |
                           uint32_t(t.data[5]) << 24;
        out.push_back({t.data[0], t.data[1], v, t.data[6]});
    }
    return out;
}

std::unique_ptr<CDevUpgradeBase> MakeWorker(bool bSoft)
{
    if (bSoft)
        return std::unique_ptr<CDevUpgradeBase>(new CDevSoftUpgrade);
    return std::unique_ptr<CDevUpgradeBase>(new CDevFwUpgrade);
}

class WorkerSim : public testing::Test {
protected:
    void SetUp() override
    {
        linsim_reset();
        char tmpl[] = "/tmp/upd_worker_XXXXXX";
        const char* p = mkdtemp(tmpl);
        ASSERT_NE(p, nullptr);
        m_dir = p;
    }
    void TearDown() override
    {
        LIN_USB_CloseDevice();
        linsim_reset();
        std::system(("rm -rf '" + m_dir + "'").c_str());
    }
    std::string ImageFile(size_t n, const char* ext)
    {
        std::vector<char> bytes(n);
        for (size_t i = 0; i < n; ++i)
            bytes[i] = static_cast<char>(i * 31 + 5);
        const std::string path = m_dir + "/image" + std::to_string(n) + "." + ext;
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(n));
        return path;
    }
    // Opens the adapter as the frame leaves it for the worker.
    void OpenAdapter() { ASSERT_EQ(LIN_USB_OpenDevice(), 1); }

    std::string m_dir;
};

// Checks the messages of a transfer that went through: the order of
// statuses and a progress running from 1 to 100 without going back.
void ExpectCompleteRun(const std::vector<Msg>& msgs, int nBase, uint64_t nBlocks)
{
    ASSERT_FALSE(msgs.empty());
    EXPECT_EQ(msgs.front().nMsg, nBase + 0);
    EXPECT_EQ(msgs.front().status, UPG_TEXT_STARTED);
    std::vector<int> progress;
    std::vector<std::string> steps;
    for (const Msg& m : msgs) {
        if (m.nMsg == nBase + 2)
            progress.push_back(m.wParam);
        else
            EXPECT_EQ(m.wParam, 0);
        if (m.nMsg == nBase + 1)
            steps.push_back(m.status);
    }
    // Start accepted (1), the data blocks - one message for each value
    // shown, never one per block - and verification (100, with its own
    // text).
    ASSERT_GE(progress.size(), 3u);
    EXPECT_LE(progress.size(), std::min<uint64_t>(nBlocks, 100) + 2);
    EXPECT_EQ(progress.front(), 1);
    EXPECT_EQ(progress[progress.size() - 2], 100);
    EXPECT_EQ(progress.back(), 100);
    for (size_t i = 2; i + 1 < progress.size(); ++i)
        EXPECT_LT(progress[i - 1], progress[i]) << "each data message shows a new value";
    EXPECT_EQ(steps, (std::vector<std::string>{UPG_TEXT_DATA, UPG_TEXT_VERIFY}));
    EXPECT_EQ(msgs[1].nMsg, nBase + 2) << "progress 1 comes before the data step";
    EXPECT_EQ(msgs[msgs.size() - 2].status, UPG_TEXT_WAIT_RESET);
    EXPECT_EQ(msgs.back().nMsg, nBase + 4);
    EXPECT_EQ(msgs.back().status, UPG_TEXT_FINISHED);
}

TEST_F(WorkerSim, FullFirmwareUpdate)
{
    OpenAdapter();
    Recorder owner;
    CDevFwUpgrade worker;
    worker.SetOwner(&owner);
    ASSERT_EQ(worker.LoadFile(ImageFile(100, "qxf")), 1);
    ASSERT_EQ(worker.m_nImageSize, 24576u);
    const uint32_t sum = UpdateImageSum(worker.m_pImage.get(), worker.m_nImageSize);

    ASSERT_EQ(worker.Start(), 1);
    EXPECT_TRUE(worker.IsBusy());
    EXPECT_EQ(worker.GetStatusText(), UPG_TEXT_PREPARE);
    const uint8_t* pImage = worker.m_pImage.get();
    EXPECT_EQ(worker.LoadFile(ImageFile(200, "qxf")), 0) << "no load during a transfer";
    EXPECT_EQ(worker.m_pImage.get(), pImage) << "the running transfer keeps its image";
    EXPECT_EQ(worker.m_nImageSize, 24576u);
    EXPECT_EQ(worker.Start(), 0) << "no second start";
    ASSERT_EQ(owner.WaitEnd(WM_FWUPG_STARTED), WM_FWUPG_FINISHED);
    EXPECT_FALSE(worker.IsBusy());
    ExpectCompleteRun(owner.Msgs(), WM_FWUPG_STARTED, 439);

    EXPECT_EQ(linsim_update_verified(1), 1);
    EXPECT_EQ(linsim_update_bytes(1), 24576u);
    EXPECT_EQ(linsim_update_blocks(1), 439u);
    // The blocks as they went out: offsets in 56-byte steps, 438 full and a
    // last one of 48; the image size, then the sum.
    const std::vector<UpdPacket> pk = UpdatePackets();
    ASSERT_EQ(pk.size(), 1u + 1 + 439 + 1 + 1);
    EXPECT_EQ(pk[0].step, LIN_UPD_PREPARE);
    EXPECT_EQ(pk[1].step, LIN_UPD_START);
    EXPECT_EQ(pk[1].value, 24576u);
    for (size_t i = 0; i < 439; ++i) {
        EXPECT_EQ(pk[2 + i].step, LIN_UPD_DATA);
        EXPECT_EQ(pk[2 + i].value, i * 56);
        EXPECT_EQ(pk[2 + i].count, i < 438 ? 56 : 48);
    }
    EXPECT_EQ(pk[441].step, LIN_UPD_VERIFY);
    EXPECT_EQ(pk[441].value, sum);
    EXPECT_EQ(pk[442].step, LIN_UPD_FINISH);
    for (const UpdPacket& p : pk)
        EXPECT_EQ(p.code, 0x81);
    EXPECT_EQ(LIN_USB_GetStatus(), 1) << "the firmware worker leaves the adapter open";

    // The same image again after Stop: the whole transfer repeats.
    worker.Stop();
    EXPECT_FALSE(worker.HasThread());
    owner.Clear();
    linsim_clear_log();
    ASSERT_EQ(worker.Start(), 1);
    ASSERT_EQ(owner.WaitEnd(WM_FWUPG_STARTED), WM_FWUPG_FINISHED);
    EXPECT_EQ(UpdatePackets().size(), 443u);
}

// Every worker deciphers with the key material of the update settings file:
// what reaches the adapter is the plain header, whatever key made the file.
TEST_F(WorkerSim, HeaderOnTheAdapterIsDecipheredWithTheConfiguredKey)
{
    const t_ImageKeyMaterial kOther = {{0x10, 0x22, 0x34, 0x46, 0x58, 0x6A}, {0x7C, 0x8E, 0x90, 0xA2},
                                       {0xB4, 0xC6, 0xD8, 0xEA}};
    const std::string settings = m_dir + "/AppInfo/Update.ini";
    mkdir((m_dir + "/AppInfo").c_str(), 0755);
    struct Case {
        const char* name;
        bool soft;
        const t_ImageKeyMaterial* key; // in the settings file; null: none written
    };
    const Case cases[] = {
        {"software, default", true, nullptr},
        {"software, configured", true, &kOther},
        {"firmware, default", false, nullptr},
        {"firmware, configured", false, &kOther},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        linsim_reset();
        std::remove(settings.c_str());
        if (c.key) {
            ASSERT_TRUE(WriteImageKeyMaterial(*c.key, settings));
        }
        SetImageKeySettingsFile(settings);
        const t_ImageKeyMaterial& key = c.key ? *c.key : DefaultImageKeyMaterial();
        // The file as an image maker writes it: the header enciphered.
        std::vector<uint8_t> plain(100);
        for (size_t i = 0; i < plain.size(); ++i)
            plain[i] = static_cast<uint8_t>(0xC0 + i);
        std::vector<uint8_t> file = plain;
        DecipherImageHeader(file.data(), file.data(), key);
        const std::string path = m_dir + "/keyed." + (c.soft ? "qxa" : "qxf");
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), 100);

        OpenAdapter();
        Recorder owner;
        std::unique_ptr<CDevUpgradeBase> worker = MakeWorker(c.soft);
        worker->SetOwner(&owner);
        ASSERT_EQ(worker->LoadFile(path), 1);
        ASSERT_EQ(worker->Start(), 1);
        const int nBase = c.soft ? WM_SOFTUPG_STARTED : WM_FWUPG_STARTED;
        ASSERT_EQ(owner.WaitEnd(nBase), nBase + 4);
        worker->Stop();
        // The first DATA block as the adapter got it.
        bool bFound = false;
        for (int i = 0; i < linsim_transfer_count() && !bFound; ++i) {
            linsim_transfer t;
            if (linsim_get_transfer(i, &t) != 0 || t.endpoint != 0x01 || t.length != 63 || t.data[1] != LIN_UPD_DATA)
                continue;
            bFound = true;
            EXPECT_EQ(std::vector<uint8_t>(t.data + 7, t.data + 7 + 56),
                      std::vector<uint8_t>(plain.begin(), plain.begin() + 56));
        }
        EXPECT_TRUE(bFound);
        EXPECT_EQ(linsim_update_verified(c.soft ? 0 : 1), 1);
        LIN_USB_CloseDevice();
    }
    SetImageKeySettingsFile("");
}

// A restarted adapter enumerates at a new address; the worker's poll sees
// it at its first try, so no poll waits its 50 ms: the only 50 ms pauses of
// a whole device-software update are the four after the finish block.
TEST_F(WorkerSim, RestartedAdapterIsSeenByTheFirstPoll)
{
    const char* const scenarios[] = {"upd_restart=100", "upd_prepare=restart;upd_restart=100"};
    for (const char* scenario : scenarios) {
        SCOPED_TRACE(scenario);
        linsim_reset();
        ASSERT_EQ(linsim_apply_scenario(scenario), 0);
        OpenAdapter();
        const int nFirstAddress = linsim_adapter_address(0);
        Recorder owner;
        CDevSoftUpgrade worker;
        worker.SetOwner(&owner);
        std::mutex mu;
        std::vector<int> sleeps;
        worker.SetSleepHook([&](int ms) {
            {
                std::lock_guard<std::mutex> lock(mu);
                sleeps.push_back(ms);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            // Before a poll: an adapter still away is awaited here, so that
            // the poll that follows finds it back, however slow this machine.
            if (ms == 200) {
                for (int i = 0; i < 10000 && linsim_adapter_address(0) == 0; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        ASSERT_EQ(worker.LoadFile(ImageFile(100, "qxa")), 1);
        ASSERT_EQ(worker.Start(), 1);
        ASSERT_EQ(owner.WaitEnd(WM_SOFTUPG_STARTED), WM_SOFTUPG_FINISHED);
        worker.Stop();
        EXPECT_NE(linsim_adapter_address(0), nFirstAddress) << "it came back elsewhere";
        std::lock_guard<std::mutex> lock(mu);
        EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 50), 4) << testing::PrintToString(sleeps);
        EXPECT_EQ(LIN_USB_GetStatus(), 1);
        EXPECT_EQ(linsim_adapter_handles(0), 1) << "open again where it is now";
        LIN_USB_CloseDevice();
    }
}

// With an adapter that answers at once, a large image must not flood its
// owner: progress goes out only when the value shown changes, so the
// messages of a transfer stay a small number however many blocks it takes.
TEST_F(WorkerSim, ProgressMessagesStayFewForALargeImage)
{
    const uint64_t nSize = 4u << 20; // 74899 blocks
    OpenAdapter();
    Recorder owner;
    CDevSoftUpgrade worker;
    worker.SetOwner(&owner);
    ASSERT_EQ(worker.LoadFile(ImageFile(size_t(nSize), "qxa")), 1);
    ASSERT_EQ(worker.Start(), 1);
    ASSERT_EQ(owner.WaitEnd(WM_SOFTUPG_STARTED, std::chrono::minutes(5)), WM_SOFTUPG_FINISHED);
    worker.Stop();
    EXPECT_EQ(linsim_update_bytes(0), nSize);
    const std::vector<Msg> msgs = owner.Msgs();
    EXPECT_LE(msgs.size(), 110u) << "not one per block";
    ExpectCompleteRun(msgs, WM_SOFTUPG_STARTED, UpdateBlockCount(nSize));
}

TEST_F(WorkerSim, FullSoftwareUpdateWithTheAdapterRestarting)
{
    ASSERT_EQ(linsim_apply_scenario("upd_restart=300"), 0);
    OpenAdapter();
    Recorder owner;
    CDevSoftUpgrade worker;
    worker.SetOwner(&owner);
    ASSERT_EQ(worker.LoadFile(ImageFile(1000, "qxa")), 1);
    ASSERT_EQ(worker.m_nImageSize, 1000u);
    ASSERT_EQ(worker.Start(), 1);
    // The prepare block was answered: no "prepare" text; the thread reconnects.
    EXPECT_EQ(worker.GetStatusText(), "");
    ASSERT_EQ(owner.WaitEnd(WM_SOFTUPG_STARTED), WM_SOFTUPG_FINISHED);
    ExpectCompleteRun(owner.Msgs(), WM_SOFTUPG_STARTED, 18);
    EXPECT_EQ(linsim_update_verified(0), 1);
    EXPECT_EQ(linsim_update_bytes(0), 1000u);
    EXPECT_EQ(LIN_USB_GetStatus(), 1) << "open again after the restart";
    EXPECT_EQ(linsim_adapter_handles(0), 1);
}

TEST_F(WorkerSim, SoftwareUpdateWhoseAdapterLeavesAndReturnsOnPrepare)
{
    ASSERT_EQ(linsim_apply_scenario("upd_prepare=restart;upd_restart=600"), 0);
    OpenAdapter();
    Recorder owner;
    CDevSoftUpgrade worker;
    worker.SetOwner(&owner);
    ASSERT_EQ(worker.LoadFile(ImageFile(57, "qxa")), 1);
    ASSERT_EQ(worker.Start(), 1);
    EXPECT_EQ(worker.GetStatusText(), UPG_TEXT_PREPARE) << "no answer: wait for the restart";
    ASSERT_EQ(owner.WaitEnd(WM_SOFTUPG_STARTED), WM_SOFTUPG_FINISHED);
    ExpectCompleteRun(owner.Msgs(), WM_SOFTUPG_STARTED, 2);
    EXPECT_EQ(linsim_update_verified(0), 1);
    EXPECT_EQ(LIN_USB_GetStatus(), 1);
}

// A refused or unanswered block ends the transfer: abort report, nothing
// sent after it, the thread suspended and the worker idle.
TEST_F(WorkerSim, RefusedBlocksAbort)
{
    struct Case {
        const char* scenario;
        bool soft;
        uint8_t lastStep;     // the step of the last block that went out
        uint32_t dataBlocks;  // DATA blocks the adapter got
    };
    const Case cases[] = {
        {"upd_refuse=start", false, LIN_UPD_START, 0},
        {"upd_refuse=data:5", false, LIN_UPD_DATA, 5},
        {"upd_refuse=verify", false, LIN_UPD_VERIFY, 439},
        {"upd_late=data:2:1500", false, LIN_UPD_DATA, 2},
        {"upd_refuse=data:3", true, LIN_UPD_DATA, 3},
        // Status 0 refuses every block; the prepare block's reply still
        // counts as an answer, so the device software reconnects and then
        // sees its start block refused.
        {"update_status=0", true, LIN_UPD_START, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        linsim_reset();
        ASSERT_EQ(linsim_apply_scenario(c.scenario), 0);
        OpenAdapter();
        Recorder owner;
        const int nBase = c.soft ? WM_SOFTUPG_STARTED : WM_FWUPG_STARTED;
        std::unique_ptr<CDevUpgradeBase> worker = MakeWorker(c.soft);
        worker->SetOwner(&owner);
        ASSERT_EQ(worker->LoadFile(ImageFile(560, c.soft ? "qxa" : "qxf")), 1);
        if (!c.soft) {
            ASSERT_EQ(worker->m_nImageSize, 24576u);
        }
        ASSERT_EQ(worker->Start(), 1);
        ASSERT_EQ(owner.WaitEnd(nBase), nBase + 3);
        EXPECT_EQ(owner.Msgs().back().status, UPG_TEXT_ABORTED);
        EXPECT_FALSE(worker->IsBusy());
        EXPECT_EQ(worker->GetState(), UPG_STATE_IDLE);
        std::this_thread::sleep_for(200ms);
        const std::vector<UpdPacket> pk = UpdatePackets();
        ASSERT_FALSE(pk.empty());
        EXPECT_EQ(pk.back().step, c.lastStep) << "nothing after the refused block";
        EXPECT_EQ(linsim_update_blocks(c.soft ? 0 : 1), c.dataBlocks);
        EXPECT_TRUE(worker->HasThread()) << "suspended until stopped";
        worker->Stop();
        EXPECT_FALSE(worker->HasThread());
        LIN_USB_CloseDevice();
    }
}

TEST_F(WorkerSim, LateReplyWithinItsTimeOutIsAccepted)
{
    ASSERT_EQ(linsim_apply_scenario("upd_late=start:800"), 0);
    OpenAdapter();
    Recorder owner;
    CDevFwUpgrade worker;
    worker.SetOwner(&owner);
    ASSERT_EQ(worker.LoadFile(ImageFile(16, "qxf")), 1);
    ASSERT_EQ(worker.Start(), 1);
    ASSERT_EQ(owner.WaitEnd(WM_FWUPG_STARTED), WM_FWUPG_FINISHED);
}

// After the finish block the adapter must come back: when it does not, or
// cannot be opened, the worker reports the reset failure (4505).
TEST_F(WorkerSim, ReopenThatFailsAfterTheFinishBlock)
{
    struct Case {
        const char* scenario;
        bool failOpen;
    };
    const Case cases[] = {{"upd_stay_away=1", false}, {"upd_restart=100", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        linsim_reset();
        ASSERT_EQ(linsim_apply_scenario(c.scenario), 0);
        OpenAdapter();
        Recorder owner;
        CDevSoftUpgrade worker;
        worker.SetOwner(&owner);
        ASSERT_EQ(worker.LoadFile(ImageFile(100, "qxa")), 1);
        ASSERT_EQ(worker.Start(), 1);
        if (c.failOpen) {
            // Every open after the reconnection at the start fails.
            ASSERT_TRUE([&] {
                for (int i = 0; i < 5000; ++i) {
                    for (const Msg& m : owner.Msgs())
                        if (m.nMsg == WM_SOFTUPG_STARTED)
                            return true;
                    std::this_thread::sleep_for(1ms);
                }
                return false;
            }());
            linsim_fail_open(1);
        }
        ASSERT_EQ(owner.WaitEnd(WM_SOFTUPG_STARTED), WM_SOFTUPG_RESET_FAILED);
        EXPECT_EQ(owner.Msgs().back().status, UPG_TEXT_RESET_FAILED);
        EXPECT_EQ(linsim_update_verified(0), 1) << "the image itself went through";
        EXPECT_FALSE(worker.IsBusy());
        worker.Stop();
        LIN_USB_CloseDevice();
    }
}

TEST_F(WorkerSim, StartRefusals)
{
    OpenAdapter();
    Recorder owner;
    CDevFwUpgrade worker;
    worker.SetOwner(&owner);
    EXPECT_EQ(worker.Start(), 0) << "no image";
    EXPECT_EQ(worker.LoadFile(m_dir + "/missing.qxf"), 0);
    EXPECT_EQ(worker.Start(), 0) << "failed load leaves no image";
    EXPECT_EQ(worker.LoadFile(ImageFile(15, "qxf")), 0) << "too short for the header";
    EXPECT_EQ(worker.GetLastLoadResult(), ImageLoadResult::TooShort);
    EXPECT_EQ(worker.m_pImage, nullptr);
    EXPECT_TRUE(UpdatePackets().empty()) << "nothing sent";

    // The thread cannot be created: nothing stays busy, Start returns 0 and
    // the owner is told.
    ASSERT_EQ(worker.LoadFile(ImageFile(100, "qxf")), 1);
    worker.SetThreadLauncher([](std::thread&, std::function<void()>) { return false; });
    EXPECT_EQ(worker.Start(), 0);
    EXPECT_FALSE(worker.IsBusy());
    EXPECT_FALSE(worker.HasThread());
    EXPECT_EQ(worker.GetState(), UPG_STATE_IDLE);
    EXPECT_EQ(owner.m_boxes, std::vector<std::string>{UPG_TEXT_NO_THREAD});
    EXPECT_EQ(worker.LoadFile(ImageFile(100, "qxf")), 1) << "not left busy";
    worker.SetThreadLauncher(nullptr);
    ASSERT_EQ(worker.Start(), 1);
    ASSERT_EQ(owner.WaitEnd(WM_FWUPG_STARTED), WM_FWUPG_FINISHED);
}

TEST_F(WorkerSim, StopDuringATransferEndsTheThread)
{
    ASSERT_EQ(linsim_apply_scenario("upd_late=data:30"), 0);
    OpenAdapter();
    Recorder owner;
    {
        CDevFwUpgrade worker;
        worker.SetOwner(&owner);
        ASSERT_EQ(worker.LoadFile(ImageFile(100, "qxf")), 1);
        ASSERT_EQ(worker.Start(), 1);
        ASSERT_TRUE([&] {
            for (int i = 0; i < 10000 && linsim_update_blocks(1) < 3; ++i)
                std::this_thread::sleep_for(1ms);
            return linsim_update_blocks(1) >= 3;
        }());
        // The destructor stops the thread.
    }
    const size_t n = UpdatePackets().size();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(UpdatePackets().size(), n) << "nothing sent after the worker is gone";
    for (const Msg& m : owner.Msgs())
        EXPECT_NE(m.nMsg, WM_FWUPG_FINISHED);
}

} // namespace
