/*
 * Keeps the program's settings in one section of Setting.ini in the program folder, moving each
 * value between its key and a program variable. IntKeys builds a table of integer keys, each with
 * a getter and a setter over a kernel field or a global. InitSettingFile, ReadSettingFile and
 * WriteSettingFile walk that table in file order and splice in the text keys and the combined
 * gateway value at fixed positions. InitSettingFile fills a new file from the application profile,
 * ReadSettingFile loads the file into the variables, and WriteSettingFile stores them back. All
 * three need g_lpAppKernelObject set first.
 */
#include "core/Settings.h"

#include "core/AppKernelObject.h"
#include "core/ConnectionSettings.h"
#include "core/MessageIds.h"
#include "platform/Files.h"
#include "platform/MessageBox.h"
#include "platform/Profile.h"
#include "platform/Registry.h"

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <unistd.h>
#include <vector>

const char* const g_szSettingSection = "KTR409q";
const char* const g_szSettingFile = "Setting.ini";

// Key names are compared by pointer in this file (IsGatewaySlot and the 16-bit mask in
// InitSettingFile), so callers must pass these constants rather than equal text.
const char* const g_szKeyBrightness = "brightness";
const char* const g_szKeyContrast = "contrast";
const char* const g_szKeySaturation = "saturation";
const char* const g_szKeyImageResolution = "Image Resolution";
const char* const g_szKeyUsername = "Username";
const char* const g_szKeyServerIP = "ServerIP";
const char* const g_szKeyServerName = "Server Name";
const char* const g_szKeyServerPort = "ServerPort";
const char* const g_szKeySubPortNumber = "Sub Port Number";
const char* const g_szKeyImageWidth = "Image Width";
const char* const g_szKeyImageHeight = "Image Height";
const char* const g_szKeyZoomRatio = "Zoom Ratio";
const char* const g_szKeyFrameRate = "Frame Rate";
const char* const g_szKeyTargetBitRate = "Target Bit Rate";
const char* const g_szKeyPeakBitRate = "Peak Bit Rate";
const char* const g_szKeyControlBitRateType = "Control Bit Rate Type";
const char* const g_szKeyResolutionType = "Resolution Type";
const char* const g_szKeyImageQuality = "Image Quility";
const char* const g_szKeySelectedChannel = "Selected Channel";
const char* const g_szKeyChannel1Device = "Channel 1 Device";
const char* const g_szKeyChannel2Device = "Channel 2 Device";
const char* const g_szKeyLastConnectionMAC1 = "Last Connection MAC1";
const char* const g_szKeyLastConnectionMAC2 = "Last Connection MAC2";
const char* const g_szKeyAlarmTriggerRecord = "Alarm Trigger Record";
const char* const g_szKeyServerAlarmTriggerRecord = "KTR409q Alarm trigger record";
const char* const g_szKeyAlarmEnableButton = "Alarm Enable Button";
const char* const g_szKeyAlarmTriggerQuality = "Alarm Trigger Quality";
const char* const g_szKeyAlarmTriggerResolution = "Alarm Trigger Resolution";
const char* const g_szKeyTriggerWavPath = "Trigger Wav Path";
const char* const g_szKeyTriggerWavPathLow = "Trigger Wav Path LOWORD";
const char* const g_szKeyTriggerCloseHour = "Trigger Close Time Hour";
const char* const g_szKeyTriggerCloseMinute = "Trigger Close Time Min";
const char* const g_szKeyTriggerCloseDate = "Trigger Close Time date";
const char* const g_szKeyRecordPath = "Record Path";
const char* const g_szKeySnapshotPath = "Snapshot Path";
const char* const g_szKeyUpgradePath = "Upgrade Path";
const char* const g_szKeyAlarmAudioPath = "Alarm Audio New Path III";

