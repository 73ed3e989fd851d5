#include "core/CtrlFile.h"

#include "core/AppKernelObject.h"
#include "core/DeviceTypeTable.h"
#include "core/MessageIds.h"
#include "platform/Files.h"
#include "platform/MessageBox.h"
#include "platform/Registry.h"

#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace
{

// Section names in file order; a key section's index minus 2 is its key index.
constexpr const char* kSections[] = {
    "[DEVICE NUMBER]",
    "[DEVICE NAME]",
    "[CH1]",
    "[CH2]",
    "[CH3]",
    "[CH4]",
    "[CH5]",
    "[CH6]",
    "[CH7]",
    "[CH8]",
    "[CH9]",
    "[CH10]",
    "[CH11]",
    "[CH12]",
    "[CH13]",
    "[CH14]",
    "[CH15]",
    "[CH16]",
    "[UP_PIP]",
    "[UP_QUAD]",
    "[4CUT]",
    "[9CUT]",
    "[16CUT]",
    "[PIP]",
    "[POP]",
    "[71013]",
    "[AUTO]",
    "[ESC]",
    "[VCR]",
    "[LIVE]",
    "[QUAD]",
    "[FREEZE]",
    "[ZOOM_IN]",
    "[ZOOM_OUT]",
    "[FOCUS_IN]",
    "[FOCUS_OUT]",
    "[PLUSE]",
    "[MINUS]",
    "[REMOTE_RECORD]",
    "[REBOOT]",
    "[ESCAPE]",
    "[SEC_ENTER]",
    "[STOP_RECORD]",
    "[RECORDING]",
    "[ZOOM]",
    "[SELECT]",
    "[LOCK]",
    "[SEARCH]",
    "[ENTER]",
    "[STOP]",
    "[RECORD]",
    "[REW]",
    "[FAST]",
    "[PAUSE]",
    "[SLOW]",
    "[PLAY]",
    "[JOYSTICK_LEFT]",
    "[JOYSTICK_UP]",
    "[JOYSTICK_MENU]",
    "[JOYSTICK_DOWN]",
    "[JOYSTICK_RIGHT]",
    "[TURBO]",
    "[PTZ]",
    "[ALARM]",
    "[ZOOM_IN_MAX]",
    "[ZOOM_OUT_MAX]",
    "[DIGITAL_ZOOM]",
    "[PTZ_LIGHT]",
    "[PARAMETER]",
    "[POWER]",
    "[EOF]",
    "[DISPLAY]",
};
constexpr int kSectionCount = sizeof kSections / sizeof kSections[0];
static_assert(kSectionCount == 72);

enum Section : int {
    kUnknown = -1,
    kDeviceNumber = 0,
    kDeviceName = 1,
    kFirstKey = 2,
    kLastKey = kFirstKey + kCtrlFileKeyCount - 1,
    kParameter = 68,
    kPower = 69,
    kEof = 70,
    kDisplay = 71,
};
static_assert(kLastKey == 67);

constexpr size_t kMaxLine = 79;

// The whole file. A control file that cannot be written does not count as
// readable (the platform's one rule, for root too); nor does anything but a
// regular file of a sane size, so a FIFO or an endless device cannot hang or
// swell start-up.
bool ReadWholeFile(const std::string& path, std::vector<char>& data)
{
    std::string text;
    if (!hx::IsWritableFile(path) || !hx::ReadRegularFile(path, text)) return false;
    data.assign(text.begin(), text.end());
    return true;
}

// Lines are upper-cased before they get here; any other character reads as 0.
uint8_t HexDigit(char c)
{
    if (c >= '0' && c <= '9') return uint8_t(c - '0');
    if (c >= 'A' && c <= 'F') return uint8_t(c - 'A' + 10);
    return 0;
}

// A position past the line's end reads as 0 too.
char At(std::string_view line, size_t pos)
{
    return pos < line.size() ? line[pos] : '\0';
}

uint8_t HexByte(std::string_view line, size_t pos)
{
    return uint8_t(HexDigit(At(line, pos)) << 4 | HexDigit(At(line, pos + 1)));
}

// Leading digits after optional spaces, saturating at `limit`.
uint32_t Decimal(std::string_view line, uint32_t limit)
{
    size_t i = 0;
    while (i < line.size() && line[i] == ' ')
        ++i;
    uint64_t v = 0;
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
        v = v * 10 + uint64_t(line[i] - '0');
        if (v > limit) return limit;
    }
    return uint32_t(v);
}

