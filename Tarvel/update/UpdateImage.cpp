/*
 * Loads device-software and firmware update images and deciphers their header with a bit-serial
 * stream generator driven by key material. LoadUpdateImage opens a path and hands the descriptor
 * to LoadUpdateImageFrom, which checks the file, reads it with pread, sizes the buffer by kind and
 * deciphers only the header in place. The key comes from the settings file named through
 * SetImageKeySettingsFile, read again on each GetImageKeyMaterial call, or from the built-in
 * default when no file is named or the stored key fails the usability test. The remaining helpers
 * build refusal texts, block counts, progress values and a byte sum.
 */
#include "UpdateImage.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

#include "AppInfoPath.h"
#include "ErrorText.h"
#include "FileReplace.h"
#include "ProfileIni.h"

namespace {

// Filter functions of the Hitag2 cipher as truth tables: bit i is the
// output for input index i.
constexpr uint32_t kFa = 0x2C79;     // 4 inputs, groups 1 and 5
constexpr uint32_t kFb = 0x6671;     // 4 inputs, groups 2, 3 and 4
constexpr uint32_t kFc = 0x7907287B; // 5 inputs

// Register positions of the five filter groups, lowest first.
constexpr int kGroups[5][4] = {
    {2, 3, 5, 6}, {8, 12, 14, 15}, {17, 21, 23, 26}, {28, 29, 31, 33}, {34, 43, 44, 46}};

// Register positions of the linear feedback.
constexpr int kFeedback[16] = {0, 2, 3, 6, 7, 8, 16, 22, 23, 26, 30, 41, 42, 43, 46, 47};

// The program's default key material. Any values but all-zero ones work;
// images must be made with the same values.
constexpr t_ImageKeyMaterial kDefaultKey = {
    {0x51, 0x58, 0x41, 0x46, 0x32, 0x30}, // IMAGE_KEY
    {0x4C, 0x49, 0x4E, 0x31},             // IMAGE_ID
    {0x55, 0x50, 0x44, 0x54}};            // IMAGE_IV

// The mutex guards only the file name: GetImageKeyMaterial copies it under the lock and reads the
// file outside it, so file reads by different threads are not serialized.
std::mutex g_csKey;
std::string g_strKeyFile; // the update settings file; empty: the default key

} // namespace

const t_ImageKeyMaterial& DefaultImageKeyMaterial()
{
    return kDefaultKey;
}

bool IsUsableImageKeyMaterial(const t_ImageKeyMaterial& key)
{
    // Deciphering an all-zero header yields the raw keystream, so key material whose keystream
    // over the whole header is zero is refused, because it would leave every header unchanged.
    uint8_t stream[UPDATE_IMAGE_HEADER_SIZE] = {};
    DecipherImageHeader(stream, stream, key);
    for (uint8_t b : stream)
        if (b != 0)
            return true;
    return false;
}

std::string UpdateSettingsFile(const std::string& programFolder)
{
    return AppInfoFile(programFolder, "Tarvel", "Update.ini");
}

t_ImageKeyMaterial ReadImageKeyMaterial(const std::string& settingsFile)
{
    t_ImageKeyMaterial key;
    // A missing entry and a stored key that fails the usability test both fall back to the default
    // material.
    if (!GetPrivateProfileStruct(UPDATE_KEY_SECTION, UPDATE_KEY_NAME, &key, sizeof key, settingsFile) ||
        !IsUsableImageKeyMaterial(key))
        return kDefaultKey;
    return key;
}

bool WriteImageKeyMaterial(const t_ImageKeyMaterial& key, const std::string& settingsFile)
{
    // Writing applies the same test as reading, so a key this accepts is not later replaced by the
    // default on read.
    if (!IsUsableImageKeyMaterial(key))
        return false;
    return WritePrivateProfileStruct(UPDATE_KEY_SECTION, UPDATE_KEY_NAME, &key, sizeof key, settingsFile);
}

void SetImageKeySettingsFile(const std::string& settingsFile)
{
    std::lock_guard<std::mutex> lock(g_csKey);
    g_strKeyFile = settingsFile;
}

t_ImageKeyMaterial GetImageKeyMaterial()
{
    std::string file;
    {
        std::lock_guard<std::mutex> lock(g_csKey);
        file = g_strKeyFile;
    }
    // An empty name means the default without touching the disk; otherwise the file is read on
    // every call, so a changed settings file takes effect on the next load.
    return file.empty() ? kDefaultKey : ReadImageKeyMaterial(file);
}

// ---- Hitag2 ----