namespace
{

std::string SettingPath()
{
    // The concatenation adds no separator, so m_strProgramPath must already end in one; an empty
    // program path puts the file in the working folder.
    return g_lpAppKernelObject->m_strProgramPath + g_szSettingFile;
}

// One integer key: how to read its current value and how to store a value read.
struct IntKey {
    const char* name;
    int def; // the table's default
    // Widens the variable to 32 bits; a signed field comes back as its two's-complement bits, so
    // -1 reads as 4294967295.
    std::function<uint32_t()> get;
    // Narrows the value to the field's width: a u8 field given 300 keeps 44, and a u16 field given
    // 70000 keeps 4464.
    std::function<void(uint32_t)> set;
    // Only keys marked here are written as unsigned text; all others go through IntText as signed
    // 32-bit numbers.
    bool isUnsigned = false;
};

// Integer keys 1-4 and 8-32 in file order; the gateway pair (29) is handled
// by the callers, so it is not in this list.
std::vector<IntKey> IntKeys(CAppKernelObject* k)
{
    // Each accessor captures its field's address, so the table is valid only while the kernel
    // object lives; every caller builds a fresh one.
    auto u8 = [](auto& field) {
        return std::pair{
            std::function<uint32_t()>([p = &field] { return uint32_t(*p); }),
            std::function<void(uint32_t)>([p = &field](uint32_t v) { *p = static_cast<uint8_t>(v); })};
    };
    auto u16 = [](auto& field) {
        return std::pair{
            std::function<uint32_t()>([p = &field] { return uint32_t(*p); }),
            std::function<void(uint32_t)>([p = &field](uint32_t v) { *p = static_cast<uint16_t>(v); })};
    };
    auto u32 = [](auto& field) {
        return std::pair{
            std::function<uint32_t()>([p = &field] { return uint32_t(*p); }),
            std::function<void(uint32_t)>([p = &field](uint32_t v) { *p = static_cast<uint32_t>(v); })};
    };
    auto i32 = [](auto& field) {
        return std::pair{
            std::function<uint32_t()>([p = &field] { return static_cast<uint32_t>(int(*p)); }),
            std::function<void(uint32_t)>([p = &field](uint32_t v) { *p = static_cast<int>(v); })};
    };
    auto key = [](const char* name, int def, auto accessors, bool isUnsigned = false) {
        return IntKey{name, def, accessors.first, accessors.second, isUnsigned};
    };
    // One key drives two fields: storing Alarm Trigger Record sets both the record and the audio
    // flag, while reading it back takes the record flag only.
    auto alarmRecord = std::pair{std::function<uint32_t()>([k] { return uint32_t(k->b_AlarmTriggerRecord); }),
                                 std::function<void(uint32_t)>([k](uint32_t v) {
                                     k->b_AlarmTriggerRecord = static_cast<uint8_t>(v);
                                     k->b_AlarmTriggerAudio = static_cast<uint8_t>(v);
                                 })};
    // Callers index this list by position: entries 0 to 3 are keys 1 to 4, entries 4 and 5 are
    // ServerPort and Sub Port Number, and the rest follow in order.
    return {
        key(g_szKeyBrightness, 0, i32(g_iBrightness)),
        key(g_szKeyContrast, 96, i32(g_iContrast)),
        key(g_szKeySaturation, 0, i32(g_iSaturation)),
        key(g_szKeyImageResolution, 2, i32(g_iImageResolution)),
        key(g_szKeyServerPort, 80, u16(g_wServerPort), true),
        key(g_szKeySubPortNumber, 8888, i32(g_dwSubPortNumber)),
        key(g_szKeyImageWidth, 320, u32(k->dw_ImageWidth)),
        key(g_szKeyImageHeight, 240, u32(k->dw_ImageHeight)),
        key(g_szKeyZoomRatio, 100, u16(k->w_ZoomRatio)),
        key(g_szKeyFrameRate, 30, u16(k->w_FrameRate)),
        key(g_szKeyTargetBitRate, 400, u16(k->w_TargetBitRate)),
        key(g_szKeyPeakBitRate, 450, u16(k->w_PeakBitRate)),
        key(g_szKeyControlBitRateType, 1, u16(k->w_ControlBitRateType)),
        key(g_szKeyResolutionType, 3, u8(k->b_ResolutionType)),
        key(g_szKeyImageQuality, 1, u8(k->b_ImageQuality)),
        key(g_szKeySelectedChannel, 1, u8(k->b_SelectedChannel)),
        key(g_szKeyChannel1Device, 0, u8(k->b_ChannelDevice[0])),
        key(g_szKeyChannel2Device, 0, u8(k->b_ChannelDevice[1])),
        key(g_szKeyLastConnectionMAC1, 255, u16(k->w_LastConnectionMAC1)),
        key(g_szKeyLastConnectionMAC2, 255, u16(k->w_LastConnectionMAC2)),
        key(g_szKeyAlarmTriggerRecord, 1, alarmRecord),
        key(g_szKeyServerAlarmTriggerRecord, 1, u8(k->b_ServerAlarmTriggerRecord)),
        key(g_szKeyAlarmEnableButton, 3, u16(k->w_AlarmEnableButton)),
        key(g_szKeyAlarmTriggerQuality, 1, u32(k->dw_AlarmTriggerQuality)),
        key(g_szKeyAlarmTriggerResolution, 1, u32(k->dw_AlarmTriggerResolution)),
        // 29, the gateway address, goes here
        key(g_szKeyTriggerCloseHour, 0, u8(k->b_TriggerCloseHour)),
        key(g_szKeyTriggerCloseMinute, 0, u8(k->b_TriggerCloseMinute)),
        key(g_szKeyTriggerCloseDate, 1, u8(k->b_TriggerCloseDate)),
    };
}

std::string IntText(uint32_t v, bool isUnsigned)
{
    // For example, the bits 4294967295 print as -1 for a signed key and unchanged for ServerPort.
    return isUnsigned ? std::to_string(v) : std::to_string(static_cast<int32_t>(v));
}

bool IsGatewaySlot(const char* name)
{
    // The gateway pair belongs just before the close-hour entry, so reaching that entry marks its
    // slot.
    return name == g_szKeyTriggerCloseHour;
}

void Write(const std::string& path, const char* key, const std::string& value)
{
    hx::WritePrivateProfileString(g_szSettingSection, key, value, path);
}

} // namespace