void FreeKey(CtrlFileKey& key)
{
    delete[] key.bytes;
    key.bytes = nullptr;
    key.count = 0;
    key.placeholderMask = 0;
}

void FreeDevices(CtrlFileDevice* devices, uint32_t count)
{
    if (!devices) return;
    for (uint32_t i = 0; i < count; ++i) {
        for (CtrlFileKey& key : devices[i].keys)
            FreeKey(key);
        FreeKey(devices[i].power);
    }
    delete[] devices;
}

// A key line: the count after the first "X", then one byte after each further "X".
// A later line for the same key replaces the earlier one.
void ReadKeyLine(std::string_view line, CtrlFileKey& key)
{
    size_t x = line.find('X');
    if (x == std::string_view::npos) return; // not a key line
    FreeKey(key);
    key.count = HexByte(line, x + 1);
    if (key.count == 0) return;
    key.bytes = new uint8_t[key.count]();
    size_t from = x + 3;
    for (uint32_t i = 0; i < key.count; ++i) {
        x = from < line.size() ? line.find('X', from) : std::string_view::npos;
        if (x == std::string_view::npos) {
            // The bytes not read stay 0.
            hx::ShowMessage(Msg::InputServerCommand);
            return;
        }
        if (At(line, x + 1) == '%') {
            key.bytes[i] = HexDigit(At(line, x + 2));
            // A line of 79 characters holds at most 25 bytes, so the mask covers them.
            if (i < 32) key.placeholderMask |= 1u << i;
        } else {
            key.bytes[i] = HexByte(line, x + 1);
        }
        from = x + 3;
    }
}

// "%d" and, after it, "X" and two hex digits; other lines are ignored.
void ReadParameterLine(std::string_view line, CtrlFileDevice& device)
{
    size_t p = line.find('%');
    if (p == std::string_view::npos || p + 1 >= line.size()) return;
    char d = line[p + 1];
    if (d < '0' || d > '9') return;
    size_t x = line.find('X', p + 2);
    if (x == std::string_view::npos) return;
    device.parameters[d - '0'] = HexByte(line, x + 1);
}

class Reader
{
public:
    ~Reader() { FreeDevices(m_devices, m_count); }

    // True once the "END" line of "[EOF]" was read.
    bool Parse(const std::vector<char>& data)
    {
        char line[kMaxLine + 1];
        size_t length = 0;
        bool tooLong = false;
        for (char raw : data) {
            auto c = static_cast<unsigned char>(raw);
            if (c == '\n') {
                if (!tooLong && Line(std::string_view(line, length))) return true;
                length = 0;
                tooLong = false;
            } else if (c >= 32 && c <= 126) {
                if (length < kMaxLine)
                    line[length++] = char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
                else
                    tooLong = true;
            }
        }
        // A last line without its line feed still counts.
        return !tooLong && length > 0 && Line(std::string_view(line, length));
    }

