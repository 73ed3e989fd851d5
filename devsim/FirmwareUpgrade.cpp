/*
 * Receives firmware images sent in chunks over command connections and takes control-channel
 * settings for them. Each chunk request carries the text "count;index;length;checksum", and
 * `length` raw bytes follow it on the same socket. TakeChunk checks the chunk and appends it in
 * order. On the last chunk it logs the size and an FNV-1a hash, saves the body if a path is set,
 * and says whether to reboot. The newest FirmwareReceiver registers itself in a global so the
 * static Control can reach it. A receiver's upload state is guarded by its m_mutex.
 */
#include "devsim/FirmwareUpgrade.h"

#include "devsim/Commands.h"
#include "devsim/ConfigDevice.h"
#include "devsim/SimSocket.h"
#include "platform/Files.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace devsim
{

namespace
{

// Every chunk but the last must be exactly this long.
constexpr uint32_t kMaxChunk = 1400;

std::mutex g_instanceLock;
// The receiver constructed last; a destructor clears it only while it still points to that
// receiver.
FirmwareReceiver* g_instance = nullptr;

struct ChunkText {
    unsigned long count = 0, index = 0, length = 0, checksum = 0;
};

// Exactly four decimal fields separated by three semicolons, each at most 65535, are needed.
// "3;0;1400;5123" parses, while "3;0;1400" and "3;0;1400;5123;" fail because the semicolon count
// is wrong.
bool ParseChunkText(const std::string& text, ChunkText& t)
{
    unsigned long* fields[] = {&t.count, &t.index, &t.length, &t.checksum};
    size_t start = 0;
    for (size_t i = 0; i < 4; ++i) {
        const size_t at = text.find(';', start);
        if ((at == std::string::npos) != (i == 3)) return false;
        const std::string f = text.substr(start, at == std::string::npos ? std::string::npos : at - start);
        if (f.empty() || f.find_first_not_of("0123456789") != std::string::npos) return false;
        if (!ParseUnsigned(f, 65535, *fields[i])) return false;
        start = at + 1;
    }
    return true;
}

// 64-bit FNV-1a with its standard offset basis and prime.
uint64_t Fnv1a(const std::vector<uint8_t>& bytes)
{
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint8_t b : bytes)
        h = (h ^ b) * 0x100000001b3ull;
    return h;
}

bool SaveFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool written = hx::WriteAll(fd, bytes.data(), bytes.size());
    // The close result counts too, so an error reported on close marks the file as not saved.
    return close(fd) == 0 && written;
}

Reply Refused(uint16_t status, std::string note)
{
    Reply r;
    r.status = status;
    r.note = std::move(note);
    return r;
}

} // namespace

FirmwareReceiver::FirmwareReceiver()
{
    std::lock_guard g(g_instanceLock);
    g_instance = this;
}

FirmwareReceiver::~FirmwareReceiver()
{
    std::lock_guard g(g_instanceLock);
    if (g_instance == this) g_instance = nullptr;
}