void ReadDesktopPath()
{
    // Without a desktop folder the message is shown and the path is left empty, which
    // NormalisedFolder then passes over.
    if (auto desktop = hx::DesktopFolder()) {
        g_strDesktopPath = *desktop;
    } else {
        hx::ShowMessage(Msg::DesktopPathError);
        g_strDesktopPath.clear();
    }
}

std::string NormalisedFolder(const std::string& folder)
{
    std::string f = folder;
    if (f.empty()) f = g_strDesktopPath;
    if (f.empty()) {
        CAppKernelObject* k = g_lpAppKernelObject;
        // Without a kernel, or before its program path is filled, the folder comes straight from
        // the platform. Non-empty text never reaches these fallbacks.
        f = k && !k->m_strProgramPath.empty() ? k->m_strProgramPath : hx::ProgramFolder();
    }
    return f;
}

void SetRecordPath(const std::string& folder)
{
    g_lpAppKernelObject->m_strRecordPath = NormalisedFolder(folder);
}

void SetSnapshotPath(const std::string& folder)
{
    g_lpAppKernelObject->m_strSnapshotPath = NormalisedFolder(folder);
}

int InitSettingFile()
{
    CAppKernelObject* k = g_lpAppKernelObject;
    const std::string path = SettingPath();

    // The profile writer's rule, for root too: a read-only file does not count.
    if (hx::IsWritableFile(path)) return 1;
    // Create only when absent: anything that holds the name (a read-only file,
    // a FIFO, a dangling link) is never truncated, replaced or followed.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    // Any open failure ends start-up here, including a name that already exists; nothing is read
    // from the profile.
    if (fd < 0) return 0;
    close(fd);

    const char* s = g_szSettingSection;
    // A new file's values come from the application profile chosen in start-up step 2, not from
    // the file; a table default applies where the profile has no key.
    auto regText = [&](const char* key, const std::string& def) { return hx::GetProfileString(s, key, def); };
    auto regInt = [&](const char* key, int def) { return hx::GetProfileInt(s, key, def); };

    // Keys 1 to 6, 8, 9, 7, then 10 to 36.
    std::vector<IntKey> ints = IntKeys(k);
    size_t next = 0;
    // Each integer is read, stored through its setter and written back as the setter left it, so
    // the file holds the narrowed value: 70000 for Zoom Ratio is written as 4464.
    auto writeInt = [&](const IntKey& key) {
        uint32_t v = regInt(key.name, key.def);
        // Only these two keys are cut to their low 16 bits before storing: 65537 becomes 1.
        if (key.name == g_szKeyAlarmTriggerQuality || key.name == g_szKeyAlarmTriggerResolution) v &= 0xFFFF;
        key.set(v);
        Write(path, key.name, IntText(key.get(), key.isUnsigned));
    };
    for (; next < 4; ++next)
        writeInt(ints[next]);
    g_strUserName = regText(g_szKeyUsername, "admin");
    Write(path, g_szKeyUsername, g_strUserName);
    g_strServerIP = regText(g_szKeyServerIP, "192.168.1.10");
    Write(path, g_szKeyServerIP, g_strServerIP);
    writeInt(ints[next++]); // 8
    writeInt(ints[next++]); // 9
    g_strServerName = regText(g_szKeyServerName, "192.168.1.10");
    Write(path, g_szKeyServerName, g_strServerName);
    for (; next < ints.size(); ++next) {
        // The gateway is written as two keys: the high half as read, and the LOWORD key holding
        // the combined value. High 1 and low 2 give 65538.
        if (IsGatewaySlot(ints[next].name)) {
            uint32_t high = regInt(g_szKeyTriggerWavPath, 0);
            Write(path, g_szKeyTriggerWavPath, std::to_string(high));
            uint32_t low = regInt(g_szKeyTriggerWavPathLow, 0);
            k->dw_ConnectionCheckIP = ((high & 0xFFFF) << 16) | (low & 0xFFFF);
            Write(path, g_szKeyTriggerWavPathLow, std::to_string(k->dw_ConnectionCheckIP));
        }
        // The close-hour key is still written after the gateway pair, because the slot check only
        // inserts and never replaces.
        writeInt(ints[next]);
    }

    // The desktop folder is read before the paths, since it is both folders' default and the first
    // fallback of NormalisedFolder.
    ReadDesktopPath();
    SetRecordPath(regText(g_szKeyRecordPath, g_strDesktopPath));
    // The stored, normalised folder is written, not the profile text.
    Write(path, g_szKeyRecordPath, k->m_strRecordPath);
    SetSnapshotPath(regText(g_szKeySnapshotPath, g_strDesktopPath));
    Write(path, g_szKeySnapshotPath, k->m_strSnapshotPath);
    k->m_strUpgradePath = regText(g_szKeyUpgradePath, "UnKnown");
    Write(path, g_szKeyUpgradePath, k->m_strUpgradePath);
    k->m_strAlarmAudioPath = regText(g_szKeyAlarmAudioPath, k->m_strProgramPath + "alarm.wav");
    Write(path, g_szKeyAlarmAudioPath, k->m_strAlarmAudioPath);
    return 1;
}

