/*
 * Turns one part of the input into a decoded command or data message and dispatches it; an empty
 * part, or one that fails to decode, is dropped.
 */
#include "fuzz/fuzz_rtmp_message.h"

#include "base/smart_pointer.h"
#include "fuzz/fuzz_input.h"
#include "media/flash_stream.h"
#include "rtmp/pdu/rtmp_invoke.h"
#include "rtmp/pdu/rtmp_notify.h"

void DispatchRtmpMessage(CRtmpMessageDispatcher& dispatcher, const std::string& part, DWORD timestamp)
{
    if (part.empty()) {
        return;
    }
    // The cast keeps bytes above 127 from turning negative, so the remainder stays 0 to 2: 0xFF is
    // 255 and gives 0, a command.
    const unsigned type = static_cast<uint8_t>(part[0]) % 3;
    const std::string body = part.substr(1);
    CFuzzBytes bytes(body);
    CDataPackage& package = bytes.Package();
    // Types 20 and 17 (AMF3 form) are commands, 18 data messages.
    CSmartPointer<CRtmpPduBase> pdu;
    if (type == 2) {
        pdu = new CRtmpNotify();
    } else {
        pdu = new CRtmpInvoke(type == 0 ? 1 : 0);
    }
    {
        // The inner block destroys the stream before the package goes on to the dispatcher.
        CFlashStream stream(package, TRUE);
        if (RV_FAILED(pdu->Decode(stream))) {
            return;
        }
    }
    // The same test chose the class above, so each cast matches the object made.
    if (type == 2) {
        dispatcher.DispatchNotify(*static_cast<CRtmpNotify*>(pdu.Get()), package, timestamp);
    } else {
        dispatcher.DispatchInvoke(*static_cast<CRtmpInvoke*>(pdu.Get()), timestamp);
    }
}