namespace {

inline int Bit(const uint8_t* r, int k)
{
    // Positions count from the most significant bit of r[0]: for example k = 10 reads byte 1,
    // shifted right by 5.
    return (r[k >> 3] >> (7 - (k & 7))) & 1;
}

} // namespace

void CHitag2::Hitag2Shift(int bit)
{
    // The six bytes act as one 48-bit register shifted toward r[0]: the top bit of r[0] drops out
    // and the new bit enters as the lowest bit of r[5].
    for (int i = 0; i < 5; ++i)
        m_R[i] = static_cast<uint8_t>((m_R[i] << 1) | (m_R[i + 1] >> 7));
    m_R[5] = static_cast<uint8_t>((m_R[5] << 1) | (bit & 1));
}

int CHitag2::Hitag2Filter() const
{
    // Each group's four register bits form index4, with the first listed position as bit 0, and
    // pick one bit of kFa or kFb; the five picked bits form index5, which picks the output bit of
    // kFc.
    int index5 = 0;
    for (int g = 0; g < 5; ++g) {
        int index4 = 0;
        for (int i = 0; i < 4; ++i)
            index4 |= Bit(m_R, kGroups[g][i]) << i;
        const uint32_t table = (g == 0 || g == 4) ? kFa : kFb;
        index5 |= static_cast<int>((table >> index4) & 1) << g;
    }
    return static_cast<int>((kFc >> index5) & 1);
}

int CHitag2::Hitag2Feedback() const
{
    int x = 0;
    for (int k : kFeedback)
        x ^= Bit(m_R, k);
    return x;
}

void CHitag2::Hitag2Init()
{
    // The register starts from IMAGE_ID and the last two key bytes; then 32 steps shift in key XOR
    // IV bits, most significant first, each mixed with the filter output and with no linear
    // feedback.
    std::memcpy(m_R, m_Key.IMAGE_ID, 4);
    m_R[4] = m_Key.IMAGE_KEY[4];
    m_R[5] = m_Key.IMAGE_KEY[5];
    for (int j = 0; j < 4; ++j) {
        const uint8_t mix = static_cast<uint8_t>(m_Key.IMAGE_KEY[j] ^ m_Key.IMAGE_IV[j]);
        for (int b = 7; b >= 0; --b)
            Hitag2Shift(((mix >> b) & 1) ^ Hitag2Filter());
    }
}

void CHitag2::Hitag2Crypt(uint8_t* buf, uint32_t nBits)
{
    // Each filter output is XORed into the buffer most-significant-bit first, then the register
    // advances by its linear feedback; the same call both enciphers and deciphers.
    for (uint32_t i = 0; i < nBits; ++i) {
        const int out = Hitag2Filter();
        buf[i >> 3] = static_cast<uint8_t>(buf[i >> 3] ^ (out << (7 - (i & 7))));
        Hitag2Shift(Hitag2Feedback());
    }
}

void DecipherImageHeader(const uint8_t* src, uint8_t* dst, const t_ImageKeyMaterial& key)
{
    // A fresh generator per call makes every header use the keystream from its start; working on a
    // copy lets src and dst be the same buffer.
    CHitag2 gen(key);
    gen.Hitag2Init();
    uint8_t buf[UPDATE_IMAGE_HEADER_SIZE];
    std::memcpy(buf, src, sizeof buf);
    gen.Hitag2Crypt(buf, 8 * UPDATE_IMAGE_HEADER_SIZE);
    std::memcpy(dst, buf, sizeof buf);
}

// ---- Loading ----

namespace {

// The largest file of a kind: a device-software image is held whole in
// memory and its size travels in a 32-bit field, so larger files cannot be
// sent; firmware takes only the first 24576 bytes of a file of any size.
std::size_t MaxImageFile(UpdateImageKind kind)
{
    return kind == UpdateImageKind::DeviceSoftware ? std::size_t(0xFFFFFFFFu) : SIZE_MAX;
}

ImageLoadResult Refuse(ImageLoadResult result, const std::string& reason, std::string* pReason)
{
    if (pReason)
        *pReason = reason;
    return result;
}

} // namespace

ImageLoadResult LoadUpdateImage(const std::string& path, UpdateImageKind kind, const t_ImageKeyMaterial& key,
                                std::vector<uint8_t>& image, std::string* pReason)
{
    image.clear();
    std::string reason;
    const int fd = OpenRegularFile(path, MaxImageFile(kind), &reason);
    if (fd < 0)
        return Refuse(ImageLoadResult::CannotOpen, reason, pReason);
    const ImageLoadResult result = LoadUpdateImageFrom(fd, kind, key, image, pReason);
    // A close that fails after a successful load still discards the image and reports a read
    // error.
    if (::close(fd) != 0 && result == ImageLoadResult::Loaded) {
        image.clear();
        return Refuse(ImageLoadResult::ReadError, SystemErrorText(errno), pReason);
    }
    return result;
}

