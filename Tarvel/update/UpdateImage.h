// Update images of the adapter: device software "*.qxa" (the whole file) and
// firmware "*.qxf" (always 24576 bytes), and the Hitag2 keystream that hides
// their first 16 bytes.
//
// The header cipher only hides the header from a casual look: the key
// material is a setting of the program, not a secret, and nothing in an image
// is authenticated.
#ifndef TARVEL_UPDATEIMAGE_H
#define TARVEL_UPDATEIMAGE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t UPDATE_IMAGE_HEADER_SIZE = 16;
constexpr uint32_t UPDATE_FW_IMAGE_SIZE = 24576; // 0x6000
constexpr uint32_t UPDATE_BLOCK_DATA_MAX = 56;   // image bytes per data block

enum class UpdateImageKind {
    DeviceSoftware, // "qxa": the whole file
    Firmware        // "qxf": exactly 24576 bytes, zero-padded or cut
};

// Key material of the header cipher, packed as it is stored in the settings
// file (one record of 14 bytes).
#pragma pack(push, 1)
struct t_ImageKeyMaterial {
    uint8_t IMAGE_KEY[6]; // 48-bit key
    uint8_t IMAGE_ID[4];  // identifier loaded into the register
    uint8_t IMAGE_IV[4];  // initialisation value mixed into the key
};
#pragma pack(pop)
static_assert(sizeof(t_ImageKeyMaterial) == 14, "key material record is 14 bytes");

// The program's default key material.
const t_ImageKeyMaterial& DefaultImageKeyMaterial();
// False for material whose 128-bit keystream is all zero bits (the header
// would pass unchanged); such material is never used.
bool IsUsableImageKeyMaterial(const t_ImageKeyMaterial& key);

// Where the key material lives: "AppInfo/Update.ini", section "Image", key
// "KeyMaterial" (settings record form). Reading falls back to the default
// when the record is missing, damaged or unusable.
constexpr const char* UPDATE_KEY_SECTION = "Image";
constexpr const char* UPDATE_KEY_NAME = "KeyMaterial";
std::string UpdateSettingsFile(const std::string& programFolder);
t_ImageKeyMaterial ReadImageKeyMaterial(const std::string& settingsFile);
bool WriteImageKeyMaterial(const t_ImageKeyMaterial& key, const std::string& settingsFile);

// The one source of key material for every worker and dialog: the program
// names its update settings file once at start, and each image load reads
// the material from there (a change applies from the next load). Without a
// file named: the default.
void SetImageKeySettingsFile(const std::string& settingsFile);
t_ImageKeyMaterial GetImageKeyMaterial();

// Hitag2 keystream generator: a 48-bit register R0..R5, position 0 being the
// most significant bit of R0 and position 47 the least significant of R5.
class CHitag2 {
public:
    explicit CHitag2(const t_ImageKeyMaterial& key) : m_Key(key) {}

    // Loads the register from the identifier and key, then 32 steps mixing
    // in key bytes 0..3 XOR the initialisation value (no linear feedback).
    void Hitag2Init();
    // XORs nBits keystream bits onto buf, each byte from its most
    // significant bit.
    void Hitag2Crypt(uint8_t* buf, uint32_t nBits);
    int Hitag2Filter() const;
    int Hitag2Feedback() const;
    void Hitag2Shift(int bit);

    const uint8_t* Register() const { return m_R; }

private:
    t_ImageKeyMaterial m_Key;
    uint8_t m_R[6] = {0, 0, 0, 0, 0, 0};
};

// Enciphers or deciphers (the same operation) 16 header bytes from src to
// dst; src and dst may be the same buffer. The generator starts afresh at
// every call.
void DecipherImageHeader(const uint8_t* src, uint8_t* dst, const t_ImageKeyMaterial& key);

enum class ImageLoadResult {
    Loaded,
    CannotOpen,  // missing, not a regular file (a FIFO, a device, a folder), no right to read
    ReadError,   // the file gave fewer bytes than it holds, a read failed, or too large
    TooShort     // fewer than 16 bytes: no room for the header
};

// Reads an image file of the given kind into image and deciphers its header.
// Only a regular file is read, and opening never blocks (a FIFO named like
// an image is refused at once). On any failure image is left empty and
// *pReason (when given) says why, in the system's words.
ImageLoadResult LoadUpdateImage(const std::string& path, UpdateImageKind kind, const t_ImageKeyMaterial& key,
                                std::vector<uint8_t>& image, std::string* pReason = nullptr);

// The same for an image file already open as fd (read from its start,
// whatever its position; fd stays open): only a regular file is taken.
ImageLoadResult LoadUpdateImageFrom(int fd, UpdateImageKind kind, const t_ImageKeyMaterial& key,
                                    std::vector<uint8_t>& image, std::string* pReason = nullptr);

// What the user is told when an image was refused: the file, and why.
std::string ImageRefusedText(ImageLoadResult result, const std::string& path, const std::string& reason);

// Data blocks an image of nSize bytes takes (56 bytes each, the last one
// shorter).
uint64_t UpdateBlockCount(uint64_t nSize);
// Progress after nOffset of nSize bytes were accepted: nOffset*99/nSize + 1.
int UpdateProgress(uint64_t nOffset, uint64_t nSize);
// 32-bit byte sum of an image, wrapping.
uint32_t UpdateImageSum(const uint8_t* p, size_t n);

#endif
