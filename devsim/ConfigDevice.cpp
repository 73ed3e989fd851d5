/*
 * Simulates a device's configuration as one byte image built from the start-up options, with a
 * fill pattern in every byte outside the fields a client edits, so that stray writes can be
 * counted. Command handlers read the image scrambled, upload one section at a time through checks
 * that end in a logged description of the change, and read the online-user table built from
 * DeviceState's sessions. A reboot runs on its own worker: the device is away for the reboot time,
 * then listens where the image's address and web port say, if the mover accepts them. m_mutex
 * guards the image, the current endpoint and the mover.
 */
#include "devsim/ConfigDevice.h"

#include "devlink/SearchPacket.h"
#include "devsim/SimSocket.h"
#include "platform/Sync.h"

#include <cstdio>
#include <cstring>

namespace devsim
{

namespace
{

// How ShowValue turns a field's bytes into log text.
enum class Kind { Address, U8, U16, U32, I32, Text, Password, Mac };

// One loggable field: its section number, its absolute offset in the image, its width and how to
// show it.
struct Field {
    int section;
    size_t at;
    size_t size; // bytes
    Kind kind;
    const char* name;
};

// The fields a client edits, for the log; every other byte of a section is
// counted as "other bytes".
std::vector<Field> BuildFields()
{
    using namespace SysCfg;
    std::vector<Field> f = {
        {1, kMac, 6, Kind::Mac, "mac"},
        {2, kDeviceIP, 4, Kind::Address, "address"},
        {2, kSubnetMask, 4, Kind::Address, "mask"},
        {2, kGateway, 4, Kind::Address, "gateway"},
        {3, kMaxUsers, 2, Kind::U16, "max users"},
        {4, kDns, 4, Kind::Address, "dns"},
        {5, kMailServer, kMailTextSize, Kind::Text, "mail server"},
        {5, kMailFrom, kMailTextSize, Kind::Text, "mail from"},
        {5, kMailUser, kMailAccountSize, Kind::Text, "mail user"},
        {5, kMailPassword, kMailAccountSize, Kind::Password, "mail password"},
        {5, kMailVerify, 1, Kind::U8, "verify"},
        {6, kFtpServer, kFtpServerSize, Kind::Text, "ftp server"},
        {6, kFtpUser, kFtpUserSize, Kind::Text, "ftp user"},
        {6, kFtpPassword, kFtpPasswordSize, Kind::Password, "ftp password"},
        {6, kFtpPort, 2, Kind::U16, "ftp port"},
        {6, kFtpDirectory, kFtpDirectorySize, Kind::Text, "ftp directory"},
        {7, kWebPort, 2, Kind::U16, "web port"},
        {12, kPeripheralID1, 1, Kind::U8, "id 1"},
        {12, kPeripheralID2, 1, Kind::U8, "id 2"},
        {12, kPeripheralModel1, 2, Kind::U16, "model 1"},
        {12, kPeripheralModel2, 2, Kind::U16, "model 2"},
        {12, kBaudRate1, 4, Kind::U32, "baud 1"},
        {12, kBaudRate2, 4, Kind::U32, "baud 2"},
        {14, kAlarmDuration, 2, Kind::U16, "alarm duration"},
        {14, kPostImageCount, 1, Kind::U8, "post images"},
        {14, kAlarmMethod, 1, Kind::U8, "alarm method"},
        {14, kAlarmTrigger, 1, Kind::U8, "alarm trigger"},
        {14, kAlarmImageSize, 1, Kind::U8, "picture size"},
    };
    // Names live as long as the table.
    static std::vector<std::string> names;
    // Reserved before any name is added, so that no later emplace_back reallocates and moves the
    // strings whose c_str pointers the table holds; a short string kept inline would otherwise
    // change address.
    names.reserve(SysCfg::kMailAddressCount + 4 * kAccountSlots);
    // emplace_back returns the stored string, so the pointer refers to the copy in names, not to
    // the argument.
    auto name = [](std::string n) { return names.emplace_back(std::move(n)).c_str(); };
    for (size_t i = 0; i < kMailAddressCount; ++i)
        f.push_back(
            {5, MailAddress(i), kMailTextSize, Kind::Text, name("mail address " + std::to_string(i))});
    for (size_t i = 0; i < kAccountSlots; ++i) {
        const std::string slot = "account " + std::to_string(i);
        f.push_back({3, AccountName(i), kAccountTextSize, Kind::Text, name(slot + " name")});
        f.push_back({3, AccountPassword(i), kAccountTextSize, Kind::Password, name(slot + " password")});
        f.push_back({3, AccountLevel(i), 2, Kind::U16, name(slot + " level")});
        f.push_back({3, AccountLife(i), 4, Kind::I32, name(slot + " life")});
    }
    return f;
}

const std::vector<Field>& Fields()
{
    // Built once, on first use, and shared by DescribeChange and BuildImage.
    static const std::vector<Field> fields = BuildFields();
    return fields;
}

const char* SectionName(int section)
{
    // Entry 0 is unused so a section number indexes directly; sections without a name show as
    // their number.
    static const char* const names[] = {"",     "mac", "network",    "accounts", "dns",
                                        "mail", "ftp", "web port",   "8",        "9",
                                        "10",   "11",  "peripheral", "13",       "alarm"};
    // Any number outside 1..kSysCfgSectionCount gives "?".
    return section >= 1 && section <= kSysCfgSectionCount ? names[section] : "?";
}

std::string ShowValue(const SystemConfig& image, const Field& f)
{
    // Passwords never show their bytes; text stops at TextLength within the field's size and is
    // quoted after PrintableText.
    switch (f.kind) {
    case Kind::Address:
        return FormatDottedQuad(image.bytes + f.at);
    case Kind::U8:
        return std::to_string(image.U8(f.at));
    case Kind::U16:
        return std::to_string(image.U16(f.at));
    case Kind::U32:
        return std::to_string(image.U32(f.at));
    case Kind::I32:
        return std::to_string(image.I32(f.at));
    case Kind::Text: {
        const size_t n = image.TextLength(f.at, f.size);
        return "\"" + PrintableText(reinterpret_cast<const char*>(image.bytes + f.at), n) + "\"";
    }
    case Kind::Password:
        return kMaskedPassword;
    case Kind::Mac:
        return HexBytes(image.bytes + f.at, 6);
    }
    // Reached only for a value outside the enumeration.
    return {};
}

// "name: old -> new; ...", passwords only as changed, then whether the bytes
// outside the fields stayed as they were.
std::string DescribeChange(int section, const SystemConfig& before, const SystemConfig& after)
{
    // covered is indexed from the section's start, so a field at absolute offset f.at marks
    // covered[f.at - place.offset].
    const SysCfgSectionPlace place = kSysCfgSections[section];
    std::vector<bool> covered(place.length, false);
    // The first two bytes hold the section word, which TakeSection compares with the request, so
    // they never count as other bytes.
    covered[0] = covered[1] = true; // the leading word is checked on its own
    std::string text;
    for (const Field& f : Fields()) {
        if (f.section != section) continue;
        // Field bytes are marked whether or not they changed, so only bytes outside every field
        // reach the second count.
        for (size_t i = 0; i < f.size; ++i)
            covered[f.at - place.offset + i] = true;
        if (std::memcmp(before.bytes + f.at, after.bytes + f.at, f.size) == 0) continue;
        if (!text.empty()) text += "; ";
        if (f.kind == Kind::Password)
            text += std::string(f.name) + " changed";
        else
            text += std::string(f.name) + ": " + ShowValue(before, f) + " -> " + ShowValue(after, f);
    }
    // Example: an upload that changes only the web port from 80 to 8080 and nothing else gives
    // "web port: 80 -> 8080; other bytes unchanged"; one that keeps every field but alters 3
    // pattern bytes gives "no field changed; 3 other bytes changed".
    size_t others = 0;
    for (size_t i = 0; i < place.length; ++i)
        if (!covered[i] && before.bytes[place.offset + i] != after.bytes[place.offset + i]) ++others;
    if (text.empty()) text = "no field changed";
    text += others == 0 ? "; other bytes unchanged" : "; " + std::to_string(others) + " other bytes changed";
    return text;
}

// A device of each family has its own defaults; every byte the client does not
// edit holds a pattern, so a client that disturbs one is seen.
SystemConfig BuildImage(const SimOptions& o)
{
    using namespace SysCfg;
    SystemConfig c{};
    // Pattern bytes run from 0xA0 to 0xBE; for example i = 5 gives 0xA0 + 35 % 31 = 0xA4.
    for (size_t i = 0; i < SystemConfig::kSize; ++i)
        c.bytes[i] = static_cast<uint8_t>(0xA0 + (i * 7) % 31);
    // Fields start from zero, so a text field written shorter than its size is followed by zero
    // bytes.
    for (const Field& f : Fields())
        std::memset(c.bytes + f.at, 0, f.size);
    // Each section starts with its SectionWord, the word TakeSection looks for in an upload;
    // section 5 gets 0x4805.
    for (int s = 1; s <= kSysCfgSectionCount; ++s)
        c.SetU16(kSysCfgSections[s].offset, SectionWord(s));

    std::memcpy(c.bytes + kMac, o.mac, 6);
    c.SetIPv4(kDeviceIP, o.listenAddress);
    c.SetIPv4(kSubnetMask, 0xFF000000);
    c.SetIPv4(kGateway, (o.listenAddress & 0xFFFFFF00) | 0xFE);
    c.SetIPv4(kDns, 0x7F000035);
    c.SetU16(kWebPort, o.listenPort);
    // maxUsers is cut to 16 bits here.
    c.SetU16(kMaxUsers, static_cast<uint16_t>(o.maxUsers));
    size_t slot = 0;
    for (const SimAccount& a : o.accounts) {
        // Accounts beyond kAccountSlots are dropped without notice.
        if (slot >= kAccountSlots) break;
        c.SetText(AccountName(slot), kAccountTextSize, a.name);
        c.SetText(AccountPassword(slot), kAccountTextSize, a.password);
        c.SetU16(AccountLevel(slot), a.level);
        c.SetI32(AccountLife(slot), static_cast<int32_t>(a.lifeMinutes));
        ++slot;
    }
    c.SetText(kMailServer, kMailTextSize, "smtp.devsim.test");
    c.SetText(kMailFrom, kMailTextSize, "camera@devsim.test");
    // Addresses in fields 0 and 3: the page closes the gap when it writes them back.
    c.SetText(MailAddress(0), kMailTextSize, "guard@devsim.test");
    c.SetText(MailAddress(3), kMailTextSize, "night@devsim.test");
    c.SetText(kMailUser, kMailAccountSize, "mailer");
    c.SetText(kMailPassword, kMailAccountSize, "mail-secret");
    c.SetU8(kMailVerify, 1);
    c.SetText(kFtpServer, kFtpServerSize, "ftp.devsim.test");
    c.SetText(kFtpUser, kFtpUserSize, "uploader");
    c.SetText(kFtpPassword, kFtpPasswordSize, "ftp-secret");
    c.SetU16(kFtpPort, 21);
    c.SetText(kFtpDirectory, kFtpDirectorySize, "/alarms");
    c.SetU8(kPeripheralID1, o.peripheralIds[0]);
    c.SetU8(kPeripheralID2, o.peripheralIds[1]);
    c.SetU16(kPeripheralModel1, o.channelDevices[0]);
    c.SetU16(kPeripheralModel2, o.channelDevices[1]);
    c.SetU32(kBaudRate1, 9600);
    c.SetU32(kBaudRate2, 9600);
    // Per family: the video server sends three pictures on an alarm, the recorders one.
    const bool server = o.deviceType == DeviceType::VideoServer;
    c.SetU16(kAlarmDuration, server ? 15 : 30);
    c.SetU8(kPostImageCount, server ? 3 : 1);
    c.SetU8(kAlarmMethod, server ? 2 : 0);
    c.SetU8(kAlarmTrigger, 1);
    c.SetU8(kAlarmImageSize, server ? 3 : 2);
    return c;
}

// Reads the accounts back out of the image, skipping slots whose name is empty.
std::vector<SimAccount> AccountsOf(const SystemConfig& c)
{
    std::vector<SimAccount> accounts;
    for (size_t i = 0; i < SysCfg::kAccountSlots; ++i) {
        SimAccount a;
        a.name = c.Text(SysCfg::AccountName(i), SysCfg::kAccountTextSize);
        if (a.name.empty()) continue;
        a.password = c.Text(SysCfg::AccountPassword(i), SysCfg::kAccountTextSize);
        a.level = c.U16(SysCfg::AccountLevel(i));
        // The stored signed life is reinterpreted as unsigned, so -1 becomes 4294967295.
        a.lifeMinutes = static_cast<uint32_t>(c.I32(SysCfg::AccountLife(i)));
        a.lifeGiven = true;
        accounts.push_back(a);
    }
    return accounts;
}

// Copies the network fields byte for byte in image order; PutNetwork is its exact inverse.
NetworkRecord NetworkOf(const SystemConfig& c)
{
    using namespace SysCfg;
    NetworkRecord r;
    std::memcpy(r.address, c.bytes + kDeviceIP, 4);
    r.port = c.U16(kWebPort);
    std::memcpy(r.gateway, c.bytes + kGateway, 4);
    std::memcpy(r.dns, c.bytes + kDns, 4);
    std::memcpy(r.mask, c.bytes + kSubnetMask, 4);
    return r;
}

void PutNetwork(SystemConfig& c, const NetworkRecord& r)
{
    using namespace SysCfg;
    std::memcpy(c.bytes + kDeviceIP, r.address, 4);
    c.SetU16(kWebPort, r.port);
    std::memcpy(c.bytes + kGateway, r.gateway, 4);
    std::memcpy(c.bytes + kDns, r.dns, 4);
    std::memcpy(c.bytes + kSubnetMask, r.mask, 4);
}

} // namespace

// m_image is declared before m_factoryNetwork, so NetworkOf here reads the freshly built image;
// ResetNetwork later restores this record.
ConfigDevice::ConfigDevice(const SimOptions& options, DeviceState& state, SimLog& log)
    : m_state(state), m_log(log), m_rebootMs(options.rebootMs), m_image(BuildImage(options)),
      m_factoryNetwork(NetworkOf(m_image)), m_address(options.listenAddress), m_port(options.listenPort)
{
}

ConfigDevice::~ConfigDevice()
{
    // The worker's lambda captures this, so it must be stopped and joined before the members go
    // away.
    if (m_rebootWorker) m_rebootWorker->StopAndJoin();
}

void ConfigDevice::SetEndpoint(uint32_t address, uint16_t port)
{
    std::lock_guard g(m_mutex);
    // A port picked at start-up is the image's web port from then on.
    if (m_image.U16(SysCfg::kWebPort) == 0 || m_image.U16(SysCfg::kWebPort) == m_port)
        m_image.SetU16(SysCfg::kWebPort, port);
    // The factory record takes the start-up port only if it had none.
    if (m_factoryNetwork.port == 0) m_factoryNetwork.port = port;
    m_address = address;
    m_port = port;
}

void ConfigDevice::SetMover(Mover mover)
{
    std::lock_guard g(m_mutex);
    m_mover = std::move(mover);
}

SystemConfig ConfigDevice::Image()
{
    std::lock_guard g(m_mutex);
    return m_image;
}

NetworkRecord ConfigDevice::Network()
{
    std::lock_guard g(m_mutex);
    return NetworkOf(m_image);
}

void ConfigDevice::SetNetwork(const NetworkRecord& record)
{
    std::lock_guard g(m_mutex);
    PutNetwork(m_image, record);
}

void ConfigDevice::ResetNetwork()
{
    std::lock_guard g(m_mutex);
    PutNetwork(m_image, m_factoryNetwork);
}

std::vector<uint8_t> ConfigDevice::ScrambledImage()
{
    std::lock_guard g(m_mutex);
    // Scrambles a copy, leaving m_image in plain form.
    std::vector<uint8_t> data(m_image.bytes, m_image.bytes + SystemConfig::kSize);
    ScrambleConfigBytes(data.data(), data.size());
    return data;
}

SectionOutcome ConfigDevice::TakeSection(const DeviceRequest& r, const std::vector<uint8_t>& scrambled)
{
    SectionOutcome out;
    // Payload words in order: checksum, length, first word of the section.
    const auto [checksum, length, word] = ReadSectionHeader(r);
    int section = 0;
    // Finds the section whose leading word the request names; words differ only in their low byte,
    // so at most one matches.
    for (int s = 1; s <= kSysCfgSectionCount; ++s)
        if (SectionWord(s) == word) section = s;
    if (section == 0) {
        out.status = kDeviceStatusRefused | 1;
        out.note = "no section starts with word " + std::to_string(word);
        return out;
    }
    const SysCfgSectionPlace place = kSysCfgSections[section];
    const std::string which = "section " + std::to_string(section) + " (" + SectionName(section) + ")";
    // Both the declared length and the bytes actually received must equal the section's length.
    if (length != place.length || scrambled.size() != place.length) {
        out.status = kDeviceStatusRefused | 1;
        out.note = which + " refused: " + std::to_string(scrambled.size()) + " bytes, it has " +
                   std::to_string(place.length);
        return out;
    }
    // The checksum covers the bytes as sent, before unscrambling.
    if (CalcCheckSum(scrambled.data(), scrambled.size()) != checksum) {
        out.status = kDeviceStatusRefused | 1;
        out.note = which + " refused: checksum";
        return out;
    }
    // The same call that scrambles the image for command 6 is used to turn the upload back into
    // plain bytes.
    std::vector<uint8_t> plain = scrambled;
    ScrambleConfigBytes(plain.data(), plain.size());
    // The first two plain bytes, low byte first, must equal the word the header named.
    if ((plain[0] | plain[1] << 8) != word) {
        out.status = kDeviceStatusRefused | 1;
        out.note = which + " refused: its first word does not match the request";
        return out;
    }
    // A refusal queued by the control command refuse-section is looked at only after the upload
    // passed every other check.
    if (m_state.TakeSectionRefusal(section)) {
        out.status = kDeviceStatusRefused | 1;
        out.note = which + " refused on control request";
        return out;
    }
    // The lock covers only the image update and the description; every refusal above returns
    // without it.
    std::lock_guard g(m_mutex);
    const SystemConfig before = m_image;
    std::memcpy(m_image.bytes + place.offset, plain.data(), plain.size());
    out.note = which + " accepted: " + DescribeChange(section, before, m_image);
    // After an accounts upload, DeviceState gets the accounts and max users now in the image;
    // status stays 0, meaning accepted.
    if (section == SysCfgSection_Accounts)
        m_state.SetAccounts(AccountsOf(m_image), m_image.U16(SysCfg::kMaxUsers));
    return out;
}

void ConfigDevice::Reboot()
{
    std::lock_guard g(m_mutex);
    // A reboot still in progress ignores the new request; a finished worker is joined before a new
    // one starts.
    if (m_rebootWorker && !m_rebootWorker->Ended()) return;
    if (m_rebootWorker) m_rebootWorker->StopAndJoin();
    m_rebootWorker = hx::Worker::Start([this] { RebootWorker(); }, "devsim-reboot");
}

void ConfigDevice::RebootWorker()
{
    // Let the reply to the reboot request go out first.
    if (!hx::Sleep(100)) return;
    m_state.SetAway(true);
    m_state.ForgetSessions();
    m_log.Write("", "reboot: away for " + std::to_string(m_rebootMs) + " ms");
    // A false Sleep ends the worker at once; after this point it leaves the device away and
    // unmoved.
    if (!hx::Sleep(m_rebootMs)) return;
    uint32_t address = 0;
    uint16_t port = 0;
    Mover mover;
    bool move = false;
    {
        std::lock_guard g(m_mutex);
        address = m_image.IPv4(SysCfg::kDeviceIP);
        port = m_image.U16(SysCfg::kWebPort);
        // Only a different address or port counts as a move.
        move = address != m_address || port != m_port;
        mover = m_mover;
    }
    std::string where = FormatEndpoint(address, port);
    if (move) {
        if ((address >> 24) != 127) {
            m_log.Write("", "reboot: not moving to " + where + ", outside 127.0.0.0/8");
            move = false;
        } else if (!mover || !mover(address, port)) {
            m_log.Write("", "reboot: cannot listen on " + where);
            move = false;
        }
    }
    if (move) {
        std::lock_guard g(m_mutex);
        m_address = address;
        m_port = port;
    } else {
        // On a refused move the log names the endpoint still in use, not the image's.
        std::lock_guard g(m_mutex);
        where = FormatEndpoint(m_address, m_port);
    }
    m_state.SetAway(false);
    m_log.Write("", "reboot done: listening " + where);
}

std::vector<uint8_t> ConfigDevice::OnlineUsers()
{
    // Ten zeroed 56-byte rows; rows without a session stay all zero.
    std::vector<uint8_t> table(10 * 56, 0);
    const std::vector<Session> sessions = m_state.SessionsSnapshot();
    // Sessions past the tenth are left out.
    for (size_t i = 0; i < sessions.size() && i < 10; ++i) {
        const Session& s = sessions[i];
        uint8_t* r = table.data() + i * 56;
        // Resolution 1 is written as 1, any other value as 2.
        r[0] = static_cast<uint8_t>(s.resolution == 1 ? 1 : 2);
        r[1] = static_cast<uint8_t>(s.quality);
        r[2] = static_cast<uint8_t>(s.channel);
        r[3] = 1;
        // Address bytes go high byte first into offsets 16 to 19.
        for (int b = 0; b < 4; ++b)
            r[16 + b] = static_cast<uint8_t>(s.address >> (24 - 8 * b));
        std::memcpy(r + 20, s.key.data(), s.key.size());
        // At most 15 name bytes are copied, so offset 51 stays zero after any name.
        std::memcpy(r + 36, s.user.data(), std::min<size_t>(s.user.size(), 15));
        // Level is stored low byte first in offsets 52 and 53.
        r[52] = static_cast<uint8_t>(s.level);
        r[53] = static_cast<uint8_t>(s.level >> 8);
    }
    return table;
}

SectionHeader ReadSectionHeader(const DeviceRequest& r)
{
    // Payload bytes 0x34 0x12 at offset 0 give the checksum 0x1234.
    const auto le16 = [&](size_t at) {
        return static_cast<uint16_t>(r.bPayload[at] | r.bPayload[at + 1] << 8);
    };
    return {le16(0), le16(2), le16(4)};
}

std::string SummarizeSectionRequest(const DeviceRequest& r)
{
    const SectionHeader h = ReadSectionHeader(r);
    char s[64];
    // snprintf cuts the text to fit 63 characters plus the terminator.
    std::snprintf(s, sizeof s, "length=%u word=0x%04X checksum=0x%04X", h.length, h.word, h.checksum);
    return s;
}

} // namespace devsim