ImageLoadResult LoadUpdateImageFrom(int fd, UpdateImageKind kind, const t_ImageKeyMaterial& key,
                                    std::vector<uint8_t>& image, std::string* pReason)
{
    image.clear();
    std::string reason;
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return Refuse(ImageLoadResult::ReadError, SystemErrorText(errno), pReason);
    if (!S_ISREG(st.st_mode))
        return Refuse(ImageLoadResult::CannotOpen, kReasonNotRegular, pReason);
    const uint64_t nFile = static_cast<uint64_t>(st.st_size);
    if (nFile > MaxImageFile(kind))
        return Refuse(ImageLoadResult::CannotOpen, FileTooLargeReason(MaxImageFile(kind)), pReason);
    if (nFile < UPDATE_IMAGE_HEADER_SIZE)
        return Refuse(ImageLoadResult::TooShort, "文件只有" + std::to_string(nFile) + "字节", pReason);
    // Firmware always gets a buffer of UPDATE_FW_IMAGE_SIZE: a shorter file leaves a zero tail,
    // and bytes past that size are never read.
    const uint64_t nImage = kind == UpdateImageKind::Firmware ? UPDATE_FW_IMAGE_SIZE : nFile;
    const uint64_t nWant = nFile < nImage ? nFile : nImage;
    std::vector<uint8_t> buf;
    try {
        buf.assign(static_cast<size_t>(nImage), 0);
    } catch (const std::bad_alloc&) {
        return Refuse(ImageLoadResult::ReadError, SystemErrorText(ENOMEM), pReason);
    }
    uint64_t nRead = 0;
    while (nRead < nWant) {
        // pread with an explicit offset ignores and keeps the descriptor's own position, so the
        // image is read from the start whatever the caller did with fd.
        const ssize_t n = ::pread(fd, buf.data() + nRead, static_cast<size_t>(nWant - nRead), off_t(nRead));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            reason = SystemErrorText(errno);
        // End of file (n == 0) also stops the loop; the shortfall is reported below.
        if (n <= 0)
            break;
        nRead += static_cast<uint64_t>(n);
    }
    // Every byte the file holds (up to the image length) must arrive: a file
    // that shrank under us would otherwise go out padded with zeros.
    if (nRead != nWant && reason.empty())
        reason = "文件在读取时变短了";
    if (!reason.empty())
        return Refuse(ImageLoadResult::ReadError, reason, pReason);
    // Only the header is deciphered; the rest of the image stays as stored.
    DecipherImageHeader(buf.data(), buf.data(), key);
    image.swap(buf);
    return ImageLoadResult::Loaded;
}

std::string ImageRefusedText(ImageLoadResult result, const std::string& path, const std::string& reason)
{
    std::string text;
    switch (result) {
    case ImageLoadResult::Loaded:
        return text;
    case ImageLoadResult::TooShort:
        text = "文件太短，不是有效的更新文件(至少需要16字节):\n";
        break;
    case ImageLoadResult::CannotOpen:
        text = "无法打开更新文件:\n";
        break;
    case ImageLoadResult::ReadError:
        text = "无法读取更新文件:\n";
        break;
    }
    text += path;
    if (!reason.empty())
        text += "\n(" + reason + ")";
    return text;
}

uint64_t UpdateBlockCount(uint64_t nSize)
{
    // Rounds up: a size of 0 gives 0 blocks, and one byte past a multiple of UPDATE_BLOCK_DATA_MAX
    // adds a whole block.
    return (nSize + UPDATE_BLOCK_DATA_MAX - 1) / UPDATE_BLOCK_DATA_MAX;
}

int UpdateProgress(uint64_t nOffset, uint64_t nSize)
{
    if (nSize == 0)
        return 100;
    // Runs from 1 at offset 0 to 100 at the end: offset 50 of size 100 gives 50 * 99 / 100 + 1 =
    // 50.
    return static_cast<int>(nOffset * 99u / nSize + 1u);
}

uint32_t UpdateImageSum(const uint8_t* p, size_t n)
{
    uint32_t sum = 0;
    // The sum wraps modulo 2^32.
    for (size_t i = 0; i < n; ++i)
        sum += p[i];
    return sum;
}