void ReadSettingFile()
{
    CAppKernelObject* k = g_lpAppKernelObject;
    const std::string path = SettingPath();
    const char* s = g_szSettingSection;
    auto text = [&](const char* key, const std::string& def) {
        return hx::GetPrivateProfileString(s, key, def, path);
    };

    std::vector<IntKey> ints = IntKeys(k);
    // Keys 1-3, 8 and 9 default to the variables' current values.
    auto readInt = [&](const IntKey& key, bool currentAsDefault) {
        // With the current value as the default, a key missing from the file leaves its variable
        // unchanged; the other keys fall back to the table.
        int def = currentAsDefault ? static_cast<int>(key.get()) : key.def;
        key.set(hx::GetPrivateProfileInt(s, key.name, def, path));
    };
    size_t next = 0;
    for (; next < 3; ++next)
        readInt(ints[next], true);
    readInt(ints[next++], false); // 4
    g_strUserName = text(g_szKeyUsername, g_strUserName);
    g_strServerIP = text(g_szKeyServerIP, g_strServerIP);
    // Of the text keys, only Server Name uses a fixed default instead of the variable's current
    // value.
    g_strServerName = text(g_szKeyServerName, "192.168.1.10");
    readInt(ints[next++], true); // 8
    readInt(ints[next++], true); // 9
    for (; next < ints.size(); ++next) {
        if (IsGatewaySlot(ints[next].name))
            k->dw_ConnectionCheckIP = hx::GetPrivateProfileInt(s, g_szKeyTriggerWavPathLow, 0, path);
        readInt(ints[next], false);
    }

    ReadDesktopPath();
    // An empty record or snapshot folder becomes the desktop folder here.
    SetRecordPath(text(g_szKeyRecordPath, g_strDesktopPath));
    SetSnapshotPath(text(g_szKeySnapshotPath, g_strDesktopPath));
    // The upgrade path defaults to the desktop folder, which may be empty; the check below then
    // stores UnKnown.
    k->m_strUpgradePath = text(g_szKeyUpgradePath, g_strDesktopPath);
    k->m_strAlarmAudioPath = text(g_szKeyAlarmAudioPath, k->m_strProgramPath + "alarm.wav");

    if (k->m_strUpgradePath.empty()) k->m_strUpgradePath = "UnKnown";
}

void WriteSettingFile()
{
    CAppKernelObject* k = g_lpAppKernelObject;
    const std::string path = SettingPath();
    std::vector<IntKey> ints = IntKeys(k);
    // Writes each integer as its variable holds it now, in the same text form InitSettingFile
    // used.
    auto writeInt = [&](const IntKey& key) { Write(path, key.name, IntText(key.get(), key.isUnsigned)); };
    size_t next = 0;
    for (; next < 4; ++next)
        writeInt(ints[next]);
    Write(path, g_szKeyUsername, g_strUserName);
    // The server address is taken from ServerIPAddress() rather than from g_strServerIP.
    Write(path, g_szKeyServerIP, ServerIPAddress());
    Write(path, g_szKeyServerName, g_strServerName);
    for (; next < ints.size(); ++next) {
        if (IsGatewaySlot(ints[next].name))
            Write(path, g_szKeyTriggerWavPathLow, std::to_string(k->dw_ConnectionCheckIP));
        writeInt(ints[next]);
    }
    // The paths are written as kept, since SetRecordPath and SetSnapshotPath normalised them when
    // they were set.
    Write(path, g_szKeyRecordPath, k->m_strRecordPath);
    Write(path, g_szKeySnapshotPath, k->m_strSnapshotPath);
    Write(path, g_szKeyUpgradePath, k->m_strUpgradePath);
    Write(path, g_szKeyAlarmAudioPath, k->m_strAlarmAudioPath);
}
