// Update images: the header cipher and the loading rules.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "UpdateImage.h"
#include "Watchdog.h"

namespace {

// The widely published Hitag2 vector ("MIKRON"): key 4F 4E 4D 49 4B 52,
// serial 49 43 57 69, nonce 65 6E 45 72. In the register's byte order the
// first two key bytes are k0..k15 (IMAGE_KEY bytes 4 and 5) and the other
// four k16..k47 (IMAGE_KEY bytes 0..3).
const t_ImageKeyMaterial kMikron = {{0x4D, 0x49, 0x4B, 0x52, 0x4F, 0x4E}, {0x49, 0x43, 0x57, 0x69},
                                    {0x65, 0x6E, 0x45, 0x72}};
// The 16 bytes DecipherImageHeader must yield for a header of zeros under kMikron; because the
// keystream is XORed on, they are also the mask for any other header.
const uint8_t kMikronStream[16] = {0xD7, 0x23, 0x7F, 0xCE, 0x8C, 0xD0, 0x37, 0xA9,
                                   0x57, 0x49, 0xC1, 0xE6, 0x48, 0x00, 0x8A, 0xB6};

// Owns a temporary folder for one test and removes it, with everything in it, when destroyed.
class TempDir {
public:
    TempDir()
    {
        char tmpl[] = "/tmp/upd_image_XXXXXX";
        const char* p = mkdtemp(tmpl);
        // Falls back to /tmp itself when mkdtemp fails.
        m_path = p ? p : "/tmp";
    }
    ~TempDir() { std::system(("rm -rf '" + m_path + "'").c_str()); }
    // Writes the bytes verbatim in binary mode and returns the full path; an existing file of that
    // name is truncated.
    std::string File(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        const std::string path = m_path + "/" + name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// Deterministic bytes i × 13 + 7 modulo 256: byte 0 is 7 and byte 1 is 20; because 13 is odd, any
// 256 consecutive bytes are all different and the pattern is never all zero.
std::vector<uint8_t> Pattern(size_t n)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(i * 13 + 7);
    return v;
}

} // namespace

// Deciphering a zero header leaves exactly the keystream, and any other header comes out XORed
// with it.
TEST(Hitag2, PublishedVectorGivesItsKeystream)
{
    uint8_t header[16] = {};
    // Input and output are the same buffer here, so deciphering must work in place.
    DecipherImageHeader(header, header, kMikron);
    EXPECT_EQ(std::vector<uint8_t>(header, header + 16), std::vector<uint8_t>(kMikronStream, kMikronStream + 16));

    // The keystream is XORed on: any header comes out as header ^ stream.
    const std::vector<uint8_t> in = Pattern(16);
    uint8_t out[16];
    DecipherImageHeader(in.data(), out, kMikron);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(out[i], in[i] ^ kMikronStream[i]) << i;
}

// The cipher is its own inverse for both the test key and the default material.
TEST(Hitag2, EncipheringTwiceGivesTheInputBack)
{
    for (const t_ImageKeyMaterial& key : {kMikron, DefaultImageKeyMaterial()}) {
        const std::vector<uint8_t> in = Pattern(16);
        uint8_t once[16], twice[16];
        DecipherImageHeader(in.data(), once, key);
        // One pass must change the input, which rules out an all-zero keystream.
        EXPECT_NE(std::vector<uint8_t>(once, once + 16), in);
        DecipherImageHeader(once, twice, key);
        EXPECT_EQ(std::vector<uint8_t>(twice, twice + 16), in);
    }
}

// Hitag2Shift shifts the 48-bit register left by one bit across its six bytes.
TEST(Hitag2, ShiftMovesEveryPositionUpByOne)
{
    CHitag2 gen(kMikron);
    gen.Hitag2Init();
    uint8_t before[6];
    // Copies the register right after Hitag2Init so the shift is measured against that state.
    std::copy(gen.Register(), gen.Register() + 6, before);
    gen.Hitag2Shift(1);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(gen.Register()[i], static_cast<uint8_t>((before[i] << 1) | (before[i + 1] >> 7)));
    // The last byte's low bit comes out as 1 after Hitag2Shift(1).
    EXPECT_EQ(gen.Register()[5], static_cast<uint8_t>((before[5] << 1) | 1));
}

// Zero key material is refused wherever it could enter, and the default is used instead.
TEST(ImageKey, ZeroMaterialIsNeverUsed)
{
    const t_ImageKeyMaterial zero{};
    EXPECT_FALSE(IsUsableImageKeyMaterial(zero));
    EXPECT_TRUE(IsUsableImageKeyMaterial(DefaultImageKeyMaterial()));

    TempDir dir;
    // The AppInfo folder does not exist in the fresh temporary folder, yet the valid write below
    // must still succeed.
    const std::string file = dir.Path() + "/AppInfo/Update.ini";
    // Missing file: the default.
    t_ImageKeyMaterial k = ReadImageKeyMaterial(file);
    // Reading a file that does not exist yields the default material.
    EXPECT_EQ(0, std::memcmp(&k, &DefaultImageKeyMaterial(), sizeof k));
    // Zero material is refused on writing and on reading.
    EXPECT_FALSE(WriteImageKeyMaterial(zero, file));
    ASSERT_TRUE(WriteImageKeyMaterial(kMikron, file));
    k = ReadImageKeyMaterial(file);
    // Round trip: what was written is read back byte for byte.
    EXPECT_EQ(0, std::memcmp(&k, &kMikron, sizeof k));
    // A zero record put there by hand falls back to the default.
    std::ofstream(file) << "[Image]\nKeyMaterial=" << std::string(28, '0') << "00\n";
    // A hand-written record of 30 zero hex digits reads as the default rather than as zero
    // material.
    k = ReadImageKeyMaterial(file);
    EXPECT_EQ(0, std::memcmp(&k, &DefaultImageKeyMaterial(), sizeof k));
}

// The program's one source of key material: the settings file named at
// start, read at every load.
TEST(ImageKey, EveryLoadReadsTheSettingsFile)
{
    // The cases run in order and build on each other: the file named in one case stays named for
    // the next.
    TempDir dir;
    const std::string file = dir.Path() + "/AppInfo/Update.ini";
    struct Case {
        const char* name;
        std::function<void()> setup;
        const t_ImageKeyMaterial* want;
    };
    const Case cases[] = {
        {"no file named", [&] { SetImageKeySettingsFile(""); }, &DefaultImageKeyMaterial()},
        {"missing file", [&] { SetImageKeySettingsFile(file); }, &DefaultImageKeyMaterial()},
        {"material set", [&] { ASSERT_TRUE(WriteImageKeyMaterial(kMikron, file)); }, &kMikron},
        {"zero record by hand",
         [&] { std::ofstream(file) << "[Image]\nKeyMaterial=" << std::string(28, '0') << "00\n"; },
         &DefaultImageKeyMaterial()},
        {"a FIFO in its place",
         [&] {
             std::remove(file.c_str());
             ASSERT_EQ(mkfifo(file.c_str(), 0644), 0);
         },
         &DefaultImageKeyMaterial()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Setup may name the settings file, write it, or replace it with something else.
        c.setup();
        CWatchdog dog(10000, CWatchdog::OpenFifo(file));
        // GetImageKeyMaterial reads the named file on each call, so every case sees the state its
        // setup left.
        const t_ImageKeyMaterial k = GetImageKeyMaterial();
        EXPECT_TRUE(dog.Disarm()) << "returned at once";
        EXPECT_EQ(0, std::memcmp(&k, c.want, sizeof k));
    }
    // Clears the settings file name so later tests do not read this temporary file.
    SetImageKeySettingsFile("");
}

// Both kinds need at least 16 bytes; software images keep the file's length, while firmware images
// always come out 24576 bytes, padded or cut.
TEST(ImageLoad, SizesOfBothKinds)
{
    TempDir dir;
    struct Case {
        size_t nFile;
        UpdateImageKind kind;
        ImageLoadResult result;
        size_t nImage;
    };
    const Case cases[] = {
        {0, UpdateImageKind::DeviceSoftware, ImageLoadResult::TooShort, 0},
        {15, UpdateImageKind::DeviceSoftware, ImageLoadResult::TooShort, 0},
        {16, UpdateImageKind::DeviceSoftware, ImageLoadResult::Loaded, 16},
        {17, UpdateImageKind::DeviceSoftware, ImageLoadResult::Loaded, 17},
        {100000, UpdateImageKind::DeviceSoftware, ImageLoadResult::Loaded, 100000},
        {0, UpdateImageKind::Firmware, ImageLoadResult::TooShort, 0},
        {15, UpdateImageKind::Firmware, ImageLoadResult::TooShort, 0},
        {16, UpdateImageKind::Firmware, ImageLoadResult::Loaded, 24576},
        {100, UpdateImageKind::Firmware, ImageLoadResult::Loaded, 24576},
        {24576, UpdateImageKind::Firmware, ImageLoadResult::Loaded, 24576},
        {30000, UpdateImageKind::Firmware, ImageLoadResult::Loaded, 24576},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nFile << (c.kind == UpdateImageKind::Firmware ? " fw" : " soft"));
        const std::vector<uint8_t> file = Pattern(c.nFile);
        const std::string path = dir.File("img" + std::to_string(c.nFile), file);
        // The vector starts with stale contents; the load must replace them and leave it empty on
        // TooShort.
        std::vector<uint8_t> image{1, 2, 3};
        ASSERT_EQ(LoadUpdateImage(path, c.kind, kMikron, image), c.result);
        ASSERT_EQ(image.size(), c.nImage);
        // The same from a descriptor, whatever its position.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ::lseek(fd, 0, SEEK_END);
        std::vector<uint8_t> fromFd{1, 2, 3};
        EXPECT_EQ(LoadUpdateImageFrom(fd, c.kind, kMikron, fromFd), c.result);
        // F_GETFD still returning FD_CLOEXEC shows the loader left the descriptor open with its
        // flags unchanged; on a closed descriptor fcntl returns −1.
        EXPECT_EQ(::fcntl(fd, F_GETFD), FD_CLOEXEC) << "left open";
        ::close(fd);
        // Loading by path and loading by descriptor must give the same bytes.
        EXPECT_EQ(fromFd, image);
        if (c.result != ImageLoadResult::Loaded)
            continue;
        // Header deciphered, the rest as in the file, then zero padding.
        for (size_t i = 0; i < 16; ++i)
            EXPECT_EQ(image[i], file[i] ^ kMikronStream[i]) << i;
        // After the deciphered 16-byte header, bytes come from the file unchanged and bytes past
        // its end are zero; for the 30000-byte firmware file the image simply stops at 24576.
        for (size_t i = 16; i < image.size(); ++i) {
            const uint8_t want = i < file.size() ? file[i] : 0;
            if (image[i] != want) {
                // Reports only the first mismatching byte instead of thousands of failures.
                ADD_FAILURE() << "byte " << i;
                break;
            }
        }
    }
}

// What may sit at an image's path: only a regular file of 16 bytes or more
// loads; everything else is refused at once (a FIFO never blocks the
// caller), with a reason for the user.
TEST(ImageLoad, OnlyRegularFilesLoadAndNothingBlocks)
{
    // Each kind of object at the path is tried for both image kinds, each at its own path.
    TempDir dir;
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        ImageLoadResult result;
        const char* reason; // part of the reason
    };
    const Case cases[] = {
        {"missing", [](const std::string&) {}, ImageLoadResult::CannotOpen, "No such file"},
        {"folder", [](const std::string& f) { mkdir(f.c_str(), 0755); }, ImageLoadResult::CannotOpen,
         "不是普通文件"},
        {"FIFO", [](const std::string& f) { mkfifo(f.c_str(), 0644); }, ImageLoadResult::CannotOpen, "不是普通文件"},
        {"link to a device", [](const std::string& f) { symlink("/dev/zero", f.c_str()); },
         ImageLoadResult::CannotOpen, "不是普通文件"},
        {"empty", [](const std::string& f) { std::ofstream(f, std::ios::binary); }, ImageLoadResult::TooShort,
         "文件只有0字节"},
        {"15 bytes", [](const std::string& f) { std::ofstream(f, std::ios::binary) << std::string(15, 'x'); },
         ImageLoadResult::TooShort, "文件只有15字节"},
        {"16 bytes", [](const std::string& f) { std::ofstream(f, std::ios::binary) << std::string(16, 'x'); },
         ImageLoadResult::Loaded, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        for (UpdateImageKind kind : {UpdateImageKind::DeviceSoftware, UpdateImageKind::Firmware}) {
            SCOPED_TRACE(testing::Message() << c.name << (kind == UpdateImageKind::Firmware ? " fw" : " soft"));
            // Both kinds use the .qxa name, so the extension plays no part in the decision.
            const std::string path = dir.Path() + "/img" + std::to_string(n++) + ".qxa";
            c.make(path);
            std::vector<uint8_t> image{1};
            std::string reason;
            CWatchdog dog(10000, CWatchdog::OpenFifo(path));
            EXPECT_EQ(LoadUpdateImage(path, kind, kMikron, image, &reason), c.result);
            EXPECT_TRUE(dog.Disarm()) << "returned at once";
            if (c.result == ImageLoadResult::Loaded) {
                EXPECT_FALSE(image.empty());
                continue;
            }
            // A refused load leaves the image empty, not holding the stale byte.
            EXPECT_TRUE(image.empty());
            EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
            // The user's text names the file and the reason.
            const std::string text = ImageRefusedText(c.result, path, reason);
            EXPECT_NE(text.find(path), std::string::npos) << text;
            EXPECT_NE(text.find(reason), std::string::npos) << text;
        }
    }
    // A successful load has no refusal text.
    EXPECT_EQ(ImageRefusedText(ImageLoadResult::Loaded, "x", ""), "");
}

// A file that gives fewer bytes than its size says (a sysfs attribute
// claims a page and holds a few bytes) is refused, not padded.
TEST(ImageLoad, ShortReadIsRefused)
{
    // This sysfs attribute reports a size of at least 64 but yields only a few bytes when read.
    const std::string path = "/sys/devices/system/cpu/online";
    struct stat st;
    // The test is skipped where that attribute is missing, is not a regular file, or reports under
    // 64 bytes.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 64)
        GTEST_SKIP() << "no sysfs attribute to read: a file that gives fewer bytes than its size says is not "
                        "checked";
    for (UpdateImageKind kind : {UpdateImageKind::DeviceSoftware, UpdateImageKind::Firmware}) {
        std::vector<uint8_t> image{1};
        std::string reason;
        // The loader compares the bytes read with the stat size and refuses with ReadError instead
        // of padding.
        EXPECT_EQ(LoadUpdateImage(path, kind, kMikron, image, &reason), ImageLoadResult::ReadError);
        EXPECT_TRUE(image.empty());
        EXPECT_EQ(reason, "文件在读取时变短了");
    }
}

// A pipe's read end is not a regular file, so the descriptor loader refuses it with CannotOpen and
// gives a reason.
TEST(ImageLoad, DescriptorOfNoRegularFileIsRefused)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::vector<uint8_t> image;
    std::string reason;
    EXPECT_EQ(LoadUpdateImageFrom(fds[0], UpdateImageKind::DeviceSoftware, kMikron, image, &reason),
              ImageLoadResult::CannotOpen);
    EXPECT_FALSE(reason.empty());
    EXPECT_TRUE(image.empty());
    ::close(fds[0]);
    ::close(fds[1]);
}