Reply FirmwareReceiver::TakeChunk(Connection& c, const DeviceRequest& r, bool& complete)
{
    complete = false;
    ChunkText t;
    if (!ParseChunkText(PayloadText(r), t) || t.count == 0)
        return Refused(kStatusBadValue, "malformed chunk text");
    if (t.length > kMaxChunk) return Refused(kStatusBadValue, "chunk longer than 1400 bytes");

    std::vector<uint8_t> chunk(t.length);
    size_t got = 0;
    // The chunk bytes are read before the upload state is checked, so a refusal below still leaves
    // the connection positioned at the next request.
    if (t.length && ReadExact(c.fd, chunk.data(), chunk.size(), kRequestWaitMs, &got) != IoResult::Done)
        return Refused(kStatusBadValue, "chunk cut short: " + std::to_string(got) + " of " +
                                            std::to_string(t.length) + " bytes");
    if (CalcCheckSum(chunk.data(), chunk.size()) != t.checksum)
        return Refused(kStatusBadValue, "bad checksum");

    std::lock_guard g(m_mutex);
    char note[160];
    // A chunk whose count matches the running upload and whose index is one past the last chunk
    // cancels it; with count 4, that is index 5.
    if (m_count != 0 && t.count == m_count && t.index == m_count + 1) {
        std::snprintf(note, sizeof note, "upgrade cancelled after %u of %u chunks", m_next, m_count);
        m_count = 0;
        m_body.clear();
        Reply reply;
        reply.note = note;
        return reply;
    }
    // Queued refusals are spent one per chunk, and only on chunks that do not cancel an upload.
    if (m_refuse > 0) {
        --m_refuse;
        return Refused(kStatusBadValue, "refused on control request");
    }
    // Index 0 resets the upload and records the sender's session key, which UploadOf compares
    // against later.
    if (t.index == 0) {
        // Chunk 0 begins an upload, also over one left unfinished.
        std::memcpy(m_key.data(), r.bSessionKey, m_key.size());
        m_count = static_cast<uint32_t>(t.count);
        m_next = 0;
        m_body.clear();
        m_lastChunk.clear();
    }
    if (m_count == 0 || t.count != m_count) return Refused(kStatusBadValue, "no upload of this count");
    // A resent copy of the chunk just taken, with the same index and bytes, is acknowledged
    // without being appended, so a resend after a lost reply does not duplicate data.
    if (m_next > 0 && t.index == m_next - 1 && chunk == m_lastChunk) {
        Reply reply;
        reply.note = "chunk " + std::to_string(t.index) + " again, taken once";
        return reply;
    }
    if (t.index != m_next)
        return Refused(kStatusBadValue, "chunk " + std::to_string(t.index) + " out of order, expected " +
                                            std::to_string(m_next));
    // With count 3, chunks 0 and 1 must each be 1400 bytes and chunk 2 from 1 to 1400 bytes, so
    // the body holds 2801 to 4200 bytes.
    const bool last = t.index + 1 == m_count;
    if (!last && t.length != kMaxChunk) return Refused(kStatusBadValue, "short chunk before the last");
    if (last && t.length == 0) return Refused(kStatusBadValue, "empty last chunk");

    m_body.insert(m_body.end(), chunk.begin(), chunk.end());
    m_lastChunk = std::move(chunk);
    ++m_next;
    Reply reply;
    if (!last) {
        std::snprintf(note, sizeof note, "chunk %lu of %u, %zu bytes so far", t.index, m_count,
                      m_body.size());
        reply.note = note;
        return reply;
    }
    // The body is saved only when a path is set; the note ends in ", saved" or ", NOT saved" in
    // that case only.
    const bool saved = !m_savePath.empty() && SaveFile(m_savePath, m_body);
    std::snprintf(note, sizeof note, "firmware complete: %zu bytes in %u chunks, fnv1a %016" PRIx64 "%s",
                  m_body.size(), m_count, Fnv1a(m_body),
                  m_savePath.empty() ? ""
                  : saved            ? ", saved"
                                     : ", NOT saved");
    reply.note = note;
    m_count = 0;
    m_next = 0;
    m_body.clear();
    m_lastChunk.clear();
    // The state is cleared before returning so that a new upload starts again at chunk 0.
    // `complete` is true only while the reboot setting is on.
    complete = m_reboot;
    return reply;
}

bool FirmwareReceiver::UploadOf(const uint8_t* key)
{
    std::lock_guard g(m_mutex);
    // True only while an upload is running and it was begun with this session key.
    return m_count != 0 && std::memcmp(m_key.data(), key, m_key.size()) == 0;
}

Reply CommandServer::FirmwareChunk(Connection& c, const DeviceRequest& r, const std::shared_ptr<Session>&)
{
    bool complete = false;
    Reply reply = m_firmware->TakeChunk(c, r, complete);
    // Flashed: the device restarts as on a reboot request, once the reply is out.
    if (complete && m_config) m_config->Reboot();
    return reply;
}

std::string FirmwareReceiver::Control(const std::vector<std::string>& args)
{
    // The global lock is taken before the receiver's own mutex, and both are held while the
    // setting changes.
    std::lock_guard g(g_instanceLock);
    if (!g_instance) return "error no device";
    FirmwareReceiver& f = *g_instance;
    unsigned long n = 0;
    std::lock_guard h(f.m_mutex);
    if (args.size() == 2 && args[0] == "refuse" && ParseUnsigned(args[1], 100000, n)) {
        f.m_refuse = static_cast<uint32_t>(n);
    } else if (args.size() == 2 && args[0] == "save") {
        // "off" clears the path; any other argument becomes the path to save to.
        f.m_savePath = args[1] == "off" ? std::string() : args[1];
    } else if (args.size() == 2 && args[0] == "reboot" && (args[1] == "on" || args[1] == "off")) {
        f.m_reboot = args[1] == "on";
    } else {
        return "error firmware refuse N | save PATH|off | reboot on|off";
    }
    return "ok";
}

const char* FirmwareControlHelpText()
{
    return "firmware refuse N                 refuse the next N firmware chunks\n"
           "firmware save PATH|off            save each whole firmware body to PATH\n"
           "firmware reboot on|off            reboot after a whole body (default on)\n";
}

} // namespace devsim
