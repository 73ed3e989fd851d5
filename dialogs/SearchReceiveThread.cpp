// One LAN search: the request out, then every answer of 76 bytes in, until
// seven seconds pass without one or ten seconds have gone.
#include "core/MessageIds.h"
#include "devlink/SearchTransport.h"
#include "dialogs/SearchDeviceDialog.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "platform/UiBridge.h"

#include <cstring>

void Search_Receive_Thread(CSearchDeviceDialog* dialog)
{
    // Every widget change goes to the GUI thread; a stop leaves the dialog alone.
    auto end = [dialog](bool onlyOk) {
        if (!hx::CurrentThreadStopRequested()) hx::CallOnUi([dialog, onlyOk] { dialog->EndSearch(onlyOk); });
    };

    // Bound before the request goes out, so no quick answer is lost.
    SearchReplySocket socket;
    switch (socket.Open()) {
    case SearchReplySocket::OpenResult::CreateFailed:
        end(false);
        return;
    case SearchReplySocket::OpenResult::BindFailed:
        hx::ShowMessage(Msg::BindFailed);
        end(true);
        return;
    case SearchReplySocket::OpenResult::Open:
        break;
    }

    SearchPacket request{};
    std::memcpy(request.szCommand, kSearchCommand, sizeof kSearchCommand);
    ParseDottedQuad(g_strLocalIPAddress, request.bAddress);
    request.dwPort = kSearchSendPort;
    if (!SendSearchPacket(request)) {
        socket.Close();
        if (!hx::CurrentThreadStopRequested()) hx::ShowMessage(Msg::ConnectError);
        end(false);
        return;
    }

    const uint32_t start = hx::GetTickCount();
    while (hx::GetTickCount() - start < CSearchDeviceDialog::kSearchMs) {
        SearchPacket packet{}; // nothing of an earlier answer stays
        int length = 0;
        uint32_t from = 0;
        const SearchReplySocket::Wait w =
            socket.Receive(&packet, sizeof packet, CSearchDeviceDialog::kSilenceMs, length, from);
        if (w == SearchReplySocket::Wait::Stopped) return;
        if (w != SearchReplySocket::Wait::Datagram) break;
        if (length < int(sizeof packet)) continue;
        const bool shown = hx::CallOnUi([dialog, packet] {
            dialog->ShowReplyDetails(packet);
            dialog->AddSearchReply(packet);
            dialog->update();
        });
        if (!shown) return;
    }
    socket.Close();
    end(false);
}
