/*
 * Keeps copies of sent segments in a ring indexed by sequence number modulo 512, and sends again
 * those that a NACK names.
 */
#include "net/tp/send_buffer_ttl.h"

#include "base/log_wrapper.h"
#include "net/tp/tp_pdu_rudp.h"
#include "net/tp/tp_udp_base.h"

CSendBufferTTL::CSendBufferTTL(CTPUdpBase* tp) : m_pTP(tp), m_ring(kSlots) {}

void CSendBufferTTL::AddData(const CDataPackage& pdu, DWORD sn, BYTE channel)
{
    // One ring for all channels: a second channel would take the first's slots.
    if (channel != 1) {
        RV_ASSERT_FAILED("byChannelID == 1");
    }
    CSaveData& slot = m_ring[sn % kSlots];
    slot.m_sn = sn;
    slot.m_data.reset(pdu.DuplicatePackage());
}

void CSendBufferTTL::Ack(CTPPduNACK& nack)
{
    if (nack.GetType() != TP_PDU_NACK) {
        return;
    }
    for (DWORD sn : nack.GetSeqs()) {
        CSaveData& slot = m_ring[sn % kSlots];
        // Numbers 512 apart share a slot: 5 and 517 both land in slot 5, so the stored number must
        // match before anything is sent again.
        if (slot.m_data && slot.m_sn == sn) {
            m_pTP->SendPduData(*slot.m_data);
        }
    }
}

void CSendBufferTTL::Clear()
{
    for (CSaveData& slot : m_ring) {
        slot.m_data.reset();
    }
}