// Loading is deterministic: the same file and key give identical images.
TEST(ImageLoad, SameFileTwiceGivesTheSameImage)
{
    TempDir dir;
    const std::string path = dir.File("a.qxf", Pattern(100));
    std::vector<uint8_t> a, b;
    ASSERT_EQ(LoadUpdateImage(path, UpdateImageKind::Firmware, kMikron, a), ImageLoadResult::Loaded);
    ASSERT_EQ(LoadUpdateImage(path, UpdateImageKind::Firmware, kMikron, b), ImageLoadResult::Loaded);
    EXPECT_EQ(a, b);
}

// Blocks are 56 bytes, rounded up: 57 bytes need 2, 24576 / 56 = 438.9 gives 439, and 0xFFFFFFFF /
// 56 = 76695844.6 gives 76695845; zero bytes need no block.
TEST(UpdateArithmetic, BlockCountsAndProgress)
{
    const std::pair<uint64_t, uint64_t> blocks[] = {{1, 1}, {56, 1}, {57, 2}, {24576, 439}, {0, 0},
                                                     {0xFFFFFFFFull, 76695845}};
    for (const auto& b : blocks)
        EXPECT_EQ(UpdateBlockCount(b.first), b.second) << b.first;
    // Progress never reports 0: 0 of 100 gives 1, and 56 × 100 / 24576 = 0.23 also gives 1.
    EXPECT_EQ(UpdateProgress(0, 100), 1);
    EXPECT_EQ(UpdateProgress(56, 24576), 1);
    EXPECT_EQ(UpdateProgress(24576, 24576), 100);
    // Large images: the product must not wrap in 32 bits.
    EXPECT_EQ(UpdateProgress(0xFFFFFFF0ull, 0xFFFFFFFFull), 99);
    EXPECT_EQ(UpdateProgress(0xFFFFFFFFull, 0xFFFFFFFFull), 100);
    const uint8_t bytes[] = {0xFF, 0xFF, 0x02};
    // The sum adds bytes without truncating to 8 bits: 0xFF + 0xFF + 0x02 = 0x200.
    EXPECT_EQ(UpdateImageSum(bytes, 3), 0x200u);
}