    // Hands the records to the caller.
    CtrlFileDevice* Release(uint32_t& count)
    {
        CtrlFileDevice* d = m_devices;
        count = m_count;
        m_devices = nullptr;
        m_count = 0;
        return d;
    }

private:
    // True at the end of the file.
    bool Line(std::string_view line)
    {
        if (line.empty() || line[0] == ';') return false;
        if (line[0] == '[') {
            m_section = kUnknown;
            for (int i = 0; i < kSectionCount; ++i)
                if (line == kSections[i]) m_section = i;
            return false;
        }
        switch (m_section) {
        case kUnknown:
            hx::ShowMessage(Msg::CommandNotSupported);
            return false;
        case kDeviceNumber:
            // Only the first number allocates; records already read are kept.
            if (!m_numberSeen) {
                m_numberSeen = true;
                m_count = Decimal(line, kCtrlFileMaxDevices);
                if (m_count > 0) {
                    m_devices = new CtrlFileDevice[m_count];
                    for (uint32_t i = 0; i < m_count; ++i) {
                        m_devices[i].power.owner = &m_devices[i];
                        for (CtrlFileKey& key : m_devices[i].keys)
                            key.owner = &m_devices[i];
                    }
                }
            }
            return false;
        case kDeviceName:
            // Names before the number, or beyond it, begin no record.
            if (!m_numberSeen) return false;
            if (m_current < m_count) ++m_current;
            if (CtrlFileDevice* d = Current()) {
                std::memcpy(d->name, line.data(), line.size());
                d->name[line.size()] = '\0';
            }
            return false;
        case kParameter:
            if (CtrlFileDevice* d = Current()) ReadParameterLine(line, *d);
            return false;
        case kPower:
            if (CtrlFileDevice* d = Current()) ReadKeyLine(line, d->power);
            return false;
        case kDisplay:
            return false;
        case kEof:
            return line == "END";
        default:
            if (CtrlFileDevice* d = Current()) ReadKeyLine(line, d->keys[m_section - kFirstKey]);
            return false;
        }
    }

    // The record the current lines belong to, or null.
    CtrlFileDevice* Current() const
    {
        return m_current >= 0 && m_current < int64_t(m_count) ? &m_devices[m_current] : nullptr;
    }

    CtrlFileDevice* m_devices = nullptr;
    uint32_t m_count = 0;
    bool m_numberSeen = false;
    int64_t m_current = -1; // m_count: past the last record
    int m_section = kUnknown;
};

} // namespace

int LoadCtrlFile()
{
    CAppKernelObject* k = g_lpAppKernelObject;
    if (!k) return 0;
    FreeCtrlFileDevices();
    // Read before the kernel's program path is set, so take the folder directly.
    std::vector<char> data;
    if (!ReadWholeFile(hx::ProgramFolder() + "CtrlFile.ini", data)) {
        hx::ShowMessage(Msg::OpenControlFileFailed);
        return 0;
    }
    Reader reader;
    reader.Parse(data);
    // Data that ends before "END" keeps the records read so far.
    k->lp_CtrlFileDevices = reader.Release(k->dw_CtrlFileDeviceCount);
    return 1;
}

int BindCtrlFileDevices()
{
    CAppKernelObject* k = g_lpAppKernelObject;
    for (DeviceTypeRecord& row : g_DeviceTypeTable) {
        row.lp_CtrlFileDevice = nullptr;
        if (!k || !k->lp_CtrlFileDevices) continue;
        for (uint32_t i = 0; i < k->dw_CtrlFileDeviceCount; ++i) {
            if (std::strcmp(k->lp_CtrlFileDevices[i].name, row.lp_Name) == 0) {
                row.lp_CtrlFileDevice = &k->lp_CtrlFileDevices[i];
                break;
            }
        }
    }
    return 1;
}

void FreeCtrlFileDevices()
{
    CAppKernelObject* k = g_lpAppKernelObject;
    if (!k || !k->lp_CtrlFileDevices) {
        if (k) k->dw_CtrlFileDeviceCount = 0;
        return;
    }
    // Only rows bound to these records: a test kernel may be freed beside the bound one.
    CtrlFileDevice* first = k->lp_CtrlFileDevices;
    CtrlFileDevice* end = first + k->dw_CtrlFileDeviceCount;
    std::less<const CtrlFileDevice*> before;
    for (DeviceTypeRecord& row : g_DeviceTypeTable)
        if (!before(row.lp_CtrlFileDevice, first) && before(row.lp_CtrlFileDevice, end))
            row.lp_CtrlFileDevice = nullptr;
    FreeDevices(first, k->dw_CtrlFileDeviceCount);
    k->lp_CtrlFileDevices = nullptr;
    k->dw_CtrlFileDeviceCount = 0;
}
